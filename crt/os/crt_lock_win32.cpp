// CrtLock on Windows: a heap-allocated critical section with a spin count.
#include "crt/os/crt_lock.h"

#include <windows.h>

#include <new>

// Keeps a heap-allocated CRITICAL_SECTION behind the opaque pointer. The pointer stays null when
// allocation or initialization fails, and Lock and Unlock then return without locking anything.
CrtLock::CrtLock(unsigned spinCount) : m_pSection(nullptr)
{
    CRITICAL_SECTION* section = new (std::nothrow) CRITICAL_SECTION();  // zeroed
    if (section == nullptr) return;
    if (!InitializeCriticalSectionAndSpinCount(section, spinCount)) {
        delete section;
        return;
    }
    // Stored only after initialization succeeded, so the destructor never deletes an uninitialized
    // section.
    m_pSection = section;
}

void CrtLock::Lock()
{
    if (m_pSection != nullptr) EnterCriticalSection(static_cast<CRITICAL_SECTION*>(m_pSection));
}

void CrtLock::Unlock()
{
    if (m_pSection != nullptr) LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(m_pSection));
}

CrtLock::~CrtLock()
{
    CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(m_pSection);
    if (section == nullptr) return;
    DeleteCriticalSection(section);
    delete section;
    m_pSection = nullptr;
}
