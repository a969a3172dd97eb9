// The simulator child of vtxctl --sim.
#include "tools/vtxctl/sim_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Read by the signal handler: the child's pid, or 0 when none runs.
volatile sig_atomic_t gChildPid = 0;
std::thread gDrain;

constexpr int kStartupWaitMs = 10000;
constexpr int kStopWaitMs = 3000;
constexpr char kListeningPrefix[] = "listening on ";

// Waits for `pid` to end, sending SIGKILL after kStopWaitMs. Async-signal-safe.
void reapWithin(pid_t pid) {
    for (int waited = 0;; waited += 10) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        if (waited >= kStopWaitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        timespec pause = {0, 10L * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// "127.0.0.1:PORT" from the listening line "listening on 127.0.0.1:PORT"; ""
// when the line names another host or no valid port: the bundled VISA is only
// ever pointed at the loopback simulator that vtxctl asked for.
std::string loopbackEndpoint(const std::string &line, std::string &error) {
    const std::string endpoint = line.substr(sizeof kListeningPrefix - 1);
    const std::string host = "127.0.0.1:";
    int port = 0;
    const char *digits = endpoint.c_str() + host.size();
    const char *end = endpoint.c_str() + endpoint.size();
    const auto parsed = std::from_chars(digits, end, port);
    if (endpoint.rfind(host, 0) != 0 || parsed.ec != std::errc() || parsed.ptr != end ||
        port <= 0 || port > 65535) {
        error = "vtxsim reported an unexpected address: " + endpoint;
        return "";
    }
    return host + std::to_string(port);
}

// Reads the child's output until its listening line; returns "HOST:PORT", or
// "" when the child ended, said something else first or timed out.
std::string readListeningLine(int fd, std::string &error) {
    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error = "vtxsim did not report its port within 10 s";
            return "";
        }
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "vtxsim ended before it was listening";
            return "";
        }
        if (c != '\n') {
            if (line.size() < 256) line += c;
            continue;
        }
        if (line.rfind(kListeningPrefix, 0) == 0) return loopbackEndpoint(line, error);
        line.clear();  // some other start-up line: keep waiting
    }
}

// Reads and drops what the child prints after start-up, so it never blocks on a
// full pipe; ends when the child closes its output.
void drainOutput(int fd) {
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fd);
}

constexpr char kSimLoadOhms[] = "7.5";

}  // namespace

bool startSimChild(const std::string &simPath, int primaryAddress, std::string &endpoint,
                   std::string &error) {
    return startSimChild(simPath, std::to_string(primaryAddress), endpoint, error);
}

bool startSimChild(const std::string &simPath, const std::string &addresses, std::string &endpoint,
                   std::string &error) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    // A 7.5 ohm load: volts and amps differ in their digits and, on a sweep's
    // chart with its two scales, in their heights (10 ohm drew one line over the other).
    std::vector<const char *> args = {simPath.c_str(), "--listen",    "127.0.0.1:0",
                                      "--gateway",     "--addresses", addresses.c_str(),
                                      "--load-ohms",   kSimLoadOhms,  nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start vtxsim: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        // The simulator must not outlive vtxctl, even one killed outright.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // Its own process group: a Ctrl-C at the terminal reaches vtxctl only,
        // which still needs the supply to stand it by.
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        execv(simPath.c_str(), const_cast<char *const *>(args.data()));
        _exit(127);
    }
    close(out[1]);
    gChildPid = pid;
    endpoint = readListeningLine(out[0], error);
    if (endpoint.empty()) {
        if (error.empty()) error = "vtxsim did not start";
        error += " (" + simPath + ")";
        close(out[0]);
        stopSimChild();
        return false;
    }
    gDrain = std::thread(drainOutput, out[0]);
    return true;
}

void stopSimChild() {
    const pid_t pid = static_cast<pid_t>(gChildPid);
    if (pid > 0) {
        kill(pid, SIGTERM);
        reapWithin(pid);
        gChildPid = 0;
    }
    if (gDrain.joinable()) gDrain.join();
}

void stopSimChildFromSignal() {
    const pid_t pid = static_cast<pid_t>(gChildPid);
    if (pid > 0) {
        kill(pid, SIGTERM);
        reapWithin(pid);
    }
}
