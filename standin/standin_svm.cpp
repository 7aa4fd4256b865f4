// Shared virtual memory: allocations of the engine context, each holding its stand-in context
// as real runtimes count them; pointers passed through unchanged (the engine's SVM is host
// memory, usable by every engine context of the process); SVM free commands whose free
// function receives the stand-in's queue.
#include "standin_api.h"
#include "standin_enqueue.h"

#include <unordered_map>

namespace {

using SvmFreeNotify = void(CL_CALLBACK*)(cl_command_queue, cl_uint, void**, void*);

// The library's live SVM allocations and the context each was made in (a hold on it).
struct SvmAllocations {
    std::mutex m_lock;
    std::unordered_map<void*, SiContext*> m_owners;
};

SvmAllocations& Allocations()
{
    static SvmAllocations* allocations = new SvmAllocations();
    return *allocations;
}

bool IsAllocationOf(const SiContext* context, void* pointer)
{
    SvmAllocations& allocations = Allocations();
    std::lock_guard<std::mutex> guard(allocations.m_lock);
    auto it = allocations.m_owners.find(pointer);
    return it != allocations.m_owners.end() && it->second == context;
}

// Forgets an allocation of the context and frees it in the engine. Anything else (a pointer of
// another context, one freed already) is left alone, as the engine itself does.
void FreeAllocation(SiContext* context, void* pointer)
{
    SvmAllocations& allocations = Allocations();
    {
        std::lock_guard<std::mutex> guard(allocations.m_lock);
        auto it = allocations.m_owners.find(pointer);
        if (it == allocations.m_owners.end() || it->second != context) return;
        allocations.m_owners.erase(it);
    }
    SI_ENGINE_FN(context->m_pEngine, clSVMFree)(static_cast<cl_context>(context->m_pEngine), pointer);
    SiDropContext(context);
}

// One clEnqueueSVMFree in flight. The engine calls RunSvmFree when the command runs, and the
// stand-in's callback SvmFreeEnded comes once it has ended; a command that ends with an error
// never runs, so that callback then lets go of RunSvmFree's hold too.
struct SvmFreeCommand {
    SiQueue* m_pQueue;          // internal ref
    SvmFreeNotify m_pFunction;  // NULL: the stand-in frees the allocations itself
    void* m_pUserData;
    std::atomic<int> m_holds{2};  // RunSvmFree's and SvmFreeEnded's
};

void Drop(SvmFreeCommand* command, int holds = 1)
{
    if (command->m_holds.fetch_sub(holds) != holds) return;
    SiDropInternal(command->m_pQueue);
    delete command;
}

void CL_CALLBACK RunSvmFree(cl_command_queue, cl_uint count, void** pointers, void* data)
{
    auto* command = static_cast<SvmFreeCommand*>(data);
    if (command->m_pFunction) {
        command->m_pFunction(reinterpret_cast<cl_command_queue>(command->m_pQueue), count, pointers,
                             command->m_pUserData);
    } else {
        for (cl_uint i = 0; i < count; ++i) FreeAllocation(command->m_pQueue->m_pContext, pointers[i]);
    }
    Drop(command);
}

void CL_CALLBACK SvmFreeEnded(cl_event, cl_int status, void* data)
{
    auto* command = static_cast<SvmFreeCommand*>(data);
    Drop(command, status < 0 ? 2 : 1);  // terminated: RunSvmFree never comes
}

}  // namespace

int SiLiveSvmAllocations()
{
    SvmAllocations& allocations = Allocations();
    std::lock_guard<std::mutex> guard(allocations.m_lock);
    return static_cast<int>(allocations.m_owners.size());
}

void* CL_API_CALL SiSVMAlloc(cl_context handle, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    if (SiEnterSlot(SI_SLOT(clSVMAlloc), {handle}) != CL_SUCCESS) return nullptr;  // an injected failure: no allocation
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context || !SI_ENGINE_FN(context->m_pEngine, clSVMAlloc)) return nullptr;
    const auto engineContext = static_cast<cl_context>(context->m_pEngine);
    void* pointer = SI_ENGINE_FN(engineContext, clSVMAlloc)(engineContext, flags, size, alignment);
    if (!pointer) return nullptr;
    SvmAllocations& allocations = Allocations();
    try {
        std::lock_guard<std::mutex> guard(allocations.m_lock);
        SiHoldContext(allocations.m_owners[pointer], context.Get());
    } catch (...) {
        SI_ENGINE_FN(engineContext, clSVMFree)(engineContext, pointer);
        return nullptr;
    }
    return pointer;
}

void CL_API_CALL SiSVMFree(cl_context handle, void* pointer)
{
    if (SiEnterSlot(SI_SLOT(clSVMFree), {handle}) != CL_SUCCESS) return;
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context || !pointer || !SI_ENGINE_FN(context->m_pEngine, clSVMFree)) return;
    FreeAllocation(context.Get(), pointer);
}

cl_int CL_API_CALL SiEnqueueSVMFree(cl_command_queue queue,
                                    cl_uint numPointers,
                                    void* pointers[],
                                    SvmFreeNotify notify,
                                    void* userData,
                                    cl_uint count,
                                    const cl_event* waits,
                                    cl_event* event)
{
    SI_ENTER(clEnqueueSVMFree, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueSVMFree, queue, count, waits);
    if (numPointers == 0 || !pointers) return CL_INVALID_VALUE;
    SiQueue* standinQueue = call.Queue();
    // Without a free function the pointers must be allocations of this context: the engine
    // would end the process over any other pointer when the command runs.
    if (!notify) {
        for (cl_uint i = 0; i < numPointers; ++i) {
            if (!IsAllocationOf(standinQueue->m_pContext, pointers[i])) return CL_INVALID_VALUE;
        }
    }
    auto* command = new (std::nothrow) SvmFreeCommand{standinQueue, notify, userData};
    if (!command) return CL_OUT_OF_HOST_MEMORY;
    SiAddInternal(standinQueue);
    cl_event engineEvent = nullptr;
    const cl_int status = engineclEnqueueSVMFree(call.EngineQueue(), numPointers, pointers, &RunSvmFree, command,
                                                 call.Count(), call.Waits(), &engineEvent);
    if (status != CL_SUCCESS) {
        SiDropInternal(standinQueue);
        delete command;
        return status;
    }
    // The command's end is watched through an event of the stand-in, whose callbacks come also
    // when the command ends with an error.
    SiEvent* ended = SiWrapEvent(engineEvent, standinQueue->m_pContext, standinQueue);
    if (!ended) {
        Drop(command);  // the command still runs; only a terminated one keeps its record
        return CL_OUT_OF_HOST_MEMORY;
    }
    if (SiRegisterEventCallback(ended, CL_COMPLETE, &SvmFreeEnded, command) != CL_SUCCESS) Drop(command);
    if (event) {
        *event = reinterpret_cast<cl_event>(ended);
    } else {
        SiReleaseUser(ended);
    }
    return CL_SUCCESS;
}

cl_int CL_API_CALL SiEnqueueSVMMemcpy(cl_command_queue queue,
                                      cl_bool blocking,
                                      void* dst,
                                      const void* src,
                                      size_t size,
                                      cl_uint count,
                                      const cl_event* waits,
                                      cl_event* event)
{
    SI_ENTER(clEnqueueSVMMemcpy, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueSVMMemcpy, queue, count, waits);
    return call.Finish(engineclEnqueueSVMMemcpy(call.EngineQueue(), blocking, dst, src, size, call.Count(),
                                                call.Waits(), call.EventOut(event)),
                       event);
}

cl_int CL_API_CALL SiEnqueueSVMMemFill(cl_command_queue queue,
                                       void* pointer,
                                       const void* pattern,
                                       size_t patternSize,
                                       size_t size,
                                       cl_uint count,
                                       const cl_event* waits,
                                       cl_event* event)
{
    SI_ENTER(clEnqueueSVMMemFill, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueSVMMemFill, queue, count, waits);
    return call.Finish(engineclEnqueueSVMMemFill(call.EngineQueue(), pointer, pattern, patternSize, size, call.Count(),
                                                 call.Waits(), call.EventOut(event)),
                       event);
}

cl_int CL_API_CALL SiEnqueueSVMMap(cl_command_queue queue,
                                   cl_bool blocking,
                                   cl_map_flags flags,
                                   void* pointer,
                                   size_t size,
                                   cl_uint count,
                                   const cl_event* waits,
                                   cl_event* event)
{
    SI_ENTER(clEnqueueSVMMap, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueSVMMap, queue, count, waits);
    return call.Finish(engineclEnqueueSVMMap(call.EngineQueue(), blocking, flags, pointer, size, call.Count(),
                                             call.Waits(), call.EventOut(event)),
                       event);
}

cl_int CL_API_CALL
SiEnqueueSVMUnmap(cl_command_queue queue, void* pointer, cl_uint count, const cl_event* waits, cl_event* event)
{
    SI_ENTER(clEnqueueSVMUnmap, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueSVMUnmap, queue, count, waits);
    return call.Finish(
        engineclEnqueueSVMUnmap(call.EngineQueue(), pointer, call.Count(), call.Waits(), call.EventOut(event)), event);
}

cl_int CL_API_CALL SiEnqueueSVMMigrateMem(cl_command_queue queue,
                                          cl_uint numPointers,
                                          const void** pointers,
                                          const size_t* sizes,
                                          cl_mem_migration_flags flags,
                                          cl_uint count,
                                          const cl_event* waits,
                                          cl_event* event)
{
    SI_ENTER(clEnqueueSVMMigrateMem, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueSVMMigrateMem, queue, count, waits);
    return call.Finish(engineclEnqueueSVMMigrateMem(call.EngineQueue(), numPointers, pointers, sizes, flags,
                                                    call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}
