// The GPIB roads other than the LAN "++" controller, each against a real
// peer process: the "++" controller on a serial port (vtxsim --serial, a
// pseudo-terminal) and VXI-11 (vtxsim --vxi11, as a LAN instrument and as a
// LAN-to-GPIB gateway). Faults that vtxsim cannot make (a wrong xid, a
// fragment header that lies) come from a small RPC peer on loopback.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/visa.h"
#include "platform/visa/session.h"
#include "platform/wire/onc_rpc_xdr.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/sim_process.h"
#include "tests/support/visa_io.h"

namespace {

enum class Road { serial, vxi11Gateway, vxi11Instr };

struct RoadCase {
    const char *name;
    Road road;
};

void PrintTo(const RoadCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<std::string> simArgs(Road road, std::vector<std::string> extra) {
    extra.insert(extra.begin(), road == Road::serial ? "--serial" : "--vxi11");
    return extra;
}

// Points the bundled VISA at the simulator and names the resource to open.
std::string resourceFor(Road road, const vtxtest::SimProcess &sim) {
    std::string pm = sim.announced("portmapper");
    if (!pm.empty()) setenv("VTX_VISA_VXI11_PORTMAPPER", pm.substr(pm.rfind(':') + 1).c_str(), 1);
    switch (road) {
        case Road::serial:
            setenv("VTX_VISA_GPIB3", ("serial:" + sim.announced("serial")).c_str(), 1);
            return "GPIB3::5::0::INSTR";
        case Road::vxi11Gateway:
            setenv("VTX_VISA_GPIB3", ("vxi11:" + sim.host()).c_str(), 1);
            return "GPIB3::5::0::INSTR";
        default:
            return "TCPIP::" + sim.host() + "::INSTR";
    }
}

class Roads : public testing::TestWithParam<RoadCase> {
  protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_)); }
    void TearDown() override { viClose(rm_); }

    void start(std::vector<std::string> extra = {}) {
        sim_ = std::make_unique<vtxtest::SimProcess>(simArgs(GetParam().road, std::move(extra)));
        ASSERT_TRUE(sim_->ok()) << sim_->error();
    }

    ViStatus open(ViSession *vi, ViUInt32 timeoutMs = 5000) {
        ViStatus st = viOpen(rm_, resourceFor(GetParam().road, *sim_).c_str(), VI_NO_LOCK, 0, vi);
        if (st >= VI_SUCCESS) viSetAttribute(*vi, VI_ATTR_TMO_VALUE, timeoutMs);
        return st;
    }

    ViStatus write(ViSession vi, const std::string &text) { return vtxtest::visaWrite(vi, text); }
    std::string read(ViSession vi, ViUInt32 count, ViStatus *st) {
        return vtxtest::visaRead(vi, count, st);
    }

    ViSession rm_ = VI_NULL;
    std::unique_ptr<vtxtest::SimProcess> sim_;
};

const RoadCase kRoads[] = {
    {"serial", Road::serial},
    {"vxi11_gateway", Road::vxi11Gateway},
    {"vxi11_instr", Road::vxi11Instr},
};

TEST_P(Roads, QueriesEndWithEndAndShortReadsKeepTheRest) {
    start();
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(&vi));
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("Veltrix Co,VX4000-60-10,SN000001,FW1.07\n", read(vi, 511, &st));
    EXPECT_EQ(VI_SUCCESS, st);
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    EXPECT_EQ("Veltr", read(vi, 5, &st));
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, st);
    EXPECT_EQ("ix Co", read(vi, 5, &st));
    // A new command makes the unread rest stale; the next reply is its own.
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    EXPECT_EQ("Veltrix Co,VX4000-60-10,SN000001,FW1.07\n", read(vi, 511, &st));
    EXPECT_EQ(VI_SUCCESS, viClose(vi));
}

TEST_P(Roads, SilentPeerTimesOutAndTheSessionGoesOn) {
    start({"--no-reply"});
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(&vi, 300));
    ASSERT_EQ(VI_SUCCESS, write(vi, "MEAS:VOLT?"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("", read(vi, 511, &st));
    EXPECT_EQ(VI_ERROR_TMO, st);
    EXPECT_EQ(VI_SUCCESS, write(vi, "SOUR:VOLT 1.000"));
    viClose(vi);
}

TEST_P(Roads, PeerKilledMidReadIsReportedAndTheNextOpenWorks) {
    start({"--delay-ms", "3000"});
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open(&vi));
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    std::thread killer([this] {
        usleep(200 * 1000);
        sim_->kill();
    });
    ViStatus st = VI_SUCCESS;
    read(vi, 511, &st);
    killer.join();
    // The pty's far end is gone (EIO) or the TCP peer reset: a lost connection.
    EXPECT_EQ(VI_ERROR_CONN_LOST, st);
    viClose(vi);
    start();
    ASSERT_EQ(VI_SUCCESS, open(&vi));
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    EXPECT_EQ("Veltrix Co,VX4000-60-10,SN000001,FW1.07\n", read(vi, 511, &st));
    viClose(vi);
}

INSTANTIATE_TEST_SUITE_P(Each, Roads, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<RoadCase> &i) { return i.param.name; });

// ---- A plain serial session: the supply itself on a pseudo-terminal.

TEST(Asrl, SupplyOnASerialPortWithTheStandardAttributes) {
    vtxtest::SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::string path = sim.announced("rs232");
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, ("ASRL" + path + "::INSTR").c_str(), VI_NO_LOCK, 0, &vi));
    // The settings reach the port itself.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 19200));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS));
    int probe = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ASSERT_EQ(0, tcgetattr(probe, &t));
    close(probe);
    EXPECT_EQ(B19200, cfgetospeed(&t));
    EXPECT_EQ(CSTOPB | CRTSCTS, t.c_cflag & (CSTOPB | CRTSCTS));
    // What termios cannot do (mark parity), or this port cannot (a
    // pseudo-terminal takes no parity at all), is refused, and the session
    // keeps what it had.
    for (ViUInt16 refused : {VI_ASRL_PAR_MARK, VI_ASRL_PAR_EVEN})
        EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, viSetAttribute(vi, VI_ATTR_ASRL_PARITY, refused));
    ViUInt16 parity = 0xFFFF;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_PARITY, &parity));
    EXPECT_EQ(VI_ASRL_PAR_NONE, parity);
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE,
              viSetAttribute(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_LAST_BIT));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE));
    // The termination character ends each write and each read.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR));
    ViUInt32 n = 0;
    ASSERT_EQ(VI_SUCCESS, viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?"), 5, &n));
    char buf[256];
    EXPECT_EQ(VI_SUCCESS, viRead(vi, reinterpret_cast<ViPBuf>(buf), sizeof buf, &n));
    EXPECT_EQ("Veltrix Co,VX4000-60-10,SN000001,FW1.07\n", std::string(buf, n));
    // Unplugged: the port answers EIO, a lost connection.
    sim.kill();
    EXPECT_EQ(VI_ERROR_CONN_LOST, viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?"), 5, &n));
    viClose(rm);
}

// Without linux-gpib installed the board's road says so, and a trace line
// names the library.
TEST(LinuxGpibAbsent, OpenFailsWithLibraryNotFound) {
    if (void *real = dlopen("libgpib.so.0", RTLD_NOW)) {
        dlclose(real);
        GTEST_SKIP() << "this host has a libgpib.so.0";
    }
    std::string trace = testing::TempDir() + "linux_gpib_absent.trace";
    setenv("VTX_VISA_TRACE", trace.c_str(), 1);
    setenv("VTX_VISA_GPIB5", "linux-gpib", 1);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    EXPECT_EQ(VI_ERROR_LIBRARY_NFOUND, viOpen(rm, "GPIB5::5::INSTR", VI_NO_LOCK, 0, &vi));
    viClose(rm);
    std::ifstream in(trace);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, all.find("libgpib.so.0 cannot be loaded")) << all;
    std::remove(trace.c_str());
}

// An infinite session time-out must not shorten the wait for a lock: the
// lock time-out added to it once wrapped round to almost nothing.
TEST(Vxi11Lock, InfiniteSessionTimeOutWaitsForTheLockReply) {
    vtxtest::SimProcess sim({"--vxi11"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::string pm = sim.announced("portmapper");
    setenv("VTX_VISA_VXI11_PORTMAPPER", pm.substr(pm.rfind(':') + 1).c_str(), 1);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS,
              viOpen(rm, ("TCPIP::" + sim.host() + "::INSTR").c_str(), VI_NO_LOCK, 0, &vi));
    VtxSessionRef s = vtxvisa_find(vi);
    ASSERT_TRUE(s);
    VtxDeadline forever = vtx_deadline_in(VI_TMO_INFINITE);
    EXPECT_EQ(VI_SUCCESS, s->ops->lock(s->link, 1, forever));
    EXPECT_EQ(VI_SUCCESS, s->ops->unlock(s->link, forever));
    viClose(rm);
}

// ---- VXI-11 replies that break the protocol, from a peer of our own.

enum class Lie { wrongXid, fragmentTooLong, fragmentCutShort };

// Answers create_link, then answers the first device_write as `lie` says.
class LyingPeer {
  public:
    explicit LyingPeer(Lie lie) : lie_(lie) {
        fd_ = vtxtest::listenOnLoopback(&port_);
        if (port_ != 0) thread_ = std::thread([this] { serve(); });
    }
    ~LyingPeer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

  private:
    void serve() {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string inbox, record;
        for (int calls = 0; calls < 2;) {
            char buf[4096];
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            inbox.append(buf, static_cast<size_t>(n));
            while (rpc_take_record(&inbox, 1 << 16, &record) == RpcTake::record) {
                RpcCall call{};
                XdrReader args{};
                rpc_open_call(record, &call, &args);
                answer(c, call, calls++);
            }
        }
        usleep(1500 * 1000);  // hold the connection while the client waits
        close(c);
    }
    void answer(int c, const RpcCall &call, int index) {
        std::string reply;
        bool lying = index == 1;
        rpc_begin_reply(lying && lie_ == Lie::wrongXid ? call.xid + 7 : call.xid, 0, &reply);
        for (std::uint32_t w : {0u, 1u, 0u, 1024u}) xdr_put_u32(w, &reply);
        rpc_end_record(&reply);
        if (lying && lie_ == Lie::fragmentTooLong) reply.replace(0, 4, "\xff\xff\xff\xf0", 4);
        if (lying && lie_ == Lie::fragmentCutShort) reply.resize(reply.size() - 8);
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    Lie lie_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(Vxi11Faults, RepliesThatBreakTheProtocolAreErrorsNotAnswers) {
    const struct {
        Lie lie;
        ViStatus status;
    } rows[] = {
        {Lie::wrongXid, VI_ERROR_IO},
        {Lie::fragmentTooLong, VI_ERROR_IO},
        {Lie::fragmentCutShort, VI_ERROR_TMO},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.lie));
        LyingPeer peer(row.lie);
        setenv("VTX_VISA_GPIB4", ("vxi11:127.0.0.1:" + std::to_string(peer.port())).c_str(), 1);
        ViSession rm = VI_NULL, vi = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, "GPIB4::5::INSTR", VI_NO_LOCK, 0, &vi));
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 500);
        ViUInt32 sent = 0;
        EXPECT_EQ(row.status, viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?"), 5, &sent));
        EXPECT_EQ(0u, sent);
        viClose(rm);
    }
}

}  // namespace
