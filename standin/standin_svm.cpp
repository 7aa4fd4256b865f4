// Shared virtual memory: allocations of the engine context, pointers passed through unchanged,
// and SVM free callbacks that receive the stand-in's queue.
#include "standin_api.h"
#include "standin_enqueue.h"

namespace {

using SvmFreeNotify = void(CL_CALLBACK*)(cl_command_queue, cl_uint, void**, void*);

struct SvmFreeCallback {
    SiQueue* m_pQueue;  // internal ref until the callback has run
    SvmFreeNotify m_pFunction;
    void* m_pUserData;
};

void CL_CALLBACK SvmFreeTrampoline(cl_command_queue, cl_uint count, void** pointers, void* data)
{
    auto* callback = static_cast<SvmFreeCallback*>(data);
    callback->m_pFunction(reinterpret_cast<cl_command_queue>(callback->m_pQueue), count, pointers,
                          callback->m_pUserData);
    SiDropInternal(callback->m_pQueue);
    delete callback;
}

}  // namespace

void* CL_API_CALL SiSVMAlloc(cl_context handle, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    if (SiEnterSlot(SI_SLOT(clSVMAlloc), {handle}) != CL_SUCCESS) return nullptr;  // an injected failure: no allocation
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context || !SI_ENGINE_FN(context->m_pEngine, clSVMAlloc)) return nullptr;
    return SI_ENGINE_FN(context->m_pEngine, clSVMAlloc)(static_cast<cl_context>(context->m_pEngine), flags, size,
                                                        alignment);
}

void CL_API_CALL SiSVMFree(cl_context handle, void* pointer)
{
    if (SiEnterSlot(SI_SLOT(clSVMFree), {handle}) != CL_SUCCESS) return;
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context || !pointer || !SI_ENGINE_FN(context->m_pEngine, clSVMFree)) return;
    SI_ENGINE_FN(context->m_pEngine, clSVMFree)(static_cast<cl_context>(context->m_pEngine), pointer);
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
    SvmFreeCallback* callback = nullptr;
    if (notify) {
        callback = new (std::nothrow) SvmFreeCallback{call.Queue(), notify, userData};
        if (!callback) return CL_OUT_OF_HOST_MEMORY;
        SiAddInternal(call.Queue());
    }
    cl_int status =
        engineclEnqueueSVMFree(call.EngineQueue(), numPointers, pointers, callback ? &SvmFreeTrampoline : nullptr,
                               callback, call.Count(), call.Waits(), call.EventOut(event));
    if (status != CL_SUCCESS && callback) {
        SiDropInternal(callback->m_pQueue);
        delete callback;
    }
    return call.Finish(status, event);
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
