// The VXI-11 interrupt channel's server against peers that vtxsim never
// is: a host with no link, calls of other programs, versions and
// procedures, malformed and oversized records, a handle given to nobody, a
// record left unfinished.
#include "platform/visa/transports/vxi11_interrupt.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/wire/onc_rpc_xdr.h"

namespace {

std::atomic<ViSession> told{VI_NULL};
std::atomic<int> calls{0};

void notify(ViSession who, int) {
    told = who;
    ++calls;
}

int tcpSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

sockaddr_in loopback(const char *ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A connection from `from` (a loopback address) to the interrupt server.
int connectFrom(const char *from, const VtxIntrChannel &channel) {
    const int fd = tcpSocket();
    sockaddr_in src = loopback(from, 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(channel.hostPort);
    dst.sin_addr.s_addr = htonl(channel.hostAddr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) < 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the server sent back within `ms`: a whole record, "" for none,
// "closed" when it closed the connection.
std::string answer(int fd, int ms = 2000) {
    std::string inbox, record;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return "";
        char buf[512];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return "closed";
        inbox.append(buf, static_cast<std::size_t>(n));
        if (rpc_take_record(&inbox, 4096, &record) == RpcTake::record) return record;
    }
}

// The accept_stat of a reply record, and the words after it.
std::uint32_t acceptStat(const std::string &reply, std::uint32_t *low = nullptr,
                         std::uint32_t *high = nullptr) {
    XdrReader r = xdr_reader(reply, 0);
    for (int i = 0; i < 5; ++i) xdr_get_u32(&r);  // xid, type, reply_stat, verf flavour, length
    const std::uint32_t stat = xdr_get_u32(&r);
    if (r.failed) return 0xFFFFFFFFu;
    if (low) *low = xdr_get_u32(&r);
    if (high) *high = xdr_get_u32(&r);
    return stat;
}

std::string call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                 const std::string &args) {
    std::string message;
    rpc_begin_call(7, program, version, procedure, &message);
    message += args;
    rpc_end_record(&message);
    return message;
}

std::string handleArg(std::uint32_t h) {
    const unsigned char b[4] = {static_cast<unsigned char>(h >> 24),
                                static_cast<unsigned char>(h >> 16),
                                static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h)};
    std::string out;
    xdr_put_opaque(b, sizeof b, &out);
    return out;
}

void sendAll(int fd, const std::string &bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), 0));
}

class Vxi11Interrupt : public testing::Test {
  protected:
    // A link's core connection stands in as a loopback pair: the server
    // takes its local address to listen on, its peer as the device's host.
    void SetUp() override {
        listener_ = tcpSocket();
        sockaddr_in at = loopback("127.0.0.1", 0);
        socklen_t len = sizeof at;
        ASSERT_EQ(0, bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at));
        ASSERT_EQ(0, listen(listener_, 1));
        ASSERT_EQ(0, getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &len));
        core_ = tcpSocket();
        ASSERT_EQ(0, connect(core_, reinterpret_cast<sockaddr *>(&at), sizeof at));
        ASSERT_EQ(VI_SUCCESS, vtx_vxi11_intr_register(core_, notify, 4242, &channel_));
        told = VI_NULL;
        calls = 0;
    }
    void TearDown() override {
        vtx_vxi11_intr_unregister(channel_.handle);
        close(core_);
        close(listener_);
    }
    int listener_ = -1, core_ = -1;
    VtxIntrChannel channel_{};
};

TEST_F(Vxi11Interrupt, TheRegisteredHandleTellsItsSession) {
    EXPECT_EQ(0x7F000001u, channel_.hostAddr);
    const int fd = connectFrom("127.0.0.1", channel_);
    ASSERT_GE(fd, 0);
    sendAll(fd, call(kVxi11IntrProgram, 1, kVxi11IntrSrq, handleArg(channel_.handle)));
    EXPECT_EQ(0u, acceptStat(answer(fd)));
    EXPECT_EQ(4242u, told.load());
    // A handle given to no link is answered and tells nobody.
    sendAll(fd, call(kVxi11IntrProgram, 1, kVxi11IntrSrq, handleArg(channel_.handle + 99)));
    EXPECT_EQ(0u, acceptStat(answer(fd)));
    EXPECT_EQ(1, calls.load());
    close(fd);
}

TEST_F(Vxi11Interrupt, CallsOutsideTheProgramAreAnsweredAsOncRpcSays) {
    const int fd = connectFrom("127.0.0.1", channel_);
    ASSERT_GE(fd, 0);
    const struct {
        const char *what;
        std::string call;
        std::uint32_t stat;
    } rows[] = {
        {"another program", call(kVxi11CoreProgram, 1, kVxi11IntrSrq, handleArg(1)), 1},
        {"another version", call(kVxi11IntrProgram, 2, kVxi11IntrSrq, handleArg(1)), 2},
        {"another procedure", call(kVxi11IntrProgram, 1, 31, ""), 3},
        {"a handle cut short", call(kVxi11IntrProgram, 1, kVxi11IntrSrq, std::string("\0\0", 2)),
         4},
        {"the null procedure", call(kVxi11IntrProgram, 1, 0, ""), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        sendAll(fd, row.call);
        std::uint32_t low = 0, high = 0;
        EXPECT_EQ(row.stat, acceptStat(answer(fd), &low, &high));
        if (row.stat == 2) {
            EXPECT_EQ(1u, low);
            EXPECT_EQ(1u, high);
        }
    }
    EXPECT_EQ(0, calls.load());
    close(fd);
}

TEST_F(Vxi11Interrupt, HostilePeersLoseTheirConnection) {
    // A host with no link here: closed at once, nothing told.
    const int stranger = connectFrom("127.0.0.2", channel_);
    ASSERT_GE(stranger, 0);
    send(stranger, "x", 1, MSG_NOSIGNAL);
    EXPECT_EQ("closed", answer(stranger));
    close(stranger);

    std::string reply;
    rpc_begin_reply(7, 0, &reply);
    rpc_end_record(&reply);
    const std::string oversized = std::string("\x80\x01\x00\x00", 4) + std::string(600, 'x');
    const struct {
        const char *what;
        std::string bytes;
    } rows[] = {
        {"a reply where a call belongs", reply},
        {"a record longer than any call", oversized},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const int fd = connectFrom("127.0.0.1", channel_);
        ASSERT_GE(fd, 0);
        sendAll(fd, row.bytes);
        EXPECT_EQ("closed", answer(fd));
        close(fd);
    }
    // A record begun and never finished: dropped, not waited for without end.
    const int slow = connectFrom("127.0.0.1", channel_);
    ASSERT_GE(slow, 0);
    sendAll(slow, std::string("\x80\x00\x00\x40", 4) + "abcd");
    EXPECT_EQ("closed", answer(slow, 10000));
    close(slow);
    EXPECT_EQ(0, calls.load());
}

}  // namespace
