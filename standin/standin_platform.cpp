// Platform entry points and the library's exports: clIcdGetPlatformIDsKHR,
// clGetExtensionFunctionAddress and the test queries.
#include "standin_api.h"
#include "standin_kinds.h"
#include "standin_os.h"
#include "standin_runtime.h"

#include <atomic>
#include <cstring>

namespace {

// The handle is the address of the one global platform object, so the entry points below check a
// platform by comparing it with this value.
cl_platform_id ThePlatform()
{
    return reinterpret_cast<cl_platform_id>(SiGlobal().m_pPlatform);
}

// What the configured library's clGetPlatformIDs answered when called back.
struct CallBackAnswer {
    std::atomic<cl_int> m_status{1};  // 1: no call back made
    cl_uint m_count = 0;
    cl_platform_id m_platform = nullptr;
};

CallBackAnswer& TheCallBackAnswer()
{
    static CallBackAnswer* answer = new CallBackAnswer();
    return *answer;
}

// Test control: the first platform query of the library calls clGetPlatformIDs of the
// configured library back, as a runtime that loads this one may be called back by it.
void CallBackPlatformIds()
{
    static std::atomic<bool> called{false};
    const std::string& library = SiCfg().m_callBackLibrary;
    if (library.empty() || called.exchange(true)) return;
    using GetPlatforms = cl_int(CL_API_CALL*)(cl_uint, cl_platform_id*, cl_uint*);
    auto get = reinterpret_cast<GetPlatforms>(SiOsSymbol(SiOsLoadLibrary(library.c_str()), "clGetPlatformIDs"));
    if (!get) return;
    CallBackAnswer& answer = TheCallBackAnswer();
    cl_uint count = 0xFFFFFFFFu;
    cl_platform_id platform = nullptr;
    const cl_int status = get(1, &platform, &count);
    answer.m_count = count;
    answer.m_platform = platform;
    answer.m_status.store(status);
}

}  // namespace

cl_int CL_API_CALL SiGetPlatformIDs(cl_uint numEntries, cl_platform_id* platforms, cl_uint* numPlatforms)
{
    SI_ENTER(clGetPlatformIDs, nullptr);
    if ((numEntries == 0 && platforms) || (!platforms && !numPlatforms)) return CL_INVALID_VALUE;
    if (!SiGlobal().m_pPlatform) return CL_OUT_OF_HOST_MEMORY;
    if (platforms) platforms[0] = ThePlatform();
    if (numPlatforms) *numPlatforms = 1;
    return CL_SUCCESS;
}

cl_int CL_API_CALL
SiGetPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t valueSize, void* value, size_t* sizeRet)
{
    SI_ENTER(clGetPlatformInfo, platform);
    if (platform && platform != ThePlatform()) return CL_INVALID_PLATFORM;
    const SiConfig& config = SiCfg();
    switch (name) {
    case CL_PLATFORM_PROFILE: return SiAnswerString("FULL_PROFILE", valueSize, value, sizeRet);
    case CL_PLATFORM_VERSION: return SiAnswerString(config.m_platformVersion.c_str(), valueSize, value, sizeRet);
    case CL_PLATFORM_NAME: return SiAnswerString(config.m_platformName.c_str(), valueSize, value, sizeRet);
    case CL_PLATFORM_VENDOR: return SiAnswerString(g_siIdentity.m_title, valueSize, value, sizeRet);
    case CL_PLATFORM_EXTENSIONS: return SiAnswerString(config.m_extensions.c_str(), valueSize, value, sizeRet);
    case CL_PLATFORM_ICD_SUFFIX_KHR: return SiAnswerString(config.m_icdSuffix.c_str(), valueSize, value, sizeRet);
    case CL_PLATFORM_HOST_TIMER_RESOLUTION: return SiAnswerValue(cl_ulong(1), valueSize, value, sizeRet);
    default: return CL_INVALID_VALUE;
    }
}

cl_int CL_API_CALL SiGetDeviceIDs(cl_platform_id platform,
                                  cl_device_type type,
                                  cl_uint numEntries,
                                  cl_device_id* devices,
                                  cl_uint* numDevices)
{
    SI_ENTER(clGetDeviceIDs, platform);
    if (platform && platform != ThePlatform()) return CL_INVALID_PLATFORM;
    const cl_device_type known = CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU |
                                 CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM;
    if (type != CL_DEVICE_TYPE_ALL && (type == 0 || (type & ~known))) return CL_INVALID_DEVICE_TYPE;
    if ((numEntries == 0 && devices) || (!devices && !numDevices)) return CL_INVALID_VALUE;
    std::vector<SiDevice*> found;
    const std::vector<SiDevice*>& all = SiGlobal().m_devices;
    if (type == CL_DEVICE_TYPE_DEFAULT) {
        for (SiDevice* device : all) {
            if (device->m_type & CL_DEVICE_TYPE_DEFAULT) {
                found.push_back(device);
                break;
            }
        }
        if (found.empty() && !all.empty()) found.push_back(all.front());
    } else {
        for (SiDevice* device : all) {
            if (type == CL_DEVICE_TYPE_ALL || (device->m_type & type)) found.push_back(device);
        }
    }
    // Test control: every call after the first lists fewer devices. Calls are counted only
    // while the control is set (it is read once), so other calls write nothing shared.
    static std::atomic<long> calls{0};
    const long limit = SiCfg().m_laterDeviceCount;
    if (limit >= 0 && calls.fetch_add(1) > 0 && found.size() > static_cast<size_t>(limit))
        found.resize(static_cast<size_t>(limit));
    if (found.empty()) {
        if (numDevices) *numDevices = 0;
        return CL_DEVICE_NOT_FOUND;
    }
    if (devices) {
        for (cl_uint i = 0; i < numEntries && i < found.size(); ++i)
            devices[i] = reinterpret_cast<cl_device_id>(found[i]);
    }
    if (numDevices) *numDevices = static_cast<cl_uint>(found.size());
    return CL_SUCCESS;
}

cl_int CL_API_CALL SiUnloadCompiler()
{
    // OpenCL treats this call as a hint, so success without doing anything is a valid answer.
    SI_ENTER(clUnloadCompiler, nullptr);
    return CL_SUCCESS;
}

cl_int CL_API_CALL SiUnloadPlatformCompiler(cl_platform_id platform)
{
    SI_ENTER(clUnloadPlatformCompiler, platform);
    return platform == ThePlatform() ? CL_SUCCESS : CL_INVALID_PLATFORM;
}

SI_EXPORT cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint numEntries,
                                                    cl_platform_id* platforms,
                                                    cl_uint* numPlatforms)
{
    CallBackPlatformIds();
    return SiGetPlatformIDs(numEntries, platforms, numPlatforms);
}

SI_EXPORT void* CL_API_CALL clGetExtensionFunctionAddress(const char* name)
{
    // An injected failure makes the lookup find nothing.
    if (SiEnterSlot(SI_SLOT(clGetExtensionFunctionAddress), {}) != CL_SUCCESS) return nullptr;
    if (!name) return nullptr;
    if (std::strcmp(name, "clIcdGetPlatformIDsKHR") == 0)
        return SiCfg().m_hideIcdEntry ? nullptr : reinterpret_cast<void*>(&clIcdGetPlatformIDsKHR);
    // The ICD loader reads the extension string through this before it trusts the platform.
    if (std::strcmp(name, "clGetPlatformInfo") == 0) return reinterpret_cast<void*>(&SiGetPlatformInfo);
    return nullptr;
}

void* CL_API_CALL SiGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char* name)
{
    if (platform != ThePlatform()) return nullptr;
    return clGetExtensionFunctionAddress(name);
}

SI_EXPORT int StandinLiveObjects(const char* kind)
{
    SiGlobal();
    static const struct {
        const char* m_name;
        SiKind m_kind;
    } kKinds[] = {{"context", SiKind::Context}, {"queue", SiKind::Queue},     {"mem", SiKind::Mem},
                  {"sampler", SiKind::Sampler}, {"program", SiKind::Program}, {"kernel", SiKind::Kernel},
                  {"event", SiKind::Event},     {"device", SiKind::Device},   {"accelerator", SiKind::Accelerator},
                  {"all", SiKind::Count}};
    if (!kind) return -1;
    if (std::strcmp(kind, "svm") == 0) return SiLiveSvmAllocations();
    for (const auto& entry : kKinds) {
        if (std::strcmp(kind, entry.m_name) == 0) return SiLiveCount(entry.m_kind);
    }
    return -1;
}

SI_EXPORT cl_int StandinCallBackAnswer(cl_uint* numPlatforms, cl_platform_id* platform)
{
    SiGlobal();
    const CallBackAnswer& answer = TheCallBackAnswer();
    const cl_int status = answer.m_status.load();
    if (numPlatforms) *numPlatforms = answer.m_count;
    if (platform) *platform = answer.m_platform;
    return status;
}

SI_EXPORT void StandinResetCallLog(void)
{
    SiGlobal();
    SiResetCallLog();
}

SI_EXPORT uint32_t StandinContextMarker(cl_context context)
{
    SiGlobal();
    if (!SiIsLive(context, SiKind::Context)) return 0;
    return reinterpret_cast<SiObject*>(context)->m_marker;
}
