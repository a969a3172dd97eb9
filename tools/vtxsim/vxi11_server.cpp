#include "tools/vtxsim/vxi11_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/wire/onc_rpc_xdr.h"
#include "tools/vtxsim/controller.h"
#include "tools/vtxsim/instrument.h"
#include "tools/vtxsim/listener.h"
#include "tools/vtxsim/stop_signals.h"

namespace vtxsim {
namespace {

constexpr std::size_t kMaxRecvSize = 1024;  // small, so that clients split long writes
constexpr std::size_t kMaxCall = std::size_t{64} * 1024;
constexpr std::uint32_t kRpcbProgramVersions[] = {2, 3, 4};
constexpr std::uint32_t kAcceptSuccess = 0, kProgUnavail = 1, kProgMismatch = 2, kProcUnavail = 3,
                        kGarbageArgs = 4;
constexpr std::uint32_t kMavBit = 0x10;

const std::string kNoData;

// What the core channel keeps about one supply beside the supply itself: the
// rest of a response that a short device_read left, and the lock.
struct LinkState {
    std::string reading;
    std::int32_t lockedBy = 0;  // link holding the lock, 0 for none
};

struct PendingRead {
    std::uint32_t xid;
    std::int32_t lid;
    std::uint32_t requestSize;
    bool termcharSet;
    char termchar;
    Clock::time_point deadline;
};

// A call held back because another link holds the lock its caller asked to
// wait for (the waitlock flag, or create_link's lockDevice): handled again
// once the lock is free, or refused with "device locked by another link" at
// the end of its lock_timeout.
struct HeldCall {
    std::string record;
    std::uint32_t xid;
    std::uint32_t procedure;
    const Instrument *instrument;
    std::int32_t lid;  // the caller's link; 0 for create_link
    Clock::time_point deadline;
};

// What a call says about the lock: its link, and how long it may wait for
// another link's lock.
struct LockAsk {
    std::int32_t lid = 0;
    bool waitlock = false;
    std::uint32_t lockTimeoutMs = 0;
};

// A program that the portmapper names, and where it listens.
struct Registered {
    std::uint32_t program, version;
    std::string host;
    int port;
};

// An rpcbind universal address: "h1.h2.h3.h4.p1.p2".
std::string universalAddress(const Registered &r) {
    return r.host + "." + std::to_string(r.port >> 8) + "." + std::to_string(r.port & 0xFF);
}

// A TCP connection to `to`, made within `ms`; -1 when it is not.
int connectWithin(sockaddr_in to, int ms) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) return fd;
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    if (errno != EINPROGRESS || poll(&p, 1, ms) != 1 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Drops what the client's interrupt server answered; false when it closed.
bool drainInterruptReplies(int fd) {
    char sink[512];
    for (;;) {
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

struct Connection {
    int fd = -1;
    int intrFd = -1;  // the client's interrupt channel (create_intr_chan), -1 for none
    std::uint32_t intrXid = 0;
    bool portmapper = false;
    std::string inbox, out;
    bool closed = false;
    long messages = 0;
    std::optional<PendingRead> pending;
    std::optional<HeldCall> held;
};

struct Link {
    Instrument *instrument = nullptr;
    Connection *owner = nullptr;
    bool srqEnabled = false;  // device_enable_srq
    std::string srqHandle;
    bool srqSent = false;  // the present request has been told
};

class Vxi11Server {
  public:
    Vxi11Server(const SimOptions &options, SimLog &log) : opt_(options), log_(log) {}
    ~Vxi11Server();
    int run();

  private:
    void buildSupplies();
    void acceptClients(Listener &listener, bool portmapper);
    void readFrom(Connection &c);
    void handleCalls(Connection &c);
    void handleCall(Connection &c, const std::string &record);
    void portmapperCall(Connection &c, const RpcCall &call, XdrReader *args);
    void coreCall(Connection &c, const RpcCall &call, XdrReader *args, const std::string &record);
    bool lockedOut(Connection &c, const RpcCall &call, const XdrReader &args,
                   const std::string &record);
    void hold(Connection &c, const RpcCall &call, const std::string &record,
              const Instrument *instrument, const LockAsk &ask);
    void refuseLocked(Connection &c, std::uint32_t xid, std::uint32_t procedure);
    bool serveHeld(Connection &c, Clock::time_point now);
    bool lockFree(const HeldCall &h) const;
    void portmapperDump(Connection &c, const RpcCall &call);
    std::vector<Registered> registered() const;
    std::uint32_t linkCall(std::uint32_t procedure, std::int32_t lid, Link &link);
    void createLink(Connection &c, const RpcCall &call, XdrReader *args, const std::string &record);
    void deviceWrite(Connection &c, std::uint32_t xid, XdrReader *args);
    void deviceRead(Connection &c, std::uint32_t xid, XdrReader *args);
    bool serveRead(Connection &c, Clock::time_point now);
    void sendResult(Connection &c, std::uint32_t xid, std::uint32_t acceptStat,
                    std::initializer_list<std::uint32_t> words,
                    const std::string *opaque = nullptr);
    Instrument *deviceNamed(const std::string &name) const;
    int pollTimeoutMs() const;
    void dropLinksOf(const Connection &c);
    std::uint32_t createIntrChan(Connection &c, XdrReader *args);
    std::uint32_t enableSrq(Connection &c, XdrReader *args);
    void tellServiceRequests();
    bool requestsService(const Link &link) const;

    const SimOptions &opt_;
    SimLog &log_;
    Listener core_, portmapper_;
    int signalFd_ = -1;
    std::unique_ptr<Instrument> inst0_;  // the supply as a LAN instrument
    Bench bench_;                        // the supplies behind the gateway's gpib0
    std::map<const Instrument *, LinkState> state_;
    std::vector<std::unique_ptr<Connection>> conns_;
    std::map<std::int32_t, Link> links_;
    std::int32_t lastLid_ = 0;
};

Vxi11Server::~Vxi11Server() {
    for (auto &c : conns_) {
        ::close(c->fd);
        if (c->intrFd >= 0) ::close(c->intrFd);
    }
    if (signalFd_ >= 0) ::close(signalFd_);
}

// Takes every connection waiting in the listener's queue.
void Vxi11Server::acceptClients(Listener &listener, bool portmapper) {
    while (auto client = listener.accept()) {
        auto c = std::make_unique<Connection>();
        c->fd = client->fd;
        c->portmapper = portmapper;
        log_.event(portmapper ? "portmapper" : "vxi11", "connected");
        conns_.push_back(std::move(c));
    }
}

void Vxi11Server::readFrom(Connection &c) {
    char buf[65536];
    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        c.closed = true;
        return;
    }
    c.inbox.append(buf, static_cast<size_t>(got));
    handleCalls(c);
}

// Works through the whole calls received, one at a time: a read that waits
// for its reply holds back the calls behind it, as a device link does.
void Vxi11Server::handleCalls(Connection &c) {
    std::string record;
    while (!c.pending && !c.held && !c.closed) {
        RpcTake took = rpc_take_record(&c.inbox, kMaxCall, &record);
        if (took == RpcTake::needMore) return;
        if (took == RpcTake::malformed) {
            c.closed = true;
            return;
        }
        handleCall(c, record);
    }
}

void Vxi11Server::handleCall(Connection &c, const std::string &record) {
    RpcCall call{};
    XdrReader args{};
    if (!rpc_open_call(record, &call, &args)) {
        c.closed = true;
        return;
    }
    if (c.portmapper)
        portmapperCall(c, call, &args);
    else
        coreCall(c, call, &args, record);
}

void Vxi11Server::sendResult(Connection &c, std::uint32_t xid, std::uint32_t acceptStat,
                             std::initializer_list<std::uint32_t> words,
                             const std::string *opaque) {
    std::string message;
    rpc_begin_reply(xid, acceptStat, &message);
    for (std::uint32_t w : words) xdr_put_u32(w, &message);
    if (opaque) xdr_put_opaque(opaque->data(), opaque->size(), &message);
    rpc_end_record(&message);
    c.out += message;
}

// Portmapper version 2 GETPORT, and rpcbind versions 3 and 4 GETADDR (which
// RPC libraries ask first), for the core channel over TCP.
void Vxi11Server::portmapperCall(Connection &c, const RpcCall &call, XdrReader *args) {
    bool knownVersion = false;
    for (std::uint32_t v : kRpcbProgramVersions) knownVersion |= call.version == v;
    if (call.program != kPortmapProgram) return sendResult(c, call.xid, kProgUnavail, {});
    if (!knownVersion) return sendResult(c, call.xid, kProgMismatch, {2, 4});
    if (call.procedure == 0) return sendResult(c, call.xid, kAcceptSuccess, {});
    if (call.procedure == kPortmapDump) return portmapperDump(c, call);
    if (call.procedure != kPortmapGetport) return sendResult(c, call.xid, kProcUnavail, {});
    std::uint32_t program = xdr_get_u32(args);
    std::uint32_t version = xdr_get_u32(args);
    const std::vector<Registered> known = registered();
    const Registered *found = nullptr;
    for (const Registered &r : known)
        if (r.program == program && r.version == version) found = &r;
    if (call.version == 2) {
        std::uint32_t protocol = xdr_get_u32(args);
        if (args->failed) return sendResult(c, call.xid, kGarbageArgs, {});
        log_.received("portmapper", "GETPORT");
        std::uint32_t port =
            found && protocol == kIpProtoTcp ? static_cast<std::uint32_t>(found->port) : 0;
        return sendResult(c, call.xid, kAcceptSuccess, {port});
    }
    const char *text = nullptr;
    std::size_t len = 0;
    xdr_get_opaque(args, 64, &text, &len);  // netid
    std::string netid(text ? text : "", len);
    if (args->failed) return sendResult(c, call.xid, kGarbageArgs, {});
    log_.received("portmapper", "GETADDR");
    std::string address;
    if (found && (netid == "tcp" || netid.empty())) address = universalAddress(*found);
    sendResult(c, call.xid, kAcceptSuccess, {}, &address);
}

// What the portmapper knows: itself (the versions it answers) and the core
// channel, both over TCP only.
std::vector<Registered> Vxi11Server::registered() const {
    const std::string pmHost = opt_.portmapperHost.empty() ? opt_.host : opt_.portmapperHost;
    std::vector<Registered> out;
    for (std::uint32_t v : kRpcbProgramVersions)
        out.push_back({kPortmapProgram, v, pmHost, portmapper_.port()});
    out.push_back({kVxi11CoreProgram, kVxi11CoreVersion, opt_.host, core_.port()});
    return out;
}

// DUMP, the list of what is registered (what "rpcinfo -p" shows). Version 2
// answers a pmaplist {program, version, protocol, port}; versions 3 and 4 an
// rpcblist {program, version, netid, universal address, owner}. Each entry
// follows a TRUE, and FALSE ends the list.
void Vxi11Server::portmapperDump(Connection &c, const RpcCall &call) {
    log_.received("portmapper", "DUMP");
    std::string message;
    rpc_begin_reply(call.xid, kAcceptSuccess, &message);
    const std::string netid = "tcp", owner = "vtxsim";
    for (const Registered &r : registered()) {
        xdr_put_u32(1, &message);
        xdr_put_u32(r.program, &message);
        xdr_put_u32(r.version, &message);
        if (call.version == 2) {
            xdr_put_u32(kIpProtoTcp, &message);
            xdr_put_u32(static_cast<std::uint32_t>(r.port), &message);
            continue;
        }
        const std::string address = universalAddress(r);
        for (const std::string *text : {&netid, &address, &owner})
            xdr_put_opaque(text->data(), text->size(), &message);
    }
    xdr_put_u32(0, &message);
    rpc_end_record(&message);
    c.out += message;
}

// "inst0", or "gpib0,<primary>[,<secondary>]" for the supply at that
// address on the gateway's bus (one without a secondary address listens
// with any, as on the "++" controller's bus).
Instrument *Vxi11Server::deviceNamed(const std::string &name) const {
    if (name == "inst0") return inst0_.get();
    constexpr std::string_view kBus = "gpib0,";
    if (name.compare(0, kBus.size(), kBus) != 0) return nullptr;
    const char *at = name.data() + kBus.size();
    const char *end = name.data() + name.size();
    GpibAddress address{-1, -1};
    auto [afterPrimary, ec] = std::from_chars(at, end, address.primary);
    if (ec != std::errc()) return nullptr;
    if (afterPrimary != end) {
        if (*afterPrimary != ',') return nullptr;
        auto [afterSecondary, ec2] = std::from_chars(afterPrimary + 1, end, address.secondary);
        if (ec2 != std::errc() || afterSecondary != end) return nullptr;
    }
    return bench_.find(address);
}

// The link, flags and lock_timeout of a call that needs the device, from
// where its arguments put them; nullopt for a call that does not (unlock,
// destroy_link) or is not of the core channel.
std::optional<LockAsk> lockAskOf(std::uint32_t procedure, XdrReader args) {
    LockAsk ask;
    ask.lid = static_cast<std::int32_t>(xdr_get_u32(&args));
    std::uint32_t flags = 0;
    switch (procedure) {
        case kVxi11DeviceWrite:  // lid, io_timeout, lock_timeout, flags
            xdr_get_u32(&args);
            ask.lockTimeoutMs = xdr_get_u32(&args);
            flags = xdr_get_u32(&args);
            break;
        case kVxi11DeviceRead:  // lid, requestSize, io_timeout, lock_timeout, flags
            xdr_get_u32(&args);
            xdr_get_u32(&args);
            ask.lockTimeoutMs = xdr_get_u32(&args);
            flags = xdr_get_u32(&args);
            break;
        case kVxi11DeviceReadStb:  // lid, flags, lock_timeout, io_timeout
        case kVxi11DeviceTrigger:
        case kVxi11DeviceClear:
        case kVxi11DeviceRemote:
        case kVxi11DeviceLocal:
        case kVxi11DeviceLock:  // lid, flags, lock_timeout
            flags = xdr_get_u32(&args);
            ask.lockTimeoutMs = xdr_get_u32(&args);
            break;
        default:
            return std::nullopt;
    }
    if (args.failed) return std::nullopt;  // the call itself answers garbage arguments
    ask.waitlock = (flags & kVxi11FlagWaitLock) != 0;
    return ask;
}

// The reply "device locked by another link", in the shape of the procedure's
// results.
void Vxi11Server::refuseLocked(Connection &c, std::uint32_t xid, std::uint32_t procedure) {
    const auto err = static_cast<std::uint32_t>(kVxi11ErrLocked);
    switch (procedure) {
        case kVxi11CreateLink:
            return sendResult(c, xid, kAcceptSuccess, {err, 0, 0, 0});
        case kVxi11DeviceRead:
            return sendResult(c, xid, kAcceptSuccess, {err, 0}, &kNoData);
        case kVxi11DeviceWrite:
        case kVxi11DeviceReadStb:
            return sendResult(c, xid, kAcceptSuccess, {err, 0});
        default:
            return sendResult(c, xid, kAcceptSuccess, {err});
    }
}

void Vxi11Server::hold(Connection &c, const RpcCall &call, const std::string &record,
                       const Instrument *instrument, const LockAsk &ask) {
    const std::uint32_t ms = ask.lockTimeoutMs > 86400000u ? 86400000u : ask.lockTimeoutMs;
    c.held = HeldCall{record,     call.xid, call.procedure,
                      instrument, ask.lid,  Clock::now() + std::chrono::milliseconds(ms)};
    log_.event("vxi11", "waiting for the lock of " + instrument->where());
}

// While a link holds a supply's lock, the calls of every other link that
// need the supply are refused, or held back while they may wait for it. True
// when the call was refused or held.
bool Vxi11Server::lockedOut(Connection &c, const RpcCall &call, const XdrReader &args,
                            const std::string &record) {
    std::optional<LockAsk> ask = lockAskOf(call.procedure, args);
    if (!ask) return false;
    auto link = links_.find(ask->lid);
    if (link == links_.end()) return false;
    const Instrument *instrument = link->second.instrument;
    std::int32_t holder = state_[instrument].lockedBy;
    if (holder == 0 || holder == ask->lid) return false;
    if (ask->waitlock && ask->lockTimeoutMs > 0)
        hold(c, call, record, instrument, *ask);
    else
        refuseLocked(c, call.xid, call.procedure);
    return true;
}

bool Vxi11Server::lockFree(const HeldCall &h) const {
    auto state = state_.find(h.instrument);
    return state == state_.end() || state->second.lockedBy == 0 || state->second.lockedBy == h.lid;
}

// Handles the held call again once its lock is free, or refuses it at the end
// of its wait. True when it is no longer held.
bool Vxi11Server::serveHeld(Connection &c, Clock::time_point now) {
    if (lockFree(*c.held)) {
        std::string record = std::move(c.held->record);
        const Clock::time_point deadline = c.held->deadline;
        c.held.reset();
        handleCall(c, record);
        if (c.held) c.held->deadline = deadline;  // taken again meanwhile: the wait goes on
        return !c.held;
    }
    if (now < c.held->deadline) return false;
    refuseLocked(c, c.held->xid, c.held->procedure);
    c.held.reset();
    return true;
}

void Vxi11Server::coreCall(Connection &c, const RpcCall &call, XdrReader *args,
                           const std::string &record) {
    if (call.program != kVxi11CoreProgram) return sendResult(c, call.xid, kProgUnavail, {});
    if (call.version != kVxi11CoreVersion) return sendResult(c, call.xid, kProgMismatch, {1, 1});
    if (call.procedure == 0) return sendResult(c, call.xid, kAcceptSuccess, {});  // NULL: a ping
    if (call.procedure == kVxi11CreateLink) return createLink(c, call, args, record);
    if (call.procedure == kVxi11CreateIntrChan) {
        const std::uint32_t error = createIntrChan(c, args);
        return sendResult(c, call.xid, args->failed ? kGarbageArgs : kAcceptSuccess, {error});
    }
    if (call.procedure == kVxi11DestroyIntrChan) {
        const bool had = c.intrFd >= 0;
        if (had) ::close(c.intrFd);
        c.intrFd = -1;
        log_.event("vxi11", "destroy_intr_chan");
        return sendResult(c, call.xid, kAcceptSuccess,
                          {had ? 0u : static_cast<std::uint32_t>(kVxi11ErrNoChannel)});
    }
    if (call.procedure == kVxi11DeviceEnableSrq) {
        const std::uint32_t error = enableSrq(c, args);
        return sendResult(c, call.xid, args->failed ? kGarbageArgs : kAcceptSuccess, {error});
    }
    if (lockedOut(c, call, *args, record)) return;
    if (call.procedure == kVxi11DeviceWrite) return deviceWrite(c, call.xid, args);
    if (call.procedure == kVxi11DeviceRead) return deviceRead(c, call.xid, args);
    std::int32_t lid = static_cast<std::int32_t>(xdr_get_u32(args));
    if (args->failed) return sendResult(c, call.xid, kGarbageArgs, {});
    auto link = links_.find(lid);
    bool readStb = call.procedure == kVxi11DeviceReadStb;
    if (link == links_.end()) {
        if (readStb) return sendResult(c, call.xid, kAcceptSuccess, {kVxi11ErrInvalidLink, 0});
        return sendResult(c, call.xid, kAcceptSuccess, {kVxi11ErrInvalidLink});
    }
    if (readStb) {
        // A response partly read is still a message available.
        Instrument &instrument = *link->second.instrument;
        std::uint32_t stb = instrument.serialPoll();
        if (!state_[&instrument].reading.empty()) stb |= kMavBit;
        return sendResult(c, call.xid, kAcceptSuccess, {0, stb});
    }
    std::uint32_t outcome = linkCall(call.procedure, lid, link->second);
    if (outcome == kProcUnavail) return sendResult(c, call.xid, kProcUnavail, {});
    if (call.procedure == kVxi11DestroyLink) links_.erase(link);
    sendResult(c, call.xid, kAcceptSuccess, {outcome});
}

// The calls that answer with a Device_Error alone: returns its error code,
// or kProcUnavail for a procedure the core channel lacks.
std::uint32_t Vxi11Server::linkCall(std::uint32_t procedure, std::int32_t lid, Link &link) {
    Instrument &instrument = *link.instrument;
    LinkState &state = state_[&instrument];
    switch (procedure) {
        case kVxi11DeviceClear:
            instrument.deviceClear();
            state.reading.clear();
            return 0;
        case kVxi11DeviceTrigger:
            instrument.trigger();
            return 0;
        case kVxi11DeviceRemote:
            instrument.addressedToListen();
            return 0;
        case kVxi11DeviceLocal:
            instrument.goToLocal();
            return 0;
        case kVxi11DeviceLock:  // another link's lock was seen to before
            state.lockedBy = lid;
            log_.event("vxi11", "device_lock " + instrument.where());
            return 0;
        case kVxi11DeviceUnlock:
            if (state.lockedBy != lid) return kVxi11ErrNoLock;
            state.lockedBy = 0;
            log_.event("vxi11", "device_unlock " + instrument.where());
            return 0;
        case kVxi11DestroyLink:
            if (state.lockedBy == lid) state.lockedBy = 0;
            log_.event("vxi11", "destroy_link " + instrument.where());
            return 0;
        default:
            return kProcUnavail;
    }
}

// create_link {clientId, lockDevice, lock_timeout, device}: with lockDevice
// the new link takes the device's lock, waiting up to lock_timeout for
// another link to give it back; no link is made when it cannot.
void Vxi11Server::createLink(Connection &c, const RpcCall &call, XdrReader *args,
                             const std::string &record) {
    const std::uint32_t xid = call.xid;
    xdr_get_u32(args);  // clientId
    const bool lockDevice = xdr_get_u32(args) != 0;
    LockAsk ask;
    ask.lockTimeoutMs = xdr_get_u32(args);
    ask.waitlock = true;
    const char *text = nullptr;
    std::size_t len = 0;
    xdr_get_opaque(args, 256, &text, &len);
    if (args->failed) return sendResult(c, xid, kGarbageArgs, {});
    std::string name(text, len);
    Instrument *instrument = deviceNamed(name);
    log_.event("vxi11", "create_link " + name + (instrument ? "" : " (no such device)"));
    if (!instrument) return sendResult(c, xid, kAcceptSuccess, {kVxi11ErrInvalidAddress, 0, 0, 0});
    LinkState &state = state_[instrument];
    if (lockDevice && state.lockedBy != 0) {
        if (ask.lockTimeoutMs == 0) return refuseLocked(c, xid, call.procedure);
        return hold(c, call, record, instrument, ask);
    }
    std::int32_t lid = ++lastLid_;
    Link link;
    link.instrument = instrument;
    link.owner = &c;
    links_[lid] = link;
    if (lockDevice) state.lockedBy = lid;
    sendResult(c, xid, kAcceptSuccess,
               {0, static_cast<std::uint32_t>(lid), 0, static_cast<std::uint32_t>(kMaxRecvSize)});
}

// device_write: the data goes to the supply, addressed to listen (so in
// remote); with END its end is the end of a message. A new message discards
// the rest of a response being read, as the supply's output queue does.
void Vxi11Server::deviceWrite(Connection &c, std::uint32_t xid, XdrReader *args) {
    std::int32_t lid = static_cast<std::int32_t>(xdr_get_u32(args));
    xdr_get_u32(args);  // io_timeout
    xdr_get_u32(args);  // lock_timeout
    std::uint32_t flags = xdr_get_u32(args);
    const char *data = nullptr;
    std::size_t len = 0;
    xdr_get_opaque(args, kMaxCall, &data, &len);
    if (args->failed) return sendResult(c, xid, kGarbageArgs, {});
    auto link = links_.find(lid);
    if (link == links_.end()) return sendResult(c, xid, kAcceptSuccess, {kVxi11ErrInvalidLink, 0});
    Instrument &instrument = *link->second.instrument;
    LinkState &state = state_[&instrument];
    if (len > kMaxRecvSize) return sendResult(c, xid, kAcceptSuccess, {5, 0});
    instrument.addressedToListen();
    auto now = Clock::now();
    std::string_view bytes(data, len);
    std::string passed;  // --message-store: what the store leaves to the supply
    if (instrument.storesMessages()) {
        state.reading.clear();
        passed = instrument.takeStored(bytes, (flags & kVxi11FlagEnd) != 0, now);
        bytes = passed;
    }
    for (const std::string &message :
         instrument.framer().feed(bytes, (flags & kVxi11FlagEnd) != 0)) {
        state.reading.clear();
        instrument.receive(message, now);
        ++c.messages;
    }
    if (opt_.faults.dropAfter > 0 && c.messages >= opt_.faults.dropAfter) {
        c.closed = true;
        return;
    }
    sendResult(c, xid, kAcceptSuccess, {0, static_cast<std::uint32_t>(len)});
}

void Vxi11Server::deviceRead(Connection &c, std::uint32_t xid, XdrReader *args) {
    PendingRead p{};
    p.xid = xid;
    p.lid = static_cast<std::int32_t>(xdr_get_u32(args));
    p.requestSize = xdr_get_u32(args);
    std::uint32_t ioTimeout = xdr_get_u32(args);
    xdr_get_u32(args);  // lock_timeout
    std::uint32_t flags = xdr_get_u32(args);
    p.termchar = static_cast<char>(xdr_get_u32(args));
    if (args->failed) return sendResult(c, xid, kGarbageArgs, {});
    p.termcharSet = (flags & kVxi11FlagTermCharSet) != 0;
    p.deadline =
        Clock::now() + std::chrono::milliseconds(ioTimeout > 86400000u ? 86400000u : ioTimeout);
    auto link = links_.find(p.lid);
    if (link == links_.end())
        return sendResult(c, xid, kAcceptSuccess, {kVxi11ErrInvalidLink, 0, 0});
    // Addressed to talk with nothing to say: the supply counts an
    // unterminated query, and the read waits out its time-out.
    Instrument &instrument = *link->second.instrument;
    if (state_[&instrument].reading.empty() && !instrument.replyReadyAt())
        instrument.talkWithNothingToSay();
    c.pending = p;
    serveRead(c, Clock::now());
}

// Answers the pending read when its supply has response bytes, or with the
// I/O time-out once io_timeout has passed. True when it was answered.
bool Vxi11Server::serveRead(Connection &c, Clock::time_point now) {
    PendingRead &p = *c.pending;
    auto link = links_.find(p.lid);
    if (link == links_.end()) {
        sendResult(c, p.xid, kAcceptSuccess, {kVxi11ErrInvalidLink, 0}, &kNoData);
        c.pending.reset();
        return true;
    }
    Instrument &instrument = *link->second.instrument;
    std::string &reading = state_[&instrument].reading;
    if (reading.empty())
        if (auto reply = instrument.takeReadyReply(now)) reading = std::move(*reply);
    if (reading.empty()) {
        if (now < p.deadline) return false;
        if (instrument.replyReadyAt())
            log_.event("vxi11", "read time-out: " + instrument.where() + " has not answered");
        sendResult(c, p.xid, kAcceptSuccess, {kVxi11ErrIoTimeout, 0}, &kNoData);
        c.pending.reset();
        return true;
    }
    std::size_t n = reading.size() < p.requestSize ? reading.size() : p.requestSize;
    std::uint32_t reason = 0;
    if (p.termcharSet) {
        std::size_t at = reading.find(p.termchar);
        if (at != std::string::npos && at < n) {
            n = at + 1;
            reason = kVxi11ReasonChr;
        }
    }
    std::string piece = reading.substr(0, n);
    reading.erase(0, n);
    if (reading.empty()) reason |= kVxi11ReasonEnd;  // the response's last byte carries EOI
    if (reason == 0) reason = kVxi11ReasonReqCnt;
    log_.sent(instrument.where(), piece);
    sendResult(c, p.xid, kAcceptSuccess, {0, reason}, &piece);
    c.pending.reset();
    return true;
}

int Vxi11Server::pollTimeoutMs() const {
    std::optional<Clock::time_point> wake = core_.restingUntil();
    if (auto rest = portmapper_.restingUntil(); rest && (!wake || *rest < *wake)) wake = rest;
    for (const auto &c : conns_) {
        if (c->held) {
            Clock::time_point t = lockFree(*c->held) ? Clock::now() : c->held->deadline;
            if (!wake || t < *wake) wake = t;
        }
        if (!c->pending) continue;
        Clock::time_point t = c->pending->deadline;
        auto link = links_.find(c->pending->lid);
        if (link != links_.end())
            if (auto ready = link->second.instrument->replyReadyAt()) t = std::min(t, *ready);
        if (!wake || t < *wake) wake = t;
    }
    if (!wake) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// create_intr_chan {hostAddr, hostPort, progNum, progVers, progFamily}: the
// channel goes only back to the client's own host, over TCP, to the
// interrupt program; the connection is made at once (briefly holding up the
// server, as a device's own firmware would).
std::uint32_t Vxi11Server::createIntrChan(Connection &c, XdrReader *args) {
    const std::uint32_t hostAddr = xdr_get_u32(args);
    const std::uint32_t hostPort = xdr_get_u32(args);
    const std::uint32_t program = xdr_get_u32(args);
    const std::uint32_t version = xdr_get_u32(args);
    const std::uint32_t family = xdr_get_u32(args);
    if (args->failed) return 0;
    if (c.intrFd >= 0) return kVxi11ErrChannelEstablished;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(c.fd, reinterpret_cast<sockaddr *>(&peer), &len) < 0 ||
        peer.sin_family != AF_INET || ntohl(peer.sin_addr.s_addr) != hostAddr || hostPort == 0 ||
        hostPort > 65535 || program != kVxi11IntrProgram || version != kVxi11IntrVersion ||
        family != 0) {
        log_.event("vxi11", "create_intr_chan refused: not the client's host, or not TCP");
        return kVxi11ErrParameter;
    }
    peer.sin_port = htons(static_cast<std::uint16_t>(hostPort));
    const int fd = connectWithin(peer, 500);
    if (fd < 0) {
        log_.event("vxi11", "create_intr_chan: the client's interrupt server does not answer");
        return kVxi11ErrNoChannel;
    }
    c.intrFd = fd;
    log_.event("vxi11", "create_intr_chan port " + std::to_string(hostPort));
    return 0;
}

// device_enable_srq {lid, enable, handle<40>}.
std::uint32_t Vxi11Server::enableSrq(Connection &c, XdrReader *args) {
    const auto lid = static_cast<std::int32_t>(xdr_get_u32(args));
    const bool enable = xdr_get_u32(args) != 0;
    const char *handle = nullptr;
    std::size_t len = 0;
    xdr_get_opaque(args, kVxi11MaxSrqHandle, &handle, &len);
    if (args->failed) return 0;
    auto link = links_.find(lid);
    if (link == links_.end() || link->second.owner != &c) return kVxi11ErrInvalidLink;
    link->second.srqEnabled = enable;
    link->second.srqHandle.assign(handle, len);
    link->second.srqSent = false;
    log_.event("vxi11", std::string("device_enable_srq ") + (enable ? "on " : "off ") +
                            link->second.instrument->where());
    return 0;
}

// A LAN instrument's request is its own; behind the gateway, any supply on
// the bus asserting SRQ is the line every link of the bus is told of.
bool Vxi11Server::requestsService(const Link &link) const {
    if (link.instrument == inst0_.get()) return inst0_->supply().requestingService();
    return bench_.serviceRequested();
}

// device_intr_srq, once per request, to each link that enabled it; the
// call's reply is read and dropped when it comes.
void Vxi11Server::tellServiceRequests() {
    for (auto &[lid, link] : links_) {
        if (!requestsService(link)) {
            link.srqSent = false;
            continue;
        }
        Connection &c = *link.owner;
        if (!link.srqEnabled || link.srqSent || c.intrFd < 0) continue;
        link.srqSent = true;
        std::string message;
        rpc_begin_call(++c.intrXid, kVxi11IntrProgram, kVxi11IntrVersion, kVxi11IntrSrq, &message);
        xdr_put_opaque(link.srqHandle.data(), link.srqHandle.size(), &message);
        rpc_end_record(&message);
        const ssize_t n =
            send(c.intrFd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        log_.event("vxi11", "device_intr_srq to " + link.instrument->where() +
                                (n == static_cast<ssize_t>(message.size()) ? "" : " (not sent)"));
    }
}

// A connection that goes takes its links (and their locks) with it.
void Vxi11Server::dropLinksOf(const Connection &c) {
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->second.owner != &c) {
            ++it;
            continue;
        }
        LinkState &state = state_[it->second.instrument];
        if (state.lockedBy == it->first) state.lockedBy = 0;
        it = links_.erase(it);
    }
}

// The LAN instrument "inst0" is the bench's first supply on a socket of its
// own; the gateway's devices are the bench at its addresses. Their state
// outlives links and connections.
void Vxi11Server::buildSupplies() {
    inst0_ = std::make_unique<Instrument>("inst0", GpibAddress{}, opt_.bench.front().config,
                                          opt_.faults, log_);
    for (const BenchSupply &entry : opt_.bench) {
        std::string name = "gpib0," + std::to_string(entry.address.primary);
        if (entry.address.secondary >= 0) name += "," + std::to_string(entry.address.secondary);
        bench_.add(
            std::make_unique<Instrument>(name, entry.address, entry.config, opt_.faults, log_));
    }
}

int Vxi11Server::run() {
    std::string pmHost = opt_.portmapperHost.empty() ? opt_.host : opt_.portmapperHost;
    signalFd_ = watchStopSignals();
    if (signalFd_ < 0) return 1;
    if (!core_.open(opt_.host, opt_.port, "VXI-11 core channel")) return 1;
    if (!portmapper_.open(pmHost, opt_.portmapperPort, "portmapper")) return 1;
    buildSupplies();
    std::printf("portmapper on %s:%d\nlistening on %s:%d\n", pmHost.c_str(), portmapper_.port(),
                opt_.host.c_str(), core_.port());
    std::fflush(stdout);
    for (;;) {
        auto now = Clock::now();
        std::vector<pollfd> fds{{signalFd_, POLLIN, 0},
                                {core_.fd(), core_.pollEvents(now), 0},
                                {portmapper_.fd(), portmapper_.pollEvents(now), 0}};
        for (const auto &c : conns_)
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        if (poll(fds.data(), fds.size(), pollTimeoutMs()) < 0 && errno != EINTR) return 1;
        if (fds[0].revents & POLLIN) return 0;
        std::size_t known = conns_.size();
        if (fds[1].revents & POLLIN) acceptClients(core_, false);
        if (fds[2].revents & POLLIN) acceptClients(portmapper_, true);
        now = Clock::now();
        for (std::size_t i = known; i-- > 0;) {
            Connection &c = *conns_[i];
            if (fds[i + 3].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
            if (c.intrFd >= 0 && !drainInterruptReplies(c.intrFd)) {
                ::close(c.intrFd);
                c.intrFd = -1;
            }
            if (c.pending && serveRead(c, now)) handleCalls(c);
            if (c.held && serveHeld(c, now)) handleCalls(c);
            // What the calls just made the supplies ask for.
            tellServiceRequests();
            while (!c.out.empty()) {
                ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
                    c.closed = true;
                    break;
                }
                c.out.erase(0, static_cast<size_t>(n));
            }
            if (c.closed) {
                dropLinksOf(c);
                log_.event(c.portmapper ? "portmapper" : "vxi11", "closed");
                ::close(c.fd);
                if (c.intrFd >= 0) ::close(c.intrFd);
                conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

}  // namespace

int runVxi11Server(const SimOptions &options, SimLog &log) {
    Vxi11Server server(options, log);
    return server.run();
}

}  // namespace vtxsim
