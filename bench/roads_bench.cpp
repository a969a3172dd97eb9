// The raw query ("*IDN?" and its reply) on each road to a GPIB supply,
// through the bundled VISA (libvtxvisa.so, dlopen'd) and through a bare
// client of the same road, in alternation against the same peer:
//   serial      vtxsim --serial on a pseudo-terminal; the bare client writes
//               the data line and "++read eoi" in one write and reads the line
//   vxi11       vtxsim --vxi11, device inst0; the bare client is one
//               device_write and one device_read on a link of its own, with
//               the project's XDR codec and blocking socket calls
//   hislip      vtxsim --hislip; the bare client is one DataEnd and the
//               response's messages on a session of its own, with the
//               project's HiSLIP codec and blocking socket calls
//   linux_gpib  the stand-in libgpib.so.0 (LD_LIBRARY_PATH, as bench/run.sh
//               sets it); the bare client is ibwrt and ibrd on its own
//               descriptor
// and, on the stream roads (SOCKET, the "++" controller on the LAN and on a
// pseudo-terminal), how long a query takes to fail while vtxsim is stalled
// (SIGSTOP), against the session's time-out, and whether the query after it
// wakes gets its own reply.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/interleave.h"
#include "bench/visa_client.h"
#include "platform/wire/hislip_protocol.h"
#include "platform/wire/onc_rpc_xdr.h"
#include "tests/support/sim_process.h"

namespace {

const char kQuery[] = "*IDN?";

// ---- Serial: a raw pseudo-terminal.

int openRawTty(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return -1;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0 ? fd : -1;
}

bool writeAll(int fd, const std::string &bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The reply is the only thing the controller sends: read until its line feed.
bool readLine(int fd, std::string *line) {
    line->clear();
    char buf[512];
    while (line->empty() || line->back() != '\n') {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        line->append(buf, static_cast<std::size_t>(n));
    }
    line->pop_back();
    return true;
}

bool bareSerialQuery(int fd, std::string *reply) {
    return writeAll(fd, std::string(kQuery) + "\n++read eoi\n") && readLine(fd, reply);
}

// ---- VXI-11: one link on a blocking connection to the core channel.

struct BareVxi11 {
    int fd = -1;
    std::string inbox;
    std::uint32_t xid = 0;
    std::int32_t lid = 0;
};

bool vxi11Call(BareVxi11 &c, std::string *message, XdrReader *results, std::string *record) {
    rpc_end_record(message);
    if (send(c.fd, message->data(), message->size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message->size()))
        return false;
    RpcTake took;
    while ((took = rpc_take_record(&c.inbox, 1 << 20, record)) == RpcTake::needMore) {
        char buf[4096];
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        c.inbox.append(buf, static_cast<std::size_t>(n));
    }
    return took == RpcTake::record && rpc_open_reply(*record, c.xid, results) == VI_SUCCESS;
}

bool bareVxi11Link(BareVxi11 &c, int port) {
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(c.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return false;
    std::string message, record;
    rpc_begin_call(++c.xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11CreateLink, &message);
    for (std::uint32_t w : {1u, 0u, 0u}) xdr_put_u32(w, &message);
    xdr_put_opaque("inst0", 5, &message);
    XdrReader results{};
    Vxi11LinkReply link{};
    if (!vxi11Call(c, &message, &results, &record) || !vxi11_get_link_reply(&results, &link))
        return false;
    c.lid = link.lid;
    return link.error == 0;
}

bool bareVxi11Query(BareVxi11 &c, std::string *reply) {
    std::string message, record;
    rpc_begin_call(++c.xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DeviceWrite, &message);
    for (std::uint32_t w : {static_cast<std::uint32_t>(c.lid), 5000u, 0u, kVxi11FlagEnd})
        xdr_put_u32(w, &message);
    xdr_put_opaque(kQuery, sizeof kQuery - 1, &message);
    XdrReader results{};
    if (!vxi11Call(c, &message, &results, &record)) return false;
    rpc_begin_call(++c.xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DeviceRead, &message);
    for (std::uint32_t w : {static_cast<std::uint32_t>(c.lid), 512u, 5000u, 0u, 0u, 0u})
        xdr_put_u32(w, &message);
    Vxi11ReadReply read{};
    if (!vxi11Call(c, &message, &results, &record) || !vxi11_get_read_reply(&results, 512, &read) ||
        read.error != 0)
        return false;
    reply->assign(read.data, read.len);
    return true;
}

// ---- HiSLIP: a session of its own, both channels on blocking connections;
// a query is one DataEnd and the messages of its response.

struct BareHislip {
    int sync = -1, async = -1;
    std::string inbox;
    std::uint32_t id = kHislipFirstMessageId;
};

int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

bool hislipSend(int fd, std::uint8_t type, std::uint32_t parameter, const std::string &payload) {
    std::string out;
    hislip_append(type, 0, parameter, payload.data(), payload.size(), &out);
    return writeAll(fd, out);
}

bool hislipReceive(int fd, std::string *inbox, HislipMessage *m) {
    HislipTake took;
    while ((took = hislip_take(inbox, 1 << 20, m)) == HislipTake::needMore) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        inbox->append(buf, static_cast<std::size_t>(n));
    }
    return took == HislipTake::message;
}

bool bareHislipOpen(BareHislip &c, int port) {
    HislipMessage m;
    std::string asyncIn;
    c.sync = connectLoopback(port);
    if (c.sync < 0 ||
        !hislipSend(c.sync, kHislipInitialize, hislip_initialize_parameter(kHislipVersion10, "BB"),
                    "hislip0") ||
        !hislipReceive(c.sync, &c.inbox, &m) || m.header.type != kHislipInitializeResponse)
        return false;
    c.async = connectLoopback(port);
    return c.async >= 0 &&
           hislipSend(c.async, kHislipAsyncInitialize, hislip_lower(m.header.parameter), "") &&
           hislipReceive(c.async, &asyncIn, &m) && m.header.type == kHislipAsyncInitializeResponse;
}

bool bareHislipQuery(BareHislip &c, std::string *reply) {
    reply->clear();
    HislipMessage m;
    if (!hislipSend(c.sync, kHislipDataEnd, c.id, std::string(kQuery) + "\n")) return false;
    c.id = hislip_next_id(c.id);
    do {
        if (!hislipReceive(c.sync, &c.inbox, &m)) return false;
        *reply += m.payload;
    } while (m.header.type != kHislipDataEnd);
    return true;
}

// ---- linux-gpib: the stand-in's calls, found as the transport finds them.

struct BareGpib {
    int (*ibdev)(int, int, int, int, int, int) = nullptr;
    int (*ibwrt)(int, const void *, long) = nullptr;
    int (*ibrd)(int, void *, long) = nullptr;
    long (*ThreadIbcntl)() = nullptr;
    int ud = -1;
};

bool bareGpibOpen(BareGpib &g) {
    void *lib = dlopen("libgpib.so.0", RTLD_NOW);
    if (!lib) return false;
    g.ibdev = reinterpret_cast<decltype(g.ibdev)>(dlsym(lib, "ibdev"));
    g.ibwrt = reinterpret_cast<decltype(g.ibwrt)>(dlsym(lib, "ibwrt"));
    g.ibrd = reinterpret_cast<decltype(g.ibrd)>(dlsym(lib, "ibrd"));
    g.ThreadIbcntl = reinterpret_cast<decltype(g.ThreadIbcntl)>(dlsym(lib, "ThreadIbcntl"));
    const int kT3s = 12;
    if (g.ibdev && g.ibwrt && g.ibrd && g.ThreadIbcntl) g.ud = g.ibdev(0, 5, 0, kT3s, 1, 0);
    return g.ud >= 0;
}

bool bareGpibQuery(BareGpib &g, std::string *reply) {
    const int kErr = 0x8000;
    char buf[512];
    if (g.ibwrt(g.ud, kQuery, sizeof kQuery - 1) & kErr) return false;
    if (g.ibrd(g.ud, buf, sizeof buf) & kErr) return false;
    reply->assign(buf, static_cast<std::size_t>(g.ThreadIbcntl()));
    return true;
}

// ---- The benchmarks.

void measure(benchmark::State &state, const char *bareName, std::function<bool()> bare,
             const std::string &resource) {
    vtxbench::VisaClient visa;
    std::string why, reply;
    if (vtxbench::visaOpen(visa, VTX_BENCH_OUT_DIR, resource, &why) < VI_SUCCESS) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<vtxbench::QueryPath> paths = {
        {"visa", [&] { return vtxbench::visaQuery(visa, kQuery, &reply) >= VI_SUCCESS; }},
        {bareName, std::move(bare)},
    };
    vtxbench::measureInterleaved(state, paths, 25, 100);
    vtxbench::visaClose(visa);
}

void BM_RoadRawQuery_Serial(benchmark::State &state) {
    vtxtest::SimProcess sim({"--serial"});
    int fd = sim.ok() ? openRawTty(sim.announced("serial")) : -1;
    std::string reply;
    if (fd < 0 || !writeAll(fd, "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++addr 5\n")) {
        state.SkipWithError("vtxsim --serial cannot be reached");
        return;
    }
    setenv("VTX_VISA_GPIB7", ("serial:" + sim.announced("serial")).c_str(), 1);
    measure(
        state, "bare_pty", [&] { return bareSerialQuery(fd, &reply); }, "GPIB7::5::INSTR");
    close(fd);
}
BENCHMARK(BM_RoadRawQuery_Serial)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoadRawQuery_Vxi11(benchmark::State &state) {
    vtxtest::SimProcess sim({"--vxi11"});
    BareVxi11 bare;
    std::string reply;
    if (!sim.ok() || !bareVxi11Link(bare, sim.port())) {
        state.SkipWithError("vtxsim --vxi11 cannot be reached");
        return;
    }
    std::string pm = sim.announced("portmapper");
    setenv("VTX_VISA_VXI11_PORTMAPPER", pm.substr(pm.rfind(':') + 1).c_str(), 1);
    measure(
        state, "bare_vxi11", [&] { return bareVxi11Query(bare, &reply); },
        "TCPIP::127.0.0.1::INSTR");
    close(bare.fd);
}
BENCHMARK(BM_RoadRawQuery_Vxi11)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoadRawQuery_Hislip(benchmark::State &state) {
    vtxtest::SimProcess sim({"--hislip"});
    BareHislip bare;
    std::string reply;
    if (!sim.ok() || !bareHislipOpen(bare, sim.port())) {
        state.SkipWithError("vtxsim --hislip cannot be reached");
        return;
    }
    measure(
        state, "bare_hislip", [&] { return bareHislipQuery(bare, &reply); },
        "TCPIP::127.0.0.1::hislip0," + std::to_string(sim.port()) + "::INSTR");
    close(bare.sync);
    close(bare.async);
}
BENCHMARK(BM_RoadRawQuery_Hislip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoadRawQuery_LinuxGpib(benchmark::State &state) {
    BareGpib bare;
    std::string reply;
    if (!bareGpibOpen(bare)) {
        state.SkipWithError("no libgpib.so.0 (run with LD_LIBRARY_PATH at the stand-in)");
        return;
    }
    setenv("VTX_VISA_GPIB8", "linux-gpib", 1);
    measure(
        state, "bare_libgpib", [&] { return bareGpibQuery(bare, &reply); }, "GPIB8::5::INSTR");
}
BENCHMARK(BM_RoadRawQuery_LinuxGpib)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- A stalled peer: the time a failing query takes, against its time-out.

constexpr ViUInt32 kStallTimeoutMs = 200;
constexpr int kStalledQueries = 5;

// One road of the stall benchmark: vtxsim's mode ("" for a plain socket)
// and the board number of a "++" road.
void measureStall(benchmark::State &state, const std::string &mode, const char *board) {
    vtxtest::SimProcess sim(mode.empty() ? std::vector<std::string>{} : std::vector{mode});
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    std::string resource = sim.socketResource();
    if (!mode.empty()) {
        const std::string road =
            mode == "--serial" ? "serial:" + sim.announced("serial") : sim.gatewayAddress();
        setenv((std::string("VTX_VISA_GPIB") + board).c_str(), road.c_str(), 1);
        resource = std::string("GPIB") + board + "::5::INSTR";
    }
    vtxbench::VisaClient visa;
    std::string why, reply;
    if (vtxbench::visaOpen(visa, VTX_BENCH_OUT_DIR, resource, &why) < VI_SUCCESS ||
        !visa.ops.setAttribute ||
        visa.ops.setAttribute(visa.instrument, VI_ATTR_TMO_VALUE, kStallTimeoutMs) < VI_SUCCESS) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<double> failMs;
    int wrong = 0;
    for (auto _ : state) {
        kill(sim.pid(), SIGSTOP);
        for (int i = 0; i < kStalledQueries; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const ViStatus st = vtxbench::visaQuery(visa, kQuery, &reply);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            failMs.push_back(took.count());
            wrong += st >= VI_SUCCESS;  // a stalled peer cannot have answered
        }
        kill(sim.pid(), SIGCONT);
        state.SetIterationTime(0);
    }
    const bool recovered = vtxbench::visaQuery(visa, kQuery, &reply) >= VI_SUCCESS &&
                           reply.rfind("Veltrix Co,", 0) == 0;
    std::sort(failMs.begin(), failMs.end());
    state.counters["timeout_ms"] = kStallTimeoutMs;
    state.counters["fail_median_ms"] = failMs[failMs.size() / 2];
    state.counters["fail_max_ms"] = failMs.back();
    state.counters["wrong_successes"] = wrong;
    state.counters["recovered"] = recovered ? 1 : 0;
    vtxbench::visaClose(visa);
}

void BM_StalledQueryFails_Socket(benchmark::State &state) {
    measureStall(state, "", "");
}
void BM_StalledQueryFails_LanGateway(benchmark::State &state) {
    measureStall(state, "--gateway", "9");
}
void BM_StalledQueryFails_SerialGateway(benchmark::State &state) {
    measureStall(state, "--serial", "10");
}
BENCHMARK(BM_StalledQueryFails_Socket)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StalledQueryFails_LanGateway)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StalledQueryFails_SerialGateway)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
