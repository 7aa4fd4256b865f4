// The observer table: empty unless a program linking the internal library installs one.
#include "crt/platform/crt_observer.h"

namespace {
CrtObserver g_observer;
}

const CrtObserver& Observer()
{
    return g_observer;
}

void SetObserver(const CrtObserver& observer)
{
    g_observer = observer;
}

void ObserveDebuggerPipe(int received, const char* message, bool hides)
{
    const CrtObserver& observer = Observer();
    if (observer.m_pDebuggerPipe == nullptr) return;
    std::string pipe;
    try {
        pipe = DebuggerPipeName(CurrentProcessId());
    } catch (...) {
        pipe.clear();
    }
    CrtDebuggerEvent event;
    event.m_pPipe = pipe.c_str();
    event.m_received = received;
    event.m_pMessage = message;
    event.m_hides = hides;
    observer.m_pDebuggerPipe(observer.m_pContext, event);
}
