// The report of a VISA library that cannot be bound goes through the trace's
// own writer: with standard error a pipe whose reader has gone and the trace
// on standard error, a host that only opens a supply is not killed by
// SIGPIPE, and it ends normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Runs the host with standard error a pipe without reader; its exit status
// as waitpid gives it, or -1 when it did not end within 30 s.
int runWithStderrReaderGone(const char *traceTo, const char *visaLibrary, std::string *out) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return -1;
    close(errPipe[0]);  // before the child exists: no reader at all
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        setenv("VTX_VISA_TRACE", traceTo, 1);
        setenv("VTX_VISA_LIBRARY", visaLibrary, 1);
        signal(SIGPIPE, SIG_DFL);  // the default action: a SIGPIPE would kill it
        // Under the leak checker, its list of the suppressions used would be
        // the host's last write to standard error: not the library's to guard.
        const char *lsan = std::getenv("LSAN_OPTIONS");
        setenv("LSAN_OPTIONS", (std::string(lsan ? lsan : "") + ":print_suppressions=0").c_str(),
               1);
        execl(VTX_INIT_HOST_PATH, VTX_INIT_HOST_PATH, VTX_PLUGIN_PATH,
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    char buf[256];
    for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;)
        out->append(buf, static_cast<std::size_t>(n));
    close(outPipe[0]);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return status;
}

TEST(BindReport, MissingVisaLibraryWithStderrWithoutReaderDoesNotKillTheHost) {
    std::string out;
    const int status = runWithStderrReaderGone("stderr", "/nonexistent/libnovisa.so", &out);
    ASSERT_NE(-1, status) << "the host hung";
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("done\n", out);
}

}  // namespace
