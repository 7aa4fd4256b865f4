// Recursive lock over an OS critical section that spins before blocking, and its guard.
#pragma once

// Spin count of every lock of the runtime.
constexpr unsigned kCrtLockSpinCount = 4000;

class CrtLock {
public:
    explicit CrtLock(unsigned spinCount = kCrtLockSpinCount);
    virtual void Lock();
    virtual void Unlock();
    virtual ~CrtLock();

    CrtLock(const CrtLock&) = delete;
    CrtLock& operator=(const CrtLock&) = delete;

private:
    void* m_pSection;  // heap-allocated OS critical section
};

// Locks at construction when asked to, unlocks at destruction.
class CrtLockGuard {
public:
    explicit CrtLockGuard(CrtLock& lock, bool take = true) : m_pLock(take ? &lock : nullptr)
    {
        if (m_pLock != nullptr) m_pLock->Lock();
    }
    ~CrtLockGuard()
    {
        if (m_pLock != nullptr) m_pLock->Unlock();
    }
    CrtLockGuard(const CrtLockGuard&) = delete;
    CrtLockGuard& operator=(const CrtLockGuard&) = delete;

private:
    CrtLock* m_pLock;
};
