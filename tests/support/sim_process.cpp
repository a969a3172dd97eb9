#include "tests/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char **environ;

namespace vtxtest {
namespace {

constexpr int kListenWaitMs = 10000;
constexpr int kStopWaitMs = 5000;

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Exit code of a wait status: the code, or 128+signal.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

const char *simPath() {
    return VTX_SIM_PATH;
}

SimProcess::SimProcess(const std::vector<std::string> &args, const std::string &path) {
    if (!start(args, path) && pid_ > 0) kill();
}

SimProcess::~SimProcess() {
    stop();
}

// Spawns the child with its stdout on a pipe and reads the listening line.
bool SimProcess::start(const std::vector<std::string> &args, const std::string &path) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // A --listen of the caller's replaces the default (vtxsim takes one).
    std::vector<std::string> argv{path};
    if (std::find(args.begin(), args.end(), "--listen") == args.end())
        argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    cargv.reserve(argv.size() + 1);
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child starts with no signal blocked and SIGTERM at its default,
    // whatever the test process has done with its own signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, term;
    sigemptyset(&none);
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &term);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, cargv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        error_ = "cannot start " + path + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    bool listening = readListeningLine(out[0]);
    // The simulator writes nothing more to stdout; it ignores SIGPIPE.
    ::close(out[0]);
    return listening;
}

// Reads the child's stdout up to the first line feed (bounded wait) and takes
// host and port from "listening on HOST:PORT".
bool SimProcess::readListeningLine(int fd) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kListenWaitMs);
    std::string line;
    // Lines before the listening line announce the other ends it serves
    // ("serial on /dev/pts/3", "portmapper on 127.0.0.1:40111").
    for (;;) {
        while (line.find('\n') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, msLeft(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = "vtxsim printed no listening line within 10 s";
                return false;
            }
            char buf[256];
            ssize_t got = read(fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error_ = "vtxsim ended before it listened (output: \"" + line + "\")";
                return false;
            }
            line.append(buf, static_cast<size_t>(got));
        }
        std::string first = line.substr(0, line.find('\n'));
        auto on = first.find(" on ");
        if (first.compare(0, 13, "listening on ") == 0 || on == std::string::npos) break;
        announced_[first.substr(0, on)] = first.substr(on + 4);
        line.erase(0, first.size() + 1);
    }
    line.resize(line.find('\n'));
    const std::string prefix = "listening on ";
    auto colon = line.rfind(':');
    if (line.compare(0, prefix.size(), prefix) != 0 || colon == std::string::npos ||
        colon < prefix.size()) {
        error_ = "unexpected first line from vtxsim: \"" + line + "\"";
        return false;
    }
    host_ = line.substr(prefix.size(), colon - prefix.size());
    int port = std::atoi(line.c_str() + colon + 1);
    if (port <= 0 || port > 65535) {
        error_ = "bad port in \"" + line + "\"";
        return false;
    }
    port_ = port;
    return true;
}

std::string SimProcess::socketResource() const {
    return "TCPIP0::" + host_ + "::" + std::to_string(port_) + "::SOCKET";
}

std::string SimProcess::gatewayAddress() const {
    return host_ + ":" + std::to_string(port_);
}

std::optional<int> SimProcess::waitExit(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            bool reaped = r == pid_;
            pid_ = -1;
            port_ = 0;
            return reaped ? exitCodeOf(status) : -1;
        }
        if (msLeft(deadline) == 0) return std::nullopt;
        // A bounded liveness wait on the child, polled in small steps.
        timespec step{0, 2L * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

int SimProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    if (auto code = waitExit(kStopWaitMs)) return *code;
    kill();
    return 128 + SIGKILL;
}

void SimProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    port_ = 0;
}

}  // namespace vtxtest
