#include "tests/support/hostile_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tests/support/raw_pty.h"

namespace vtxtest {

using Clock = std::chrono::steady_clock;

struct HostilePeer::Pending {
    Clock::time_point at;
    std::string bytes;
};

struct HostilePeer::Connection {
    int fd = -1;
    std::string line;
    bool escaped = false;
    bool command = false;          // gateway: the line is a "++" command
    std::vector<Pending> planned;  // unasked sends, in time order
    bool endless = false;          // streaming script_.bytes at full speed
    bool trickling = false;        // one byte every script_.periodMs
    bool babbling = false;         // the same, until babbleUntil, whatever comes
    Clock::time_point nextTrickle{}, babbleUntil{};
    std::size_t trickled = 0;
};

namespace {

std::string nr3(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.5E", value);
    return text;
}

bool startsWith(const std::string &text, const char *prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

HostilePeer::HostilePeer(Role role, Medium medium) : role_(role), medium_(medium) {
    if (medium == Medium::pty) {
        openPty();
        thread_ = std::thread([this] { serve(); });
        return;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A peer that cannot listen reports port 0, which every test then fails on.
    const bool listening = bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                           listen(listenFd_, 16) == 0 &&
                           getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    port_ = listening ? ntohs(addr.sin_port) : 0;
    thread_ = std::thread([this] { serve(); });
}

HostilePeer::~HostilePeer() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    thread_.join();
    for (Connection *c : connections_) {
        close(c->fd);
        delete c;
    }
    close(listenFd_);
}

// The controller's end of a raw pseudo-terminal, as the one connection.
void HostilePeer::openPty() {
    const int master = openRawPty(&ttyPath_);
    if (master < 0) return;
    connections_.push_back(new Connection);
    connections_.back()->fd = master;
}

// What has arrived; on a pseudo-terminal whose far end is closed, nothing
// (errno EAGAIN), since the host may open it again.
long HostilePeer::receive(Connection &c, char *buf, std::size_t cap) {
    if (medium_ == Medium::tcp) return recv(c.fd, buf, cap, MSG_DONTWAIT);
    const long n = read(c.fd, buf, cap);
    if (n < 0 && errno == EIO) {
        errno = EAGAIN;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return n;
}

void HostilePeer::arm(const FaultScript &script) {
    std::lock_guard<std::mutex> g(lock_);
    script_ = script;
    armed_ = true;
    firing_ = playing_ = over_ = false;
}

bool HostilePeer::waitFaultOver(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, bound, [this] { return over_; });
}

int HostilePeer::clears() {
    std::lock_guard<std::mutex> g(lock_);
    return clears_;
}

void HostilePeer::serve() {
    for (;;) {
        std::vector<pollfd> fds;
        int waitMs = 20;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stop_) return;
            fds.push_back({listenFd_, POLLIN, 0});
            for (Connection *c : connections_) {
                fds.push_back({c->fd, static_cast<short>(POLLIN | (c->endless ? POLLOUT : 0)), 0});
                if (c->trickling || c->babbling || !c->planned.empty()) waitMs = 1;
            }
        }
        poll(fds.data(), fds.size(), waitMs);
        std::lock_guard<std::mutex> g(lock_);
        if (listenFd_ >= 0 && (fds[0].revents & POLLIN)) {
            int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Each byte of a fault goes out when it is sent: Nagle's
                // algorithm would hold a babble's bytes back behind the
                // client's delayed acknowledgement, past the fault's end.
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                connections_.push_back(new Connection);
                connections_.back()->fd = fd;
            }
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            auto it = std::find_if(connections_.begin(), connections_.end(),
                                   [&](Connection *c) { return c->fd == fds[i].fd; });
            if (it == connections_.end()) continue;
            Connection &c = **it;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                ssize_t n = receive(c, buf, sizeof buf);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    close(c.fd);
                    delete *it;
                    connections_.erase(it);
                    if (playing_) endFault();
                    continue;
                }
                for (ssize_t k = 0; k < n; ++k) onByte(c, buf[k]);
            }
            if (c.endless && (fds[i].revents & POLLOUT)) {
                std::string block(65536, script_.bytes.empty() ? '#' : script_.bytes[0]);
                send(c.fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            runSchedule(c, now);
        }
    }
}

void HostilePeer::runSchedule(Connection &c, Clock::time_point now) {
    while (!c.planned.empty() && c.planned.front().at <= now) {
        sendNow(c, c.planned.front().bytes);
        c.planned.erase(c.planned.begin());
        if (c.planned.empty()) endFault();
    }
    if (c.babbling && c.babbleUntil <= now) {
        c.babbling = false;
        endFault();
    }
    if ((c.trickling || c.babbling) && c.nextTrickle <= now) {
        const std::string &bytes = script_.bytes;
        sendNow(c, std::string(1, bytes.empty() ? '#' : bytes[c.trickled++ % bytes.size()]));
        c.nextTrickle = now + std::chrono::milliseconds(script_.periodMs);
    }
}

void HostilePeer::endFault() {
    playing_ = false;
    over_ = true;
    changed_.notify_all();
}

void HostilePeer::onByte(Connection &c, char b) {
    if (role_ == Role::instrument) {
        if (b != '\n') {
            c.line.push_back(b);
            return;
        }
        if (!c.line.empty() && c.line.back() == '\r') c.line.pop_back();
        std::string message;
        message.swap(c.line);
        onMessage(c, message);
        if (!outputQueue_.empty() || firing_) replyTo(c);
        return;
    }
    if (c.escaped) {
        c.line.push_back(b);
        c.escaped = false;
    } else if (b == 27) {
        c.escaped = true;
    } else if (b == '\n') {
        std::string line;
        line.swap(c.line);
        if (c.command) {
            onGatewayCommand(c, line);
        } else {
            if (!line.empty() && line.back() == '\n') line.pop_back();  // the escaped END
            onMessage(c, line);
        }
        c.command = false;
    } else {
        if (c.line.empty() && b == '+') c.command = true;
        c.line.push_back(b);
    }
}

void HostilePeer::onGatewayCommand(Connection &c, const std::string &command) {
    if (command == "++read" || startsWith(command, "++read ")) {
        replyTo(c);
    } else if (command == "++ver") {
        sendNow(c, "hostile GPIB controller version 0.6\r\n");
    } else if (command == "++clr") {
        ++clears_;
        outputQueue_.clear();
        bool streaming = c.endless || c.trickling;
        c.endless = c.trickling = false;
        if (streaming) endFault();
    }
}

// A new message discards an unread reply, as a 488.2 instrument does, and a
// hostile instrument at least stops streaming when the next command comes.
void HostilePeer::onMessage(Connection &c, const std::string &message) {
    outputQueue_.clear();
    if (role_ == Role::instrument && (c.endless || c.trickling)) {
        c.endless = c.trickling = false;
        endFault();
    }
    const bool fires = armed_ && startsWith(message, script_.trigger.c_str());
    if (fires) armed_ = false;
    outputQueue_ = answer(message);
    if (fires && script_.fault == Fault::unsolicited) {
        sendNow(c, script_.bytes);
        endFault();
    } else if (fires) {
        firing_ = true;
    }
}

void HostilePeer::replyTo(Connection &c) {
    std::string reply;
    reply.swap(outputQueue_);
    if (!firing_) {
        if (!reply.empty()) sendNow(c, reply);
        return;
    }
    firing_ = false;
    playing_ = true;
    const Clock::time_point now = Clock::now();
    const auto delay = std::chrono::milliseconds(script_.delayMs);
    switch (script_.fault) {
        case Fault::late:
            c.planned.push_back({now + delay, reply});
            break;
        case Fault::cut:
            sendNow(c, reply.substr(0, script_.cutAt));
            c.planned.push_back({now + delay, reply.substr(script_.cutAt)});
            break;
        case Fault::endless:
            c.endless = true;
            break;
        case Fault::trickle:
            c.trickling = true;
            c.nextTrickle = now;
            break;
        case Fault::drip:
            for (std::size_t i = 0; i < reply.size(); ++i)
                c.planned.push_back(
                    {now + std::chrono::milliseconds(script_.periodMs * static_cast<int>(i)),
                     reply.substr(i, 1)});
            break;
        case Fault::babble:
            sendNow(c, reply);
            c.babbling = true;
            c.nextTrickle = now;
            c.babbleUntil = now + delay;
            break;
        case Fault::replaced:
        case Fault::unsolicited:
            sendNow(c, script_.bytes);
            endFault();
            break;
    }
}

// The supply: setpoints kept, measurements equal to them (so that every
// query of the tests has a reply of its own), limits at the ratings.
std::string HostilePeer::answer(const std::string &message) {
    if (startsWith(message, "SOUR:VOLT ")) volts_ = std::strtod(message.c_str() + 10, nullptr);
    if (startsWith(message, "SOUR:CURR ")) amps_ = std::strtod(message.c_str() + 10, nullptr);
    if (message.find('?') == std::string::npos) return "";
    if (message == "*IDN?") return std::string(kHostileIdentity) + "\n";
    if (message == "MEAS:VOLT?" || message == "SOUR:VOLT?") return nr3(volts_) + "\n";
    if (message == "MEAS:CURR?" || message == "SOUR:CURR?") return nr3(amps_) + "\n";
    if (message == "VOLT?MAX" || message == "SOUR:VOLT:PROT?") return nr3(60) + "\n";
    if (message == "CURR?MAX" || message == "SOUR:CURR:PROT?") return nr3(10) + "\n";
    if (message == "OUTP?") return "STOP\n";
    if (message == "SYST:ERR?") return "0,\"No error\"\n";
    return "0\n";
}

void HostilePeer::sendNow(Connection &c, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = medium_ == Medium::tcp
                        ? send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                        : write(c.fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

}  // namespace vtxtest
