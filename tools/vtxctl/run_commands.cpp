// vtxctl's commands, each a short sequence of table calls by index.
#include "tools/vtxctl/run_commands.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

// One supply opened through the plug-in, and the error record that the
// plug-in writes into until it is closed.
class Supply {
  public:
    Supply(const PluginHost &plugin, const GpibAddress &gpib) : plugin_(plugin), gpib_(gpib) {
        std::memset(&record_, 0, sizeof record_);
    }

    bool isOpen() const { return open_; }
    int32_t slot() const { return slot_; }
    const char *message() const { return record_.message; }

    std::string resourceName() const {
        return "GPIB" + std::to_string(gpib_.board) + "::" + std::to_string(gpib_.primary) +
               "::" + std::to_string(gpib_.secondary);
    }

    bool open() {
        if (open_) return true;
        auto init = entry<API_DC_Init_Fn>(API_IDX_DC_INIT);
        if (!init) return false;
        const DeviceConfig config = {0, 0, gpib_.board, gpib_.primary, gpib_.secondary};
        open_ = init(&config, &record_, &slot_) == VTX_API_OK;
        return open_;
    }

    bool close() {
        if (!open_) return true;
        auto closeAll = entry<API_DC_Close_Fn>(API_IDX_DC_CLOSE);
        if (!closeAll) return false;
        open_ = false;  // the registry is emptied even when a close fails
        return closeAll() == VTX_API_OK;
    }

    // Calls the table entry `index` of type `Fn` with the slot first.
    template <typename Fn, typename... Args>
    bool call(int index, Args... args) {
        auto fn = entry<Fn>(index);
        return fn && fn(slot_, args...) == VTX_API_OK;
    }

  private:
    template <typename Fn>
    Fn entry(int index) {
        Fn fn = plugin_.entry<Fn>(index);
        if (!fn)
            std::snprintf(record_.message, sizeof record_.message,
                          "The plug-in offers no operation at table index %d.", index);
        return fn;
    }

    const PluginHost &plugin_;
    GpibAddress gpib_;
    ApiErrorRecord record_;
    int32_t slot_ = -1;
    bool open_ = false;
};

// Drops the line terminators at the end of an instrument reply, for display.
std::string trimReply(const char *reply) {
    std::string text(reply);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void pauseSeconds(double seconds) {
    const auto whole = static_cast<time_t>(seconds);
    timespec rest = {whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
    while (nanosleep(&rest, &rest) != 0) {
    }
}

class Runner {
  public:
    Runner(const PluginHost &plugin, const CommandLine &line, const Reporter &report)
        : supply_(plugin, line.gpib), line_(line), report_(report) {}

    int run() {
        for (const Command &c : line_.commands)
            if (!runOne(c)) {
                supply_.close();
                return 1;
            }
        if (supply_.isOpen() && !supply_.close()) {
            fail("close", "close");
            return 1;
        }
        return 0;
    }

  private:
    bool fail(const std::string &command, const std::string &label) {
        report_.failure(command, label, supply_.message());
        return false;
    }

    // Opens the supply if no command has yet.
    bool ensureOpen(const std::string &command) {
        if (supply_.isOpen()) return true;
        if (!supply_.open()) return fail(command, "open " + supply_.resourceName());
        return true;
    }

    bool openStep(const std::string &command, const std::string &label) {
        const bool wasOpen = supply_.isOpen();
        if (!ensureOpen(command)) return false;
        report_.success(command, label,
                        {textField("resource", supply_.resourceName()),
                         Field{"slot", "slot " + std::to_string(supply_.slot()),
                               std::to_string(supply_.slot())},
                         textField("state", wasOpen ? "already open" : "output off, 0 V, 0 A")});
        return true;
    }

    bool closeStep(const std::string &command, const std::string &label) {
        if (!supply_.close()) return fail(command, label);
        report_.success(command, label, {textField("state", "all instruments closed")});
        return true;
    }

    // The voltage setpoint (table entry 5) or the current setpoint (entry 9).
    bool setpoint(const std::string &command, const std::string &label, double value,
                  bool voltage) {
        if (!ensureOpen(command)) return false;
        // Both entries share one signature: (slot, float).
        static_assert(std::is_same_v<API_DC_SetVout_Fn, API_DC_SetILimit_Fn>);
        const int index = voltage ? API_IDX_DC_SET_VOUT : API_IDX_DC_SET_ILIMIT;
        if (!supply_.call<API_DC_SetVout_Fn>(index, static_cast<float>(value)))
            return fail(command, label);
        report_.success(
            command, label,
            {voltage ? numberField("volts", value, 4, "V") : numberField("amps", value, 4, "A")});
        return true;
    }

    bool output(const std::string &command, const std::string &label, bool on) {
        if (!ensureOpen(command)) return false;
        if (!supply_.call<API_DC_SetOutputStatus_Fn>(API_IDX_DC_SET_OUTPUT_STATUS, on ? 1 : 0))
            return fail(command, label);
        report_.success(command, label, {textField("output", on ? "on" : "off")});
        return true;
    }

    bool readVoltage(float &volts) {
        return supply_.call<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT, &volts);
    }
    bool readCurrent(float &amps) {
        return supply_.call<API_DC_ReadIout_Fn>(API_IDX_DC_READ_IOUT, &amps);
    }

    bool reading(const std::string &command, const std::string &label, bool voltage) {
        float value = 0;
        return ensureOpen(command) && readStep(command, label, value, voltage);
    }

    bool write(const Command &c) {
        if (!ensureOpen(c.name)) return false;
        if (!supply_.call<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING,
                                                        c.text.c_str()))
            return fail(c.name, c.name);
        report_.success(c.name, c.name, {textField("sent", c.text)});
        return true;
    }

    // Reads one raw reply; for query, after writing the command.
    bool readReply(const Command &c) {
        if (!ensureOpen(c.name)) return false;
        if (c.kind == CommandKind::Query && !supply_.call<API_DC_WriteCommandString_Fn>(
                                                API_IDX_DC_WRITE_COMMAND_STRING, c.text.c_str()))
            return fail(c.name, c.name);
        char reply[API_RESPONSE_BUFFER_SIZE] = "";
        if (!supply_.call<API_DC_ReadResponseString_Fn>(API_IDX_DC_READ_RESPONSE_STRING, reply))
            return fail(c.name, c.name);
        std::vector<Field> fields;
        if (c.kind == CommandKind::Query) fields.push_back(textField("sent", c.text));
        fields.push_back(textField("reply", trimReply(reply)));
        report_.success(c.name, c.name, fields);
        return true;
    }

    bool standBy(const std::string &command, const std::string &label) {
        if (!ensureOpen(command)) return false;
        if (!supply_.call<API_DC_StandBy_Fn>(API_IDX_DC_STANDBY)) return fail(command, label);
        report_.success(command, label, {textField("state", "0 V, output off")});
        return true;
    }

    bool invalidate(const std::string &command) {
        if (!ensureOpen(command)) return false;
        if (!supply_.call<API_DC_InvalidAllAttr_Fn>(API_IDX_DC_INVALID_ALL_ATTR))
            return fail(command, command);
        report_.success(command, command, {textField("state", "cached settings invalidated")});
        return true;
    }

    // Each step as a host would take it, printed as it completes.
    bool demo() {
        const std::string c = "demo";
        report_.note("Vtx4000 demo on " + supply_.resourceName() +
                     (line_.sim ? " (simulated supply)" : ""));
        float volts = 0, amps = 0;
        const bool ok = openStep(c, "open") && setpoint(c, "set voltage", 12.3456, true) &&
                        setpoint(c, "set current", 1.5, false) && output(c, "output", true) &&
                        readStep(c, "measure voltage", volts, true) &&
                        readStep(c, "measure current", amps, false) && standBy(c, "stand-by") &&
                        closeStep(c, "close");
        if (ok) report_.note("Demo finished: every step succeeded.");
        return ok;
    }

    // One measurement, reported with its unit.
    bool readStep(const std::string &command, const std::string &label, float &value,
                  bool voltage) {
        if (!(voltage ? readVoltage(value) : readCurrent(value))) return fail(command, label);
        report_.success(
            command, label,
            {voltage ? floatField("volts", value, 3, "V") : floatField("amps", value, 3, "A")});
        return true;
    }

    // A live table: header once, one row per sample, `count` samples `interval` apart.
    bool monitor(const Command &c) {
        if (!ensureOpen(c.name)) return false;
        constexpr int kWidth = 14;
        report_.row(c.name, {"sample", "time (s)", "voltage (V)", "current (A)"}, kWidth, {});
        const auto start = std::chrono::steady_clock::now();
        for (int32_t n = 1; n <= c.count; ++n) {
            if (n > 1) pauseSeconds(c.number);
            float volts = 0, amps = 0;
            if (!readVoltage(volts)) return fail(c.name, "read voltage");
            if (!readCurrent(amps)) return fail(c.name, "read current");
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            report_.row(c.name,
                        {std::to_string(n), fixedDecimal(t, 3), fixedDecimal(volts, 3),
                         fixedDecimal(amps, 3)},
                        kWidth,
                        {integerField("sample", n), numberField("time", t, 3, "s"),
                         floatField("volts", volts, 3, "V"), floatField("amps", amps, 3, "A")});
        }
        return true;
    }

    bool runOne(const Command &c) {
        switch (c.kind) {
            case CommandKind::Open:
                return openStep(c.name, "open");
            case CommandKind::SetVoltage:
                return setpoint(c.name, c.name, c.number, true);
            case CommandKind::SetCurrent:
                return setpoint(c.name, c.name, c.number, false);
            case CommandKind::Output:
                return output(c.name, c.name, c.on);
            case CommandKind::ReadVoltage:
                return reading(c.name, c.name, true);
            case CommandKind::ReadCurrent:
                return reading(c.name, c.name, false);
            case CommandKind::Write:
                return write(c);
            case CommandKind::Read:
            case CommandKind::Query:
                return readReply(c);
            case CommandKind::StandBy:
                return standBy(c.name, c.name);
            case CommandKind::Invalidate:
                return invalidate(c.name);
            case CommandKind::Close:
                return closeStep(c.name, c.name);
            case CommandKind::Demo:
                return demo();
            case CommandKind::Monitor:
                return monitor(c);
            case CommandKind::Help:
                std::fputs(usageText(), stdout);
                return true;
        }
        return false;
    }

    Supply supply_;
    const CommandLine &line_;
    const Reporter &report_;
};

}  // namespace

int runCommands(const PluginHost &plugin, const CommandLine &line, const Reporter &report) {
    Runner runner(plugin, line, report);
    return runner.run();
}
