#include "bench/bare_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace vtxbench {

bool bareConnect(BareClient &client, int port) {
    client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client.fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A silent peer fails the read after 5 s rather than hanging the run.
    const timeval timeout{5, 0};
    ::setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(client.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        bareClose(client);
        return false;
    }
    return true;
}

void bareClose(BareClient &client) {
    if (client.fd >= 0) ::close(client.fd);
    client.fd = -1;
    client.pending.clear();
}

bool bareSend(BareClient &client, const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(client.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool bareReadLine(BareClient &client, std::string *reply) {
    for (;;) {
        const std::size_t lf = client.pending.find('\n');
        if (lf != std::string::npos) {
            reply->assign(client.pending, 0, lf);
            client.pending.erase(0, lf + 1);
            return true;
        }
        char buffer[512];
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        client.pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool bareQuery(BareClient &client, const std::string &query, std::string *reply) {
    return bareSend(client, query + "\n") && bareReadLine(client, reply);
}

bool bareGatewayQuery(BareClient &client, const std::string &query, std::string *reply) {
    return bareSend(client, query + "\n++read eoi\n") && bareReadLine(client, reply);
}

bool bareGatewayQueryTwoSends(BareClient &client, const std::string &query, std::string *reply) {
    return bareSend(client, query + "\n") && bareSend(client, "++read eoi\n") &&
           bareReadLine(client, reply);
}

bool bareGatewaySetup(BareClient &client, int primary, int secondary) {
    return bareSend(client, "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n++addr " +
                                std::to_string(primary) + " " + std::to_string(96 + secondary) +
                                "\n");
}

}  // namespace vtxbench
