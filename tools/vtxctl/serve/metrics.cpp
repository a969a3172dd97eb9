// One family per quantity, one sample per supply, labelled by station and
// supply. Names, units and suffixes follow Prometheus's conventions.
#include "tools/vtxctl/serve/metrics.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Family {
    const char *name;  // without "_total" for counters
    const char *type;
    const char *unit;  // "" none
    const char *help;
    std::function<double(const SupplyState &)> value;
    bool onlyWithReading = false;  // no sample until the first reading
};

// Readings are 32-bit floats: nine digits hold them; Unix times get
// microseconds, counters every digit.
std::string real(double v) {
    char text[40];
    std::snprintf(text, sizeof text, v >= 1e6 || v <= -1e6 ? "%.6f" : "%.9g", v);
    return text;
}

}  // namespace

std::string openMetrics(const BenchOwner &owner) {
    const std::vector<Family> families = {
        {"vtx_supply_up", "gauge", "", "Whether the supply answers (1) or is down (0).",
         [](const SupplyState &s) { return s.up ? 1.0 : 0.0; }},
        {"vtx_supply_measured_volts", "gauge", "volts", "The last measured output voltage.",
         [](const SupplyState &s) { return s.volts; }, true},
        {"vtx_supply_measured_amps", "gauge", "amps", "The last measured output current.",
         [](const SupplyState &s) { return s.amps; }, true},
        {"vtx_supply_set_volts", "gauge", "volts", "The voltage setpoint.",
         [](const SupplyState &s) { return s.voltsSet; }},
        {"vtx_supply_set_amps", "gauge", "amps", "The current setpoint.",
         [](const SupplyState &s) { return s.ampsSet; }},
        {"vtx_supply_output_on", "gauge", "", "Whether the output is switched on.",
         [](const SupplyState &s) { return s.output ? 1.0 : 0.0; }},
        {"vtx_supply_last_reading_timestamp_seconds", "gauge", "seconds",
         "When the last reading was taken, in Unix time.",
         [](const SupplyState &s) { return s.readAt; }, true},
        {"vtx_supply_errors", "counter", "", "Failed operations and readings.",
         [](const SupplyState &s) { return static_cast<double>(s.errors); }},
        {"vtx_supply_readings", "counter", "", "Readings taken (volts and amps together).",
         [](const SupplyState &s) { return static_cast<double>(s.readings); }},
        {"vtx_supply_opens", "counter", "", "Opens through the plug-in, the first included.",
         [](const SupplyState &s) { return static_cast<double>(s.opens); }},
    };
    const std::vector<SupplyState> states = owner.states();
    const Bench &bench = owner.bench();
    std::string out;
    for (const Family &f : families) {
        out += std::string("# TYPE ") + f.name + " " + f.type + "\n";
        if (*f.unit) out += std::string("# UNIT ") + f.name + " " + f.unit + "\n";
        out += std::string("# HELP ") + f.name + " " + f.help + "\n";
        const std::string suffix = std::string(f.type) == "counter" ? "_total" : "";
        for (size_t i = 0; i < states.size(); ++i) {
            if (f.onlyWithReading && states[i].readAt <= 0) continue;
            // Names are letters, digits, '-', '_' and '.' (the bench file's
            // check), so label values need no escapes.
            out += std::string(f.name) + suffix + "{station=\"" + bench.station + "\",supply=\"" +
                   bench.supplies[i].name + "\"} " + real(f.value(states[i])) + "\n";
        }
    }
    out += "# EOF\n";
    return out;
}
