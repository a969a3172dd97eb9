#include "tools/vtxsim/options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>

#include "tools/vtxsim/profile.h"
#include "tools/vtxsim/scpi_number.h"

namespace vtxsim {
namespace {

std::optional<long> parseLong(std::string_view text, long low, long high) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// A positive finite real, written as on the supply's wire (locale-free).
std::optional<double> parsePositive(std::string_view text) {
    auto value = parseNrf(text);
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

// "HOST:PORT" with a numeric IPv4 host ("localhost" is 127.0.0.1).
bool parseListen(std::string_view text, SimOptions &options) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string host(text.substr(0, colon));
    if (host == "localhost") host = "127.0.0.1";
    in_addr addr{};
    auto port = parseLong(text.substr(colon + 1), 0, 65535);
    if (!port || inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
    options.host = host;
    options.port = static_cast<int>(*port);
    return true;
}

// "5,6:1,7": primary addresses 0..30, each with an optional secondary 0..30.
bool parseAddresses(std::string_view text, SimOptions &options) {
    std::vector<GpibAddress> addresses;
    while (true) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        auto colon = item.find(':');
        auto primary = parseLong(item.substr(0, colon), 0, 30);
        std::optional<long> secondary = -1;
        if (colon != std::string_view::npos) secondary = parseLong(item.substr(colon + 1), 0, 30);
        if (!primary || !secondary) return false;
        GpibAddress address{static_cast<int>(*primary), static_cast<int>(*secondary)};
        for (const GpibAddress &known : addresses)
            if (known == address) return false;
        addresses.push_back(address);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    options.addresses = addresses;
    return true;
}

using Apply = std::string (*)(std::string_view value, SimOptions &options);

std::string positive(std::string_view value, double &into) {
    auto real = parsePositive(value);
    if (!real) return " (expected a positive number)";
    into = *real;
    return "";
}

std::string upToAMillion(std::string_view value, double &into) {
    auto real = parseNrf(value);
    if (!real || *real < 0 || *real > 1e6) return " (expected a number from 0 to 1000000)";
    into = *real;
    return "";
}

std::string wholeNumber(std::string_view value, long low, long &into) {
    auto number = parseLong(value, low, 86400000);
    if (!number) return " (expected a whole number)";
    into = *number;
    return "";
}

std::string nonEmpty(std::string_view value, std::string &into) {
    into = std::string(value);
    return value.empty() ? " (expected a file name)" : "";
}

// One option of the command line. `apply` takes the option's value (empty
// for a flag) and returns "" or what is wrong with the value; it is given
// only a value that getopt_long accepted for `argument`.
struct SimOption {
    const char *name;
    int argument;       // no_argument, required_argument or optional_argument
    bool shapesSupply;  // a profile gives it instead
    Apply apply;
};

// Every option of vtxsim: a new option is one row (and its field of
// SimOptions, and its checks in checkModes when it is a mode).
const SimOption kSimOptions[] = {
    {"help", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.help = true), std::string(); }},
    {"version", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.version = true), std::string(); }},
    {"listen", required_argument, false,
     [](std::string_view v, SimOptions &o) {
         return std::string(parseListen(v, o) ? "" : " (expected IPV4-ADDRESS:PORT)");
     }},
    {"gateway", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.gateway = true), std::string(); }},
    {"serial", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.gateway = o.serial = true), std::string(); }},
    {"rs232", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.rs232 = true), std::string(); }},
    {"vxi11", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.vxi11 = true), std::string(); }},
    {"hislip", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.hislip = true), std::string(); }},
    {"portmapper", required_argument, false,
     [](std::string_view v, SimOptions &o) {
         SimOptions where;
         if (!parseListen(v, where)) return std::string(" (expected IPV4-ADDRESS:PORT)");
         o.portmapperHost = where.host;
         o.portmapperPort = where.port;
         return std::string();
     }},
    {"addresses", required_argument, true,
     [](std::string_view v, SimOptions &o) {
         return std::string(parseAddresses(v, o) ? ""
                                                 : " (expected e.g. 5,6:1 with addresses 0..30)");
     }},
    {"idn", required_argument, true,
     [](std::string_view v, SimOptions &o) {
         // The "*IDN?" reply goes out as one short line of text.
         if (std::string fault = idnFault(v); !fault.empty()) return ": it " + fault;
         o.supply.idn = std::string(v);
         return std::string();
     }},
    {"rated-volts", required_argument, true,
     [](std::string_view v, SimOptions &o) { return positive(v, o.supply.ratings.volts); }},
    {"rated-amps", required_argument, true,
     [](std::string_view v, SimOptions &o) { return positive(v, o.supply.ratings.amps); }},
    {"load-ohms", required_argument, true,
     [](std::string_view v, SimOptions &o) { return positive(v, o.supply.ratings.loadOhms); }},
    {"noise-ppm", required_argument, true,
     [](std::string_view v, SimOptions &o) {
         return upToAMillion(v, o.supply.imperfections.noisePpm);
     }},
    {"settle-ms", required_argument, true,
     [](std::string_view v, SimOptions &o) {
         return upToAMillion(v, o.supply.imperfections.settleMs);
     }},
    {"seed", required_argument, false,
     [](std::string_view v, SimOptions &o) {
         auto number = parseLong(v, 0, LONG_MAX);
         if (!number) return std::string(" (expected a whole number)");
         o.seed = static_cast<std::uint64_t>(*number);
         return std::string();
     }},
    {"profile", required_argument, false,
     [](std::string_view v, SimOptions &o) { return nonEmpty(v, o.profilePath); }},
    {"print-profile", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.printProfile = true), std::string(); }},
    {"fresh-per-connection", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.freshPerConnection = true), std::string(); }},
    {"message-store", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.supply.messageStore = true), std::string(); }},
    {"delay-ms", required_argument, false,
     [](std::string_view v, SimOptions &o) {
         long ms = 0;
         std::string error = wholeNumber(v, 0, ms);
         o.faults.delayMs = static_cast<int>(ms);
         return error;
     }},
    {"no-reply", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.faults.noReply = true), std::string(); }},
    {"garbage", optional_argument, false,
     [](std::string_view v, SimOptions &o) {
         o.faults.garbage = v == "long" ? Garbage::Long : Garbage::Short;
         return std::string(v.empty() || v == "short" || v == "long" ? ""
                                                                     : " (expected short or long)");
     }},
    {"drop-after", required_argument, false,
     [](std::string_view v, SimOptions &o) { return wholeNumber(v, 1, o.faults.dropAfter); }},
    {"log", required_argument, false,
     [](std::string_view v, SimOptions &o) { return nonEmpty(v, o.logPath); }},
    {"once", no_argument, false,
     [](std::string_view, SimOptions &o) { return (o.once = true), std::string(); }},
};
constexpr int kOptionCount = sizeof kSimOptions / sizeof kSimOptions[0];

// The combinations of modes that cannot serve together.
std::string checkModes(const SimOptions &options) {
    if (options.rs232 && (options.gateway || options.vxi11))
        return "vtxsim: --rs232 serves the supply itself; it cannot be combined with --gateway, "
               "--serial or --vxi11";
    if (options.vxi11 && options.gateway)
        return "vtxsim: --vxi11 serves the supplies over VXI-11; it cannot be combined with "
               "--gateway or --serial";
    if (options.freshPerConnection && (options.gateway || options.vxi11))
        return "vtxsim: --fresh-per-connection is for the plain socket; it cannot be combined "
               "with --gateway, --serial or --vxi11";
    if (options.supply.messageStore && (options.gateway || options.hislip))
        return "vtxsim: --message-store is for the plain socket and --vxi11; it cannot be "
               "combined with --gateway, --serial or --hislip";
    if (!options.portmapperHost.empty() && !options.vxi11)
        return "vtxsim: --portmapper needs --vxi11";
    if (options.hislip &&
        (options.gateway || options.vxi11 || options.rs232 || options.freshPerConnection))
        return "vtxsim: --hislip serves the supply over HiSLIP; it cannot be combined with "
               "--gateway, --serial, --rs232, --vxi11 or --fresh-per-connection";
    return "";
}

// What getopt_long refused: the option as written, and why.
std::string refusal(int argc, char **argv, int code) {
    const std::string written = optind - 1 < argc ? shownText(argv[optind - 1]) : "";
    if (written.rfind("--", 0) != 0)
        return "vtxsim: unknown option '-" + std::string(1, static_cast<char>(optopt)) +
               "' (see --help)";
    if (code == ':') return "vtxsim: option '" + written + "' needs a value";
    const std::string name = written.substr(0, written.find('='));
    for (const SimOption &option : kSimOptions)
        if (name == std::string("--") + option.name && option.argument == no_argument)
            return "vtxsim: option '" + name + "' takes no value";
    return "vtxsim: unknown or ambiguous option '" + name + "' (see --help)";
}

// The bench from the profile, or every address with the options' supply.
std::string buildBench(SimOptions &options) {
    if (!options.profilePath.empty()) {
        if (std::string error = loadProfile(options.profilePath, options); !error.empty())
            return "vtxsim: " + error;
    } else {
        options.bench.clear();
        for (const GpibAddress &address : options.addresses)
            options.bench.push_back({address, options.supply});
    }
    // Each supply's noise is a sequence of its own, fixed by the seed.
    std::uint64_t seed = options.seed.value_or(1);
    for (size_t i = 0; i < options.bench.size(); ++i) {
        options.bench[i].config.imperfections.noiseSeed = seed + i;
        options.bench[i].config.messageStore = options.supply.messageStore;
    }
    return "";
}

}  // namespace

std::string parseOptions(int argc, char **argv, SimOptions &options) {
    option longOptions[kOptionCount + 1] = {};
    for (int i = 0; i < kOptionCount; ++i)
        longOptions[i] = {kSimOptions[i].name, kSimOptions[i].argument, nullptr, i};
    bool seen[kOptionCount] = {};
    std::string shaped;  // the last option that describes the supplies
    opterr = 0;
    optind = 0;  // a fresh scan, also for a second call
    for (int code; (code = getopt_long(argc, argv, "+:h", longOptions, nullptr)) != -1;) {
        if (code == 'h') code = 0;  // -h is --help
        if (code < 0 || code >= kOptionCount) return refusal(argc, argv, code);
        const SimOption &option = kSimOptions[code];
        if (option.argument != no_argument && seen[code])
            return "vtxsim: --" + std::string(option.name) + " given twice";
        seen[code] = true;
        const std::string_view value = optarg ? optarg : "";
        if (std::string why = option.apply(value, options); !why.empty())
            return "vtxsim: bad value for --" + std::string(option.name) + ": \"" +
                   shownText(value) + "\"" + why;
        if (option.shapesSupply) shaped = "--" + std::string(option.name);
    }
    if (optind < argc)
        return "vtxsim: unexpected argument \"" + shownText(argv[optind]) + "\" (see --help)";
    if (std::string error = checkModes(options); !error.empty()) return error;
    if (!options.profilePath.empty() && !shaped.empty())
        return "vtxsim: " + shaped +
               " cannot be combined with --profile (the profile describes the bench)";
    return buildBench(options);
}

const char *usageText() {
    return "usage: vtxsim [options]\n"
           "A simulated Vtx4000 DC supply speaking its SCPI dialect over TCP.\n"
           "For binary reads it also answers DIAG:PATT? N: N bytes 0, 1 ... 255, 0 ...\n"
           "as a definite-length block (not a command of the real supply).\n"
           "\n"
           "  --listen HOST:PORT   address to listen on (default 127.0.0.1:0, a free port);\n"
           "                       prints \"listening on HOST:PORT\" once it listens\n"
           "  --gateway            act as a LAN-to-GPIB gateway (\"++\" protocol) with\n"
           "                       supplies at --addresses; without it the supply\n"
           "                       listens on a plain socket\n"
           "  --serial             the gateway also on a pseudo-terminal (implies --gateway);\n"
           "                       prints \"serial on /dev/pts/N\"\n"
           "  --rs232              the supply itself also on a pseudo-terminal, as on its\n"
           "                       RS-232 port; prints \"rs232 on /dev/pts/N\"\n"
           "  --hislip             serve the supply over HiSLIP (any sub-address, e.g.\n"
           "                       TCPIP::127.0.0.1::hislip0,PORT::INSTR) in synchronized\n"
           "                       mode, with status query, device clear and locks\n"
           "                       (not with --gateway, --serial, --rs232 or --vxi11)\n"
           "  --vxi11              serve the VXI-11 core channel (device inst0, and\n"
           "                       gpib0,<primary>[,<secondary>] for --addresses) and a\n"
           "                       portmapper; prints \"portmapper on HOST:PORT\"\n"
           "                       (not with --gateway or --serial)\n"
           "  --portmapper HOST:PORT  where the portmapper listens (default: the --listen\n"
           "                       host, a free port; 111 needs root)\n"
           "  --addresses LIST     GPIB addresses behind the gateway, e.g. 5,6:1\n"
           "                       (primary[:secondary], default 5)\n"
           "  --idn TEXT           the \"*IDN?\" reply, at most 2048 bytes, no control bytes\n"
           "                       (default Veltrix Co,VX4000-60-10,SN000001,FW1.07)\n"
           "  --rated-volts V      rated maximum voltage (default 60)\n"
           "  --rated-amps A       rated maximum current (default 10)\n"
           "  --load-ohms R        resistive load on the output (default 10)\n"
           "  --noise-ppm N        measurement noise, +-N ppm of the rating (default 0)\n"
           "  --seed N             seed of the noise (default 1): the same seed gives\n"
           "                       the same readings\n"
           "  --settle-ms N        the output settles towards a new setting with time\n"
           "                       constant N ms (default 0: at once)\n"
           "  --profile FILE       the bench (identity, ratings, load, protection, noise\n"
           "                       and address of every supply) from a JSON file\n"
           "  --print-profile      print the default profile (a starting point) and exit\n"
           "  --fresh-per-connection  a plain-socket supply of its own, freshly reset,\n"
           "                       for every connection (default: one supply whose\n"
           "                       state outlives connections)\n"
           "  --message-store      also keep the store-and-send protocol of client test\n"
           "                       suites: RECEIVE (or RCVSLOWSRQ) on a line of its own\n"
           "                       keeps every byte that follows, until a line SEND (or\n"
           "                       SENDSLOWSRQ, with a service request) answers them\n"
           "                       back (plain socket and --vxi11 only)\n"
           "  --delay-ms N         delay every reply by N ms\n"
           "  --no-reply           never answer queries\n"
           "  --garbage[=short|long]  answer queries with garbage (long: 2000 bytes)\n"
           "  --drop-after N       close a connection after N messages\n"
           "  --log FILE           log every message received and sent\n"
           "  --once               exit when the first client leaves\n"
           "  -h, --help           this text\n"
           "  --version            print the version and exit\n";
}

}  // namespace vtxsim
