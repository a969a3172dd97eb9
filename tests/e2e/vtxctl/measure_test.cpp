// monitor and sweep against the simulator: schedules, CSV, the plot.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <regex>

#include "tests/e2e/vtxctl/vtxctl_fixture.h"

namespace {

using vtxctltest::lines;
using vtxctltest::readFile;
using vtxctltest::vtxctl;
using vtxe2e::Finished;

std::vector<std::string> splitCsv(const std::string &row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
}

// The rows of a CSV file after its header, split into fields.
std::vector<std::vector<std::string>> csvRows(const std::string &text, const std::string &header) {
    std::vector<std::string> all = lines(text);
    EXPECT_FALSE(all.empty());
    if (all.empty()) return {};
    EXPECT_EQ(all[0], header);
    EXPECT_NE(text.find("\r\n"), std::string::npos) << "RFC 4180 line ends";
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 1; i < all.size(); ++i) rows.push_back(splitCsv(all[i]));
    return rows;
}

constexpr char kMonitorHeader[] = "sample,time,elapsed_s,volts,amps,late";

TEST(VtxctlMonitor, CsvHasOneRowPerSampleWithUtcTimesInOrder) {
    const std::string csv = vtxctltest::scratchDir() + "/samples.csv";
    const Finished f = vtxctl({"--sim", "set-voltage", "2", "set-current", "1", "output", "on",
                               "monitor", "--count", "6", "--interval", "0.05", "--csv", csv});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    const auto rows = csvRows(readFile(csv), kMonitorHeader);
    ASSERT_EQ(rows.size(), 6u);
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    double previous = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 6u);
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_TRUE(std::regex_match(rows[i][1], iso)) << rows[i][1];
        if (i) {
            EXPECT_GE(rows[i][1], rows[i - 1][1]);
        }
        const double elapsed = std::stod(rows[i][2]);
        EXPECT_GT(elapsed, previous);
        previous = elapsed;
        EXPECT_EQ(rows[i][3], "2.000");
    }
}

TEST(VtxctlMonitor, CsvToStandardOutputIsTheOnlyOutput) {
    const Finished f =
        vtxctl({"--sim", "-q", "monitor", "--count", "3", "--interval", "0.02", "--csv", "-"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(csvRows(f.out, kMonitorHeader).size(), 3u) << f.out;
}

TEST(VtxctlMonitor, ADelayedSampleIsLateAndTheNextAreNotBunched) {
    const std::string csv = vtxctltest::scratchDir() + "/late.csv";
    const double interval = 0.1;
    vtxe2e::ChildProcess run(
        VTXCTL_PATH, {"--sim", "monitor", "--count", "10", "--interval", "0.1", "--csv", csv});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readLine(30000).has_value());  // header
    ASSERT_TRUE(run.readLine(30000).has_value());  // sample 1
    // Held up for four intervals: the samples due meanwhile cannot be taken.
    run.signal(SIGSTOP);
    usleep(400 * 1000);
    run.signal(SIGCONT);
    const Finished f = run.finish(30000);
    ASSERT_EQ(f.exitCode, 0) << f.err;
    const auto rows = csvRows(readFile(csv), kMonitorHeader);
    ASSERT_EQ(rows.size(), 10u);
    int late = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        late += rows[i][5] == "1";
        EXPECT_GT(std::stod(rows[i][2]) - std::stod(rows[i - 1][2]), interval / 2)
            << "samples bunched after the delay";
    }
    EXPECT_GE(late, 1) << readFile(csv);
}

// A 10 ohm load with a 1 A limit: Ohm's law up to 10 V, then constant current.
TEST(VtxctlSweep, VoltageSweepFollowsOhmsLawUpToTheCurrentLimit) {
    vtxctltest::LoggedSim sim({"--load-ohms", "10"});
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    const std::string dir = vtxctltest::scratchDir();
    const Finished f =
        vtxctl({"sweep", "voltage", "--from", "0", "--to", "12", "--step", "0.5", "--current-limit",
                "1", "--settle-ms", "0", "--csv", dir + "/sweep.csv", "--plot", dir + "/sweep.svg"},
               sim.env());
    ASSERT_EQ(f.exitCode, 0) << f.err;
    const auto rows = csvRows(readFile(dir + "/sweep.csv"), "step,setpoint_volts,volts,amps,mode");
    ASSERT_EQ(rows.size(), 25u);
    for (const auto &row : rows) {
        SCOPED_TRACE(row[1]);
        const double set = std::stod(row[1]), volts = std::stod(row[2]), amps = std::stod(row[3]);
        const double resolution = 0.0015;
        if (set <= 10) {
            EXPECT_NEAR(volts, set, resolution);
            EXPECT_NEAR(amps, volts / 10, resolution);
            EXPECT_EQ(row[4], "CV");
        } else {
            EXPECT_NEAR(amps, 1.0, resolution);
            EXPECT_NEAR(volts, 10.0, resolution);
            EXPECT_EQ(row[4], "CC");
        }
    }
    // Stood by at the end: the last commands set 0 V and switch the output off.
    const std::string log = sim.logAfterClientsLeft();
    const size_t last = log.rfind("<- \"SOUR:VOLT 0.000\"");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(log.find("<- \"OUTP:STOP\"", last), std::string::npos);
    EXPECT_GT(last, log.rfind("<- \"SOUR:VOLT 12.000\""));

    // The chart: well-formed XML with both series of 25 points, renderable.
    const std::string svg = dir + "/sweep.svg";
    const auto xpath = [&svg](const std::string &expr) {
        std::string value = vtxe2e::runToEnd("/usr/bin/xmllint", {"--xpath", expr, svg}).out;
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    };
    EXPECT_EQ(vtxe2e::runToEnd("/usr/bin/xmllint", {"--noout", svg}).exitCode, 0);
    EXPECT_EQ(xpath("count(//*[local-name()='g'][@class='series'])"), "2");
    EXPECT_EQ(xpath("count(//*[@id='series-measured-voltage-v']/*[local-name()='circle'])"), "25");
    EXPECT_EQ(xpath("count(//*[@id='series-measured-current-a']/*[local-name()='rect'])"), "25");
    EXPECT_NE(readFile(svg).find("VX4000-60-10"), std::string::npos) << "identity in the title";
    const Finished png = vtxe2e::runToEnd("/usr/bin/rsvg-convert", {svg, "-o", dir + "/sweep.png"});
    EXPECT_EQ(png.exitCode, 0) << png.err;
    EXPECT_GT(readFile(dir + "/sweep.png").size(), 1000u);
}

TEST(VtxctlSweep, CurrentSweepIsConstantCurrentUpToTheVoltageLimit) {
    const Finished f =
        vtxctl({"--sim", "-q", "sweep", "current", "--from", "0", "--to", "1", "--step", "0.25",
                "--voltage-limit", "5", "--settle-ms", "0", "--csv", "-"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    const auto rows = csvRows(f.out, "step,setpoint_amps,volts,amps,mode");
    ASSERT_EQ(rows.size(), 5u);
    // --sim's 7.5 ohm: 0.5 A gives 3.75 V, 0.75 A would need 5.625 V
    const char *modes[] = {"CC", "CC", "CC", "CV", "CV"};
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][4], modes[i]) << rows[i][1];
    EXPECT_EQ(f.err.find("warning"), std::string::npos) << f.err;
}

// An open leaves 0 A and 0 V: a sweep given no limit says why it reads 0.
TEST(VtxctlSweep, SweepWithoutALimitAfterAnOpenWarnsThatTheOutputStaysAtZero) {
    const struct {
        const char *quantity, *hint;
    } rows[] = {{"voltage", "give --current-limit A"}, {"current", "give --voltage-limit V"}};
    for (const auto &row : rows) {
        const Finished f = vtxctl({"--sim", "-q", "sweep", row.quantity, "--from", "0", "--to", "1",
                                   "--step", "1", "--settle-ms", "0"});
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_NE(f.err.find(row.hint), std::string::npos) << f.err;
    }
}

// With the CSV on standard output nothing else is there: the reports of the
// other commands go to standard error, and Python's csv module reads the file.
TEST(VtxctlCsv, CsvOnStandardOutputIsAllThatIsThere) {
    const std::string vtxctlPath = VTXCTL_PATH;
    const struct {
        const char *commands, *header, *reported;
    } rows[] = {
        {"set-voltage 5 set-current 1 output on monitor --count 3 --interval 0.02 --csv -",
         "sample,time,elapsed_s,volts,amps,late", "set-voltage      5.000 V"},
        {"sweep voltage --from 1 --to 2 --step 0.5 --current-limit 1 --settle-ms 0 --csv -",
         "step,setpoint_volts,volts,amps,mode", "stand-by         0 V, output off"},
    };
    const std::string reader =
        "import csv, sys\n"
        "rows = list(csv.DictReader(sys.stdin))\n"
        "print(','.join(rows[0].keys()))\n"
        "print(len(rows), rows[-1]['volts'], rows[-1]['amps'])\n";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.commands);
        const Finished f =
            vtxe2e::runToEnd("/bin/sh", {"-c", "'" + vtxctlPath + "' --sim " + row.commands +
                                                   " | python3 -c \"" + reader + "\""});
        ASSERT_EQ(f.exitCode, 0) << f.err;
        const std::vector<std::string> out = vtxctltest::lines(f.out);
        ASSERT_EQ(out.size(), 2u) << f.out;
        EXPECT_EQ(out[0], row.header);
        // The readings keep the supply's digits: 5 V and 2 V into --sim's 7.5 ohm.
        EXPECT_TRUE(out[1] == "3 5.000 0.666667" || out[1] == "3 2.000 0.266667") << out[1];
        EXPECT_NE(f.err.find(row.reported), std::string::npos) << f.err;
    }
}

// A step finer than the 1 mV the driver sends is warned of before the sweep
// starts, names the step it makes, and every reported setpoint is one sent.
TEST(VtxctlSweep, AStepFinerThanTheSetpointQuantumIsWarnedOfAndMade) {
    vtxctltest::LoggedSim sim;
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    const Finished f = vtxctl({"-q", "sweep", "voltage", "--from", "1", "--to", "1.003", "--step",
                               "0.0005", "--current-limit", "1", "--settle-ms", "0", "--csv", "-"},
                              sim.env());
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(vtxctltest::firstLine(f.err),
              "vtxctl: warning: a step of 0.0005 V is finer than the 1 mV the supply is set in; "
              "the sweep steps by 0.001 V");
    const auto rows = csvRows(f.out, "step,setpoint_volts,volts,amps,mode");
    ASSERT_EQ(rows.size(), 4u) << f.out;
    const char *sent[] = {"1.000", "1.001", "1.002", "1.003"};
    const std::string log = sim.logAfterClientsLeft();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][1], sent[i]);
        EXPECT_EQ(rows[i][2], sent[i]) << "the reading keeps its millivolts";
        EXPECT_NE(log.find(std::string("<- \"SOUR:VOLT ") + sent[i] + "\""), std::string::npos);
    }
}

// A range beyond the supply's limit is refused before anything is set; a
// failure half-way stands the supply by and says so.
TEST(VtxctlSweep, LimitsAreCheckedFirstAndAFailureHalfWayStandsTheSupplyBy) {
    vtxctltest::LoggedSim sim;
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    const Finished refused = vtxctl(
        {"sweep", "voltage", "--from", "50", "--to", "100", "--step", "10", "--current-limit", "1"},
        sim.env());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "vtxctl: sweep failed:\n--to 100 V is above the supply's present voltage limit of "
              "60.000 V; the sweep did not start\n");
    const std::string log = sim.logAfterClientsLeft();
    EXPECT_EQ(log.find("SOUR:VOLT 50"), std::string::npos) << log;
    EXPECT_EQ(log.find("OUTP:START"), std::string::npos) << log;

    // The gateway drops the connection half-way; the stand-by reconnects.
    vtxctltest::LoggedSim dropping({"--drop-after", "50"});
    ASSERT_TRUE(dropping.sim.ok()) << dropping.sim.error();
    const std::string svg = vtxctltest::scratchDir() + "/stopped.svg";
    const Finished stopped =
        vtxctl({"-q", "sweep", "voltage", "--from", "0", "--to", "5", "--step", "0.5",
                "--current-limit", "1", "--settle-ms", "0", "--plot", svg},
               dropping.env());
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_NE(stopped.err.find("\nvtxctl: the sweep stopped: GPIB0::5::0 stood by: 0 V, output "
                               "off\n"),
              std::string::npos)
        << stopped.err;
    // The chart of what was measured says so, rings the last point, and gives the
    // currents (below 1 A) in mA.
    const std::string chart = readFile(svg);
    EXPECT_NE(chart.find("(interrupted at step "), std::string::npos);
    EXPECT_NE(chart.find("<g class=\"stopped\""), std::string::npos);
    EXPECT_NE(chart.find("Measured current (mA)"), std::string::npos);
    EXPECT_NE(chart.find("Measured voltage (V)"), std::string::npos);
}

}  // namespace
