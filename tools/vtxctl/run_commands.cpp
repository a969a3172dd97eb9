// vtxctl's commands, each a short sequence of supply operations.
#include "tools/vtxctl/run_commands.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/vtxctl/command_table.h"
#include "tools/vtxctl/diagnosis.h"
#include "tools/vtxctl/help_text.h"
#include "tools/vtxctl/limits.h"
#include "tools/vtxctl/monitor.h"
#include "tools/vtxctl/safe_stop.h"
#include "tools/vtxctl/shell.h"
#include "tools/vtxctl/sweep.h"

Runner::Runner(const PluginHost &plugin, const CommandLine &line, const Reporter &report)
    : supply_(plugin, line.gpib), line_(line), report_(report) {}

int Runner::runAll(const std::vector<Command> &commands) {
    bool ok = true;
    for (size_t i = 0; i < commands.size() && ok && !stopRequested(); ++i) ok = runOne(commands[i]);
    return finish(ok);
}

int Runner::finish(bool ok) {
    if (stopRequested()) return safeStop();
    const bool wasOpen = supply_.isOpen();
    const bool closed = supply_.close();
    armSafeStop(false);
    if (wasOpen && !closed && ok) ok = fail("close", "close");
    return ok ? kExitOk : kExitFailure;
}

// Stands by the supply this run opened (0 V, output off), and says "stood by"
// only when the supply confirmed it.
int Runner::safeStop() {
    const int signalNumber = stopSignal();
    const std::string why = "vtxctl: interrupted by " + signalName(signalNumber);
    if (!supply_.isOpen()) {
        safeStopReported(128 + signalNumber);
        std::fprintf(stderr, "%s\n", why.c_str());
        return 128 + signalNumber;
    }
    const std::string which =
        supply_.resourceName() + " (slot " + std::to_string(supply_.slot()) + ")";
    std::string detail;
    const StandBy outcome = standByAndConfirm(supply_, detail);
    const int exitStatus = outcome == StandBy::Confirmed ? 128 + signalNumber : kExitNotStoodBy;
    safeStopReported(exitStatus);
    if (outcome == StandBy::Confirmed) {
        std::fprintf(stderr, "%s: %s stood by: 0 V, output off\n", why.c_str(), which.c_str());
    } else if (outcome == StandBy::Unconfirmed) {
        std::fprintf(stderr,
                     "%s: %s: stand-by sent but not confirmed: the supply may still be on\n%s\n",
                     why.c_str(), which.c_str(), detail.c_str());
    } else {
        std::fprintf(stderr, "%s: the stand-by of %s failed: the supply may still be on\n%s\n",
                     why.c_str(), which.c_str(), detail.c_str());
    }
    supply_.close();
    return exitStatus;
}

void Runner::standByAfterCancel() {
    if (!supply_.isOpen()) return;
    const std::string which =
        supply_.resourceName() + " (slot " + std::to_string(supply_.slot()) + ")";
    std::string detail;
    const StandBy outcome = standByAndConfirm(supply_, detail);
    if (outcome == StandBy::Confirmed)
        std::fprintf(stderr, "vtxctl: cancelled: %s stood by: 0 V, output off\n", which.c_str());
    else if (outcome == StandBy::Unconfirmed)
        std::fprintf(stderr,
                     "vtxctl: cancelled: %s: stand-by sent but not confirmed: the supply may "
                     "still be on\n%s\n",
                     which.c_str(), detail.c_str());
    else
        std::fprintf(stderr, "vtxctl: cancelled; the stand-by of %s failed:\n%s\n", which.c_str(),
                     detail.c_str());
}

bool Runner::fail(const std::string &command, const std::string &label) {
    return reportFailure(supply_, report_, command, label);
}

bool Runner::ensureOpen(const std::string &command) {
    if (supply_.isOpen()) return true;
    if (!supply_.open()) return reportOpenFailure(supply_, report_, command);
    armSafeStop(true);
    return true;
}

bool Runner::openStep(const std::string &command, const std::string &label) {
    const bool wasOpen = supply_.isOpen();
    if (!ensureOpen(command)) return false;
    report_.success(command, label,
                    {textField("resource", supply_.resourceName()),
                     Field{"slot", "slot " + std::to_string(supply_.slot()), supply_.slot()},
                     textField("state", wasOpen ? "already open" : "output off, 0 V, 0 A")});
    return true;
}

bool Runner::closeStep(const std::string &command, const std::string &label) {
    const bool closed = supply_.close();
    armSafeStop(false);
    if (!closed) return fail(command, label);
    report_.success(command, label, {textField("state", "all instruments closed")});
    return true;
}

bool Runner::setpoint(const std::string &command, const std::string &label, double value,
                      bool voltage) {
    if (!ensureOpen(command)) return false;
    if (!(voltage ? supply_.setVoltage(value) : supply_.setCurrent(value))) {
        // A refusal keeps the plug-in's message; the hint names the limit it met.
        const std::string message = supply_.message();
        const std::string hint = limitHint(supply_, message, voltage);
        if (hint.empty()) return fail(command, label);
        report_.failure(command, label, message, {hint});
        return false;
    }
    // What the driver sent, which is what the supply was set to.
    const double sent = voltage ? supply_.voltsSet() : supply_.ampsSet();
    report_.success(
        command, label,
        {voltage ? numberField("volts", sent, 3, "V") : numberField("amps", sent, 3, "A")});
    return true;
}

bool Runner::output(const std::string &command, const std::string &label, bool on) {
    if (!ensureOpen(command)) return false;
    if (!supply_.setOutput(on)) return fail(command, label);
    // The open leaves 0 A: an output switched on then reads 0 V, which surprises.
    if (on && supply_.ampsSet() == 0)
        std::fprintf(stderr,
                     "vtxctl: warning: the current setpoint is 0 A (as the open leaves it), so "
                     "the output stays near 0 V; give set-current A\n");
    report_.success(command, label, {textField("output", on ? "on" : "off")});
    return true;
}

bool Runner::readStep(const std::string &command, const std::string &label, bool voltage) {
    if (!ensureOpen(command)) return false;
    float value = 0;
    if (!(voltage ? supply_.readVoltage(value) : supply_.readCurrent(value)))
        return fail(command, label);
    report_.success(
        command, label,
        {voltage ? floatField("volts", value, 3, "V") : floatField("amps", value, 3, "A")}, true);
    return true;
}

bool Runner::write(const std::string &command, const std::string &text) {
    if (!ensureOpen(command)) return false;
    rawSinceQueueRead_ = true;
    if (!supply_.write(text)) return fail(command, command);
    report_.success(command, command, {textField("sent", text)});
    return true;
}

// Reads one raw reply; for a query, after writing `query`. Before a query,
// what earlier raw commands left in the error queue is read and shown, so
// that a time-out's hint names only what this query caused (a query of the
// queue itself is left alone, and a plain read must not send anything).
bool Runner::readReply(const std::string &command, const std::string *query) {
    if (!ensureOpen(command)) return false;
    if (query && rawSinceQueueRead_ && !readsErrorQueue(*query)) warnOfEarlierErrors(supply_);
    if (query) rawSinceQueueRead_ = true;
    if (query && !supply_.write(*query)) return fail(command, command);
    std::string reply;
    if (!supply_.readReply(reply)) return fail(command, command);
    std::vector<Field> fields;
    if (query && !report_.quiet()) fields.push_back(textField("sent", *query));
    fields.push_back(textField("reply", reply));
    report_.success(command, command, fields, true);
    return true;
}

bool Runner::standBy(const std::string &command, const std::string &label) {
    if (!ensureOpen(command)) return false;
    if (!supply_.standBy()) return fail(command, label);
    report_.success(command, label, {textField("state", "0 V, output off")});
    return true;
}

bool Runner::invalidate(const std::string &command) {
    if (!ensureOpen(command)) return false;
    if (!supply_.invalidate()) return fail(command, command);
    report_.success(command, command, {textField("state", "cached settings invalidated")});
    return true;
}

// Each step as a host would take it, printed as it completes.
bool Runner::demo() {
    const std::string c = "demo";
    report_.note("Vtx4000 demo on " + supply_.resourceName() +
                 (line_.sim ? " (simulated supply)" : ""));
    const bool ok = openStep(c, "open") && setpoint(c, "set voltage", 12.3456, true) &&
                    setpoint(c, "set current", 1.5, false) && output(c, "output", true) &&
                    readStep(c, "measure voltage", true) && readStep(c, "measure current", false) &&
                    standBy(c, "stand-by") && closeStep(c, "close");
    if (ok) report_.note("Demo finished: every step succeeded.");
    return ok;
}

bool Runner::help(const std::string &topic) {
    const CommandInfo *info = topic.empty() ? nullptr : findCommand(topic);
    std::fputs((info ? commandHelp(*info) : usageText()).c_str(), stdout);
    std::fflush(stdout);
    return true;
}

bool Runner::shell() {
    if (inShell_) {
        report_.failure("shell", "shell", "the shell is already running");
        return false;
    }
    inShell_ = true;
    const bool ok = runShell(*this);
    inShell_ = false;
    return ok;
}

bool Runner::runRaw(const std::string &line) {
    if (!line.empty() && line.back() == '?') return readReply("query", &line);
    return write("write", line);
}

bool Runner::runOne(const Command &c) {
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
            return readStep(c.name, c.name, true);
        case CommandKind::ReadCurrent:
            return readStep(c.name, c.name, false);
        case CommandKind::Write:
            return write(c.name, c.text);
        case CommandKind::Read:
            return readReply(c.name, nullptr);
        case CommandKind::Query:
            return readReply(c.name, &c.text);
        case CommandKind::StandBy:
            return standBy(c.name, c.name);
        case CommandKind::Invalidate:
            return invalidate(c.name);
        case CommandKind::Close:
            return closeStep(c.name, c.name);
        case CommandKind::Demo:
            return demo();
        case CommandKind::Monitor:
            return ensureOpen(c.name) && runMonitor(supply_, report_, c);
        case CommandKind::Sweep:
            return ensureOpen(c.name) && runSweep(supply_, report_, c);
        case CommandKind::Shell:
            return shell();
        case CommandKind::Help:
            return help(c.text);
        case CommandKind::Visa:
            return runVisaCommand(c.visa, report_, line_.timeoutMs) == kExitOk;
    }
    return false;
}
