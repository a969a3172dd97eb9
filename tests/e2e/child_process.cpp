#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vtxe2e {

ChildProcess::ChildProcess(const std::string &path, const std::vector<std::string> &args,
                           const Environment &env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    std::vector<std::string> argvText = {path};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(argvText.size() + 1);
    for (std::string &a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (pid_ < 0) {
        close(outFd_);
        close(errFd_);
        outFd_ = errFd_ = -1;
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    if (n == 0) return false;
    const int ready = poll(fds, n, timeoutMs);
    if (ready <= 0) return true;
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            (fds[i].fd == outFd_ ? out_ : err_).append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            int &fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
            close(fd);
            fd = -1;
        }
    }
    return true;
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = out_.find('\n', outRead_);
        if (end != std::string::npos) {
            std::string line = out_.substr(outRead_, end - outRead_);
            outRead_ = end + 1;
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !pump(static_cast<int>(left))) return std::nullopt;
    }
}

void ChildProcess::signal(int signalNumber) {
    if (pid_ > 0) kill(pid_, signalNumber);
}

namespace {

// Whether `signalNumber` is pending for `pid`, for the process as a whole
// (ShdPnd) or for its main thread (SigPnd), from /proc/<pid>/status. nullopt
// when the file cannot be read.
std::optional<bool> isPending(pid_t pid, int signalNumber) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    const unsigned long long bit = 1ULL << (signalNumber - 1);
    bool pending = false;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
    return pending;
}

}  // namespace

bool ChildProcess::waitDelivered(int signalNumber, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        const std::optional<bool> pending = isPending(pid_, signalNumber);
        if (!pending) return false;
        if (!*pending) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(1000);
    }
    return false;
}

Finished ChildProcess::finish(int timeoutMs) {
    Finished f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !pump(static_cast<int>(std::min<long>(left, 100)))) break;
    }
    for (;;) {
        int status = 0;
        const pid_t r = pid_ > 0 ? waitpid(pid_, &status, WNOHANG) : -1;
        if (r == pid_) {
            f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            break;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) break;
        usleep(10000);
    }
    f.out = out_.substr(outRead_);
    f.err = err_;
    return f;
}

Finished runToEnd(const std::string &path, const std::vector<std::string> &args,
                  const Environment &env, int timeoutMs) {
    ChildProcess child(path, args, env);
    return child.finish(timeoutMs);
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    pid_t child = 0;
    while (file >> child) children.push_back(child);
    return children;
}

}  // namespace vtxe2e
