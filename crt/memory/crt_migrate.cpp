// Migration of memory objects: one backend call on the queue's backend queue, with each
// object's backend object there, inside the enqueue frame.

#include <memory>
#include <new>

#include "crt/events/crt_enqueue_frame.h"
#include "crt/memory/crt_mem_object.h"

cl_int EnqueueMigrateMemObjects(cl_command_queue commandQueue,
                                cl_uint numObjects,
                                const cl_mem* objects,
                                cl_mem_migration_flags flags,
                                cl_uint numEvents,
                                const cl_event* waitList,
                                cl_event* event)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return CL_INVALID_DEVICE;
    if (commandQueue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (numObjects == 0 || objects == nullptr) return CL_INVALID_VALUE;
    CrtQueue* queue = QueueOf(commandQueue);
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    const cl_icd_dispatch* table = IcdOf(queue->m_backendQueue);
    // The platform's version is the highest of its backends: one of an earlier version has
    // no migration.
    if (table->clEnqueueMigrateMemObjects == nullptr) return CL_INVALID_OPERATION;

    std::unique_ptr<cl_mem[]> backendObjects(new (std::nothrow) cl_mem[numObjects]);
    if (backendObjects == nullptr) return CL_OUT_OF_HOST_MEMORY;
    for (cl_uint i = 0; i < numObjects; ++i) {
        const CrtMemObject* object = MemObjectOf(objects[i]);
        if (object == nullptr) return CL_INVALID_MEM_OBJECT;
        if (object->m_context != queue->m_context) return CL_INVALID_CONTEXT;
        const cl_mem backend =
            queue->m_backendContext == nullptr ? nullptr : object->BackendObjectFor(queue->m_backendContext);
        if (backend == nullptr) return CL_INVALID_MEM_OBJECT;
        // An object the queue's backend refused cannot go there; its marker never reaches it.
        if (!IsLiveMem(backend)) return object->AbsentStatus(backend);
        backendObjects[i] = backend;
    }
    return RunEnqueueFrame(queue, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                               return table->clEnqueueMigrateMemObjects(queue->m_backendQueue, numObjects,
                                                                        backendObjects.get(), flags, count, events,
                                                                        backendEvent);
                           });
}
