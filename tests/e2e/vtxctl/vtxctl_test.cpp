// vtxctl run as a person or a script runs it: real processes, the built
// plug-in, vtxsim on a loopback port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/support/sim_process.h"

namespace {

using vtxe2e::Finished;
using vtxe2e::runToEnd;

Finished vtxctl(const std::vector<std::string> &args, const vtxe2e::Environment &env = {}) {
    return runToEnd(VTXCTL_PATH, args, env);
}

std::vector<nlohmann::json> jsonLines(const std::string &out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        EXPECT_NO_THROW(lines.push_back(nlohmann::json::parse(line)));
    }
    return lines;
}

TEST(Vtxctl, SimDemoPrintsEveryStepAndItsReadings) {
    const Finished f = vtxctl({"--sim", "demo"});
    ASSERT_EQ(f.exitCode, 0) << f.out << f.err;
    for (const char *expected :
         {"open", "set voltage", "12.3456 V", "1.5000 A", "output", "measure voltage", "12.346 V",
          "measure current", " A", "stand-by", "close", "Demo finished"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(f.out.find(expected), std::string::npos) << f.out;
    }
}

TEST(Vtxctl, JsonOutputIsOneObjectPerLine) {
    const Finished f = vtxctl({"--sim", "--json", "set-voltage", "5", "set-current", "2", "output",
                               "on", "read-voltage", "read-current", "query", "*IDN?"});
    ASSERT_EQ(f.exitCode, 0) << f.out << f.err;
    const std::vector<nlohmann::json> lines = jsonLines(f.out);
    ASSERT_EQ(lines.size(), 6u) << f.out;
    for (const nlohmann::json &line : lines) EXPECT_TRUE(line.at("ok").get<bool>()) << line;
    EXPECT_EQ(lines[3].at("command"), "read-voltage");
    EXPECT_NEAR(lines[3].at("volts").get<double>(), 5.0, 0.001);
    EXPECT_GT(lines[4].at("amps").get<double>(), 0.0);
    EXPECT_EQ(lines[5].at("sent"), "*IDN?");
    EXPECT_EQ(lines[5].at("reply").get<std::string>().rfind("Veltrix Co", 0), 0u) << lines[5];
}

TEST(Vtxctl, FailingCommandPrintsTheMessageAndExitsNonZero) {
    // A supply answers at address 5 only; vtxctl is pointed at 9.
    vtxtest::SimProcess sim({"--gateway", "--addresses", "5"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    const vtxe2e::Environment env = {{"VTX_VISA_LIBRARY", "bundled"},
                                     {"VTX_VISA_GPIB0", sim.gatewayAddress()}};
    const Finished text = vtxctl({"--gpib", "0::9", "read-voltage"}, env);
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.err.find("Driver Message:\n"), std::string::npos) << text.err;

    const Finished json = vtxctl({"--json", "--gpib", "0::9", "read-voltage"}, env);
    EXPECT_EQ(json.exitCode, 1);
    const std::vector<nlohmann::json> lines = jsonLines(json.out);
    ASSERT_EQ(lines.size(), 1u) << json.out;
    EXPECT_FALSE(lines[0].at("ok").get<bool>());
    EXPECT_EQ(lines[0].at("error").get<std::string>().rfind("Driver Message:\n", 0), 0u);
}

TEST(Vtxctl, UsageErrorsOpenNothingAndExitTwo) {
    struct Row {
        const char *name;
        std::vector<std::string> args;
    } rows[] = {
        {"no command", {"--sim"}},
        {"unknown command", {"--sim", "explode"}},
        {"missing value", {"--sim", "set-voltage"}},
        {"bad number", {"set-voltage", "12,5"}},
        {"bad output state", {"output", "maybe"}},
        {"bad gpib", {"--gpib", "0:5", "open"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Finished f = vtxctl(row.args);
        EXPECT_EQ(f.exitCode, 2);
        EXPECT_NE(f.err.find("usage: vtxctl"), std::string::npos) << f.err;
        EXPECT_EQ(f.out, "");
    }
}

TEST(Vtxctl, SigtermStopsTheSimulatorChild) {
    vtxe2e::ChildProcess run(VTXCTL_PATH,
                             {"--sim", "monitor", "--interval", "0.05", "--count", "100000"});
    ASSERT_TRUE(run.started());
    // The header, then a first sample: the simulator is up and answering.
    ASSERT_TRUE(run.readLine(30000).has_value());
    ASSERT_TRUE(run.readLine(30000).has_value());
    const std::vector<pid_t> children = vtxe2e::childrenOf(run.pid());
    ASSERT_EQ(children.size(), 1u);
    run.signal(SIGTERM);
    const Finished f = run.finish(30000);
    EXPECT_EQ(f.exitCode, 128 + SIGTERM) << f.err;
    struct stat info;
    EXPECT_NE(stat(("/proc/" + std::to_string(children[0])).c_str(), &info), 0)
        << "vtxsim outlived vtxctl";
}

}  // namespace
