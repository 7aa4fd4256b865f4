// CrtOsEvent on POSIX: an auto-reset event made of a mutex, a condition variable and a flag.
#include "crt/os/crt_os_event.h"

#include <pthread.h>

#include <new>

namespace {

// Holds the event's state behind the opaque handle. The flag carries the signal, so a Set made
// before the Wait is not lost, and the mutex guards the flag on both sides.
struct CrtEventState {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t signalled = PTHREAD_COND_INITIALIZER;
    bool set = false;
};

}  // namespace

CrtOsEvent::CrtOsEvent() : m_handle(new (std::nothrow) CrtEventState()) {}

CrtOsEvent::~CrtOsEvent()
{
    CrtEventState* state = static_cast<CrtEventState*>(m_handle);
    if (state == nullptr) return;
    pthread_cond_destroy(&state->signalled);
    pthread_mutex_destroy(&state->mutex);
    delete state;
    m_handle = nullptr;
}

void CrtOsEvent::Set()
{
    CrtEventState* state = static_cast<CrtEventState*>(m_handle);
    if (state == nullptr) return;
    pthread_mutex_lock(&state->mutex);
    // Signals do not add up: two Sets before a Wait leave one flag and let one Wait through.
    state->set = true;
    pthread_cond_signal(&state->signalled);
    pthread_mutex_unlock(&state->mutex);
}

void CrtOsEvent::Wait()
{
    CrtEventState* state = static_cast<CrtEventState*>(m_handle);
    if (state == nullptr) return;
    // The wait below gives up this mutex while it sleeps, which lets Set in.
    pthread_mutex_lock(&state->mutex);
    while (!state->set) pthread_cond_wait(&state->signalled, &state->mutex);
    state->set = false;  // auto-reset: one Wait consumes one Set
    pthread_mutex_unlock(&state->mutex);
}
