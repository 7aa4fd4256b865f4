// CrtLock (recursion, mutual exclusion, the guard) and CrtOsEvent (auto-reset across threads).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "crt/os/crt_lock.h"
#include "crt/os/crt_os_event.h"

namespace {

// Runs real threads against the recursive lock, its scope guard and the auto-reset event. The
// blocking tests share one pattern: the main thread holds the lock or leaves the event unset,
// starts a thread that sets an atomic flag once it gets through, sleeps 50 ms and expects the flag
// to be false, then releases and joins. The sleep only gives a wrong implementation time to show
// itself. A slow machine cannot fail a correct one, because the final check of the flag comes
// after the join.
void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

TEST(CrtLock, IsRecursiveAndHeldUntilEveryLockIsReleased)
{
    CrtLock lock;
    lock.Lock();
    lock.Lock();
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        CrtLockGuard guard(lock);
        acquired = true;
    });
    // Two locks minus one unlock leave the lock held once, so the other thread must still be
    // waiting after the pause.
    lock.Unlock();
    Pause();
    EXPECT_FALSE(acquired.load()) << "another thread entered while the lock was still held once";
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(CrtLock, ExcludesOtherThreads)
{
    for (unsigned spinCount : {0u, 1u, kCrtLockSpinCount}) {
        CrtLock lock(spinCount);
        long counter = 0;  // deliberately not atomic
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20000; ++i) {
                    CrtLockGuard outer(lock);
                    CrtLockGuard inner(lock);  // nested on the same thread
                    ++counter;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // Two threads inside at once could both read the same old value and lose an increment,
        // which would leave the total below 8 * 20000 = 160000.
        EXPECT_EQ(counter, 8L * 20000) << "spin count " << spinCount;
    }
}

TEST(CrtLock, WakesEveryThreadThatWentToSleepOnIt)
{
    // Without spinning every waiter sleeps at once while the lock is held; each release
    // must hand the lock on, so that all of them get it in the end.
    for (unsigned spinCount : {0u, kCrtLockSpinCount}) {
        CrtLock lock(spinCount);
        std::atomic<int> entered{0};
        lock.Lock();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                CrtLockGuard guard(lock);
                entered.fetch_add(1);
            });
        }
        Pause();
        EXPECT_EQ(entered.load(), 0) << "spin count " << spinCount;
        // The main thread releases only once. From here each guard's release has to pass the lock
        // to the next sleeper, and a lost wake-up would leave a join waiting forever.
        lock.Unlock();
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(entered.load(), 8) << "spin count " << spinCount;
    }
}

#ifndef _WIN32
TEST(CrtLock, UnlockByAThreadThatDoesNotHoldItChangesNothing)
{
    CrtLock lock;
    lock.Lock();
    // Joined at once, so the stray unlock is over before the next thread tries to enter.
    std::thread([&] { lock.Unlock(); }).join();
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        CrtLockGuard guard(lock);
        acquired = true;
    });
    Pause();
    EXPECT_FALSE(acquired.load()) << "a stray unlock let another thread in";
    // One unlock by the owner must still be enough: the stray call changed neither the owner nor
    // the count.
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}
#endif

TEST(CrtLockGuard, TakesTheLockOnlyWhenAsked)
{
    CrtLock lock;
    std::atomic<bool> acquired{false};
    {
        CrtLockGuard notTaken(lock, false);
        std::thread other([&] {
            CrtLockGuard guard(lock);
            acquired = true;
        });
        // No pause is needed here: if the guard had taken the lock in spite of false, this join
        // would never return.
        other.join();
        EXPECT_TRUE(acquired.load());
    }
    acquired = false;
    // Declared outside the block so that it can be joined after the guard has released the lock; a
    // join inside would wait for a thread that waits for the guard.
    std::thread other;
    {
        CrtLockGuard taken(lock, true);
        other = std::thread([&] {
            CrtLockGuard guard(lock);
            acquired = true;
        });
        Pause();
        EXPECT_FALSE(acquired.load());
    }  // the guard releases the lock here
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(CrtOsEvent, SetBeforeWaitIsNotLost)
{
    CrtOsEvent event;
    event.Set();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        event.Wait();  // the earlier set lets it return at once
        returned = true;
    });
    // A lost set leaves the waiter blocked: after a bounded wait a second set frees it, so the
    // test fails instead of hanging.
    for (int i = 0; i < 100 && !returned.load(); ++i) Pause();
    const bool returnedOnTheEarlierSet = returned.load();
    if (!returnedOnTheEarlierSet) event.Set();
    waiter.join();
    EXPECT_TRUE(returnedOnTheEarlierSet) << "the set made before the wait was lost";
}

TEST(CrtOsEvent, WakesAWaiterOnAnotherThread)
{
    CrtOsEvent event;
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        event.Wait();
        woken = true;
    });
    Pause();
    EXPECT_FALSE(woken.load());
    event.Set();
    waiter.join();
    EXPECT_TRUE(woken.load());
}

TEST(CrtOsEvent, ResetsAfterEachWaitAndDoesNotCountSets)
{
    CrtOsEvent event;
    event.Set();
    event.Set();  // an event is signalled or not: two sets are one
    event.Wait();
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        event.Wait();
        woken = true;
    });
    Pause();
    EXPECT_FALSE(woken.load()) << "the event stayed signalled after a Wait";
    event.Set();
    waiter.join();
    EXPECT_TRUE(woken.load());
}

TEST(CrtOsEvent, PingPongBetweenThreads)
{
    CrtOsEvent ping;
    CrtOsEvent pong;
    // A plain int is enough because the two threads take turns: the partner writes between ping
    // and pong, and the main thread reads only after pong. An event that let a thread through
    // early would break the count.
    int value = 0;  // handed over by the events only
    std::thread partner([&] {
        for (int i = 0; i < 1000; ++i) {
            ping.Wait();
            ++value;
            pong.Set();
        }
    });
    for (int i = 0; i < 1000; ++i) {
        ping.Set();
        pong.Wait();
        ASSERT_EQ(value, i + 1);
    }
    partner.join();
}
