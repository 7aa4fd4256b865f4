// Graphics-interop device queries: the backends announcing the sharing extension are asked
// in device-map order, under the device-map lock, and their answers joined.
#include "crt/extensions/crt_interop_queries.h"

#include <memory>

#include "crt/context/crt_context_properties.h"
#include "crt/extensions/crt_device_join.h"
#include "crt/platform/crt_platform.h"

namespace {

// Dispatch slots of the Direct3D and DX9 device queries.
constexpr int kSlotGetDeviceIDsFromD3D10 = 75;
constexpr int kSlotGetDeviceIDsFromD3D11 = 109;
constexpr int kSlotGetDeviceIDsFromDX9MediaAdapter = 116;

using D3dDeviceQueryFn =
    cl_int(CL_API_CALL*)(cl_platform_id, cl_uint, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);
using Dx9AdapterQueryFn =
    cl_int(CL_API_CALL*)(cl_platform_id, cl_uint, cl_uint*, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);

// Sharing bit, preferred and all set (CL_PREFERRED_DEVICES_FOR_..._KHR, CL_ALL_DEVICES_FOR_..._KHR);
// the backend asked for the preferred set writes the caller's count itself.
constexpr DeviceQueryKind kD3d10Query = {kSharingD3d10, 0x4012, 0x4013, true};
constexpr DeviceQueryKind kD3d11Query = {kSharingD3d11, 0x401B, 0x401C, true};
constexpr DeviceQueryKind kDx9AdapterQuery = {kSharingKhrDx9, 0x2023, 0x2024, true};

// The backend's clGetGLContextInfoKHR on a copy of the properties that names its own platform.
cl_int AskGlBackend(const BackendPlatform& backend,
                    const cl_context_properties* properties,
                    cl_gl_context_info paramName,
                    size_t paramValueSize,
                    void* paramValue,
                    size_t* paramValueSizeRet)
{
    cl_context_properties* copy = nullptr;
    // Each backend knows only its own platform handle, so the caller's list is copied with the
    // platform swapped, and the caller's array stays as it was.
    if (!ReplacePlatformProperty(properties, backend.m_platform, true, &copy)) return CL_OUT_OF_HOST_MEMORY;
    // Held as an array so that delete[] runs on each return below, the one for an empty slot
    // included. The copy outlives the backend call.
    const std::unique_ptr<cl_context_properties[]> owned(copy);
    const auto query = IcdOf(backend.m_platform)->clGetGLContextInfoKHR;
    if (query == nullptr) return CL_INVALID_OPERATION;
    return query(copy, paramName, paramValueSize, paramValue, paramValueSizeRet);
}

// Shared by both Direct3D versions. kind carries the sharing bit and the set values, slot the
// matching dispatch entry, so the two must be passed as a pair. source and object go to the
// backend unread.
cl_int D3dDeviceQuery(const DeviceQueryKind& kind,
                      int slot,
                      cl_platform_id platform,
                      cl_uint source,
                      void* object,
                      cl_uint set,
                      cl_uint numEntries,
                      cl_device_id* devices,
                      cl_uint* numDevices)
{
    // The arguments are checked before the join, so a refused query reaches no backend.
    const cl_int checked = CheckDeviceQuery(kind, platform, set, numEntries, devices, numDevices);
    if (checked != CL_SUCCESS) return checked;
    // The lambda captures slot, source and object by reference, so it is valid only while this
    // call runs.
    return JoinDeviceQuery(kind, set, numEntries, devices, numDevices,
                           [&](const BackendPlatform& backend, cl_uint backendSet, cl_uint room, cl_device_id* out,
                               cl_uint* count) -> cl_int {
                               // The slot is read from the table of the backend being asked, and
                               // that backend gets its own platform handle instead of the
                               // caller's.
                               const auto query = BackendSlotOf<D3dDeviceQueryFn>(backend.m_platform, slot);
                               if (query == nullptr) return CL_INVALID_OPERATION;
                               return query(backend.m_platform, source, object, backendSet, room, out, count);
                           });
}

bool BelowOpenCl12()
{
    // 12 stands for OpenCL 1.2, so a platform at 11 is refused by the D3D11 and DX9 queries.
    return Globals().m_version.load(std::memory_order_acquire) < 12;
}

}  // namespace

cl_int GetGLContextInfo(const cl_context_properties* properties,
                        cl_gl_context_info paramName,
                        size_t paramValueSize,
                        void* paramValue,
                        size_t* paramValueSizeRet)
{
    // With neither output there is nowhere to put an answer. This refusal and the next two leave
    // paramValueSizeRet unwritten.
    if (paramValue == nullptr && paramValueSizeRet == nullptr) return CL_INVALID_VALUE;
    const cl_int valid = ValidateContextProperties(properties);
    if (valid != CL_SUCCESS) return valid;
    // An unknown question is refused whether or not a backend shares.
    if (paramName != CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR && paramName != CL_DEVICES_FOR_GL_CONTEXT_KHR) {
        return CL_INVALID_VALUE;
    }

    CrtGlobals& globals = Globals();
    size_t size = 0;
    // size is captured by reference, so the value stored is the one reached at the moment of the
    // return. Each exit from here on goes through this lambda, failures too, so the caller's size
    // is never left unset.
    auto answer = [&](cl_int status) {
        if (paramValueSizeRet != nullptr) *paramValueSizeRet = size;
        return status;
    };
    // Until the state is 1 the answer is success with size 0, meaning no devices. The acquire load
    // also keeps the reads of m_deviceTypes and the map behind it.
    if (globals.m_initState.load(std::memory_order_acquire) != 1) return answer(CL_SUCCESS);
    const bool platformHasGpu = (globals.m_deviceTypes & CL_DEVICE_TYPE_GPU) != 0;
    // Held for the whole walk, backend calls included: no entry is freed or added meanwhile.
    CrtLockGuard guard(globals.m_deviceMap.Lock());

    if (paramName == CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR) {
        // Every preferred entry in turn, until one backend answers.
        cl_int status = CL_SUCCESS;
        for (const auto& item : globals.m_deviceMap.Entries()) {
            const DeviceEntry& entry = *item.second;
            // On a platform with a GPU this passes over CPU root devices, even when their backend
            // shares with GL.
            if ((entry.m_backend->m_sharingFlags & kSharingGl) == 0 || !IsPreferredEntry(entry, platformHasGpu)) {
                continue;
            }
            // A separate size keeps whatever a failing backend wrote out of the answer: size stays
            // 0 until a backend succeeds.
            size_t backendSize = 0;
            status = AskGlBackend(*entry.m_backend, properties, paramName, paramValueSize, paramValue, &backendSize);
            if (status == CL_SUCCESS) {
                size = backendSize;
                return answer(CL_SUCCESS);
            }
        }
        // Reports the last backend's failure. If no entry qualified, status is still CL_SUCCESS
        // and the size is 0.
        return answer(status);
    }

    // Every sharing backend once, at its first entry, each writing after the devices before it.
    uint64_t asked = 0;
    for (const auto& item : globals.m_deviceMap.Entries()) {
        const BackendPlatform& backend = *item.second->m_backend;
        if ((backend.m_sharingFlags & kSharingGl) == 0 || !FirstAskOf(asked, &backend)) continue;
        // With paramValueSize 16 and 8 bytes already joined, room is 8 and the next write starts
        // at byte 8. In a size-only query with paramValueSize 0 the subtraction would wrap around,
        // so room is held at 0.
        const size_t room = paramValueSize > size ? paramValueSize - size : 0;
        // Null stays null, so that a size-only query is passed on as one.
        void* at = paramValue != nullptr ? static_cast<char*>(paramValue) + size : nullptr;
        size_t backendSize = 0;
        const cl_int status = AskGlBackend(backend, properties, paramName, room, at, &backendSize);
        // Unlike the current-device question, one failure ends the walk here. size then counts
        // only the backends asked before this one.
        if (status != CL_SUCCESS) return answer(status);
        size += backendSize;
        // If 8 bytes already fill a buffer of 8 and the next backend succeeds reporting 8 more,
        // size becomes 16 and the call fails, with 16 as the size to retry with. A size-only query
        // has no buffer to overrun and goes on.
        if (paramValue != nullptr && size > paramValueSize) return answer(CL_INVALID_VALUE);
    }
    return answer(CL_SUCCESS);
}

cl_int GetDeviceIDsFromD3D10(cl_platform_id platform,
                             cl_uint d3dDeviceSource,
                             void* d3dObject,
                             cl_uint d3dDeviceSet,
                             cl_uint numEntries,
                             cl_device_id* devices,
                             cl_uint* numDevices)
{
    // The D3D10 query has no version gate, unlike the two queries below it.
    return D3dDeviceQuery(kD3d10Query, kSlotGetDeviceIDsFromD3D10, platform, d3dDeviceSource, d3dObject, d3dDeviceSet,
                          numEntries, devices, numDevices);
}

cl_int GetDeviceIDsFromD3D11(cl_platform_id platform,
                             cl_uint d3dDeviceSource,
                             void* d3dObject,
                             cl_uint d3dDeviceSet,
                             cl_uint numEntries,
                             cl_device_id* devices,
                             cl_uint* numDevices)
{
    // The gate stands before the argument checks, so below 1.2 even a bad platform or count yields
    // CL_INVALID_DEVICE.
    if (BelowOpenCl12()) return CL_INVALID_DEVICE;
    return D3dDeviceQuery(kD3d11Query, kSlotGetDeviceIDsFromD3D11, platform, d3dDeviceSource, d3dObject, d3dDeviceSet,
                          numEntries, devices, numDevices);
}

cl_int GetDeviceIDsFromDX9MediaAdapter(cl_platform_id platform,
                                       cl_uint numMediaAdapters,
                                       cl_uint* mediaAdapterType,
                                       void* mediaAdapters,
                                       cl_uint mediaAdapterSet,
                                       cl_uint numEntries,
                                       cl_device_id* devices,
                                       cl_uint* numDevices)
{
    if (BelowOpenCl12()) return CL_INVALID_DEVICE;
    // Takes the same steps as D3dDeviceQuery, written out here because the backend function takes
    // an adapter count and two arrays where the Direct3D ones take a source and an object.
    const cl_int checked =
        CheckDeviceQuery(kDx9AdapterQuery, platform, mediaAdapterSet, numEntries, devices, numDevices);
    if (checked != CL_SUCCESS) return checked;
    return JoinDeviceQuery(
        kDx9AdapterQuery, mediaAdapterSet, numEntries, devices, numDevices,
        [&](const BackendPlatform& backend, cl_uint set, cl_uint room, cl_device_id* out, cl_uint* count) -> cl_int {
            const auto query =
                BackendSlotOf<Dx9AdapterQueryFn>(backend.m_platform, kSlotGetDeviceIDsFromDX9MediaAdapter);
            // An empty slot becomes an ordinary error status handed to the join, not a call
            // through null.
            if (query == nullptr) return CL_INVALID_OPERATION;
            return query(backend.m_platform, numMediaAdapters, mediaAdapterType, mediaAdapters, set, room, out, count);
        });
}

cl_event CreateEventFromGLsync(cl_context, cl_GLsync, cl_int* errcodeRet)
{
    // Neither handle is looked at, so any context and sync get this same refusal.
    if (errcodeRet != nullptr) *errcodeRet = CL_INVALID_CONTEXT;
    return nullptr;
}
