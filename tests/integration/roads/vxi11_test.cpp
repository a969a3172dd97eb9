// VXI-11 time-outs, locks and lost connections of the bundled VISA, against
// vtxsim --vxi11 (as a LAN instrument and as a LAN-to-GPIB gateway) and, for
// replies vtxsim never gives (empty, dripping, timed out at once), against a
// small device of our own on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa.h"
#include "platform/visa/session.h"
#include "platform/wire/onc_rpc_xdr.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/sim_process.h"
#include "tests/support/visa_io.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char kIdn[] = "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n";

enum class Road { instr, gateway };

// Points the bundled VISA at the simulator's portmapper and names the resource.
std::string resourceFor(Road road, const vtxtest::SimProcess &sim) {
    std::string pm = sim.announced("portmapper");
    setenv("VTX_VISA_VXI11_PORTMAPPER", pm.substr(pm.rfind(':') + 1).c_str(), 1);
    if (road == Road::instr) return "TCPIP::" + sim.host() + "::INSTR";
    setenv("VTX_VISA_GPIB6", ("vxi11:" + sim.host()).c_str(), 1);
    return "GPIB6::5::0::INSTR";
}

std::unique_ptr<vtxtest::SimProcess> startSim(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "--vxi11");
    return std::make_unique<vtxtest::SimProcess>(extra);
}

ViStatus write(ViSession vi, const std::string &text) {
    return vtxtest::visaWrite(vi, text);
}
std::string read(ViSession vi, ViUInt32 count, ViStatus *st) {
    return vtxtest::visaRead(vi, count, st);
}

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

// How long past its deadline a time-out may end here: the road's own margin
// is about 40 ms; the rest is room for a loaded machine.
constexpr long kLateSlackMs = 250;

class Vxi11 : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_)); }
    void TearDown() override { viClose(rm_); }
    ViStatus open(const std::string &name, ViSession *vi, ViUInt32 timeoutMs = 2000) {
        return vtxtest::visaOpen(rm_, name, vi, timeoutMs);
    }
    ViSession rm_ = VI_NULL;
};

// A reply the device sends just inside the time-out is the read's; one just
// outside ends the read with a time-out no earlier than the deadline and not
// much after it, and the next query still gets its own reply.
TEST_F(Vxi11, TimeOutEndsAtItsDeadlineAndNotBefore) {
    const struct {
        Road road;
        ViUInt32 timeoutMs;
        int delayMs;
        bool inside;
    } rows[] = {
        {Road::instr, 250, 235, true},    {Road::instr, 250, 300, false},
        {Road::instr, 1000, 920, true},   {Road::instr, 1000, 1050, false},
        {Road::gateway, 250, 300, false}, {Road::gateway, 1000, 920, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.timeoutMs) + " ms, reply after " +
                     std::to_string(row.delayMs) + " ms" +
                     (row.road == Road::gateway ? " (gateway)" : ""));
        auto sim = startSim({"--delay-ms", std::to_string(row.delayMs)});
        ASSERT_TRUE(sim->ok()) << sim->error();
        ViSession vi = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, open(resourceFor(row.road, *sim), &vi, row.timeoutMs));
        ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
        ViStatus st = VI_SUCCESS;
        auto start = Clock::now();
        std::string reply = read(vi, 511, &st);
        long took = msSince(start);
        if (row.inside) {
            EXPECT_EQ(VI_SUCCESS, st);
            EXPECT_EQ(kIdn, reply);
        } else {
            EXPECT_EQ(VI_ERROR_TMO, st);
            EXPECT_GE(took, static_cast<long>(row.timeoutMs));
            EXPECT_LT(took, static_cast<long>(row.timeoutMs) + kLateSlackMs);
        }
        // The late reply is never taken for the next one.
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000));
        ASSERT_EQ(VI_SUCCESS, write(vi, "SOUR:VOLT?"));
        EXPECT_EQ("+0.00000E+00\n", read(vi, 511, &st));
        EXPECT_EQ(VI_SUCCESS, st);
        viClose(vi);
    }
}

// ---- Locks on the device, across links.

// The transport of an open session, to act as another link would without the
// process-local lock in the way.
struct RawLink {
    VtxSessionRef s;
    explicit RawLink(ViSession vi) : s(vtxvisa_find(vi)) {}
    ViStatus write(const std::string &text) {
        std::size_t sent = 0;
        return s->ops->write(s->link, reinterpret_cast<const ViByte *>(text.data()), text.size(),
                             true, vtx_deadline_in(1000), &sent);
    }
    ViStatus lock(ViUInt32 lockTimeoutMs) {
        return s->ops->lock(s->link, lockTimeoutMs, vtx_deadline_in(1000));
    }
    ViStatus readStb() {
        ViUInt16 stb = 0;
        return s->ops->read_stb(s->link, vtx_deadline_in(1000), &stb);
    }
};

TEST_F(Vxi11, ExclusiveLockHoldsOnTheDeviceAgainstOtherLinks) {
    for (Road road : {Road::instr, Road::gateway}) {
        SCOPED_TRACE(road == Road::instr ? "instr" : "gateway");
        auto sim = startSim();
        ASSERT_TRUE(sim->ok()) << sim->error();
        const std::string name = resourceFor(road, *sim);
        ViSession holder = VI_NULL, other = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, open(name, &holder));
        ASSERT_EQ(VI_SUCCESS, open(name, &other));
        ASSERT_EQ(VI_SUCCESS, viLock(holder, VI_EXCLUSIVE_LOCK, 1000, VI_NULL, VI_NULL));
        RawLink elsewhere(other);
        ASSERT_TRUE(elsewhere.s);
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, elsewhere.write("*IDN?"));
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, elsewhere.readStb());
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, elsewhere.lock(0));
        // A lock asked with a time-out waits that long, then is refused.
        auto start = Clock::now();
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, elsewhere.lock(200));
        EXPECT_GE(msSince(start), 200);
        // The holder's own I/O goes on.
        ASSERT_EQ(VI_SUCCESS, write(holder, "*IDN?"));
        ViStatus st = VI_SUCCESS;
        EXPECT_EQ(kIdn, read(holder, 511, &st));
        // A waiting lock is granted when the holder lets go.
        std::thread unlocker([holder] {
            usleep(150 * 1000);
            viUnlock(holder);
        });
        EXPECT_EQ(VI_SUCCESS, elsewhere.lock(3000));
        unlocker.join();
        ASSERT_EQ(VI_SUCCESS, elsewhere.s->ops->unlock(elsewhere.s->link, vtx_deadline_in(1000)));
        // A holder that goes takes its lock with it.
        ASSERT_EQ(VI_SUCCESS, viLock(holder, VI_EXCLUSIVE_LOCK, 1000, VI_NULL, VI_NULL));
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, elsewhere.write("*IDN?"));
        viClose(holder);
        EXPECT_EQ(VI_SUCCESS, elsewhere.write("*IDN?"));
        elsewhere.s.reset();
        viClose(other);
    }
}

// ---- A restarted server under an open session: reported once, then linked
// again, with the lock the session held taken again.

TEST_F(Vxi11, RestartedServerIsReportedOnceAndTheSessionGoesOn) {
    for (Road road : {Road::instr, Road::gateway}) {
        SCOPED_TRACE(road == Road::instr ? "instr" : "gateway");
        auto sim = startSim();
        ASSERT_TRUE(sim->ok()) << sim->error();
        const std::string name = resourceFor(road, *sim);
        const std::string core = sim->host() + ":" + std::to_string(sim->port());
        const std::string pm = sim->announced("portmapper");
        ViSession vi = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, open(name, &vi));
        ASSERT_EQ(VI_SUCCESS, write(vi, "SOUR:VOLT 7.5"));
        ASSERT_EQ(VI_SUCCESS, viLock(vi, VI_EXCLUSIVE_LOCK, 1000, VI_NULL, VI_NULL));
        sim->stop();
        sim = startSim({"--listen", core, "--portmapper", pm});
        ASSERT_TRUE(sim->ok()) << sim->error();
        EXPECT_EQ(VI_ERROR_CONN_LOST, write(vi, "SOUR:VOLT?"));
        // Linked again: the supply's own (reset) state, and no second report.
        ASSERT_EQ(VI_SUCCESS, write(vi, "SOUR:VOLT?"));
        ViStatus st = VI_SUCCESS;
        EXPECT_EQ("+0.00000E+00\n", read(vi, 511, &st));
        EXPECT_EQ(VI_SUCCESS, st);
        ViSession other = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, open(name, &other));
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, RawLink(other).write("*IDN?"));
        viClose(vi);
        viClose(other);
    }
}

// ---- Replies vtxsim never gives, from a device of our own.

enum class Reply {
    empty,        // no data, reason 0, no error: nothing
    dripEndless,  // one byte, reason 0, of a reply without end
    timedOutNow,  // the device's time-out (error 15) at once, whatever io_timeout says
};

// Answers create_link and device_write; answers every device_read as
// `reply` says, and counts them. It has no locks (operation not supported).
class OddDevice {
  public:
    explicit OddDevice(Reply reply) : reply_(reply) {
        fd_ = vtxtest::listenOnLoopback(&port_);
        if (port_ != 0) thread_ = std::thread([this] { serve(); });
    }
    ~OddDevice() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    int reads() const { return reads_; }

  private:
    void serve() {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string inbox, record;
        for (;;) {
            char buf[4096];
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            inbox.append(buf, static_cast<size_t>(n));
            while (rpc_take_record(&inbox, 1 << 16, &record) == RpcTake::record) answer(c, record);
        }
        close(c);
    }
    void answer(int c, const std::string &record) {
        RpcCall call{};
        XdrReader args{};
        rpc_open_call(record, &call, &args);
        std::string out;
        rpc_begin_reply(call.xid, 0, &out);
        std::vector<std::uint32_t> words{0};
        std::string data;
        bool withData = false;
        switch (call.procedure) {
            case kVxi11CreateLink:
                words = {0, 1, 0, 1024};
                break;
            case kVxi11DeviceWrite:
                words = {0, 5};
                break;
            case kVxi11DeviceLock:
            case kVxi11DeviceUnlock:
                words = {static_cast<std::uint32_t>(kVxi11ErrNotSupported)};
                break;
            case kVxi11DeviceRead:
                ++reads_;
                withData = true;
                if (reply_ == Reply::dripEndless) data = "+";
                words = {reply_ == Reply::timedOutNow ? 15u : 0u, 0};
                break;
            default:
                break;
        }
        for (std::uint32_t w : words) xdr_put_u32(w, &out);
        if (withData) xdr_put_opaque(data.data(), data.size(), &out);
        rpc_end_record(&out);
        send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }

    Reply reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> reads_{0};
    std::thread thread_;
};

// Replies that bring nothing cost a bounded number of calls and end at the
// deadline, not before; a reply that never ends is never read as whole.
TEST_F(Vxi11, RepliesWithoutProgressOrEndAreNeverAWholeReply) {
    constexpr ViUInt32 kTimeoutMs = 600;
    const struct {
        Reply reply;
        ViUInt32 count;
        ViStatus status;
        std::size_t got;
    } rows[] = {
        {Reply::empty, 511, VI_ERROR_TMO, 0},
        {Reply::timedOutNow, 511, VI_ERROR_TMO, 0},
        {Reply::dripEndless, 64, VI_SUCCESS_MAX_CNT, 64},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.reply));
        OddDevice device(row.reply);
        ASSERT_NE(0, device.port());
        setenv("VTX_VISA_GPIB7", ("vxi11:127.0.0.1:" + std::to_string(device.port())).c_str(), 1);
        ViSession vi = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, open("GPIB7::5::INSTR", &vi, kTimeoutMs));
        ASSERT_EQ(VI_SUCCESS, write(vi, "MEAS:VOLT?"));
        ViStatus st = VI_SUCCESS;
        auto start = Clock::now();
        std::string reply = read(vi, row.count, &st);
        long took = msSince(start);
        EXPECT_EQ(row.status, st);
        EXPECT_EQ(row.got, reply.size());
        if (row.status == VI_ERROR_TMO) {
            EXPECT_GE(took, static_cast<long>(kTimeoutMs));
            // A pause that doubles to 32 ms: some 25 calls in 600 ms, not thousands.
            EXPECT_LT(device.reads(), 60);
        }
        viClose(vi);
    }
}

// A device without locks leaves viLock to the process, as it was before locks
// were taken on devices.
TEST_F(Vxi11, DeviceWithoutLocksKeepsTheLockInTheProcess) {
    OddDevice device(Reply::empty);
    ASSERT_NE(0, device.port());
    setenv("VTX_VISA_GPIB7", ("vxi11:127.0.0.1:" + std::to_string(device.port())).c_str(), 1);
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open("GPIB7::5::INSTR", &vi));
    EXPECT_EQ(VI_SUCCESS, viLock(vi, VI_EXCLUSIVE_LOCK, 100, VI_NULL, VI_NULL));
    ViAccessMode state = VI_NO_LOCK;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_RSRC_LOCK_STATE, &state));
    EXPECT_EQ(VI_EXCLUSIVE_LOCK, state);
    EXPECT_EQ(VI_SUCCESS, write(vi, "*RST"));
    EXPECT_EQ(VI_SUCCESS, viUnlock(vi));
    viClose(vi);
}

}  // namespace
