// The shell's line reader and dispatcher.
#include "tools/vtxctl/shell.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "tools/vtxctl/help_text.h"
#include "tools/vtxctl/run_commands.h"
#include "tools/vtxctl/safe_stop.h"

namespace {

constexpr char kPrompt[] = "vtxctl> ";
constexpr int kHistoryLines = 1000;

std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string historyPath() {
    const char *home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.vtxctl_history" : "";
}

// Where the lines come from: libedit on a terminal, plain reading otherwise.
class LineSource {
  public:
    LineSource() : terminal_(isatty(STDIN_FILENO) == 1) {
        if (!terminal_) return;
        rl_instream = stdin;
        rl_outstream = stdout;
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

    // The next line, or nullopt at end of input.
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
        "(a line ending in '?' is a query). 'help' lists the commands, 'exit' leaves.\n",
        runner.supply().resourceName().c_str(),
        runner.commandLine().sim ? " (simulated supply)" : "");
    std::fflush(stdout);
}

// Runs one line; false if it failed.
bool runLine(Runner &runner, const std::string &line) {
    std::vector<std::string> words;
    std::string error;
    if (!splitWords(line, words, error)) {
        reportUsageError(runner.report().json(), error);
        return false;
    }
    if (!isCommandWord(words[0])) return runner.runRaw(line);
    std::vector<Command> commands;
    if (!parseCommands(words, commands, error)) {
        reportUsageError(runner.report().json(), error);
        return false;
    }
    for (const Command &c : commands)
        if (stopRequested() || !runner.runOne(c)) return false;
    return true;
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
    bool ok = true;
    while (!stopRequested()) {
        const std::optional<std::string> next = source.next();
        if (!next) break;
        const std::string line = trim(*next);
        if (line.empty() || line[0] == '#') continue;
        if (line == "exit" || line == "quit") break;
        ok = runLine(runner, line) && ok;
    }
    if (person && !stopRequested()) std::printf("\n");
    return ok;
}
