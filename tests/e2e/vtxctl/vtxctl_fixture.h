// Helpers of the vtxctl end-to-end tests: run vtxctl, a simulator with its
// traffic log, files in a scratch folder.
#ifndef VTX_TESTS_E2E_VTXCTL_VTXCTL_FIXTURE_H
#define VTX_TESTS_E2E_VTXCTL_VTXCTL_FIXTURE_H

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/scratch_files.h"
#include "tests/support/sim_process.h"

namespace vtxctltest {

inline vtxe2e::Finished vtxctl(const std::vector<std::string> &args,
                               const vtxe2e::Environment &env = {}) {
    return vtxe2e::runToEnd(VTXCTL_PATH, args, env);
}

inline std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

using vtxe2e::readFile;

// A fresh folder under the test's temporary directory.
inline std::string scratchDir() {
    return vtxe2e::scratchDir("vtxctl-test");
}

// A simulator in gateway mode with its traffic log, and the environment
// that points the bundled VISA at it.
struct LoggedSim {
    explicit LoggedSim(const std::vector<std::string> &extra = {})
        : logPath(scratchDir() + "/sim.log"), sim(withLog(extra, logPath)) {}
    vtxe2e::Environment env() const {
        return {{"VTX_VISA_LIBRARY", "bundled"}, {"VTX_VISA_GPIB0", sim.gatewayAddress()}};
    }
    std::string log() const { return readFile(logPath); }
    // The log once `done` holds for it, read again until then (at most
    // `timeoutMs`; the log as it then is otherwise).
    template <typename Done>
    std::string logWhen(Done done, int timeoutMs = 10000) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::string text = log();
            if (done(text) || std::chrono::steady_clock::now() >= deadline) return text;
            usleep(5000);
        }
    }
    // The log once it shows `part`.
    std::string logShowing(const std::string &part) const {
        return logWhen([&part](const std::string &text) { return text.find(part) != text.npos; });
    }
    // The log once every connection it shows has ended. vtxctl's last
    // commands are writes that get no reply, so vtxctl can exit before the
    // simulator has read them; the simulator logs a connection's end only
    // after everything the client sent on it.
    std::string logAfterClientsLeft() const { return logWhen(allClosed); }

    static bool allClosed(const std::string &text) {
        const auto count = [&text](const std::string &what) {
            size_t n = 0;
            for (size_t at = text.find(what); at != text.npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        const size_t opened = count(" connected\n");
        return opened > 0 && count(" closed\n") == opened;
    }
    static std::vector<std::string> withLog(std::vector<std::string> args, const std::string &p) {
        args.insert(args.begin(), {"--gateway", "--addresses", "5", "--log", p});
        return args;
    }
    std::string logPath;
    vtxtest::SimProcess sim;
};

}  // namespace vtxctltest

#endif
