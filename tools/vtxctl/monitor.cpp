// The monitor's schedule: sample n is due at start + n * interval, an
// absolute deadline, so that the time a sample takes never shifts the next.
#include "tools/vtxctl/monitor.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "tools/vtxctl/csv_writer.h"
#include "tools/vtxctl/diagnosis.h"
#include "tools/vtxctl/interrupt.h"
#include "tools/vtxctl/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// A sample that starts this much after its deadline is reported as late.
Seconds latenessAllowed(Seconds interval) {
    return std::min(interval * 0.25, Seconds(0.1));
}

const std::vector<int> kWidths = {7, 26, 12, 13, 13, 6};

struct Sample {
    int64_t number = 0;
    std::string time;
    double elapsed = 0;
    float volts = 0;
    float amps = 0;
    bool late = false;
};

class MonitorOutput {
  public:
    MonitorOutput(const Reporter &report, CsvWriter &csv)
        : report_(report),
          csv_(csv),
          table_(!csv.toStdout()),
          live_(table_ && !report.json() && !report.quiet() && isTerminal(stdout)),
          line_(stdout) {}

    void header() {
        if (csv_.isOpen()) csv_.row({"sample", "time", "elapsed_s", "volts", "amps", "late"});
        if (table_ && !live_ && !report_.json())
            report_.row("monitor",
                        {"sample", "time (UTC)", "elapsed (s)", "voltage (V)", "current (A)", ""},
                        kWidths, {});
    }

    // False when the CSV can no longer be written.
    bool add(const Sample &s) {
        // Every digit the supply sent, at least three decimals.
        const std::string volts = measuredText(s.volts, 3), amps = measuredText(s.amps, 3);
        const std::string elapsed = fixedDecimal(s.elapsed, 3);
        if (live_)
            line_.show("sample " + std::to_string(s.number) + "  " + s.time + "  " + volts +
                       " V  " + amps + " A" + (s.late ? "  (late)" : ""));
        else if (table_)
            report_.row(
                "monitor",
                {std::to_string(s.number), s.time, elapsed, volts, amps, s.late ? "late" : ""},
                kWidths,
                {integerField("sample", static_cast<long>(s.number)), textField("time", s.time),
                 numberField("elapsed_s", s.elapsed, 3, "s"), floatField("volts", s.volts, 3, "V"),
                 floatField("amps", s.amps, 3, "A"), Field{"late", "", s.late}});
        return !csv_.isOpen() || csv_.row({std::to_string(s.number), s.time, elapsed, volts, amps,
                                           s.late ? "1" : "0"});
    }

  private:
    const Reporter &report_;
    CsvWriter &csv_;
    bool table_;  // the table goes to stdout unless the CSV does
    bool live_;   // one line updated in place, on a terminal
    LiveLine line_;
};

}  // namespace

std::string isoUtc(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    const time_t seconds = static_cast<time_t>(ms.count() / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms.count() % 1000));
    return text;
}

bool runMonitor(Supply &supply, const Reporter &report, const Command &command) {
    const MonitorOptions &m = command.monitor;
    CsvWriter csv;
    std::string error;
    if (!m.csvPath.empty() && !csv.open(m.csvPath, error)) {
        report.failure(command.name, "monitor", error);
        return false;
    }
    MonitorOutput output(report, csv);
    output.header();
    const Seconds interval(m.intervalSeconds);
    const Clock::time_point start = Clock::now();
    int64_t slot = 0;
    for (int64_t n = 1; m.count == 0 || n <= m.count; ++n) {
        const auto deadline = start + std::chrono::duration_cast<Clock::duration>(interval * slot);
        if (!waitUntil(deadline)) break;
        Sample s;
        s.number = n;
        const Clock::time_point takenAt = Clock::now();
        s.late = takenAt - deadline > latenessAllowed(interval);
        if (!supply.readVoltage(s.volts))
            return reportFailure(supply, report, command.name, "read voltage");
        if (!supply.readCurrent(s.amps))
            return reportFailure(supply, report, command.name, "read current");
        s.time = isoUtc(std::chrono::system_clock::now());
        s.elapsed = Seconds(takenAt - start).count();
        if (!output.add(s)) {
            report.failure(command.name, "monitor", "cannot write the CSV file " + m.csvPath);
            return false;
        }
        // A late sample (reported as such) is followed by the next slot that
        // can still be kept: the schedule skips what it missed instead of
        // catching up in a burst. An on-time sample is followed by the next
        // slot, so that a delay after it shows as a late sample too.
        const Seconds sinceStart = Clock::now() - start - latenessAllowed(interval);
        const auto missed = static_cast<int64_t>(std::floor(sinceStart / interval));
        slot = s.late ? std::max(slot + 1, missed + 1) : slot + 1;
    }
    return true;
}
