// vtxctl: a command-line host for the Vtx4000 plug-in. Loads libvtx4000.so as
// a host test program does and runs a sequence of commands (or a shell) on
// one supply, optionally against a simulated supply that it starts for the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/command_table.h"
#include "tools/vtxctl/help_text.h"
#include "tools/vtxctl/peer_probe.h"
#include "tools/vtxctl/plugin_host.h"
#include "tools/vtxctl/report.h"
#include "tools/vtxctl/run_commands.h"
#include "tools/vtxctl/safe_stop.h"
#include "tools/vtxctl/serve/serve_main.h"
#include "tools/vtxctl/sim_child.h"

namespace {

bool onlyHelp(const CommandLine &line) {
    for (const Command &c : line.commands)
        if (c.kind != CommandKind::Help) return false;
    return true;
}

void printHelp(const CommandLine &line) {
    for (const Command &c : line.commands) {
        const CommandInfo *info = c.text.empty() ? nullptr : findCommand(c.text);
        std::fputs((info ? commandHelp(*info) : usageText()).c_str(), stdout);
    }
}

// A monitor or sweep of this run writes its CSV to standard output.
bool csvToStandardOutput(const CommandLine &line) {
    for (const Command &c : line.commands)
        if ((c.kind == CommandKind::Monitor && c.monitor.csvPath == "-") ||
            (c.kind == CommandKind::Sweep && c.sweep.csvPath == "-"))
            return true;
    return false;
}

// --json anywhere on the line: a usage error found before the parser reached
// it is still reported as JSON.
bool jsonRequested(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0) return true;
    return false;
}

// Starts vtxsim beside vtxctl and points the bundled VISA at it. The settings
// are the VISA library's own and must be in place before the plug-in loads.
bool startSimulatedSupply(const CommandLine &line, const Reporter &report) {
    std::string endpoint, error;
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
    // The bench server and its client have command lines of their own.
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return runServe(argc - 1, argv + 1);
    if (argc > 1 && std::strncmp(argv[1], "--server", 8) == 0) return runRemote(argc, argv);
    CommandLine line;
    std::string error;
    if (!parseCommandLine(argc, argv, line, error)) {
        reportUsageError(line.json || jsonRequested(argc, argv), error);
        return kExitUsage;
    }
    if (line.help || line.version) {
        std::fputs((line.help ? usageText() : versionText()).c_str(), stdout);
        return kExitOk;
    }
    if (onlyHelp(line)) {
        printHelp(line);
        return kExitOk;
    }
    const Reporter report(line.json, line.quiet, csvToStandardOutput(line) ? stderr : stdout);
    installSafeStop(line.keepState);
    // The bundled VISA reads its trace setting when it is loaded.
    if (line.verbose) setenv("VTX_VISA_TRACE", "stderr", 1);
    // The bundled VISA gives every session it opens this time-out, the
    // driver's own fixed one included.
    if (line.timeoutMs) {
        setenv("VTX_VISA_TIMEOUT_MS", std::to_string(*line.timeoutMs).c_str(), 1);
        limitPeerAnswerWait(*line.timeoutMs);
    }
    if (line.sim && !startSimulatedSupply(line, report)) return kExitFailure;
    const std::string pluginPath = pluginToLoad(line);
    // A VISA command alone needs no plug-in: it is run without loading one.
    // (Only then: a VISA library loaded early would mislead the diagnoses of
    // a failed open, which look at what the plug-in loaded.)
    if (line.commands.size() == 1 && line.commands[0].kind == CommandKind::Visa) {
        offerBundledVisaBeside(pluginPath);
        return runVisaCommand(line.commands[0].visa, report, line.timeoutMs);
    }
    const PluginHost plugin(pluginPath);
    if (!plugin.ok()) {
        report.failure("load", "load the plug-in", plugin.error());
        return kExitFailure;
    }
    Runner runner(plugin, line, report);
    return runner.runAll(line.commands);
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
