// One build, compile or link call over several backends: joins the backends' completion
// callbacks so that the application's callback runs once, after the last backend finished,
// or so that a call without callback can wait for all of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "crt/os/crt_os_event.h"
#include "crt/program/crt_program.h"

// Lifetime: the call and every backend that may still call back each hold the join; the last
// of them frees it. A backend call that returns CL_SUCCESS owes its callback. One that fails
// may already have called back from inside the call; if it has not, it is counted as finished
// at its return, and it is still expected to call back later only when the build ran (the
// tolerated failure code, or a link that returned a program): its hold then stays until that
// callback comes, so a late callback never finds the join freed, and a wait never hangs on a
// backend that has given up.
class CrtBuildJoin {
public:
    // NULL when the join or its event cannot be made. `program` is the program whose handle
    // the application's callback receives; the join holds it.
    static CrtBuildJoin* Create(CrtBuildNotify notify, void* userData, CrtProgram* program, size_t backendCalls);

    // The user data of the next backend call, which is expected to call back from then on.
    void* StartBackend();
    // After that backend call returned `status`. `callbackOwed`: whether a failing call still
    // owes its callback (the build ran).
    void SettleBackend(void* share, cl_int status, bool callbackOwed);
    // Ends the call's own part. `notifyApplication` false: the application's callback is not
    // called (the call fails). Without an application callback, waits until every backend
    // finished. The caller must not use the join afterwards.
    void Finish(bool notifyApplication);

    // The callback given to every backend call, with the call's share as user data.
    static void CL_CALLBACK OnBackendBuildComplete(cl_program backendProgram, void* share);

    CrtBuildJoin(const CrtBuildJoin&) = delete;
    CrtBuildJoin& operator=(const CrtBuildJoin&) = delete;

private:
    enum : int { kPending, kCalled, kOwed, kRefused };
    struct Share {
        CrtBuildJoin* m_pJoin = nullptr;
        std::atomic<int> m_state{kPending};
    };

    CrtBuildJoin(CrtBuildNotify notify, void* userData, CrtProgram* program, size_t backendCalls);
    ~CrtBuildJoin() = default;

    // One participant (a backend or the call) has finished; the last one completes the join.
    void Arrive();
    // One holder lets go; the last one frees the join.
    void Drop();

    CrtBuildNotify m_pNotify;
    void* m_pUserData;
    CrtRef<CrtProgram> m_program;
    std::atomic<uint32_t> m_pending{1};  // backends still expected, and the call itself
    std::atomic<uint32_t> m_holds{1};    // holders of the memory: the call and the backends
    std::atomic<bool> m_notifyApplication{true};
    CrtOsEvent m_done;
    std::unique_ptr<Share[]> m_shares;
    size_t m_capacity;
    size_t m_started = 0;
};
