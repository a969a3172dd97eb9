// The trace never harms its host: a destination that cannot be opened or
// written (a directory, a FIFO without reader, /dev/full, standard error a
// pipe whose reader has gone) costs one warning on standard error, once, and
// the host goes on to its normal end. Each case runs a small host as a child
// process, since the trace is set up once per process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

struct Outcome {
    bool ended = false;  // within the bound
    int status = 0;      // as waitpid reports it
    std::string out, err;
};

// Reads fd to its end or until the bound passes.
std::string drain(int fd, std::chrono::steady_clock::time_point until) {
    std::string all;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return all;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return all;
        all.append(buf, static_cast<std::size_t>(n));
    }
}

// Runs the trace host with VTX_VISA_TRACE=trace. With `stderrReaderGone`
// its standard error is a pipe whose read end is closed before it starts.
Outcome runHost(const std::string &trace, bool stderrReaderGone = false) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    if (stderrReaderGone) close(err[0]);  // before the child exists: no reader at all
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        setenv("VTX_VISA_TRACE", trace.c_str(), 1);
        signal(SIGPIPE, SIG_DFL);  // the default action: a SIGPIPE would kill it
        execl(VTX_TRACE_HOST_PATH, VTX_TRACE_HOST_PATH, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome o;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    o.out = drain(out[0], until);
    if (!stderrReaderGone) o.err = drain(err[0], until);
    for (;;) {
        if (waitpid(pid, &o.status, WNOHANG) == pid) {
            o.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &o.status, 0);
            break;
        }
        usleep(10000);
    }
    close(out[0]);
    if (!stderrReaderGone) close(err[0]);
    return o;
}

void expectNormalEnd(const Outcome &o) {
    ASSERT_TRUE(o.ended) << "the host hung";
    ASSERT_TRUE(WIFEXITED(o.status)) << "killed by signal " << WTERMSIG(o.status);
    EXPECT_EQ(0, WEXITSTATUS(o.status));
    EXPECT_EQ("done\n", o.out);
}

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class TraceSafety : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "vtxtrace." + std::to_string(getpid()) + "." +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(0, mkdir(dir_.c_str(), 0700));
    }
    void TearDown() override {
        unlink((dir_ + "/fifo").c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

TEST_F(TraceSafety, StderrPipeWithoutReaderDoesNotKillTheHost) {
    // The child's first write to the pipe raises SIGPIPE unless the trace
    // keeps it off; its warning has nowhere to go.
    expectNormalEnd(runHost("stderr", true));
}

TEST_F(TraceSafety, UnusableDestinationsWarnOnceAndTheHostGoesOn) {
    ASSERT_EQ(0, mkfifo((dir_ + "/fifo").c_str(), 0600));
    const struct {
        const char *name;
        std::string path;
        const char *reason;
    } rows[] = {
        {"FIFO without reader", dir_ + "/fifo", "No such device or address"},
        {"directory", dir_, "Is a directory"},
        {"uncreatable path", dir_ + "/missing/trace.log", "No such file or directory"},
        {"device that fails every write", "/dev/full", "No space left on device"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome o = runHost(row.path);
        expectNormalEnd(o);
        EXPECT_EQ(1u, occurrences(o.err, "vtxvisa: ")) << o.err;
        EXPECT_EQ(1u, occurrences(o.err, "\"" + row.path + "\"")) << o.err;
        EXPECT_EQ(1u, occurrences(o.err, row.reason)) << o.err;
    }
}

TEST_F(TraceSafety, FifoWithReaderReceivesTheTrace) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const Outcome o = runHost(fifo);
    expectNormalEnd(o);
    EXPECT_EQ("", o.err);
    const std::string traced =
        drain(reader, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    close(reader);
    EXPECT_EQ(5u, occurrences(traced, " viOpen \"rm=")) << traced;
}

}  // namespace
