// Context entry points.
#include "standin_api.h"
#include "standin_kinds.h"

#include <algorithm>

// Implements contexts as wrapper objects, each paired with a context of the underlying engine.
// Both creation entry points end in one helper, which swaps the caller's platform and device
// handles for the engine's, creates the engine context and only then builds and registers the
// wrapper. Retain and release act on the wrapper's handle. Queries about devices, properties and
// the reference count are answered from the wrapper, because the engine knows other handles and
// counts, and the remaining ones are passed on.
bool SiContext::HasDevice(const SiDevice* device) const
{
    return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
}

void SiHoldContext(SiContext*& slot, SiContext* context)
{
    if (context) context->m_userRefs.fetch_add(1);
    slot = context;
}

void SiDropContext(SiContext* context)
{
    if (context) SiReleaseUser(context);
}

std::vector<cl_device_id> SiEngineDeviceList(const std::vector<SiDevice*>& devices)
{
    std::vector<cl_device_id> engines;
    for (SiDevice* device : devices) {
        auto engine = static_cast<cl_device_id>(device->m_pEngine);
        if (std::find(engines.begin(), engines.end(), engine) == engines.end()) engines.push_back(engine);
    }
    return engines;
}

namespace {

using ContextNotify = void(CL_CALLBACK*)(const char*, const void*, size_t, void*);

cl_context CreateContext(const cl_context_properties* properties,
                         const std::vector<cl_device_id>& handles,
                         ContextNotify notify,
                         void* userData,
                         cl_int* errcodeRet)
{
    auto fail = [errcodeRet](cl_int status) {
        SiSetError(errcodeRet, status);
        return static_cast<cl_context>(nullptr);
    };
    if (handles.empty() || (!notify && userData)) return fail(CL_INVALID_VALUE);
    SiState& state = SiGlobal();
    std::vector<cl_context_properties> given;
    std::vector<cl_context_properties> engineProperties;
    if (properties) {
        for (const cl_context_properties* p = properties; *p; p += 2) {
            given.push_back(p[0]);
            given.push_back(p[1]);
            if (p[0] == CL_CONTEXT_PLATFORM) {
                if (p[1] != reinterpret_cast<cl_context_properties>(state.m_pPlatform))
                    return fail(CL_INVALID_PLATFORM);
                engineProperties.push_back(p[0]);
                engineProperties.push_back(reinterpret_cast<cl_context_properties>(state.m_enginePlatform));
            } else {
                engineProperties.push_back(p[0]);
                engineProperties.push_back(p[1]);
            }
        }
        given.push_back(0);
    }
    engineProperties.push_back(0);
    std::vector<SiRef<SiDevice>> devices;
    for (cl_device_id handle : handles) {
        devices.emplace_back(SiAcquireDevice(handle));
        if (!devices.back()) return fail(CL_INVALID_DEVICE);
    }
    for (const auto& device : devices) {
        if (!device->m_pEngine) return fail(CL_DEVICE_NOT_AVAILABLE);
    }
    std::vector<SiDevice*> list;
    for (const auto& device : devices) {
        if (std::find(list.begin(), list.end(), device.Get()) == list.end()) list.push_back(device.Get());
    }
    std::vector<cl_device_id> engines = SiEngineDeviceList(list);
    auto create = SI_ENGINE_FN(state.m_enginePlatform, clCreateContext);
    if (!create) return fail(CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_context engine = create(engineProperties.data(), static_cast<cl_uint>(engines.size()), engines.data(), notify,
                               userData, &status);
    if (!engine) return fail(status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    SiContext* context = new (std::nothrow) SiContext();
    if (!context || !SiRegister(context)) {
        delete context;
        SI_ENGINE_FN(engine, clReleaseContext)(engine);
        return fail(CL_OUT_OF_HOST_MEMORY);
    }
    context->m_properties.swap(given);
    for (SiDevice* device : list) {
        SiAddInternal(device);
        context->m_devices.push_back(device);
    }
    SiSetEngine(context, engine);
    SiSetError(errcodeRet, CL_SUCCESS);
    return reinterpret_cast<cl_context>(context);
}

}  // namespace

cl_context CL_API_CALL SiCreateContext(const cl_context_properties* properties,
                                       cl_uint numDevices,
                                       const cl_device_id* devices,
                                       ContextNotify notify,
                                       void* userData,
                                       cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateContext, errcodeRet, nullptr);
    if (!devices || numDevices == 0) {
        SiSetError(errcodeRet, CL_INVALID_VALUE);
        return nullptr;
    }
    return CreateContext(properties, std::vector<cl_device_id>(devices, devices + numDevices), notify, userData,
                         errcodeRet);
}

cl_context CL_API_CALL SiCreateContextFromType(const cl_context_properties* properties,
                                               cl_device_type type,
                                               ContextNotify notify,
                                               void* userData,
                                               cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateContextFromType, errcodeRet, nullptr);
    cl_uint count = 0;
    std::vector<cl_device_id> devices(SiGlobal().m_devices.size());
    if (!devices.empty()) {
        // The device selection of clGetDeviceIDs, without its prologue.
        for (SiDevice* device : SiGlobal().m_devices) {
            if (type == CL_DEVICE_TYPE_ALL || (device->m_type & type))
                devices[count++] = reinterpret_cast<cl_device_id>(device);
        }
        if (type == CL_DEVICE_TYPE_DEFAULT && count == 0)
            devices[count++] = reinterpret_cast<cl_device_id>(SiGlobal().m_devices.front());
    }
    const cl_device_type known = CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU |
                                 CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM;
    if (type != CL_DEVICE_TYPE_ALL && (type == 0 || (type & ~known))) {
        SiSetError(errcodeRet, CL_INVALID_DEVICE_TYPE);
        return nullptr;
    }
    if (count == 0) {
        SiSetError(errcodeRet, CL_DEVICE_NOT_FOUND);
        return nullptr;
    }
    if (type == CL_DEVICE_TYPE_DEFAULT) count = 1;
    devices.resize(count);
    return CreateContext(properties, devices, notify, userData, errcodeRet);
}

cl_int CL_API_CALL SiRetainContext(cl_context handle)
{
    SI_ENTER(clRetainContext, handle);
    return SiRetainHandle(handle, SiKind::Context);
}

cl_int CL_API_CALL SiReleaseContext(cl_context handle)
{
    SI_ENTER(clReleaseContext, handle);
    return SiReleaseHandle(handle, SiKind::Context);
}

cl_int CL_API_CALL SiGetContextInfo(cl_context handle, cl_context_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetContextInfo, handle);
    // The stand-in's own answers need only a pin; the engine's need a reference.
    SiPin pin(handle, SiKind::Context);
    if (!pin) return CL_INVALID_CONTEXT;
    const SiContext* context = static_cast<const SiContext*>(pin.Get());
    switch (name) {
    case CL_CONTEXT_REFERENCE_COUNT: return SiAnswerValue(cl_uint(context->m_userRefs.load()), size, value, ret);
    case CL_CONTEXT_NUM_DEVICES: return SiAnswerValue(cl_uint(context->m_devices.size()), size, value, ret);
    case CL_CONTEXT_DEVICES:
        return SiAnswer(context->m_devices.data(), context->m_devices.size() * sizeof(cl_device_id), size, value, ret);
    case CL_CONTEXT_PROPERTIES:
        return SiAnswer(context->m_properties.data(), context->m_properties.size() * sizeof(cl_context_properties),
                        size, value, ret);
    default: {
        SiRef<SiContext> held(static_cast<SiContext*>(pin.Reference()));
        if (!held) return CL_INVALID_CONTEXT;
        return SiEngineInfo(&cl_icd_dispatch::clGetContextInfo, static_cast<cl_context>(held->m_pEngine), name, size,
                            value, ret);
    }
    }
}
