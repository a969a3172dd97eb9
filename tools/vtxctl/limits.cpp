// Reading the supply's present limits.
#include "tools/vtxctl/limits.h"

#include <algorithm>
#include <cmath>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/report.h"

namespace {

// What the error record ends with for a value the driver's range refused.
bool refusedByRange(const std::string &message, bool voltage) {
    const std::string tail = voltage ? "\nVoltage" : "\nCurrent";
    return message.size() > tail.size() &&
           message.compare(message.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<double> queryNumber(Supply &supply, const char *query) {
    std::string reply;
    double value = 0;
    if (!supply.query(query, reply) || !parseNumber(reply, value) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

double sentSetpoint(double value) {
    const double asSent = static_cast<float>(value);
    double rounded = 0;
    return parseNumber(fixedDecimal(asSent, 3), rounded) ? rounded : asSent;
}

std::optional<double> presentLimit(Supply &supply, bool voltage) {
    const std::optional<double> maximum = queryNumber(supply, voltage ? "VOLT?MAX" : "CURR?MAX");
    if (!maximum) return std::nullopt;
    const std::optional<double> level =
        queryNumber(supply, voltage ? "SOUR:VOLT:PROT?" : "SOUR:CURR:PROT?");
    return level ? std::min(*maximum, *level) : maximum;
}

std::string limitHint(Supply &supply, const std::string &message, bool voltage) {
    if (!refusedByRange(message, voltage)) return "";
    const std::optional<double> limit = presentLimit(supply, voltage);
    if (!limit) return "";
    return std::string("the supply's present ") + (voltage ? "voltage" : "current") + " limit is " +
           fixedDecimal(*limit, 3) + (voltage ? " V" : " A") +
           " (the smaller of its rating and its protection level); setpoints from 0 to it "
           "are accepted";
}
