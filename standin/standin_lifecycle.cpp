// What each kind does when its user count reaches zero (the one engine release) and when the
// stand-in object is destroyed.
#include "standin_kinds.h"

namespace {

template <typename T>
void DropAll(std::vector<T*>& objects)
{
    for (T* object : objects) SiDropInternal(object);
    objects.clear();
}

// Runs callbacks in reverse order of registration: registered A, B, C, they are called C, B, A.
// The list is swapped out under the lock and run without it, because a callback that re-enters the
// library for this object would otherwise block on the same non-recursive mutex.
void RunSyncDestructors(SiMem* mem)
{
    std::vector<SiDestructorCallback> callbacks;
    {
        std::lock_guard<std::mutex> guard(mem->m_lock);
        callbacks.swap(mem->m_destructors);
    }
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it)
        it->m_pFunction(reinterpret_cast<cl_mem>(mem), it->m_pUserData);
}

}  // namespace

void SiReleaseEngineObject(SiObject* object)
{
    void* engine = object->m_pEngine;
    if (!engine) return;
    const cl_icd_dispatch* icd = SiIcdOf(engine);
    switch (object->m_kind) {
    case SiKind::Device:
        if (icd->clReleaseDevice) icd->clReleaseDevice(static_cast<cl_device_id>(engine));
        break;
    case SiKind::Context:
        if (icd->clReleaseContext) icd->clReleaseContext(static_cast<cl_context>(engine));
        break;
    case SiKind::Queue:
        if (icd->clReleaseCommandQueue) icd->clReleaseCommandQueue(static_cast<cl_command_queue>(engine));
        break;
    case SiKind::Mem:
        if (icd->clReleaseMemObject) icd->clReleaseMemObject(static_cast<cl_mem>(engine));
        break;
    case SiKind::Sampler:
        if (icd->clReleaseSampler) icd->clReleaseSampler(static_cast<cl_sampler>(engine));
        break;
    case SiKind::Program:
        if (icd->clReleaseProgram) icd->clReleaseProgram(static_cast<cl_program>(engine));
        break;
    case SiKind::Kernel:
        if (icd->clReleaseKernel) icd->clReleaseKernel(static_cast<cl_kernel>(engine));
        break;
    case SiKind::Event:
        if (icd->clReleaseEvent) icd->clReleaseEvent(static_cast<cl_event>(engine));
        break;
    default: break;
    }
}

void SiDestroyObject(SiObject* object)
{
    switch (object->m_kind) {
    case SiKind::Device: {
        auto* device = static_cast<SiDevice*>(object);
        if (device->IsRoot()) return;  // configured devices live as long as the library
        SiDropInternal(device->m_pParent);
        delete device;
        break;
    }
    case SiKind::Context: {
        auto* context = static_cast<SiContext*>(object);
        DropAll(context->m_devices);
        delete context;
        break;
    }
    case SiKind::Queue: {
        auto* queue = static_cast<SiQueue*>(object);
        SiReleaseSyncState(queue);
        SiDropInternal(queue->m_pDevice);
        SiDropContext(queue->m_pContext);
        delete queue;
        break;
    }
    case SiKind::Mem: {
        auto* mem = static_cast<SiMem*>(object);
        // Synchronous destructor callbacks run when the object is gone, which for a buffer is
        // after its sub-buffers and images are: they hold it. Its own callbacks come before
        // those of the parent it holds.
        if (SiCfg().m_syncDestructors) RunSyncDestructors(mem);
        SiDropInternal(mem->m_pParent);
        SiDropContext(mem->m_pContext);
        delete mem;
        break;
    }
    case SiKind::Sampler: {
        auto* sampler = static_cast<SiSampler*>(object);
        SiDropContext(sampler->m_pContext);
        delete sampler;
        break;
    }
    case SiKind::Program: {
        auto* program = static_cast<SiProgram*>(object);
        DropAll(program->m_devices);
        SiDropContext(program->m_pContext);
        delete program;
        break;
    }
    case SiKind::Kernel: {
        auto* kernel = static_cast<SiKernel*>(object);
        SiDropInternal(kernel->m_pProgram);
        delete kernel;
        break;
    }
    case SiKind::Event: {
        auto* event = static_cast<SiEvent*>(object);
        SiDropInternal(event->m_pQueue);
        SiDropContext(event->m_pContext);
        delete event;
        break;
    }
    case SiKind::Accelerator: {
        auto* accelerator = static_cast<SiAccelerator*>(object);
        SiDropContext(accelerator->m_pContext);
        delete accelerator;
        break;
    }
    default: break;
    }
}
