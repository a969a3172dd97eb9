// vtxctl visa: the VISA library alone, on every road vtxsim serves. The
// simulator's log shows what reached the instrument: only what the verbs sent.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <regex>

#include "tests/e2e/vtxctl/vtxctl_fixture.h"

namespace {

using vtxctltest::vtxctl;
using vtxe2e::Finished;

struct Road {
    const char *name;
    std::vector<std::string> simArgs;
    std::string instrument;  // how the log names the instrument's side
};

// A simulator of one road with its log, the resource of its supply and the
// environment that reaches it.
struct RoadSim {
    explicit RoadSim(const Road &road)
        : logPath(vtxctltest::scratchDir() + "/sim.log"), sim(withLog(road.simArgs, logPath)) {
        env = {{"VTX_VISA_LIBRARY", "bundled"}};
        const std::string pm = sim.announced("portmapper");
        if (!pm.empty()) {
            env.push_back({"VTX_VISA_VXI11_PORTMAPPER", pm.substr(pm.rfind(':') + 1)});
            resource = "TCPIP::127.0.0.1::INSTR";
        } else if (road.simArgs.empty()) {
            resource = sim.socketResource();
        } else {
            env.push_back({"VTX_VISA_GPIB0", sim.gatewayAddress()});
            resource = "GPIB0::5::INSTR";
        }
    }
    static std::vector<std::string> withLog(std::vector<std::string> args, const std::string &p) {
        args.insert(args.end(), {"--log", p});
        return args;
    }
    // The messages the instrument received, in order.
    std::vector<std::string> received(const std::string &instrument) const {
        std::vector<std::string> out;
        const std::regex line(instrument + " <- \"([^\"]*)\"");
        for (const std::string &l : vtxctltest::lines(vtxctltest::readFile(logPath))) {
            std::smatch m;
            if (std::regex_search(l, m, line)) out.push_back(m[1]);
        }
        return out;
    }
    std::string logPath;
    vtxtest::SimProcess sim;
    vtxe2e::Environment env;
    std::string resource;
};

const Road kRoads[] = {
    {"socket", {}, "socket"},
    {"gateway", {"--gateway", "--addresses", "5"}, "gpib 5"},
    {"vxi11", {"--vxi11"}, "inst0"},
};

TEST(VtxctlVisa, EveryVerbOnEveryRoadSendsOnlyItsOwnMessages) {
    struct Row {
        std::vector<std::string> args;  // after "-q visa"; "R" is the resource
        std::string out;
        bool onSocket;  // a reply left on a closed socket is gone, so no read in a later run
    } rows[] = {
        {{"query", "R", "*IDN?"}, "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n", true},
        {{"write", "R", "SOUR:VOLT 2.5"}, "", true},
        {{"write", "R", "SOUR:VOLT?"}, "", false},
        {{"read", "R"}, "+2.50000E+00\n", false},
        {{"query", "R", "SOUR:VOLT?"}, "+2.50000E+00\n", true},
        {{"idn", "R"}, "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n", true},
        {{"stb", "R"}, "0 (0x00)\n", true},
        {{"clear", "R"}, "", true},
        {{"trigger", "R"}, "", true},
    };
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        RoadSim sim(road);
        ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
        const bool socket = road.simArgs.empty();
        for (const Row &row : rows) {
            if (socket && !row.onSocket) continue;
            std::vector<std::string> args = {"-q", "visa"};
            for (const std::string &a : row.args) args.push_back(a == "R" ? sim.resource : a);
            SCOPED_TRACE(row.args[0]);
            const Finished f = vtxctl(args, sim.env);
            EXPECT_EQ(f.exitCode, 0) << f.err;
            EXPECT_EQ(f.out, row.out);
        }
        // No reset, no identity check of an open, no stand-by: the verbs' messages
        // alone (a serial poll and trigger are bus operations except on a socket).
        std::vector<std::string> expected = {"*IDN?", "SOUR:VOLT 2.5", "SOUR:VOLT?", "SOUR:VOLT?",
                                             "*IDN?"};
        if (socket) expected = {"*IDN?", "SOUR:VOLT 2.5", "SOUR:VOLT?", "*IDN?", "*STB?", "*TRG"};
        EXPECT_EQ(sim.received(road.instrument), expected);
    }
}

TEST(VtxctlVisa, InfoListAndJsonName) {
    RoadSim sim(kRoads[1]);
    ASSERT_TRUE(sim.sim.ok()) << sim.sim.error();
    const Finished info =
        vtxctl({"--json", "--timeout", "700", "visa", "info", "gpib0::5"}, sim.env);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json object = nlohmann::json::parse(info.out);
    EXPECT_EQ(object.at("command"), "visa info");
    EXPECT_EQ(object.at("resource"), "GPIB0::5::INSTR");
    EXPECT_EQ(object.at("interface"), "GPIB");
    EXPECT_EQ(object.at("primary"), 5);
    EXPECT_EQ(object.at("timeout_ms"), 700);

    const Finished list = vtxctl({"-q", "visa", "list", "GPIB0::?*"}, sim.env);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "GPIB0::INTFC\nGPIB0::5::INSTR\n");
    const Finished none = vtxctl({"--json", "visa", "list", "ASRL99::INSTR"}, sim.env);
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(nlohmann::json::parse(none.out).at("resources"), nlohmann::json::array());
}

TEST(VtxctlVisa, FailuresAndUsage) {
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::string errStart;
    } rows[] = {
        {{"visa"}, 2, "vtxctl: visa needs a verb"},
        {{"visa", "poke", "GPIB0::5"}, 2, "vtxctl: visa: unknown verb 'poke'"},
        {{"visa", "query", "GPIB0::5"}, 2, "vtxctl: visa query needs RESOURCE TEXT"},
        {{"visa", "read", "GPIB0::5", "extra"}, 2, "vtxctl: visa read needs RESOURCE"},
        {{"visa", "idn", "NOT A RESOURCE"}, 1, "vtxctl: open NOT A RESOURCE failed:\n"},
        {{"--timeout", "0", "visa", "list"}, 2, "vtxctl: --timeout needs milliseconds"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.back());
        const Finished f = vtxctl(row.args, {{"VTX_VISA_LIBRARY", "bundled"}});
        EXPECT_EQ(f.exitCode, row.exitCode) << f.err;
        EXPECT_EQ(f.err.rfind(row.errStart, 0), 0u) << f.err;
    }
}

// A peer that accepts connections and never answers.
class SilentPeer {
  public:
    SilentPeer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), len) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentPeer() { close(fd_); }
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string socketResource() const {
        return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET";
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A silent instrument gives up after the time-out asked for, through the VISA
// commands and through the plug-in alike (the bound proves no hang, not speed).
TEST(VtxctlVisa, TimeoutBoundsEveryCommandThatTalks) {
    SilentPeer peer;
    const vtxe2e::Environment env = {{"VTX_VISA_LIBRARY", "bundled"},
                                     {"VTX_VISA_GPIB0", peer.endpoint()}};
    // A silent "++" road fails the open once the time-out has passed: what
    // does not answer ++ver is no controller.
    const std::string notController = "is not a \"++\" controller";
    const struct {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"--timeout", "300", "visa", "query", peer.socketResource(), "*IDN?"}, "Timeout expired"},
        {{"--timeout", "300", "visa", "read", "GPIB0::5::INSTR"}, notController},
        {{"--timeout", "300", "read-voltage"}, notController},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.back());
        const auto start = std::chrono::steady_clock::now();
        const Finished f = vtxctl(row.args, env);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(f.exitCode, 1) << f.out << f.err;
        EXPECT_NE(f.err.find(row.says), std::string::npos) << f.err;
        // Below both defaults (the VISA library's 2 s, the driver's 5 s).
        EXPECT_LT(took, std::chrono::milliseconds(1500));
    }
}

}  // namespace
