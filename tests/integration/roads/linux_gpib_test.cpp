// The linux-gpib road against the stand-in libgpib.so.0 (tests/fakes/libgpib)
// with vtxsim's supplies on its bus: the library bound at run time, the
// time-out steps, addressing, serial poll and the errors of the bus.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/visa.h"
#include "platform/visa/session.h"

namespace {

class LinuxGpib : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Read by the stand-in on its first call.
        setenv("VTX_GPIB_STANDIN_BUS", "5,6:1", 1);
        setenv("VTX_VISA_GPIB0", "linux-gpib", 1);
    }
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_)); }
    void TearDown() override { viClose(rm_); }

    ViSession open(const char *name, ViUInt32 timeoutMs = 2000) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(VI_SUCCESS, viOpen(rm_, name, VI_NO_LOCK, 0, &vi));
        EXPECT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs));
        return vi;
    }
    ViStatus write(ViSession vi, const std::string &text) {
        ViUInt32 sent = 0;
        return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                       static_cast<ViUInt32>(text.size()), &sent);
    }
    std::string read(ViSession vi, ViStatus *st) {
        std::string buf(512, '\0');
        ViUInt32 got = 0;
        *st = viRead(vi, reinterpret_cast<ViPBuf>(buf.data()), 512, &got);
        buf.resize(got);
        return buf;
    }
    static int lastTimeoutStep() {
        auto step = reinterpret_cast<int (*)()>(
            dlsym(dlopen("libgpib.so.0", RTLD_NOW), "vtxgpib_standin_last_tmo"));
        return step ? step() : -2;
    }

    ViSession rm_ = VI_NULL;
};

TEST_F(LinuxGpib, SuppliesAnswerAtTheirPrimaryAndSecondaryAddresses) {
    ViStatus st = VI_SUCCESS;
    for (const char *name : {"GPIB0::5::INSTR", "GPIB0::5::0::INSTR", "GPIB0::6::1::INSTR"}) {
        SCOPED_TRACE(name);
        ViSession vi = open(name);
        ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
        EXPECT_EQ("Veltrix Co,VX4000-60-10,SN000001,FW1.07\n", read(vi, &st));
        EXPECT_EQ(VI_SUCCESS, st);  // EOI with the last byte
        viClose(vi);
    }
    // Nobody listens at 7, nor at 6 without its secondary address.
    for (const char *name : {"GPIB0::7::INSTR", "GPIB0::6::INSTR"}) {
        ViSession vi = open(name);
        EXPECT_EQ(VI_ERROR_NLISTENERS, write(vi, "*IDN?")) << name;
        viClose(vi);
    }
}

TEST_F(LinuxGpib, ReadWithNothingToSayTimesOutAndTheSupplyCountsIt) {
    ViSession vi = open("GPIB0::5::INSTR", 100);
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("", read(vi, &st));
    EXPECT_EQ(VI_ERROR_TMO, st);
    ASSERT_EQ(VI_SUCCESS, write(vi, "SYST:ERR?"));
    EXPECT_EQ("-420,\"Query UNTERMINATED\"\n", read(vi, &st));
    viClose(vi);
}

TEST_F(LinuxGpib, SerialPollClearTriggerAndGoToLocal) {
    ViSession vi = open("GPIB0::5::INSTR");
    VtxSessionRef s = vtxvisa_find(vi);
    VtxDeadline soon = vtx_deadline_in(1000);
    ViUInt16 stb = 0xFFFF;
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    ASSERT_EQ(VI_SUCCESS, s->ops->read_stb(s->link, soon, &stb));
    EXPECT_EQ(0x10, stb & 0x10);  // MAV: a reply waits
    EXPECT_EQ(VI_SUCCESS, viClear(vi));
    ASSERT_EQ(VI_SUCCESS, s->ops->read_stb(s->link, soon, &stb));
    EXPECT_EQ(0, stb & 0x10);
    EXPECT_EQ(VI_SUCCESS, s->ops->trigger(s->link, soon));
    EXPECT_EQ(VI_SUCCESS, s->ops->remote_local(s->link, 6, soon));
    // Board-wide REN and lockout are not a device descriptor's to give.
    EXPECT_EQ(VI_ERROR_NSUP_OPER, s->ops->remote_local(s->link, 0, soon));
    viClose(vi);
}

// Each transfer runs with the shortest ibtmo step not below the session's
// time-out (values away from a step's edge: what is left of the time-out
// shrinks while the call is made).
TEST_F(LinuxGpib, TimeOutIsTheShortestStepNotBelowTheSessions) {
    const struct {
        ViUInt32 ms;
        int step;
    } rows[] = {
        {2, 6},      {50, 9},       {300, 10},    {2000, 12},           {5000, 13},
        {20000, 14}, {1000000, 17}, {2000000, 0}, {VI_TMO_INFINITE, 0},
    };
    ViSession vi = open("GPIB0::5::INSTR");
    for (const auto &row : rows) {
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, row.ms));
        ASSERT_EQ(VI_SUCCESS, write(vi, "*CLS"));
        EXPECT_EQ(row.step, lastTimeoutStep()) << row.ms << " ms";
    }
    viClose(vi);
}

TEST_F(LinuxGpib, AMinorThatIsNoBoardIsNotFound) {
    setenv("VTX_VISA_GPIB2", "linux-gpib:3", 1);
    ViSession vi = VI_NULL;
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viOpen(rm_, "GPIB2::5::INSTR", VI_NO_LOCK, 0, &vi));
}

// A slow device whose reply comes after the read gave up, and which a new
// message does not stop: the device clear before the next command empties
// it, so the next query gets its own reply, never the late one.
TEST_F(LinuxGpib, LateReplyIsClearedBeforeTheNextQuery) {
    void *standIn = dlopen("libgpib.so.0", RTLD_NOW);
    ASSERT_TRUE(standIn);
    auto script = reinterpret_cast<void (*)()>(dlsym(standIn, "vtxgpib_standin_script"));
    auto queue = reinterpret_cast<void (*)(const char *, long)>(
        dlsym(standIn, "vtxgpib_standin_queue_reply"));
    auto late = reinterpret_cast<void (*)(int)>(dlsym(standIn, "vtxgpib_standin_set_late"));
    ASSERT_TRUE(script && queue && late);
    script();
    ViSession vi = open("GPIB0::5::INSTR", 300);
    late(500);
    queue("1.5\n", 4);
    ViStatus st = VI_SUCCESS;
    ASSERT_EQ(VI_SUCCESS, write(vi, "SOUR:VOLT?"));
    EXPECT_EQ("", read(vi, &st));
    EXPECT_EQ(VI_ERROR_TMO, st);
    late(0);  // the next queries come while the late reply is still on its way
    for (const char *reply : {"0.25\n", "ID\n", "0.25\n"}) {
        queue(reply, static_cast<long>(std::strlen(reply)));
        ASSERT_EQ(VI_SUCCESS, write(vi, "Q?"));
        EXPECT_EQ(reply, read(vi, &st));
        EXPECT_EQ(VI_SUCCESS, st);
    }
    viClose(vi);
}

}  // namespace
