// CrtLock on POSIX (Linux): a recursive lock made of an atomic state word, the owning
// thread and a recursion count. A thread that finds the lock taken spins up to the spin
// count with a processor pause between looks; it only reads the state word while the lock
// looks held, so spinning threads keep their copy of the cache line instead of pulling it
// back and forth with atomic writes. After the spin it sleeps on the state word (futex).
#include "crt/os/crt_lock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// State word values.
constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kHeldWithSleepers = 2;  // some thread may sleep on the word

// One cache line per lock, so that two locks never share one.
struct alignas(64) CrtCriticalSection {
    std::atomic<uint32_t> m_state{kFree};
    uint32_t m_recursion = 0;           // touched by the owner only
    std::atomic<uintptr_t> m_owner{0};  // the owning thread, 0 when free
    unsigned m_spinCount = 0;
};

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A non-zero value naming the calling thread: its thread pointer where the compiler can
// read it inline, else its pthread_t.
inline uintptr_t SelfId()
{
#if defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer) && (defined(__x86_64__) || defined(__aarch64__))
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#endif
#endif
    const pthread_t self = pthread_self();
    uintptr_t id = 0;
    std::memcpy(&id, &self, sizeof(self) < sizeof(id) ? sizeof(self) : sizeof(id));
    return id;
}

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>* word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool TryAcquire(CrtCriticalSection* section)
{
    uint32_t expected = kFree;
    return section->m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                    std::memory_order_relaxed);
}

void Acquire(CrtCriticalSection* section)
{
    if (TryAcquire(section)) return;
    for (unsigned i = 0; i < section->m_spinCount; ++i) {
        CpuPause();
        if (section->m_state.load(std::memory_order_relaxed) == kFree && TryAcquire(section)) return;
    }
    // Mark the word before sleeping so that the releasing thread knows to wake someone;
    // a thread woken this way takes the lock with the mark, as it cannot know whether
    // others still sleep.
    while (section->m_state.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
        FutexWait(&section->m_state, kHeldWithSleepers);
    }
}

}  // namespace

CrtLock::CrtLock(unsigned spinCount) : m_pSection(nullptr)
{
    CrtCriticalSection* section = new (std::nothrow) CrtCriticalSection();
    if (section == nullptr) return;
    section->m_spinCount = spinCount;
    m_pSection = section;
}

void CrtLock::Lock()
{
    CrtCriticalSection* section = static_cast<CrtCriticalSection*>(m_pSection);
    if (section == nullptr) return;
    const uintptr_t self = SelfId();
    // Only this thread ever stores its own id, and it clears it before letting go, so a
    // thread that does not hold the lock never reads its own id here.
    if (section->m_owner.load(std::memory_order_relaxed) == self) {
        ++section->m_recursion;
        return;
    }
    Acquire(section);
    section->m_owner.store(self, std::memory_order_relaxed);
    section->m_recursion = 1;
}

void CrtLock::Unlock()
{
    CrtCriticalSection* section = static_cast<CrtCriticalSection*>(m_pSection);
    // A thread that does not hold the lock changes nothing (as with a recursive mutex).
    if (section == nullptr || section->m_owner.load(std::memory_order_relaxed) != SelfId()) return;
    if (--section->m_recursion != 0) return;
    section->m_owner.store(0, std::memory_order_relaxed);
    if (section->m_state.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) {
        FutexWakeOne(&section->m_state);
    }
}

CrtLock::~CrtLock()
{
    delete static_cast<CrtCriticalSection*>(m_pSection);
    m_pSection = nullptr;
}
