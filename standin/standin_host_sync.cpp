// Host-sync mode of the enqueue calls: an engine that keeps its own copy of a buffer made over
// host memory (a remote engine does: the bytes live on the server) is made to behave like one
// that works in place, which is what a backend of the runtime must do.
#include "standin_api.h"
#include "standin_enqueue.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

void ReleaseAll(std::vector<cl_event>& events)
{
    for (cl_event engine : events) SI_ENGINE_FN(engine, clReleaseEvent)(engine);
    events.clear();
}

// Whether the engine object is a buffer (or sub-buffer) made over host memory; fills `buffer`.
bool IsHostBuffer(cl_mem engine, SiHostBuffer& buffer)
{
    auto info = SI_ENGINE_FN(engine, clGetMemObjectInfo);
    if (!info) return false;
    cl_mem_object_type type = 0;
    cl_mem_flags flags = 0;
    buffer = {engine, 0, nullptr};
    return info(engine, CL_MEM_TYPE, sizeof(type), &type, nullptr) == CL_SUCCESS && type == CL_MEM_OBJECT_BUFFER &&
           info(engine, CL_MEM_FLAGS, sizeof(flags), &flags, nullptr) == CL_SUCCESS &&
           (flags & CL_MEM_USE_HOST_PTR) != 0 &&
           info(engine, CL_MEM_SIZE, sizeof(buffer.m_size), &buffer.m_size, nullptr) == CL_SUCCESS &&
           info(engine, CL_MEM_HOST_PTR, sizeof(buffer.m_host), &buffer.m_host, nullptr) == CL_SUCCESS &&
           buffer.m_size > 0 && buffer.m_host != nullptr;
}

// A write of the buffer's host memory to the engine, after nothing; *written is its event,
// held until it ends.
cl_int WriteHostMemory(cl_command_queue queue, const SiHostBuffer& buffer, cl_event* written)
{
    const cl_int status = SiIcdOf(queue)->clEnqueueWriteBuffer(queue, buffer.m_engine, CL_FALSE, 0, buffer.m_size,
                                                               buffer.m_host, 0, nullptr, written);
    if (status == CL_SUCCESS) SiKeepUntilCompleted(*written);
    return status;
}

// Completed or failed: either way it no longer writes host memory.
bool HasEnded(cl_event engine)
{
    cl_int status = CL_QUEUED;
    auto info = SI_ENGINE_FN(engine, clGetEventInfo);
    return info && info(engine, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr) == CL_SUCCESS &&
           (status == CL_COMPLETE || status < 0);
}

// Writes of host memory that wait for events: once the last of them is complete they are
// enqueued on the queue's second engine queue, and once they are done the gate (an engine user
// event the command waits on) completes, or fails with the first failed write. An event waited
// for that fails still lets the writes go: the command waits on the caller's events itself and
// fails by them (PoCL 3.1 ends the process when a user event is failed while a failure spreads
// through the commands that wait on it, so the gate does not carry that failure).
struct Upload {
    std::atomic<int> m_pending{1};              // events still to complete, then writes; +1 while starting
    std::atomic<cl_int> m_failure{CL_SUCCESS};  // of a write
    cl_command_queue m_queue = nullptr;         // retained
    cl_event m_gate = nullptr;                  // retained
    std::vector<SiHostBuffer> m_buffers;        // engine buffers retained
};

void Fail(Upload* upload, cl_int status)
{
    cl_int expected = CL_SUCCESS;
    upload->m_failure.compare_exchange_strong(expected, status < 0 ? status : CL_OUT_OF_RESOURCES);
}

void Finish(Upload* upload)
{
    const cl_int failure = upload->m_failure.load();
    SI_ENGINE_FN(upload->m_gate, clSetUserEventStatus)(upload->m_gate, failure == CL_SUCCESS ? CL_COMPLETE : failure);
    if (failure != CL_SUCCESS) SiDeliverFailedCallbacks();
    SI_ENGINE_FN(upload->m_gate, clReleaseEvent)(upload->m_gate);
    for (const SiHostBuffer& buffer : upload->m_buffers)
        SI_ENGINE_FN(buffer.m_engine, clReleaseMemObject)(buffer.m_engine);
    SI_ENGINE_FN(upload->m_queue, clReleaseCommandQueue)(upload->m_queue);
    delete upload;
}

// Runs inside an engine callback. PoCL aborts when a user event is failed from inside the
// callback of another event's failure, so a failed gate is set from a thread of its own.
void Complete(Upload* upload)
{
    if (upload->m_failure.load() == CL_SUCCESS) return Finish(upload);
    try {
        std::thread([upload] { Finish(upload); }).detach();
    } catch (...) {
        // No thread: the gate completes, and the command still fails on the failed event it
        // waits for; a failed write alone then goes unreported.
        upload->m_failure = CL_SUCCESS;
        Finish(upload);
    }
}

void CL_CALLBACK OnWritten(cl_event, cl_int status, void* data)
{
    auto* upload = static_cast<Upload*>(data);
    if (status < 0) Fail(upload, status);
    if (--upload->m_pending == 0) Complete(upload);
}

void StartWrites(Upload* upload)
{
    upload->m_pending = 1;
    const cl_icd_dispatch* icd = SiIcdOf(upload->m_queue);
    for (size_t i = 0; upload->m_failure.load() == CL_SUCCESS && i < upload->m_buffers.size(); ++i) {
        cl_event written = nullptr;
        cl_int status = WriteHostMemory(upload->m_queue, upload->m_buffers[i], &written);
        if (status == CL_SUCCESS) {
            ++upload->m_pending;
            status = SiRegisterEngineCallback(written, OnWritten, upload);
            if (status != CL_SUCCESS) --upload->m_pending;
            icd->clReleaseEvent(written);
        }
        if (status != CL_SUCCESS) Fail(upload, status);
    }
    icd->clFlush(upload->m_queue);
    if (--upload->m_pending == 0) Complete(upload);
}

void CL_CALLBACK OnFollowed(cl_event, cl_int status, void* data)
{
    auto* upload = static_cast<Upload*>(data);
    (void)status;  // a failed event still ends its wait; the command judges its own wait list
    if (--upload->m_pending == 0) StartWrites(upload);
}

// The queue's second engine queue, made on first use; NULL when the engine cannot make one.
cl_command_queue SyncQueue(SiQueue* queue)
{
    if (!queue->m_pSyncQueue) {
        auto context = static_cast<cl_context>(queue->m_pContext->m_pEngine);
        auto create = SI_ENGINE_FN(context, clCreateCommandQueueWithProperties);
        cl_int status = CL_SUCCESS;
        if (create && queue->m_pDevice)
            queue->m_pSyncQueue =
                create(context, static_cast<cl_device_id>(queue->m_pDevice->m_pEngine), nullptr, &status);
    }
    return static_cast<cl_command_queue>(queue->m_pSyncQueue);
}

}  // namespace

void SiReleaseSyncState(SiQueue* queue)
{
    if (queue->m_pSyncLast) {
        auto last = static_cast<cl_event>(queue->m_pSyncLast);
        SI_ENGINE_FN(last, clReleaseEvent)(last);
    }
    if (queue->m_pSyncQueue) {
        auto side = static_cast<cl_command_queue>(queue->m_pSyncQueue);
        SI_ENGINE_FN(side, clReleaseCommandQueue)(side);
    }
    queue->m_pSyncLast = queue->m_pSyncQueue = nullptr;
}

SiEnqueueCall::~SiEnqueueCall()
{
    ReleaseAll(m_syncOwned);
}

void SiEnqueueCall::KernelMems(SiKernel* kernel)
{
    if (!SiCfg().m_engineHostSync) return;
    std::vector<void*> handles;
    {
        std::lock_guard<std::mutex> guard(kernel->m_argLock);
        for (const auto& arg : kernel->m_memArgs) handles.push_back(arg.second);
    }
    // An argument whose object is gone no longer takes part; the engine judges the launch.
    for (void* handle : handles) Mem(static_cast<cl_mem>(handle));
}

cl_int SiEnqueueCall::SyncBefore(cl_command_type type, bool writes)
{
    if (!SiCfg().m_engineHostSync) return CL_SUCCESS;
    m_syncing = true;
    m_writes = writes;
    m_type = type;
    m_syncWaits.assign(m_waits.Data(), m_waits.Data() + m_waits.Count());
    for (const SiRef<SiMem>& mem : m_mems) {
        cl_mem engine = SiEngineMem(mem);
        SiHostBuffer buffer;
        const bool seen = std::any_of(m_synced.begin(), m_synced.end(),
                                      [&](const SiHostBuffer& synced) { return synced.m_engine == engine; });
        if (!seen && IsHostBuffer(engine, buffer)) m_synced.push_back(buffer);
    }
    if (m_synced.empty()) return CL_SUCCESS;

    // What the write must follow: the caller's wait list and the queue's last read-back, which
    // may still be filling the host memory (the command itself does not wait on that one: a
    // failed read-back must not hold later commands, which PoCL 3.1 would never run).
    std::vector<cl_event> followed(m_waits.Data(), m_waits.Data() + m_waits.Count());
    SiQueue* queue = m_queue.Get();
    cl_command_queue side = nullptr;
    {
        std::lock_guard<std::mutex> guard(queue->m_syncLock);
        auto last = static_cast<cl_event>(queue->m_pSyncLast);
        if (last && HasEnded(last)) {
            SI_ENGINE_FN(last, clReleaseEvent)(last);
            queue->m_pSyncLast = last = nullptr;
        }
        if (last) followed.push_back(last);
        if (!followed.empty()) side = SyncQueue(queue);
        if (side) {
            SI_ENGINE_FN(side, clRetainCommandQueue)(side);
            for (cl_event event : followed) SI_ENGINE_FN(event, clRetainEvent)(event);
        }
    }
    const cl_icd_dispatch* icd = Engine();
    if (followed.empty()) {
        // Nothing to wait for: the host memory is current now, and the engine takes it now.
        for (const SiHostBuffer& buffer : m_synced) {
            cl_event written = nullptr;
            const cl_int status = WriteHostMemory(EngineQueue(), buffer, &written);
            if (status != CL_SUCCESS) return status;
            m_syncOwned.push_back(written);
            m_syncWaits.push_back(written);
        }
        return CL_SUCCESS;
    }
    if (!side) return CL_OUT_OF_RESOURCES;

    cl_int status = CL_SUCCESS;
    cl_event gate = icd->clCreateUserEvent(static_cast<cl_context>(queue->m_pContext->m_pEngine), &status);
    auto* upload = gate ? new (std::nothrow) Upload() : nullptr;
    if (!upload) {
        if (gate) icd->clReleaseEvent(gate);
        ReleaseAll(followed);
        icd->clReleaseCommandQueue(side);
        return gate ? CL_OUT_OF_HOST_MEMORY : status;
    }
    SiKeepUntilCompleted(gate);
    upload->m_queue = side;
    upload->m_gate = gate;
    icd->clRetainEvent(gate);
    for (const SiHostBuffer& buffer : m_synced) icd->clRetainMemObject(buffer.m_engine);
    upload->m_buffers = m_synced;
    m_syncOwned.push_back(gate);
    m_syncWaits.push_back(gate);

    for (cl_event event : followed) {
        ++upload->m_pending;
        status = SiRegisterEngineCallback(event, OnFollowed, upload);
        if (status != CL_SUCCESS) {
            --upload->m_pending;
            Fail(upload, status);
        }
    }
    ReleaseAll(followed);
    if (--upload->m_pending == 0) StartWrites(upload);
    return CL_SUCCESS;
}

// Reads every synced buffer back after the command (event `last` on entry) and leaves in
// `last` the event that completes when all of it has.
cl_int SiEnqueueCall::SyncAfter(cl_event& last)
{
    if (!m_writes || m_synced.empty()) return CL_SUCCESS;
    const cl_icd_dispatch* icd = Engine();
    std::vector<cl_event> reads;
    cl_int status = CL_SUCCESS;
    for (const SiHostBuffer& synced : m_synced) {
        cl_event mapped = nullptr;
        cl_event read = nullptr;
        void* pointer = icd->clEnqueueMapBuffer(EngineQueue(), synced.m_engine, CL_FALSE, CL_MAP_READ, 0, synced.m_size,
                                                1, &last, &mapped, &status);
        if (status != CL_SUCCESS) break;
        SiKeepUntilCompleted(mapped);
        status = icd->clEnqueueUnmapMemObject(EngineQueue(), synced.m_engine, pointer, 1, &mapped, &read);
        icd->clReleaseEvent(mapped);
        if (status != CL_SUCCESS) break;
        SiKeepUntilCompleted(read);
        reads.push_back(read);
    }
    if (status == CL_SUCCESS && reads.size() > 1) {
        cl_event all = nullptr;
        status =
            icd->clEnqueueMarkerWithWaitList(EngineQueue(), static_cast<cl_uint>(reads.size()), reads.data(), &all);
        ReleaseAll(reads);
        if (status == CL_SUCCESS) {
            SiKeepUntilCompleted(all);
            reads.push_back(all);
        }
    }
    if (status != CL_SUCCESS) {
        ReleaseAll(reads);
        return status;
    }
    icd->clReleaseEvent(last);
    last = reads.front();
    icd->clFlush(EngineQueue());
    std::lock_guard<std::mutex> guard(m_queue->m_syncLock);
    if (m_queue->m_pSyncLast) icd->clReleaseEvent(static_cast<cl_event>(m_queue->m_pSyncLast));
    icd->clRetainEvent(last);
    m_queue->m_pSyncLast = last;
    return CL_SUCCESS;
}

cl_int SiEnqueueCall::Finish(cl_int status, cl_event* event, cl_bool blocking)
{
    if (!m_syncing) return SiFinishEnqueue(status, m_event, m_queue.Get(), event);
    if (status != CL_SUCCESS) return status;
    cl_event last = m_event;
    m_event = nullptr;
    if (m_writes && !m_synced.empty()) SiKeepUntilCompleted(last);  // let go of after the read-back
    status = SyncAfter(last);
    if (status == CL_SUCCESS && blocking) status = Engine()->clWaitForEvents(1, &last);
    if (status != CL_SUCCESS || !event) {
        Engine()->clReleaseEvent(last);
        return status;
    }
    SiEvent* wrapped = SiWrapEvent(last, m_queue->m_pContext, m_queue.Get());
    if (!wrapped) return CL_OUT_OF_HOST_MEMORY;
    wrapped->m_commandType = m_type;
    *event = reinterpret_cast<cl_event>(wrapped);
    return CL_SUCCESS;
}
