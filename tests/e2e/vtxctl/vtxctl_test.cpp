// vtxctl run as a person or a script runs it: real processes, the built
// plug-in, vtxsim on a loopback port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/e2e/vtxctl/vtxctl_fixture.h"
#include "vtx_version.h"

namespace {

using vtxctltest::firstLine;
using vtxctltest::vtxctl;
using vtxe2e::Finished;

std::vector<nlohmann::json> jsonLines(const std::string &out) {
    std::vector<nlohmann::json> parsed;
    for (const std::string &line : vtxctltest::lines(out)) {
        SCOPED_TRACE(line);
        EXPECT_NO_THROW(parsed.push_back(nlohmann::json::parse(line)));
    }
    return parsed;
}

TEST(Vtxctl, SimDemoPrintsEveryStepAndItsReadings) {
    const Finished f = vtxctl({"--sim", "demo"});
    ASSERT_EQ(f.exitCode, 0) << f.out << f.err;
    for (const char *expected :
         {"open", "set voltage", "12.346 V", "1.500 A", "output", "measure voltage", "12.346 V",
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

TEST(Vtxctl, FailingCommandPrintsTheMessageAndExitsOne) {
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

// Help and version answer on stdout with 0; a usage error is one line and the
// hint on stderr, exit 2, before anything (the simulator included) starts.
TEST(Vtxctl, CommandLinesAndTheirExitCodeAndFirstLine) {
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::string firstLine;  // of stdout for 0, of stderr for 2
    } rows[] = {
        {{"--help"}, 0, "usage: vtxctl [OPTIONS] COMMAND [ARG] [COMMAND [ARG] ...]"},
        {{"-h"}, 0, "usage: vtxctl [OPTIONS] COMMAND [ARG] [COMMAND [ARG] ...]"},
        {{"--version"}, 0, std::string("vtxctl ") + VTX_VERSION_STRING},
        {{"help"}, 0, "usage: vtxctl [OPTIONS] COMMAND [ARG] [COMMAND [ARG] ...]"},
        {{"help", "sweep"},
         0,
         "usage: vtxctl [OPTIONS] sweep voltage|current --from X --to Y --step S [options]"},
        {{"monitor", "--help"},
         0,
         "usage: vtxctl [OPTIONS] monitor [--interval S] [--count N] [--csv FILE|-]"},
        {{"--sim"}, 2, "vtxctl: no command given"},
        {{"--sim", "explode"}, 2, "vtxctl: unknown command 'explode'"},
        {{"-x", "open"}, 2, "vtxctl: unknown option '-x'"},
        {{"--gpib"}, 2, "vtxctl: option '--gpib' needs a value"},
        {{"--sim", "set-voltage"}, 2, "vtxctl: set-voltage needs an argument"},
        {{"set-voltage", "12,5"}, 2, "vtxctl: set-voltage needs a number, not '12,5'"},
        {{"output", "maybe"}, 2, "vtxctl: output needs 'on' or 'off', not 'maybe'"},
        {{"--sim", "monitor", "--interval", "0"},
         2,
         "vtxctl: monitor --interval needs seconds, more than 0 and at most 3600, not '0'"},
        {{"monitor", "--count", "-1"},
         2,
         "vtxctl: monitor --count needs a whole number, 0 (until interrupted) or more, not '-1'"},
        {{"monitor", "--rate", "5"}, 2, "vtxctl: monitor: unknown option '--rate'"},
        {{"--gpib", "0:5", "open"},
         2,
         "vtxctl: --gpib needs BOARD::PRIMARY[::SECONDARY] with addresses 0 to 30, not '0:5'"},
        {{"--sim", "--gpib", "-1::5", "open"},
         2,
         "vtxctl: --gpib needs BOARD::PRIMARY[::SECONDARY] with addresses 0 to 30, not '-1::5'"},
        {{"--sim", "--gpib", "0::5::31", "open"},
         2,
         "vtxctl: --gpib needs BOARD::PRIMARY[::SECONDARY] with addresses 0 to 30, not "
         "'0::5::31'"},
        {{"--gpib", "0::31", "open"},
         2,
         "vtxctl: --gpib needs BOARD::PRIMARY[::SECONDARY] with addresses 0 to 30, not '0::31'"},
        {{"sweep", "sideways"}, 2, "vtxctl: sweep needs 'voltage' or 'current', not 'sideways'"},
        {{"sweep", "voltage", "--from", "0", "--to", "5"}, 2, "vtxctl: sweep needs --step"},
        {{"sweep", "voltage", "--from", "0", "--to", "5", "--step", "0"},
         2,
         "vtxctl: sweep --step needs a number above 0"},
        {{"sweep", "current", "--from", "0", "--to", "1", "--step", "0.1", "--current-limit", "1"},
         2,
         "vtxctl: sweep current takes --voltage-limit"},
        {{"--gpib", "0::5", "--gpib", "0::7", "open"}, 2, "vtxctl: option '--gpib' given twice"},
        {{"monitor", "--count", "3", "--count", "4"},
         2,
         "vtxctl: monitor: option '--count' given twice"},
    };
    for (const Row &row : rows) {
        std::string joined;
        for (const std::string &a : row.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Finished f = vtxctl(row.args);
        EXPECT_EQ(f.exitCode, row.exitCode) << f.out << f.err;
        if (row.exitCode == 0) {
            EXPECT_EQ(firstLine(f.out), row.firstLine);
            EXPECT_EQ(f.err, "");
        } else {
            EXPECT_EQ(f.err, row.firstLine + "\ntry 'vtxctl --help'\n");
            EXPECT_EQ(f.out, "");
        }
    }
}

TEST(Vtxctl, UsageErrorInJsonModeIsJson) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--json", "explode"}, {"explode", "--json"}}) {
        const Finished f = vtxctl(args);
        EXPECT_EQ(f.exitCode, 2);
        const std::vector<nlohmann::json> lines = jsonLines(f.out);
        ASSERT_EQ(lines.size(), 1u) << f.out;
        EXPECT_FALSE(lines[0].at("ok").get<bool>());
        EXPECT_TRUE(lines[0].at("usage").get<bool>());
        EXPECT_EQ(lines[0].at("error"), "unknown command 'explode'");
        EXPECT_EQ(f.err, "");
    }
}

TEST(Vtxctl, VerboseShowsTheVisaTraceOnStderr) {
    const Finished f = vtxctl({"--sim", "-v", "read-voltage"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_NE(f.err.find("viOpen \"rm="), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("viWrite \"MEAS:VOLT?\""), std::string::npos) << f.err;
    EXPECT_EQ(f.out.find("viWrite"), std::string::npos);
}

TEST(Vtxctl, QuietPrintsOnlyReadings) {
    const Finished f = vtxctl(
        {"--sim", "-q", "set-voltage", "3", "set-current", "1", "output", "on", "read-voltage"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.out, "3.000 V\n");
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

// A refused setpoint keeps the plug-in's message and gains the limit it met.
TEST(Vtxctl, ARefusedSetpointNamesThePresentLimit) {
    const struct {
        const char *command, *value, *attribute, *hint;
    } rows[] = {
        {"set-voltage", "100", "Voltage", "hint: the supply's present voltage limit is 60.000 V"},
        {"set-current", "12.5", "Current", "hint: the supply's present current limit is 10.000 A"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        const Finished f = vtxctl({"--sim", row.command, row.value});
        EXPECT_EQ(f.exitCode, 1);
        const std::string message = std::string(row.command) +
                                    " failed:\nDriver Message:\nInvalid value for parameter or "
                                    "property.\nParameter 2 out of range, or error trying to set "
                                    "it.\n" +
                                    row.attribute + "\n" + row.hint;
        EXPECT_EQ(f.err.rfind("vtxctl: " + message, 0), 0u) << f.err;
    }
}

// The newcomer's first try reads 0 V since the open left 0 A: vtxctl says why.
TEST(Vtxctl, OutputOnWithZeroAmpsWarns) {
    const Finished bare =
        vtxctl({"--sim", "-q", "set-voltage", "5", "output", "on", "read-voltage"});
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_EQ(bare.out, "0.000 V\n");
    EXPECT_NE(bare.err.find("warning: the current setpoint is 0 A"), std::string::npos) << bare.err;
    const Finished set = vtxctl({"--sim", "-q", "set-current", "1", "output", "on"});
    EXPECT_EQ(set.err, "");
}

}  // namespace
