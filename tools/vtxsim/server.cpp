#include "tools/vtxsim/server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tools/vtxsim/controller.h"
#include "tools/vtxsim/instrument.h"
#include "tools/vtxsim/listener.h"
#include "tools/vtxsim/serial_port.h"
#include "tools/vtxsim/stop_signals.h"

namespace vtxsim {
namespace {

constexpr size_t kMaxReplies = 64;          // replies held for a socket client that reads none
constexpr size_t kMaxPendingOut = 1 << 20;  // unsent bytes before a client is no longer read

struct Connection {
    int fd = -1;
    std::string peer;
    bool firstClient = false;
    std::string out;          // bytes still to send
    bool peerClosed = false;  // the client sends no more
    // Plain-socket mode: the supply, and this connection's framing and replies.
    Instrument *supply = nullptr;
    std::unique_ptr<Instrument> own;  // --fresh-per-connection
    MessageFramer framer{Supply::kMaxMessage};
    std::deque<TimedReply> replies;
    long messages = 0;
    bool dropping = false;  // --drop-after reached: close once the output is out
    // Gateway mode.
    std::unique_ptr<GatewayController> controller;
};

class Server {
  public:
    Server(const SimOptions &options, SimLog &log) : opt_(options), log_(log) {}
    ~Server();
    int run();

  private:
    bool listenSocket();
    bool openSerial();
    void buildSupplies();
    void acceptClients();
    void readFrom(Connection &c, Clock::time_point now);
    bool writeTo(Connection &c);
    void socketMessages(Connection &c, std::string_view bytes, Clock::time_point now);
    void serviceTimers(Connection &c, Clock::time_point now);
    std::optional<Clock::time_point> nextWake(const Connection &c) const;
    bool finished(const Connection &c) const;
    bool wantsInput(const Connection &c) const;
    void closeConnection(size_t index);
    int pollTimeoutMs(Clock::time_point now) const;
    void fillPollSet(Clock::time_point now);
    void serveConnections(Clock::time_point now);
    const char *mode() const { return opt_.gateway ? "gateway" : "socket"; }

    const SimOptions &opt_;
    SimLog &log_;
    Listener listener_;
    int signalFd_ = -1;
    bool acceptedFirst_ = false;
    bool stop_ = false;
    std::vector<std::unique_ptr<Connection>> conns_;
    std::vector<pollfd> fds_;  // the poll set, refilled (not reallocated) on every turn
    std::unique_ptr<Instrument>
        socketSupply_;  // the plain socket's supply, kept across connections
    Bench bench_;
    SerialPort serial_;  // --serial
};

Server::~Server() {
    for (auto &c : conns_) ::close(c->fd);
    if (signalFd_ >= 0) ::close(signalFd_);
    closeSerialPort(&serial_);
}

// Binds and listens, then prints the listening line with the real port.
bool Server::listenSocket() {
    if (!listener_.open(opt_.host, opt_.port, mode())) return false;
    std::printf("listening on %s:%d\n", opt_.host.c_str(), listener_.port());
    std::fflush(stdout);
    return true;
}

// The pty is one more connection, to the gateway (--serial) or to the
// supply itself (--rs232), which ends only with --drop-after (as an
// unplugged adapter): the host side may be opened and closed any number of
// times.
bool Server::openSerial() {
    if (!openSerialPort(&serial_)) return false;
    auto c = std::make_unique<Connection>();
    c->fd = serial_.master;
    c->peer = serial_.path;
    if (opt_.gateway)
        c->controller = std::make_unique<GatewayController>(bench_, opt_.faults, log_);
    else
        c->supply = socketSupply_.get();
    conns_.push_back(std::move(c));
    std::printf("%s on %s\n", opt_.gateway ? "serial" : "rs232", serial_.path.c_str());
    return true;
}

void Server::buildSupplies() {
    if (!opt_.gateway) {
        socketSupply_ = std::make_unique<Instrument>("socket", GpibAddress{},
                                                     opt_.bench.front().config, opt_.faults, log_);
        return;
    }
    for (const BenchSupply &entry : opt_.bench)
        bench_.add(std::make_unique<Instrument>("gpib " + formatGpibAddress(entry.address),
                                                entry.address, entry.config, opt_.faults, log_));
}

// Takes every connection waiting in the queue.
void Server::acceptClients() {
    while (auto client = listener_.accept()) {
        auto c = std::make_unique<Connection>();
        c->fd = client->fd;
        c->peer = std::move(client->peer);
        c->firstClient = !acceptedFirst_;
        acceptedFirst_ = true;
        if (opt_.gateway) {
            c->controller = std::make_unique<GatewayController>(bench_, opt_.faults, log_);
        } else if (opt_.freshPerConnection) {
            c->own = std::make_unique<Instrument>("socket", GpibAddress{},
                                                  opt_.bench.front().config, opt_.faults, log_);
            c->supply = c->own.get();
        } else {
            c->supply = socketSupply_.get();
        }
        log_.event(mode(), c->peer + " connected");
        conns_.push_back(std::move(c));
    }
}

void Server::readFrom(Connection &c, Clock::time_point now) {
    char buf[65536];
    ssize_t got = ::read(c.fd, buf, sizeof buf);  // a socket or the pty
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        c.peerClosed = true;
        return;
    }
    std::string_view bytes(buf, static_cast<size_t>(got));
    if (c.controller)
        c.controller->feed(bytes, now);
    else if (!c.dropping)
        socketMessages(c, bytes, now);
}

// Sends what it can. Returns false if the connection failed.
bool Server::writeTo(Connection &c) {
    std::string &out = c.controller ? c.controller->output() : c.out;
    while (!out.empty()) {
        ssize_t n = ::write(c.fd, out.data(), out.size());  // SIGPIPE is ignored
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        out.erase(0, static_cast<size_t>(n));
    }
    return true;
}

// On a plain socket the supply's response goes out as soon as it is ready
// (the socket is always reading), so no response is ever left unread in the
// supply; --drop-after counts the supply's messages.
void Server::socketMessages(Connection &c, std::string_view bytes, Clock::time_point now) {
    std::string passed;  // --message-store: what the store leaves to the supply
    if (c.supply->storesMessages()) {
        passed = c.supply->takeStored(bytes, false, now);
        bytes = passed;
        if (auto reply = c.supply->takeReply(); reply && !reply->bytes.empty())
            c.replies.push_back(std::move(*reply));
    }
    for (const std::string &message : c.framer.feed(bytes, false)) {
        c.supply->receive(message, now);
        if (auto reply = c.supply->takeReply(); reply && !reply->bytes.empty())
            c.replies.push_back(std::move(*reply));
        ++c.messages;
        if (opt_.faults.dropAfter > 0 && c.messages >= opt_.faults.dropAfter) {
            c.dropping = true;
            break;
        }
    }
}

void Server::serviceTimers(Connection &c, Clock::time_point now) {
    if (c.controller) {
        c.controller->service(now);
        return;
    }
    while (!c.replies.empty() && c.replies.front().readyAt <= now) {
        log_.sent("socket", c.replies.front().bytes);
        c.out += c.replies.front().bytes;
        c.replies.pop_front();
    }
}

std::optional<Clock::time_point> Server::nextWake(const Connection &c) const {
    if (c.controller) return c.controller->nextWake();
    if (c.replies.empty()) return std::nullopt;
    return c.replies.front().readyAt;
}

// A connection ends once its client is gone or it is dropped, and all that
// it still owes the client has been sent.
bool Server::finished(const Connection &c) const {
    if (c.controller) {
        const GatewayController &g = *c.controller;
        if (!g.idle() && !g.dropping()) return false;
        if (!g.output().empty()) return false;
        return g.dropping() || c.peerClosed;
    }
    if (!c.out.empty() || !c.replies.empty()) return false;
    return c.dropping || c.peerClosed;
}

// Input is not read while the client leaves its output unread.
bool Server::wantsInput(const Connection &c) const {
    if (c.peerClosed) return false;
    if (c.controller)
        return !c.controller->backlogged() && c.controller->output().size() < kMaxPendingOut;
    return c.out.size() < kMaxPendingOut && c.replies.size() < kMaxReplies;
}

void Server::closeConnection(size_t index) {
    Connection &c = *conns_[index];
    log_.event(mode(), c.peer + " closed");
    ::close(c.fd);
    if (c.firstClient && opt_.once) stop_ = true;
    conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(index));
}

int Server::pollTimeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> wake = listener_.restingUntil();
    for (const auto &c : conns_)
        if (auto t = nextWake(*c); t && (!wake || *t < *wake)) wake = t;
    if (!wake) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// The stop signals, the listener, then one entry per connection, in order.
void Server::fillPollSet(Clock::time_point now) {
    fds_.clear();
    fds_.push_back({signalFd_, POLLIN, 0});
    fds_.push_back({listener_.fd(), listener_.pollEvents(now), 0});
    for (const auto &c : conns_) {
        bool owes = !(c->controller ? c->controller->output() : c->out).empty();
        short events = static_cast<short>((wantsInput(*c) ? POLLIN : 0) | (owes ? POLLOUT : 0));
        fds_.push_back({c->fd, events, 0});
    }
}

void Server::serveConnections(Clock::time_point now) {
    // Connections accepted just now have no entry in fds_ yet.
    for (size_t i = conns_.size(); i-- > 0;) {
        Connection &c = *conns_[i];
        bool failed = false;
        if (i + 2 < fds_.size()) {
            short revents = fds_[i + 2].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) readFrom(c, now);
            // A reset connection (hang-up on both directions) can take no reply.
            failed = (revents & (POLLERR | POLLHUP)) != 0;
        }
        serviceTimers(c, now);
        if (failed || !writeTo(c) || finished(c)) closeConnection(i);
    }
}

int Server::run() {
    signalFd_ = watchStopSignals();
    if (signalFd_ < 0) return 1;
    buildSupplies();
    if ((opt_.serial || opt_.rs232) && !openSerial()) return 1;
    if (!listenSocket()) return 1;
    while (!stop_) {
        auto before = Clock::now();
        fillPollSet(before);
        if (poll(fds_.data(), fds_.size(), pollTimeoutMs(before)) < 0 && errno != EINTR) {
            std::fprintf(stderr, "vtxsim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds_[0].revents & POLLIN) break;
        if (fds_[1].revents & POLLIN) acceptClients();
        serveConnections(Clock::now());
    }
    return 0;
}

}  // namespace

int runServer(const SimOptions &options, SimLog &log) {
    Server server(options, log);
    return server.run();
}

}  // namespace vtxsim
