// What vtxctl was asked to do: its options and the sequence of commands.
#ifndef VTX_TOOLS_VTXCTL_COMMAND_LINE_H
#define VTX_TOOLS_VTXCTL_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vtxctl/visa_commands.h"

enum class CommandKind {
    Open,
    SetVoltage,
    SetCurrent,
    Output,
    ReadVoltage,
    ReadCurrent,
    Write,
    Read,
    Query,
    StandBy,
    Invalidate,
    Close,
    Demo,
    Monitor,
    Sweep,
    Shell,
    Help,
    Visa,
};

struct MonitorOptions {
    double intervalSeconds = 1.0;
    int64_t count = 10;   // 0: until interrupted
    std::string csvPath;  // "" none, "-" standard output
};

struct SweepOptions {
    bool voltage = true;  // sweep voltage (true) or current (false)
    double from = 0;
    double to = 0;
    double step = 0;
    std::optional<double> limit;  // current limit (voltage sweep) or voltage limit (current sweep)
    int settleMs = 50;
    std::string csvPath;  // "" none, "-" standard output
    std::string plotPath;
    bool leaveOn = false;
};

struct Command {
    CommandKind kind;
    std::string name;   // as typed, for reports
    double number = 0;  // set-voltage, set-current: the value
    bool on = false;    // output
    std::string text;   // write, query: the SCPI text; help: the topic
    MonitorOptions monitor;
    SweepOptions sweep;
    VisaCommand visa;
};

struct GpibAddress {
    int32_t board = 0;
    int32_t primary = 5;  // vtxsim's default supply address
    int32_t secondary = 0;
};

struct CommandLine {
    GpibAddress gpib;
    bool sim = false;
    bool json = false;
    bool verbose = false;
    bool quiet = false;
    bool keepState = false;
    bool help = false;
    bool version = false;
    std::optional<uint32_t> timeoutMs;  // the VISA time-out of every command that talks
    std::string pluginPath;             // empty: beside vtxctl
    std::vector<Command> commands;
};

// Parses argv. On a usage error returns false with `error` set to one line;
// nothing has been opened or started by then.
bool parseCommandLine(int argc, char **argv, CommandLine &out, std::string &error);

// Parses a sequence of command words with their arguments and options (the
// part of a command line after the global options, or one line of the shell).
bool parseCommands(const std::vector<std::string> &words, std::vector<Command> &out,
                   std::string &error);

// What may follow `command` on its line (options, fixed words), for completion.
std::vector<std::string> wordsAfter(const std::string &command);

// True if `word` names a command.
bool isCommandWord(const std::string &word);

// Parses a whole decimal number (locale-free); false if any character is left.
bool parseNumber(const std::string &text, double &value);
bool parseInt(const std::string &text, int32_t &value);

#endif
