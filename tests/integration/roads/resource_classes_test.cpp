// What belongs to each resource class, against vtxsim on each road: the
// attributes of each class (and only those), the 488.2 strings and the bytes
// waiting on a serial port, instruments found at secondary addresses, and
// serial ports named outside /dev.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa.h"
#include "tests/support/sim_process.h"
#include "tests/support/visa_io.h"

namespace {

// The library reads its trace setting once, at its first use.
const std::string kTrace = [] {
    std::string path = testing::TempDir() + "resource_classes." + std::to_string(getpid());
    setenv("VTX_VISA_TRACE", path.c_str(), 1);
    return path;
}();

std::string fileText(const std::string &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string portmapperPort(const vtxtest::SimProcess &sim) {
    std::string pm = sim.announced("portmapper");
    return pm.substr(pm.rfind(':') + 1);
}

class ResourceClasses : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_)); }
    void TearDown() override { viClose(rm_); }

    ViSession open(const std::string &name) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(VI_SUCCESS, viOpen(rm_, name.c_str(), VI_NO_LOCK, 0, &vi)) << name;
        if (vi != VI_NULL) viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000);
        return vi;
    }

    ViStatus write(ViSession vi, const std::string &text) { return vtxtest::visaWrite(vi, text); }
    std::string read(ViSession vi, ViUInt32 count, ViStatus *st) {
        return vtxtest::visaRead(vi, count, st);
    }

    std::vector<std::string> find(const char *expr) {
        std::vector<std::string> names;
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        char desc[VI_FIND_BUFLEN] = "";
        if (viFindRsrc(rm_, expr, &list, &count, desc) < VI_SUCCESS) return names;
        names.push_back(desc);
        while (names.size() < count && viFindNext(list, desc) == VI_SUCCESS) names.push_back(desc);
        viClose(list);
        return names;
    }

    ViSession rm_ = VI_NULL;
};

// One session of each class; every class-bound attribute is supported where
// it belongs and VI_ERROR_NSUP_ATTR elsewhere, to get and to set alike.
TEST_F(ResourceClasses, EachClassHasItsOwnAttributesOnly) {
    vtxtest::SimProcess socketSim, vxi11({"--vxi11"}), gateway({"--gateway"}), rs232({"--rs232"});
    ASSERT_TRUE(socketSim.ok() && vxi11.ok() && gateway.ok() && rs232.ok());
    setenv("VTX_VISA_VXI11_PORTMAPPER", portmapperPort(vxi11).c_str(), 1);
    setenv("VTX_VISA_GPIB1", ("vxi11:" + vxi11.host()).c_str(), 1);
    setenv("VTX_VISA_GPIB2", gateway.gatewayAddress().c_str(), 1);
    enum { kSocket, kVxi11Instr, kGpibOnVxi11, kGpib, kAsrl, kClasses };
    const ViSession vi[kClasses] = {open(socketSim.socketResource()),
                                    open("TCPIP::127.0.0.1::inst0::INSTR"), open("GPIB1::5::INSTR"),
                                    open("GPIB2::5::INSTR"),
                                    open("ASRL" + rs232.announced("rs232") + "::INSTR")};
    constexpr ViStatus Y = VI_SUCCESS, N = VI_ERROR_NSUP_ATTR;
    const struct {
        const char *name;
        ViAttr attr;
        ViStatus get[kClasses];
    } rows[] = {
        {"GPIB_PRIMARY_ADDR", VI_ATTR_GPIB_PRIMARY_ADDR, {N, N, Y, Y, N}},
        {"GPIB_SECONDARY_ADDR", VI_ATTR_GPIB_SECONDARY_ADDR, {N, N, Y, Y, N}},
        {"GPIB_READDR_EN", VI_ATTR_GPIB_READDR_EN, {N, N, Y, Y, N}},
        {"GPIB_UNADDR_EN", VI_ATTR_GPIB_UNADDR_EN, {N, N, Y, Y, N}},
        {"GPIB_REN_STATE", VI_ATTR_GPIB_REN_STATE, {N, N, Y, Y, N}},
        {"TCPIP_ADDR", VI_ATTR_TCPIP_ADDR, {Y, Y, N, N, N}},
        {"TCPIP_HOSTNAME", VI_ATTR_TCPIP_HOSTNAME, {Y, Y, N, N, N}},
        {"TCPIP_DEVICE_NAME", VI_ATTR_TCPIP_DEVICE_NAME, {N, Y, N, N, N}},
        {"TCPIP_PORT", VI_ATTR_TCPIP_PORT, {Y, N, N, N, N}},
        {"TCPIP_NODELAY", VI_ATTR_TCPIP_NODELAY, {Y, N, N, N, N}},
        {"TCPIP_KEEPALIVE", VI_ATTR_TCPIP_KEEPALIVE, {Y, N, N, N, N}},
        {"ASRL_BAUD", VI_ATTR_ASRL_BAUD, {N, N, N, N, Y}},
        {"ASRL_END_OUT", VI_ATTR_ASRL_END_OUT, {N, N, N, N, Y}},
        {"ASRL_AVAIL_NUM", VI_ATTR_ASRL_AVAIL_NUM, {N, N, N, N, Y}},
        {"TRIG_ID", VI_ATTR_TRIG_ID, {N, Y, Y, Y, Y}},
        {"RSRC_MANF_ID", VI_ATTR_RSRC_MANF_ID, {Y, Y, Y, Y, Y}},
    };
    for (const auto &row : rows) {
        for (int c = 0; c < kClasses; ++c) {
            SCOPED_TRACE(std::string(row.name) + " on class " + std::to_string(c));
            char value[256] = "";
            EXPECT_EQ(row.get[c], viGetAttribute(vi[c], row.attr, value));
            // A class without the attribute refuses it whatever the value.
            if (row.get[c] == N) {
                EXPECT_EQ(N, viSetAttribute(vi[c], row.attr, 0));
            }
        }
    }
    char text[256] = "";
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi[kVxi11Instr], VI_ATTR_TCPIP_ADDR, text));
    EXPECT_STREQ("127.0.0.1", text);
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi[kVxi11Instr], VI_ATTR_TCPIP_DEVICE_NAME, text));
    EXPECT_STREQ("inst0", text);
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi[kVxi11Instr], VI_ATTR_TCPIP_HOSTNAME, text));
    EXPECT_STREQ("", text);  // numeric: no reverse look-up
    ViUInt16 manf = 0;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(rm_, VI_ATTR_RSRC_MANF_ID, &manf));
    EXPECT_EQ(0x3FFF, manf);
    EXPECT_EQ(VI_ERROR_ATTR_READONLY, viSetAttribute(vi[kGpib], VI_ATTR_RSRC_MANF_ID, 1));
    ViInt16 trig = 0;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi[kGpib], VI_ATTR_TRIG_ID, &trig));
    EXPECT_EQ(VI_TRIG_SW, trig);
    EXPECT_EQ(VI_SUCCESS, viSetAttribute(vi[kGpib], VI_ATTR_TRIG_ID, static_cast<ViAttrState>(-1)));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, viSetAttribute(vi[kGpib], VI_ATTR_TRIG_ID, 0));  // TTL0
}

// A serial instrument speaks the 488.2 strings when asked to, each ended
// once, whether the port ends writes itself or not; the bytes waiting count
// what the port holds, read or not yet.
TEST_F(ResourceClasses, SerialStringsProtocolAndBytesWaiting) {
    const std::string log = testing::TempDir() + "resource_classes_sim." + std::to_string(getpid());
    vtxtest::SimProcess sim({"--rs232", "--log", log});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ViSession vi = open("ASRL" + sim.announced("rs232") + "::INSTR");
    ViUInt16 stb = 0xFFFF;
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viReadSTB(vi, &stb));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS));
    for (ViUInt16 endOut : {VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR}) {
        SCOPED_TRACE(endOut);
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, endOut));
        EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
        EXPECT_LE(stb, 255);
        EXPECT_EQ(VI_SUCCESS, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    }
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE));
    const std::string identity = "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n";
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?\n"));
    ViUInt32 waiting = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &waiting) == VI_SUCCESS &&
           waiting < identity.size() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(identity.size(), waiting);
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("Veltr", read(vi, 5, &st));
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &waiting));
    EXPECT_EQ(identity.size() - 5, waiting);
    EXPECT_EQ(identity.substr(5), read(vi, 511, &st));
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &waiting));
    EXPECT_EQ(0u, waiting);
    EXPECT_EQ(VI_ERROR_ATTR_READONLY, viSetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, 0));
    viClose(vi);
    sim.stop();
    // Two of each string reached the supply, none doubled into an empty message.
    const std::string seen = fileText(log);
    std::remove(log.c_str());
    for (const char *command : {"\"*STB?\"", "\"*TRG\""}) {
        std::size_t n = 0;
        for (std::size_t at = seen.find(command); at != std::string::npos;
             at = seen.find(command, at + 1))
            ++n;
        EXPECT_EQ(2u, n) << command << " in\n" << seen;
    }
    EXPECT_EQ(std::string::npos, seen.find(" \"\"")) << seen;
}

// A supply at a secondary address is found when its primary address is named
// for the search and does not answer by itself; one that answers at its
// primary address gets no search of its secondaries.
TEST_F(ResourceClasses, ListingFindsTheSecondaryAddressesAskedFor) {
    vtxtest::SimProcess sim({"--gateway", "--addresses", "5,6:2"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    setenv("VTX_VISA_GPIB3", sim.gatewayAddress().c_str(), 1);
    setenv("VTX_VISA_GPIB3_SECONDARIES", "5,6", 1);
    EXPECT_EQ((std::vector<std::string>{"GPIB3::5::INSTR", "GPIB3::6::2::INSTR"}),
              find("GPIB3::?*INSTR"));
    unsetenv("VTX_VISA_GPIB3_SECONDARIES");
    ViSession vi = open("GPIB3::6::2::INSTR");
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(0u, read(vi, 511, &st).rfind("Veltrix Co,", 0));
    viClose(vi);
    unsetenv("VTX_VISA_GPIB3");
}

// A pseudo-terminal's link outside /dev (as socat makes one) is a serial
// port like any other, for an ASRL resource and for a board's "++"
// controller; a path that is no character device is refused and the trace
// says so.
TEST_F(ResourceClasses, SerialPortsOutsideDevAreCharacterDevices) {
    std::string dir = testing::TempDir() + "vtxserialXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir.data()));
    vtxtest::SimProcess rs232({"--rs232"}), controller({"--serial"});
    ASSERT_TRUE(rs232.ok() && controller.ok());
    const std::string asrlLink = dir + "/ttyV0", gatewayLink = dir + "/ttyV1";
    const std::string plainFile = dir + "/notatty";
    ASSERT_EQ(0, symlink(rs232.announced("rs232").c_str(), asrlLink.c_str()));
    ASSERT_EQ(0, symlink(controller.announced("serial").c_str(), gatewayLink.c_str()));
    std::ofstream(plainFile) << "x";

    ViSession vi = open("ASRL" + asrlLink + "::INSTR");
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(0u, read(vi, 511, &st).rfind("Veltrix Co,", 0));
    viClose(vi);
    setenv("VTX_VISA_GPIB4", ("serial:" + gatewayLink).c_str(), 1);
    vi = open("GPIB4::5::INSTR");
    ASSERT_EQ(VI_SUCCESS, write(vi, "*IDN?"));
    EXPECT_EQ(0u, read(vi, 511, &st).rfind("Veltrix Co,", 0));
    viClose(vi);

    ViSession refused = VI_NULL;
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND,
              viOpen(rm_, ("ASRL" + plainFile + "::INSTR").c_str(), VI_NO_LOCK, 0, &refused));
    setenv("VTX_VISA_GPIB4", ("serial:" + plainFile).c_str(), 1);
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viOpen(rm_, "GPIB4::5::INSTR", VI_NO_LOCK, 0, &refused));
    unsetenv("VTX_VISA_GPIB4");
    const std::string trace = fileText(kTrace);
    EXPECT_NE(std::string::npos, trace.find("ASRL" + plainFile + "::INSTR: " + plainFile +
                                            " is not a character device"))
        << trace;
    EXPECT_NE(std::string::npos,
              trace.find("VTX_VISA_GPIB4: " + plainFile + " is not a character device"))
        << trace;
    for (const std::string &path : {asrlLink, gatewayLink, plainFile}) unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
