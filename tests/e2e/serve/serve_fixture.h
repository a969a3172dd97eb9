// A bench for the bench server's end-to-end tests: three simulated supplies
// on two roads (two behind a "++" controller on board 0, one behind a VXI-11
// gateway on board 1), each simulator with its traffic log, and `vtxctl
// serve` running on them with its URL and token.
#ifndef VTX_TESTS_E2E_SERVE_SERVE_FIXTURE_H
#define VTX_TESTS_E2E_SERVE_SERVE_FIXTURE_H

#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/scratch_files.h"
#include "tests/support/sim_process.h"

namespace servetest {

using vtxe2e::readFile;

inline std::string scratchDir() {
    return vtxe2e::scratchDir("vtxserve-test");
}

// Polls `done` until it holds or `timeoutMs` pass; returns its last value.
template <typename Done>
bool eventually(Done done, int timeoutMs = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(20000);
    }
}

struct LoggedSupplies {
    LoggedSupplies(const std::string &dir, const std::string &name, std::vector<std::string> args)
        : log(dir + "/" + name + ".log"), args_(std::move(args)) {
        args_.insert(args_.end(), {"--log", log});
        sim = std::make_unique<vtxtest::SimProcess>(args_);
    }
    // Kills the simulator outright; restart() brings it back on the same port.
    void kill() {
        port_ = sim->port();
        sim->kill();
    }
    bool restart() {
        std::vector<std::string> again = args_;
        again.insert(again.end(), {"--listen", "127.0.0.1:" + std::to_string(port_)});
        sim = std::make_unique<vtxtest::SimProcess>(again);
        return sim->ok();
    }
    std::string text() const { return readFile(log); }
    bool shows(const std::string &part) const { return text().find(part) != std::string::npos; }
    std::string log;
    std::unique_ptr<vtxtest::SimProcess> sim;

  private:
    std::vector<std::string> args_;
    int port_ = 0;
};

class ServedBench {
  public:
    // Extra options go to `vtxctl serve`; `limitVolts` is supply "a"'s limit;
    // `runtime` is the server's XDG_RUNTIME_DIR ("": a private folder).
    explicit ServedBench(const std::vector<std::string> &extra = {}, double limitVolts = 12,
                         const std::string &runtime = "")
        : dir_(scratchDir()),
          gateway_(dir_, "gateway", {"--gateway", "--addresses", "5,6"}),
          vxi11_(dir_, "vxi11", {"--vxi11", "--addresses", "7"}) {
        if (!gateway_.sim->ok() || !vxi11_.sim->ok()) return;
        benchPath_ = dir_ + "/bench.json";
        const nlohmann::json bench = {
            {"station", "test-bench"},
            {"supplies",
             {{{"name", "a"},
               {"label", "gateway rail"},
               {"gpib", {{"board", 0}, {"primary", 5}}},
               {"road", gateway_.sim->gatewayAddress()},
               {"maxVolts", limitVolts},
               {"maxAmps", 2},
               {"allowRaw", true}},
              {{"name", "b"},
               {"gpib", {{"board", 0}, {"primary", 6}}},
               {"road", gateway_.sim->gatewayAddress()},
               {"maxVolts", 30},
               {"maxAmps", 5}},
              {{"name", "c"},
               {"label", "VXI-11 rail"},
               {"gpib", {{"board", 1}, {"primary", 7}}},
               {"road", "vxi11:" + vxi11_.sim->host() + ":" + std::to_string(vxi11_.sim->port()) +
                            ",gpib0"},
               {"maxVolts", 24},
               {"maxAmps", 3}}}}};
        std::ofstream(benchPath_) << bench.dump(2);
        std::vector<std::string> args = {"serve", "--bench", benchPath_, "--interval", "0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        server_ = std::make_unique<vtxe2e::ChildProcess>(
            VTXCTL_PATH, args,
            vtxe2e::Environment{{"XDG_RUNTIME_DIR", runtime.empty() ? runtimeDir() : runtime}});
        readBanner();
    }

    bool ok() const { return port_ != 0; }
    std::string why() const { return why_; }
    int port() const { return port_; }
    const std::string &token() const { return token_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string tokenFile() const { return tokenFile_; }
    vtxe2e::ChildProcess &server() { return *server_; }
    LoggedSupplies &gateway() { return gateway_; }
    LoggedSupplies &vxi11() { return vxi11_; }
    const std::string &dir() const { return dir_; }
    // A private runtime folder for the token file.
    std::string runtimeDir() const {
        std::string d = dir_ + "/run";
        mkdir(d.c_str(), 0700);
        return d;
    }

    // A client that sends the token as a bearer header.
    std::unique_ptr<httplib::Client> client(bool withToken = true) const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
        if (withToken) c->set_bearer_token_auth(token_.c_str());
        c->set_read_timeout(30);
        return c;
    }
    httplib::Result post(const std::string &path, const nlohmann::json &body) const {
        return client()->Post(path.c_str(), body.dump(), "application/json");
    }
    nlohmann::json get(const std::string &path) const {
        auto res = client()->Get(path.c_str());
        return res && res->status == 200 ? nlohmann::json::parse(res->body) : nlohmann::json();
    }
    nlohmann::json supply(const std::string &name) const { return get("/api/v1/supplies/" + name); }

  private:
    // "vtxctl serve: ..., on http://127.0.0.1:PORT/", "open ...?token=T", "token file: P".
    void readBanner() {
        for (int i = 0; i < 3; ++i) {
            const std::optional<std::string> line = server_->readLine(30000);
            if (!line) {
                why_ = "the server printed no banner: " + server_->finish(5000).err;
                return;
            }
            const size_t token = line->find("?token=");
            if (token != std::string::npos) {
                token_ = line->substr(token + 7);
                const size_t colon = line->rfind(':', token);
                port_ = std::stoi(line->substr(colon + 1));
            }
            if (line->rfind("token file: ", 0) == 0) tokenFile_ = line->substr(12);
        }
    }

    std::string dir_;
    LoggedSupplies gateway_;
    LoggedSupplies vxi11_;
    std::string benchPath_;
    std::unique_ptr<vtxe2e::ChildProcess> server_;
    int port_ = 0;
    std::string token_;
    std::string tokenFile_;
    std::string why_;
};

}  // namespace servetest

#endif
