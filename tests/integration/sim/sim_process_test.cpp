// vtxsim as a process: fault options, the traffic log, signals, --once,
// several clients, the controller's protocol, bursts of connections and
// running out of descriptors (on the plain and the VXI-11 listeners),
// profiles and the command line.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

#include "platform/visa.h"
#include "platform/visa_binding.h"
#include "platform/wire/onc_rpc_xdr.h"
#include "tests/integration/sim/sim_channel.h"
#include "tests/support/tcp_client.h"
#include "vtx_version.h"

namespace vtxtest {
namespace {

std::vector<std::string> readLines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file in the test's temporary folder, named after the running test.
std::string tempPath(const std::string &name) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string file = std::string("vtxsim_") + info->name() + "_" + name;
    for (char &c : file)
        if (c == '/') c = '_';
    // Removed when the test process ends, so no log outlives its test.
    static std::vector<std::string> created;
    if (created.empty())
        std::atexit([] {
            for (const std::string &path : created) std::remove(path.c_str());
        });
    created.push_back(::testing::TempDir() + file);
    return created.back();
}

// Microseconds since midnight UTC of a log line's timestamp.
long long logMicros(const std::string &line) {
    int h = 0, m = 0, s = 0;
    long long us = 0;
    std::sscanf(line.c_str() + 11, "%d:%d:%d.%lld", &h, &m, &s, &us);
    return ((h * 60LL + m) * 60 + s) * 1000000 + us;
}

// Runs vtxsim with `args` to its end; returns its exit status and its
// standard output.
std::pair<int, std::string> runSim(const std::string &args) {
    std::string command = std::string(simPath()) + " " + args + " 2>/dev/null";
    FILE *out = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the test's own command
    if (!out) return {-1, ""};
    std::string text;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    int status = pclose(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A simulator started with `args` and one raw client connected to it.
struct RawSession {
    explicit RawSession(const std::vector<std::string> &args) : sim(args) {
        if (sim.ok()) client.connect(sim.host(), sim.port());
    }
    bool ok() const { return sim.ok() && client.connected(); }

    SimProcess sim;
    TcpClient client;
};

// Fault options seen through every transport.
class SimFaults : public ::testing::TestWithParam<Transport> {
  protected:
    std::unique_ptr<Channel> startAndOpen(std::vector<std::string> args) {
        if (isGateway(GetParam())) args.push_back("--gateway");
        sim_ = std::make_unique<SimProcess>(args);
        EXPECT_TRUE(sim_->ok()) << sim_->error();
        if (!sim_->ok()) return nullptr;
        std::string error;
        auto channel = openChannel(GetParam(), *sim_, 5, &error);
        EXPECT_TRUE(channel) << error;
        return channel;
    }
    std::unique_ptr<SimProcess> sim_;
};

TEST_P(SimFaults, NoReplyLeavesTheReadToTimeOut) {
    auto channel = startAndOpen({"--no-reply"});
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->query("*IDN?", 300), std::nullopt);
    EXPECT_EQ(channel->query("SYST:ERR?", 300), std::nullopt);
}

TEST_P(SimFaults, GarbageReplacesEveryReply) {
    auto channel = startAndOpen({"--garbage"});
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->query("MEAS:VOLT?"), "\x01#@!garbage\n");
    EXPECT_EQ(channel->query("OUTP?"), "\x01#@!garbage\n");
}

TEST_P(SimFaults, DelayHoldsEveryReplyBack) {
    const std::string log = tempPath("log");
    auto channel = startAndOpen({"--delay-ms", "300", "--log", log});
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->query("SOUR:VOLT?"), "+0.00000E+00\n");
    sim_->stop();
    // The log stamps the query's arrival and the reply's departure.
    long long received = -1, sent = -1;
    for (const std::string &line : readLines(log)) {
        if (line.find("<- \"SOUR:VOLT?\"") != std::string::npos) received = logMicros(line);
        if (line.find("-> \"+0.00000E+00\\n\"") != std::string::npos) sent = logMicros(line);
    }
    ASSERT_GE(received, 0);
    ASSERT_GE(sent, 0);
    long long elapsed = sent - received;
    if (elapsed < 0) elapsed += 86400LL * 1000000;  // the reply left after midnight
    EXPECT_GE(elapsed, 300000);
}

INSTANTIATE_TEST_SUITE_P(Transports, SimFaults, ::testing::ValuesIn(availableTransports()),
                         [](const auto &info) { return transportName(info.param); });

// --drop-after counts messages on a plain socket; the messages before the
// drop are all carried out and answered. (The bundled VISA reconnects after a
// drop, so the close itself is seen on a raw connection.)
TEST(SimProcessTest, DropAfterClosesTheConnectionAfterNMessages) {
    RawSession raw({"--drop-after", "3"});
    ASSERT_TRUE(raw.ok()) << raw.sim.error();
    TcpClient &client = raw.client;
    ASSERT_TRUE(client.send("SOUR:VOLT 2\nSOUR:VOLT?\n*IDN?\n*IDN?\n"));
    EXPECT_EQ(client.readLine(), "+2.00000E+00");
    EXPECT_TRUE(client.readLine());
    EXPECT_EQ(client.readLine(), std::nullopt);
    EXPECT_TRUE(client.waitClosed());
}

TEST(SimProcessTest, LongGarbageOverrunsAReplyBuffer) {
    RawSession raw({"--garbage=long"});
    ASSERT_TRUE(raw.ok()) << raw.sim.error();
    TcpClient &client = raw.client;
    auto reply = client.query("*IDN?");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 2000u);
    EXPECT_EQ(reply->find_first_of("0123456789"), std::string::npos);
}

TEST(SimProcessTest, LogRecordsEveryMessageWithTimeAndAddress) {
    const std::string socketLog = tempPath("socket");
    const std::string gatewayLog = tempPath("gateway");
    {
        RawSession raw({"--log", socketLog});
        ASSERT_TRUE(raw.ok()) << raw.sim.error();
        TcpClient &client = raw.client;
        ASSERT_TRUE(client.query("*IDN?"));
        ASSERT_TRUE(client.send("SOUR:VOLT 1\x01\n"));
        ASSERT_TRUE(client.query("SYST:ERR?"));  // the simulator has read all before it stops
    }
    {
        RawSession raw({"--gateway", "--addresses", "5,7:2", "--log", gatewayLog});
        ASSERT_TRUE(raw.ok()) << raw.sim.error();
        TcpClient &client = raw.client;
        ASSERT_TRUE(client.send("++addr 7 98\n*IDN?\n++trg\n++llo\n++loc\n++read eoi\n"));
        ASSERT_TRUE(client.readLine());
    }
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
    struct Row {
        const std::string *log;
        std::string pattern;
    };
    const Row rows[] = {
        {&socketLog, "socket 127\\.0\\.0\\.1:\\d+ connected"},
        {&socketLog, R"(socket <- "\*IDN\?")"},
        {&socketLog, R"(socket -> "Veltrix Co,VX4000-60-10,SN000001,FW1\.07\\n")"},
        {&socketLog, R"(socket <- "SOUR:VOLT 1\\x01")"},  // bytes escaped, one line each
        {&gatewayLog, R"(gateway <- "\+\+addr 7 98")"},
        {&gatewayLog, R"(gpib 7:2 <- "\*IDN\?")"},
        {&gatewayLog, R"(gateway <- "\+\+read eoi")"},
        {&gatewayLog, R"(gpib 7:2 -> "Veltrix Co.*\\n")"},
        {&gatewayLog, "gpib 7:2 remote"},
        {&gatewayLog, "gpib 7:2 trigger 1"},
        {&gatewayLog, "gpib 7:2 remote with lockout"},
        {&gatewayLog, "gpib 7:2 local with lockout"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pattern);
        std::regex pattern(stamp + row.pattern);
        bool found = false;
        for (const std::string &line : readLines(*row.log))
            found = found || std::regex_match(line, pattern);
        EXPECT_TRUE(found);
    }
}

// The gateway's own rules, spoken raw: read-after-write, escaped data bytes,
// a message that ends only at its line feed when EOI is off, and an address
// where no supply listens.
TEST(SimProcessTest, GatewayFollowsTheControllerProtocol) {
    RawSession raw({"--gateway"});
    ASSERT_TRUE(raw.ok()) << raw.sim.error();
    TcpClient &client = raw.client;
    // ++auto 1: a query's reply comes without ++read; an escaped '+' is data.
    ASSERT_TRUE(client.send("++auto 1\nSOUR:VOLT \x1b+4\x1b\n\nSOUR:VOLT?\x1b\n\n"));
    EXPECT_EQ(client.readLine(), "+4.00000E+00");
    // ++eoi 0, ++eos 3: the end of a line is no end of message, a line feed is.
    ASSERT_TRUE(client.send("++auto 0\n++eoi 0\n++eos 3\n*IDN\n?\x1b\n\n++read eoi\n"));
    EXPECT_EQ(client.readLine(), "Veltrix Co,VX4000-60-10,SN000001,FW1.07");
    // Nobody at 9: the read ends with nothing, and the gateway goes on.
    ASSERT_TRUE(client.send("++eoi 1\n++addr 9\n*IDN?\n++read eoi\n++addr\n"));
    EXPECT_EQ(client.readLine(), "9\r");
    // ++clr drops the addressed supply's unread reply.
    ASSERT_TRUE(client.send("++addr 5\n*IDN?\n++clr\n++read eoi\nOUTP?\n++read eoi\n"));
    EXPECT_EQ(client.readLine(), "STOP");
}

TEST(SimProcessTest, TermAndIntStopCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        RawSession raw({});  // a client still connected does not keep it alive
        ASSERT_TRUE(raw.ok()) << raw.sim.error();
        TcpClient &client = raw.client;
        ASSERT_TRUE(client.query("*IDN?"));
        ::kill(raw.sim.pid(), sig);
        EXPECT_EQ(raw.sim.waitExit(5000), 0);
    }
}

TEST(SimProcessTest, OnceExitsWhenTheFirstClientLeaves) {
    SimProcess sim({"--once"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    TcpClient first, second;
    ASSERT_TRUE(first.connect(sim.host(), sim.port()));
    ASSERT_TRUE(first.query("*IDN?"));
    ASSERT_TRUE(second.connect(sim.host(), sim.port()));
    ASSERT_TRUE(second.query("*IDN?"));
    EXPECT_EQ(sim.waitExit(200), std::nullopt);
    first.close();
    EXPECT_EQ(sim.waitExit(5000), 0);
}

// A LAN instrument keeps its state across connections; with
// --fresh-per-connection every connection gets a supply of its own.
TEST(SimProcessTest, PlainSocketStateOutlivesTheConnection) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh per connection" : "one supply");
        SimProcess sim(fresh ? std::vector<std::string>{"--fresh-per-connection"}
                             : std::vector<std::string>{});
        ASSERT_TRUE(sim.ok()) << sim.error();
        {
            TcpClient first;
            ASSERT_TRUE(first.connect(sim.host(), sim.port()));
            ASSERT_TRUE(first.sendLine("SOUR:VOLT 9"));
            EXPECT_EQ(first.query("SOUR:VOLT?"), "+9.00000E+00");
        }
        TcpClient second;
        ASSERT_TRUE(second.connect(sim.host(), sim.port()));
        EXPECT_EQ(second.query("SOUR:VOLT?"), fresh ? "+0.00000E+00" : "+9.00000E+00");
    }
}

// The controller's own replies, byte for byte, and what it does on the bus:
// CR LF after every "++" reply (instrument data passes unchanged), the
// version in the shape clients look for, serial poll with MAV and RQS, SRQ.
TEST(SimProcessTest, ControllerRepliesAndSerialPoll) {
    RawSession raw({"--gateway", "--addresses", "5,6"});
    ASSERT_TRUE(raw.ok()) << raw.sim.error();
    TcpClient &client = raw.client;
    ASSERT_TRUE(client.send("++ver\n++addr\n++read_tmo_ms\n++savecfg\n++srq\n"));
    EXPECT_EQ(client.readLine(),
              "vtxsim GPIB-ETHERNET Controller version " VTX_VERSION_STRING "\r");
    for (const char *reply : {"5\r", "3000\r", "1\r", "0\r"}) EXPECT_EQ(client.readLine(), reply);
    // A query whose reply is never read: MAV, and with MAV enabled in the
    // SRE, RQS and SRQ until the poll.
    ASSERT_TRUE(
        client.send("++eos 3\n*SRE 16\x1b\n\n*IDN?\x1b\n\n++srq\n++spoll\n++srq\n++spoll 5\n"));
    for (const char *reply : {"1\r", "80\r", "0\r", "16\r"}) EXPECT_EQ(client.readLine(), reply);
    // The other supply is polled by its address; nobody at 9 answers nothing.
    ASSERT_TRUE(client.send("++spoll 9\n++spoll 6\n"));
    EXPECT_EQ(client.readLine(), "0\r");
    // The unread reply is still there for a read, then gone (-420 next time).
    ASSERT_TRUE(client.send("++read eoi\n++read eoi\nSYST:ERR?\x1b\n\n++read eoi\n"));
    EXPECT_EQ(client.readLine(), "Veltrix Co,VX4000-60-10,SN000001,FW1.07");
    EXPECT_EQ(client.readLine(), "-420,\"Query UNTERMINATED\"");
}

// The controller gives up at its read time-out: nothing is read, nothing is
// sent late, and the reply stays in the supply until the next command
// discards it (so it is never taken for the next query's answer).
TEST(SimProcessTest, ReadTimeOutLeavesALateReplyInTheSupply) {
    RawSession raw({"--gateway", "--delay-ms", "300"});
    ASSERT_TRUE(raw.ok()) << raw.sim.error();
    TcpClient &client = raw.client;
    ASSERT_TRUE(client.send("++eos 3\n++read_tmo_ms 50\n*IDN?\x1b\n\n++read eoi\n"));
    EXPECT_EQ(client.readLine(500), std::nullopt) << "nothing within, or after, the time-out";
    ASSERT_TRUE(client.send("++read_tmo_ms 3000\nOUTP?\x1b\n\n++read eoi\n"));
    EXPECT_EQ(client.readLine(), "STOP");
    ASSERT_TRUE(client.send("SYST:ERR?\x1b\n\n++read eoi\n"));
    EXPECT_EQ(client.readLine(), "-410,\"Query INTERRUPTED\"");
}

// CPU time (user + system) of a process, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

constexpr std::uint32_t kLinkXid = 7;

// create_link for "inst0" on the VXI-11 core channel.
bool askForLink(TcpClient &client) {
    std::string call;
    rpc_begin_call(kLinkXid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11CreateLink, &call);
    for (std::uint32_t word : {0u, 0u, 0u}) xdr_put_u32(word, &call);  // client id, no lock
    xdr_put_opaque("inst0", 5, &call);
    rpc_end_record(&call);
    return client.send(call);
}

// True when the reply to askForLink came and made the link.
bool linkMade(TcpClient &client) {
    std::optional<std::string> mark = client.readBytes(4);
    if (!mark) return false;
    std::uint32_t length = 0;
    for (char byte : *mark) length = (length << 8) | static_cast<unsigned char>(byte);
    length &= 0x7FFFFFFFu;
    std::optional<std::string> body = length <= 1024 ? client.readBytes(length) : std::nullopt;
    if (!body) return false;
    std::string bytes = *mark + *body, record;
    XdrReader results{};
    Vxi11LinkReply link{};
    return rpc_take_record(&bytes, 1024, &record) == RpcTake::record &&
           rpc_open_reply(record, kLinkXid, &results) == VI_SUCCESS &&
           vxi11_get_link_reply(&results, &link) && link.error == kVxi11ErrNone;
}

bool askForOutput(TcpClient &client) {
    return client.sendLine("OUTP?");
}

bool outputAnswered(TcpClient &client) {
    return client.readLine() == "STOP";
}

// A server's listener, with one request and its answer that show a client
// connected to it is served.
struct ListenerRow {
    const char *name;
    std::vector<std::string> args;
    bool (*ask)(TcpClient &client);
    bool (*answered)(TcpClient &client);
};

void PrintTo(const ListenerRow &row, std::ostream *os) {
    *os << row.name;
}

class SimListener : public ::testing::TestWithParam<ListenerRow> {};

// A burst of clients, all waiting in the listen queue at once, is served.
TEST_P(SimListener, BurstOfConnectionsIsAccepted) {
    SimProcess sim(GetParam().args);
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 500; ++i) {
        clients.push_back(std::make_unique<TcpClient>());
        ASSERT_TRUE(clients.back()->connect(sim.host(), sim.port())) << "connection " << i;
        ASSERT_TRUE(GetParam().ask(*clients.back()));
    }
    int answered = 0;
    for (auto &client : clients) answered += GetParam().answered(*client);
    EXPECT_EQ(answered, 500);
}

// Out of descriptors the simulator neither spins nor drops the clients that
// wait: once descriptors are free again, they are served.
TEST_P(SimListener, OutOfDescriptorsWaitsWithoutSpinning) {
    SimProcess sim(GetParam().args);
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The soft limit only: the hard one could not be raised again.
    rlimit old{};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, nullptr, &old), 0) << std::strerror(errno);
    rlimit low{16, old.rlim_max};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 24; ++i) {
        clients.push_back(std::make_unique<TcpClient>());
        ASSERT_TRUE(clients.back()->connect(sim.host(), sim.port()));
    }
    long before = cpuTicks(sim.pid());
    usleep(1000 * 1000);
    long spent = cpuTicks(sim.pid()) - before;
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 4) << "CPU ticks in one second with clients waiting";
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &old, nullptr), 0) << std::strerror(errno);
    int answered = 0;
    for (auto &client : clients)
        answered += GetParam().ask(*client) && GetParam().answered(*client);
    EXPECT_EQ(answered, 24);
}

// The plain socket, and the VXI-11 core channel (the port SimProcess reports
// with --vxi11).
INSTANTIATE_TEST_SUITE_P(Servers, SimListener,
                         ::testing::Values(ListenerRow{"Socket", {}, askForOutput, outputAnswered},
                                           ListenerRow{"Vxi11", {"--vxi11"}, askForLink, linkMade}),
                         [](const auto &info) { return std::string(info.param.name); });

// Serial poll through the bundled VISA: viReadSTB on a GPIB resource sends
// "++spoll" and must read the controller's CR LF ended reply as the status
// byte. Looked up by name, as a client binds it.
TEST(SimProcessTest, BundledVisaReadsTheStatusByte) {
    using ReadStb = ViStatus (*)(ViSession, ViUInt16 *);
    void *visa = dlopen(VTX_TEST_VISA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(visa, nullptr) << dlerror();
    auto readStb = reinterpret_cast<ReadStb>(dlsym(visa, "viReadSTB"));
    if (!readStb && dlclose(visa) == 0)
        GTEST_SKIP() << "the bundled VISA does not export viReadSTB yet (the VISA surface for "
                        "PyVISA adds it)";
    SimProcess sim({"--gateway"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    setenv("VTX_VISA_GPIB0", sim.gatewayAddress().c_str(), 1);
    VtxVisaOps ops{};
    vtxvisa_resolve_ops(visa, &ops);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(ops.openDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(ops.open(rm, "GPIB0::5::INSTR", 0, 0, &vi), VI_SUCCESS);
    const char query[] = "*SRE 16;*IDN?";
    ViUInt32 count = 0;
    ASSERT_EQ(ops.write(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &count),
              VI_SUCCESS);
    ViUInt16 stb = 0;
    EXPECT_EQ(readStb(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 16 + 64) << "MAV, and RQS for it";
    EXPECT_EQ(readStb(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 16) << "the first poll cleared RQS";
    ops.close(rm);
    dlclose(visa);
}

TEST(SimProcessTest, VersionHelpAndProfileExitZero) {
    struct Row {
        std::string args;
        std::string start;  // what standard output begins with
    };
    const Row rows[] = {
        {"--version", std::string("vtxsim ") + VTX_VERSION_STRING + "\n"},
        {"--help", "usage: vtxsim"},
        {"-h", "usage: vtxsim"},
        {"--print-profile", "{"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        auto [status, out] = runSim(row.args);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.rfind(row.start, 0), 0u) << out;
    }
}

// A profile describes the bench: what --print-profile writes is a valid
// starting point, and each supply takes its own values.
TEST(SimProcessTest, ProfileDescribesTheBench) {
    const std::string path = tempPath("profile.json");
    {
        std::ofstream out(path);
        out << R"({"seed": 3, "supply": {"ratedVolts": 30, "voltProtection": 20},
                   "bench": [{"address": "5"},
                             {"address": "6:1", "idn": "Other,X,1,2", "ratedAmps": 2.5}]})";
    }
    SimProcess sim({"--gateway", "--profile", path});
    ASSERT_TRUE(sim.ok()) << sim.error();
    TcpClient client;
    ASSERT_TRUE(client.connect(sim.host(), sim.port()));
    auto ask = [&](const std::string &address, const std::string &query) {
        client.send("++eos 3\n++addr " + address + "\n" + query + "\x1b\n\n++read eoi\n");
        return client.readLine(address == "6" ? 300 : 5000).value_or("<none>");
    };
    EXPECT_EQ(ask("5", "VOLT?MAX"), "+3.00000E+01");
    EXPECT_EQ(ask("5", "VOLT:PROT?"), "+2.00000E+01");
    EXPECT_EQ(ask("6 97", "*IDN?"), "Other,X,1,2");
    EXPECT_EQ(ask("6 97", "CURR?MAX"), "+2.50000E+00");
    EXPECT_EQ(ask("6 97", "VOLT?MAX"), "+3.00000E+01");
    EXPECT_EQ(ask("6", "*IDN?"), "<none>") << "6 without a secondary address is nobody";

    const std::string printed = tempPath("printed.json");
    // NOLINTNEXTLINE(cert-env33-c): the build's own simulator and a temporary path
    ASSERT_EQ(std::system((std::string(simPath()) + " --print-profile > " + printed).c_str()), 0);
    SimProcess fromPrinted({"--gateway", "--profile", printed});
    EXPECT_TRUE(fromPrinted.ok()) << fromPrinted.error();
}

// Thousands of queries in one burst arrive in a few reads; none of the
// replies may be lost on the way.
TEST(SimProcessTest, PipelinedQueriesAreAllAnswered) {
    RawSession raw({});
    ASSERT_TRUE(raw.ok()) << raw.sim.error();
    std::string burst;
    for (int i = 0; i < 5000; ++i) burst += "OUTP?\n";
    ASSERT_TRUE(raw.client.send(burst));
    int replies = 0;
    while (raw.client.readLine(5000) == "STOP")
        if (++replies == 5000) break;
    EXPECT_EQ(replies, 5000);
}

TEST(SimProcessTest, ClientThatHalfClosesStillGetsItsReplies) {
    RawSession raw({"--delay-ms", "50"});
    ASSERT_TRUE(raw.ok()) << raw.sim.error();
    TcpClient &client = raw.client;
    ASSERT_TRUE(client.send("*IDN?\nOUTP?\n"));
    client.shutdownSend();
    EXPECT_TRUE(client.readLine());
    EXPECT_EQ(client.readLine(), "STOP");
    EXPECT_TRUE(client.waitClosed());
}

TEST(SimProcessTest, BadCommandLinesExitWithStatus2) {
    const std::vector<std::string> rows = {
        "--bogus",
        "--listen nowhere",
        "--listen 127.0.0.1:70000",
        "--rated-volts -1",
        "--load-ohms 0",
        "--addresses 5,31",
        "--addresses 5,5",
        "--delay-ms soon",
        "--garbage=loud",
        "--once=1",
        "--drop-after",
        "stray",
        "--noise-ppm -1",
        "--seed x",
        "--profile /nonexistent/profile.json",
        "--profile /dev/null",
        "--profile /dev/null --idn X",
        "--version=1",
        "-x",
        "--addresses 5 --addresses 6",
        "--listen 127.0.0.1:0 --listen 127.0.0.1:0",
    };
    for (const std::string &args : rows) {
        SCOPED_TRACE(args);
        std::string command = std::string(simPath()) + " " + args + " 2>&1 >/dev/null";
        FILE *out = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the test's own rows
        ASSERT_NE(out, nullptr);
        std::string message;
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, out)) message.append(buf, n);
        int status = pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_EQ(message.rfind("vtxsim: ", 0), 0u) << message;
    }
}

// Profiles that are not plain, small, sane files and modes that cannot serve
// together are usage errors that say what is wrong and where; none of them
// blocks (a FIFO with no writer included).
TEST(SimProcessTest, UnsafeProfilesAndModePairsAreRefusedWithTheReason) {
    const std::string dir = tempPath("folder");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string fifo = tempPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto write = [](const std::string &name, const std::string &text) {
        std::string path = tempPath(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const std::string longIdn =
        write("long.json", R"({"supply": {"idn": ")" + std::string(2049, 'x') + R"("}})");
    const std::string nulIdn = write(
        "nul.json", R"({"bench": [{"address": "5"}, {"address": "6", "idn": "Veltrix\u0000Co"}]})");
    const std::string huge = write("huge.json", std::string(2 << 20, ' ') + "{}");
    const struct Row {
        std::string args;
        std::string message;
    } rows[] = {
        {"--profile " + dir, "profile \"" + dir + "\" is a directory"},
        {"--profile " + fifo, "profile \"" + fifo + "\" is not a regular file"},
        {"--profile " + longIdn, "\"supply\": \"idn\" is 2049 bytes long (at most 2048)"},
        {"--profile " + nulIdn, "\"bench\" entry 2: \"idn\" holds the control byte 0x00"},
        {"--profile " + huge, "is larger than 1048576 bytes"},
        {"--idn " + std::string(3000, 'x'), "is 3000 bytes long (at most 2048)"},
        {"--vxi11 --serial", "--vxi11 serves the supplies over VXI-11"},
        {"--gateway --vxi11", "--vxi11 serves the supplies over VXI-11"},
        {"--serial --fresh-per-connection", "--fresh-per-connection is for the plain socket"},
        {"--portmapper 127.0.0.1:0", "--portmapper needs --vxi11"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.substr(0, 80));
        // The time limit turns a vtxsim that blocks into a failure, not a hang.
        const std::string command =
            "timeout 10 " + std::string(simPath()) + " " + row.args + " 2>&1 >/dev/null";
        FILE *out = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the test's own rows
        ASSERT_NE(out, nullptr);
        std::string message;
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, out)) message.append(buf, n);
        const int status = pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_EQ(message.rfind("vtxsim: ", 0), 0u) << message;
        EXPECT_NE(message.find(row.message), std::string::npos) << message;
        EXPECT_LT(message.size(), 300u) << "the message stays short";
    }
}

}  // namespace
}  // namespace vtxtest
