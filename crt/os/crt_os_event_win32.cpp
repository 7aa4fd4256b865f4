// CrtOsEvent on Windows: an unnamed auto-reset event object.
#include "crt/os/crt_os_event.h"

#include <windows.h>

// The first FALSE selects auto-reset, the second starts the event unsignalled. If creation fails
// the handle is null, and Set and Wait return at once.
CrtOsEvent::CrtOsEvent() : m_handle(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CrtOsEvent::~CrtOsEvent()
{
    if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

void CrtOsEvent::Set()
{
    if (m_handle != nullptr) SetEvent(static_cast<HANDLE>(m_handle));
}

void CrtOsEvent::Wait()
{
    if (m_handle != nullptr) WaitForSingleObject(static_cast<HANDLE>(m_handle), INFINITE);
}
