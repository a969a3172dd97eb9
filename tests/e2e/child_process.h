// Runs a built program as a child process for an end-to-end test: with extra
// environment variables, its output captured, every wait bounded.
#ifndef VTX_TESTS_E2E_CHILD_PROCESS_H
#define VTX_TESTS_E2E_CHILD_PROCESS_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtxe2e {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Finished {
    int exitCode = -1;  // 128+signal when a signal ended it; -1 if it did not end in time
    std::string out;
    std::string err;
};

class ChildProcess {
  public:
    // Starts `path` with `args`; `env` is added to (or replaces in) this
    // process's environment. started() is false if it could not be started.
    ChildProcess(const std::string &path, const std::vector<std::string> &args,
                 const Environment &env = {});
    ~ChildProcess();  // kills and reaps a child that still runs
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of standard output (without '\n'), or nullopt when the
    // child closed its output or `timeoutMs` passed.
    std::optional<std::string> readLine(int timeoutMs);
    // Sends `signalNumber` to the child.
    void signal(int signalNumber);
    // Waits (at most `timeoutMs`) until `signalNumber` is no longer pending
    // for the child: it has been delivered. A standard signal sent while the
    // same one is still pending merges with it, so a test that means two
    // deliveries waits for the first.
    bool waitDelivered(int signalNumber, int timeoutMs);
    // Collects the rest of both outputs and waits (at most `timeoutMs`) for the end.
    Finished finish(int timeoutMs);

  private:
    bool pump(int timeoutMs);  // reads what is there; false when both outputs closed

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    size_t outRead_ = 0;  // how much of out_ readLine has handed out
};

// Runs `path` to its end (bounded by `timeoutMs`) and returns what it printed.
Finished runToEnd(const std::string &path, const std::vector<std::string> &args,
                  const Environment &env = {}, int timeoutMs = 60000);

// The pids of the running children of `pid` (from /proc).
std::vector<pid_t> childrenOf(pid_t pid);

}  // namespace vtxe2e

#endif
