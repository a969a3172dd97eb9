// vtxctl's commands and their help.
#include "tools/vtxctl/command_table.h"

#include <array>

namespace {

constexpr std::array kCommands = {
    CommandInfo{"open", CommandKind::Open, 0, "open", "open the supply (output off, 0 V, 0 A)",
                "Every other command opens the supply when it is not open yet, so 'open' is\n"
                "only needed to see the slot or to check that the supply answers.\n"},
    CommandInfo{"set-voltage", CommandKind::SetVoltage, 1, "set-voltage V",
                "voltage setpoint, volts",
                "The driver sends the setpoint with three decimals (1 mV); the value reported\n"
                "is the one sent. A value beyond the supply's limit is refused, and the hint\n"
                "names the present limit.\n"},
    CommandInfo{"set-current", CommandKind::SetCurrent, 1, "set-current A",
                "current setpoint (the current limit), amperes",
                "Sent with three decimals (1 mA), reported as sent; a refusal names the limit.\n"},
    CommandInfo{"output", CommandKind::Output, 1, "output on|off", "switch the output", ""},
    CommandInfo{"read-voltage", CommandKind::ReadVoltage, 0, "read-voltage",
                "measure the output voltage", ""},
    CommandInfo{"read-current", CommandKind::ReadCurrent, 0, "read-current",
                "measure the output current", ""},
    CommandInfo{"write", CommandKind::Write, 1, "write TEXT", "send a raw SCPI command", ""},
    CommandInfo{"read", CommandKind::Read, 0, "read", "read a raw reply", ""},
    CommandInfo{"query", CommandKind::Query, 1, "query TEXT", "write TEXT, then read the reply",
                "When the reply does not come in time, vtxctl reads the supply's error queue\n"
                "(SYST:ERR?) and prints what it says, e.g. -113,\"Undefined header\".\n"},
    CommandInfo{"standby", CommandKind::StandBy, 0, "standby", "0 V and output off", ""},
    CommandInfo{"invalidate", CommandKind::Invalidate, 0, "invalidate",
                "forget cached settings (after raw commands)", ""},
    CommandInfo{"close", CommandKind::Close, 0, "close", "close every open supply", ""},
    CommandInfo{"demo", CommandKind::Demo, 0, "demo",
                "open, 12.3456 V, 1.5 A, output on, read, stand by, close", ""},
    CommandInfo{"monitor", CommandKind::Monitor, 0,
                "monitor [--interval S] [--count N] [--csv FILE|-]",
                "measure volts and amps on a fixed schedule",
                "options:\n"
                "  --interval S   seconds between samples, more than 0 and at most 3600\n"
                "                 (default 1)\n"
                "  --count N      samples to take (default 10); 0 runs until interrupted\n"
                "  --csv FILE     also write the samples as CSV (\"-\": standard output\n"
                "                 instead of the table, every report to standard error):\n"
                "                 sample,time,elapsed_s,volts,amps,late\n"
                "\n"
                "Samples are taken at fixed times from the start (no drift). A sample that\n"
                "could not be taken on time is marked late and the schedule goes on from the\n"
                "next slot, so samples never bunch up. Times are ISO 8601 UTC. On a terminal\n"
                "the newest sample is one line that updates in place.\n"},
    CommandInfo{
        "sweep", CommandKind::Sweep, 0, "sweep voltage|current --from X --to Y --step S [options]",
        "step the setpoint, measure at each step, stand by at the end",
        "options:\n"
        "  --from X, --to Y, --step S\n"
        "                 the setpoints: X, X+S, ... up to Y (volts or amperes;\n"
        "                 S > 0, also when Y < X); Y is always the last step\n"
        "  --current-limit A\n"
        "                 current setpoint during a voltage sweep\n"
        "  --voltage-limit V\n"
        "                 voltage setpoint during a current sweep\n"
        "                 (without a limit the supply's present setpoint is kept)\n"
        "  --settle-ms N  wait after each step before measuring (default 50)\n"
        "  --csv FILE     write step,setpoint_volts (or setpoint_amps),volts,amps,mode\n"
        "                 as CSV (\"-\": standard output, and every report to stderr)\n"
        "  --plot FILE    write an SVG chart of the measured voltage and current\n"
        "  --leave-on     leave the output on at the end (default: stand by)\n"
        "\n"
        "The output is switched on at the first step. The mode of each step is CV\n"
        "when the measured voltage follows the setpoint and CC when the current limit\n"
        "holds the current. On a terminal a progress bar shows the steps and the\n"
        "time left.\n"
        "\n"
        "Setpoints go out with 1 mV (1 mA) resolution: a finer step is warned of and\n"
        "made 1 mV (1 mA), and the setpoint column is the value sent. Before the first\n"
        "step the range and the limit are checked against the supply's present limits.\n"
        "After a failure the supply is stood by (unless --leave-on), and stderr says so.\n"},
    CommandInfo{"shell", CommandKind::Shell, 0, "shell",
                "one session, many commands (from a terminal or a script)",
                "Each line is a command as on the command line (\"set-voltage 5\",\n"
                "\"help sweep\") or a raw SCPI line: one that ends in '?' is a query and its\n"
                "reply is printed; any other is written. A line is raw SCPI when its first\n"
                "word does not look like a command word, and always when it starts with ':'\n"
                "or '*'; a word that looks like one but is none (set-votlage) is refused with\n"
                "\"did you mean ...\" and sent nowhere. 'exit' or end of input closes the\n"
                "session (the output stays as it is). On a terminal lines can be edited and\n"
                "recalled (history in ~/.vtxctl_history), Tab completes command words and\n"
                "options, and Ctrl-C cancels the line or the command in progress (a monitor\n"
                "or sweep then stands the supply by) while the session goes on; from a pipe\n"
                "the lines are read as they come, and a signal is the safe stop:\n"
                "  vtxctl --sim shell < steps.txt\n"
                "A failed line is reported and the session goes on; the exit status is then 1.\n"
                "'help' in the shell tells all this.\n"},
    CommandInfo{"visa", CommandKind::Visa, 0, "visa VERB [RESOURCE] [TEXT]",
                "talk to any instrument through the VISA library alone",
                "verbs:\n"
                "  visa list [EXPR]           resources that match EXPR (default ?*::INSTR)\n"
                "  visa info RESOURCE         the parsed name and the session's attributes\n"
                "  visa query RESOURCE TEXT   send TEXT, print the reply\n"
                "  visa write RESOURCE TEXT   send TEXT\n"
                "  visa read RESOURCE         read one reply\n"
                "  visa stb RESOURCE          read the status byte (serial poll)\n"
                "  visa trigger RESOURCE      send a trigger\n"
                "  visa clear RESOURCE        send a device clear\n"
                "  visa idn RESOURCE          query *IDN? and split the reply into its fields\n"
                "\n"
                "No plug-in session is opened: the instrument gets nothing but what the verb\n"
                "sends (no reset, no identity check, no stand-by). The VISA library is the one\n"
                "the plug-in would bind (VTX_VISA_LIBRARY, a system VISA, else the bundled\n"
                "one). RESOURCE is a VISA resource name: TCPIP::10.0.0.7::5025::SOCKET,\n"
                "GPIB0::5::INSTR, TCPIP::10.0.0.7::INSTR, ASRL/dev/ttyUSB0::INSTR. A line feed\n"
                "is added to TEXT unless it ends with one; the reply is printed without its\n"
                "line end. On a raw socket stb and trigger use *STB? and *TRG. --timeout MS\n"
                "sets the session's time-out (default: the library's).\n"},
    CommandInfo{"help", CommandKind::Help, 0, "help [COMMAND]", "this text, or a command's help",
                ""},
};

}  // namespace

std::span<const CommandInfo> commandTable() {
    return kCommands;
}

const CommandInfo *findCommand(const std::string &name) {
    for (const CommandInfo &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}
