#include "tools/vtxsim/hislip_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/wire/hislip_protocol.h"
#include "tools/vtxsim/instrument.h"
#include "tools/vtxsim/listener.h"
#include "tools/vtxsim/stop_signals.h"

namespace vtxsim {
namespace {

// What the server takes in one message from a client: small, so that
// clients split long writes.
constexpr std::uint64_t kServerAccepts = 4096;
constexpr std::uint64_t kMaxControlPayload = 1024;
constexpr std::uint16_t kServerVersion = kHislipVersion20;
constexpr char kVendorId[2] = {'V', 'S'};
constexpr std::uint8_t kMavBit = 0x10;

enum class Channel { unknown, sync, async };

struct Connection {
    int fd = -1;
    Channel channel = Channel::unknown;
    std::uint16_t session = 0;
    std::string inbox, out;
    std::uint64_t skipLeft = 0;  // payload of a message too large, being skipped
    bool closed = false;
    long messages = 0;
};

// A lock request that waits for another session's lock.
struct LockWait {
    std::string key;  // "" for the exclusive lock
    Clock::time_point deadline;
};

struct Session {
    Connection *sync = nullptr;
    Connection *async = nullptr;
    std::uint16_t version = kServerVersion;
    std::uint64_t clientAccepts = std::uint64_t{1} << 20;
    std::uint32_t queryId = kHislipNoMessageId;  // the message that ended the last query
    bool responseSent = false;  // a response to queryId went out (not yet known read)
    bool clearing = false;      // sync input ignored until DeviceClearComplete
    std::optional<LockWait> lockWait;
};

class HislipServer {
  public:
    HislipServer(const SimOptions &options, SimLog &log) : opt_(options), log_(log) {}
    ~HislipServer();
    int run();

  private:
    void readFrom(Connection &c);
    void handle(Connection &c);
    bool handleOne(Connection &c, const HislipMessage &m);
    void firstMessage(Connection &c, const HislipMessage &m);
    bool syncMessage(Connection &c, Session &s, const HislipMessage &m);
    void asyncMessage(Connection &c, Session &s, const HislipMessage &m);
    void lockMessage(Connection &c, Session &s, const HislipMessage &m);
    bool grantable(std::uint16_t id, const std::string &key) const;
    void grant(std::uint16_t id, const std::string &key);
    void serveLockWaits(Clock::time_point now);
    bool lockedOut(std::uint16_t id) const;
    void sendResponses(Clock::time_point now);
    void fatal(Connection &c, std::uint8_t code, const char *text);
    void closeSession(std::uint16_t id);
    void announceServiceRequest();
    int pollTimeoutMs() const;

    static void put(Connection &c, std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                    const std::string &payload = std::string()) {
        hislip_append(type, control, parameter, payload.data(), payload.size(), &c.out);
    }

    const SimOptions &opt_;
    SimLog &log_;
    Listener listener_;
    int signalFd_ = -1;
    std::unique_ptr<Instrument> supply_;
    std::vector<std::unique_ptr<Connection>> conns_;
    std::map<std::uint16_t, Session> sessions_;
    std::uint16_t lastSession_ = 0;
    std::uint16_t replyTo_ = 0;       // the session whose query the supply answers
    std::uint16_t exclusive_ = 0;     // the session holding the exclusive lock, 0 for none
    std::set<std::uint16_t> shared_;  // the sessions holding the shared lock
    std::string sharedKey_;
    bool srqAnnounced_ = false;  // the supply's present request has been sent
};

HislipServer::~HislipServer() {
    for (auto &c : conns_) ::close(c->fd);
    if (signalFd_ >= 0) ::close(signalFd_);
}

void HislipServer::readFrom(Connection &c) {
    char buf[65536];
    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        c.closed = true;
        return;
    }
    c.inbox.append(buf, static_cast<std::size_t>(got));
    handle(c);
}

// FatalError on both channels of the connection's session, then both close.
void HislipServer::fatal(Connection &c, std::uint8_t code, const char *text) {
    log_.event("hislip", std::string("FatalError: ") + text);
    auto s = sessions_.find(c.session);
    std::vector<Connection *> both{&c};
    if (c.channel != Channel::unknown && s != sessions_.end())
        both = {s->second.sync, s->second.async};
    for (Connection *each : both) {
        if (!each) continue;
        put(*each, kHislipFatalError, code, 0, text);
        each->closed = true;
    }
}

// Works through the whole messages received; sync messages of a session
// locked out by another wait in the inbox.
void HislipServer::handle(Connection &c) {
    while (!c.closed) {
        if (c.skipLeft > 0) {
            const std::size_t n = c.skipLeft < c.inbox.size() ? c.skipLeft : c.inbox.size();
            c.inbox.erase(0, n);
            c.skipLeft -= n;
            if (c.skipLeft > 0) return;
        }
        if (c.channel == Channel::sync && lockedOut(c.session)) return;
        const std::uint64_t bound =
            c.channel == Channel::sync ? kServerAccepts : kMaxControlPayload + kHislipMaxSubAddress;
        HislipMessage m;
        const HislipTake took = hislip_take(&c.inbox, bound, &m);
        if (took == HislipTake::needMore) return;
        if (took == HislipTake::badHeader) return fatal(c, kHislipFatalBadHeader, "bad header");
        if (took == HislipTake::tooLarge) {
            // The client is told, and both go on: its payload is skipped.
            log_.event("hislip", "message too large: " + std::to_string(m.header.length));
            put(c, kHislipError, kHislipErrorTooLarge, 0, "message too large");
            c.inbox.erase(0, kHislipHeaderSize);
            c.skipLeft = m.header.length;
            continue;
        }
        if (!handleOne(c, m)) return;
    }
}

// False when the connection is to wait (or has closed).
bool HislipServer::handleOne(Connection &c, const HislipMessage &m) {
    if (c.channel == Channel::unknown) {
        firstMessage(c, m);
        return !c.closed;
    }
    auto s = sessions_.find(c.session);
    if (s == sessions_.end()) {
        c.closed = true;
        return false;
    }
    if (m.header.type == kHislipFatalError) {
        log_.event("hislip", "the client sent FatalError " + std::to_string(m.header.control));
        closeSession(c.session);
        return false;
    }
    if (m.header.type == kHislipError) {
        log_.event("hislip", "the client sent Error " + std::to_string(m.header.control));
        return true;
    }
    if (c.channel == Channel::async) {
        asyncMessage(c, s->second, m);
        return !c.closed;
    }
    return syncMessage(c, s->second, m);
}

// Initialize opens a session on its synchronous channel; AsyncInitialize
// joins the asynchronous one to it. Anything else is out of order.
void HislipServer::firstMessage(Connection &c, const HislipMessage &m) {
    if (m.header.type == kHislipInitialize) {
        const std::uint16_t theirs = hislip_upper(m.header.parameter);
        if ((theirs >> 8) == 0)
            return fatal(c, kHislipFatalBadInitialization, "no protocol version");
        std::uint16_t id = ++lastSession_;
        if (id == 0) id = ++lastSession_;
        Session s;
        s.version = theirs < kServerVersion ? theirs : kServerVersion;
        s.sync = &c;
        c.channel = Channel::sync;
        c.session = id;
        sessions_[id] = s;
        log_.event("hislip", "Initialize " + m.payload + ", session " + std::to_string(id));
        return put(c, kHislipInitializeResponse, 0,
                   hislip_initialize_response_parameter(kServerVersion, id));
    }
    if (m.header.type == kHislipAsyncInitialize) {
        const std::uint16_t id = hislip_lower(m.header.parameter);
        auto s = sessions_.find(id);
        if (s == sessions_.end() || s->second.async)
            return fatal(c, kHislipFatalBadInitialization, "no such session");
        s->second.async = &c;
        c.channel = Channel::async;
        c.session = id;
        return put(c, kHislipAsyncInitializeResponse, 0,
                   hislip_initialize_parameter(0, kVendorId) & 0xFFFF);
    }
    fatal(c, kHislipFatalBadInitialization, "the first message must initialize");
}

bool HislipServer::syncMessage(Connection &c, Session &s, const HislipMessage &m) {
    if (!s.async) {
        fatal(c, kHislipFatalChannelsNotReady, "the asynchronous channel is not set up");
        return false;
    }
    const std::uint8_t type = m.header.type;
    if (s.clearing) {
        if (type != kHislipDeviceClearComplete) return true;  // dropped until the clear ends
        s.clearing = false;
        s.queryId = kHislipNoMessageId;
        s.responseSent = false;
        put(c, kHislipDeviceClearAcknowledge, 0, 0);
        return true;
    }
    Instrument &supply = *supply_;
    if (type == kHislipData || type == kHislipDataEnd) {
        const bool end = type == kHislipDataEnd;
        supply.addressedToListen();
        const auto now = Clock::now();
        for (const std::string &message : supply.framer().feed(m.payload, end)) {
            if (supply.replyReadyAt()) {
                // A response not yet sent is interrupted by the new query.
                put(c, kHislipInterrupted, 0, m.header.parameter);
                put(*s.async, kHislipAsyncInterrupted, 0, m.header.parameter);
            }
            supply.receive(message, now);
            s.queryId = m.header.parameter;
            s.responseSent = false;
            replyTo_ = c.session;
            ++c.messages;
        }
    } else if (type == kHislipTrigger) {
        supply.trigger();
        ++c.messages;
    } else if (type == kHislipDeviceClearComplete) {
        put(c, kHislipDeviceClearAcknowledge, 0, 0);
    } else {
        put(c, kHislipError, kHislipErrorUnknownType, 0, "unknown message type");
    }
    if (opt_.faults.dropAfter > 0 && c.messages >= opt_.faults.dropAfter) {
        log_.event("hislip", "dropping the connection");
        closeSession(c.session);
        return false;
    }
    return true;
}

void HislipServer::asyncMessage(Connection &c, Session &s, const HislipMessage &m) {
    Instrument &supply = *supply_;
    switch (m.header.type) {
        case kHislipAsyncMaximumMessageSize: {
            std::uint64_t size = 0;
            if (!hislip_get_size(m.payload, &size))
                return put(c, kHislipError, kHislipErrorUnidentified, 0, "malformed size");
            s.clientAccepts = size;
            char ours[kHislipSizePayload];
            hislip_put_size(kServerAccepts + kHislipHeaderSize, ours);
            return put(c, kHislipAsyncMaximumMessageSizeResponse, 0, 0,
                       std::string(ours, sizeof ours));
        }
        case kHislipAsyncStatusQuery: {
            // A response sent counts as available until the client says it
            // read it whole (RMT-delivered, naming the last message it sent).
            std::uint8_t stb = supply.serialPoll();
            const bool delivered = (m.header.control & kHislipRmtDelivered) != 0;
            if (supply.replyReadyAt() || (s.responseSent && !delivered)) stb |= kMavBit;
            if (delivered) s.responseSent = false;
            return put(c, kHislipAsyncStatusResponse, stb, 0);
        }
        case kHislipAsyncDeviceClear:
            supply.deviceClear();
            if (supply.replyReadyAt()) supply.takeReadyReply(Clock::time_point::max());
            s.clearing = true;
            return put(c, kHislipAsyncDeviceClearAcknowledge, 0, 0);
        case kHislipAsyncRemoteLocalControl: {
            const std::uint8_t mode = m.header.control;
            if (mode > 6)
                return put(c, kHislipError, kHislipErrorUnknownControl, 0, "unknown mode");
            if (mode == 4)
                supply.localLockout();
            else if (mode == 1 || mode == 3 || mode == 5)
                supply.addressedToListen();
            else
                supply.goToLocal();
            return put(c, kHislipAsyncRemoteLocalResponse, 0, 0);
        }
        case kHislipAsyncLock:
            return lockMessage(c, s, m);
        case kHislipAsyncLockInfo:
            return put(c, kHislipAsyncLockInfoResponse, exclusive_ ? 1 : 0,
                       static_cast<std::uint32_t>((exclusive_ ? 1 : 0) + shared_.size()));
        default:
            return put(c, kHislipError, kHislipErrorUnknownType, 0, "unknown message type");
    }
}

bool HislipServer::grantable(std::uint16_t id, const std::string &key) const {
    if (exclusive_ != 0 && exclusive_ != id) return false;
    if (key.empty()) return shared_.empty() || (shared_.size() == 1 && shared_.count(id));
    return shared_.empty() || key == sharedKey_;
}

void HislipServer::grant(std::uint16_t id, const std::string &key) {
    if (key.empty()) {
        exclusive_ = id;
    } else {
        sharedKey_ = key;
        shared_.insert(id);
    }
    log_.event("hislip", "lock granted to session " + std::to_string(id));
}

// AsyncLock: a request (an empty payload for the exclusive lock, else the
// shared lock's key) waits up to its time-out; a release answers which lock
// went.
void HislipServer::lockMessage(Connection &c, Session &s, const HislipMessage &m) {
    const std::uint16_t id = c.session;
    if (m.header.control == kHislipLockRelease) {
        std::uint8_t answer = kHislipLockError;
        if (exclusive_ == id) {
            exclusive_ = 0;
            answer = kHislipLockGranted;
        } else if (shared_.erase(id)) {
            answer = kHislipLockSharedReleased;
        }
        put(c, kHislipAsyncLockResponse, answer, 0);
        return serveLockWaits(Clock::now());
    }
    if (m.header.control != kHislipLockRequest)
        return put(c, kHislipError, kHislipErrorUnknownControl, 0, "unknown control code");
    const bool held = m.payload.empty() ? exclusive_ == id : shared_.count(id) > 0;
    if (held) return put(c, kHislipAsyncLockResponse, kHislipLockError, 0);
    if (grantable(id, m.payload)) {
        grant(id, m.payload);
        return put(c, kHislipAsyncLockResponse, kHislipLockGranted, 0);
    }
    if (m.header.parameter == 0) return put(c, kHislipAsyncLockResponse, kHislipLockFailed, 0);
    s.lockWait = LockWait{m.payload, Clock::now() + std::chrono::milliseconds(m.header.parameter)};
}

void HislipServer::serveLockWaits(Clock::time_point now) {
    for (auto &[id, s] : sessions_) {
        if (!s.lockWait || !s.async) continue;
        if (grantable(id, s.lockWait->key)) {
            grant(id, s.lockWait->key);
            put(*s.async, kHislipAsyncLockResponse, kHislipLockGranted, 0);
        } else if (now >= s.lockWait->deadline) {
            put(*s.async, kHislipAsyncLockResponse, kHislipLockFailed, 0);
        } else {
            continue;
        }
        s.lockWait.reset();
    }
}

bool HislipServer::lockedOut(std::uint16_t id) const {
    if (exclusive_ != 0) return exclusive_ != id;
    return !shared_.empty() && !shared_.count(id);
}

// A ready response goes to the session whose query it answers, in messages
// no longer than that client takes, the last one DataEnd.
void HislipServer::sendResponses(Clock::time_point now) {
    auto found = sessions_.find(replyTo_);
    if (found == sessions_.end()) return;
    Session &s = found->second;
    if (!s.sync || s.clearing || s.queryId == kHislipNoMessageId) return;
    {
        auto reply = supply_->takeReadyReply(now);
        if (!reply || reply->empty()) return;
        log_.sent(supply_->where(), *reply);
        s.responseSent = true;
        const std::size_t piece =
            s.clientAccepts > kHislipHeaderSize + 1
                ? static_cast<std::size_t>(std::min<std::uint64_t>(
                      s.clientAccepts - kHislipHeaderSize, std::uint64_t{1} << 20))
                : 1;
        for (std::size_t at = 0; at < reply->size(); at += piece) {
            const bool last = at + piece >= reply->size();
            put(*s.sync, last ? kHislipDataEnd : kHislipData, 0, s.queryId,
                reply->substr(at, piece));
        }
    }
}

// When the supply starts to request service, every session is told once on
// its asynchronous channel (the status byte in the control code); a serial
// poll, or the reason going, ends the request.
void HislipServer::announceServiceRequest() {
    Supply &supply = supply_->supply();
    if (!supply.requestingService()) {
        srqAnnounced_ = false;
        return;
    }
    if (srqAnnounced_) return;
    srqAnnounced_ = true;
    const std::uint8_t stb = supply.statusByte();
    for (auto &[id, s] : sessions_)
        if (s.async) put(*s.async, kHislipAsyncServiceRequest, stb, 0);
    log_.event("hislip", "AsyncServiceRequest " + std::to_string(stb));
}

// A session ends with either of its connections, and its locks with it.
void HislipServer::closeSession(std::uint16_t id) {
    auto s = sessions_.find(id);
    if (s == sessions_.end()) return;
    for (Connection *c : {s->second.sync, s->second.async})
        if (c) c->closed = true;
    if (exclusive_ == id) exclusive_ = 0;
    shared_.erase(id);
    sessions_.erase(s);
    log_.event("hislip", "session " + std::to_string(id) + " closed");
    serveLockWaits(Clock::now());
}

int HislipServer::pollTimeoutMs() const {
    std::optional<Clock::time_point> wake = listener_.restingUntil();
    if (auto ready = supply_->replyReadyAt(); ready && (!wake || *ready < *wake)) wake = ready;
    for (const auto &[id, s] : sessions_)
        if (s.lockWait && (!wake || s.lockWait->deadline < *wake)) wake = s.lockWait->deadline;
    if (!wake) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

int HislipServer::run() {
    signalFd_ = watchStopSignals();
    if (signalFd_ < 0) return 1;
    if (!listener_.open(opt_.host, opt_.port, "HiSLIP")) return 1;
    supply_ = std::make_unique<Instrument>("hislip0", GpibAddress{}, opt_.bench.front().config,
                                           opt_.faults, log_);
    std::printf("listening on %s:%d\n", opt_.host.c_str(), listener_.port());
    std::fflush(stdout);
    for (;;) {
        auto now = Clock::now();
        std::vector<pollfd> fds{{signalFd_, POLLIN, 0},
                                {listener_.fd(), listener_.pollEvents(now), 0}};
        for (const auto &c : conns_)
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        if (poll(fds.data(), fds.size(), pollTimeoutMs()) < 0 && errno != EINTR) return 1;
        if (fds[0].revents & POLLIN) return 0;
        const std::size_t known = conns_.size();
        if (fds[1].revents & POLLIN) {
            while (auto client = listener_.accept()) {
                auto c = std::make_unique<Connection>();
                c->fd = client->fd;
                log_.event("hislip", "connected " + client->peer);
                conns_.push_back(std::move(c));
            }
        }
        for (std::size_t i = 0; i < known; ++i)
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*conns_[i]);
        now = Clock::now();
        serveLockWaits(now);
        // Sync input held back by a lock may go on now.
        for (auto &c : conns_)
            if (c->channel == Channel::sync && !c->inbox.empty()) handle(*c);
        // Before the response leaves: its MAV is the request's reason.
        announceServiceRequest();
        sendResponses(now);
        announceServiceRequest();  // a request that ended with it can rise again
        for (std::size_t i = conns_.size(); i-- > 0;) {
            Connection &c = *conns_[i];
            while (!c.out.empty()) {
                ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
                    c.closed = true;
                    break;
                }
                c.out.erase(0, static_cast<std::size_t>(n));
            }
            if (!c.closed) continue;
            if (c.channel != Channel::unknown) closeSession(c.session);
            log_.event("hislip", "closed");
            ::close(c.fd);
            conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

}  // namespace

int runHislipServer(const SimOptions &options, SimLog &log) {
    HislipServer server(options, log);
    return server.run();
}

}  // namespace vtxsim
