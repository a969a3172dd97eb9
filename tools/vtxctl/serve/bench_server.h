// The HTTP face of `vtxctl serve`: the JSON API under /api/v1/, its event
// stream, /metrics and the page, each request checked (Host, token, Origin,
// size) before any handler sees it.
#ifndef VTX_TOOLS_VTXCTL_SERVE_BENCH_SERVER_H
#define VTX_TOOLS_VTXCTL_SERVE_BENCH_SERVER_H

#include <memory>
#include <string>

#include "tools/vtxctl/serve/bench_owner.h"
#include "tools/vtxctl/serve/event_hub.h"

namespace httplib {
class Server;
}

struct ServerAccess {
    std::string token;
    bool metricsPublic = false;  // /metrics without the token
};

class BenchServer {
  public:
    BenchServer(BenchOwner &owner, EventHub &events, const ServerAccess &access);
    ~BenchServer();
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    // Binds to `host`:`port` (0: a port the system picks). False with `error`.
    bool bind(const std::string &host, int port, std::string &error);
    int port() const { return port_; }
    // Serves until stop(); call from the thread that is to serve.
    void serve();
    void stop();

    static constexpr size_t kMaxBody = size_t{64} * 1024;

  private:
    void routes();
    bool hostAllowed(const std::string &host) const;

    BenchOwner &owner_;
    EventHub &events_;
    ServerAccess access_;
    std::string listenHost_;
    int port_ = 0;
    std::string chartJs_;
    std::unique_ptr<httplib::Server> http_;
};

#endif
