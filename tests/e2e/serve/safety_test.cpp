// What the bench server does for the supplies' safety: limits it reads from
// the bench file, stand-by on a stop signal, re-open (and so the safe state)
// after a supply stopped answering; and vtxctl --server, which reads a live
// supply without resetting it.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>

#include "tests/e2e/serve/serve_fixture.h"

namespace {

using nlohmann::json;
using servetest::eventually;
using servetest::ServedBench;

// The log from the last time the output of `gpib` went on.
std::string afterOutputOn(const std::string &log, const std::string &gpib) {
    const size_t on = log.rfind(gpib + " <- \"OUTP:START\"");
    return on == std::string::npos ? "" : log.substr(on);
}

void switchOn(const ServedBench &bench, const std::string &name, double volts) {
    ASSERT_EQ(bench.post("/api/v1/supplies/" + name + "/voltage", {{"volts", volts}})->status, 200);
    ASSERT_EQ(bench.post("/api/v1/supplies/" + name + "/current", {{"amps", 1}})->status, 200);
    ASSERT_EQ(bench.post("/api/v1/supplies/" + name + "/output", {{"on", true}})->status, 200);
}

TEST(ServeSafety, SigtermStandsEverySupplyBy) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    switchOn(bench, "a", 5);
    switchOn(bench, "c", 9);
    bench.server().signal(SIGTERM);
    const vtxe2e::Finished f = bench.server().finish(30000);
    EXPECT_EQ(f.exitCode, 128 + SIGTERM) << f.err;
    for (const char *name : {"a (GPIB0::5::0)", "b (GPIB0::6::0)", "c (GPIB1::7::0)"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(f.err.find(std::string(name) + " stood by: 0 V, output off"), std::string::npos)
            << f.err;
    }
    const std::string gateway = afterOutputOn(bench.gateway().text(), "gpib 5");
    EXPECT_NE(gateway.find("gpib 5 <- \"SOUR:VOLT 0.000\""), std::string::npos) << gateway;
    EXPECT_NE(gateway.find("gpib 5 <- \"OUTP:STOP\""), std::string::npos) << gateway;
    const std::string vxi = bench.vxi11().text();
    const std::string afterOn = vxi.substr(vxi.rfind("\"OUTP:START\""));
    EXPECT_NE(afterOn.find("\"OUTP:STOP\""), std::string::npos) << vxi;
    EXPECT_NE(access(bench.tokenFile().c_str(), F_OK), 0) << "the token file outlived the server";
}

TEST(ServeSafety, KeepStateLeavesTheOutputsOnButStillStopsInOrder) {
    ServedBench bench({"--keep-state"});
    ASSERT_TRUE(bench.ok()) << bench.why();
    switchOn(bench, "a", 5);
    bench.server().signal(SIGHUP);
    const vtxe2e::Finished f = bench.server().finish(30000);
    EXPECT_EQ(f.exitCode, 128 + SIGHUP) << f.err;
    EXPECT_NE(f.err.find("a (GPIB0::5::0) left as it is (--keep-state)"), std::string::npos)
        << f.err;
    EXPECT_EQ(afterOutputOn(bench.gateway().text(), "gpib 5").find("OUTP:STOP"), std::string::npos);
    EXPECT_NE(access(bench.tokenFile().c_str(), F_OK), 0);
}

TEST(ServeSafety, ASupplyThatStopsAnsweringIsDownThenOpenAgainInItsSafeState) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    switchOn(bench, "a", 5);
    bench.gateway().kill();
    ASSERT_TRUE(eventually([&] { return bench.supply("a")["up"] == false; }, 30000));
    const json down = bench.supply("a");
    EXPECT_NE(down["note"].get<std::string>().find("Down"), std::string::npos) << down.dump();
    EXPECT_FALSE(down["lastError"].get<std::string>().empty());
    auto metrics = bench.client()->Get("/metrics");
    EXPECT_NE(metrics->body.find("vtx_supply_up{station=\"test-bench\",supply=\"a\"} 0"),
              std::string::npos);
    auto refused = bench.post("/api/v1/supplies/a/output", {{"on", true}});
    EXPECT_EQ(refused->status, 503) << refused->body;

    ASSERT_TRUE(bench.gateway().restart()) << bench.gateway().sim->error();
    ASSERT_TRUE(eventually([&] { return bench.supply("a")["up"] == true; }, 30000))
        << bench.supply("a").dump();
    const json again = bench.supply("a");
    EXPECT_EQ(again["opens"], 2);
    EXPECT_FALSE(again["output"].get<bool>());
    EXPECT_EQ(again["voltsSet"], 0.0);
    EXPECT_NE(again["note"].get<std::string>().find("safe state"), std::string::npos);
    const std::string log = bench.gateway().text();
    const size_t current = log.find("gpib 5 <- \"SOUR:CURR 0.000\"");
    ASSERT_NE(current, std::string::npos) << log;
    const size_t volts = log.find("gpib 5 <- \"SOUR:VOLT 0.000\"", current);
    ASSERT_NE(volts, std::string::npos) << log;
    EXPECT_NE(log.find("gpib 5 <- \"OUTP:STOP\"", volts), std::string::npos) << log;
    EXPECT_EQ(bench.supply("c")["opens"], 1);  // the other road was left alone
}

TEST(ServeSafety, ALimitAboveTheSupplysRatingStopsTheServer) {
    ServedBench bench({}, 80);  // the simulated supply is rated 60 V
    EXPECT_FALSE(bench.ok());
    EXPECT_NE(bench.why().find("supplies[0].maxVolts: 80 V is above the rating of a (60 V)"),
              std::string::npos)
        << bench.why();
}

TEST(ServeBenchFile, RefusalsNameTheKeyAndTheReason) {
    const std::string dir = servetest::scratchDir();
    const struct {
        const char *text;
        const char *says;
    } cases[] = {
        {R"({"station": "s", "supplies": [{"name": "a", )"
         R"("gpib": {"primary": 5}, "maxVolts": 5, "maxAmps": 1, "colour": 1}]})",
         "supplies[0].colour: unknown key"},
        {R"({"station": "s", "supplies": [{"name": "a", "gpib": {"primary": 31}, "maxVolts": 5, "maxAmps": 1}]})",
         "supplies[0].gpib.primary: must be from 0 to 30"},
        {R"({"station": "s", "supplies": [{"name": "a", "gpib": {"primary": 5}, "maxVolts": "5", "maxAmps": 1}]})",
         "supplies[0].maxVolts: must be a number"},
        {R"({"station": "s", "supplies": [{"name": "a", "gpib": {"primary": 5}, "maxAmps": 1}]})",
         "supplies[0].maxVolts: missing"},
        {R"({"station": "s", "supplies": [{"name": "a", "gpib": {"primary": 5}, "maxVolts": 5, "maxAmps": 1},
             {"name": "a", "gpib": {"primary": 6}, "maxVolts": 5, "maxAmps": 1}]})",
         "supplies[1].name: \"a\" is taken"},
        {R"({"station": "s", "supplies": [{"name": "a", "gpib": {"primary": 5}, "maxVolts": 5, "maxAmps": 1},
             {"name": "b", "gpib": {"primary": 5, "secondary": 0}, "maxVolts": 5, "maxAmps": 1}]})",
         "supplies[1].gpib: another supply has this address"},
        {R"({"station": "s w", "supplies": []})", "station: may hold only"},
        {R"({"station": "s", "supplies": [{"name": "a"})", "not JSON"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        const std::string path = dir + "/bench.json";
        std::ofstream(path) << c.text;
        const vtxe2e::Finished f = vtxe2e::runToEnd(VTXCTL_PATH, {"serve", "--bench", path});
        EXPECT_EQ(f.exitCode, 2);
        // One line says it all.
        EXPECT_NE(f.err.substr(0, f.err.find('\n')).find(c.says), std::string::npos) << f.err;
    }
}

TEST(ServeRemote, ReadsASupplyAnotherCommandSwitchedOnAndTheOutputStaysOn) {
    ServedBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    // One run finds the token in the server's token file, the other in the environment.
    const vtxe2e::Environment fromFile = {{"XDG_RUNTIME_DIR", bench.runtimeDir()}};
    const vtxe2e::Environment fromEnv = {{"VTX_SERVER_TOKEN", bench.token()},
                                         {"XDG_RUNTIME_DIR", "/nonexistent"}};
    const vtxe2e::Finished on =
        vtxe2e::runToEnd(VTXCTL_PATH,
                         {"--server", bench.url(), "--supply", "a", "set-voltage", "5",
                          "set-current", "1", "output", "on"},
                         fromFile);
    ASSERT_EQ(on.exitCode, 0) << on.out << on.err;
    ASSERT_TRUE(eventually([&] { return bench.supply("a")["volts"] == 5.0; }));
    const vtxe2e::Finished read = vtxe2e::runToEnd(
        VTXCTL_PATH,
        {"--server", bench.url(), "--supply", "a", "read-voltage", "query", "OUTP?", "bench"},
        fromEnv);
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_NE(read.out.find("5.000 V"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("START"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("test-bench"), std::string::npos) << read.out;
    EXPECT_TRUE(bench.supply("a")["output"].get<bool>());
    EXPECT_EQ(afterOutputOn(bench.gateway().text(), "gpib 5").find("OUTP:STOP"), std::string::npos);

    const vtxe2e::Finished refused = vtxe2e::runToEnd(
        VTXCTL_PATH, {"--server", bench.url(), "--supply", "a", "set-voltage", "40"}, fromEnv);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("above the bench limit"), std::string::npos) << refused.err;
}

}  // namespace
