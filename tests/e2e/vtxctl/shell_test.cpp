// vtxctl shell from a pipe (a script) and on a pseudo-terminal (a person).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/e2e/vtxctl/vtxctl_fixture.h"

namespace {

using vtxe2e::Finished;

// The session stays open across lines (a set is seen by the next read), raw
// SCPI lines go to the supply, "exit" ends the script.
constexpr char kSteps[] =
    "# a bench script\n"
    "set-voltage 4\n"
    "set-current 1\n"
    "output on\n"
    "read-voltage\n"
    "*IDN?\n"
    "SOUR:VOLT 2.5\n"
    "invalidate\n"
    "read-voltage\n"
    "exit\n"
    "read-current\n";

Finished shellFromFile(const std::string &script, const std::vector<std::string> &options = {}) {
    const std::string path = vtxctltest::scratchDir() + "/steps.txt";
    std::ofstream(path) << script;
    std::string command = std::string("exec '") + VTXCTL_PATH + "' --sim";
    for (const std::string &o : options) command += " " + o;
    return vtxe2e::runToEnd("/bin/sh", {"-c", command + " shell < '" + path + "'"});
}

TEST(VtxctlShell, ScriptFromAPipeRunsInOneSession) {
    const Finished f = shellFromFile(kSteps);
    ASSERT_EQ(f.exitCode, 0) << f.out << f.err;
    const std::vector<std::string> out = vtxctltest::lines(f.out);
    ASSERT_EQ(out.size(), 8u) << f.out;  // one line per step up to exit, no banner, no prompt
    EXPECT_EQ(out[3], "  read-voltage     4.000 V");
    EXPECT_NE(out[4].find("*IDN?, Veltrix Co,VX4000"), std::string::npos) << out[4];
    EXPECT_EQ(out[5], "  write            SOUR:VOLT 2.5");
    EXPECT_EQ(out[7], "  read-voltage     2.500 V");
    EXPECT_EQ(f.out.find("vtxctl>"), std::string::npos);
}

TEST(VtxctlShell, AFailedLineIsReportedAndTheSessionGoesOn) {
    const Finished f = shellFromFile(
        "set-voltage abc\nset-voltage 1\nset-current 1\noutput on\nread-voltage\n", {"-q"});
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_EQ(f.out, "1.000 V\n");
    EXPECT_EQ(vtxctltest::firstLine(f.err), "vtxctl: set-voltage needs a number, not 'abc'");
}

// A mistyped command word goes nowhere (the supply's error queue stays empty);
// SCPI in any case is raw, and so is a line that starts with ':' or '*'.
TEST(VtxctlShell, TyposAreRefusedAndScpiIsRaw) {
    const Finished f =
        shellFromFile("set-votlage 5\nhepl\nsyst:err?\n:sour:volt 1.5\n*cls\nsour:volt?\n", {"-q"});
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_EQ(f.out, "0,\"No error\"\n+1.50000E+00\n");
    const std::vector<std::string> err = vtxctltest::lines(f.err);
    ASSERT_GE(err.size(), 3u) << f.err;
    EXPECT_EQ(err[0],
              "vtxctl: unknown command 'set-votlage'; did you mean 'set-voltage'? (nothing was "
              "sent)");
    EXPECT_EQ(err[2], "vtxctl: unknown command 'hepl'; did you mean 'help'? (nothing was sent)");
}

// vtxctl on the slave side of a pseudo-terminal, driven from the master side.
class PtySession {
  public:
    explicit PtySession(const std::vector<std::string> &args, const vtxe2e::Environment &env = {}) {
        std::vector<std::string> text = {VTXCTL_PATH};
        text.insert(text.end(), args.begin(), args.end());
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char *> argv;
            argv.reserve(text.size() + 1);
            for (std::string &a : text) argv.push_back(a.data());
            argv.push_back(nullptr);
            setenv("HOME", vtxctltest::scratchDir().c_str(), 1);  // history file
            for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~PtySession() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0; }

    void type(const std::string &keys) {
        const ssize_t n = write(master_, keys.data(), keys.size());
        ASSERT_EQ(n, static_cast<ssize_t>(keys.size()));
    }
    // Reads until `text` appears after what earlier waits consumed; false after 30 s.
    bool waitFor(const std::string &text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t at = seen_.find(text, consumed_);
            if (at != std::string::npos) {
                consumed_ = at + text.size();
                return true;
            }
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[1024];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen_.append(buffer, static_cast<size_t>(n));
        }
        return false;
    }
    const std::string &seen() const { return seen_; }
    int exitCode(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Keep the terminal drained so that vtxctl never blocks on output.
            pollfd p = {master_, POLLIN, 0};
            char sink[256];
            while (poll(&p, 1, 0) > 0 && read(master_, sink, sizeof sink) > 0) {
            }
            usleep(10000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string seen_;
    size_t consumed_ = 0;
};

TEST(VtxctlShell, OnATerminalItPromptsEditsAndRecallsLines) {
    PtySession pty({"--sim", "shell"});
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitFor("Shell on GPIB0::5::0 (simulated supply)")) << pty.seen();
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    pty.type("set-current 1\r");
    ASSERT_TRUE(pty.waitFor("1.000 A")) << pty.seen();
    pty.type("output on\r");
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    pty.type("set-voltage 3\r");
    ASSERT_TRUE(pty.waitFor("3.000 V")) << pty.seen();
    // Line editing: a typo rubbed out with backspace.
    pty.type(
        "read-voltagx\x7f"
        "e\r");
    ASSERT_TRUE(pty.waitFor("3.000 V")) << pty.seen();
    pty.type("*IDN?\r");
    ASSERT_TRUE(pty.waitFor("Veltrix Co")) << pty.seen();
    // History: the up arrow brings the query back.
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    pty.type("\x1b[A\r");
    ASSERT_TRUE(pty.waitFor("Veltrix Co")) << pty.seen();
    pty.type("exit\r");
    EXPECT_EQ(pty.exitCode(30000), 0) << pty.seen();
}

// A typo is refused and sent nowhere; Tab completes command words and options;
// Ctrl-C drops the line being typed, and ends a running monitor with the
// supply stood by, and the session goes on; Ctrl-D ends it.
TEST(VtxctlShell, TyposTabCtrlCAndCtrlD) {
    vtxctltest::LoggedSim sim;
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    std::vector<std::string> args = {"shell"};
    PtySession pty(args, sim.env());
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    pty.type("set-votlage 5\r");
    ASSERT_TRUE(pty.waitFor("unknown command 'set-votlage'; did you mean 'set-voltage'?"))
        << pty.seen();
    pty.type("reed-voltage\r");
    ASSERT_TRUE(pty.waitFor("did you mean 'read-voltage'?")) << pty.seen();
    // Tab: "set-cu" becomes set-current, "monitor --cou" gets --count.
    pty.type("set-cu\t");
    ASSERT_TRUE(pty.waitFor("rrent ")) << pty.seen();
    pty.type("1\r");
    ASSERT_TRUE(pty.waitFor("set-current      1.000 A")) << pty.seen();
    pty.type("set-voltage 2 output on\r");
    ASSERT_TRUE(pty.waitFor("output           on")) << pty.seen();
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    // Ctrl-C on a half-typed line: it is dropped, the prompt comes back.
    pty.type("set-voltage 9");
    ASSERT_TRUE(pty.waitFor("set-voltage 9")) << pty.seen();
    pty.type("\x03");
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    pty.type("monitor --cou\t");
    ASSERT_TRUE(pty.waitFor("nt ")) << pty.seen();
    pty.type("0 --interval 0.05\r");
    ASSERT_TRUE(pty.waitFor("2.000 V")) << pty.seen();
    pty.type("\x03");
    ASSERT_TRUE(pty.waitFor("cancelled: GPIB0::5::0 (slot 0) stood by: 0 V, output off"))
        << pty.seen();
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    pty.type("read-voltage\r");
    ASSERT_TRUE(pty.waitFor("read-voltage     0.000 V")) << pty.seen();
    ASSERT_TRUE(pty.waitFor("vtxctl> ")) << pty.seen();
    pty.type("\x04");
    EXPECT_EQ(pty.exitCode(30000), 1) << pty.seen();  // the refused typos count as failures

    const std::string log = sim.logAfterClientsLeft();
    EXPECT_EQ(log.find("votlage"), std::string::npos) << "a typo reached the supply";
    EXPECT_EQ(log.find("SOUR:VOLT 9"), std::string::npos) << "a cancelled line was run";
}

}  // namespace
