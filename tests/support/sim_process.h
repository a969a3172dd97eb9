// Runs the simulated supply `vtxsim` as a child process for a test or a
// benchmark (tcp_client.h has a small client to talk to it).
//
//   vtxtest::SimProcess sim({"--gateway", "--addresses", "5,6"});
//   ASSERT_TRUE(sim.ok()) << sim.error();
//   connect to sim.host():sim.port() ...
//
// The simulator listens on 127.0.0.1 on a port the system picks; the
// constructor returns once the child has printed its "listening on HOST:PORT"
// line (or failed, or 10 s passed). The destructor stops the child with SIGTERM
// and reaps it, with SIGKILL after a bounded wait.
#ifndef VTX_TESTS_SUPPORT_SIM_PROCESS_H
#define VTX_TESTS_SUPPORT_SIM_PROCESS_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vtxtest {

// Path of the built simulator, from the build (VTX_SIM_PATH).
const char *simPath();

class SimProcess {
  public:
    // Starts `path` with "--listen 127.0.0.1:0" (unless `args` has its own)
    // followed by `args`, and waits
    // (at most 10 s) for its listening line. On failure ok() is false and
    // error() says why; a child that was started is killed and reaped.
    explicit SimProcess(const std::vector<std::string> &args = {},
                        const std::string &path = simPath());
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool ok() const { return port_ != 0; }
    const std::string &error() const { return error_; }
    const std::string &host() const { return host_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // What the simulator announced before listening: announced("serial") is
    // the pty's path with --serial, announced("portmapper") "HOST:PORT" with
    // --vxi11; "" when not announced.
    std::string announced(const std::string &what) const {
        auto it = announced_.find(what);
        return it == announced_.end() ? "" : it->second;
    }

    // "TCPIP0::<host>::<port>::SOCKET", the VISA resource of a socket supply.
    std::string socketResource() const;
    // "<host>:<port>", the value for VTX_VISA_GPIB<board> in gateway mode.
    std::string gatewayAddress() const;

    // Sends SIGTERM and waits (at most 5 s, then SIGKILL) for the child to
    // end. Returns its exit code, 128+signal if a signal ended it, or -1 if
    // no child runs.
    int stop();
    // Fault injection: ends the child at once with SIGKILL and reaps it.
    void kill();
    // Waits up to `timeoutMs` for the child to end by itself. Returns its exit
    // code (128+signal if a signal ended it), or nullopt if it still runs.
    std::optional<int> waitExit(int timeoutMs);

  private:
    bool start(const std::vector<std::string> &args, const std::string &path);
    bool readListeningLine(int fd);

    pid_t pid_ = -1;
    std::string host_;
    int port_ = 0;
    std::string error_;
    std::map<std::string, std::string> announced_;
};

}  // namespace vtxtest

#endif  // VTX_TESTS_SUPPORT_SIM_PROCESS_H
