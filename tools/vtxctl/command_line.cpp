// Parsing of vtxctl's command line: options first, then commands with their
// arguments, all checked before anything is started.
#include "tools/vtxctl/command_line.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace {

struct CommandSyntax {
    CommandKind kind;
    int arguments;  // words that follow the command
};

const std::map<std::string, CommandSyntax> &knownCommands() {
    static const std::map<std::string, CommandSyntax> commands = {
        {"open", {CommandKind::Open, 0}},
        {"set-voltage", {CommandKind::SetVoltage, 1}},
        {"set-current", {CommandKind::SetCurrent, 1}},
        {"output", {CommandKind::Output, 1}},
        {"read-voltage", {CommandKind::ReadVoltage, 0}},
        {"read-current", {CommandKind::ReadCurrent, 0}},
        {"write", {CommandKind::Write, 1}},
        {"read", {CommandKind::Read, 0}},
        {"query", {CommandKind::Query, 1}},
        {"standby", {CommandKind::StandBy, 0}},
        {"invalidate", {CommandKind::Invalidate, 0}},
        {"close", {CommandKind::Close, 0}},
        {"demo", {CommandKind::Demo, 0}},
        {"monitor", {CommandKind::Monitor, 0}},
        {"help", {CommandKind::Help, 0}},
    };
    return commands;
}

// "BOARD::PRIMARY[::SECONDARY]", each a decimal number.
bool parseGpib(const std::string &text, GpibAddress &out) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type sep = text.find("::", start);
        parts.push_back(text.substr(start, sep - start));
        if (sep == std::string::npos) break;
        start = sep + 2;
    }
    if (parts.size() < 2 || parts.size() > 3) return false;
    GpibAddress a;
    if (!parseInt(parts[0], a.board) || !parseInt(parts[1], a.primary)) return false;
    if (parts.size() == 3 && !parseInt(parts[2], a.secondary)) return false;
    out = a;
    return true;
}

// monitor's own options: --interval S (seconds, > 0) and --count N (>= 1).
bool parseMonitorOptions(int argc, char **argv, int &i, Command &c, std::string &error) {
    c.number = 1.0;
    c.count = 10;
    while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) == 0) {
        const std::string option = argv[i + 1];
        if (i + 2 >= argc) {
            error = "monitor " + option + " needs a value";
            return false;
        }
        const std::string value = argv[i + 2];
        if (option == "--interval") {
            if (!parseNumber(value, c.number) || !(c.number > 0) || c.number > 3600) {
                error = "monitor --interval needs seconds between 0 and 3600, not '" + value + "'";
                return false;
            }
        } else if (option == "--count") {
            if (!parseInt(value, c.count) || c.count < 1) {
                error = "monitor --count needs a whole number of at least 1, not '" + value + "'";
                return false;
            }
        } else {
            error = "unknown monitor option '" + option + "'";
            return false;
        }
        i += 2;
    }
    return true;
}

// Fills the command's argument from `word`; false with `error` set if it does not fit.
bool takeArgument(Command &c, const std::string &word, std::string &error) {
    switch (c.kind) {
        case CommandKind::SetVoltage:
        case CommandKind::SetCurrent:
            if (!parseNumber(word, c.number) || !std::isfinite(c.number)) {
                error = c.name + " needs a number, not '" + word + "'";
                return false;
            }
            return true;
        case CommandKind::Output:
            if (word != "on" && word != "off") {
                error = "output needs 'on' or 'off', not '" + word + "'";
                return false;
            }
            c.on = word == "on";
            return true;
        default:
            c.text = word;
            return true;
    }
}

}  // namespace

bool parseNumber(const std::string &text, double &value) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

bool parseInt(const std::string &text, int32_t &value) {
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

const char *usageText() {
    return "usage: vtxctl [--gpib BOARD::PRIMARY[::SECONDARY]] [--sim] [--plugin PATH] [--json]\n"
           "              COMMAND [ARG] [COMMAND [ARG] ...]\n"
           "\n"
           "Drives a Vtx4000 supply through the plug-in libvtx4000.so, as a host test\n"
           "program does. Commands run in order in one process; the supply is opened by\n"
           "the first command that needs it and closed at the end.\n"
           "\n"
           "options:\n"
           "  --gpib B::P[::S]  GPIB board, primary and secondary address (default 0::5)\n"
           "  --sim             start a simulated supply (vtxsim) for this run\n"
           "  --plugin PATH     plug-in to load (default: libvtx4000.so beside vtxctl)\n"
           "  --json            one JSON object per line instead of text\n"
           "\n"
           "commands:\n"
           "  open                 open the supply (output off, 0 V, 0 A)\n"
           "  set-voltage V        voltage setpoint, volts\n"
           "  set-current A        current setpoint, amperes\n"
           "  output on|off        switch the output\n"
           "  read-voltage         measure the output voltage\n"
           "  read-current         measure the output current\n"
           "  write TEXT           send a raw SCPI command\n"
           "  read                 read a raw reply\n"
           "  query TEXT           write TEXT, then read the reply\n"
           "  standby              0 V and output off\n"
           "  invalidate           forget cached settings\n"
           "  close                close every open supply\n"
           "  demo                 open, 12.3456 V, 1.5 A, output on, read, stand by, close\n"
           "  monitor [--interval S] [--count N]\n"
           "                       table of measured volts and amps (default 1 s, 10 samples)\n"
           "  help                 this text\n"
           "\n"
           "Exit status: 0 success, 1 a command failed, 2 usage error.\n";
}

bool parseCommandLine(int argc, char **argv, CommandLine &out, std::string &error) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        if (option == "--sim") {
            out.sim = true;
        } else if (option == "--json") {
            out.json = true;
        } else if (option == "--gpib" || option == "--plugin") {
            if (i + 1 >= argc) {
                error = option + " needs a value";
                return false;
            }
            const std::string value = argv[++i];
            if (option == "--plugin") {
                out.pluginPath = value;
            } else if (!parseGpib(value, out.gpib)) {
                error = "--gpib needs BOARD::PRIMARY[::SECONDARY], not '" + value + "'";
                return false;
            }
        } else {
            error = "unknown option '" + option + "'";
            return false;
        }
    }
    for (; i < argc; ++i) {
        const std::string name = argv[i];
        const auto syntax = knownCommands().find(name);
        if (syntax == knownCommands().end()) {
            error = "unknown command '" + name + "'";
            return false;
        }
        Command c;
        c.kind = syntax->second.kind;
        c.name = name;
        if (c.kind == CommandKind::Monitor && !parseMonitorOptions(argc, argv, i, c, error))
            return false;
        if (syntax->second.arguments == 1) {
            if (i + 1 >= argc) {
                error = name + " needs an argument";
                return false;
            }
            if (!takeArgument(c, argv[++i], error)) return false;
        }
        out.commands.push_back(c);
    }
    if (out.commands.empty()) {
        error = "no command given";
        return false;
    }
    return true;
}
