// CrtLock on POSIX: a recursive pthread mutex that is tried a number of times, with a
// processor pause between tries, before the thread blocks on it.
#include "crt/os/crt_lock.h"

#include <pthread.h>

#include <new>

namespace {

struct CrtCriticalSection {
    pthread_mutex_t mutex;
    unsigned spinCount;
};

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

CrtLock::CrtLock(unsigned spinCount) : m_pSection(nullptr)
{
    CrtCriticalSection* section = new (std::nothrow) CrtCriticalSection();
    if (section == nullptr) return;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int status = pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (status != 0) {
        delete section;
        return;
    }
    section->spinCount = spinCount;
    m_pSection = section;
}

void CrtLock::Lock()
{
    CrtCriticalSection* section = static_cast<CrtCriticalSection*>(m_pSection);
    if (section == nullptr) return;
    for (unsigned i = 0; i < section->spinCount; ++i) {
        if (pthread_mutex_trylock(&section->mutex) == 0) return;
        CpuPause();
    }
    pthread_mutex_lock(&section->mutex);
}

void CrtLock::Unlock()
{
    CrtCriticalSection* section = static_cast<CrtCriticalSection*>(m_pSection);
    if (section != nullptr) pthread_mutex_unlock(&section->mutex);
}

CrtLock::~CrtLock()
{
    CrtCriticalSection* section = static_cast<CrtCriticalSection*>(m_pSection);
    if (section == nullptr) return;
    pthread_mutex_destroy(&section->mutex);
    delete section;
    m_pSection = nullptr;
}
