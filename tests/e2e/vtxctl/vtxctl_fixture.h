// Helpers of the vtxctl end-to-end tests: run vtxctl, a simulator with its
// traffic log, files in a scratch folder.
#ifndef VTX_TESTS_E2E_VTXCTL_VTXCTL_FIXTURE_H
#define VTX_TESTS_E2E_VTXCTL_VTXCTL_FIXTURE_H

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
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

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A fresh folder under the test's temporary directory.
inline std::string scratchDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vtxctl-test-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "/tmp";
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

    static std::vector<std::string> withLog(std::vector<std::string> args, const std::string &p) {
        args.insert(args.begin(), {"--gateway", "--addresses", "5", "--log", p});
        return args;
    }
    std::string logPath;
    vtxtest::SimProcess sim;
};

}  // namespace vtxctltest

#endif
