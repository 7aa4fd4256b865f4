// The join of one build, compile or link call over the backends.

#include "crt/program/crt_build_join.h"

#include <new>

CrtBuildJoin::CrtBuildJoin(CrtBuildNotify notify, void* userData, CrtProgram* program, size_t backendCalls)
    : m_pNotify(notify),
      m_pUserData(userData),
      m_program(program),
      m_shares(new (std::nothrow) Share[backendCalls == 0 ? 1 : backendCalls]),
      m_capacity(backendCalls)
{}

// Also gives NULL when the shares could not be allocated, so callers have one failure to test.
CrtBuildJoin* CrtBuildJoin::Create(CrtBuildNotify notify, void* userData, CrtProgram* program, size_t backendCalls)
{
    auto* join = new (std::nothrow) CrtBuildJoin(notify, userData, program, backendCalls);
    if (join != nullptr && (join->m_shares == nullptr || !join->m_done.Valid())) {
        delete join;
        join = nullptr;
    }
    return join;
}

void* CrtBuildJoin::StartBackend()
{
    if (m_started == m_capacity) return nullptr;
    Share& share = m_shares[m_started++];
    share.m_pJoin = this;
    // Counted before the backend is called, since its callback may run inside that call. With two
    // backends the count goes 1, 2, 3; the call's own 1 keeps it from reaching zero before Finish.
    m_pending.fetch_add(1, std::memory_order_relaxed);
    m_holds.fetch_add(1, std::memory_order_relaxed);
    return &share;
}

void CrtBuildJoin::SettleBackend(void* share, cl_int status, bool callbackOwed)
{
    if (status == CL_SUCCESS) return;  // its callback is on the way
    auto* own = static_cast<Share*>(share);
    // The exchange settles the race with the callback: whichever side finds kPending does the one
    // Arrive for this backend.
    const int before = own->m_state.exchange(callbackOwed ? kOwed : kRefused, std::memory_order_acq_rel);
    if (before != kPending) return;  // it called back inside the call: counted and let go
    Arrive();
    if (!callbackOwed) Drop();
}

void CrtBuildJoin::Finish(bool notifyApplication)
{
    // Must precede Arrive, which may be the last one and read the flag.
    if (!notifyApplication) m_notifyApplication.store(false, std::memory_order_release);
    const bool wait = m_pNotify == nullptr;
    Arrive();
    // The call's own hold lasts until Drop, so the event still exists here even if every backend
    // has let go.
    if (wait) m_done.Wait();
    Drop();
}

void CL_CALLBACK CrtBuildJoin::OnBackendBuildComplete(cl_program, void* share)
{
    auto* own = static_cast<Share*>(share);
    CrtBuildJoin* join = own->m_pJoin;
    const int before = own->m_state.exchange(kCalled, std::memory_order_acq_rel);
    // A second callback for one call, or one after the call said none would come, changes
    // nothing.
    if (before == kCalled || before == kRefused) return;
    // After kOwed the backend was already counted as finished, so only its hold is released.
    // Arrive comes before Drop because it uses the join's members.
    if (before == kPending) join->Arrive();
    join->Drop();
}

void CrtBuildJoin::Arrive()
{
    if (m_pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (m_pNotify == nullptr) {
        m_done.Set();
    } else if (m_notifyApplication.load(std::memory_order_acquire)) {
        m_pNotify(m_program->Handle(), m_pUserData);
    }
}

void CrtBuildJoin::Drop()
{
    if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}
