// What vtxctl was asked to do: its options and the sequence of commands.
#ifndef VTX_TOOLS_VTXCTL_COMMAND_LINE_H
#define VTX_TOOLS_VTXCTL_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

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
    Help,
};

struct Command {
    CommandKind kind;
    std::string name;   // as typed, for reports
    double number = 0;  // set-voltage, set-current: the value; monitor: the interval (s)
    int32_t count = 0;  // monitor: the number of samples
    bool on = false;    // output
    std::string text;   // write, query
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
    std::string pluginPath;  // empty: beside vtxctl
    std::vector<Command> commands;
};

// Parses argv. On a usage error returns false with `error` set; nothing has
// been opened or started by then.
bool parseCommandLine(int argc, char **argv, CommandLine &out, std::string &error);

// The usage text printed by help and on a usage error.
const char *usageText();

// Parses a whole decimal number (locale-free); false if any character is left.
bool parseNumber(const std::string &text, double &value);
bool parseInt(const std::string &text, int32_t &value);

#endif
