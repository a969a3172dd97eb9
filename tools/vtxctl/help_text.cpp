// vtxctl's help texts, built from the command table.
#include "tools/vtxctl/help_text.h"

#include "vtx_version.h"

namespace {

constexpr int kSynopsisWidth = 21;

std::string commandList() {
    std::string list;
    for (const CommandInfo &c : commandTable()) {
        std::string synopsis = c.synopsis;
        // Long synopses keep their own line; the summary goes under them.
        if (synopsis.size() >= kSynopsisWidth)
            synopsis += "\n" + std::string(kSynopsisWidth + 2, ' ');
        else
            synopsis += std::string(kSynopsisWidth - synopsis.size(), ' ');
        list += "  " + synopsis + c.summary + "\n";
    }
    return list;
}

}  // namespace

std::string versionText() {
    return std::string("vtxctl ") + VTX_VERSION_STRING + "\n";
}

std::string usageText() {
    return "usage: vtxctl [OPTIONS] COMMAND [ARG] [COMMAND [ARG] ...]\n"
           "\n"
           "Drives a Vtx4000 supply through the plug-in libvtx4000.so, as a host test\n"
           "program does. Commands run in order in one process; the supply is opened by\n"
           "the first command that needs it and closed at the end.\n"
           "\n"
           "options:\n"
           "  --gpib B::P[::S]  GPIB board, primary (0-30) and secondary (0-30) address\n"
           "                    (default 0::5)\n"
           "  --sim             start a simulated supply (vtxsim) for this run\n"
           "  --plugin PATH     plug-in to load (default: libvtx4000.so beside vtxctl,\n"
           "                    else the installed one)\n"
           "  --json            one JSON object per line instead of text\n"
           "  --keep-state      on a signal, leave the supply as it is (no stand-by)\n"
           "  --timeout MS      the VISA time-out of every command that talks (1 to\n"
           "                    3600000 ms; default 5000 through the plug-in)\n"
           "  -v, --verbose     show the VISA trace of the run on standard error\n"
           "  -q, --quiet       print only readings, replies and errors\n"
           "  -h, --help        this text (vtxctl help COMMAND: one command's help)\n"
           "  --version         the version\n"
           "\n"
           "commands:\n" +
           commandList() +
           "\n"
           "On SIGINT, SIGTERM or SIGHUP the supply this run opened is stood by (0 V,\n"
           "output off) and asked whether its output is off before vtxctl exits, unless\n"
           "--keep-state; \"stood by\" is printed only when the supply confirms it, and\n"
           "vtxctl exits at the latest 8 s after the signal. A second signal exits at once.\n"
           "\n"
           "vtxctl serve --bench FILE       keep a bench of supplies open behind a page, an\n"
           "                                HTTP API and metrics (vtxctl serve --help)\n"
           "vtxctl --server URL COMMAND...  run commands against such a server\n"
           "\n"
           "exit status:\n"
           "  0      every command succeeded\n"
           "  1      a command failed (the message says why)\n"
           "  2      usage error: nothing was opened or started\n"
           "  3      stopped by a signal, but the supply did not confirm the stand-by:\n"
           "         it may still be on\n"
           "  128+N  stopped by signal N (130 for SIGINT) after the supply confirmed the\n"
           "         stand-by\n";
}

std::string commandHelp(const CommandInfo &command) {
    std::string text = std::string("usage: vtxctl [OPTIONS] ") + command.synopsis + "\n\n" +
                       command.summary + "\n";
    if (*command.details) text += std::string("\n") + command.details;
    return text;
}
