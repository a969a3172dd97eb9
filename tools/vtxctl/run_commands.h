// Runs vtxctl's commands on one supply reached through the plug-in.
#ifndef VTX_TOOLS_VTXCTL_RUN_COMMANDS_H
#define VTX_TOOLS_VTXCTL_RUN_COMMANDS_H

#include <string>
#include <vector>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/plugin_host.h"
#include "tools/vtxctl/report.h"
#include "tools/vtxctl/supply.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class Runner {
  public:
    Runner(const PluginHost &plugin, const CommandLine &line, const Reporter &report);

    // Runs `commands` in order, stopping at the first failure, then closes
    // the supply. Returns the exit status: 0, 1 after a failure, 128+N after
    // a stop by signal N, kExitNotStoodBy after a stop whose stand-by the
    // supply did not confirm.
    int runAll(const std::vector<Command> &commands);
    // Runs one command (the supply is opened by the first that needs it).
    // False after a failure, which it has reported.
    bool runOne(const Command &command);
    // Sends a raw SCPI line; one that ends in '?' is a query and its reply is printed.
    bool runRaw(const std::string &line);
    // Closes the supply, or stands it by and closes it after a stop. Returns
    // the exit status for a run that went `ok` so far.
    int finish(bool ok);

    // After Ctrl-C ended a monitor or sweep in the shell: stands the supply by
    // and says whether that worked.
    void standByAfterCancel();

    const Reporter &report() const { return report_; }
    const CommandLine &commandLine() const { return line_; }
    const Supply &supply() const { return supply_; }

  private:
    bool fail(const std::string &command, const std::string &label);
    bool ensureOpen(const std::string &command);
    bool openStep(const std::string &command, const std::string &label);
    bool closeStep(const std::string &command, const std::string &label);
    bool setpoint(const std::string &command, const std::string &label, double value, bool voltage);
    bool output(const std::string &command, const std::string &label, bool on);
    bool readStep(const std::string &command, const std::string &label, bool voltage);
    bool write(const std::string &command, const std::string &text);
    bool readReply(const std::string &command, const std::string *query);
    bool standBy(const std::string &command, const std::string &label);
    bool invalidate(const std::string &command);
    bool demo();
    bool help(const std::string &topic);
    bool shell();
    int safeStop();

    Supply supply_;
    const CommandLine &line_;
    const Reporter &report_;
    bool inShell_ = false;
    // A raw command went out since the supply's error queue was last read:
    // entries it left would be taken for the next query's own.
    bool rawSinceQueueRead_ = false;
};

#endif
