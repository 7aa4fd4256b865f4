// The OpenGL, Direct3D 10, Direct3D 11 and DX9 media adapter device queries. The stand-ins do
// no graphics: any GL context, Direct3D object or media adapter is taken as one that the
// configured sharing devices (<P>SHARING_DEVICES) can share with, and nothing of it is read.
// Each call is logged with all its arguments, so that what a caller forwards can be checked.
#include "standin_interop.h"

#include "standin_runtime.h"

#include <vector>

namespace {

// Device sets of the queries (Khronos values).
constexpr cl_uint kPreferredD3d10 = 0x4012;
constexpr cl_uint kAllD3d10 = 0x4013;
constexpr cl_uint kPreferredD3d11 = 0x401B;
constexpr cl_uint kAllD3d11 = 0x401C;
constexpr cl_uint kPreferredDx9Adapter = 0x2023;
constexpr cl_uint kAllDx9Adapter = 0x2024;

cl_platform_id ThePlatform()
{
    return reinterpret_cast<cl_platform_id>(SiGlobal().m_pPlatform);
}

// The configured sharing devices, in answer order.
std::vector<cl_device_id> SharingDevices()
{
    std::vector<cl_device_id> devices;
    const std::vector<SiDevice*>& all = SiGlobal().m_devices;
    for (size_t index : SiCfg().m_sharingDevices) {
        if (index < all.size()) devices.push_back(reinterpret_cast<cl_device_id>(all[index]));
    }
    return devices;
}

// A GL query's properties: CL_CONTEXT_PLATFORM, when given, names this library's platform, and
// a GL context is named.
cl_int CheckGlProperties(const cl_context_properties* properties)
{
    bool glContext = false;
    for (const cl_context_properties* pair = properties; pair && pair[0] != 0; pair += 2) {
        if (pair[0] == CL_CONTEXT_PLATFORM && reinterpret_cast<cl_platform_id>(pair[1]) != ThePlatform())
            return CL_INVALID_PLATFORM;
        if (pair[0] == CL_GL_CONTEXT_KHR && pair[1] != 0) glContext = true;
    }
    return glContext ? CL_SUCCESS : CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR;
}

cl_int CL_API_CALL GetGLContextInfo(const cl_context_properties* properties,
                                    cl_gl_context_info name,
                                    size_t size,
                                    void* value,
                                    size_t* sizeRet)
{
    SI_ENTER(clGetGLContextInfoKHR, properties, SiArg(name), SiArg(size), value, sizeRet);
    const cl_int checked = CheckGlProperties(properties);
    if (checked != CL_SUCCESS) return checked;
    std::vector<cl_device_id> devices = SharingDevices();
    if (name == CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR) {
        if (devices.size() > 1) devices.resize(1);
    } else if (name != CL_DEVICES_FOR_GL_CONTEXT_KHR) {
        return CL_INVALID_VALUE;
    }
    return SiAnswer(devices.data(), devices.size() * sizeof(cl_device_id), size, value, sizeRet);
}

cl_int CL_API_CALL GetDeviceIDsFromD3D10(cl_platform_id platform,
                                         cl_uint source,
                                         void* object,
                                         cl_uint set,
                                         cl_uint numEntries,
                                         cl_device_id* devices,
                                         cl_uint* numDevices)
{
    SI_ENTER(clGetDeviceIDsFromD3D10KHR, platform, SiArg(source), object, SiArg(set), SiArg(numEntries), devices,
             numDevices);
    return SiAnswerSharingDevices(platform, set, kPreferredD3d10, kAllD3d10, numEntries, devices, numDevices);
}

cl_int CL_API_CALL GetDeviceIDsFromD3D11(cl_platform_id platform,
                                         cl_uint source,
                                         void* object,
                                         cl_uint set,
                                         cl_uint numEntries,
                                         cl_device_id* devices,
                                         cl_uint* numDevices)
{
    SI_ENTER(clGetDeviceIDsFromD3D11KHR, platform, SiArg(source), object, SiArg(set), SiArg(numEntries), devices,
             numDevices);
    return SiAnswerSharingDevices(platform, set, kPreferredD3d11, kAllD3d11, numEntries, devices, numDevices);
}

cl_int CL_API_CALL GetDeviceIDsFromDX9MediaAdapter(cl_platform_id platform,
                                                   cl_uint numAdapters,
                                                   cl_uint* adapterTypes,
                                                   void* adapters,
                                                   cl_uint set,
                                                   cl_uint numEntries,
                                                   cl_device_id* devices,
                                                   cl_uint* numDevices)
{
    SI_ENTER(clGetDeviceIDsFromDX9MediaAdapterKHR, platform, SiArg(numAdapters), adapterTypes, adapters, SiArg(set),
             SiArg(numEntries), devices, numDevices);
    return SiAnswerSharingDevices(platform, set, kPreferredDx9Adapter, kAllDx9Adapter, numEntries, devices, numDevices);
}

template <typename Slot, typename Fn>
void Put(Slot& slot, Fn function)
{
    slot = reinterpret_cast<Slot>(reinterpret_cast<void*>(function));
}

}  // namespace

cl_int SiAnswerSharingDevices(cl_platform_id platform,
                              cl_uint set,
                              cl_uint preferredSet,
                              cl_uint allSet,
                              cl_uint numEntries,
                              cl_device_id* devices,
                              cl_uint* numDevices)
{
    if (platform != ThePlatform()) return CL_INVALID_PLATFORM;
    if ((devices && numEntries == 0) || (!devices && !numDevices)) return CL_INVALID_VALUE;
    std::vector<cl_device_id> found = SharingDevices();
    if (set == preferredSet) {
        if (found.size() > 1) found.resize(1);
    } else if (set != allSet) {
        return CL_INVALID_VALUE;
    }
    if (devices) {
        for (size_t i = 0; i < found.size() && i < numEntries; ++i) devices[i] = found[i];
    }
    if (numDevices) *numDevices = static_cast<cl_uint>(found.size());
    return found.empty() ? CL_DEVICE_NOT_FOUND : CL_SUCCESS;
}

void SiFillSharingSlots(cl_icd_dispatch& table)
{
#define SI_SHARING(member, function) Put(table.member, &function);
#include "standin_sharing.inc"
}
