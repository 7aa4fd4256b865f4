// Device entry points: queries (from the configuration, the engine and the stand-in's own
// records), sub-devices and timers.
#include "standin_memory.h"
#include "standin_runtime.h"

#include <algorithm>
#include <string>

namespace {

const char* TypeWord(cl_device_type type)
{
    // The order decides for a type with several bits: CPU and GPU together give "GPU", and
    // "default" remains only when none of the four bits is set.
    if (type & CL_DEVICE_TYPE_GPU) return "GPU";
    if (type & CL_DEVICE_TYPE_CPU) return "CPU";
    if (type & CL_DEVICE_TYPE_ACCELERATOR) return "accelerator";
    if (type & CL_DEVICE_TYPE_CUSTOM) return "custom";
    return "default";
}

SiDevice* RootOf(SiDevice* device)
{
    while (device->m_pParent) device = device->m_pParent;
    return device;
}

std::string DeviceName(SiDevice* device)
{
    SiDevice* root = RootOf(device);
    return std::string(g_siIdentity.m_title) + " stand-in " + TypeWord(root->m_type) + " " +
           std::to_string(root->m_index);
}

// "OpenCL X.Y <title> stand-in" from the configured platform version.
std::string DeviceVersion()
{
    const std::string& version = SiCfg().m_platformVersion;
    size_t first = version.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : version.find(' ', first + 1);
    return version.substr(0, second) + " " + g_siIdentity.m_title + " stand-in";
}

// Answers of a device without engine.
cl_int AnswerWithoutEngine(SiDevice* device, cl_device_info name, size_t size, void* value, size_t* ret)
{
    const bool gpu = (RootOf(device)->m_type & CL_DEVICE_TYPE_GPU) != 0;
    switch (name) {
    case CL_DEVICE_VENDOR_ID: return SiAnswerValue(cl_uint(gpu ? 0x7A11 : 0x9E11), size, value, ret);
    case CL_DEVICE_MAX_COMPUTE_UNITS: return SiAnswerValue(cl_uint(gpu ? 16 : 4), size, value, ret);
    case CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS: return SiAnswerValue(cl_uint(3), size, value, ret);
    case CL_DEVICE_MAX_WORK_ITEM_SIZES: {
        const size_t sizes[3] = {1024, 1024, 1024};
        return SiAnswer(sizes, sizeof(sizes), size, value, ret);
    }
    case CL_DEVICE_MAX_WORK_GROUP_SIZE: return SiAnswerValue(size_t(1024), size, value, ret);
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR:
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT:
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT:
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG:
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT:
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE:
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_INT:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF: return SiAnswerValue(cl_uint(1), size, value, ret);
    case CL_DEVICE_MAX_CLOCK_FREQUENCY: return SiAnswerValue(cl_uint(1000), size, value, ret);
    case CL_DEVICE_ADDRESS_BITS: return SiAnswerValue(cl_uint(64), size, value, ret);
    case CL_DEVICE_MAX_MEM_ALLOC_SIZE: return SiAnswerValue(cl_ulong(256) << 20, size, value, ret);
    case CL_DEVICE_GLOBAL_MEM_SIZE: return SiAnswerValue(cl_ulong(1) << 30, size, value, ret);
    case CL_DEVICE_LOCAL_MEM_SIZE: return SiAnswerValue(cl_ulong(32768), size, value, ret);
    case CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE: return SiAnswerValue(cl_ulong(65536), size, value, ret);
    case CL_DEVICE_MAX_CONSTANT_ARGS: return SiAnswerValue(cl_uint(8), size, value, ret);
    case CL_DEVICE_LOCAL_MEM_TYPE: return SiAnswerValue(cl_device_local_mem_type(CL_GLOBAL), size, value, ret);
    case CL_DEVICE_GLOBAL_MEM_CACHE_TYPE: return SiAnswerValue(cl_device_mem_cache_type(CL_NONE), size, value, ret);
    case CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE: return SiAnswerValue(cl_uint(64), size, value, ret);
    case CL_DEVICE_GLOBAL_MEM_CACHE_SIZE: return SiAnswerValue(cl_ulong(0), size, value, ret);
    case CL_DEVICE_IMAGE_SUPPORT:
    case CL_DEVICE_ERROR_CORRECTION_SUPPORT:
    case CL_DEVICE_COMPILER_AVAILABLE:
    case CL_DEVICE_LINKER_AVAILABLE: return SiAnswerValue(cl_bool(CL_FALSE), size, value, ret);
    case CL_DEVICE_ENDIAN_LITTLE:
    case CL_DEVICE_AVAILABLE:
    case CL_DEVICE_HOST_UNIFIED_MEMORY:
    case CL_DEVICE_PREFERRED_INTEROP_USER_SYNC: return SiAnswerValue(cl_bool(CL_TRUE), size, value, ret);
    case CL_DEVICE_MAX_PARAMETER_SIZE: return SiAnswerValue(size_t(1024), size, value, ret);
    case CL_DEVICE_MEM_BASE_ADDR_ALIGN: return SiAnswerValue(cl_uint(1024), size, value, ret);
    case CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE: return SiAnswerValue(cl_uint(128), size, value, ret);
    case CL_DEVICE_SINGLE_FP_CONFIG:
        return SiAnswerValue(cl_device_fp_config(CL_FP_ROUND_TO_NEAREST | CL_FP_INF_NAN), size, value, ret);
    case CL_DEVICE_DOUBLE_FP_CONFIG:
        return SiAnswerValue(cl_device_fp_config(CL_FP_FMA | CL_FP_ROUND_TO_NEAREST | CL_FP_ROUND_TO_ZERO |
                                                 CL_FP_ROUND_TO_INF | CL_FP_INF_NAN | CL_FP_DENORM),
                             size, value, ret);
    case CL_DEVICE_PROFILING_TIMER_RESOLUTION: return SiAnswerValue(size_t(1), size, value, ret);
    case CL_DEVICE_QUEUE_PROPERTIES:
        return SiAnswerValue(
            cl_command_queue_properties(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE), size,
            value, ret);
    case CL_DEVICE_VENDOR: return SiAnswerString(g_siIdentity.m_title, size, value, ret);
    case CL_DRIVER_VERSION: return SiAnswerString("1.0", size, value, ret);
    case CL_DEVICE_PROFILE: return SiAnswerString("FULL_PROFILE", size, value, ret);
    case CL_DEVICE_EXTENSIONS: return SiAnswerString(SiCfg().m_extensions.c_str(), size, value, ret);
    case CL_DEVICE_OPENCL_C_VERSION: return SiAnswerString("OpenCL C 1.2 ", size, value, ret);
    case CL_DEVICE_BUILT_IN_KERNELS:
    case CL_DEVICE_IL_VERSION: return SiAnswerString("", size, value, ret);
    case CL_DEVICE_PRINTF_BUFFER_SIZE: return SiAnswerValue(size_t(1 << 20), size, value, ret);
    case CL_DEVICE_PARTITION_MAX_SUB_DEVICES: return SiAnswerValue(cl_uint(0), size, value, ret);
    case CL_DEVICE_PARTITION_PROPERTIES: {
        const cl_device_partition_property none = 0;
        return SiAnswerValue(none, size, value, ret);
    }
    case CL_DEVICE_PARTITION_AFFINITY_DOMAIN: return SiAnswerValue(cl_device_affinity_domain(0), size, value, ret);
    case CL_DEVICE_SVM_CAPABILITIES: return SiAnswerValue(cl_device_svm_capabilities(0), size, value, ret);
    case CL_DEVICE_MAX_SAMPLERS:
    case CL_DEVICE_MAX_READ_IMAGE_ARGS:
    case CL_DEVICE_MAX_WRITE_IMAGE_ARGS:
    case CL_DEVICE_MAX_NUM_SUB_GROUPS: return SiAnswerValue(cl_uint(0), size, value, ret);
    default: return CL_INVALID_VALUE;
    }
}

}  // namespace

SiDevice* SiAcquireDevice(cl_device_id handle)
{
    if (!handle) return nullptr;
    for (SiDevice* device : SiGlobal().m_devices) {
        if (reinterpret_cast<cl_device_id>(device) == handle) {
            SiAddInternal(device);
            return device;
        }
    }
    return static_cast<SiDevice*>(SiAcquire(handle, SiKind::Device));
}

cl_int CL_API_CALL SiGetDeviceInfo(cl_device_id handle, cl_device_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetDeviceInfo, handle);
    SiRef<SiDevice> device(SiAcquireDevice(handle));
    if (!device) return CL_INVALID_DEVICE;
    SiDevice* root = RootOf(device.Get());
    switch (name) {
    case CL_DEVICE_TYPE: return SiAnswerValue(root->m_type, size, value, ret);
    case CL_DEVICE_EXECUTION_CAPABILITIES: return SiAnswerValue(root->m_execCaps, size, value, ret);
    case CL_DEVICE_PLATFORM:
        return SiAnswerValue(reinterpret_cast<cl_platform_id>(SiGlobal().m_pPlatform), size, value, ret);
    case CL_DEVICE_PARENT_DEVICE:
        return SiAnswerValue(reinterpret_cast<cl_device_id>(device->m_pParent), size, value, ret);
    case CL_DEVICE_REFERENCE_COUNT:
        return SiAnswerValue(cl_uint(device->IsRoot() ? 1 : device->m_userRefs.load()), size, value, ret);
    case CL_DEVICE_NAME: return SiAnswerString(DeviceName(device.Get()).c_str(), size, value, ret);
    case CL_DEVICE_VERSION: return SiAnswerString(DeviceVersion().c_str(), size, value, ret);
    case CL_DEVICE_PARTITION_TYPE:
        if (device->IsRoot()) return SiAnswer(nullptr, 0, size, value, ret);
        return SiAnswer(device->m_partition.data(), device->m_partition.size() * sizeof(cl_device_partition_property),
                        size, value, ret);
    // No device-side enqueue (the engine cannot make on-device queues): the answers of a
    // device without it.
    case CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES: return SiAnswerValue(cl_command_queue_properties(0), size, value, ret);
    case CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE:
    case CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE:
    case CL_DEVICE_MAX_ON_DEVICE_QUEUES:
    case CL_DEVICE_MAX_ON_DEVICE_EVENTS: return SiAnswerValue(cl_uint(0), size, value, ret);
    case CL_DEVICE_DEVICE_ENQUEUE_CAPABILITIES:
        return SiAnswerValue(cl_device_device_enqueue_capabilities(0), size, value, ret);
    case CL_DEVICE_MAX_PIPE_ARGS: return SiAnswerValue(cl_uint(16), size, value, ret);
    case CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS: return SiAnswerValue(cl_uint(1), size, value, ret);
    case CL_DEVICE_PIPE_MAX_PACKET_SIZE: return SiAnswerValue(kSiMaxPipePacketSize, size, value, ret);
    default: break;
    }
    if (!device->m_pEngine) {
        if (name == CL_DEVICE_AVAILABLE && SiHasEngine()) return SiAnswerValue(cl_bool(CL_FALSE), size, value, ret);
        return AnswerWithoutEngine(device.Get(), name, size, value, ret);
    }
    auto query = SI_ENGINE_FN(device->m_pEngine, clGetDeviceInfo);
    if (!query) return CL_INVALID_OPERATION;
    return query(static_cast<cl_device_id>(device->m_pEngine), name, size, value, ret);
}

cl_int CL_API_CALL SiCreateSubDevices(cl_device_id handle,
                                      const cl_device_partition_property* properties,
                                      cl_uint numDevices,
                                      cl_device_id* outDevices,
                                      cl_uint* numRet)
{
    SI_ENTER(clCreateSubDevices, handle);
    SiRef<SiDevice> device(SiAcquireDevice(handle));
    if (!device) return CL_INVALID_DEVICE;
    if (!properties) return CL_INVALID_VALUE;
    if (!device->m_pEngine) return CL_DEVICE_NOT_AVAILABLE;
    auto create = SI_ENGINE_FN(device->m_pEngine, clCreateSubDevices);
    if (!create) return CL_INVALID_OPERATION;
    auto engineDevice = static_cast<cl_device_id>(device->m_pEngine);
    cl_uint count = 0;
    cl_int status = create(engineDevice, properties, 0, nullptr, &count);
    if (status != CL_SUCCESS) return status;
    if (!outDevices) {
        if (numRet) *numRet = count;
        return CL_SUCCESS;
    }
    if (numDevices < count) return CL_INVALID_VALUE;
    std::vector<cl_device_id> engines(count);
    status = create(engineDevice, properties, count, engines.data(), nullptr);
    if (status != CL_SUCCESS) return status;
    std::vector<cl_device_partition_property> request;
    for (const cl_device_partition_property* p = properties; *p; ++p) request.push_back(*p);
    request.push_back(0);
    std::vector<SiDevice*> made;
    for (cl_uint i = 0; i < count; ++i) {
        SiDevice* sub = new (std::nothrow) SiDevice();
        if (sub) {
            sub->m_pEngine = engines[i];
            sub->m_type = device->m_type;
            sub->m_execCaps = device->m_execCaps;
            sub->m_partition = request;
            SiAddInternal(device.Get());
            sub->m_pParent = device.Get();
        }
        if (!sub || !SiRegister(sub)) {
            for (cl_uint j = i; j < count; ++j) SI_ENGINE_FN(engines[j], clReleaseDevice)(engines[j]);
            if (sub) {
                SiDropInternal(device.Get());
                delete sub;
            }
            for (SiDevice* other : made) SiReleaseUser(other);
            return CL_OUT_OF_HOST_MEMORY;
        }
        made.push_back(sub);
    }
    for (cl_uint i = 0; i < count; ++i) outDevices[i] = reinterpret_cast<cl_device_id>(made[i]);
    if (numRet) *numRet = count;
    return CL_SUCCESS;
}

cl_int CL_API_CALL SiRetainDevice(cl_device_id handle)
{
    SI_ENTER(clRetainDevice, handle);
    SiRef<SiDevice> device(SiAcquireDevice(handle));
    if (!device) return CL_INVALID_DEVICE;
    return device->IsRoot() ? CL_SUCCESS : SiRetainUser(device.Get());
}

cl_int CL_API_CALL SiReleaseDevice(cl_device_id handle)
{
    SI_ENTER(clReleaseDevice, handle);
    SiRef<SiDevice> device(SiAcquireDevice(handle));
    if (!device) return CL_INVALID_DEVICE;
    return device->IsRoot() ? CL_SUCCESS : SiReleaseUser(device.Get());
}

cl_int CL_API_CALL SiGetDeviceAndHostTimer(cl_device_id handle, cl_ulong* deviceTimestamp, cl_ulong* hostTimestamp)
{
    SI_ENTER(clGetDeviceAndHostTimer, handle);
    SiRef<SiDevice> device(SiAcquireDevice(handle));
    if (!device) return CL_INVALID_DEVICE;
    if (!deviceTimestamp || !hostTimestamp) return CL_INVALID_VALUE;
    if (!device->m_pEngine || !SI_ENGINE_FN(device->m_pEngine, clGetDeviceAndHostTimer)) return CL_INVALID_OPERATION;
    return SI_ENGINE_FN(device->m_pEngine, clGetDeviceAndHostTimer)(static_cast<cl_device_id>(device->m_pEngine),
                                                                    deviceTimestamp, hostTimestamp);
}

cl_int CL_API_CALL SiGetHostTimer(cl_device_id handle, cl_ulong* hostTimestamp)
{
    SI_ENTER(clGetHostTimer, handle);
    SiRef<SiDevice> device(SiAcquireDevice(handle));
    if (!device) return CL_INVALID_DEVICE;
    if (!hostTimestamp) return CL_INVALID_VALUE;
    if (!device->m_pEngine || !SI_ENGINE_FN(device->m_pEngine, clGetHostTimer)) return CL_INVALID_OPERATION;
    return SI_ENGINE_FN(device->m_pEngine, clGetHostTimer)(static_cast<cl_device_id>(device->m_pEngine), hostTimestamp);
}
