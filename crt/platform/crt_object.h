// Reference-counted base of every internal runtime object.
#pragma once

#include <atomic>
#include <cstdint>

// Kind code of objects that do not report their own (contexts, queues, events, programs, kernels).
constexpr uint32_t kCrtTypeCodeDefault = 32;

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

    CrtObject(const CrtObject&) = delete;
    CrtObject& operator=(const CrtObject&) = delete;

protected:
    std::atomic<int32_t> m_userRefs{1};
    std::atomic<int32_t> m_internalRefs{1};
};
