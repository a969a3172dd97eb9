// A run cut short by a signal leaves the supply it opened stood by.
#include <gtest/gtest.h>
#include <signal.h>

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
