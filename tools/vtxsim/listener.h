// A listening TCP socket for the simulator's servers: it takes every
// connection waiting in its queue, and when the process runs out of
// descriptors it rests for a while instead of being polled (it would stay
// readable, and the poll loop would spin).
//
//   Listener listener;
//   if (!listener.open(host, port, "VXI-11 core channel")) return 1;
//   pollfd p{listener.fd(), listener.pollEvents(now), 0};
//   ... poll, with a time-out no later than listener.restingUntil() ...
//   while (auto client = listener.accept()) serve(client->fd, client->peer);
#ifndef VTX_TOOLS_VTXSIM_LISTENER_H
#define VTX_TOOLS_VTXSIM_LISTENER_H

#include <chrono>
#include <optional>
#include <string>

namespace vtxsim {

struct AcceptedClient {
    int fd;            // nonblocking, close-on-exec, TCP_NODELAY; the caller owns it
    std::string peer;  // "HOST:PORT"
};

class Listener {
  public:
    Listener() = default;
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Binds host:port (port 0: one the system picks) and listens with the
    // longest queue the system allows, so that a burst of connections waits
    // instead of being refused. False, with the reason on stderr naming
    // `what`, the host, the port and the system's error, when it cannot.
    bool open(const std::string &host, int port, const char *what);
    int fd() const { return fd_; }
    // The port actually bound.
    int port() const { return port_; }

    // The events to poll for now: POLLIN, or none while resting (a rest
    // that has ended is over).
    short pollEvents(std::chrono::steady_clock::time_point now);
    // The end of the rest, when resting: the poll must wake by then.
    std::optional<std::chrono::steady_clock::time_point> restingUntil() const {
        return restingUntil_;
    }

    // The next connection waiting in the queue; nullopt once the queue is
    // empty, or when out of descriptors (then the listener rests, and says so
    // on stderr once for each shortage).
    std::optional<AcceptedClient> accept();

  private:
    int fd_ = -1;
    int port_ = 0;
    bool shortageReported_ = false;
    std::optional<std::chrono::steady_clock::time_point> restingUntil_;
};

}  // namespace vtxsim

#endif
