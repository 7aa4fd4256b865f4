// Helpers shared by the enqueue entry points: wait-list translation and the wrapping of the
// engine event the caller asked for.
#pragma once

#include "standin_kinds.h"

#include <vector>

// Returns CL_INVALID_OPERATION from the calling entry point when the engine lacks the slot.
#define SI_ENGINE_OR_FAIL(var, handle, name)                                                                           \
    auto var = SI_ENGINE_FN(handle, name);                                                                             \
    if (!var) return CL_INVALID_OPERATION

class SiWaitList {
public:
    // CL_INVALID_EVENT_WAIT_LIST for an inconsistent list or an unknown event.
    cl_int Translate(cl_uint count, const cl_event* events);
    cl_uint Count() const { return static_cast<cl_uint>(m_engine.size()); }
    const cl_event* Data() const { return m_engine.empty() ? nullptr : m_engine.data(); }

private:
    std::vector<cl_event> m_engine;
    std::vector<SiRef<SiEvent>> m_refs;
};

// After an engine enqueue: on success with an event requested, wraps the engine event as an event
// of the queue and stores it in *event. A wrapping failure releases the engine event.
cl_int SiFinishEnqueue(cl_int status, cl_event engineEvent, SiQueue* queue, cl_event* event);

// After an engine marker or barrier, enqueued always with an event: holds that event until the
// command has completed, for good when it fails (the engine ends the process when a failure
// reaches a marker or barrier whose event nobody holds), then finishes as SiFinishEnqueue.
cl_int SiFinishSyncPoint(cl_int status, cl_event engineEvent, SiQueue* queue, cl_event* event);

// Holds an engine event (a reference of its own) until its command has completed, for good when
// it fails: the engine ends the process when a failure reaches a command whose event nobody
// holds any more.
void SiKeepUntilCompleted(cl_event engine);

// Translates an array of memory objects; CL_INVALID_MEM_OBJECT for an unknown one.
cl_int SiTranslateMemList(cl_uint count,
                          const cl_mem* objects,
                          std::vector<cl_mem>& engine,
                          std::vector<SiRef<SiMem>>& refs);

inline cl_command_queue SiEngineQueue(const SiRef<SiQueue>& queue)
{
    return static_cast<cl_command_queue>(queue->m_pEngine);
}
inline cl_mem SiEngineMem(const SiRef<SiMem>& mem)
{
    return static_cast<cl_mem>(mem->m_pEngine);
}

// Host-sync mode: an engine buffer made over host memory, its size and that memory.
struct SiHostBuffer {
    cl_mem m_engine;
    size_t m_size;
    void* m_host;
};

// One enqueue call: the queue, the translated wait list, the memory objects named, and the
// engine event to wrap.
//
// Host-sync mode (<P>ENGINE_HOST_SYNC, for an engine that keeps its own copy of a buffer made
// over host memory, such as a remote one): the host memory of every USE_HOST_PTR buffer the
// call names is written to the engine before the command, once what the command waits for is
// complete (such an engine takes the bytes when the write is enqueued, so the write is enqueued
// then, from a completion callback, on a second queue), and read back after a command that may
// change it (a map for reading); the event the caller gets completes after that read, so
// whoever waits on it finds the bytes in host memory, as with an engine that works in place.
class SiEnqueueCall {
public:
    SiEnqueueCall(cl_command_queue queue, cl_uint count, const cl_event* waits) : m_queue(queue, SiKind::Queue)
    {
        m_status = m_queue ? m_waits.Translate(count, waits) : CL_INVALID_COMMAND_QUEUE;
    }
    ~SiEnqueueCall();
    SiEnqueueCall(const SiEnqueueCall&) = delete;
    SiEnqueueCall& operator=(const SiEnqueueCall&) = delete;
    cl_int Status() const { return m_status; }
    SiQueue* Queue() const { return m_queue.Get(); }
    cl_command_queue EngineQueue() const { return static_cast<cl_command_queue>(m_queue->m_pEngine); }
    const cl_icd_dispatch* Engine() const { return SiIcdOf(m_queue->m_pEngine); }
    // Engine handle of a memory object (NULL for an unknown one; NULL stays NULL).
    cl_mem Mem(cl_mem handle)
    {
        SiRef<SiMem> mem(handle, SiKind::Mem);
        if (!mem) return nullptr;
        cl_mem engine = static_cast<cl_mem>(mem->m_pEngine);
        m_mems.push_back(std::move(mem));
        return engine;
    }
    // Host-sync mode: the memory objects the kernel's arguments name join the call.
    void KernelMems(SiKernel* kernel);
    // Host-sync mode: writes the host memory of the call's buffers to the engine before the
    // command (`writes`: the command may change them, so they are read back after it). The
    // command's wait list (Count, Waits) then includes those writes. Nothing without the mode.
    cl_int SyncBefore(cl_command_type type, bool writes);
    cl_uint Count() const { return m_syncing ? static_cast<cl_uint>(m_syncWaits.size()) : m_waits.Count(); }
    const cl_event* Waits() const
    {
        if (!m_syncing) return m_waits.Data();
        return m_syncWaits.empty() ? nullptr : m_syncWaits.data();
    }
    cl_event* EventOut(cl_event* event) { return event || m_syncing ? &m_event : nullptr; }
    // `blocking`: the command was blocking, so the read-back is waited for too.
    cl_int Finish(cl_int status, cl_event* event, cl_bool blocking = CL_FALSE);

private:
    cl_int SyncAfter(cl_event& last);

    SiRef<SiQueue> m_queue;
    SiWaitList m_waits;
    std::vector<SiRef<SiMem>> m_mems;
    cl_event m_event = nullptr;
    cl_int m_status = CL_SUCCESS;
    bool m_syncing = false;
    bool m_writes = false;
    cl_command_type m_type = 0;
    std::vector<SiHostBuffer> m_synced;
    std::vector<cl_event> m_syncWaits;  // the caller's engine events, then m_syncOwned
    std::vector<cl_event> m_syncOwned;  // the writes of host memory, or the gate that ends them
};

// Prologue of an enqueue entry point: queue and wait list, then the engine's slot.
#define SI_ENQUEUE_BEGIN(call, name, queue, count, waits)                                                              \
    SiEnqueueCall call(queue, count, waits);                                                                           \
    if (call.Status() != CL_SUCCESS) return call.Status();                                                             \
    auto engine##name = call.Engine()->name;                                                                           \
    if (!engine##name) return CL_INVALID_OPERATION

// Host-sync mode: the call's buffers written to the engine before the command.
#define SI_SYNC_BEFORE(call, type, writes)                                                                             \
    do {                                                                                                               \
        cl_int synced = call.SyncBefore(type, writes);                                                                 \
        if (synced != CL_SUCCESS) return synced;                                                                       \
    } while (0)

#define SI_MEM_ARG(call, var, handle)                                                                                  \
    cl_mem var = call.Mem(handle);                                                                                     \
    if (!var) return CL_INVALID_MEM_OBJECT
