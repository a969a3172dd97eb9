#include "tools/vtxsim/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vtxsim {
namespace {

// Out of descriptors, the listener rests this long: the waiting clients stay
// queued until descriptors free up.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

bool outOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

bool Listener::open(const std::string &host, int port, const char *what) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    socklen_t len = sizeof addr;
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(fd_, SOMAXCONN) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::fprintf(stderr, "vtxsim: cannot listen for the %s on %s:%d: %s\n", what, host.c_str(),
                     port, std::strerror(errno));
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    }
    port_ = ntohs(addr.sin_port);
    return true;
}

short Listener::pollEvents(std::chrono::steady_clock::time_point now) {
    if (restingUntil_ && *restingUntil_ <= now) restingUntil_.reset();
    return restingUntil_ ? 0 : POLLIN;
}

std::optional<AcceptedClient> Listener::accept() {
    for (;;) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int fd =
            accept4(fd_, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
        if (fd < 0) {
            if (outOfResources(errno)) {
                if (!shortageReported_)
                    std::fprintf(stderr, "vtxsim: cannot accept a connection: %s\n",
                                 std::strerror(errno));
                shortageReported_ = true;
                restingUntil_ = std::chrono::steady_clock::now() + kAcceptBackoff;
            }
            return std::nullopt;
        }
        shortageReported_ = false;
        restingUntil_.reset();
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
        return AcceptedClient{fd, std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port))};
    }
}

}  // namespace vtxsim
