// Failures that tell the user their likely cause.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/e2e/vtxctl/vtxctl_fixture.h"

namespace {

using vtxctltest::vtxctl;
using vtxe2e::Finished;

// A loopback port that nothing listens on (bound, then released).
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

TEST(VtxctlDiagnosis, EachOpenFailureHasItsOwnHint) {
    const std::string refused = "127.0.0.1:" + std::to_string(closedPort());
    struct Row {
        const char *name;
        vtxe2e::Environment env;
        std::string hint;
    } rows[] = {
        {"board not configured",
         {{"VTX_VISA_LIBRARY", "bundled"}, {"VTX_VISA_GPIB0", ""}},
         "hint: GPIB board 0 is not configured: set VTX_VISA_GPIB0=HOST:PORT"},
        {"malformed setting",
         {{"VTX_VISA_LIBRARY", "bundled"}, {"VTX_VISA_GPIB0", "bench-gateway"}},
         "hint: VTX_VISA_GPIB0=\"bench-gateway\" is malformed: expected HOST:PORT"},
        {"nothing listening",
         {{"VTX_VISA_LIBRARY", "bundled"}, {"VTX_VISA_GPIB0", refused}},
         "hint: nothing is listening at " + refused + " (VTX_VISA_GPIB0): connection refused"},
        {"no VISA library",
         {{"VTX_VISA_LIBRARY", "/nonexistent/libvisa.so"}},
         "hint: no VISA library found: VTX_VISA_LIBRARY=/nonexistent/libvisa.so cannot be used"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Finished f = vtxctl({"open"}, row.env);
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_EQ(vtxctltest::firstLine(f.err), "vtxctl: open GPIB0::5::0 failed:");
        EXPECT_NE(f.err.find(row.hint), std::string::npos) << f.err;
        EXPECT_EQ(f.err.find("hint:"), f.err.rfind("hint:")) << "one hint only: " << f.err;
    }
}

// Each road of the board setting tells what it found at the other end: a
// missing device, a peer that is not a "++" controller (and what it is
// instead), a controller without the instrument, an unknown VXI-11 device
// name, a missing linux-gpib.
TEST(VtxctlDiagnosis, EachRoadSaysWhatAnsweredAtItsEnd) {
    using vtxtest::SimProcess;
    const SimProcess plain({"--idn", "Other Co,DMM,1,1"});
    const SimProcess twin(
        std::vector<std::string>{});  // a plain socket that answers *IDN? as the supply does
    const SimProcess garbage({"--garbage"});
    const SimProcess silent({"--no-reply"});
    const SimProcess controller({"--serial", "--addresses", "7"});
    const SimProcess rs232({"--rs232", "--idn", "Other Co,DMM,1,1"});
    const SimProcess vxi11({"--vxi11"});
    for (const SimProcess *sim : {&plain, &twin, &garbage, &silent, &controller, &rs232, &vxi11})
        ASSERT_TRUE(sim->ok()) << sim->error();
    const std::string pty = rs232.announced("rs232");
    const std::string mapper = vxi11.announced("portmapper");
    const std::string closedMapper = std::to_string(closedPort());
    struct Row {
        const char *name;
        vtxe2e::Environment env;
        std::string hint;
    } rows[] = {
        {"plain SCPI socket",
         {{"VTX_VISA_GPIB0", plain.gatewayAddress()}},
         "a plain SCPI instrument answered *IDN? at " + plain.gatewayAddress() +
             " (VTX_VISA_GPIB0) (\"Other Co,DMM,1,1\"), not a \"++\" GPIB controller"},
        {"plain SCPI socket with the supply's identity",
         {{"VTX_VISA_GPIB0", twin.gatewayAddress()}},
         "a plain SCPI instrument answered *IDN? at " + twin.gatewayAddress() +
             " (VTX_VISA_GPIB0) (\"Veltrix Co,"},
        {"garbage",
         {{"VTX_VISA_GPIB0", garbage.gatewayAddress()}},
         "answers with bytes that are not text (\"\\x01#@!garbage\")"},
        {"silent peer",
         {{"VTX_VISA_GPIB0", silent.gatewayAddress()}},
         "nothing at " + silent.gatewayAddress() + " (VTX_VISA_GPIB0) answers ++ver or *IDN?"},
        {"controller without the instrument",
         {{"VTX_VISA_GPIB0", "serial:" + controller.announced("serial")}},
         "the controller at " + controller.announced("serial") +
             " (VTX_VISA_GPIB0) answers ++ver (\"vtxsim GPIB-ETHERNET Controller version"},
        {"pty that is not a controller",
         {{"VTX_VISA_GPIB0", "serial:" + pty}},
         "a plain SCPI instrument answered *IDN? at " + pty + " (VTX_VISA_GPIB0)"},
        {"no such serial device",
         {{"VTX_VISA_GPIB0", "serial:/dev/ttyUSB-none"}},
         "no such device /dev/ttyUSB-none (VTX_VISA_GPIB0): is the adapter plugged in?"},
        {"no portmapper",
         {{"VTX_VISA_GPIB0", "vxi11:127.0.0.1"}, {"VTX_VISA_VXI11_PORTMAPPER", closedMapper}},
         "no portmapper at 127.0.0.1:" + closedMapper + " (VTX_VISA_GPIB0): Connection refused"},
        {"unknown VXI-11 device name",
         {{"VTX_VISA_GPIB0", "vxi11:127.0.0.1,hpib7"},
          {"VTX_VISA_VXI11_PORTMAPPER", mapper.substr(mapper.rfind(':') + 1)}},
         "answers, but the link to device hpib7,5,0 failed"},
        {"no linux-gpib",
         {{"VTX_VISA_GPIB0", "linux-gpib"}, {"LD_LIBRARY_PATH", "/nonexistent"}},
         "linux-gpib's libgpib.so.0 cannot be loaded"},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.env.push_back({"VTX_VISA_LIBRARY", "bundled"});
        const Finished f = vtxctl({"--timeout", "500", "open"}, row.env);
        EXPECT_EQ(f.exitCode, 1);
        const std::string::size_type hint = f.err.find("\nhint: ");
        EXPECT_NE(f.err.find(row.hint, hint), std::string::npos) << f.err;
        EXPECT_EQ(hint, f.err.rfind("\nhint:")) << "one hint only: " << f.err;
    }
}

// A refused connect, and a peer that does not answer ++ver as a controller:
// the trace says what happened at the board's first connect.
TEST(VtxctlDiagnosis, TheTraceNamesTheCauseOfAFailedConnect) {
    const vtxtest::SimProcess plain(std::vector<std::string>{});
    ASSERT_TRUE(plain.ok()) << plain.error();
    const std::string refused = "127.0.0.1:" + std::to_string(closedPort());
    const struct {
        std::string board;
        std::string traced;
    } rows[] = {
        {refused, "connect \"" + refused + ": Connection refused\""},
        {plain.gatewayAddress(), "GPIB0 ++ver \"\" status=0xBFFF0F01"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.board);
        const Finished f = vtxctl({"-v", "--timeout", "300", "open"},
                                  {{"VTX_VISA_LIBRARY", "bundled"}, {"VTX_VISA_GPIB0", row.board}});
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_NE(f.err.find(row.traced), std::string::npos) << f.err;
    }
}

// The hint of a timed-out query names what the query caused: an earlier
// command's entry is shown (as a warning) before the query goes out, and the
// -420 that the timed-out read left is named as the read's own.
TEST(VtxctlDiagnosis, QueryTimeOutShowsOnlyWhatTheQueryLeftInTheErrorQueue) {
    const Finished f = vtxctl({"--sim", "--timeout", "500", "write", "FOO", "query", "BOGUS?"});
    EXPECT_EQ(f.exitCode, 1);
    const std::string::size_type failed = f.err.find("vtxctl: query failed:");
    ASSERT_NE(failed, std::string::npos) << f.err;
    EXPECT_LT(f.err.find("warning: the supply's error queue held -113,\"Undefined header\" (left "
                         "by an earlier command)"),
              failed)
        << f.err;
    const std::string hints = f.err.substr(f.err.find("\nhint: ", failed));
    EXPECT_EQ(hints,
              "\nhint: the supply reports -113,\"Undefined header\"\n"
              "hint: left out: the -420 \"Query UNTERMINATED\" that vtxctl's own timed-out read "
              "caused\n");

    // A query of the queue itself is not preceded by a read of it.
    const Finished own = vtxctl({"--sim", "write", "FOO", "query", "SYST:ERR?"});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_NE(own.out.find("-113,\"Undefined header\""), std::string::npos) << own.out;
    EXPECT_EQ(own.err.find("warning"), std::string::npos) << own.err;
}

}  // namespace
