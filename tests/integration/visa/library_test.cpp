// libvtxvisa.so loaded with dlopen, as the product loads it: the gateway
// protocol as bytes on the wire, resource names and unconfigured boards,
// attributes, formatted-I/O buffering, the driver's own open sequence, the
// trace and status descriptions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa.h"
#include "platform/visa_binding.h"
#include "tests/integration/visa/library_fixture.h"
#include "tests/integration/visa/loopback_peer.h"
#include "vtx_version.h"

namespace {

TEST_F(BundledVisa, GatewayIsSetUpOnceAndReaddressedOnlyOnChange) {
    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    setenv("VTX_VISA_GPIB3", ("127.0.0.1:" + std::to_string(gw.port())).c_str(), 1);
    ViSession a = VI_NULL, b = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open("GPIB3::5::INSTR", &a));
    ASSERT_EQ(VI_SUCCESS, open("gpib3::9::3", &b));
    ASSERT_EQ(VI_SUCCESS, write(a, "VOLT 1"));
    ASSERT_EQ(VI_SUCCESS, write(a, "VOLT 2"));
    ASSERT_EQ(VI_SUCCESS, write(b, "A+\x1b\r"));
    gw.queueReply("1.000\n");
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("1.000\n", read(a, &st));
    EXPECT_EQ(VI_SUCCESS, st);  // the line feed is the instrument's END
    const std::string setup = "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n";
    // The board's first connect asks the controller's version; later ones do not.
    EXPECT_EQ(setup + "++ver\n" +
                  "++addr 5\nVOLT 1\n"
                  "VOLT 2\n"
                  "++addr 9 99\nA\x1b+\x1b\x1b\x1b\r\n"
                  "++addr 5\n++read_tmo_ms 2000\n++read eoi\n",
              gw.raw());
    EXPECT_EQ(1, gw.accepted());

    // A lost gateway connection fails the operation that finds it, which
    // sends nothing; the next one reconnects and sets up again.
    std::size_t before = gw.raw().size();
    gw.dropConnections();
    ASSERT_TRUE(gw.waitForOpenConnections(0));
    EXPECT_EQ(VI_ERROR_CONN_LOST, write(a, "Y"));
    ASSERT_EQ(VI_SUCCESS, write(a, "X"));
    std::string again = setup + "++addr 5\nX\n";
    ASSERT_TRUE(gw.waitForRaw(before + again.size()));
    EXPECT_EQ(again, gw.raw().substr(before));
    // The other session on the board hears of the loss once too.
    EXPECT_EQ(VI_ERROR_CONN_LOST, write(b, "Y"));
    ASSERT_EQ(VI_SUCCESS, write(b, "Z"));
    again += "++addr 9 99\nZ\n";
    ASSERT_TRUE(gw.waitForRaw(before + again.size()));
    EXPECT_EQ(again, gw.raw().substr(before));
    EXPECT_EQ(2, gw.accepted());
}

// Sessions on one board share its connection from several threads at once:
// every exchange is addressed to its own instrument and gets its own reply.
TEST_F(BundledVisa, SessionsOnOneBoardAreSerialised) {
    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    gw.setEchoAddress(true);
    setenv("VTX_VISA_GPIB5", ("127.0.0.1:" + std::to_string(gw.port())).c_str(), 1);
    const char *names[] = {"GPIB5::1::INSTR", "GPIB5::2::INSTR", "GPIB5::3::4::INSTR"};
    const char *replies[] = {"1\n", "2\n", "3 100\n"};
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 3; ++t) {
        ViSession vi = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, open(names[t], &vi));
        threads.emplace_back([&, vi, t] {
            for (int i = 0; i < 40; ++i) {
                ViStatus st = VI_SUCCESS;
                if (write(vi, "MEAS:VOLT?") < VI_SUCCESS || read(vi, &st) != replies[t] ||
                    st < VI_SUCCESS)
                    ++wrong;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(1, gw.accepted());
}

TEST_F(BundledVisa, LateGatewayReplyIsNotTakenForTheNext) {
    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    setenv("VTX_VISA_GPIB6", ("127.0.0.1:" + std::to_string(gw.port())).c_str(), 1);
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open("GPIB6::5::INSTR", &vi));
    ASSERT_EQ(VI_SUCCESS, v().setAttribute(vi, VI_ATTR_TMO_VALUE, 200));
    gw.setSilent(true);
    ASSERT_EQ(VI_SUCCESS, write(vi, "MEAS:VOLT?"));
    ViStatus st = VI_SUCCESS;
    read(vi, &st);
    EXPECT_EQ(VI_ERROR_TMO, st);
    gw.sendUnasked("9.999\n");  // the reply the read gave up on
    gw.setSilent(false);
    gw.queueReply("1.000\n");
    ASSERT_EQ(VI_SUCCESS, write(vi, "MEAS:VOLT?"));
    EXPECT_EQ("1.000\n", read(vi, &st));
    EXPECT_EQ(VI_SUCCESS, st);
    v().close(vi);
}

TEST_F(BundledVisa, UnconfiguredOrUnreachableBoardIsNotFound) {
    unsetenv("VTX_VISA_GPIB12");
    setenv("VTX_VISA_GPIB13", "127.0.0.1", 1);
    setenv("VTX_VISA_GPIB14", "127.0.0.1:99999", 1);
    setenv("VTX_VISA_GPIB15", ("127.0.0.1:" + std::to_string(closedPort())).c_str(), 1);
    for (const char *name :
         {"GPIB12::5::INSTR", "GPIB13::5::INSTR", "GPIB14::5::INSTR", "GPIB15::5::INSTR"}) {
        SCOPED_TRACE(name);
        ViSession vi = 77;
        EXPECT_EQ(VI_ERROR_RSRC_NFOUND, open(name, &vi));
        EXPECT_EQ(VI_NULL, vi);
    }
}

TEST_F(BundledVisa, OpenRefusesBadNamesSessionsAndModes) {
    const std::string unreachable =
        "TCPIP0::127.0.0.1::" + std::to_string(closedPort()) + "::SOCKET";
    const struct {
        std::string name;
        ViStatus status;
    } rows[] = {
        {"GPIB0::31::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0::9::31::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"nonsense", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/dev/vtx-no-such-port::INSTR", VI_ERROR_RSRC_NFOUND},
        {unreachable, VI_ERROR_RSRC_NFOUND},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ViSession vi = 77;
        EXPECT_EQ(row.status, open(row.name, &vi));
        EXPECT_EQ(VI_NULL, vi);
    }
    ViSession vi = VI_NULL;
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, v().open(rm_, nullptr, VI_NO_LOCK, 0, &vi));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, v().open(rm_ + 1000, "GPIB0::5::INSTR", VI_NO_LOCK, 0, &vi));
    EXPECT_EQ(VI_ERROR_INV_ACC_MODE,
              v().open(rm_, "GPIB0::5::INSTR", VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK, 0, &vi));
    EXPECT_EQ(VI_ERROR_INV_ACC_MODE, v().open(rm_, "GPIB0::5::INSTR", 8, 0, &vi));
    EXPECT_EQ(VI_WARN_NULL_OBJECT, v().close(VI_NULL));
}

// Gets an attribute into a buffer of 0xAA bytes and checks that exactly its
// width was written.
template <typename T>
T getExact(const VtxVisaOps &v, ViSession vi, ViAttr attr) {
    unsigned char buf[16];
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(VI_SUCCESS, v.getAttribute(vi, attr, buf));
    for (std::size_t i = sizeof(T); i < sizeof buf; ++i) EXPECT_EQ(0xAA, buf[i]) << "byte " << i;
    T value;
    std::memcpy(&value, buf, sizeof value);
    return value;
}

TEST_F(BundledVisa, AttributesHaveTheirWidthsDefaultsAndRules) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    EXPECT_EQ(2000u, getExact<ViUInt32>(v(), vi, VI_ATTR_TMO_VALUE));
    EXPECT_EQ('\n', getExact<ViUInt8>(v(), vi, VI_ATTR_TERMCHAR));
    EXPECT_EQ(VI_TRUE, getExact<ViBoolean>(v(), vi, VI_ATTR_TERMCHAR_EN));  // SOCKET: on by default
    EXPECT_EQ(VI_TRUE, getExact<ViBoolean>(v(), vi, VI_ATTR_SEND_END_EN));
    EXPECT_EQ(VI_FALSE, getExact<ViBoolean>(v(), vi, VI_ATTR_SUPPRESS_END_EN));
    EXPECT_EQ(VI_FLUSH_DISABLE, getExact<ViUInt16>(v(), vi, VI_ATTR_RD_BUF_OPER_MODE));
    EXPECT_EQ(VI_FLUSH_WHEN_FULL, getExact<ViUInt16>(v(), vi, VI_ATTR_WR_BUF_OPER_MODE));
    EXPECT_EQ(VI_INTF_TCPIP, getExact<ViUInt16>(v(), vi, VI_ATTR_INTF_TYPE));
    EXPECT_EQ(peer.port(), getExact<ViUInt16>(v(), vi, VI_ATTR_TCPIP_PORT));
    EXPECT_EQ(VI_TRUE, getExact<ViBoolean>(v(), vi, VI_ATTR_TCPIP_NODELAY));
    // The project's version, laid out as VI_SPEC_VERSION is: 1.1.0 is 0x00100100.
    EXPECT_EQ((VTX_VERSION_MAJOR << 20u) | (VTX_VERSION_MINOR << 8u) | VTX_VERSION_PATCH,
              getExact<ViUInt32>(v(), vi, VI_ATTR_RSRC_IMPL_VERSION));
    char text[256];
    ASSERT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_TCPIP_ADDR, text));
    EXPECT_STREQ("127.0.0.1", text);
    ASSERT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_RSRC_NAME, text));
    EXPECT_EQ("TCPIP0::127.0.0.1::" + std::to_string(peer.port()) + "::SOCKET", std::string(text));

    const struct {
        const char *name;
        ViAttr attr;
        ViAttrState value;
        ViStatus status;
    } sets[] = {
        {"time-out", VI_ATTR_TMO_VALUE, 5000, VI_SUCCESS},
        {"termchar too wide", VI_ATTR_TERMCHAR, 256, VI_ERROR_NSUP_ATTR_STATE},
        {"boolean not 0/1", VI_ATTR_TERMCHAR_EN, 2, VI_ERROR_NSUP_ATTR_STATE},
        {"read mode when-full", VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_WHEN_FULL,
         VI_ERROR_NSUP_ATTR_STATE},
        {"write mode on access", VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS, VI_SUCCESS},
        {"read-only port", VI_ATTR_TCPIP_PORT, 1, VI_ERROR_ATTR_READONLY},
        {"read-only name", VI_ATTR_RSRC_NAME, 0, VI_ERROR_ATTR_READONLY},
        {"GPIB attribute on a socket", VI_ATTR_GPIB_PRIMARY_ADDR, 1, VI_ERROR_NSUP_ATTR},
        {"unknown", 0x3FFF0FFF, 1, VI_ERROR_NSUP_ATTR},
    };
    for (const auto &row : sets) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.status, v().setAttribute(vi, row.attr, row.value));
    }
    EXPECT_EQ(5000u, getExact<ViUInt32>(v(), vi, VI_ATTR_TMO_VALUE));
    ViUInt32 unused = 0;
    EXPECT_EQ(VI_ERROR_NSUP_ATTR, v().getAttribute(vi, 0x3FFF0FFF, &unused));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, v().getAttribute(vi + 1000, VI_ATTR_TMO_VALUE, &unused));

    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    setenv("VTX_VISA_GPIB4", ("127.0.0.1:" + std::to_string(gw.port())).c_str(), 1);
    ViSession g = VI_NULL, h = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open("GPIB4::9::3::INSTR", &g));
    ASSERT_EQ(VI_SUCCESS, open("GPIB4::7", &h));
    EXPECT_EQ(VI_FALSE, getExact<ViBoolean>(v(), g, VI_ATTR_TERMCHAR_EN));
    EXPECT_EQ(VI_INTF_GPIB, getExact<ViUInt16>(v(), g, VI_ATTR_INTF_TYPE));
    EXPECT_EQ(4, getExact<ViUInt16>(v(), g, VI_ATTR_INTF_NUM));
    EXPECT_EQ(9, getExact<ViUInt16>(v(), g, VI_ATTR_GPIB_PRIMARY_ADDR));
    EXPECT_EQ(3, getExact<ViUInt16>(v(), g, VI_ATTR_GPIB_SECONDARY_ADDR));
    EXPECT_EQ(VI_NO_SEC_ADDR, getExact<ViUInt16>(v(), h, VI_ATTR_GPIB_SECONDARY_ADDR));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR, v().getAttribute(g, VI_ATTR_TCPIP_PORT, &unused));
}

// VTX_VISA_TIMEOUT_MS gives the sessions opened while it is set their
// time-out, whatever their opener sets; a malformed value does nothing.
TEST_F(BundledVisa, TimeOutFromOutsidePinsTheSessionsOpenedWhileItIsSet) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    const struct {
        const char *value;
        ViUInt32 afterSet;
    } rows[] = {{"300", 300}, {"0", 5000}, {"12x", 5000}, {"-5", 5000}, {"3600001", 5000}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        setenv("VTX_VISA_TIMEOUT_MS", row.value, 1);
        ViSession vi = openSocket(peer);
        unsetenv("VTX_VISA_TIMEOUT_MS");
        EXPECT_EQ(VI_SUCCESS, v().setAttribute(vi, VI_ATTR_TMO_VALUE, 5000));
        EXPECT_EQ(row.afterSet, getExact<ViUInt32>(v(), vi, VI_ATTR_TMO_VALUE));
    }
    ViSession later = openSocket(peer);
    EXPECT_EQ(2000u, getExact<ViUInt32>(v(), later, VI_ATTR_TMO_VALUE));
}

TEST_F(BundledVisa, FormattedBuffersFollowTheirModes) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    // Flush when full (the default): text waits for a flush or a final line
    // feed. A socket has no END: the terminator is the caller's data.
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viPrintf(vi, "SOUR:VOLT %.3f", 1.5));
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viPrintf(vi, ";CURR %d", 2));
    ViUInt32 taken = 0;
    ASSERT_EQ(VI_SUCCESS, v().bufWrite(vi, reinterpret_cast<ViConstBuf>("\n"), 1, &taken));
    ASSERT_EQ(VI_SUCCESS, v().flush(vi, VI_WRITE_BUF));
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viPrintf(vi, "OUTP ON\n"));
    ASSERT_TRUE(peer.waitForMessages(2));
    EXPECT_EQ((std::vector<std::string>{"SOUR:VOLT 1.500;CURR 2\n", "OUTP ON\n"}), peer.messages());

    // Read buffer without flushing: what one viScanf leaves, the next one parses.
    peer.queueReply("1,2\n");
    ASSERT_EQ(VI_SUCCESS, write(vi, "CONF?\n"));
    int first = 0, second = 0;
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viScanf(vi, "%d", &first));
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viScanf(vi, ",%d", &second));
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, second);
    // Only the reply's line feed is left: the next viScanf reads the next reply.
    peer.queueReply("3\n");
    ASSERT_EQ(VI_SUCCESS, write(vi, "CONF?\n"));
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viScanf(vi, "%d", &first));
    EXPECT_EQ(3, first);
    ASSERT_EQ(VI_SUCCESS, v().flush(vi, VI_READ_BUF));

    const struct {
        ViUInt16 mask;
        ViStatus flush;
        ViStatus setBuf;
    } masks[] = {
        {VI_READ_BUF | VI_READ_BUF_DISCARD, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
        {0, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
        {0x100, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
        {VI_IO_IN_BUF, VI_SUCCESS, VI_WARN_NSUP_BUF},
        {VI_READ_BUF | VI_WRITE_BUF, VI_SUCCESS, VI_SUCCESS},
    };
    for (const auto &row : masks) {
        SCOPED_TRACE(row.mask);
        EXPECT_EQ(row.flush, v().flush(vi, row.mask));
        EXPECT_EQ(row.setBuf, v().setBuf(vi, row.mask, 4000));
    }
}

// The exact sequence with which the instrument driver opens a session and
// reads the identity, on a socket instrument.
TEST_F(BundledVisa, DriverOpenSequenceAndIdentity) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    ASSERT_EQ(VI_SUCCESS, v().setAttribute(vi, VI_ATTR_TMO_VALUE, 5000));
    ASSERT_EQ(VI_SUCCESS, v().setAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
    ASSERT_EQ(VI_SUCCESS, v().setAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
    ASSERT_EQ(VI_SUCCESS, v().setBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 4000));
    peer.queueReply("VELTRIX,VX1200-40-30,SN1234,1.07-2.01\n");
    peer.queueReply("VELTRIX,VX1200-40-30,SN1234,1.07-2.01\n");
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?\n"));
    char firmware[257] = "";
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viScanf(vi, "%*[^,],%*[^,],%*[^,],%256[^\n]", firmware));
    EXPECT_STREQ("1.07-2.01", firmware);
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("VELTRIX,VX1200-40-30,SN1234,1.07-2.01\n", read(vi, &st));
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, st);
    EXPECT_EQ((std::vector<std::string>{"*IDN?\n", "*IDN?\n"}), peer.messages());
}

TEST_F(BundledVisa, TraceShowsEscapedBytesWithoutChangingThem) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    const std::string bytes = "TR\x1b\\\"\t" + std::to_string(getpid()) + "\n";
    ASSERT_EQ(VI_SUCCESS, write(vi, bytes));
    ASSERT_TRUE(peer.waitForMessages(1));
    EXPECT_EQ(bytes, peer.messages()[0]);
    std::ifstream in(lib().tracePath);
    std::stringstream all;
    all << in.rdbuf();
    const std::string expected = "vi=" + std::to_string(vi) + " viWrite \"TR\\x1b\\\\\\\"\\t" +
                                 std::to_string(getpid()) + "\\n\" status=0x00000000\n";
    EXPECT_NE(std::string::npos, all.str().find(expected)) << all.str();
    EXPECT_NE(std::string::npos, all.str().find(" viOpen \"rm=")) << all.str();
}

// A query is one call: its line shows what it sent, then what it read.
TEST_F(BundledVisa, TraceShowsAQueryAsOneLine) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    ViSession vi = openSocket(peer);
    peer.queueReply("5.000\n");
    double volts = 0;
    ASSERT_EQ(VI_SUCCESS, lib().variadic.viQueryf(vi, "%s\n", "%lf", "MEAS:VOLT?", &volts));
    EXPECT_EQ(5.0, volts);
    std::ifstream in(lib().tracePath);
    std::stringstream all;
    all << in.rdbuf();
    const std::string expected =
        "vi=" + std::to_string(vi) + " viQueryf \"MEAS:VOLT?\\n\" \"5.000\\n\" status=0x00000000\n";
    EXPECT_NE(std::string::npos, all.str().find(expected)) << all.str();
}

// Every call writes one trace line with its status, whatever path it took:
// refused before it reached a session (a null output, a null buffer or
// format), on a closed or never-opened handle, or not supported at all.
TEST_F(BundledVisa, EveryCallIsTracedOnceWithItsStatusEvenWhenRefused) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    const ViSession gone = openSocket(peer);
    ASSERT_EQ(VI_SUCCESS, v().close(gone));
    ViUInt32 count = 0;
    ViJobId job = 0;
    ViUInt16 intf = 0;
    char buf[8];
    const struct {
        const char *name;
        ViStatus expected;
        std::function<ViStatus()> call;
    } rows[] = {
        {"viOpenDefaultRM", VI_ERROR_INV_PARAMETER, [] { return v().openDefaultRM(nullptr); }},
        {"viOpen", VI_ERROR_INV_PARAMETER,
         [&] { return v().open(rm_, "TCPIP0::127.0.0.1::1::SOCKET", VI_NO_LOCK, 0, nullptr); }},
        {"viWrite", VI_ERROR_INV_OBJECT,
         [&] { return v().write(gone, reinterpret_cast<ViConstBuf>("x"), 1, &count); }},
        {"viRead", VI_ERROR_USER_BUF, [&] { return v().read(gone, nullptr, 4, &count); }},
        {"viPrintf", VI_ERROR_INV_FMT, [&] { return lib().variadic.viPrintf(gone, nullptr); }},
        {"viGetAttribute", VI_ERROR_INV_PARAMETER,
         [&] { return v().getAttribute(rm_, VI_ATTR_TMO_VALUE, nullptr); }},
        {"viEnableEvent", VI_ERROR_INV_CONTEXT,
         [&] { return v().enableEvent(rm_, VI_EVENT_SERVICE_REQ, VI_QUEUE, 1); }},
        {"viInstallHandler", VI_ERROR_INV_HNDLR_REF,
         [&] { return v().installHandler(rm_, VI_EVENT_SERVICE_REQ, nullptr, nullptr); }},
        {"viFindNext", VI_ERROR_INV_OBJECT, [&] { return v().findNext(gone, buf); }},
        {"viParseRsrc", VI_ERROR_INV_OBJECT,
         [&] { return v().parseRsrc(gone, "GPIB0::5::INSTR", &intf, &intf); }},
        {"viReadAsync", VI_ERROR_NSUP_OPER, [&] { return v().readAsync(rm_, nullptr, 0, &job); }},
        {"viReadAsync", VI_ERROR_INV_OBJECT, [&] { return v().readAsync(gone, nullptr, 0, &job); }},
        {"viStatusDesc", VI_ERROR_INV_PARAMETER,
         [&] { return v().statusDesc(VI_NULL, VI_ERROR_TMO, nullptr); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::ifstream before(lib().tracePath, std::ios::ate);
        const auto start = before.tellg();
        ASSERT_EQ(row.expected, row.call());
        std::ifstream in(lib().tracePath);
        in.seekg(start);
        std::stringstream added;
        added << in.rdbuf();
        char status[32];
        std::snprintf(status, sizeof status, " status=0x%08X\n",
                      static_cast<unsigned>(row.expected));
        const std::string lines = added.str();
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << lines;
        EXPECT_NE(std::string::npos, lines.find(std::string(" ") + row.name + " \"")) << lines;
        EXPECT_NE(std::string::npos, lines.find(status)) << lines;
    }
}

TEST_F(BundledVisa, StatusDescriptions) {
    char desc[256] = "";
    EXPECT_EQ(VI_SUCCESS, v().statusDesc(VI_NULL, VI_ERROR_TMO, desc));
    EXPECT_NE(0u, std::strlen(desc));
    // The library's own status has a text of its own.
    EXPECT_EQ(VI_SUCCESS, v().statusDesc(VI_NULL, VTX_VISA_ERROR_UNEXPECTED_DATA, desc));
    EXPECT_EQ(0u, std::string(desc).rfind("Unexpected data from the instrument", 0)) << desc;
    EXPECT_EQ(VI_WARN_UNKNOWN_STATUS, v().statusDesc(rm_, static_cast<ViStatus>(0xBFFF7777), desc));
    std::string text(desc);
    EXPECT_TRUE(text.find("BFFF7777") != std::string::npos ||
                text.find("bfff7777") != std::string::npos)
        << text;
}

}  // namespace
