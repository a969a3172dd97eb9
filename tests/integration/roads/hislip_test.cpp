// The HiSLIP road of the bundled VISA: against vtxsim --hislip (the
// session's operations, locks between sessions), and, for what vtxsim never
// sends, against a hostile server of the test's own on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa.h"
#include "platform/wire/hislip_protocol.h"
#include "tests/support/sim_process.h"
#include "tests/support/visa_io.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kIdn[] = "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n";

ViStatus write(ViSession vi, const std::string &text) {
    return vtxtest::visaWrite(vi, text);
}
std::string read(ViSession vi, ViUInt32 count, ViStatus *st) {
    return vtxtest::visaRead(vi, count, st);
}

std::string query(ViSession vi, const std::string &text, ViStatus *st, ViUInt32 count = 4096) {
    *st = write(vi, text);
    return *st < VI_SUCCESS ? "" : read(vi, count, st);
}

class Hislip : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_)); }
    void TearDown() override { viClose(rm_); }
    ViStatus open(const std::string &name, ViSession *vi, ViUInt32 timeoutMs = 2000) {
        return vtxtest::visaOpen(rm_, name, vi, timeoutMs);
    }
    static std::string nameOf(int port, const char *sub = "hislip0") {
        return "TCPIP0::127.0.0.1::" + std::string(sub) + "," + std::to_string(port) + "::INSTR";
    }
    ViSession rm_ = VI_NULL;
};

TEST_F(Hislip, SimulatorServesEveryOperationOfTheSession) {
    vtxtest::SimProcess sim({"--hislip"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(nameOf(sim.port()), &vi));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(kIdn, query(vi, "*IDN?", &st));
    EXPECT_EQ(VI_SUCCESS, st);

    // A response waiting shows as MAV in the status byte; a clear drops it.
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    ViUInt16 stb = 0;
    for (int i = 0; i < 100 && !(stb & 0x10); ++i) {
        ASSERT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
        if (!(stb & 0x10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(0x10, stb & 0x10);
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    ASSERT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(0, stb & 0x10);
    EXPECT_EQ("0,\"No error\"\n", query(vi, "SYST:ERR?", &st));

    EXPECT_EQ(VI_SUCCESS, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_EQ(VI_SUCCESS, viGpibControlREN(vi, VI_GPIB_REN_ASSERT_ADDRESS_LLO));
    EXPECT_EQ(VI_SUCCESS, viGpibControlREN(vi, VI_GPIB_REN_DEASSERT_GTL));

    // A response longer than one message of the server's comes whole.
    const std::string block = query(vi, "DIAG:PATT? 300000", &st, 400000);
    EXPECT_EQ(VI_SUCCESS, st);
    ASSERT_EQ(std::string("#6300000"), block.substr(0, 8));

    ViBoolean isHislip = VI_FALSE;
    ViVersion version = 0;
    char device[256] = "", addr[256] = "", intf[256] = "";
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_IS_HISLIP, &isHislip));
    EXPECT_EQ(VI_TRUE, isHislip);
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_HISLIP_VERSION, &version));
    EXPECT_EQ(0x00200000u, version);  // 2.0, as both sides offer
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_DEVICE_NAME, device));
    EXPECT_STREQ("hislip0", device);
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, addr));
    EXPECT_STREQ("127.0.0.1", addr);
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_INTF_INST_NAME, intf));
    EXPECT_STREQ("TCPIP0 (HiSLIP)", intf);
    EXPECT_EQ(VI_ERROR_ATTR_READONLY, viSetAttribute(vi, VI_ATTR_TCPIP_HISLIP_VERSION, 0));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE,
              viSetAttribute(vi, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, VI_TRUE));
    EXPECT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB, 64));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR, viSetAttribute(vi, VI_ATTR_TCPIP_PORT, 1));
    // The smaller size the server was given splits its response.
    EXPECT_EQ(block, query(vi, "DIAG:PATT? 300000", &st, 400000));
    EXPECT_EQ(VI_SUCCESS, st);
    viClose(vi);
}

// A late response (the server's --delay-ms beyond the time-out) is never
// taken for the next query's; a dropped connection is reported once.
TEST_F(Hislip, LateResponsesAndLostConnections) {
    vtxtest::SimProcess sim({"--hislip", "--delay-ms", "400"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(nameOf(sim.port()), &vi, 200));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("", query(vi, "*IDN?", &st));
    EXPECT_EQ(VI_ERROR_TMO, st);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000));
    EXPECT_EQ("+0.00000E+00\n", query(vi, "SOUR:VOLT?", &st));
    EXPECT_EQ(VI_SUCCESS, st);
    viClose(vi);

    vtxtest::SimProcess dropping({"--hislip", "--drop-after", "2"});
    ASSERT_TRUE(dropping.ok()) << dropping.error();
    ASSERT_EQ(VI_SUCCESS, open(nameOf(dropping.port()), &vi));
    EXPECT_EQ(kIdn, query(vi, "*IDN?", &st));
    EXPECT_EQ("", query(vi, "*IDN?", &st));
    EXPECT_EQ(VI_ERROR_CONN_LOST, st);
    EXPECT_EQ(kIdn, query(vi, "*IDN?", &st));
    EXPECT_EQ(VI_SUCCESS, st);
    viClose(vi);
}

// A raw client of the test's own: what vtxsim --hislip answers to openings
// out of order and to a message larger than it takes.
class RawClient {
  public:
    explicit RawClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawClient() { close(fd_); }
    bool connected() const { return connected_; }
    void send(std::uint8_t type, std::uint32_t parameter, const std::string &payload = "") {
        std::string out;
        hislip_append(type, 0, parameter, payload.data(), payload.size(), &out);
        sendRaw(out);
    }
    void sendRaw(const std::string &bytes) {
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // The next message, or type 0xFF when the connection closed or nothing
    // came within two seconds.
    HislipMessage next() {
        HislipMessage m;
        for (;;) {
            if (hislip_take(&inbox_, 1 << 20, &m) == HislipTake::message) return m;
            pollfd p{fd_, POLLIN, 0};
            char buf[4096];
            const ssize_t n = poll(&p, 1, 2000) > 0 ? recv(fd_, buf, sizeof buf, 0) : 0;
            if (n <= 0) {
                m.header.type = 0xFF;
                return m;
            }
            inbox_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // True when the server closed the connection (within two seconds).
    bool closedByServer() {
        pollfd p{fd_, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, 2000) > 0)
            if (recv(fd_, buf, sizeof buf, 0) <= 0) return true;
        return false;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string inbox_;
};

TEST_F(Hislip, SimulatorRefusesBadOpeningsAndOversizedMessages) {
    vtxtest::SimProcess sim({"--hislip"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::uint32_t v10 = hislip_initialize_parameter(kHislipVersion10, "TT");
    const struct {
        const char *name;
        std::uint8_t type;
        std::uint32_t parameter;
        std::uint8_t fatal;
    } openings[] = {
        {"data before Initialize", kHislipDataEnd, 0, kHislipFatalBadInitialization},
        {"version 0.0", kHislipInitialize, 0, kHislipFatalBadInitialization},
        {"AsyncInitialize of no session", kHislipAsyncInitialize, 77,
         kHislipFatalBadInitialization},
    };
    for (const auto &row : openings) {
        SCOPED_TRACE(row.name);
        RawClient c(sim.port());
        ASSERT_TRUE(c.connected());
        c.send(row.type, row.parameter);
        const HislipMessage m = c.next();
        EXPECT_EQ(kHislipFatalError, m.header.type);
        EXPECT_EQ(row.fatal, m.header.control);
        EXPECT_TRUE(c.closedByServer());
    }
    {
        SCOPED_TRACE("a header without HS");
        RawClient c(sim.port());
        c.sendRaw(std::string(16, 'x'));
        const HislipMessage m = c.next();
        EXPECT_EQ(kHislipFatalError, m.header.type);
        EXPECT_EQ(kHislipFatalBadHeader, m.header.control);
    }
    // A whole session: data on the synchronous channel before the
    // asynchronous one is set up is refused; a message larger than the
    // server takes gets Error 4, and the session goes on.
    RawClient early(sim.port());
    early.send(kHislipInitialize, v10, "hislip0");
    ASSERT_EQ(kHislipInitializeResponse, early.next().header.type);
    early.send(kHislipDataEnd, kHislipFirstMessageId, "*IDN?\n");
    EXPECT_EQ(kHislipFatalChannelsNotReady, early.next().header.control);

    RawClient sync(sim.port());
    sync.send(kHislipInitialize, v10, "hislip0");
    const HislipMessage init = sync.next();
    ASSERT_EQ(kHislipInitializeResponse, init.header.type);
    EXPECT_EQ(kHislipVersion20, hislip_upper(init.header.parameter));
    RawClient async(sim.port());
    async.send(kHislipAsyncInitialize, hislip_lower(init.header.parameter));
    ASSERT_EQ(kHislipAsyncInitializeResponse, async.next().header.type);
    sync.send(kHislipData, kHislipFirstMessageId, std::string(5000, ' '));
    const HislipMessage error = sync.next();
    EXPECT_EQ(kHislipError, error.header.type);
    EXPECT_EQ(kHislipErrorTooLarge, error.header.control);
    const std::uint32_t id = hislip_next_id(kHislipFirstMessageId);
    sync.send(kHislipDataEnd, id, "*IDN?\n");
    const HislipMessage reply = sync.next();
    EXPECT_EQ(kHislipDataEnd, reply.header.type);
    EXPECT_EQ(id, reply.header.parameter);
    EXPECT_EQ(kIdn, reply.payload);
}

// The server's lock holds between sessions (two sub-addresses of one
// server, so that this process's own lock table does not decide): another
// session's request waits its time-out and is refused.
TEST_F(Hislip, LockOfAnotherSessionRefusesAfterItsTimeOut) {
    vtxtest::SimProcess sim({"--hislip"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ViSession a = VI_NULL, b = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(nameOf(sim.port(), "hislip0"), &a));
    ASSERT_EQ(VI_SUCCESS, open(nameOf(sim.port(), "hislip1"), &b));
    ASSERT_EQ(VI_SUCCESS, viLock(a, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL));
    const auto start = Clock::now();
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, viLock(b, VI_EXCLUSIVE_LOCK, 300, VI_NULL, VI_NULL));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(5));  // no hang
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(kIdn, query(a, "*IDN?", &st));
    ASSERT_EQ(VI_SUCCESS, viUnlock(a));
    EXPECT_EQ(VI_SUCCESS, viLock(b, VI_EXCLUSIVE_LOCK, 300, VI_NULL, VI_NULL));
    EXPECT_EQ(kIdn, query(b, "*IDN?", &st));
    EXPECT_EQ(VI_SUCCESS, viUnlock(b));
    viClose(a);
    viClose(b);
}

// The server's shared lock: granted to every session that gives the key the
// first holder was granted (here one the library made), refused to another
// key and to the exclusive lock, and given back with its last holder.
TEST_F(Hislip, SharedLockHoldsOnTheServerUntilItsLastHolderLetsGo) {
    vtxtest::SimProcess sim({"--hislip"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ViSession a = VI_NULL, b = VI_NULL, c = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(nameOf(sim.port(), "hislip0"), &a));
    ASSERT_EQ(VI_SUCCESS, open(nameOf(sim.port(), "hislip1"), &b));
    ASSERT_EQ(VI_SUCCESS, open(nameOf(sim.port(), "hislip2"), &c));
    char key[VI_FIND_BUFLEN] = "";
    ASSERT_EQ(VI_SUCCESS, viLock(a, VI_SHARED_LOCK, 0, VI_NULL, key));
    ASSERT_NE(std::string(key), "");
    char same[VI_FIND_BUFLEN] = "";
    ASSERT_EQ(VI_SUCCESS, viLock(b, VI_SHARED_LOCK, 0, key, same));
    EXPECT_EQ(std::string(key), same);
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, viLock(c, VI_SHARED_LOCK, 0, "another key", VI_NULL));
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, viLock(c, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(kIdn, query(b, "*IDN?", &st));
    ASSERT_EQ(VI_SUCCESS, viUnlock(a));
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, viLock(c, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL))
        << "one holder is left";
    ASSERT_EQ(VI_SUCCESS, viUnlock(b));
    EXPECT_EQ(VI_SUCCESS, viLock(c, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL));
    EXPECT_EQ(kIdn, query(c, "*IDN?", &st));
    EXPECT_EQ(VI_SUCCESS, viUnlock(c));
    for (ViSession vi : {a, b, c}) viClose(vi);
}

// A HiSLIP server of the test's own that spoils its first answer as told.
enum class Fault {
    badVersion,
    secureOnly,
    staleFirst,
    errorReply,
    fatalError,
    oversized,
    stopsMidMessage
};

class HostileServer {
  public:
    explicit HostileServer(Fault fault) : fault_(fault) {
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool listening =
            bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            listen(listenFd_, 8) == 0;
        socklen_t len = sizeof addr;
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = listening ? ntohs(addr.sin_port) : 0;  // port 0: the open fails visibly
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() {
        stop_ = true;
        thread_.join();
        for (Client &c : clients_) close(c.fd);
        close(listenFd_);
    }
    int port() const { return port_; }

  private:
    struct Client {
        int fd;
        std::string inbox;
    };

    static void send(int fd, std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                     const std::string &payload = "", std::uint64_t announced = ~0ull) {
        std::string out;
        hislip_append(type, control, parameter, payload.data(), payload.size(), &out);
        if (announced != ~0ull) {
            char header[kHislipHeaderSize];
            hislip_put_header(HislipHeader{type, control, parameter, announced}, header);
            out.replace(0, sizeof header, header, sizeof header);
        }
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    void answerQuery(Client &c, std::uint32_t id) {
        const bool spoil = !spoiled_;
        spoiled_ = true;
        if (spoil && fault_ == Fault::staleFirst) {
            send(c.fd, kHislipDataEnd, 0, id - 2, "stale\n");
        } else if (spoil && fault_ == Fault::errorReply) {
            send(c.fd, kHislipError, kHislipErrorUnidentified, 0, "not understood");
            return;
        } else if (spoil && fault_ == Fault::fatalError) {
            send(c.fd, kHislipFatalError, kHislipFatalUnidentified, 0, "gone wrong");
            for (Client &each : clients_) shutdown(each.fd, SHUT_RDWR);
            return;
        } else if (spoil && fault_ == Fault::oversized) {
            send(c.fd, kHislipDataEnd, 0, id, "abc", std::uint64_t{64} << 20);
            return;
        } else if (spoil && fault_ == Fault::stopsMidMessage) {
            send(c.fd, kHislipDataEnd, 0, id, "abc", 10);
            return;
        }
        send(c.fd, kHislipData, 0, id, "ow");
        send(c.fd, kHislipDataEnd, 0, id, "n\n");
    }

    void take(Client &c) {
        HislipMessage m;
        while (hislip_take(&c.inbox, 1 << 20, &m) == HislipTake::message) {
            const std::uint32_t p = m.header.parameter;
            switch (m.header.type) {
                case kHislipInitialize:
                    if (fault_ == Fault::badVersion)
                        send(c.fd, kHislipInitializeResponse, 0, 1);
                    else if (fault_ == Fault::secureOnly)
                        send(c.fd, 30, 0, 0);
                    else
                        send(c.fd, kHislipInitializeResponse, 0,
                             hislip_initialize_response_parameter(kHislipVersion10, 9));
                    break;
                case kHislipAsyncInitialize:
                    send(c.fd, kHislipAsyncInitializeResponse, 0, 0);
                    break;
                case kHislipAsyncMaximumMessageSize: {
                    char size[kHislipSizePayload];
                    hislip_put_size(std::uint64_t{1} << 20, size);
                    send(c.fd, kHislipAsyncMaximumMessageSizeResponse, 0, 0,
                         std::string(size, sizeof size));
                    break;
                }
                case kHislipDataEnd:
                    answerQuery(c, p);
                    break;
                case kHislipAsyncDeviceClear:
                    send(c.fd, kHislipAsyncDeviceClearAcknowledge, 0, 0);
                    break;
                case kHislipDeviceClearComplete:
                    send(c.fd, kHislipDeviceClearAcknowledge, 0, 0);
                    break;
                default:
                    break;
            }
        }
    }

    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
            for (Client &c : clients_) fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients_.push_back({fd, ""});
            }
            for (std::size_t i = fds.size(); i-- > 1;) {
                if (!fds[i].revents) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                auto it = clients_.begin() + static_cast<std::ptrdiff_t>(i - 1);
                if (n <= 0) {
                    close(it->fd);
                    clients_.erase(it);
                    continue;
                }
                it->inbox.append(buf, static_cast<std::size_t>(n));
                take(*it);
            }
        }
    }

    Fault fault_;
    int listenFd_ = -1;
    int port_ = 0;
    bool spoiled_ = false;
    std::vector<Client> clients_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What each spoiled answer does to the operation that meets it; the next
// query gets its own reply.
TEST_F(Hislip, HostileServersFailTheOperationThatMeetsThem) {
    const struct {
        const char *name;
        Fault fault;
        ViStatus open;   // of viOpen
        ViStatus first;  // of the first query's read
        std::string got;
    } rows[] = {
        {"version 0.0 in the answer", Fault::badVersion, VI_ERROR_RSRC_NFOUND, 0, ""},
        {"a secure connection demanded", Fault::secureOnly, VI_ERROR_NSUP_OPER, 0, ""},
        {"a stale response first", Fault::staleFirst, VI_SUCCESS, VI_SUCCESS, "own\n"},
        {"Error", Fault::errorReply, VI_SUCCESS, VI_ERROR_IO, ""},
        {"FatalError", Fault::fatalError, VI_SUCCESS, VI_ERROR_IO, ""},
        {"a response beyond the size given", Fault::oversized, VI_SUCCESS, VI_ERROR_IO, ""},
        {"a server that stops inside a message", Fault::stopsMidMessage, VI_SUCCESS, VI_ERROR_TMO,
         "abc"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HostileServer server(row.fault);
        ViSession vi = VI_NULL;
        ASSERT_EQ(row.open, open(nameOf(server.port()), &vi, 300));
        if (row.open < VI_SUCCESS) {
            EXPECT_EQ(VI_NULL, vi);
            continue;
        }
        ViStatus st = VI_SUCCESS;
        EXPECT_EQ(row.got, query(vi, "*IDN?", &st));
        EXPECT_EQ(row.first, st);
        EXPECT_EQ("own\n", query(vi, "*IDN?", &st));
        EXPECT_EQ(VI_SUCCESS, st);
        viClose(vi);
    }
}

}  // namespace
