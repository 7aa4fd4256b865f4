// clEnqueueSVMFree on shared queues.
//
// The backend of the queue is always given the runtime's own free function (RunSvmFree) with
// the command's record. A backend other than the allocating one must never free the
// context's allocations, and the allocating one would leave the registry to be corrected after
// the memory is gone (when its address may already belong to a new allocation). So, when the
// command runs, RunSvmFree unregisters and frees the allocations itself through the backend
// that made them, then calls the application's free function with the runtime's queue
// handle. A completion callback on the command's event disposes of the record and, when the
// application asked for no event, of the event; a command that ends with an error never ran,
// so it freed nothing and its pointers stay allocated and registered.
#include <atomic>
#include <memory>
#include <new>

#include "crt/context/crt_queue.h"
#include "crt/events/crt_enqueue_frame.h"
#include "crt/events/crt_svm.h"
#include "crt/events/crt_svm_commands.h"
#include "crt/platform/crt_globals.h"

namespace {

// What RunSvmFree is to do; set once, by whoever comes first.
enum : uint8_t {
    kFreePending = 0,
    kFreeRan = 1,        // RunSvmFree did the command's work
    kFreeCancelled = 2,  // the command failed or ended with an error: nothing is freed
};

// One clEnqueueSVMFree on a shared queue. Two holds: RunSvmFree's and the completion
// callback's; the last one to let go frees the record (and its reference on the queue).
struct CrtSvmFreeRecord {
    uint8_t m_freesAllocations = 0;  // the runtime frees the context's allocations among the pointers
    uint8_t m_releaseEvent = 0;      // no event was asked for: the completion callback disposes of m_pEvent
    CrtRef<CrtQueue> m_queue;
    std::unique_ptr<void*[]> m_pointers;    // the application's array, copied
    std::unique_ptr<uint64_t[]> m_serials;  // serial of each pointer's allocation at enqueue, 0: none
    cl_uint m_count = 0;
    CrtEvent* m_pEvent = nullptr;
    void* m_pUserData = nullptr;
    CrtSvmFreeFunction m_pFunction = nullptr;
    std::atomic<uint8_t> m_state{kFreePending};
    std::atomic<uint32_t> m_holds{2};
};

void DropHolds(CrtSvmFreeRecord* record, uint32_t holds = 1)
{
    if (record->m_holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) delete record;
}

// The free function the backend calls when the command runs. A pointer is freed only while
// the allocation it named at enqueue is still registered: one freed by clSVMFree meanwhile
// is not freed again, even when a new allocation has taken its address.
void CL_CALLBACK RunSvmFree(cl_command_queue, cl_uint, void**, void* data)
{
    auto* record = static_cast<CrtSvmFreeRecord*>(data);
    uint8_t expected = kFreePending;
    if (record->m_state.compare_exchange_strong(expected, kFreeRan, std::memory_order_acq_rel)) {
        CrtContext& context = *record->m_queue->m_context;
        if (record->m_freesAllocations != 0) {
            for (cl_uint i = 0; i < record->m_count; ++i) {
                if (record->m_serials[i] != 0) FreeSvmAllocation(context, record->m_pointers[i], record->m_serials[i]);
            }
        }
        if (record->m_pFunction != nullptr) {
            record->m_pFunction(record->m_queue->Handle(), record->m_count, record->m_pointers.get(),
                                record->m_pUserData);
        }
    }
    DropHolds(record);
}

// Registered for CL_COMPLETE on the command's backend event; also called when the command
// ends with a negative status, and then the command never ran: RunSvmFree will not come.
void CL_CALLBACK OnSvmFreeComplete(cl_event, cl_int status, void* data)
{
    auto* record = static_cast<CrtSvmFreeRecord*>(data);
    uint32_t holds = 1;
    if (status < 0) {
        uint8_t expected = kFreePending;
        if (record->m_state.compare_exchange_strong(expected, kFreeCancelled, std::memory_order_acq_rel)) {
            holds = 2;  // RunSvmFree's too
        }
    }
    if (record->m_releaseEvent != 0) DiscardEvent(record->m_pEvent);
    DropHolds(record, holds);
}

// The record of a command, before the backend has it.
std::unique_ptr<CrtSvmFreeRecord> NewRecord(CrtQueue* queue,
                                            cl_uint numPointers,
                                            void* const* pointers,
                                            CrtSvmFreeFunction freeFunction,
                                            void* userData,
                                            cl_int& status)
{
    std::unique_ptr<CrtSvmFreeRecord> record(new (std::nothrow) CrtSvmFreeRecord);
    if (record == nullptr) {
        status = CL_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    record->m_pointers.reset(new (std::nothrow) void*[numPointers]);
    record->m_serials.reset(new (std::nothrow) uint64_t[numPointers]);
    if (record->m_pointers == nullptr || record->m_serials == nullptr) {
        status = CL_OUT_OF_RESOURCES;
        return nullptr;
    }
    for (cl_uint i = 0; i < numPointers; ++i) record->m_pointers[i] = pointers[i];
    record->m_queue = CrtRef<CrtQueue>(queue);
    record->m_count = numPointers;
    record->m_pUserData = userData;
    record->m_pFunction = freeFunction;
    status = CL_SUCCESS;
    return record;
}

// Which pointers are the context's allocations, and whether the command may free them.
// Without a free function, every pointer must be one (nothing else could free it).
cl_int NoteAllocations(CrtSvmFreeRecord& record, const DeviceEntry& device)
{
    CrtContext& context = *record.m_queue->m_context;
    // A GPU queue with the application's free function leaves the freeing to that function.
    record.m_freesAllocations = device.m_type != CL_DEVICE_TYPE_GPU || record.m_pFunction == nullptr;
    for (cl_uint i = 0; i < record.m_count; ++i) {
        record.m_serials[i] = SvmAllocationSerial(context, record.m_pointers[i]);
        if (record.m_serials[i] == 0 && record.m_pFunction == nullptr) return CL_INVALID_VALUE;
    }
    return CL_SUCCESS;
}

// The backend has the command but no completion callback will come: the enqueue lets go of
// the callback's hold. Unless RunSvmFree has begun already, it is told to do nothing when it
// comes, and the enqueue fails with every pointer still allocated and registered; otherwise
// the command has taken effect and the enqueue succeeds.
cl_int AbandonCallback(CrtSvmFreeRecord* record, CrtEvent* commandEvent, cl_event* eventArg, cl_int failure)
{
    uint8_t expected = kFreePending;
    const bool cancelled = record->m_state.compare_exchange_strong(expected, kFreeCancelled, std::memory_order_acq_rel);
    DropHolds(record);
    cl_int result = cancelled ? failure : CL_SUCCESS;
    if (result == CL_SUCCESS && eventArg != nullptr) result = PublishEvent(commandEvent, eventArg);
    if (result != CL_SUCCESS || eventArg == nullptr) DiscardEvent(commandEvent);
    return result;
}

}  // namespace

cl_int EnqueueSvmFree(cl_command_queue queue,
                      cl_uint numPointers,
                      void* pointers[],
                      CrtSvmFreeFunction freeFunction,
                      void* userData,
                      cl_uint numEvents,
                      const cl_event* waitList,
                      cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (numPointers == 0 || pointers == nullptr) return CL_INVALID_VALUE;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;

    CrtWaitList list;
    cl_uint count = 0;
    const cl_event* translated = nullptr;
    cl_int status = CL_SUCCESS;
    if (numEvents != 0 || waitList != nullptr) {
        status = TranslateWaitList(list, object, numEvents, waitList, false, &count, &translated);
        if (status != CL_SUCCESS) return status;
    }
    // The command's event is always made: the completion callback is registered on it.
    CrtEvent* commandEvent = new (std::nothrow) CrtEvent(object);
    if (commandEvent == nullptr) return CL_OUT_OF_HOST_MEMORY;
    std::unique_ptr<CrtSvmFreeRecord> record = NewRecord(object, numPointers, pointers, freeFunction, userData, status);
    const DeviceEntry* device = status == CL_SUCCESS ? FindDevice(object->m_device) : nullptr;
    if (status == CL_SUCCESS && device == nullptr) status = CL_INVALID_COMMAND_QUEUE;
    if (status == CL_SUCCESS) status = NoteAllocations(*record, *device);
    const cl_command_queue backendQueue = object->m_backendQueue;
    const auto enqueue = IcdOf(backendQueue)->clEnqueueSVMFree;
    if (status == CL_SUCCESS && enqueue == nullptr) status = CL_INVALID_OPERATION;
    if (status == CL_SUCCESS) {
        record->m_releaseEvent = event == nullptr;
        record->m_pEvent = event == nullptr ? commandEvent : nullptr;
        status = enqueue(backendQueue, numPointers, record->m_pointers.get(), RunSvmFree, record.get(), count,
                         translated, &commandEvent->m_backendEvent);
    }
    if (status != CL_SUCCESS) {
        DiscardEvent(commandEvent);
        return status;  // the record goes with its reference on the queue
    }

    // From here on the backend may run the command, and RunSvmFree, at any time.
    CrtSvmFreeRecord* owned = record.release();
    const cl_event backendEvent = commandEvent->m_backendEvent;
    if (backendEvent == nullptr) return AbandonCallback(owned, commandEvent, event, CL_OUT_OF_RESOURCES);
    if (IcdOf(backendEvent)->clSetEventCallback(backendEvent, CL_COMPLETE, OnSvmFreeComplete, owned) != CL_SUCCESS) {
        return AbandonCallback(owned, commandEvent, event, CL_OUT_OF_RESOURCES);
    }
    // Without an event asked for, the command's event now belongs to the callback.
    return event != nullptr ? PublishEvent(commandEvent, event) : CL_SUCCESS;
}
