// The session lock across threads (also run under the thread sanitizer).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/unit/engine/engine_fixture.h"

namespace {

constexpr ViAttr kCounter = 1150040;
constexpr ViAttr kWatched = 1150041;

std::atomic<int> gWatchedWrites{0};

ViStatus countWrite(ViSession, ViSession, ViConstString, ViAttr, ViInt32) {
    gWatchedWrites++;
    return VI_SUCCESS;
}

class SessionLock : public EngineTest {
  protected:
    ViSession withCounter() {
        ViSession vi = open("Simulate=1");
        EXPECT_EQ(Ivi_AddAttributeViInt32(vi, kCounter, "COUNTER", 0, 0, VI_NULL, VI_NULL, VI_NULL),
                  VI_SUCCESS);
        EXPECT_EQ(Ivi_AddAttributeViInt32(vi, kWatched, "WATCHED", 0,
                                          IVI_VAL_USE_CALLBACKS_FOR_SIMULATION, VI_NULL, countWrite,
                                          VI_NULL),
                  VI_SUCCESS);
        gWatchedWrites = 0;
        return vi;
    }
};

TEST_F(SessionLock, AnotherThreadWaitsWhileTheSessionIsHeld) {
    ViSession vi = withCounter();
    ViBoolean held = VI_FALSE;
    ASSERT_EQ(Ivi_LockSession(vi, &held), VI_SUCCESS);
    EXPECT_EQ(held, VI_TRUE);

    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    std::thread other([&] {
        {
            std::lock_guard<std::mutex> g(m);
            started = true;
        }
        cv.notify_one();
        EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kWatched, 0, 1), VI_SUCCESS);
    });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return started; });
    }
    // Whatever the other thread does meanwhile, its write cannot happen while we hold the session.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kCounter, 0, i), VI_SUCCESS);
        ASSERT_EQ(gWatchedWrites.load(), 0);
    }
    ASSERT_EQ(Ivi_UnlockSession(vi, &held), VI_SUCCESS);
    EXPECT_EQ(held, VI_FALSE);
    other.join();
    EXPECT_EQ(gWatchedWrites.load(), 1);
}

TEST_F(SessionLock, HeldSectionsOfManyThreadsDoNotInterleave) {
    ViSession vi = withCounter();
    constexpr int kThreads = 4, kRounds = 200;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([vi] {
            for (int r = 0; r < kRounds; ++r) {
                ViBoolean held = VI_FALSE;
                ASSERT_EQ(Ivi_LockSession(vi, &held), VI_SUCCESS);
                ViInt32 value = 0;
                ASSERT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, kCounter, 0, &value), VI_SUCCESS);
                ASSERT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kCounter, 0, value + 1), VI_SUCCESS);
                ASSERT_EQ(Ivi_UnlockSession(vi, &held), VI_SUCCESS);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    ViInt32 value = 0;
    ASSERT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, kCounter, 0, &value), VI_SUCCESS);
    EXPECT_EQ(value, kThreads * kRounds);
}

TEST_F(SessionLock, LockNestsAndTheCallerFlagSkipsWhatIsAlreadyDone) {
    ViSession vi = withCounter();
    ViBoolean held = VI_FALSE;
    ASSERT_EQ(Ivi_LockSession(vi, &held), VI_SUCCESS);
    ASSERT_EQ(Ivi_LockSession(vi, &held), VI_SUCCESS);    // flag set: no second level
    ASSERT_EQ(Ivi_LockSession(vi, VI_NULL), VI_SUCCESS);  // a real second level
    ASSERT_EQ(Ivi_UnlockSession(vi, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(Ivi_UnlockSession(vi, &held), VI_SUCCESS);
    ASSERT_EQ(Ivi_UnlockSession(vi, &held), VI_SUCCESS);  // flag clear: nothing to do
    EXPECT_EQ(Ivi_UnlockSession(vi, VI_NULL), IVI_ERROR_INVALID_PARAMETER);  // not held
    // The lock is free again for another thread.
    ViStatus other = -1;
    std::thread([&] {
        other = Ivi_LockSession(vi, VI_NULL);
        Ivi_UnlockSession(vi, VI_NULL);
    }).join();
    EXPECT_EQ(other, VI_SUCCESS);
}

TEST_F(SessionLock, OnlyTheHolderCanUnlock) {
    ViSession vi = withCounter();
    ASSERT_EQ(Ivi_LockSession(vi, VI_NULL), VI_SUCCESS);
    ViStatus other = 0;
    std::thread([&] { other = Ivi_UnlockSession(vi, VI_NULL); }).join();
    EXPECT_EQ(other, IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_UnlockSession(vi, VI_NULL), VI_SUCCESS);
}

TEST_F(SessionLock, DisposalReleasesAWaitingThread) {
    ViSession vi = withCounter();
    ASSERT_EQ(Ivi_LockSession(vi, VI_NULL), VI_SUCCESS);
    std::atomic<ViStatus> waited{0};
    std::thread waiter([&] { waited = Ivi_LockSession(vi, VI_NULL); });
    ASSERT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    waiter.join();
    EXPECT_EQ(waited.load(), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(Ivi_UnlockSession(vi, VI_NULL), IVI_ERROR_INVALID_SESSION_HANDLE);
}

}  // namespace
