// DX9 media sharing: the joined device query and the forwards to the owning backend.
#include "crt/extensions/crt_dx9_media.h"

#include "crt/extensions/crt_device_join.h"
#include "crt/extensions/crt_extension_support.h"

namespace {

using DeviceQueryFn = cl_int(CL_API_CALL*)(cl_platform_id, cl_uint, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);
using CreateFromSurfaceFn = cl_mem(CL_API_CALL*)(cl_context, cl_mem_flags, void*, void*, cl_uint, cl_int*);
using ObjectsFn = cl_int(CL_API_CALL*)(cl_command_queue, cl_uint, const cl_mem*, cl_uint, const cl_event*, cl_event*);

// Device sets 0x4024 (preferred devices for a Direct3D 9 object) and 0x4025 (all devices
// that can share with it). The backend writes the running total, which the caller receives.
constexpr DeviceQueryKind kDx9Query = {kSharingValmoDx9, 0x4024, 0x4025, false};

// The one backend call of an acquire or release: entry `index` of the queue, all arguments unchanged
// (the memory objects and events are the same backend's own).
cl_int ForwardObjects(int index,
                      cl_command_queue queue,
                      cl_uint numObjects,
                      const cl_mem* memObjects,
                      cl_uint numEventsInWaitList,
                      const cl_event* eventWaitList,
                      cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    // A queue of a shared context is the runtime's own handle, without an extension table.
    const auto forward = BackendEntryOf<ObjectsFn>(queue, index);
    if (forward == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return forward(queue, numObjects, memObjects, numEventsInWaitList, eventWaitList, event);
}

}  // namespace

cl_int GetDeviceIDsFromDX9(cl_platform_id platform,
                           cl_uint deviceSource,
                           void* d3dObject,
                           cl_uint deviceSet,
                           cl_uint numEntries,
                           cl_device_id* devices,
                           cl_uint* numDevices)
{
    const cl_int checked = CheckDeviceQuery(kDx9Query, platform, deviceSet, numEntries, devices, numDevices);
    if (checked != CL_SUCCESS) return checked;
    return JoinDeviceQuery(
        kDx9Query, deviceSet, numEntries, devices, numDevices,
        [&](const BackendPlatform& backend, cl_uint set, cl_uint room, cl_device_id* out, cl_uint* count) -> cl_int {
            const auto query = BackendEntryOf<DeviceQueryFn>(backend.m_platform, kEntryGetDeviceIDsFromDX9);
            if (query == nullptr) return CL_INVALID_OPERATION;
            return query(backend.m_platform, deviceSource, d3dObject, set, room, out, count);
        });
}

cl_mem CreateFromDX9MediaSurface(cl_context context,
                                 cl_mem_flags flags,
                                 void* surface,
                                 void* sharedHandle,
                                 cl_uint plane,
                                 cl_int* errcodeRet)
{
    const int32_t kind = ContextKindOf(context);
    if (kind != kContextPassThrough && kind != kContextPassThroughGpu) {
        if (errcodeRet != nullptr) *errcodeRet = CL_INVALID_CONTEXT;
        return nullptr;
    }
    const auto create = BackendEntryOf<CreateFromSurfaceFn>(context, kEntryCreateFromDX9MediaSurface);
    if (create == nullptr) {
        if (errcodeRet != nullptr) *errcodeRet = CL_INVALID_OPERATION;
        return nullptr;
    }
    cl_int status = CL_SUCCESS;
    cl_mem memory = create(context, flags, surface, sharedHandle, plane, &status);
    if (errcodeRet != nullptr) *errcodeRet = status;
    return memory;
}

cl_int EnqueueAcquireDX9Objects(cl_command_queue queue,
                                cl_uint numObjects,
                                const cl_mem* memObjects,
                                cl_uint numEventsInWaitList,
                                const cl_event* eventWaitList,
                                cl_event* event)
{
    return ForwardObjects(kEntryAcquireDX9Objects, queue, numObjects, memObjects, numEventsInWaitList, eventWaitList,
                          event);
}

cl_int EnqueueReleaseDX9Objects(cl_command_queue queue,
                                cl_uint numObjects,
                                const cl_mem* memObjects,
                                cl_uint numEventsInWaitList,
                                const cl_event* eventWaitList,
                                cl_event* event)
{
    return ForwardObjects(kEntryReleaseDX9Objects, queue, numObjects, memObjects, numEventsInWaitList, eventWaitList,
                          event);
}
