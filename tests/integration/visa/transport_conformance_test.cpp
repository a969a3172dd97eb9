// One conformance suite that every transport of the bundled VISA passes:
// open and close, END both ways, short and long reads, short writes, the
// time-out status, connection loss and reconnection, formatted I/O, and who
// frees what. Every case runs on every live transport, each talking to a
// peer: on loopback TCP, on a pseudo-terminal (the serial "++" controller),
// or the stand-in libgpib.so.0 (linux-gpib, whose devices the peer scripts).
// The null transport has its own short suite below: it must
// fail every transfer cleanly and still open, close and free like the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/visa.h"
#include "platform/visa/session.h"
#include "platform/visa/transports/transport.h"
#include "tests/integration/visa/loopback_peer.h"

namespace {

// How a case names its peer: the resource, and the board setting behind it.
enum class Road { socket, lanGateway, serialGateway, vxi11Instr, vxi11Gateway, linuxGpib, hislip };

struct TransportCase {
    const char *name;
    const VtxTransportOps *ops;
    LoopbackPeer::Role role;
    Road road;
    ViStatus endStatus;  // status of a read that ends with the reply's line feed
    // What the caller writes after a command's bytes so that it is a message:
    // a line feed on a socket, which has no END; nothing where END is EOI.
    const char *end;
    // A lost link comes back at the same name. An unplugged serial adapter
    // does not (its pseudo-terminal is gone): a new session opens the new one.
    bool reconnects;
};

void PrintTo(const TransportCase &c, std::ostream *os) {
    *os << c.name;
}

// The live transports: each passes every case of the suite.
using Role = LoopbackPeer::Role;
const TransportCase kCases[] = {
    {"socket", &vtx_socket_transport, Role::instrument, Road::socket, VI_SUCCESS_TERM_CHAR, "\n",
     true},
    {"gateway", &vtx_gateway_transport, Role::gateway, Road::lanGateway, VI_SUCCESS, "", true},
    {"serial", &vtx_gateway_transport, Role::serialGateway, Road::serialGateway, VI_SUCCESS, "",
     false},
    {"vxi11_instr", &vtx_vxi11_transport, Role::vxi11, Road::vxi11Instr, VI_SUCCESS, "", true},
    {"vxi11_gateway", &vtx_vxi11_transport, Role::vxi11, Road::vxi11Gateway, VI_SUCCESS, "", true},
    {"linux_gpib", &vtx_linux_gpib_transport, Role::linuxGpib, Road::linuxGpib, VI_SUCCESS, "",
     true},
    {"hislip", &vtx_hislip_transport, Role::hislip, Road::hislip, VI_SUCCESS, "", true},
};

// A resource manager and a loopback peer for `param`'s transport.
class TransportFixture : public testing::TestWithParam<TransportCase> {
  protected:
    void SetUp() override {
        peer_ = std::make_unique<LoopbackPeer>(GetParam().role);
        ASSERT_TRUE(peer_->ready()) << "the peer could not start";
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_));
    }
    void TearDown() override {
        viClose(rm_);
        peer_.reset();
    }

    std::string resourceName() {
        std::string port = std::to_string(peer_->port());
        switch (GetParam().road) {
            case Road::lanGateway:
                setenv("VTX_VISA_GPIB1", ("127.0.0.1:" + port).c_str(), 1);
                return "GPIB1::5::INSTR";
            case Road::serialGateway:
                setenv("VTX_VISA_GPIB1", ("serial:" + peer_->ttyPath()).c_str(), 1);
                return "GPIB1::5::INSTR";
            case Road::vxi11Instr:
                setenv("VTX_VISA_VXI11_PORTMAPPER", port.c_str(), 1);
                return "TCPIP0::127.0.0.1::inst0::INSTR";
            case Road::vxi11Gateway:
                setenv("VTX_VISA_GPIB1", ("vxi11:127.0.0.1:" + port).c_str(), 1);
                return "GPIB1::5::INSTR";
            case Road::linuxGpib:
                setenv("VTX_VISA_GPIB1", "linux-gpib", 1);
                return "GPIB1::5::INSTR";
            case Road::hislip:
                return "TCPIP0::127.0.0.1::hislip0," + port + "::INSTR";
            default:
                return "TCPIP0::127.0.0.1::" + port + "::SOCKET";
        }
    }

    ViSession open(ViUInt32 timeoutMs = 20000) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(VI_SUCCESS,
                  vtxvisa_open_instr(rm_, resourceName().c_str(), VI_NO_LOCK, GetParam().ops, &vi));
        EXPECT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs));
        return vi;
    }

    // Sends `command` as one message: with the road's terminator after it.
    ViStatus write(ViSession vi, const std::string &command) {
        return writeBytes(vi, command + GetParam().end);
    }

    // Sends exactly `text`.
    ViStatus writeBytes(ViSession vi, const std::string &text) {
        ViUInt32 sent = 12345;
        ViStatus st = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                              static_cast<ViUInt32>(text.size()), &sent);
        EXPECT_EQ(st >= VI_SUCCESS ? text.size() : 0u, sent);
        return st;
    }

    std::string read(ViSession vi, ViUInt32 count, ViStatus *st) {
        std::string buf(count, '\0');
        ViUInt32 got = 12345;
        *st = viRead(vi, reinterpret_cast<ViPBuf>(buf.data()), count, &got);
        EXPECT_LE(got, count);
        buf.resize(got <= count ? got : 0);
        return buf;
    }

    // Queues the peer's reply, then sends the command that asks for it.
    ViStatus ask(ViSession vi, const std::string &command, const std::string &reply) {
        peer_->queueReply(reply);
        return write(vi, command);
    }

    // All the instrument received, its messages joined.
    std::string received() {
        std::string all;
        for (const std::string &m : peer_->messages()) all += m;
        return all;
    }

    // One session's open and close, and the manager's close of its sessions:
    // on a live transport `links` connections open and close with them.
    void expectOpenAndCloseRelease(int links) {
        ViSession vi = open();
        ASSERT_NE(VI_NULL, vi);
        EXPECT_TRUE(peer_->waitForOpenConnections(links));
        EXPECT_EQ(VI_SUCCESS, viClose(vi));
        EXPECT_TRUE(peer_->waitForOpenConnections(0));
        // The handle is stale now: refused, never followed into freed memory.
        EXPECT_EQ(VI_ERROR_INV_OBJECT, write(vi, "X"));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viClose(vi));
    }
    void expectManagerCloseClosesSessions(int links) {
        ViSession a = open();
        ViSession b = open();
        EXPECT_TRUE(peer_->waitForOpenConnections(links));
        ASSERT_EQ(VI_SUCCESS, viClose(rm_));
        EXPECT_TRUE(peer_->waitForOpenConnections(0));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, write(a, "X"));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, write(b, "X"));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viClose(rm_));
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_));  // for TearDown
    }

    std::unique_ptr<LoopbackPeer> peer_;
    ViSession rm_ = VI_NULL;
};

using TransportConformance = TransportFixture;

TEST_P(TransportConformance, OpenAndCloseReleaseTheLink) {
    expectOpenAndCloseRelease(1);
}

TEST_P(TransportConformance, ClosingTheManagerClosesItsSessions) {
    // The "++" controller's sessions of one board share its one connection.
    bool shared = GetParam().role == Role::gateway || GetParam().role == Role::serialGateway;
    expectManagerCloseClosesSessions(shared ? 1 : 2);
}

TEST_P(TransportConformance, ShortWritesGoOnUntilTheWholeMessageIsSent) {
    ViSession vi = open();
    ASSERT_TRUE(peer_->waitForOpenConnections(1));
    // Far more than the socket buffers hold while the peer does not read:
    // the system takes the message a part at a time.
    const std::string big(8u << 20, 'a');
    peer_->setReading(false);
    std::thread resume([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer_->setReading(true);
    });
    EXPECT_EQ(VI_SUCCESS, writeBytes(vi, big + GetParam().end));
    resume.join();
    const std::string end = GetParam().end;
    ASSERT_TRUE(peer_->waitForMessageBytes(big.size() + end.size()));
    EXPECT_TRUE(received() == big + end) << "the message arrived altered";
}
TEST_P(TransportConformance, EndOfMessageBothWays) {
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, ask(vi, "*IDN?", "VELTRIX,VX1200-40-30,SN1,1.07\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("VELTRIX,VX1200-40-30,SN1,1.07\n", read(vi, 511, &st));
    EXPECT_EQ(GetParam().endStatus, st);
    EXPECT_EQ(std::string("*IDN?") + GetParam().end, received());
}

// A message that already ends with the termination character gets no second
// one: PyVISA's "*IDN?\n" reaches the instrument as one message.
TEST_P(TransportConformance, TerminatedDataGetsNoSecondTerminator) {
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, writeBytes(vi, "*RST\n"));
    ASSERT_EQ(VI_SUCCESS, write(vi, "*CLS"));
    ASSERT_TRUE(peer_->waitForMessages(2));
    std::vector<std::string> expected = {"*RST\n", std::string("*CLS") + GetParam().end};
    EXPECT_EQ(expected, peer_->messages());
}

TEST_P(TransportConformance, WithoutSendEndMessagesJoin) {
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE));
    ASSERT_EQ(VI_SUCCESS, writeBytes(vi, "SOUR:"));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE));
    ASSERT_EQ(VI_SUCCESS, write(vi, "VOLT 5.000"));
    ASSERT_TRUE(peer_->waitForMessages(1));
    std::vector<std::string> expected = {std::string("SOUR:VOLT 5.000") + GetParam().end};
    EXPECT_EQ(expected, peer_->messages());
}

// A socket has no END: with VI_ATTR_SEND_END_EN or without, whatever the
// termination character, a write sends the caller's bytes and nothing more.
TEST_P(TransportConformance, SocketWritesAreTheCallersBytes) {
    if (GetParam().road != Road::socket) GTEST_SKIP() << "END is the road's own elsewhere";
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR, '\r'));
    ASSERT_EQ(VI_SUCCESS, writeBytes(vi, std::string("\x01\x02", 2)));
    ASSERT_EQ(VI_SUCCESS, writeBytes(vi, "*IDN?\n"));
    ASSERT_EQ(VI_SUCCESS, viPrintf(vi, "VOLT %d\n", 5));
    ASSERT_TRUE(peer_->waitForMessages(2));
    std::vector<std::string> expected = {"\x01\x02*IDN?\n", "VOLT 5\n"};
    EXPECT_EQ(expected, peer_->messages());
}

// A socket's clear drops what arrives until the peer has been quiet a while;
// a peer that never stops sending ends it at the time-out, not later, and
// the session goes on.
TEST_P(TransportConformance, SocketClearOfAPeerThatNeverStopsEndsAtTheTimeOut) {
    if (GetParam().road != Road::socket) GTEST_SKIP() << "the clear is the bus's own elsewhere";
    ViSession vi = open(300);
    ASSERT_TRUE(peer_->waitForOpenConnections(1));
    std::atomic<bool> babbling{true};
    std::thread babbler([&] {
        while (babbling) {
            peer_->sendUnasked("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VI_ERROR_TMO, viClear(vi));
    const auto took = std::chrono::steady_clock::now() - start;
    babbling = false;
    babbler.join();
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(5));  // no hang, whatever the machine's load
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(VI_SUCCESS, viClear(vi));
    ASSERT_EQ(VI_SUCCESS, ask(vi, "OUTP?", "1\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("1\n", read(vi, 511, &st));
}

TEST_P(TransportConformance, ShortReadLeavesTheRestForTheNext) {
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, ask(vi, "MEAS:VOLT?", "0123456789\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("0123", read(vi, 4, &st));
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, st);
    EXPECT_EQ("456789\n", read(vi, 511, &st));
    EXPECT_EQ(GetParam().endStatus, st);
}

// A reply read straight into the reader's buffer may come in pieces, and its
// receive may bring the next message too: the read takes the whole reply and
// no more, and the next read gets what followed.
TEST_P(TransportConformance, ReplyInPiecesIsReadWholeAndWhatFollowsStays) {
    if (GetParam().role != Role::instrument)
        GTEST_SKIP() << "only a plain instrument sends what no read asked for";
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, write(vi, "FETC?"));
    ASSERT_TRUE(peer_->waitForMessages(1));
    peer_->sendUnasked("1.2");
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer_->sendUnasked("5\n7.0\n");
    });
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("1.25\n", read(vi, 511, &st));
    EXPECT_EQ(GetParam().endStatus, st);
    late.join();
    EXPECT_EQ("7.0\n", read(vi, 511, &st));
    EXPECT_EQ(GetParam().endStatus, st);
}

// The controller's one-line answers ("++spoll") come back on its own stream,
// the serial one as well as the LAN one.
TEST_P(TransportConformance, SerialPollThroughTheControllerReadsTheStatusByte) {
    if (GetParam().role != Role::gateway && GetParam().role != Role::serialGateway)
        GTEST_SKIP() << "only the \"++\" controllers answer a serial poll here";
    ViSession vi = open();
    peer_->setStatusByte(5, 0x50);
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(0x50, stb);
    ASSERT_EQ(VI_SUCCESS, ask(vi, "OUTP?", "1\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("1\n", read(vi, 511, &st));
}

TEST_P(TransportConformance, NewCommandDropsTheUnreadRestOfAReply) {
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, ask(vi, "*IDN?", std::string(600, 'x') + "\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(std::string(511, 'x'), read(vi, 511, &st));
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, st);
    ASSERT_EQ(VI_SUCCESS, ask(vi, "SOUR:VOLT?", "5.000\n"));
    EXPECT_EQ("5.000\n", read(vi, 511, &st));
    EXPECT_EQ(GetParam().endStatus, st);
}

TEST_P(TransportConformance, SilentPeerTimesOutAndSessionGoesOn) {
    ViSession vi = open(300);
    peer_->setSilent(true);
    ASSERT_EQ(VI_SUCCESS, write(vi, "OUTP?"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("", read(vi, 511, &st));
    EXPECT_EQ(VI_ERROR_TMO, st);
    peer_->setSilent(false);
    ASSERT_EQ(VI_SUCCESS, ask(vi, "OUTP?", "1\n"));
    EXPECT_EQ("1\n", read(vi, 511, &st));
    EXPECT_GE(st, VI_SUCCESS);
}

// A read waits for its reply within the receive itself, under the time-out it
// was last set to: a shorter time-out set between two reads must bound the
// second one, not the longer one that the first read left on the connection.
TEST_P(TransportConformance, ShorterTimeoutBoundsTheNextRead) {
    ViSession vi = open(20000);
    ViStatus st = VI_SUCCESS;
    ASSERT_EQ(VI_SUCCESS, ask(vi, "OUTP?", "1\n"));
    EXPECT_EQ("1\n", read(vi, 511, &st));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300));
    peer_->setSilent(true);
    ASSERT_EQ(VI_SUCCESS, write(vi, "OUTP?"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("", read(vi, 511, &st));
    EXPECT_EQ(VI_ERROR_TMO, st);
    // Far below the 20 s of the first read's time-out, whatever the machine's load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_P(TransportConformance, LostConnectionIsReportedThenReconnected) {
    ViSession vi = open();
    ASSERT_TRUE(peer_->waitForOpenConnections(1));
    peer_->dropConnections();
    ASSERT_TRUE(peer_->waitForOpenConnections(0));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("", read(vi, 511, &st));
    EXPECT_EQ(VI_ERROR_CONN_LOST, st);
    if (!GetParam().reconnects) {
        EXPECT_EQ(VI_ERROR_CONN_LOST, write(vi, "SYST:ERR?"));
        viClose(vi);
        vi = open();
    }
    ASSERT_EQ(VI_SUCCESS, ask(vi, "SYST:ERR?", "+0,\"No error\"\n"));
    EXPECT_EQ("+0,\"No error\"\n", read(vi, 511, &st));
    EXPECT_GE(st, VI_SUCCESS);
    EXPECT_EQ(2, peer_->accepted());
}

TEST_P(TransportConformance, FormattedQueryConsumesOneWholeReply) {
    ViSession vi = open();
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
    ASSERT_EQ(VI_SUCCESS, viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 4000));
    peer_->queueReply("-100,\"Command error\"\n");
    ASSERT_EQ(VI_SUCCESS, viPrintf(vi, "SYST:ERR?%s", GetParam().end));
    long code = 0;
    char text[256] = "";
    ASSERT_EQ(VI_SUCCESS, viScanf(vi, "%ld,\"%255[^\"]", &code, text));
    EXPECT_EQ(-100, code);
    EXPECT_STREQ("Command error", text);
    // What the format left of that reply is gone: the next read sees the next reply.
    ASSERT_EQ(VI_SUCCESS, ask(vi, "SOUR:VOLT?", "5.000\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("5.000\n", read(vi, 511, &st));
    const std::string end = GetParam().end;
    EXPECT_EQ("SYST:ERR?" + end + "SOUR:VOLT?" + end, received());
}

// A definite-length block (#<n><length><data>) may hold line feeds anywhere in
// its data, its last byte too. On every road with END it arrives whole: read
// at once; read in pieces cut at the count inside its header and just before
// a line feed of its data; or read from line feed to line feed with the
// termination character on, as PyVISA reads it (not on linux-gpib, below).
// The next reply is the next query's.
TEST_P(TransportConformance, DefiniteLengthBlocksArriveWhole) {
    if (GetParam().road == Road::socket)
        GTEST_SKIP() << "a socket has no END: the termination character alone ends a read";
    std::string everyByte = "#3256";
    for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
    const std::string replies[] = {
        "#13ab\n\n",
        "#210\n\n\n\n\n\n\n\n\n\n\n",
        "TRAC:DATA 1,#14a\nb\n,2\n",
        everyByte + "\n",
    };
    ViSession vi = open();
    ViStatus st = VI_SUCCESS;
    for (const std::string &reply : replies) {
        SCOPED_TRACE(reply.substr(0, 16));
        ASSERT_EQ(VI_SUCCESS, ask(vi, "DATA?", reply));
        EXPECT_EQ(reply, read(vi, 4096, &st));
        EXPECT_EQ(VI_SUCCESS, st);

        ASSERT_EQ(VI_SUCCESS, ask(vi, "DATA?", reply));
        const std::size_t firstLf = reply.find('\n');
        EXPECT_EQ(reply.substr(0, 2), read(vi, 2, &st));
        EXPECT_EQ(VI_SUCCESS_MAX_CNT, st);
        EXPECT_EQ(reply.substr(2, firstLf - 2), read(vi, static_cast<ViUInt32>(firstLf - 2), &st));
        EXPECT_EQ(VI_SUCCESS_MAX_CNT, st);
        EXPECT_EQ(reply.substr(firstLf), read(vi, 4096, &st));
        EXPECT_EQ(VI_SUCCESS, st);

        // linux-gpib's driver sets END when the termination character ends a
        // read (REOS), so there a line feed in the data reads as the end.
        if (GetParam().road == Road::linuxGpib) continue;
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
        ASSERT_EQ(VI_SUCCESS, ask(vi, "DATA?", reply));
        std::string whole;
        st = VI_SUCCESS_TERM_CHAR;
        for (std::size_t reads = 0; st == VI_SUCCESS_TERM_CHAR && reads <= reply.size(); ++reads)
            whole += read(vi, 4096, &st);
        EXPECT_EQ(reply, whole);
        EXPECT_EQ(VI_SUCCESS, st);
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE));
    }
    ASSERT_EQ(VI_SUCCESS, ask(vi, "OUTP?", "1\n"));
    EXPECT_EQ("1\n", read(vi, 511, &st));
    EXPECT_EQ(VI_SUCCESS, st);
}

// The null transport: it opens and closes like the others, on no link, and
// fails every transfer cleanly.
const TransportCase kNull[] = {
    {"null", &vtx_null_transport, Role::instrument, Road::socket, VI_SUCCESS, "", true},
};

using NullTransport = TransportFixture;

TEST_P(NullTransport, OpensAndClosesOnNoLink) {
    expectOpenAndCloseRelease(0);
    expectManagerCloseClosesSessions(0);
    EXPECT_EQ(0, peer_->accepted());
}

TEST_P(NullTransport, EveryTransferFailsCleanlyAndTheSessionGoesOn) {
    ViSession vi = open();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ViStatus st = VI_SUCCESS;
        EXPECT_EQ(VI_ERROR_NSUP_OPER, write(vi, "*IDN?"));
        EXPECT_EQ("", read(vi, 511, &st));
        EXPECT_EQ(VI_ERROR_NSUP_OPER, st);
        EXPECT_EQ(VI_ERROR_NSUP_OPER,
                  viPrintf(vi, "SYST:ERR?\n"));  // a final line feed sends at once
        EXPECT_EQ(VI_ERROR_NSUP_OPER, viClear(vi));
    }
    EXPECT_EQ(0, peer_->accepted());
}

INSTANTIATE_TEST_SUITE_P(Transports, NullTransport, testing::ValuesIn(kNull),
                         [](const testing::TestParamInfo<TransportCase> &info) {
                             return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Transports, TransportConformance, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TransportCase> &info) {
                             return info.param.name;
                         });

}  // namespace
