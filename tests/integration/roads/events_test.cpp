// Events of the bundled VISA against vtxsim: service requests pushed by the
// LAN roads (HiSLIP's asynchronous channel, VXI-11's interrupt channel, on a
// LAN instrument and behind a VXI-11 gateway) by the queue and by handlers,
// handlers that use their own session, exception events, and asynchronous
// transfers with their completion events.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa.h"
#include "tests/support/sim_process.h"
#include "tests/support/visa_io.h"

namespace {

using std::chrono::milliseconds;

const char kIdn[] = "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n";
constexpr ViUInt16 kRqs = 0x40;

enum class Road { hislip, vxi11Instr, vxi11Gateway };

const char *nameOf(Road road) {
    switch (road) {
        case Road::hislip:
            return "HiSLIP";
        case Road::vxi11Instr:
            return "VXI-11 INSTR";
        default:
            return "VXI-11 gateway";
    }
}

// The simulator of the road, and the resource that reaches its supply.
struct Bench {
    explicit Bench(Road road, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), road == Road::hislip ? "--hislip" : "--vxi11");
        sim = std::make_unique<vtxtest::SimProcess>(extra);
        if (!sim->ok()) return;
        if (road == Road::hislip) {
            resource = "TCPIP0::127.0.0.1::hislip0," + std::to_string(sim->port()) + "::INSTR";
            return;
        }
        const std::string pm = sim->announced("portmapper");
        setenv("VTX_VISA_VXI11_PORTMAPPER", pm.substr(pm.rfind(':') + 1).c_str(), 1);
        setenv("VTX_VISA_GPIB6", ("vxi11:" + sim->host()).c_str(), 1);
        resource = road == Road::vxi11Instr ? "TCPIP::127.0.0.1::INSTR" : "GPIB6::5::INSTR";
    }
    std::unique_ptr<vtxtest::SimProcess> sim;
    std::string resource;
};

// What a handler saw, for the test to wait on.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<ViEventType> types;
    std::vector<ViStatus> statuses;
    std::vector<std::string> operNames;
    ViUInt16 stb = 0;
    ViStatus stbStatus = VI_ERROR_SYSTEM_ERROR;
    std::thread::id thread;

    bool waitFor(std::size_t n, milliseconds within) {
        std::unique_lock<std::mutex> guard(m);
        return cv.wait_for(guard, within, [&] { return types.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(m);
        return types.size();
    }
};

// Records the event; on a service request reads its session's status byte,
// as a handler of a real program does.
ViStatus JustRecord(ViSession vi, ViEventType type, ViEvent event, ViAddr user) {
    auto *seen = static_cast<Seen *>(user);
    ViStatus status = VI_SUCCESS;
    char oper[256] = "";
    if (type != VI_EVENT_SERVICE_REQ) {
        viGetAttribute(event, VI_ATTR_STATUS, &status);
        viGetAttribute(event, VI_ATTR_OPER_NAME, oper);
    }
    ViUInt16 stb = 0;
    ViStatus stbStatus = type == VI_EVENT_SERVICE_REQ ? viReadSTB(vi, &stb) : VI_SUCCESS;
    std::lock_guard<std::mutex> guard(seen->m);
    seen->types.push_back(type);
    seen->statuses.push_back(status);
    seen->operNames.push_back(oper);
    seen->stb = stb;
    seen->stbStatus = stbStatus;
    seen->thread = std::this_thread::get_id();
    seen->cv.notify_all();
    return VI_SUCCESS;
}

ViStatus StopsTheChain(ViSession, ViEventType, ViEvent, ViAddr user) {
    auto *seen = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> guard(seen->m);
    seen->types.push_back(0);
    seen->cv.notify_all();
    return VI_SUCCESS_NCHAIN;
}

class Events : public testing::TestWithParam<Road> {
  protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_)); }
    void TearDown() override { viClose(rm_); }
    ViStatus open(const Bench &bench, ViSession *vi) {
        return vtxtest::visaOpen(rm_, bench.resource, vi, 2000);
    }
    // The supply asks for service once the response to a query waits (MAV).
    static void askForService(ViSession vi) {
        ASSERT_EQ(VI_SUCCESS, vtxtest::visaWrite(vi, "*SRE 16\n"));
        ASSERT_EQ(VI_SUCCESS, vtxtest::visaWrite(vi, "*IDN?\n"));
    }
    static std::string readReply(ViSession vi) {
        ViStatus st = VI_SUCCESS;
        std::string reply = vtxtest::visaRead(vi, 256, &st);
        EXPECT_LE(VI_SUCCESS, st);
        return reply;
    }
    ViSession rm_ = VI_NULL;
};

TEST_P(Events, ServiceRequestIsQueuedAndWaitedFor) {
    Bench bench(GetParam());
    ASSERT_TRUE(bench.sim->ok()) << bench.sim->error();
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(bench, &vi));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL));
    ViEventType type = 0;
    ViEvent event = VI_NULL;
    EXPECT_EQ(VI_ERROR_TMO, viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 30, &type, &event));

    askForService(vi);
    ASSERT_EQ(VI_SUCCESS, viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 3000, &type, &event));
    EXPECT_EQ(VI_EVENT_SERVICE_REQ, type);
    ViEventType attr = 0;
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(event, VI_ATTR_EVENT_TYPE, &attr));
    EXPECT_EQ(VI_EVENT_SERVICE_REQ, attr);
    EXPECT_EQ(VI_SUCCESS, viClose(event));
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(kRqs | 0x10, stb & (kRqs | 0x10)) << "RQS and MAV";
    EXPECT_EQ(kIdn, readReply(vi));

    // One request is one event; the next query raises the next.
    EXPECT_EQ(VI_ERROR_TMO, viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 50, &type, nullptr));
    askForService(vi);
    EXPECT_EQ(VI_SUCCESS, viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 3000, &type, nullptr));
    EXPECT_EQ(VI_SUCCESS, viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE));
    EXPECT_EQ(VI_ERROR_NENABLED, viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 0, &type, nullptr));
    // Asked for again after it was given back, the channel serves again.
    EXPECT_EQ(kIdn, readReply(vi));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL));
    viReadSTB(vi, &stb);
    askForService(vi);
    EXPECT_EQ(VI_SUCCESS, viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 3000, &type, nullptr));
    EXPECT_EQ(VI_SUCCESS, viClose(vi));
}

TEST_P(Events, HandlerRunsOnTheLibrarysThreadAndUsesItsSession) {
    Bench bench(GetParam());
    ASSERT_TRUE(bench.sim->ok()) << bench.sim->error();
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(bench, &vi));
    Seen seen;
    EXPECT_EQ(VI_ERROR_HNDLR_NINSTALLED,
              viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, JustRecord, &seen));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    askForService(vi);
    ASSERT_TRUE(seen.waitFor(1, milliseconds(3000)));
    {
        std::lock_guard<std::mutex> guard(seen.m);
        EXPECT_EQ(VI_EVENT_SERVICE_REQ, seen.types[0]);
        EXPECT_NE(std::this_thread::get_id(), seen.thread);
        EXPECT_EQ(VI_SUCCESS, seen.stbStatus);
        EXPECT_EQ(kRqs, seen.stb & kRqs);
    }
    EXPECT_EQ(kIdn, readReply(vi));
    EXPECT_EQ(VI_ERROR_INV_HNDLR_REF,
              viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, StopsTheChain, &seen));
    // Closed with the handler enabled: uninstalled and its thread joined.
    EXPECT_EQ(VI_SUCCESS, viClose(vi));
}

INSTANTIATE_TEST_SUITE_P(Roads, Events,
                         testing::Values(Road::hislip, Road::vxi11Instr, Road::vxi11Gateway),
                         [](const testing::TestParamInfo<Road> &info) {
                             std::string name = nameOf(info.param);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

class EventMechanisms : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bench_.sim->ok()) << bench_.sim->error();
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_));
        ASSERT_EQ(VI_SUCCESS, vtxtest::visaOpen(rm_, bench_.resource, &vi_, 2000));
    }
    void TearDown() override { viClose(rm_); }
    Bench bench_{Road::hislip};
    ViSession rm_ = VI_NULL, vi_ = VI_NULL;
};

// Events that come while the handler is suspended are kept, and called once
// VI_HNDLR is enabled again.
TEST_F(EventMechanisms, SuspendedHandlerGetsWhatCameMeanwhile) {
    Seen seen;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, JustRecord, &seen));
    ASSERT_EQ(VI_SUCCESS,
              viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE | VI_SUSPEND_HNDLR, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, vtxtest::visaWrite(vi_, "*SRE 16\n"));
    ASSERT_EQ(VI_SUCCESS, vtxtest::visaWrite(vi_, "*IDN?\n"));
    // The queue shows when the request has come: the handler was not called.
    EXPECT_EQ(VI_SUCCESS, viWaitOnEvent(vi_, VI_EVENT_SERVICE_REQ, 3000, nullptr, nullptr));
    EXPECT_EQ(0u, seen.count());
    EXPECT_EQ(VI_SUCCESS, viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    EXPECT_TRUE(seen.waitFor(1, milliseconds(3000)));
    EXPECT_EQ(VI_SUCCESS_EVENT_EN, viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    EXPECT_EQ(VI_SUCCESS, viDisableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_ALL_MECH));
    EXPECT_EQ(VI_SUCCESS, viUninstallHandler(vi_, VI_EVENT_SERVICE_REQ, JustRecord, &seen));
    EXPECT_EQ(VI_ERROR_INV_HNDLR_REF,
              viUninstallHandler(vi_, VI_EVENT_SERVICE_REQ, JustRecord, &seen));
}

// A failed operation calls the exception handlers, the newest first, until
// one returns VI_SUCCESS_NCHAIN; the event names the operation and its status.
TEST_F(EventMechanisms, FailureRaisesTheExceptionEvent) {
    Seen seen, chained;
    EXPECT_EQ(VI_ERROR_NSUP_MECH, viEnableEvent(vi_, VI_EVENT_EXCEPTION, VI_QUEUE, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi_, VI_EVENT_EXCEPTION, JustRecord, &seen));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi_, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 50));
    ViStatus st = VI_SUCCESS;
    vtxtest::visaRead(vi_, 16, &st);  // nothing was asked
    EXPECT_EQ(VI_ERROR_TMO, st);
    ASSERT_TRUE(seen.waitFor(1, milliseconds(3000)));
    {
        std::lock_guard<std::mutex> guard(seen.m);
        EXPECT_EQ(VI_EVENT_EXCEPTION, seen.types[0]);
        EXPECT_EQ(VI_ERROR_TMO, seen.statuses[0]);
        EXPECT_EQ("viRead", seen.operNames[0]);
    }
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi_, VI_EVENT_EXCEPTION, StopsTheChain, &chained));
    vtxtest::visaRead(vi_, 16, &st);
    ASSERT_TRUE(chained.waitFor(1, milliseconds(3000)));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(1u, seen.count()) << "the chain ended at the newer handler";
    EXPECT_EQ(VI_SUCCESS, viUninstallHandler(vi_, VI_EVENT_EXCEPTION, VI_ANY_HNDLR, nullptr));
}

// A handler may close its own session; the close does not wait for it.
TEST_F(EventMechanisms, HandlerClosesItsOwnSession) {
    static std::mutex m;
    static std::condition_variable cv;
    static ViStatus closed = VI_ERROR_SYSTEM_ERROR;
    const ViHndlr closer = [](ViSession vi, ViEventType, ViEvent, ViAddr) -> ViStatus {
        const ViStatus st = viClose(vi);
        std::lock_guard<std::mutex> guard(m);
        closed = st;
        cv.notify_all();
        return VI_SUCCESS;
    };
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, closer, nullptr));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, vtxtest::visaWrite(vi_, "*SRE 16\n"));
    ASSERT_EQ(VI_SUCCESS, vtxtest::visaWrite(vi_, "*IDN?\n"));
    std::unique_lock<std::mutex> guard(m);
    ASSERT_TRUE(
        cv.wait_for(guard, milliseconds(3000), [] { return closed != VI_ERROR_SYSTEM_ERROR; }));
    EXPECT_EQ(VI_SUCCESS, closed);
    ViUInt32 tmo = 0;
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viGetAttribute(vi_, VI_ATTR_TMO_VALUE, &tmo));
}

struct Completion {
    ViStatus status = VI_SUCCESS;
    ViJobId job = VI_NULL;
    ViUInt32 count = 0;
    ViBuf buffer = nullptr;
    char oper[256] = "";
};

Completion nextCompletion(ViSession vi, ViUInt32 timeoutMs, ViStatus *waited) {
    Completion c;
    ViEvent event = VI_NULL;
    *waited = viWaitOnEvent(vi, VI_EVENT_IO_COMPLETION, timeoutMs, nullptr, &event);
    if (*waited < VI_SUCCESS) return c;
    viGetAttribute(event, VI_ATTR_STATUS, &c.status);
    viGetAttribute(event, VI_ATTR_JOB_ID, &c.job);
    viGetAttribute(event, VI_ATTR_RET_COUNT_32, &c.count);
    viGetAttribute(event, VI_ATTR_BUFFER, &c.buffer);
    viGetAttribute(event, VI_ATTR_OPER_NAME, c.oper);
    viClose(event);
    return c;
}

// Jobs run in order on the library's thread; each completion tells its job.
TEST_F(EventMechanisms, AsynchronousTransfersCompleteInOrder) {
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi_, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL));
    static const char kQuery[] = "*IDN?\n";
    ViByte reply[256] = {};
    ViJobId writeJob = VI_NULL, readJob = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viWriteAsync(vi_, reinterpret_cast<ViConstBuf>(kQuery), sizeof kQuery - 1,
                                       &writeJob));
    ASSERT_EQ(VI_SUCCESS, viReadAsync(vi_, reply, sizeof reply, &readJob));
    EXPECT_NE(VI_NULL, writeJob);
    EXPECT_NE(writeJob, readJob);
    ViStatus st = VI_SUCCESS;
    Completion w = nextCompletion(vi_, 3000, &st);
    ASSERT_LE(VI_SUCCESS, st);
    EXPECT_EQ(writeJob, w.job);
    EXPECT_EQ(VI_SUCCESS, w.status);
    EXPECT_EQ(sizeof kQuery - 1, w.count);
    EXPECT_STREQ("viWriteAsync", w.oper);
    Completion r = nextCompletion(vi_, 3000, &st);
    ASSERT_LE(VI_SUCCESS, st);
    EXPECT_EQ(readJob, r.job);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ(reply, r.buffer);
    EXPECT_EQ(kIdn, std::string(reinterpret_cast<char *>(reply), r.count));
}

// viTerminate ends a waiting job at once and marks a running one; both
// complete with VI_ERROR_ABORT, the running one once its transfer returns.
TEST(AsynchronousTransfers, TerminateAbortsWaitingAndRunningJobs) {
    Bench bench(Road::hislip, {"--delay-ms", "400"});
    ASSERT_TRUE(bench.sim->ok()) << bench.sim->error();
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, vtxtest::visaOpen(rm, bench.resource, &vi, 2000));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, vtxtest::visaWrite(vi, "*IDN?\n"));
    ViByte first[256], second[16];
    ViJobId running = VI_NULL, waiting = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viReadAsync(vi, first, sizeof first, &running));  // the reply is late
    ASSERT_EQ(VI_SUCCESS, viReadAsync(vi, second, sizeof second, &waiting));
    std::this_thread::sleep_for(milliseconds(100));  // the first has started
    EXPECT_EQ(VI_SUCCESS, viTerminate(vi, VI_NULL, waiting));
    EXPECT_EQ(VI_SUCCESS, viTerminate(vi, VI_NULL, running));
    EXPECT_EQ(VI_ERROR_INV_JOB_ID, viTerminate(vi, VI_NULL, waiting + 1000));
    EXPECT_EQ(VI_ERROR_INV_DEGREE, viTerminate(vi, 1, running));
    ViStatus st = VI_SUCCESS;
    Completion a = nextCompletion(vi, 3000, &st);
    ASSERT_LE(VI_SUCCESS, st);
    EXPECT_EQ(waiting, a.job);
    EXPECT_EQ(VI_ERROR_ABORT, a.status);
    EXPECT_EQ(0u, a.count);
    Completion b = nextCompletion(vi, 3000, &st);
    ASSERT_LE(VI_SUCCESS, st);
    EXPECT_EQ(running, b.job);
    EXPECT_EQ(VI_ERROR_ABORT, b.status);
    EXPECT_EQ(VI_SUCCESS, viClose(rm));
}

}  // namespace
