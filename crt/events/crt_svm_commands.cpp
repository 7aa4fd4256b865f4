// SVM copy, fill, map, unmap and migration on shared queues.
#include "crt/events/crt_svm_commands.h"

#include "crt/context/crt_queue.h"
#include "crt/events/crt_enqueue_frame.h"
#include "crt/events/crt_svm.h"
#include "crt/platform/crt_globals.h"

namespace {

// The backend queue's own function for `slot`, called with the backend queue first; a backend
// of an earlier OpenCL version may lack it.
template <typename Slot, typename... Args>
cl_int CallBackendQueue(const CrtQueue& queue, Slot cl_icd_dispatch::*slot, Args... args)
{
    const Slot function = IcdOf(queue.m_backendQueue)->*slot;
    if (function == nullptr) return CL_INVALID_OPERATION;
    return function(queue.m_backendQueue, args...);
}

bool OneBitSet(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

cl_int EnqueueSvmMemcpy(cl_command_queue queue,
                        cl_bool blocking,
                        void* dst,
                        const void* src,
                        size_t size,
                        cl_uint numEvents,
                        const cl_event* waitList,
                        cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (dst == nullptr || src == nullptr) return CL_INVALID_VALUE;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return RunEnqueueFrame(object, numEvents, waitList, event, blocking != CL_FALSE,
                           [&](cl_uint count, const cl_event* events, cl_event* out) {
                               return CallBackendQueue(*object, &cl_icd_dispatch::clEnqueueSVMMemcpy, blocking, dst,
                                                       src, size, count, events, out);
                           });
}

cl_int EnqueueSvmMemFill(cl_command_queue queue,
                         void* pointer,
                         const void* pattern,
                         size_t patternSize,
                         size_t size,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (pointer == nullptr || pattern == nullptr || !OneBitSet(static_cast<uint32_t>(patternSize)) ||
        patternSize > 128) {
        return CL_INVALID_VALUE;
    }
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return RunEnqueueFrame(object, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* out) {
                               return CallBackendQueue(*object, &cl_icd_dispatch::clEnqueueSVMMemFill, pointer, pattern,
                                                       patternSize, size, count, events, out);
                           });
}

cl_int EnqueueSvmMap(cl_command_queue queue,
                     cl_bool blocking,
                     cl_map_flags flags,
                     void* pointer,
                     size_t size,
                     cl_uint numEvents,
                     const cl_event* waitList,
                     cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (pointer == nullptr || size == 0) return CL_INVALID_VALUE;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return RunEnqueueFrame(object, numEvents, waitList, event, blocking != CL_FALSE,
                           [&](cl_uint count, const cl_event* events, cl_event* out) {
                               return CallBackendQueue(*object, &cl_icd_dispatch::clEnqueueSVMMap, blocking, flags,
                                                       pointer, size, count, events, out);
                           });
}

cl_int EnqueueSvmUnmap(cl_command_queue queue,
                       void* pointer,
                       cl_uint numEvents,
                       const cl_event* waitList,
                       cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (pointer == nullptr) return CL_INVALID_VALUE;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return RunEnqueueFrame(
        object, numEvents, waitList, event, false, [&](cl_uint count, const cl_event* events, cl_event* out) {
            return CallBackendQueue(*object, &cl_icd_dispatch::clEnqueueSVMUnmap, pointer, count, events, out);
        });
}

cl_int EnqueueSvmMigrateMem(cl_command_queue queue,
                            cl_uint numPointers,
                            const void** pointers,
                            const size_t* sizes,
                            cl_mem_migration_flags flags,
                            cl_uint numEvents,
                            const cl_event* waitList,
                            cl_event* event)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 21) return CL_INVALID_DEVICE;
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (numPointers == 0 || pointers == nullptr) return CL_INVALID_VALUE;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return RunEnqueueFrame(
        object, numEvents, waitList, event, false, [&](cl_uint count, const cl_event* events, cl_event* out) -> cl_int {
            const DeviceEntry* entry = FindDevice(object->m_device);
            if (entry == nullptr) return CL_INVALID_COMMAND_QUEUE;
            if (entry->m_type == CL_DEVICE_TYPE_GPU) {
                return CallBackendQueue(*object, &cl_icd_dispatch::clEnqueueSVMMigrateMem, numPointers, pointers, sizes,
                                        flags, count, events, out);
            }
            // The other backends use the allocating backend's memory where it is: there is
            // nothing to move, only the order to keep.
            CrtContext& context = *object->m_context;
            for (cl_uint i = 0; i < numPointers; ++i) {
                if (FindSvmAllocation(context, pointers[i], sizes != nullptr ? sizes[i] : 0) == nullptr) {
                    return CL_INVALID_VALUE;
                }
            }
            return CallBackendQueue(*object, &cl_icd_dispatch::clEnqueueBarrierWithWaitList, count, events, out);
        });
}
