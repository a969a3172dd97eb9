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

TEST(VtxctlDiagnosis, TheTraceNamesTheCauseOfAFailedConnect) {
    const std::string refused = "127.0.0.1:" + std::to_string(closedPort());
    const Finished f =
        vtxctl({"-v", "open"}, {{"VTX_VISA_LIBRARY", "bundled"}, {"VTX_VISA_GPIB0", refused}});
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_NE(f.err.find("connect \"" + refused + ": Connection refused\""), std::string::npos)
        << f.err;
}

TEST(VtxctlDiagnosis, QueryTimeOutShowsTheSupplysErrorQueue) {
    const Finished f = vtxctl({"--sim", "query", "BOGUS?"});
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_NE(f.err.find("Timeout expired"), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("hint: the supply reports -113,\"Undefined header\""), std::string::npos)
        << f.err;
}

}  // namespace
