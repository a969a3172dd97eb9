// Reply integrity of the bundled VISA on a plain socket, against a hostile
// instrument of the tests: after one late, unasked or cut reply, every later
// query gets its own reply. (A plain socket has no device clear: an
// instrument that never stops sending cannot be brought back in step there.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/visa.h"
#include "tests/support/hostile_peer.h"

namespace {

using vtxtest::Fault;
using vtxtest::FaultScript;
using vtxtest::HostilePeer;

constexpr ViUInt32 kTimeoutMs = 300;

struct Session {
    ViSession rm = VI_NULL, vi = VI_NULL;
    explicit Session(const HostilePeer &peer) {
        viOpenDefaultRM(&rm);
        const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(peer.port()) + "::SOCKET";
        viOpen(rm, name.c_str(), VI_NO_LOCK, 0, &vi);
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, kTimeoutMs);
    }
    ~Session() { viClose(rm); }

    // Sends `text` as one message: a socket has no END, so its line feed
    // is written as data.
    ViStatus write(const std::string &text) {
        const std::string message = text + "\n";
        ViUInt32 n = 0;
        return viWrite(vi, reinterpret_cast<ViConstBuf>(message.data()),
                       static_cast<ViUInt32>(message.size()), &n);
    }

    ViStatus query(const std::string &text, std::string *reply) {
        ViUInt32 n = 0;
        ViStatus st = write(text);
        if (st < VI_SUCCESS) return st;
        char buf[511];
        st = viRead(vi, reinterpret_cast<ViPBuf>(buf), sizeof buf, &n);
        reply->assign(buf, n);
        return st;
    }
};

TEST(SocketReplyIntegrity, OneBadReplyLeavesLaterRepliesTheirOwn) {
    const struct {
        const char *name;
        FaultScript script;
        bool waitBeforeNext;  // the stray bytes are all out before the next command
    } rows[] = {
        {"late reply", {Fault::late, "MEAS:VOLT?", "", 2 * kTimeoutMs}, true},
        {"unasked reply after a write", {Fault::unsolicited, "SOUR:VOLT ", "+9.9E+00\n"}, true},
        {"reply cut mid-number", {Fault::cut, "MEAS:VOLT?", "", 2 * kTimeoutMs, 0, 4}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HostilePeer peer(HostilePeer::Role::instrument);
        Session s(peer);
        std::string reply;
        ASSERT_EQ(VI_SUCCESS, s.write("SOUR:CURR 2.5"));
        peer.arm(row.script);
        ASSERT_EQ(VI_SUCCESS, s.write("SOUR:VOLT 7.5"));
        s.query("MEAS:VOLT?", &reply);  // the hit; its status depends on the fault
        if (row.waitBeforeNext) {
            ASSERT_TRUE(peer.waitFaultOver(std::chrono::seconds(5)));
        }
        for (int i = 0; i < 5; ++i) {
            EXPECT_LE(VI_SUCCESS, s.query("MEAS:CURR?", &reply));
            EXPECT_EQ("+2.50000E+00\n", reply);
            EXPECT_LE(VI_SUCCESS, s.query("*IDN?", &reply));
            EXPECT_EQ(std::string(vtxtest::kHostileIdentity) + "\n", reply);
        }
    }
}

}  // namespace
