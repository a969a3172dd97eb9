#include "tools/vtxsim/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "tools/vtxsim/message_framer.h"

namespace vtxsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxReplies = 64;          // replies a supply holds for its host
constexpr size_t kMaxPendingOut = 1 << 20;  // unsent bytes before a client is no longer read
constexpr size_t kMaxPendingLines = 256;    // gateway lines waiting behind a read
constexpr size_t kMaxGatewayLine = Supply::kMaxMessage + 64;

struct TimedReply {
    Clock::time_point readyAt;
    std::string bytes;
};

// A supply with the framing of what it receives and the replies it has not
// yet handed to its host.
struct SupplyPort {
    SupplyPort(std::string whereName, GpibAddress at, const SupplyConfig &config)
        : where(std::move(whereName)), address(at), supply(config) {}
    std::string where;  // "socket" or "gpib 5", for the log
    GpibAddress address;
    Supply supply;
    MessageFramer framer{Supply::kMaxMessage};
    std::deque<TimedReply> replies;
};

struct Connection {
    int fd = -1;
    std::string peer;
    bool firstClient = false;
    std::string out;          // bytes still to send
    bool peerClosed = false;  // the client sends no more
    bool dropping = false;    // --drop-after reached: close once the output is out
    long messages = 0;
    std::unique_ptr<SupplyPort> own;  // plain-socket mode: this connection's supply
    // Gateway mode.
    GatewayReader reader{kMaxGatewayLine};
    GatewaySettings settings;
    std::deque<GatewayLine> lines;                  // lines waiting behind a read
    std::optional<Clock::time_point> readDeadline;  // a read waiting for a delayed reply
};

class Server {
  public:
    Server(const SimOptions &options, SimLog &log) : opt_(options), log_(log) {}
    ~Server();
    int run();

  private:
    bool listenSocket();
    bool watchSignals();
    void acceptClient();
    void readFrom(Connection &c);
    bool writeTo(Connection &c);
    void deliver(Connection &c, SupplyPort &port, std::string_view bytes, bool endOfMessage);
    void countMessage(Connection &c);
    void processLines(Connection &c);
    void gatewayCommand(Connection &c, const std::string &text);
    void gatewayData(Connection &c, const std::string &text);
    void startRead(Connection &c);
    void serviceTimers(Connection &c, Clock::time_point now);
    std::optional<Clock::time_point> nextWake(const Connection &c) const;
    bool finished(const Connection &c) const;
    bool wantsInput(const Connection &c) const;
    SupplyPort *findPort(const GpibAddress &address);
    void sendToHost(Connection &c, std::string_view where, const std::string &bytes);
    void closeConnection(size_t index);
    int pollTimeoutMs() const;

    const SimOptions &opt_;
    SimLog &log_;
    int listenFd_ = -1;
    int signalFd_ = -1;
    bool acceptedFirst_ = false;
    bool stop_ = false;
    std::vector<std::unique_ptr<Connection>> conns_;
    std::vector<std::unique_ptr<SupplyPort>> gpibPorts_;
};

Server::~Server() {
    for (auto &c : conns_) ::close(c->fd);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (signalFd_ >= 0) ::close(signalFd_);
}

// Binds and listens, then prints the listening line with the real port.
bool Server::listenSocket() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opt_.port));
    inet_pton(AF_INET, opt_.host.c_str(), &addr.sin_addr);
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::fprintf(stderr, "vtxsim: cannot listen on %s:%d: %s\n", opt_.host.c_str(), opt_.port,
                     std::strerror(errno));
        return false;
    }
    std::printf("listening on %s:%u\n", opt_.host.c_str(), ntohs(addr.sin_port));
    std::fflush(stdout);
    return true;
}

// SIGTERM and SIGINT arrive as readable data on a signalfd, so that the poll
// loop ends cleanly between two events.
bool Server::watchSignals() {
    // A disposition of "ignore" inherited from the parent would discard the
    // signals before the signalfd sees them.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ < 0) std::fprintf(stderr, "vtxsim: signalfd: %s\n", std::strerror(errno));
    return signalFd_ >= 0;
}

void Server::acceptClient() {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd =
        accept4(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
    c->peer = std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
    c->firstClient = !acceptedFirst_;
    acceptedFirst_ = true;
    if (!opt_.gateway) c->own = std::make_unique<SupplyPort>("socket", GpibAddress{}, opt_.supply);
    log_.event(opt_.gateway ? "gateway" : "socket", c->peer + " connected");
    conns_.push_back(std::move(c));
}

void Server::readFrom(Connection &c) {
    char buf[65536];
    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        c.peerClosed = true;
        return;
    }
    std::string_view bytes(buf, static_cast<size_t>(got));
    if (c.dropping) return;
    if (c.own) {
        deliver(c, *c.own, bytes, false);
        return;
    }
    for (GatewayLine &line : c.reader.feed(bytes)) c.lines.push_back(std::move(line));
    processLines(c);
}

// Sends what it can. Returns false if the connection failed.
bool Server::writeTo(Connection &c) {
    while (!c.out.empty()) {
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        c.out.erase(0, static_cast<size_t>(n));
    }
    return true;
}

// Hands `bytes` to a supply; every message completed is answered (the reply
// leaves after --delay-ms, shaped by the fault options).
void Server::deliver(Connection &c, SupplyPort &port, std::string_view bytes, bool endOfMessage) {
    for (const std::string &message : port.framer.feed(bytes, endOfMessage)) {
        if (c.dropping) break;
        log_.received(port.where, message);
        std::string reply = shapeReply(opt_.faults, port.supply.handle(message));
        if (!reply.empty()) {
            // Behind a gateway unread replies pile up in the supply, whose
            // output queue is bounded; a socket client is throttled instead
            // (wantsInput) and loses nothing.
            if (!c.own && port.replies.size() >= kMaxReplies) port.replies.pop_front();
            port.replies.push_back(
                {Clock::now() + std::chrono::milliseconds(opt_.faults.delayMs), reply});
        }
        if (c.own) countMessage(c);
    }
}

// --drop-after counts the supply's messages on a plain socket and every line
// (data or "++" command) on a gateway connection.
void Server::countMessage(Connection &c) {
    ++c.messages;
    if (opt_.faults.dropAfter > 0 && c.messages >= opt_.faults.dropAfter) c.dropping = true;
}

// Runs the gateway lines in order; a read that waits for a delayed reply
// holds back the lines behind it, as the gateway works one line at a time.
void Server::processLines(Connection &c) {
    while (!c.readDeadline && !c.lines.empty() && !c.dropping) {
        GatewayLine line = std::move(c.lines.front());
        c.lines.pop_front();
        if (line.command)
            gatewayCommand(c, line.text);
        else
            gatewayData(c, line.text);
        countMessage(c);
    }
    if (c.dropping) c.lines.clear();
}

void Server::gatewayCommand(Connection &c, const std::string &text) {
    log_.received("gateway", "++" + text);
    GatewayOutcome outcome = applyGatewayCommand(c.settings, text);
    switch (outcome.action) {
        case GatewayAction::None:
            break;
        case GatewayAction::Reply:
            sendToHost(c, "gateway", outcome.reply);
            break;
        case GatewayAction::Read:
            startRead(c);
            break;
        case GatewayAction::Clear:
            if (SupplyPort *port = findPort(c.settings.address)) {
                port->framer.clear();
                port->replies.clear();
            }
            break;
    }
}

// A data line goes to the addressed supply with the ++eos suffix; with ++eoi
// its end is the end of a message.
void Server::gatewayData(Connection &c, const std::string &text) {
    SupplyPort *port = findPort(c.settings.address);
    if (!port) {
        log_.received("gpib " + formatGpibAddress(c.settings.address) + " (no device)", text);
        return;
    }
    deliver(c, *port, text + std::string(eosSuffix(c.settings.eos)), c.settings.eoi);
    if (c.settings.autoRead) startRead(c);
}

// ++read (and ++auto): hands the addressed supply's oldest reply to the host.
// A reply still delayed is waited for up to ++read_tmo_ms; a supply with
// nothing to say ends the read at once.
void Server::startRead(Connection &c) {
    SupplyPort *port = findPort(c.settings.address);
    if (!port || port->replies.empty()) return;
    c.readDeadline = Clock::now() + std::chrono::milliseconds(c.settings.readTimeoutMs);
    serviceTimers(c, Clock::now());
}

void Server::serviceTimers(Connection &c, Clock::time_point now) {
    if (c.own) {
        while (!c.own->replies.empty() && c.own->replies.front().readyAt <= now) {
            sendToHost(c, "socket", c.own->replies.front().bytes);
            c.own->replies.pop_front();
        }
        return;
    }
    if (!c.readDeadline) return;
    SupplyPort *port = findPort(c.settings.address);
    if (port && !port->replies.empty() && port->replies.front().readyAt <= now) {
        std::string bytes = std::move(port->replies.front().bytes);
        port->replies.pop_front();
        // The reply ends with EOI; ++eot_enable marks that with a character.
        if (c.settings.eotEnable) bytes += static_cast<char>(c.settings.eotChar);
        sendToHost(c, port->where, bytes);
        c.readDeadline.reset();
    } else if (!port || port->replies.empty() || *c.readDeadline <= now) {
        c.readDeadline.reset();
    }
    if (!c.readDeadline) processLines(c);
}

std::optional<Clock::time_point> Server::nextWake(const Connection &c) const {
    if (c.own)
        return c.own->replies.empty() ? std::nullopt
                                      : std::optional(c.own->replies.front().readyAt);
    if (!c.readDeadline) return std::nullopt;
    for (const auto &port : gpibPorts_)
        if (addressMatches(port->address, c.settings.address) && !port->replies.empty())
            return std::min(*c.readDeadline, port->replies.front().readyAt);
    return c.readDeadline;
}

// A connection ends once its client is gone or it is dropped, and all that
// it still owes the client has been sent.
bool Server::finished(const Connection &c) const {
    if (!c.out.empty() || c.readDeadline) return false;
    if (c.dropping) return !c.own || c.own->replies.empty();
    if (!c.peerClosed) return false;
    return c.own ? c.own->replies.empty() : c.lines.empty();
}

// Input is not read while the client leaves its output unread.
bool Server::wantsInput(const Connection &c) const {
    if (c.peerClosed || c.out.size() >= kMaxPendingOut || c.lines.size() >= kMaxPendingLines)
        return false;
    return !c.own || c.own->replies.size() < kMaxReplies;
}

// The supply at an exact address first, else one that answers to any
// secondary address of the primary.
SupplyPort *Server::findPort(const GpibAddress &address) {
    for (auto &port : gpibPorts_)
        if (port->address == address) return port.get();
    for (auto &port : gpibPorts_)
        if (addressMatches(port->address, address)) return port.get();
    return nullptr;
}

void Server::sendToHost(Connection &c, std::string_view where, const std::string &bytes) {
    log_.sent(where, bytes);
    c.out += bytes;
}

void Server::closeConnection(size_t index) {
    Connection &c = *conns_[index];
    log_.event(opt_.gateway ? "gateway" : "socket", c.peer + " closed");
    ::close(c.fd);
    if (c.firstClient && opt_.once) stop_ = true;
    conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(index));
}

int Server::pollTimeoutMs() const {
    std::optional<Clock::time_point> wake;
    for (const auto &c : conns_)
        if (auto t = nextWake(*c); t && (!wake || *t < *wake)) wake = t;
    if (!wake) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

int Server::run() {
    if (!watchSignals() || !listenSocket()) return 1;
    if (opt_.gateway)
        for (const GpibAddress &address : opt_.addresses)
            gpibPorts_.push_back(std::make_unique<SupplyPort>("gpib " + formatGpibAddress(address),
                                                              address, opt_.supply));
    while (!stop_) {
        std::vector<pollfd> fds{{signalFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto &c : conns_) {
            short events =
                static_cast<short>((wantsInput(*c) ? POLLIN : 0) | (c->out.empty() ? 0 : POLLOUT));
            fds.push_back({c->fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), pollTimeoutMs()) < 0 && errno != EINTR) {
            std::fprintf(stderr, "vtxsim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) acceptClient();
        auto now = Clock::now();
        // Connections accepted just now have no entry in fds yet.
        for (size_t i = conns_.size(); i-- > 0;) {
            Connection &c = *conns_[i];
            bool failed = false;
            if (i + 2 < fds.size()) {
                short revents = fds[i + 2].revents;
                if (revents & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
                // A reset connection (hang-up on both directions) can take no reply.
                failed = (revents & (POLLERR | POLLHUP)) != 0;
            }
            serviceTimers(c, now);
            if (failed || !writeTo(c) || finished(c)) closeConnection(i);
        }
    }
    return 0;
}

}  // namespace

int runServer(const SimOptions &options, SimLog &log) {
    Server server(options, log);
    return server.run();
}

}  // namespace vtxsim
