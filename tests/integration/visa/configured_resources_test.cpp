// Configured resources and aliases through libvtxvisa.so: listed beside the
// probed GPIB board, parsed with their alias, opened by alias; a faulty or
// hostile resource file configures nothing, says why in the trace, and
// never hangs the caller.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/scratch_files.h"
#include "tests/integration/visa/library_fixture.h"
#include "tests/integration/visa/loopback_peer.h"

namespace {

// Writes small resource files into a scratch folder and checks what the listing, parsing and
// opening calls make of them. The fixture opens the resource manager first and only then names a
// file that does not exist yet, so a test configures something by calling writeFile before the
// library. Results must follow the file as it is at the time of the call: the last test swaps what
// lies at the path several times under one manager.
class ConfiguredResources : public BundledVisa {
  protected:
    void SetUp() override {
        // The base sets VTX_VISA_RESOURCES to an empty string, so it has to run before the path is
        // set below; run later, it would wipe that path.
        BundledVisa::SetUp();
        dir_ = vtxe2e::scratchDir("rsrc");
        file_ = dir_ + "/resources.conf";
        setenv("VTX_VISA_RESOURCES", file_.c_str(), 1);
    }
    void TearDown() override {
        BundledVisa::TearDown();
        std::error_code ec;
        // This also takes away a FIFO or folder that a stopped test left at file_. With the error
        // code overload a failure is reported below instead of thrown.
        std::filesystem::remove_all(dir_, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next library call. A second call replaces the earlier text.
    void writeFile(const std::string &text) { std::ofstream(file_, std::ios::binary) << text; }

    std::string dir_, file_;
};

TEST_F(ConfiguredResources, ListedBesideTheBoardAndMatchedByAlias) {
    LoopbackPeer gw(LoopbackPeer::Role::gateway);
    // Address 5 now answers the probe and is also named in the file, which is what the listed-once
    // row needs.
    gw.setStatusByte(5, 0);
    setenv("VTX_VISA_GPIB0", ("127.0.0.1:" + std::to_string(gw.port())).c_str(), 1);
    // 10.0.0.1 is never reached: a configured resource is listed, not probed.
    writeFile(
        "# the bench\n"
        "TCPIP::127.0.0.1::INSTR tcpip\n"
        "TCPIP::10.0.0.1::5025::SOCKET\n"
        "GPIB0::5::INSTR supply\n");
    using Names = std::vector<std::string>;
    // Matching ignores case, as "tcp?*" shows, and an alias finds its resource under the full
    // name: "SUPPLY" gives GPIB0::5::INSTR.
    const struct {
        const char *expr;
        ViStatus status;
        Names names;
    } rows[] = {
        // What the file names comes first; a board's instrument it names is listed once.
        {"GPIB?*", VI_SUCCESS, {"GPIB0::5::INSTR", "GPIB0::INTFC"}},
        {"TCPIP?*",
         VI_SUCCESS,
         {"TCPIP0::127.0.0.1::inst0::INSTR", "TCPIP0::10.0.0.1::5025::SOCKET"}},
        {"?*SOCKET", VI_SUCCESS, {"TCPIP0::10.0.0.1::5025::SOCKET"}},
        {"tcp?*",
         VI_SUCCESS,
         {"TCPIP0::127.0.0.1::inst0::INSTR", "TCPIP0::10.0.0.1::5025::SOCKET"}},
        {"SUPPLY", VI_SUCCESS, {"GPIB0::5::INSTR"}},
        {"scope", VI_ERROR_RSRC_NFOUND, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.expr);
        ViStatus st = VI_SUCCESS;
        EXPECT_EQ(row.names, find(row.expr, &st));
        EXPECT_EQ(row.status, st);
    }
}

TEST_F(ConfiguredResources, ParseGivesTheAliasAndTheResourceBehindIt) {
    writeFile("TCPIP::127.0.0.1::INSTR tcpip\nTCPIP::127.0.0.1::5025::SOCKET\n");
    // The alias comes back as the file spells it, whether asked for as "TCPIP" or by the full
    // name. "GPIB::5" is not in the file and still parses, so only a word that is neither a name
    // nor an alias fails.
    const struct {
        const char *name;
        ViStatus status;
        const char *expanded, *alias;
    } rows[] = {
        {"tcpip", VI_SUCCESS, "TCPIP0::127.0.0.1::inst0::INSTR", "tcpip"},
        {"TCPIP", VI_SUCCESS, "TCPIP0::127.0.0.1::inst0::INSTR", "tcpip"},
        {"tcpip0::127.0.0.1::inst0::instr", VI_SUCCESS, "TCPIP0::127.0.0.1::inst0::INSTR", "tcpip"},
        {"TCPIP::127.0.0.1::5025::SOCKET", VI_SUCCESS, "TCPIP0::127.0.0.1::5025::SOCKET", ""},
        {"GPIB::5", VI_SUCCESS, "GPIB0::5::INSTR", ""},
        {"scope", VI_ERROR_INV_RSRC_NAME, "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The 9 here and the "x" in alias are values no row expects, so a call that leaves its
        // outputs alone is noticed.
        ViUInt16 type = 0, number = 9;
        char cls[VI_FIND_BUFLEN] = "", expanded[VI_FIND_BUFLEN] = "", alias[VI_FIND_BUFLEN] = "x";
        EXPECT_EQ(row.status, v().parseRsrcEx(rm_, row.name, &type, &number, cls, expanded, alias));
        // This call fills type and number again, so the check for 0 below sees the number it gave.
        EXPECT_EQ(row.status, v().parseRsrc(rm_, row.name, &type, &number));
        if (row.status != VI_SUCCESS) continue;
        EXPECT_STREQ(row.expanded, expanded);
        EXPECT_STREQ(row.alias, alias);
        EXPECT_EQ(0, number);
    }
}

TEST_F(ConfiguredResources, AnAliasOpensItsResource) {
    LoopbackPeer peer(LoopbackPeer::Role::instrument);
    // The port is known only once the peer exists, so the file is built after it.
    writeFile("TCPIP::127.0.0.1::" + std::to_string(peer.port()) + "::SOCKET bench.psu\n");
    peer.queueReply("VTX,4000\n");
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, open("bench.psu", &vi));
    EXPECT_EQ(VI_SUCCESS, write(vi, "*IDN?\n"));
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ("VTX,4000\n", read(vi, &st));
    char name[VI_FIND_BUFLEN] = "";
    // The session reports the full name with its board number, not the alias it was opened by.
    EXPECT_EQ(VI_SUCCESS, v().getAttribute(vi, VI_ATTR_RSRC_NAME, name));
    EXPECT_EQ("TCPIP0::127.0.0.1::" + std::to_string(peer.port()) + "::SOCKET", std::string(name));
    EXPECT_EQ(VI_SUCCESS, v().close(vi));
    // An alias has to match whole: "bench" is only the start of "bench.psu".
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, open("bench", &vi));
}

TEST_F(ConfiguredResources, AFaultyFileConfiguresNothingAndSaysWhy) {
    writeFile("TCPIP::127.0.0.1::INSTR tcpip\n\nTCPIP::127.0.0.2::INSTR tcpip\n");
    ViStatus st = VI_SUCCESS;
    // The first line is valid by itself, yet it is not listed either: one fault drops the whole
    // file.
    EXPECT_TRUE(find("TCPIP?*", &st).empty());
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, st);
    ViSession vi = VI_NULL;
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, open("tcpip", &vi));
    const std::string trace = vtxe2e::readFile(lib().tracePath);
    EXPECT_NE(std::string::npos, trace.find(file_ + ":3: alias named twice")) << trace;

    // What is no regular file is refused at once: a FIFO nobody writes would
    // block a reader, a folder reads as nothing.
    std::remove(file_.c_str());
    // mkfifo fails on a path that exists, hence the removal before it.
    ASSERT_EQ(0, mkfifo(file_.c_str(), 0600));
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, open("tcpip", &vi));
    std::remove(file_.c_str());
    ASSERT_EQ(0, mkdir(file_.c_str(), 0700));
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, open("tcpip", &vi));
    EXPECT_NE(std::string::npos,
              vtxe2e::readFile(lib().tracePath).find(file_ + ":0: not a regular file"));

    // A missing file is no fault: nothing is configured, nothing is traced.
    rmdir(file_.c_str());
    // Only what is traced from here on is searched, so the messages of the earlier steps do not
    // count.
    const std::size_t before = vtxe2e::readFile(lib().tracePath).size();
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, open("tcpip", &vi));
    EXPECT_EQ(std::string::npos,
              vtxe2e::readFile(lib().tracePath).substr(before).find("resource file"));
}

}  // namespace
