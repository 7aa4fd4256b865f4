// The object kinds of a stand-in backend beyond platform and devices: what each one keeps
// besides its engine handle, to answer handle queries from its own records.
#pragma once

#include "standin_runtime.h"

#include <mutex>
#include <string>
#include <vector>

// A context's user count holds the application's references and one for each object that
// depends on it (SiHoldContext), as real runtimes count them.
struct SiContext : SiObject {
    SiContext() : SiObject(SiKind::Context) {}
    std::vector<SiDevice*> m_devices;                 // internal refs on sub-devices
    std::vector<cl_context_properties> m_properties;  // as the caller gave them (0-terminated)
    void* m_pJournal = nullptr;                       // kernel profiling journal
    bool HasDevice(const SiDevice* device) const;
};

struct SiQueue : SiObject {
    SiQueue() : SiObject(SiKind::Queue) {}
    SiContext* m_pContext = nullptr;                // SiHoldContext
    SiDevice* m_pDevice = nullptr;                  // internal ref
    std::vector<cl_queue_properties> m_properties;  // as the caller gave them (0-terminated)
    // Host-sync mode: a second engine queue that writes host memory to the engine once what a
    // command waits for is complete, and the engine event of the queue's last read-back.
    std::mutex m_syncLock;
    void* m_pSyncQueue = nullptr;
    void* m_pSyncLast = nullptr;
};

// A memory destructor callback kept for synchronous delivery.
struct SiDestructorCallback {
    void(CL_CALLBACK* m_pFunction)(cl_mem, void*);
    void* m_pUserData;
};

struct SiMem : SiObject {
    SiMem() : SiObject(SiKind::Mem) {}
    SiContext* m_pContext = nullptr;  // SiHoldContext
    SiMem* m_pParent = nullptr;       // sub-buffers and image buffers: internal ref
    bool m_isPipe = false;
    cl_uint m_packetSize = 0;
    cl_uint m_maxPackets = 0;
    size_t m_pipeSize = 0;
    void* m_pPipeHostPtr = nullptr;  // the caller's store of a pipe (NULL: owned store)
    cl_mem_flags m_flags = 0;
    std::mutex m_lock;
    std::vector<SiDestructorCallback> m_destructors;  // synchronous mode only
};

struct SiSampler : SiObject {
    SiSampler() : SiObject(SiKind::Sampler) {}
    SiContext* m_pContext = nullptr;
};

struct SiProgram : SiObject {
    SiProgram() : SiObject(SiKind::Program) {}
    SiContext* m_pContext = nullptr;
    std::vector<SiDevice*> m_devices;  // internal refs; the program's device list
    // The asynchronous build or compile in progress, if any, and the devices it is for.
    std::mutex m_buildLock;
    bool m_asyncBuild = false;              // m_buildLock
    std::vector<SiDevice*> m_asyncDevices;  // m_buildLock
};

struct SiKernel : SiObject {
    SiKernel() : SiObject(SiKind::Kernel) {}
    SiProgram* m_pProgram = nullptr;
    // Host-sync mode only: the stand-in memory handles the arguments name, by index (no
    // reference: arguments do not keep objects alive; an enqueue looks each one up).
    std::mutex m_argLock;
    std::vector<std::pair<cl_uint, void*>> m_memArgs;
};

struct SiEvent : SiObject {
    SiEvent() : SiObject(SiKind::Event) {}
    SiContext* m_pContext = nullptr;
    SiQueue* m_pQueue = nullptr;        // NULL for user events
    cl_command_type m_commandType = 0;  // 0: the engine event's own; set when it is a sync step's
};

struct SiAccelerator : SiObject {
    SiAccelerator() : SiObject(SiKind::Accelerator) {}
    SiContext* m_pContext = nullptr;
    cl_uint m_type = 0;
    std::vector<unsigned char> m_descriptor;
};

// Holds an internal reference on `object` in the member `slot` (NULL allowed).
template <typename T>
void SiHold(T*& slot, T* object)
{
    if (object) SiAddInternal(object);
    slot = object;
}

// The hold of a queue, memory object, sampler, program, event or accelerator on its context.
// As in the runtimes the stand-ins stand for, it counts in CL_CONTEXT_REFERENCE_COUNT, and the
// context (its engine context too) lives until the application's last release and the last
// hold are both gone. NULL is allowed.
void SiHoldContext(SiContext*& slot, SiContext* context);
void SiDropContext(SiContext* context);

// Engine handle of a device of a configured list, for engine calls; several stand-in devices
// may share one engine device, so lists are deduplicated.
std::vector<cl_device_id> SiEngineDeviceList(const std::vector<SiDevice*>& devices);

// Wraps a new engine event as an event of the queue (NULL queue: user event of the context).
// On allocation failure the engine event is released and NULL returned.
SiEvent* SiWrapEvent(cl_event engine, SiContext* context, SiQueue* queue);
// Host-sync mode: gives back the queue's second engine queue and last read-back event.
void SiReleaseSyncState(SiQueue* queue);

// clSetEventCallback without the call prologue (no call-log line, no injected failure), for the
// stand-in's own use: the callback runs once, also for a command that ends with an error
// (which the engine never calls back for).
cl_int SiRegisterEventCallback(SiEvent* event,
                               cl_int type,
                               void(CL_CALLBACK* notify)(cl_event, cl_int, void*),
                               void* userData);
// The same on an engine event of the stand-in's own (CL_COMPLETE; the callback gets the engine
// event).
cl_int SiRegisterEngineCallback(cl_event engine, void(CL_CALLBACK* notify)(cl_event, cl_int, void*), void* userData);
// Runs the callbacks of events that have ended with an error (the engine runs none), as after
// an engine user event the stand-in failed itself.
void SiDeliverFailedCallbacks();

// Number of SVM allocations made through this library and not freed yet.
int SiLiveSvmAllocations();
