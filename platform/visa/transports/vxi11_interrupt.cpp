// The VXI-11 interrupt channel's server (see vxi11_interrupt.h).
//
// What it takes: connections only from the host of a device with a link
// registered (others are closed at once), at most kMaxClients of them; a
// record no longer than kMaxRecord, whole within kPartialLimit of its first
// byte; calls of DEVICE_INTR version 1 only, answered as ONC RPC says
// otherwise (program unavailable, program mismatch 1..1, procedure
// unavailable, garbage arguments); a record that is no call ends the
// connection. A handle is honoured only from the host of the link it names.
#include "platform/visa/transports/vxi11_interrupt.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/visa_trace.h"
#include "platform/wire/onc_rpc_xdr.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRecord = 512;
constexpr std::size_t kMaxClients = 32;
constexpr auto kPartialLimit = std::chrono::seconds(2);
constexpr std::uint32_t kAcceptSuccess = 0, kProgUnavail = 1, kProgMismatch = 2, kProcUnavail = 3,
                        kGarbageArgs = 4;

struct Registration {
    VtxSrqNotify notify;
    ViSession who;
    std::uint32_t peer;  // the device's host, network order
};

struct Listener {
    std::uint32_t local;  // network order
    int fd;
    std::uint16_t port;
};

struct Client {
    int fd;
    std::uint32_t peer;
    std::string inbox;
    Clock::time_point partialSince;
};

struct Server {
    std::mutex lifecycle;  // starting and stopping; taken before `m`
    std::mutex m;          // the registrations and listeners
    std::map<std::uint32_t, Registration> regs;
    std::vector<Listener> listeners;
    std::uint32_t lastHandle = 0;
    int wakeFd = -1;
    bool stop = false;
    std::thread thread;
};

// Never destroyed: a thread may still run at exit.
Server &server() {
    static Server *s = new Server;
    return *s;
}

void trace(const char *what) {
    if (vtxvisa_tracing()) vtxvisa_trace(VI_NULL, what, nullptr, 0, VI_SUCCESS);
}

void wake(const Server &s) {
    const std::uint64_t one = 1;
    if (write(s.wakeFd, &one, sizeof one) < 0) {
        // The counter is full: the thread is woken already.
    }
}

void drainWake(const Server &s) {
    std::uint64_t count = 0;
    if (read(s.wakeFd, &count, sizeof count) < 0) {
        // Nothing to take: a spurious wake-up.
    }
}

bool knownPeer(Server &s, std::uint32_t peer) {
    std::lock_guard<std::mutex> guard(s.m);
    for (const auto &[handle, r] : s.regs)
        if (r.peer == peer) return true;
    return false;
}

void acceptFrom(Server &s, const Listener &l, std::vector<Client> *clients) {
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd =
            accept4(l.fd, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (from.sin_family != AF_INET || clients->size() >= kMaxClients ||
            !knownPeer(s, from.sin_addr.s_addr)) {
            trace("VXI-11 interrupt channel: a connection from an unknown host refused");
            ::close(fd);
            continue;
        }
        clients->push_back(Client{fd, from.sin_addr.s_addr, std::string(), Clock::now()});
    }
}

// Sends a reply whole or not at all: a device that does not take its
// replies loses its connection.
bool reply(const Client &c, std::uint32_t xid, std::uint32_t acceptStat,
           std::initializer_list<std::uint32_t> words) {
    std::string message;
    rpc_begin_reply(xid, acceptStat, &message);
    for (std::uint32_t w : words) xdr_put_u32(w, &message);
    rpc_end_record(&message);
    const ssize_t n = send(c.fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == static_cast<ssize_t>(message.size());
}

// device_intr_srq {opaque handle<40>}: the session its handle names is told,
// when the call comes from that link's device host.
bool serviceRequest(Server &s, const Client &c, const RpcCall &call, XdrReader *args) {
    const char *handle = nullptr;
    std::size_t len = 0;
    xdr_get_opaque(args, kVxi11MaxSrqHandle, &handle, &len);
    if (args->failed) return reply(c, call.xid, kGarbageArgs, {});
    VtxSrqNotify notify = nullptr;
    ViSession who = VI_NULL;
    if (len == 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(handle);
        const std::uint32_t key = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                  (std::uint32_t{b[2]} << 8) | b[3];
        std::lock_guard<std::mutex> guard(s.m);
        auto it = s.regs.find(key);
        if (it != s.regs.end() && it->second.peer == c.peer) {
            notify = it->second.notify;
            who = it->second.who;
        }
    }
    if (notify)
        notify(who, -1);
    else
        trace("VXI-11 interrupt channel: device_intr_srq with a handle not given to this host");
    return reply(c, call.xid, kAcceptSuccess, {});
}

// One record; false when the connection is to end.
bool handleRecord(Server &s, const Client &c, const std::string &record) {
    RpcCall call{};
    XdrReader args{};
    if (!rpc_open_call(record, &call, &args)) return false;
    if (call.program != kVxi11IntrProgram) return reply(c, call.xid, kProgUnavail, {});
    if (call.version != kVxi11IntrVersion)
        return reply(c, call.xid, kProgMismatch, {kVxi11IntrVersion, kVxi11IntrVersion});
    if (call.procedure == 0) return reply(c, call.xid, kAcceptSuccess, {});
    if (call.procedure != kVxi11IntrSrq) return reply(c, call.xid, kProcUnavail, {});
    return serviceRequest(s, c, call, &args);
}

// Reads what the client sent and answers its whole records.
bool serveClient(Server &s, Client *c) {
    char chunk[kMaxRecord];
    const ssize_t n = recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    if (c->inbox.empty()) c->partialSince = Clock::now();
    c->inbox.append(chunk, static_cast<std::size_t>(n));
    for (;;) {
        std::string record;
        const RpcTake took = rpc_take_record(&c->inbox, kMaxRecord, &record);
        if (took == RpcTake::malformed) return false;
        if (took == RpcTake::needMore) return true;
        if (!handleRecord(s, *c, record)) return false;
        c->partialSince = Clock::now();
    }
}

bool overdue(const Client &c, Clock::time_point now) {
    return !c.inbox.empty() && now - c.partialSince > kPartialLimit;
}

void run(Server &s) {
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds{{s.wakeFd, POLLIN, 0}};
        std::vector<Listener> listeners;
        {
            std::lock_guard<std::mutex> guard(s.m);
            if (s.stop) break;
            listeners = s.listeners;
        }
        for (const Listener &l : listeners) fds.push_back({l.fd, POLLIN, 0});
        for (const Client &c : clients) fds.push_back({c.fd, POLLIN, 0});
        const int timeoutMs = clients.empty() ? -1 : 500;
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
        if (fds[0].revents) drainWake(s);
        const std::size_t known = clients.size();
        for (std::size_t i = 0; i < listeners.size(); ++i)
            if (fds[1 + i].revents) acceptFrom(s, listeners[i], &clients);
        const Clock::time_point now = Clock::now();
        for (std::size_t i = known; i-- > 0;) {
            const short ev = fds[1 + listeners.size() + i].revents;
            bool keep = true;
            try {
                if (ev) keep = serveClient(s, &clients[i]);
            } catch (const std::bad_alloc &) {
                keep = false;
            }
            if (keep && !overdue(clients[i], now)) continue;
            ::close(clients[i].fd);
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (const Client &c : clients) ::close(c.fd);
}

// A listener on `local` (network order) and a port of the system's choice.
ViStatus listenOn(std::uint32_t local, Listener *out) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return VI_ERROR_SYSTEM_ERROR;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = local;
    at.sin_port = 0;
    socklen_t len = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) < 0 || listen(fd, 8) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len) < 0) {
        ::close(fd);
        return VI_ERROR_SYSTEM_ERROR;
    }
    *out = Listener{local, fd, ntohs(at.sin_port)};
    return VI_SUCCESS;
}

// The listener on `local`, made if there is none. `m` held.
ViStatus listenerFor(Server &s, std::uint32_t local, std::uint16_t *port) {
    for (const Listener &l : s.listeners) {
        if (l.local != local) continue;
        *port = l.port;
        return VI_SUCCESS;
    }
    Listener l{};
    ViStatus st = listenOn(local, &l);
    if (st < VI_SUCCESS) return st;
    s.listeners.push_back(l);
    *port = l.port;
    return VI_SUCCESS;
}

// Starts the thread if it does not run. `lifecycle` held, `m` not.
ViStatus start(Server &s) {
    if (s.thread.joinable()) {
        wake(s);
        return VI_SUCCESS;
    }
    s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wakeFd < 0) return VI_ERROR_SYSTEM_ERROR;
    s.stop = false;
    try {
        s.thread = std::thread(run, std::ref(s));
    } catch (const std::system_error &) {
        ::close(s.wakeFd);
        s.wakeFd = -1;
        return VI_ERROR_SYSTEM_ERROR;
    }
    return VI_SUCCESS;
}

bool ipv4Ends(int fd, std::uint32_t *local, std::uint32_t *peer) {
    sockaddr_in a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &la) < 0 ||
        getpeername(fd, reinterpret_cast<sockaddr *>(&b), &lb) < 0)
        return false;
    if (a.sin_family != AF_INET || b.sin_family != AF_INET) return false;
    *local = a.sin_addr.s_addr;
    *peer = b.sin_addr.s_addr;
    return true;
}

}  // namespace

ViStatus vtx_vxi11_intr_register(int coreFd, VtxSrqNotify notify, ViSession who,
                                 VtxIntrChannel *channel) {
    std::uint32_t local = 0, peer = 0;
    if (!ipv4Ends(coreFd, &local, &peer)) return VI_ERROR_NSUP_OPER;
    Server &s = server();
    std::lock_guard<std::mutex> life(s.lifecycle);
    std::uint16_t port = 0;
    std::uint32_t handle = 0;
    {
        std::lock_guard<std::mutex> guard(s.m);
        ViStatus st = listenerFor(s, local, &port);
        if (st < VI_SUCCESS) return st;
        do {
            handle = ++s.lastHandle;
        } while (handle == 0 || s.regs.count(handle));
        s.regs[handle] = Registration{notify, who, peer};
    }
    ViStatus st = start(s);
    if (st < VI_SUCCESS) {
        std::lock_guard<std::mutex> guard(s.m);
        s.regs.erase(handle);
        return st;
    }
    *channel = VtxIntrChannel{ntohl(local), port, handle};
    return VI_SUCCESS;
}

void vtx_vxi11_intr_unregister(std::uint32_t handle) {
    Server &s = server();
    std::lock_guard<std::mutex> life(s.lifecycle);
    {
        std::lock_guard<std::mutex> guard(s.m);
        s.regs.erase(handle);
        if (!s.regs.empty() || !s.thread.joinable()) return;
        s.stop = true;
    }
    wake(s);
    s.thread.join();
    std::lock_guard<std::mutex> guard(s.m);
    for (const Listener &l : s.listeners) ::close(l.fd);
    s.listeners.clear();
    ::close(s.wakeFd);
    s.wakeFd = -1;
}
