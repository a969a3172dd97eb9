// The sweep.
#include "tools/vtxctl/sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "tools/vtxctl/csv_writer.h"
#include "tools/vtxctl/diagnosis.h"
#include "tools/vtxctl/interrupt.h"
#include "tools/vtxctl/limits.h"
#include "tools/vtxctl/monitor.h"
#include "tools/vtxctl/safe_stop.h"
#include "tools/vtxctl/svg_plot.h"
#include "tools/vtxctl/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<int> kWidths = {6, 14, 13, 13, 6};

struct SweepRow {
    double setpoint = 0;
    float volts = 0;
    float amps = 0;
    std::string mode;  // "CV" or "CC"
};

// CV when the voltage follows its setpoint, CC when the current does: the
// supply holds one of the two at its setpoint and lets the load set the other.
// A margin of 5 mV (or mA) plus 0.2 % covers the supply's resolution.
std::string inferMode(bool voltageSweep, double setpoint, float volts, float amps) {
    const double measured = voltageSweep ? volts : amps;
    const bool follows = std::fabs(measured - setpoint) <= 0.005 + 0.002 * std::fabs(setpoint);
    return follows == voltageSweep ? "CV" : "CC";
}

class SweepOutput {
  public:
    SweepOutput(const Reporter &report, CsvWriter &csv, bool voltage)
        : report_(report),
          csv_(csv),
          voltage_(voltage),
          table_(!csv.toStdout()),
          progress_(!report.json() && !report.quiet() && isTerminal(stderr)),
          bar_(stderr) {}

    void header() {
        if (csv_.isOpen()) csv_.row({"step", setpointKey(), "volts", "amps", "mode"});
        if (table_ && !report_.json())
            report_.row("sweep",
                        {"step", voltage_ ? "setpoint (V)" : "setpoint (A)", "voltage (V)",
                         "current (A)", "mode"},
                        kWidths, {});
    }

    bool add(size_t step, const SweepRow &r) {
        bar_.clear();
        // The setpoint as sent (1 mV, 1 mA); the readings with every digit the supply sent.
        const std::string set = fixedDecimal(r.setpoint, 3);
        const std::string volts = measuredText(r.volts, 3), amps = measuredText(r.amps, 3);
        if (table_)
            report_.row("sweep", {std::to_string(step), set, volts, amps, r.mode}, kWidths,
                        {integerField("step", static_cast<long>(step)),
                         numberField(setpointKey(), r.setpoint, 3, voltage_ ? "V" : "A"),
                         floatField("volts", r.volts, 3, "V"), floatField("amps", r.amps, 3, "A"),
                         textField("mode", r.mode)});
        return !csv_.isOpen() || csv_.row({std::to_string(step), set, volts, amps, r.mode});
    }

    void progress(size_t done, size_t total, double secondsLeft) {
        if (progress_) bar_.show(progressBar(done, total, secondsLeft));
    }
    void done() { bar_.clear(); }

  private:
    // One name for the column and the JSON key, with its unit.
    const char *setpointKey() const { return voltage_ ? "setpoint_volts" : "setpoint_amps"; }

    const Reporter &report_;
    CsvWriter &csv_;
    bool voltage_;
    bool table_;
    bool progress_;
    LiveLine bar_;
};

std::string utcTitleTime(std::chrono::system_clock::time_point at) {
    std::string iso = isoUtc(at);  // 2026-12-22T07:31:20.964Z
    return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
}

Plot sweepPlot(const SweepOptions &s, const std::vector<SweepRow> &rows, size_t planned,
               const std::string &idn, std::chrono::system_clock::time_point started) {
    const char *unit = s.voltage ? "V" : "A";
    Plot plot;
    plot.title = std::string(s.voltage ? "Voltage" : "Current") + " sweep " + plainNumber(s.from) +
                 " to " + plainNumber(s.to) + " " + unit + ", step " + plainNumber(s.step) + " " +
                 unit;
    if (s.limit)
        plot.title += s.voltage ? ", current limit " + plainNumber(*s.limit) + " A"
                                : ", voltage limit " + plainNumber(*s.limit) + " V";
    plot.subtitle = idn + "  -  " + utcTitleTime(started);
    plot.xLabel = s.voltage ? "Voltage setpoint" : "Current setpoint";
    plot.xUnit = unit;
    plot.leftLabel = "Measured voltage";
    plot.leftUnit = "V";
    plot.rightLabel = "Measured current";
    plot.rightUnit = "A";
    PlotSeries volts{"Measured voltage (V)", "#1f5fa8", false, {}};
    PlotSeries amps{"Measured current (A)", "#d2561e", true, {}, true};
    bool anyCc = false;
    for (const SweepRow &r : rows) {
        plot.x.push_back(r.setpoint);
        volts.values.push_back(r.volts);
        amps.values.push_back(r.amps);
        plot.shaded.push_back(r.mode == "CC");
        anyCc |= r.mode == "CC";
    }
    plot.series = {volts, amps};
    if (rows.size() < planned)
        plot.stopNote =
            "interrupted at step " + std::to_string(rows.size()) + " of " + std::to_string(planned);
    if (anyCc) plot.shadedLabel = "CC: current limited";
    return plot;
}

bool writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return !out.fail();
}

// The limit first, so that the output never sees the first step without it.
// Without one, a limit of 0 (as every open leaves it) pins the output at 0:
// the sweep runs as asked, and the person is told why it will read nothing.
bool applyLimit(Supply &supply, const SweepOptions &s) {
    if (s.limit) return s.voltage ? supply.setCurrent(*s.limit) : supply.setVoltage(*s.limit);
    if (s.voltage && supply.ampsSet() == 0)
        std::fprintf(stderr,
                     "vtxctl: warning: the current setpoint is 0 A, so the output stays "
                     "near 0 V; give --current-limit A\n");
    if (!s.voltage && supply.voltsSet() == 0)
        std::fprintf(stderr,
                     "vtxctl: warning: the voltage setpoint is 0 V, so no current "
                     "flows; give --voltage-limit V\n");
    return true;
}

// Sets one step, waits, measures. The output goes on with the first step.
bool measureStep(Supply &supply, const SweepOptions &s, size_t index, double setpoint,
                 SweepRow &row, std::string &failedStep) {
    failedStep = "set step " + plainNumber(setpoint);
    if (!(s.voltage ? supply.setVoltage(setpoint) : supply.setCurrent(setpoint))) return false;
    failedStep = "output on";
    if (index == 0 && !supply.setOutput(true)) return false;
    if (!waitUntil(Clock::now() + std::chrono::milliseconds(s.settleMs))) return true;
    row.setpoint = setpoint;
    failedStep = "read voltage";
    if (!supply.readVoltage(row.volts)) return false;
    failedStep = "read current";
    if (!supply.readCurrent(row.amps)) return false;
    row.mode = inferMode(s.voltage, setpoint, row.volts, row.amps);
    return true;
}

// The setpoints the sweep will send: a step finer than the driver's 1 mV /
// 1 mA becomes that step (with a warning that names it), every point is the
// value as sent, and a point that rounds onto its neighbour is sent once.
std::vector<double> plannedPoints(const SweepOptions &s) {
    double step = s.step;
    if (step < kSetpointQuantum) {
        const char *unit = s.voltage ? "V" : "A";
        std::fprintf(stderr,
                     "vtxctl: warning: a step of %s %s is finer than the 1 m%s the supply is set "
                     "in; the sweep steps by %s %s\n",
                     plainNumber(step).c_str(), unit, unit,
                     fixedDecimal(kSetpointQuantum, 3).c_str(), unit);
        step = kSetpointQuantum;
    }
    std::vector<double> points;
    for (const double p : sweepPoints(s.from, s.to, step)) {
        const double sent = sentSetpoint(p);
        if (points.empty() || sent != points.back()) points.push_back(sent);
    }
    return points;
}

// The range and the other setpoint against the supply's present limits, before
// anything is set. "" when they fit (or a limit cannot be read: the driver
// still refuses what does not fit).
std::string outsideLimits(Supply &supply, const SweepOptions &s,
                          const std::vector<double> &points) {
    const auto above = [&supply](double value, bool voltage, const std::string &what) {
        const std::optional<double> limit = presentLimit(supply, voltage);
        if (!limit || value <= sentSetpoint(*limit)) return std::string();
        const char *unit = voltage ? " V" : " A";
        return what + " " + plainNumber(value) + unit + " is above the supply's present " +
               (voltage ? "voltage" : "current") + " limit of " + fixedDecimal(*limit, 3) + unit +
               "; the sweep did not start";
    };
    const double highest = *std::max_element(points.begin(), points.end());
    std::string why = above(highest, s.voltage, s.to >= s.from ? "--to" : "--from");
    if (why.empty() && s.limit)
        why = above(*s.limit, !s.voltage, s.voltage ? "--current-limit" : "--voltage-limit");
    return why;
}

// After a failure the supply is stood by, and the person is told whether it
// was: "stood by" only when the supply confirmed it.
void standByAfterFailure(Supply &supply, const Reporter &report, const std::string &command) {
    std::string detail;
    const StandBy outcome = standByAndConfirm(supply, detail);
    if (report.json()) {
        const char *state = outcome == StandBy::Confirmed     ? "0 V, output off"
                            : outcome == StandBy::Unconfirmed ? "stand-by not confirmed"
                                                              : "stand-by failed";
        report.success(command, "stand-by",
                       {textField("state", state), Field{"after_failure", "", true}});
        return;
    }
    const std::string name = supply.resourceName();
    if (outcome == StandBy::Confirmed)
        std::fprintf(stderr, "vtxctl: the sweep stopped: %s stood by: 0 V, output off\n",
                     name.c_str());
    else if (outcome == StandBy::Unconfirmed)
        std::fprintf(stderr,
                     "vtxctl: the sweep stopped: %s: stand-by sent but not confirmed: the supply "
                     "may still be on\n%s\n",
                     name.c_str(), detail.c_str());
    else
        std::fprintf(stderr, "vtxctl: the sweep stopped, and the stand-by of %s failed too:\n%s\n",
                     name.c_str(), detail.c_str());
}

}  // namespace

std::vector<double> sweepPoints(double from, double to, double step) {
    const double span = std::fabs(to - from);
    const double direction = to >= from ? 1 : -1;
    const auto steps = static_cast<size_t>(std::floor(span / step + 1e-9));
    std::vector<double> points;
    for (size_t i = 0; i <= steps; ++i)
        points.push_back(from + direction * step * static_cast<double>(i));
    if (std::fabs(points.back() - to) > 1e-9 * std::max(1.0, std::fabs(to))) points.push_back(to);
    return points;
}

bool runSweep(Supply &supply, const Reporter &report, const Command &command) {
    const SweepOptions &s = command.sweep;
    const std::vector<double> points = plannedPoints(s);
    const auto started = std::chrono::system_clock::now();
    std::string idn, error;
    if (!supply.query("*IDN?", idn)) return reportFailure(supply, report, command.name, "*IDN?");
    if (const std::string why = outsideLimits(supply, s, points); !why.empty()) {
        report.failure(command.name, "sweep", why);
        return false;
    }
    CsvWriter csv;
    if (!s.csvPath.empty() && !csv.open(s.csvPath, error)) {
        report.failure(command.name, "sweep", error);
        return false;
    }
    if (!applyLimit(supply, s)) return reportFailure(supply, report, command.name, "set the limit");
    SweepOutput output(report, csv, s.voltage);
    output.header();
    std::vector<SweepRow> rows;
    bool ok = true;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < points.size() && ok && !commandShouldEnd(); ++i) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        output.progress(
            i, points.size(),
            i ? elapsed / static_cast<double>(i) * static_cast<double>(points.size() - i) : NAN);
        SweepRow row;
        std::string failedStep;
        if (!measureStep(supply, s, i, points[i], row, failedStep)) {
            output.done();
            ok = reportFailure(supply, report, command.name, failedStep);
            break;
        }
        if (commandShouldEnd()) break;
        rows.push_back(row);
        if (!output.add(i + 1, row)) {
            report.failure(command.name, "sweep", "cannot write the CSV file " + s.csvPath);
            ok = false;
        }
    }
    output.done();
    if (!s.plotPath.empty() && !rows.empty()) {
        if (writeFile(s.plotPath, renderSvg(sweepPlot(s, rows, points.size(), idn, started))))
            report.note("  plot written to " + s.plotPath);
        else {
            report.failure(command.name, "sweep", "cannot write the plot file " + s.plotPath);
            ok = false;
        }
    }
    // After a stop or a cancel the caller stands the supply by; after a
    // failure the stand-by is still tried (unless --leave-on), and told.
    if (commandShouldEnd()) return ok;
    if (!ok && s.leaveOn)
        std::fprintf(stderr, "vtxctl: the sweep stopped: %s left as it is (--leave-on)\n",
                     supply.resourceName().c_str());
    if (!ok && !s.leaveOn) standByAfterFailure(supply, report, command.name);
    if (!ok || s.leaveOn) return ok;
    if (!supply.standBy()) return reportFailure(supply, report, command.name, "stand-by");
    report.success(command.name, "stand-by", {textField("state", "0 V, output off")});
    return true;
}
