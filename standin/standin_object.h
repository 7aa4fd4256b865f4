// Handles of a stand-in backend: every handle it gives out is one of these objects, laid out as
// the backend contract requires (dispatch table at word 0, extension table at word 1, the
// shared-context marker at byte offset 16), followed by the engine's handle and the counts.
#pragma once

#include "standin_cl.h"

#include <atomic>
#include <cstring>
#include <mutex>

enum class SiKind : uint32_t {
    Platform,
    Device,
    Context,
    Queue,
    Mem,
    Sampler,
    Program,
    Kernel,
    Event,
    Accelerator,
    Count
};

struct SiObject {
    void* m_pDispatch;          // word 0: the library's dispatch table
    void* m_pExtension;         // word 1: the library's BackendExtensionTable
    uint32_t m_marker = 0;      // byte offset 16: shared-context marker (contexts)
    SiKind m_kind;              // byte offset 20
    void* m_pEngine = nullptr;  // the engine's handle (NULL without engine object)
    // User count: retains and releases of the application; the engine object is released once,
    // when it reaches zero. Internal count: the user's share (one) plus dependent objects and
    // calls in progress; the object is destroyed when it reaches zero.
    std::atomic<int32_t> m_userRefs{1};
    std::atomic<int32_t> m_internalRefs{1};
    // Objects that live as long as the library (the configured devices) are not counted, so
    // calls on them write nothing shared.
    bool m_permanent = false;

    explicit SiObject(SiKind kind);
    SiObject(const SiObject&) = delete;
    SiObject& operator=(const SiObject&) = delete;
};
static_assert(offsetof(SiObject, m_marker) == 16, "the context marker lives at byte offset 16");

// Statuses for an unknown handle of each kind.
cl_int SiInvalidCode(SiKind kind);

// Registers a new object (counts 1/1) as live; false on allocation failure.
bool SiRegister(SiObject* object);

// Holds a live object for the rest of a short call on this thread without taking a
// reference: the lookup names the object in a hazard slot of its own, and a last release
// waits until no slot names the object before destroying it. So nothing shared is written
// but that slot. Holds nothing for an unknown pointer, another kind or a released object.
// A pinned call must not wait for another thread (an engine call may: take a reference).
class SiPin {
public:
    SiPin(const void* handle, SiKind kind);
    ~SiPin() { Unpin(); }
    SiObject* Get() const { return m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }
    // Takes an internal reference on the pinned object and lets the pin go: the object, or
    // NULL when it is being destroyed.
    SiObject* Reference();
    void Unpin();

    SiPin(const SiPin&) = delete;
    SiPin& operator=(const SiPin&) = delete;

private:
    SiObject* m_pObject = nullptr;
    std::atomic<const void*>* m_pSlot = nullptr;
};

// Takes an internal reference on a live object of the kind with a positive user count, or
// returns NULL (unknown pointer, other kind, released object). NULL handles give NULL.
SiObject* SiAcquire(const void* handle, SiKind kind);
// True when the pointer is a live object of the kind (no reference taken).
bool SiIsLive(const void* handle, SiKind kind);
// The object registered for an engine handle (taking an internal reference), or NULL.
SiObject* SiAcquireByEngine(const void* engine, SiKind kind);
// Records the engine handle of a registered object (for lookups by engine handle).
void SiSetEngine(SiObject* object, void* engine);
// Drops one internal reference; the last one destroys the object.
void SiDropInternal(SiObject* object);
void SiAddInternal(SiObject* object);
// User retain / release. Release at zero releases the engine object once and drops the
// user's internal share. Both return CL_SUCCESS or the kind's invalid code.
cl_int SiRetainUser(SiObject* object);
cl_int SiReleaseUser(SiObject* object);
// The same through a handle of the kind: the kind's invalid code for an unknown handle.
cl_int SiRetainHandle(const void* handle, SiKind kind);
cl_int SiReleaseHandle(const void* handle, SiKind kind);
// Number of live objects of a kind (SiKind::Count: all).
int SiLiveCount(SiKind kind);

// Per-kind hooks: releasing the engine object, and destroying the stand-in object.
void SiReleaseEngineObject(SiObject* object);
void SiDestroyObject(SiObject* object);

// An internal reference held for the duration of a call.
template <typename T>
class SiRef {
public:
    SiRef() = default;
    explicit SiRef(T* object) : m_p(object) {}
    SiRef(const void* handle, SiKind kind) : m_p(static_cast<T*>(SiAcquire(handle, kind))) {}
    ~SiRef() { Reset(); }
    SiRef(SiRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    SiRef& operator=(SiRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    SiRef(const SiRef&) = delete;
    SiRef& operator=(const SiRef&) = delete;
    void Reset()
    {
        if (m_p) SiDropInternal(m_p);
        m_p = nullptr;
    }
    T* Release()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Writes an info answer: CL_INVALID_VALUE when the caller's buffer is too small.
cl_int SiAnswer(const void* data, size_t size, size_t valueSize, void* value, size_t* sizeRet);
template <typename T>
cl_int SiAnswerValue(const T& data, size_t valueSize, void* value, size_t* sizeRet)
{
    if (value) {
        if (valueSize < sizeof(T)) return CL_INVALID_VALUE;
        std::memcpy(value, &data, sizeof(T));
    }
    if (sizeRet) *sizeRet = sizeof(T);
    return CL_SUCCESS;
}
cl_int SiAnswerString(const char* text, size_t valueSize, void* value, size_t* sizeRet);

inline void SiSetError(cl_int* errcodeRet, cl_int status)
{
    if (errcodeRet) *errcodeRet = status;
}
