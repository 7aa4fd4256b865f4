// Reference-counted base of every internal runtime object, its public handle, and the
// holder of internal references.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

class CrtObject;

// Public handle of every object the runtime creates.
struct CrtHandle {
    const void* m_dispatch;  // the runtime's dispatch table
    void* m_reserved;        // never read or written
    CrtObject* m_object;     // the object this handle stands for
};

// Kind bits of a CrtObject. Each class adds its own bit in its constructor, so a derived
// object carries the bits of all its bases: a handle's object is checked for a kind with
// one load and a mask instead of a dynamic_cast.
enum : uint32_t {
    kCrtKindContext = 1u << 0,
    kCrtKindQueue = 1u << 1,
    kCrtKindEvent = 1u << 2,
    kCrtKindUserEvent = 1u << 3,
    kCrtKindMemObject = 1u << 4,
    kCrtKindBuffer = 1u << 5,
    kCrtKindImage = 1u << 6,
    kCrtKindPipe = 1u << 7,
    kCrtKindProgram = 1u << 8,
    kCrtKindKernel = 1u << 9,
    kCrtKindSampler = 1u << 10,
};

class CrtObject {
public:
    CrtObject() = default;
    virtual ~CrtObject() = default;

    // New user count.
    uint32_t Retain();
    // New user count; 0 when it reached zero (the internal reference of the user count is
    // then dropped, possibly destroying the object); -1 when it was already zero.
    int32_t Release();
    uint32_t RetainInternal();
    // New internal count; the object is destroyed when it reaches zero.
    int32_t ReleaseInternal();

    int32_t UserRefs() const { return m_userRefs.load(std::memory_order_acquire); }
    int32_t InternalRefs() const { return m_internalRefs.load(std::memory_order_acquire); }

    // True when the object is of every kind in `kinds` (bits above).
    bool HasKind(uint32_t kinds) const { return (m_kinds & kinds) == kinds; }

    // The public handle. Its block is part of the object, so it lives exactly as long as the
    // object: a handle that a dependent object or a pending callback still reports after the
    // application's last release never names another object meanwhile. Publish fills it;
    // Unpublish (at the last user release) clears its object word, so the handle is then
    // refused as an object of any kind.
    CrtHandle* PublicHandle() { return &m_handleBlock; }
    const CrtHandle* PublicHandle() const { return &m_handleBlock; }
    void Publish();
    void Unpublish() { m_handleBlock.m_object = nullptr; }
    // The public handle as the OpenCL type of the object's kind.
    template <typename ClHandle>
    ClHandle HandleAs() const
    {
        return reinterpret_cast<ClHandle>(const_cast<CrtHandle*>(&m_handleBlock));
    }

    CrtObject(const CrtObject&) = delete;
    CrtObject& operator=(const CrtObject&) = delete;

protected:
    // For constructors: marks the object as being of the class's kind.
    void AddKind(uint32_t kind) { m_kinds |= kind; }

    std::atomic<int32_t> m_userRefs{1};
    std::atomic<int32_t> m_internalRefs{1};
    uint32_t m_kinds = 0;  // written only while the object is constructed
    CrtHandle m_handleBlock{};
};

// The object if it is non-NULL and of every kind in `kinds`, else NULL.
template <typename T>
T* ObjectOfKind(CrtObject* object, uint32_t kinds)
{
    return object != nullptr && object->HasKind(kinds) ? static_cast<T*>(object) : nullptr;
}

// An internal reference on a runtime object, dropped when the holder goes. A dependent
// object keeps its holder as a member (a queue holds its context, an event its queue); a
// release in progress keeps one on the stack.
template <typename T>
class CrtRef {
public:
    CrtRef() = default;
    // Takes a new internal reference.
    explicit CrtRef(T* object) : m_pObject(object)
    {
        if (m_pObject != nullptr) m_pObject->RetainInternal();
    }
    // Takes over a reference the caller already holds (a newly constructed object's).
    static CrtRef Adopt(T* object)
    {
        CrtRef ref;
        ref.m_pObject = object;
        return ref;
    }
    CrtRef(const CrtRef& other) : CrtRef(other.m_pObject) {}
    CrtRef(CrtRef&& other) noexcept : m_pObject(std::exchange(other.m_pObject, nullptr)) {}
    CrtRef& operator=(CrtRef other) noexcept
    {
        std::swap(m_pObject, other.m_pObject);
        return *this;
    }
    ~CrtRef() { Reset(); }

    // Drops the reference now; the object may be destroyed.
    void Reset()
    {
        if (m_pObject != nullptr) std::exchange(m_pObject, nullptr)->ReleaseInternal();
    }
    // Gives the reference up to the caller, who then owns it.
    T* Detach() { return std::exchange(m_pObject, nullptr); }

    T* Get() const { return m_pObject; }
    // Reads like the pointer it holds (comparisons, arguments).
    operator T*() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }

private:
    T* m_pObject = nullptr;
};

// The release every entry point makes on a runtime object: the application's reference
// goes; when it was the last one, the handle stops naming the object and `onLast()` gives
// back the backend objects while a reference of the release keeps the object alive. The
// object itself goes once its last internal holder lets go (possibly right here).
// Returns onLast's status, or CL_SUCCESS (0) while the object is still referenced.
template <typename OnLast>
int32_t ReleaseUserReference(CrtObject& object, OnLast&& onLast)
{
    CrtRef<CrtObject> hold(&object);
    if (object.Release() != 0) return 0;
    object.Unpublish();
    return onLast();
}
