// Probes of a peer that an open could not use.
#include "tools/vtxctl/peer_probe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/wire/gpib_gateway_codec.h"

namespace {

constexpr int kConnectTimeoutMs = 1000;
// A controller answers "++ver" at once; a serial clone may take a moment.
constexpr int kDefaultAnswerTimeoutMs = 500;
int answerTimeoutMs = kDefaultAnswerTimeoutMs;
constexpr std::size_t kMostShown = 60;
constexpr std::size_t kMostRead = 512;

using Clock = std::chrono::steady_clock;

bool sendAll(int fd, const std::string &data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = write(fd, data.data() + sent, data.size() - sent);
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, answerTimeoutMs) != 1) return false;
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// What arrives within answerTimeoutMs, up to the first line feed.
std::string answerTo(int fd, const std::string &question) {
    std::string answer;
    if (!sendAll(fd, question)) return answer;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    while (answer.size() < kMostRead && answer.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
        char chunk[128];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    return answer;
}

bool isText(const std::string &answer) {
    for (const char c : answer)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') ||
            static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

std::string shown(const std::string &answer) {
    std::string text;
    for (const char c : answer.substr(0, answer.find_last_not_of("\r\n") + 1)) {
        if (text.size() >= kMostShown) return text + "...";
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7e && c != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

PeerAnswer classified(const std::string &answer, PeerKind asText) {
    if (answer.empty()) return {PeerKind::silent, ""};
    return {isText(answer) ? asText : PeerKind::garbage, shown(answer)};
}

void putWord(std::string &out, std::uint32_t word) {
    const std::uint32_t net = htonl(word);
    out.append(reinterpret_cast<const char *>(&net), sizeof net);
}

std::uint32_t wordAt(const std::string &in, std::size_t index) {
    std::uint32_t net = 0;
    std::memcpy(&net, in.data() + sizeof net * index, sizeof net);
    return ntohl(net);
}

}  // namespace

void limitPeerAnswerWait(std::uint32_t ms) {
    answerTimeoutMs = ms < kDefaultAnswerTimeoutMs ? static_cast<int>(ms) : kDefaultAnswerTimeoutMs;
}

PeerAnswer probePeer(int fd) {
    const std::string answer = answerTo(fd, std::string(kVtxGatewayVersionQuery));
    std::string line = answer.substr(0, answer.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    PeerAnswer version = classified(
        answer, vtxgw_is_version_answer(line) ? PeerKind::controller : PeerKind::otherAnswer);
    if (version.kind != PeerKind::silent) return version;
    return classified(answerTo(fd, "*IDN?\n"), PeerKind::scpiInstrument);
}

int connectWithin(const std::string &host, const std::string &port, int *err) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    *err = EHOSTUNREACH;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return -1;
    int connected = -1;
    for (const addrinfo *ai = list; ai && connected < 0; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        *err = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (*err == EINPROGRESS) {
            pollfd p = {fd, POLLOUT, 0};
            socklen_t len = sizeof *err;
            if (poll(&p, 1, kConnectTimeoutMs) != 1 ||
                getsockopt(fd, SOL_SOCKET, SO_ERROR, err, &len) != 0)
                *err = ETIMEDOUT;
        }
        if (*err == 0)
            connected = fd;
        else
            close(fd);
    }
    freeaddrinfo(list);
    return connected;
}

PortmapperAnswer askPortmapper(int fd, unsigned *port) {
    // One record-marked RPC call: xid, CALL, RPC 2, PMAP 100000 v2 GETPORT,
    // no credentials or verifier, then program, version, protocol, port.
    std::string call;
    for (const std::uint32_t word :
         {0x80000038u, 0x76747831u, 0u, 2u, 100000u, 2u, 3u, 0u, 0u, 0u, 0u, 395183u, 1u, 6u, 0u})
        putWord(call, word);
    if (!sendAll(fd, call)) return PortmapperAnswer::noReply;
    std::string reply;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    // Record mark, xid, REPLY, reply state, verifier (2 words), accept state, port.
    constexpr std::size_t kWord = 4;
    constexpr std::size_t kReplyBytes = kWord * 8;
    while (reply.size() < kReplyBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
        char chunk[64];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    // A denied call (reply state 1) is shorter than an accepted one.
    if (reply.size() >= kWord * 4 && wordAt(reply, 3) != 0) return PortmapperAnswer::refused;
    if (reply.size() < kReplyBytes) return PortmapperAnswer::noReply;
    if (wordAt(reply, 6) != 0) return PortmapperAnswer::refused;
    *port = wordAt(reply, 7);
    return *port == 0 ? PortmapperAnswer::notRegistered : PortmapperAnswer::port;
}
