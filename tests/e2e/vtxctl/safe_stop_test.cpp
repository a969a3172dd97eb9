// A run cut short by a signal leaves the supply it opened stood by.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "tests/e2e/vtxctl/vtxctl_fixture.h"

namespace {

using vtxctltest::LoggedSim;
using vtxe2e::ChildProcess;
using vtxe2e::Finished;

// The simulator's log after the output went on.
std::string logAfterOutputOn(const std::string &log) {
    const size_t on = log.rfind("<- \"OUTP:START\"");
    return on == std::string::npos ? "" : log.substr(on);
}

// Starts `output on monitor --count 0` and waits for its first sample.
void startMonitoring(ChildProcess &run) {
    ASSERT_TRUE(run.started());
    for (int line = 0; line < 5; ++line)  // set-voltage, set-current, output, header, sample
        ASSERT_TRUE(run.readLine(30000).has_value()) << "line " << line;
}

const std::vector<std::string> kMonitorRun = {"set-voltage", "5",          "set-current", "1",
                                              "output",      "on",         "monitor",     "--count",
                                              "0",           "--interval", "0.05"};

TEST(VtxctlSafeStop, SignalDuringMonitorStandsTheSupplyBy) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        LoggedSim sim;
        ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
        ChildProcess run(VTXCTL_PATH, kMonitorRun, sim.env());
        startMonitoring(run);
        run.signal(signalNumber);
        const Finished f = run.finish(30000);
        EXPECT_EQ(f.exitCode, 128 + signalNumber) << f.err;
        EXPECT_NE(f.err.find("GPIB0::5::0 (slot 0) stood by: 0 V, output off"), std::string::npos)
            << f.err;
        const std::string log = sim.logAfterClientsLeft();
        const std::string after = logAfterOutputOn(log);
        const size_t zero = after.find("<- \"SOUR:VOLT 0.000\"");
        ASSERT_NE(zero, std::string::npos) << log;
        EXPECT_NE(after.find("<- \"OUTP:STOP\"", zero), std::string::npos) << after;
    }
}

// A controller that stalls (the simulator stopped) takes the writes into its
// socket buffer and answers nothing: vtxctl must not claim the stand-by, and
// it must exit within its bound with the status that says so. A signal
// between samples finds the stand-by sent and its confirmation timing out; a
// signal during a reading that is stuck leaves the stand-by to the bound.
TEST(VtxctlSafeStop, StalledSupplyIsNeverReportedStoodBy) {
    const struct Row {
        const char *name;
        const char *interval;
        int stalledMsBeforeSignal;
        const char *told;
    } rows[] = {
        {"signal between samples", "2", 0, "stand-by sent but not confirmed"},
        {"signal during a reading", "0.05", 300, "no confirmation of the stand-by within 8 s"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LoggedSim sim;
        ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
        std::vector<std::string> args = kMonitorRun;
        args.back() = row.interval;
        ChildProcess run(VTXCTL_PATH, args, sim.env());
        startMonitoring(run);
        ASSERT_EQ(kill(sim.sim.pid(), SIGSTOP), 0);
        usleep(row.stalledMsBeforeSignal * 1000);
        run.signal(SIGINT);
        const auto signalled = std::chrono::steady_clock::now();
        const Finished f = run.finish(60000);
        const auto took = std::chrono::steady_clock::now() - signalled;
        kill(sim.sim.pid(), SIGCONT);
        EXPECT_EQ(f.exitCode, 3) << f.err;
        EXPECT_EQ(f.err.find("stood by"), std::string::npos) << f.err;
        EXPECT_NE(f.err.find(row.told), std::string::npos) << f.err;
        EXPECT_NE(f.err.find("the supply may still be on"), std::string::npos) << f.err;
        // The bound is 8 s from the signal; the margin is the machine's, not vtxctl's.
        EXPECT_LT(took, std::chrono::seconds(20)) << f.err;
    }
}

// A time-out is told as a time-out: the error queue that could not be read
// is never called empty.
TEST(VtxctlSafeStop, ErrorQueueThatTimesOutIsNotCalledEmpty) {
    LoggedSim sim;
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    ChildProcess run(VTXCTL_PATH, kMonitorRun, sim.env());
    startMonitoring(run);
    ASSERT_EQ(kill(sim.sim.pid(), SIGSTOP), 0);
    const Finished f = run.finish(60000);
    kill(sim.sim.pid(), SIGCONT);
    EXPECT_EQ(f.exitCode, 1) << f.err;
    EXPECT_NE(f.err.find("Timeout expired"), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("hint: SYST:ERR? timed out too"), std::string::npos) << f.err;
    EXPECT_EQ(f.err.find("error queue is empty"), std::string::npos) << f.err;
}

TEST(VtxctlSafeStop, KeepStateLeavesTheOutputOn) {
    LoggedSim sim;
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    std::vector<std::string> args = {"--keep-state"};
    args.insert(args.end(), kMonitorRun.begin(), kMonitorRun.end());
    ChildProcess run(VTXCTL_PATH, args, sim.env());
    startMonitoring(run);
    run.signal(SIGINT);
    const Finished f = run.finish(30000);
    EXPECT_EQ(f.exitCode, 128 + SIGINT);
    EXPECT_NE(f.err.find("left as it is (--keep-state)"), std::string::npos) << f.err;
    const std::string after = logAfterOutputOn(sim.logAfterClientsLeft());
    EXPECT_EQ(after.find("OUTP:STOP"), std::string::npos) << after;
    EXPECT_EQ(after.find("SOUR:VOLT 0.000"), std::string::npos) << after;
}

TEST(VtxctlSafeStop, SecondSignalExitsWithoutWaitingForTheSupply) {
    // Every reply comes a second late, so the first signal finds vtxctl
    // waiting for a reading; the second must not wait for it.
    LoggedSim sim({"--delay-ms", "1000"});
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    ChildProcess run(VTXCTL_PATH, {"monitor", "--count", "0"}, sim.env());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readLine(60000).has_value());  // the header: open done
    const std::string asked = "<- \"MEAS:VOLT?\"";
    ASSERT_NE(sim.logShowing(asked).find(asked), std::string::npos) << sim.log();
    run.signal(SIGINT);
    ASSERT_TRUE(run.waitDelivered(SIGINT, 10000));
    run.signal(SIGINT);
    const Finished f = run.finish(30000);
    EXPECT_EQ(f.exitCode, 128 + SIGINT);
    EXPECT_NE(f.err.find("second signal: exiting at once"), std::string::npos) << f.err;
}

}  // namespace
