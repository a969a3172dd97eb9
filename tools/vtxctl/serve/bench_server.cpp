// Routes and checks of the bench server.
#include "tools/vtxctl/serve/bench_server.h"

#include <httplib.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tools/vtxctl/serve/access_token.h"
#include "tools/vtxctl/serve/metrics.h"
#include "tools/vtxctl/serve/page_assets.h"

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;
using Handled = httplib::Server::HandlerResponse;

constexpr char kJson[] = "application/json";
constexpr char kCookie[] = "vtx_token";
constexpr char kChartJsPath[] = "/usr/share/javascript/chart.js/chart.min.js";
// How long an API request waits for the plug-in's owner to take it up.
constexpr std::chrono::seconds kQueueWait{10};
constexpr int kThreads = 24;  // event streams hold one each
constexpr size_t kMaxCommand = 256;

void answer(Response &res, int status, const json &body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump() + "\n", kJson);
}

void refuse(Response &res, int status, const std::string &message) {
    answer(res, status, {{"error", message}});
}

std::string bearer(const Request &req) {
    const std::string value = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : "";
}

std::string cookie(const Request &req, const std::string &name) {
    std::istringstream all(req.get_header_value("Cookie"));
    for (std::string part; std::getline(all, part, ';');) {
        const size_t start = part.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        part = part.substr(start);
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    }
    return "";
}

bool changesState(const Request &req) {
    return req.method != "GET" && req.method != "HEAD";
}

// A whole dotted-quad IPv4 address.
bool numericIpv4(const std::string &host) {
    int parts = 0;
    size_t at = 0;
    while (at <= host.size()) {
        const size_t dot = std::min(host.find('.', at), host.size());
        const std::string part = host.substr(at, dot - at);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255)
            return false;
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}

// The request's JSON body; an empty body is an empty object. Refuses (and
// returns false) a body that is not a JSON object or holds a number that is
// not finite.
bool body(const Request &req, Response &res, json &out) {
    if (req.body.empty()) {
        out = json::object();
        return true;
    }
    if (req.get_header_value("Content-Type").rfind(kJson, 0) != 0) {
        refuse(res, 415, "The body must be JSON (Content-Type: application/json).");
        return false;
    }
    out = json::parse(req.body, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        refuse(res, 400, "The body is not a JSON object.");
        return false;
    }
    for (const auto &item : out.items())
        if (item.value().is_number_float() && !std::isfinite(item.value().get<double>())) {
            refuse(res, 400, "\"" + item.key() + "\" is not a finite number.");
            return false;
        }
    return true;
}

bool numberField(const json &j, const char *key, Response &res, double &out) {
    if (!j.contains(key) || !j.at(key).is_number()) {
        refuse(res, 400, std::string("The body needs \"") + key + "\", a number.");
        return false;
    }
    out = j.at(key).get<double>();
    if (!std::isfinite(out)) {
        refuse(res, 400, std::string("\"") + key + "\" is not a finite number.");
        return false;
    }
    return true;
}

// Raw text goes to the instrument as one message: printable characters only.
bool commandField(const json &j, Response &res, std::string &out) {
    if (!j.contains("command") || !j.at("command").is_string()) {
        refuse(res, 400, "The body needs \"command\", a string.");
        return false;
    }
    out = j.at("command").get<std::string>();
    bool printable = !out.empty() && out.size() <= kMaxCommand;
    for (const char c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) printable = false;
    if (!printable) refuse(res, 400, "\"command\" must be 1 to 256 printable characters.");
    return printable;
}

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

BenchServer::BenchServer(BenchOwner &owner, EventHub &events, const ServerAccess &access)
    : owner_(owner),
      events_(events),
      access_(access),
      chartJs_(readWhole(kChartJsPath)),
      http_(std::make_unique<httplib::Server>()) {
    http_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    http_->set_payload_max_length(kMaxBody);
    http_->set_read_timeout(10);
    routes();
}

BenchServer::~BenchServer() = default;

bool BenchServer::bind(const std::string &host, int port, std::string &error) {
    listenHost_ = host;
    if (port == 0) {
        port_ = http_->bind_to_any_port(host);
    } else if (http_->bind_to_port(host, port)) {
        port_ = port;
    }
    if (port_ <= 0) {
        error = "cannot listen on " + host + ":" + std::to_string(port);
        port_ = 0;
        return false;
    }
    return true;
}

void BenchServer::serve() {
    http_->listen_after_bind();
}

void BenchServer::stop() {
    events_.close();
    http_->stop();
}

// The Host header must name this server as it listens (a page from another
// name that resolves here, DNS rebinding, is refused). On a wildcard
// address any numeric IPv4 address with our port is accepted, never a name.
bool BenchServer::hostAllowed(const std::string &host) const {
    const std::string port = ":" + std::to_string(port_);
    if (host.size() <= port.size() ||
        host.compare(host.size() - port.size(), port.size(), port) != 0)
        return false;
    const std::string name = host.substr(0, host.size() - port.size());
    if (name == listenHost_) return true;
    if (listenHost_ == "127.0.0.1" && name == "localhost") return true;
    return listenHost_ == "0.0.0.0" && numericIpv4(name);
}

void BenchServer::routes() {
    httplib::Server &s = *http_;
    s.set_pre_routing_handler([this](const Request &req, Response &res) {
        const std::string host = req.get_header_value("Host");
        if (!hostAllowed(host)) {
            refuse(res, 403,
                   "Wrong Host header: this server answers as " + listenHost_ + ":" +
                       std::to_string(port_) + ".");
            return Handled::Handled;
        }
        if (changesState(req)) {
            const std::string origin = req.get_header_value("Origin");
            if (!origin.empty() && origin != "http://" + host) {
                refuse(res, 403, "Cross-site request refused (Origin " + origin + ").");
                return Handled::Handled;
            }
            if (req.get_header_value("Sec-Fetch-Site") == "cross-site") {
                refuse(res, 403, "Cross-site request refused.");
                return Handled::Handled;
            }
        }
        if (access_.metricsPublic && req.path == "/metrics") return Handled::Unhandled;
        const std::string query = req.get_param_value("token");
        if (!query.empty() && req.method == "GET" && sameToken(query, access_.token)) {
            // The token leaves the address bar at once and lives in a cookie
            // that scripts cannot read and other sites never send.
            res.set_header("Set-Cookie", std::string(kCookie) + "=" + access_.token +
                                             "; Path=/; HttpOnly; SameSite=Strict");
            res.set_redirect(req.path == "/" ? "/" : req.path, 303);
            return Handled::Handled;
        }
        if (sameToken(bearer(req), access_.token) || sameToken(cookie(req, kCookie), access_.token))
            return Handled::Unhandled;
        refuse(res, 401,
               "The token is missing or wrong: open the URL the server printed, or send "
               "\"Authorization: Bearer <token>\" (the token file is named at start).");
        return Handled::Handled;
    });

    s.Get("/api/v1/bench",
          [this](const Request &, Response &res) { answer(res, 200, owner_.benchJson()); });
    s.Get(R"(/api/v1/supplies/([^/]+))", [this](const Request &req, Response &res) {
        const int i = owner_.find(req.matches[1]);
        if (i < 0)
            return refuse(res, 404, "No supply called \"" + std::string(req.matches[1]) + "\".");
        answer(res, 200, owner_.stateJson(static_cast<size_t>(i)));
    });
    s.Post(R"(/api/v1/supplies/([^/]+)/([a-z]+))", [this](const Request &req, Response &res) {
        const int i = owner_.find(req.matches[1]);
        if (i < 0)
            return refuse(res, 404, "No supply called \"" + std::string(req.matches[1]) + "\".");
        const BenchSupply &supply = owner_.bench().supplies[static_cast<size_t>(i)];
        const std::string action = req.matches[2];
        json j;
        if (!body(req, res, j)) return;
        BenchRequest r;
        r.supply = static_cast<size_t>(i);
        using Kind = BenchRequest::Kind;
        if (action == "voltage") {
            r.kind = Kind::SetVolts;
            if (!numberField(j, "volts", res, r.number)) return;
        } else if (action == "current") {
            r.kind = Kind::SetAmps;
            if (!numberField(j, "amps", res, r.number)) return;
        } else if (action == "output") {
            r.kind = Kind::Output;
            if (!j.contains("on") || !j.at("on").is_boolean())
                return refuse(res, 400, "The body needs \"on\", true or false.");
            r.on = j.at("on").get<bool>();
        } else if (action == "standby") {
            r.kind = Kind::StandBy;
        } else if (action == "invalidate") {
            r.kind = Kind::Invalidate;
        } else if (action == "query" || action == "write") {
            r.kind = action == "query" ? Kind::Query : Kind::Write;
            if (!supply.allowRaw)
                return refuse(res, 403,
                              "Raw commands bypass the limits and are not allowed for " +
                                  supply.name + " (\"allowRaw\" in the bench file).");
            if (!commandField(j, res, r.text)) return;
        } else {
            return refuse(res, 404, "No operation \"" + action + "\".");
        }
        const BenchOutcome o = owner_.submit(r, kQueueWait);
        if (o.status != 200) return refuse(res, o.status, o.message);
        json state = owner_.stateJson(r.supply);
        if (r.kind == Kind::Query) state["reply"] = o.reply;
        answer(res, 200, state);
    });
    s.Post("/api/v1/standby", [this](const Request &req, Response &res) {
        json j;
        if (!body(req, res, j)) return;
        BenchRequest r;
        r.kind = BenchRequest::Kind::StandByAll;
        const BenchOutcome o = owner_.submit(r, kQueueWait);
        if (o.status != 200) return refuse(res, o.status, o.message);
        answer(res, 200, owner_.benchJson());
    });
    s.Get("/api/v1/events", [this](const Request &, Response &res) {
        auto sub = events_.subscribe();
        if (!sub) return refuse(res, 503, "Too many event streams are open.");
        res.set_header("Cache-Control", "no-store");
        auto first = std::make_shared<bool>(true);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, sub, first](size_t, httplib::DataSink &sink) {
                if (*first) {
                    *first = false;
                    const std::string hello =
                        "retry: 2000\nevent: bench\ndata: " + owner_.benchJson().dump() + "\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                const auto event = sub->next(std::chrono::seconds(15));
                if (sub->closed()) {
                    sink.done();
                    return false;
                }
                const std::string text = event ? *event : std::string(": keep-alive\n\n");
                return sink.write(text.data(), text.size());
            },
            [this, sub](bool) { events_.unsubscribe(sub); });
    });
    s.Get("/metrics", [this](const Request &, Response &res) {
        res.set_content(openMetrics(owner_), kOpenMetricsType);
    });
    s.Get("/vendor/chart.js", [this](const Request &, Response &res) {
        if (chartJs_.empty()) return refuse(res, 404, std::string(kChartJsPath) + " is missing.");
        res.set_content(chartJs_, "text/javascript");
    });
    s.Get(R"(/|/[a-z.]+)", [](const Request &req, Response &res) {
        const PageAsset *asset = findPageAsset(req.path == "/" ? "/index.html" : req.path);
        if (!asset) return refuse(res, 404, "Nothing at " + req.path + ".");
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(asset->body, asset->type);
    });
}
