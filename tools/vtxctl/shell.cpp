// The shell's line reader and dispatcher.
#include "tools/vtxctl/shell.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "tools/vtxctl/command_table.h"
#include "tools/vtxctl/help_text.h"
#include "tools/vtxctl/interrupt.h"
#include "tools/vtxctl/run_commands.h"
#include "tools/vtxctl/suggest.h"

namespace {

constexpr char kPrompt[] = "vtxctl> ";
constexpr int kHistoryLines = 1000;
constexpr unsigned char kControlC = 3;

std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string historyPath() {
    const char *home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.vtxctl_history" : "";
}

// Ctrl-C on a terminal: the first asks the line or the command in progress to
// end; one more before the shell took the first goes to the safe stop.
int gCancelPipe[2] = {-1, -1};
struct sigaction gSafeStopAction = {};

extern "C" void onShellInterrupt(int signalNumber) {
    if (cancelRequested()) {
        if (gSafeStopAction.sa_handler != SIG_DFL && gSafeStopAction.sa_handler != SIG_IGN)
            gSafeStopAction.sa_handler(signalNumber);
        return;
    }
    requestCancel();
    const char wake = 'c';
    const ssize_t ignored = write(gCancelPipe[1], &wake, 1);
    (void)ignored;
}

// The interrupt handler of the shell, in place while a person uses it.
class ShellInterrupt {
  public:
    ShellInterrupt() {
        if (pipe2(gCancelPipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
        struct sigaction action = {};
        action.sa_handler = onShellInterrupt;
        sigemptyset(&action.sa_mask);
        installed_ = sigaction(SIGINT, &action, &gSafeStopAction) == 0;
    }
    ~ShellInterrupt() {
        if (installed_) sigaction(SIGINT, &gSafeStopAction, nullptr);
        for (int &fd : gCancelPipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    ShellInterrupt(const ShellInterrupt &) = delete;
    ShellInterrupt &operator=(const ShellInterrupt &) = delete;

  private:
    bool installed_ = false;
};

void drainCancelPipe() {
    char sink[16];
    while (gCancelPipe[0] >= 0 && read(gCancelPipe[0], sink, sizeof sink) > 0) {
    }
}

// libedit's source of keys: a Ctrl-C (as a signal, or as a byte where the
// terminal passes it) ends the line being typed, which the shell then drops.
int readKey(FILE *) {
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gCancelPipe[0], POLLIN, 0}};
        if (poll(fds, gCancelPipe[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return EOF;
        }
        if (fds[1].revents & POLLIN) {
            drainCancelPipe();
            return '\n';
        }
        unsigned char key = 0;
        const ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return EOF;
        if (key != kControlC) return key;
        requestCancel();
        return '\n';
    }
}

// Completion: command words first, then what the line's last command takes.
std::vector<std::string> gCandidates;
size_t gNextCandidate = 0;

char *nextCandidate(const char *text, int state) {
    if (state == 0) gNextCandidate = 0;
    while (gNextCandidate < gCandidates.size()) {
        const std::string &c = gCandidates[gNextCandidate++];
        if (c.rfind(text, 0) == 0) return strdup(c.c_str());
    }
    return nullptr;
}

char **complete(const char *text, int start, int) {
    std::vector<std::string> before;
    std::string error;
    splitWords(std::string(rl_line_buffer, static_cast<size_t>(start)), before, error);
    std::string command;
    for (const std::string &w : before)
        if (isCommandWord(w)) command = w;
    // A file name after --csv or --plot: libedit's own file completion.
    if (!before.empty() && (before.back() == "--csv" || before.back() == "--plot")) return nullptr;
    rl_attempted_completion_over = 1;
    if (command == "visa" && before.size() > 1) return nullptr;  // a resource: nothing to offer
    gCandidates.clear();
    if (command.empty()) {
        for (const CommandInfo &c : commandTable()) gCandidates.push_back(c.name);
        gCandidates.insert(gCandidates.end(), {"exit", "quit"});
    } else {
        gCandidates = wordsAfter(command);
    }
    return rl_completion_matches(text, nextCandidate);
}

// Where the lines come from: libedit on a terminal, plain reading otherwise.
class LineSource {
  public:
    LineSource() : terminal_(isatty(STDIN_FILENO) == 1) {
        if (!terminal_) return;
        rl_instream = stdin;
        rl_outstream = stdout;
        // Before libedit initialises (using_history does): the shell reads the
        // keys itself and handles the signals.
        rl_catch_signals = 0;
        rl_getc_function = readKey;
        rl_attempted_completion_function = complete;
        using_history();
        stifle_history(kHistoryLines);
        if (!historyPath().empty()) read_history(historyPath().c_str());
    }
    ~LineSource() {
        if (terminal_ && !historyPath().empty()) write_history(historyPath().c_str());
    }
    LineSource(const LineSource &) = delete;
    LineSource &operator=(const LineSource &) = delete;

    bool terminal() const { return terminal_; }

    // The next line, or nullopt at end of input. A line ended by Ctrl-C is
    // given as "" and leaves the cancel request set.
    std::optional<std::string> next() {
        if (!terminal_) {
            std::string line;
            if (!std::getline(std::cin, line)) return std::nullopt;
            return line;
        }
        char *raw = readline(kPrompt);
        if (!raw) return std::nullopt;
        std::string line = raw;
        std::free(raw);
        if (cancelRequested()) return std::string();
        if (!trim(line).empty()) add_history(line.c_str());
        return line;
    }

  private:
    bool terminal_;
};

void banner(const Runner &runner) {
    std::printf("%s", versionText().c_str());
    std::printf(
        "Shell on %s%s. Commands as on the command line, or raw SCPI\n"
        "(a line ending in '?' is a query). 'help' tells more, Tab completes.\n"
        "Ctrl-C cancels the line or the command (a monitor or sweep stands the supply by);\n"
        "'exit' or Ctrl-D leaves, with the output as it is.\n",
        runner.supply().resourceName().c_str(),
        runner.commandLine().sim ? " (simulated supply)" : "");
    std::fflush(stdout);
}

std::string shellHelp() {
    std::string text =
        "In the shell each line is one of:\n"
        "  a command as on the command line, several on one line if you like:\n"
        "      set-voltage 5 set-current 1 output on read-voltage\n"
        "  raw SCPI for the supply: anything that does not look like a command word,\n"
        "      and always a line that starts with ':' or '*'; a line ending in '?' is a\n"
        "      query and its reply is printed (SOUR:VOLT?, *IDN?, :OUTP:START)\n"
        "  a comment: # ...\n"
        "  exit or quit (or Ctrl-D): close the session; the output stays as it is\n"
        "A word that looks like a command but is none (set-votlage) is refused with\n"
        "what it may have meant and sent nowhere. Ctrl-C cancels the line being typed\n"
        "or the command in progress (a monitor or sweep then stands the supply by);\n"
        "the session goes on. Tab completes command words and options.\n"
        "\n"
        "commands (help COMMAND for one):\n";
    for (const CommandInfo &c : commandTable())
        if (c.kind != CommandKind::Shell) text += std::string("  ") + c.synopsis + "\n";
    return text;
}

bool isRawScpi(const std::string &first) {
    return first[0] == ':' || first[0] == '*' ||
           (!isCommandWord(first) && !looksLikeCommandWord(first));
}

// Runs the commands of one line; a cancel ends the line, and a cancelled
// monitor or sweep leaves the supply stood by.
bool runCommands(Runner &runner, const std::vector<Command> &commands) {
    for (const Command &c : commands) {
        if (commandShouldEnd()) return true;
        const bool ok = runner.runOne(c);
        if (cancelRequested()) {
            if (c.kind == CommandKind::Monitor || c.kind == CommandKind::Sweep)
                runner.standByAfterCancel();
            return true;
        }
        if (!ok) return false;
    }
    return true;
}

// Runs one line; false if it failed.
bool runLine(Runner &runner, const std::string &line) {
    std::vector<std::string> words;
    std::string error;
    if (!splitWords(line, words, error)) {
        reportUsageError(runner.report().json(), error);
        return false;
    }
    if (isRawScpi(words[0])) return runner.runRaw(line);
    if (words.size() == 1 && words[0] == "help") {
        std::fputs(shellHelp().c_str(), stdout);
        std::fflush(stdout);
        return true;
    }
    std::vector<Command> commands;
    if (!parseCommands(words, commands, error)) {
        if (!isCommandWord(words[0]))
            error += closestCommandWord(words[0]).empty() ? "; nothing was sent; 'help' lists them"
                                                          : " (nothing was sent)";
        reportUsageError(runner.report().json(), error);
        return false;
    }
    return runCommands(runner, commands);
}

}  // namespace

bool splitWords(const std::string &line, std::vector<std::string> &words, std::string &error) {
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) {
        error = std::string("unterminated ") + quote + " quote";
        return false;
    }
    if (inWord) words.push_back(word);
    return true;
}

bool runShell(Runner &runner) {
    LineSource source;
    const bool person = source.terminal() && isatty(STDOUT_FILENO) == 1 &&
                        !runner.report().json() && !runner.report().quiet();
    if (person) banner(runner);
    // On a terminal Ctrl-C cancels; from a script it is the safe stop, as always.
    std::optional<ShellInterrupt> interrupt;
    if (source.terminal()) interrupt.emplace();
    bool ok = true;
    while (!stopRequested()) {
        const std::optional<std::string> next = source.next();
        if (!next) break;
        const std::string line = trim(*next);
        if (cancelRequested()) {
            clearCancel();
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        if (line == "exit" || line == "quit") break;
        ok = runLine(runner, line) && ok;
        if (cancelRequested()) {
            clearCancel();
            drainCancelPipe();
        }
    }
    if (person && !stopRequested()) std::printf("\n");
    return ok;
}
