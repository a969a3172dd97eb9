// vtxctl: a command-line host for the Vtx4000 plug-in. Loads libvtx4000.so as
// a host test program does and runs a sequence of commands on one supply,
// optionally against a simulated supply that it starts for the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/plugin_host.h"
#include "tools/vtxctl/report.h"
#include "tools/vtxctl/run_commands.h"
#include "tools/vtxctl/sim_child.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

bool onlyHelp(const CommandLine &line) {
    for (const Command &c : line.commands)
        if (c.kind != CommandKind::Help) return false;
    return true;
}

// Starts vtxsim beside vtxctl and points the bundled VISA at it. The settings
// are the VISA library's own and must be in place before the plug-in loads.
bool startSimulatedSupply(const CommandLine &line, const Reporter &report) {
    std::string endpoint, error;
    stopSimChildOnSignals();
    if (!startSimChild(executableDir() + "vtxsim", line.gpib.primary, endpoint, error)) {
        report.failure("sim", "start the simulated supply", error);
        return false;
    }
    const std::string gatewayVariable = "VTX_VISA_GPIB" + std::to_string(line.gpib.board);
    setenv("VTX_VISA_LIBRARY", "bundled", 1);
    setenv(gatewayVariable.c_str(), endpoint.c_str(), 1);
    return true;
}

// The plug-in named by --plugin; else the one beside vtxctl (the build tree);
// else the installed one, found from vtxctl's own folder so that a copy of the
// whole install tree works anywhere. A bare file name is taken in the current
// directory: dlopen would otherwise search the system's library path and could
// load some other library of that name.
std::string pluginToLoad(const CommandLine &line) {
    if (line.pluginPath.empty()) {
        const std::string beside = executableDir() + "libvtx4000.so";
        return access(beside.c_str(), F_OK) == 0 ? beside
                                                 : executableDir() + VTX_PLUGIN_FROM_BINDIR;
    }
    if (line.pluginPath.find('/') == std::string::npos) return "./" + line.pluginPath;
    return line.pluginPath;
}

int run(int argc, char **argv) {
    CommandLine line;
    std::string error;
    if (!parseCommandLine(argc, argv, line, error)) {
        std::fprintf(stderr, "vtxctl: %s\n\n%s", error.c_str(), usageText());
        return kExitUsage;
    }
    if (onlyHelp(line)) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    const Reporter report(line.json);
    if (line.sim && !startSimulatedSupply(line, report)) return kExitFailure;
    const std::string pluginPath = pluginToLoad(line);
    const PluginHost plugin(pluginPath);
    if (!plugin.ok()) {
        report.failure("load", "load the plug-in", plugin.error());
        return kExitFailure;
    }
    return runCommands(plugin, line, report);
}

}  // namespace

int main(int argc, char **argv) {
    int status = kExitFailure;
    try {
        status = run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vtxctl: %s\n", e.what());
    }
    stopSimChild();
    return status;
}
