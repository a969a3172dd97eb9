// vtxctl --server URL: command words run against a bench server, which
// keeps the supplies open, so nothing is opened (and nothing reset) here.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/report.h"
#include "tools/vtxctl/run_commands.h"
#include "tools/vtxctl/serve/access_token.h"
#include "tools/vtxctl/serve/serve_main.h"

namespace {

using nlohmann::json;

constexpr char kRemoteUsage[] =
    "usage: vtxctl --server URL [--supply NAME] [--json] [-q] COMMAND [ARG] ...\n"
    "Commands: read-voltage, read-current, set-voltage V, set-current A, output on|off,\n"
    "standby, invalidate, query TEXT, write TEXT, monitor [--count N], bench.\n"
    "URL is http://HOST:PORT as vtxctl serve printed it; the token comes from\n"
    "VTX_SERVER_TOKEN, else from the server's token file.\n";

struct Remote {
    std::string url;
    std::string host;
    int port = 0;
    std::string supply;  // "" the bench's first
    bool json = false;
    bool quiet = false;
    // Each entry: a command, or (isBench) the word "bench".
    std::vector<std::pair<bool, Command>> steps;
};

bool parseUrl(const std::string &url, Remote &r) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || rest.find('/') != std::string::npos) return false;
    r.host = rest.substr(0, colon);
    int32_t port = 0;
    if (r.host.empty() || !parseInt(rest.substr(colon + 1), port) || port <= 0 || port > 65535)
        return false;
    r.port = port;
    r.url = scheme + rest;
    return true;
}

bool parseRemote(int argc, char **argv, Remote &r, std::string &error) {
    std::vector<std::string> words(argv + 1, argv + argc);
    size_t at = 0;
    std::string url;
    if (words[0].rfind("--server=", 0) == 0) {
        url = words[0].substr(9);
        at = 1;
    } else if (words[0] == "--server" && words.size() > 1) {
        url = words[1];
        at = 2;
    } else {
        error = "--server needs a URL";
        return false;
    }
    if (!parseUrl(url, r)) {
        error = "--server needs http://HOST:PORT, not '" + url + "'";
        return false;
    }
    for (; at < words.size() && words[at].rfind('-', 0) == 0; ++at) {
        if (words[at] == "--supply" && at + 1 < words.size()) {
            r.supply = words[++at];
        } else if (words[at] == "--json") {
            r.json = true;
        } else if (words[at] == "-q" || words[at] == "--quiet") {
            r.quiet = true;
        } else {
            error = "--server: unknown option '" + words[at] + "'";
            return false;
        }
    }
    std::vector<std::string> chunk;
    const auto flush = [&]() {
        std::vector<Command> commands;
        if (!chunk.empty() && !parseCommands(chunk, commands, error)) return false;
        for (const Command &c : commands) r.steps.push_back({false, c});
        chunk.clear();
        return true;
    };
    for (; at < words.size(); ++at) {
        if (words[at] != "bench") {
            chunk.push_back(words[at]);
            continue;
        }
        if (!flush()) return false;
        Command bench{};
        bench.name = "bench";
        r.steps.push_back({true, bench});
    }
    if (!flush()) return false;
    if (r.steps.empty()) error = "--server: no command given";
    return error.empty();
}

class RemoteRunner {
  public:
    RemoteRunner(const Remote &r, const std::string &token)
        : r_(r), report_(r.json, r.quiet), client_(r.url) {
        client_.set_bearer_token_auth(token.c_str());
        client_.set_connection_timeout(5);
        client_.set_read_timeout(70);
    }

    bool run(const std::pair<bool, Command> &step) {
        if (step.first) return bench();
        const Command &c = step.second;
        switch (c.kind) {
            case CommandKind::ReadVoltage:
            case CommandKind::ReadCurrent:
                return reading(c, c.kind == CommandKind::ReadVoltage);
            case CommandKind::SetVoltage:
                return post(c, "voltage", {{"volts", c.number}}, "set voltage",
                            {numberField("volts", c.number, 3, "V")});
            case CommandKind::SetCurrent:
                return post(c, "current", {{"amps", c.number}}, "set current",
                            {numberField("amps", c.number, 3, "A")});
            case CommandKind::Output:
                return post(c, "output", {{"on", c.on}}, "output",
                            {textField("output", c.on ? "on" : "off")});
            case CommandKind::StandBy:
                return post(c, "standby", json::object(), "stand-by",
                            {textField("state", "0 V, output off")});
            case CommandKind::Invalidate:
                return post(c, "invalidate", json::object(), "invalidate", {});
            case CommandKind::Write:
                return post(c, "write", {{"command", c.text}}, c.name, {textField("sent", c.text)});
            case CommandKind::Query:
                return post(c, "query", {{"command", c.text}}, c.name, {});
            case CommandKind::Monitor:
                return monitor(c);
            default:
                report_.failure(c.name, c.name, c.name + " does not run against a server");
                return false;
        }
    }

  private:
    // The response's JSON, or false after reporting the server's refusal.
    bool checked(const std::string &command, const httplib::Result &res, json &out) {
        if (!res) {
            report_.failure(command, command,
                            "cannot reach " + r_.url + ": " + httplib::to_string(res.error()));
            return false;
        }
        out = json::parse(res->body, nullptr, false);
        if (res->status == 200 && !out.is_discarded()) return true;
        const std::string why = out.is_object() && out.contains("error") && out["error"].is_string()
                                    ? out["error"].get<std::string>()
                                    : "HTTP " + std::to_string(res->status);
        report_.failure(command, command, why);
        return false;
    }

    std::string supplyPath() const { return "/api/v1/supplies/" + supplyName_; }

    bool resolveSupply(const std::string &command) {
        if (!supplyName_.empty()) return true;
        if (!r_.supply.empty()) {
            supplyName_ = r_.supply;
            return true;
        }
        json bench;
        if (!checked(command, client_.Get("/api/v1/bench"), bench)) return false;
        supplyName_ = bench["supplies"][0]["name"].get<std::string>();
        return true;
    }

    bool reading(const Command &c, bool voltage) {
        json s;
        if (!resolveSupply(c.name) || !checked(c.name, client_.Get(supplyPath()), s)) return false;
        const char *key = voltage ? "volts" : "amps";
        if (!s[key].is_number()) {
            report_.failure(
                c.name, c.name,
                supplyName_ + " has no reading yet" + (s["up"].get<bool>() ? "" : " (it is down)"));
            return false;
        }
        const double value = s[key].get<double>();
        report_.success(c.name, voltage ? "measure voltage" : "measure current",
                        {numberField(key, value, 3, voltage ? "V" : "A")}, true);
        return true;
    }

    bool post(const Command &c, const std::string &action, const json &body,
              const std::string &label, std::vector<Field> fields) {
        json s;
        if (!resolveSupply(c.name) || !checked(c.name,
                                               client_.Post((supplyPath() + "/" + action).c_str(),
                                                            body.dump(), "application/json"),
                                               s))
            return false;
        if (c.kind == CommandKind::Query)
            fields = {textField("reply", s["reply"].get<std::string>())};
        report_.success(c.name, label, fields, c.kind == CommandKind::Query);
        return true;
    }

    bool bench() {
        json b;
        if (!checked("bench", client_.Get("/api/v1/bench"), b)) return false;
        if (r_.json) {
            std::printf("%s\n", jsonLine(b).c_str());
            return true;
        }
        std::printf("%s\n", b["station"].get<std::string>().c_str());
        for (const json &s : b["supplies"]) {
            const auto value = [&s](const char *key, const char *unit) {
                return s[key].is_number() ? fixedDecimal(s[key].get<double>(), 3) + " " + unit
                                          : std::string("-");
            };
            std::printf("  %-16s %-12s %-4s output %-3s set %s %s  read %s %s%s%s\n",
                        s["name"].get<std::string>().c_str(),
                        s["resource"].get<std::string>().c_str(),
                        s["up"].get<bool>() ? "up" : "DOWN", s["output"].get<bool>() ? "on" : "off",
                        value("voltsSet", "V").c_str(), value("ampsSet", "A").c_str(),
                        value("volts", "V").c_str(), value("amps", "A").c_str(),
                        s["lastError"].get<std::string>().empty() ? "" : "  last error: ",
                        s["lastError"].get<std::string>().c_str());
        }
        return true;
    }

    // The supply's readings as the server takes them, from its event stream.
    bool monitor(const Command &c) {
        if (!resolveSupply(c.name)) return false;
        int64_t left = c.monitor.count;
        std::string pending;
        report_.note("       time      volts       amps");
        const auto res = client_.Get("/api/v1/events", [&](const char *data, size_t size) {
            pending.append(data, size);
            for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                const std::string event = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (event.find("event: reading\n") == std::string::npos) continue;
                const json j = json::parse(event.substr(event.find("data: ") + 6), nullptr, false);
                if (j.is_discarded() || j["supply"] != supplyName_) continue;
                report_.row("monitor",
                            {fixedDecimal(j["time"].get<double>(), 3),
                             fixedDecimal(j["volts"].get<double>(), 3),
                             fixedDecimal(j["amps"].get<double>(), 3)},
                            {15, 10, 10},
                            {numberField("time", j["time"].get<double>(), 3, "s"),
                             numberField("volts", j["volts"].get<double>(), 3, "V"),
                             numberField("amps", j["amps"].get<double>(), 3, "A")});
                std::fflush(stdout);
                if (left > 0 && --left == 0) return false;
            }
            return true;
        });
        if (left == 0 && c.monitor.count > 0) return true;
        json ignored;
        return checked(c.name, res, ignored);
    }

    const Remote &r_;
    const Reporter report_;
    httplib::Client client_;
    std::string supplyName_;
};

}  // namespace

int runRemote(int argc, char **argv) {
    Remote r;
    std::string error;
    if (argc == 2 && std::strcmp(argv[1], "--server") == 0) {
        std::fputs(kRemoteUsage, stdout);
        return kExitUsage;
    }
    if (!parseRemote(argc, argv, r, error)) {
        reportUsageError(r.json, error);
        return kExitUsage;
    }
    const char *fromEnv = std::getenv("VTX_SERVER_TOKEN");
    std::string token = fromEnv ? fromEnv : "";
    if (token.empty()) {
        const std::string path = tokenFilePath(r.host, r.port, error);
        if (!path.empty()) token = readTokenFile(path, error);
        if (token.empty()) {
            Reporter(r.json, r.quiet)
                .failure("server", "token", "no token: set VTX_SERVER_TOKEN (" + error + ")");
            return kExitFailure;
        }
    }
    RemoteRunner runner(r, token);
    for (const auto &step : r.steps)
        if (!runner.run(step)) return kExitFailure;
    return kExitOk;
}
