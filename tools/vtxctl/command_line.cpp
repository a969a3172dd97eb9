// Parsing of vtxctl's command line with getopt_long: global options first,
// then commands with their arguments and options, all checked before
// anything is opened or started.
#include "tools/vtxctl/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "tools/vtxctl/command_table.h"
#include "tools/vtxctl/suggest.h"

namespace {

constexpr int32_t kMaxBoard = 65535;  // VISA's board numbers are 16-bit
constexpr int32_t kMaxAddress = 30;   // GPIB primary and secondary addresses
constexpr int64_t kMaxSweepSteps = 10000;
constexpr int32_t kMaxTimeoutMs = 3600000;

// Long options without a short form get codes above any character.
enum OptionCode {
    kOptVersion = 256,
    kOptJson,
    kOptSim,
    kOptGpib,
    kOptPlugin,
    kOptKeepState,
    kOptHelp,
    kOptInterval,
    kOptCount,
    kOptCsv,
    kOptFrom,
    kOptTo,
    kOptStep,
    kOptCurrentLimit,
    kOptVoltageLimit,
    kOptSettleMs,
    kOptPlot,
    kOptLeaveOn,
    kOptTimeout,
};

const option kGlobalOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"json", no_argument, nullptr, kOptJson},
    {"sim", no_argument, nullptr, kOptSim},
    {"gpib", required_argument, nullptr, kOptGpib},
    {"plugin", required_argument, nullptr, kOptPlugin},
    {"keep-state", no_argument, nullptr, kOptKeepState},
    {"timeout", required_argument, nullptr, kOptTimeout},
    {nullptr, 0, nullptr, 0},
};

const option kMonitorOptions[] = {
    {"interval", required_argument, nullptr, kOptInterval},
    {"count", required_argument, nullptr, kOptCount},
    {"csv", required_argument, nullptr, kOptCsv},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

const option kSweepOptions[] = {
    {"from", required_argument, nullptr, kOptFrom},
    {"to", required_argument, nullptr, kOptTo},
    {"step", required_argument, nullptr, kOptStep},
    {"current-limit", required_argument, nullptr, kOptCurrentLimit},
    {"voltage-limit", required_argument, nullptr, kOptVoltageLimit},
    {"settle-ms", required_argument, nullptr, kOptSettleMs},
    {"csv", required_argument, nullptr, kOptCsv},
    {"plot", required_argument, nullptr, kOptPlot},
    {"leave-on", no_argument, nullptr, kOptLeaveOn},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

bool inRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// "BOARD::PRIMARY[::SECONDARY]", each a decimal number in its bus range.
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
    if (!inRange(a.board, 0, kMaxBoard) || !inRange(a.primary, 0, kMaxAddress) ||
        !inRange(a.secondary, 0, kMaxAddress))
        return false;
    out = a;
    return true;
}

// The name of a value-taking option seen before in this parse ("" if it is
// new): given twice, one of the two values would be dropped without a word.
std::string repeatedOption(int code, const option *options, std::vector<int> &seen) {
    for (const option *o = options; o->name; ++o) {
        if (o->val != code || o->has_arg != required_argument) continue;
        if (std::find(seen.begin(), seen.end(), code) != seen.end()) return o->name;
        seen.push_back(code);
    }
    return "";
}

bool parseInt64(const std::string &text, int64_t &value) {
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Runs getopt_long over words[first..] as the options of `command`. Returns
// the index of the first word after the options, or -1 with `error` set.
// `take` handles one option and returns "" or the reason it was refused.
template <typename Take>
int parseOptions(const std::string &command, const std::vector<std::string> &words, size_t first,
                 const option *options, Take take, std::string &error) {
    std::vector<std::string> copy = {command};
    copy.insert(copy.end(), words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
    std::vector<char *> argv;
    argv.reserve(copy.size() + 1);
    for (std::string &w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    optind = 0;  // a full restart of getopt's state
    opterr = 0;
    const int argc = static_cast<int>(copy.size());
    std::vector<int> seen;
    for (int code; (code = getopt_long(argc, argv.data(), "+:", options, nullptr)) != -1;) {
        const std::string word = argv[optind - 1];
        const std::string twice = repeatedOption(code, options, seen);
        if (code == '?') error = command + ": unknown option '" + word + "'";
        if (code == ':') error = command + ": option '" + word + "' needs a value";
        if (!twice.empty()) error = command + ": option '--" + twice + "' given twice";
        if (code != '?' && code != ':' && error.empty()) error = take(code, optarg ? optarg : "");
        if (!error.empty()) return -1;
    }
    return static_cast<int>(first) + optind - 1;
}

std::string takeMonitorOption(int code, const std::string &value, Command &c) {
    MonitorOptions &m = c.monitor;
    switch (code) {
        case kOptInterval:
            if (!parseNumber(value, m.intervalSeconds) || !(m.intervalSeconds > 0) ||
                m.intervalSeconds > 3600)
                return "monitor --interval needs seconds, more than 0 and at most 3600, not '" +
                       value + "'";
            return "";
        case kOptCount:
            if (!parseInt64(value, m.count) || m.count < 0)
                return "monitor --count needs a whole number, 0 (until interrupted) or more, "
                       "not '" +
                       value + "'";
            return "";
        case kOptCsv:
            m.csvPath = value;
            return value.empty() ? "monitor --csv needs a file name or '-'" : "";
        case kOptHelp:
            c.kind = CommandKind::Help;
            c.text = "monitor";
            return "";
    }
    return "monitor: unexpected option";
}

// A setpoint of a sweep: a finite number, 0 or more.
std::string sweepNumber(const char *option, const std::string &value, double &out) {
    if (!parseNumber(value, out) || !std::isfinite(out) || out < 0)
        return std::string("sweep ") + option + " needs a number of at least 0, not '" + value +
               "'";
    return "";
}

std::string takeSweepOption(int code, const std::string &value, Command &c) {
    SweepOptions &s = c.sweep;
    double limit = 0;
    int32_t ms = 0;
    std::string error;
    switch (code) {
        case kOptFrom:
            return sweepNumber("--from", value, s.from);
        case kOptTo:
            return sweepNumber("--to", value, s.to);
        case kOptStep:
            error = sweepNumber("--step", value, s.step);
            return error.empty() && s.step <= 0 ? "sweep --step needs a number above 0" : error;
        case kOptCurrentLimit:
        case kOptVoltageLimit:
            if (s.voltage != (code == kOptCurrentLimit))
                return std::string("sweep ") + (s.voltage ? "voltage" : "current") + " takes --" +
                       (s.voltage ? "current" : "voltage") + "-limit";
            error = sweepNumber(s.voltage ? "--current-limit" : "--voltage-limit", value, limit);
            if (error.empty()) s.limit = limit;
            return error;
        case kOptSettleMs:
            if (!parseInt(value, ms) || ms < 0 || ms > 60000)
                return "sweep --settle-ms needs a whole number of milliseconds, 0 to 60000, not '" +
                       value + "'";
            s.settleMs = ms;
            return "";
        case kOptCsv:
            s.csvPath = value;
            return value.empty() ? "sweep --csv needs a file name or '-'" : "";
        case kOptPlot:
            s.plotPath = value;
            return value.empty() ? "sweep --plot needs a file name" : "";
        case kOptLeaveOn:
            s.leaveOn = true;
            return "";
        case kOptHelp:
            c.kind = CommandKind::Help;
            c.text = "sweep";
            return "";
    }
    return "sweep: unexpected option";
}

// The sweep's steps must be given and few enough to finish.
std::string checkSweep(const std::vector<std::string> &given, const SweepOptions &s) {
    for (const char *required : {"--from", "--to", "--step"}) {
        bool found = false;
        for (const std::string &g : given) found |= g.rfind(required, 0) == 0;
        if (!found) return std::string("sweep needs ") + required;
    }
    if (std::floor(std::fabs(s.to - s.from) / s.step) + 1 > static_cast<double>(kMaxSweepSteps))
        return "sweep: more than " + std::to_string(kMaxSweepSteps) +
               " steps; take a larger --step";
    return "";
}

int parseSweep(const std::vector<std::string> &words, size_t i, Command &c, std::string &error) {
    if (i < words.size() && (words[i] == "--help" || words[i] == "-h")) {
        c.kind = CommandKind::Help;
        c.text = "sweep";
        return static_cast<int>(i + 1);
    }
    if (i >= words.size() || (words[i] != "voltage" && words[i] != "current")) {
        error = "sweep needs 'voltage' or 'current'" +
                (i < words.size() ? ", not '" + words[i] + "'" : std::string());
        return -1;
    }
    c.sweep.voltage = words[i] == "voltage";
    const int next = parseOptions(
        "sweep", words, i + 1, kSweepOptions,
        [&c](int code, const std::string &v) { return takeSweepOption(code, v, c); }, error);
    if (next < 0 || c.kind == CommandKind::Help) return next;
    const std::vector<std::string> given(words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                         words.begin() + next);
    error = checkSweep(given, c.sweep);
    return error.empty() ? next : -1;
}

// Fills the command's one argument from `word`; false with `error` set if it does not fit.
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

// Parses the command at words[i]; returns the index after it, or -1.
int parseOne(const std::vector<std::string> &words, size_t i, Command &c, std::string &error) {
    const CommandInfo *info = findCommand(words[i]);
    if (!info) {
        const std::string meant = closestCommandWord(words[i]);
        error = "unknown command '" + words[i] + "'" +
                (meant.empty() ? "" : "; did you mean '" + meant + "'?");
        return -1;
    }
    c.kind = info->kind;
    c.name = info->name;
    ++i;
    const bool wantsHelp = i < words.size() && (words[i] == "--help" || words[i] == "-h");
    if (c.kind == CommandKind::Sweep) return parseSweep(words, i, c, error);
    // A VISA command takes the rest of the line: its text may look like anything.
    if (c.kind == CommandKind::Visa && !wantsHelp)
        return parseVisaCommand({words.begin() + static_cast<std::ptrdiff_t>(i), words.end()},
                                c.visa, error)
                   ? static_cast<int>(words.size())
                   : -1;
    if (wantsHelp || c.kind == CommandKind::Help) {
        c.text = wantsHelp ? info->name : "";
        c.kind = CommandKind::Help;
        if (!wantsHelp && i < words.size() && findCommand(words[i])) c.text = words[i++];
        return static_cast<int>(wantsHelp ? i + 1 : i);
    }
    if (c.kind == CommandKind::Monitor)
        return parseOptions(
            "monitor", words, i, kMonitorOptions,
            [&c](int code, const std::string &v) { return takeMonitorOption(code, v, c); }, error);
    if (info->arguments == 1) {
        if (i >= words.size()) {
            error = c.name + " needs an argument";
            return -1;
        }
        if (!takeArgument(c, words[i++], error)) return -1;
    }
    return static_cast<int>(i);
}

// Applies one global option; "" or the reason it was refused.
std::string takeGlobalOption(int code, const char *value, CommandLine &out) {
    switch (code) {
        case 'h':
            out.help = true;
            return "";
        case 'v':
            out.verbose = true;
            return "";
        case 'q':
            out.quiet = true;
            return "";
        case kOptVersion:
            out.version = true;
            return "";
        case kOptJson:
            out.json = true;
            return "";
        case kOptSim:
            out.sim = true;
            return "";
        case kOptKeepState:
            out.keepState = true;
            return "";
        case kOptPlugin:
            out.pluginPath = value;
            return "";
        case kOptTimeout: {
            int32_t ms = 0;
            if (!parseInt(value, ms) || ms < 1 || ms > kMaxTimeoutMs)
                return std::string("--timeout needs milliseconds, 1 to 3600000, not '") + value +
                       "'";
            out.timeoutMs = static_cast<uint32_t>(ms);
            return "";
        }
        case kOptGpib:
            if (parseGpib(value, out.gpib)) return "";
            return std::string(
                       "--gpib needs BOARD::PRIMARY[::SECONDARY] with addresses 0 to 30, "
                       "not '") +
                   value + "'";
    }
    return "unexpected option";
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

std::vector<std::string> wordsAfter(const std::string &command) {
    std::vector<std::string> words;
    const auto addOptions = [&words](const option *options) {
        for (const option *o = options; o->name; ++o) words.push_back(std::string("--") + o->name);
    };
    if (command == "monitor") addOptions(kMonitorOptions);
    if (command == "sweep") {
        words = {"voltage", "current"};
        addOptions(kSweepOptions);
    }
    if (command == "output") words = {"on", "off"};
    if (command == "visa") words = visaVerbs();
    if (command == "help")
        for (const CommandInfo &c : commandTable()) words.push_back(c.name);
    if (words.empty() && findCommand(command)) words = {"--help"};
    return words;
}

bool isCommandWord(const std::string &word) {
    return findCommand(word) != nullptr;
}

bool parseCommands(const std::vector<std::string> &words, std::vector<Command> &out,
                   std::string &error) {
    for (size_t i = 0; i < words.size();) {
        Command c{};
        const int next = parseOne(words, i, c, error);
        if (next < 0) return false;
        out.push_back(c);
        i = static_cast<size_t>(next);
    }
    return true;
}

bool parseCommandLine(int argc, char **argv, CommandLine &out, std::string &error) {
    optind = 0;
    opterr = 0;
    std::vector<int> seen;
    for (int code; (code = getopt_long(argc, argv, "+:hvq", kGlobalOptions, nullptr)) != -1;) {
        const std::string word = argv[optind - 1];
        const std::string twice = repeatedOption(code, kGlobalOptions, seen);
        if (code == '?')
            error = "unknown option '" + (optopt ? std::string("-") + char(optopt) : word) + "'";
        else if (code == ':')
            error = "option '" + word + "' needs a value";
        else if (!twice.empty())
            error = "option '--" + twice + "' given twice";
        else
            error = takeGlobalOption(code, optarg, out);
        if (!error.empty()) return false;
    }
    const std::vector<std::string> words(argv + optind, argv + argc);
    if (out.help || out.version) return true;
    if (!parseCommands(words, out.commands, error)) return false;
    if (out.commands.empty()) {
        error = "no command given";
        return false;
    }
    return true;
}
