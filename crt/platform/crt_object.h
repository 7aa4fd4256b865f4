// Reference-counted base of every internal runtime object.
#pragma once

#include <atomic>
#include <cstdint>

// Kind code of objects that do not report their own (contexts, queues, events, programs, kernels).
constexpr uint32_t kCrtTypeCodeDefault = 32;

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
    virtual uint32_t TypeCode() const { return kCrtTypeCodeDefault; }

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

    CrtObject(const CrtObject&) = delete;
    CrtObject& operator=(const CrtObject&) = delete;

protected:
    // For constructors: marks the object as being of the class's kind.
    void AddKind(uint32_t kind) { m_kinds |= kind; }

    std::atomic<int32_t> m_userRefs{1};
    std::atomic<int32_t> m_internalRefs{1};
    uint32_t m_kinds = 0;  // written only while the object is constructed
};

// The object if it is non-NULL and of every kind in `kinds`, else NULL.
template <typename T>
T* ObjectOfKind(CrtObject* object, uint32_t kinds)
{
    return object != nullptr && object->HasKind(kinds) ? static_cast<T*>(object) : nullptr;
}
