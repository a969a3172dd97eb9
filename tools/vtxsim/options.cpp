#include "tools/vtxsim/options.h"

#include <arpa/inet.h>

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

// Applies one option that takes a value. Returns "" or an error message.
std::string applyValue(std::string_view name, std::string_view value, SimOptions &options) {
    const std::string bad =
        "vtxsim: bad value for --" + std::string(name) + ": \"" + shownText(value) + "\"";
    if (name == "listen")
        return parseListen(value, options) ? "" : bad + " (expected IPV4-ADDRESS:PORT)";
    if (name == "portmapper") {
        SimOptions where;
        if (!parseListen(value, where)) return bad + " (expected IPV4-ADDRESS:PORT)";
        options.portmapperHost = where.host;
        options.portmapperPort = where.port;
        return "";
    }
    if (name == "addresses")
        return parseAddresses(value, options) ? ""
                                              : bad + " (expected e.g. 5,6:1 with addresses 0..30)";
    if (name == "idn") {
        // The "*IDN?" reply goes out as one short line of text.
        if (std::string fault = idnFault(value); !fault.empty()) return bad + ": it " + fault;
        options.supply.idn = std::string(value);
        return "";
    }
    if (name == "log") {
        options.logPath = std::string(value);
        return value.empty() ? bad : "";
    }
    if (name == "garbage") {
        if (value == "long")
            options.faults.garbage = Garbage::Long;
        else if (value == "short")
            options.faults.garbage = Garbage::Short;
        else
            return bad + " (expected short or long)";
        return "";
    }
    if (name == "profile") {
        options.profilePath = std::string(value);
        return value.empty() ? bad : "";
    }
    if (name == "noise-ppm" || name == "settle-ms") {
        auto real = parseNrf(value);
        if (!real || *real < 0 || *real > 1e6)
            return bad + " (expected a number from 0 to 1000000)";
        (name == "noise-ppm" ? options.supply.imperfections.noisePpm
                             : options.supply.imperfections.settleMs) = *real;
        return "";
    }
    if (name == "seed") {
        auto number = parseLong(value, 0, LONG_MAX);
        if (!number) return bad + " (expected a whole number)";
        options.seed = static_cast<std::uint64_t>(*number);
        return "";
    }
    if (name == "rated-volts" || name == "rated-amps" || name == "load-ohms") {
        auto real = parsePositive(value);
        if (!real) return bad + " (expected a positive number)";
        Ratings &r = options.supply.ratings;
        (name == "rated-volts" ? r.volts : name == "rated-amps" ? r.amps : r.loadOhms) = *real;
        return "";
    }
    if (name == "delay-ms" || name == "drop-after") {
        auto number = parseLong(value, name == "delay-ms" ? 0 : 1, 86400000);
        if (!number) return bad + " (expected a whole number)";
        if (name == "delay-ms")
            options.faults.delayMs = static_cast<int>(*number);
        else
            options.faults.dropAfter = *number;
        return "";
    }
    return "vtxsim: unknown option --" + shownText(name);
}

bool takesValue(std::string_view name) {
    for (const char *known :
         {"listen", "portmapper", "addresses", "idn", "rated-volts", "rated-amps", "load-ohms",
          "delay-ms", "drop-after", "log", "profile", "noise-ppm", "settle-ms", "seed"})
        if (name == known) return true;
    return false;
}

bool isFlag(std::string_view name) {
    for (const char *known : {"help", "version", "gateway", "serial", "rs232", "vxi11", "hislip",
                              "no-reply", "once", "print-profile", "fresh-per-connection"})
        if (name == known) return true;
    return false;
}

// The options that a profile gives instead.
bool shapesSupply(std::string_view name) {
    for (const char *known :
         {"addresses", "idn", "rated-volts", "rated-amps", "load-ohms", "noise-ppm", "settle-ms"})
        if (name == known) return true;
    return false;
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
    for (size_t i = 0; i < options.bench.size(); ++i)
        options.bench[i].config.imperfections.noiseSeed = seed + i;
    return "";
}

}  // namespace

std::string parseOptions(int argc, char **argv, SimOptions &options) {
    std::string shaped;  // the last option that describes the supplies
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.substr(0, 2) != "--")
            return "vtxsim: unexpected argument \"" + shownText(arg) + "\" (see --help)";
        std::string_view name = arg.substr(2);
        std::optional<std::string_view> value;
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (isFlag(name) || (name == "garbage" && !value)) {
            if (value) return "vtxsim: --" + shownText(name) + " takes no value";
            options.help |= name == "help";
            options.version |= name == "version";
            options.printProfile |= name == "print-profile";
            options.freshPerConnection |= name == "fresh-per-connection";
            options.gateway |= name == "gateway" || name == "serial";
            options.serial |= name == "serial";
            options.rs232 |= name == "rs232";
            options.vxi11 |= name == "vxi11";
            options.hislip |= name == "hislip";
            options.faults.noReply |= name == "no-reply";
            options.once |= name == "once";
            if (name == "garbage") options.faults.garbage = Garbage::Short;
            continue;
        }
        if (!value && takesValue(name)) {
            if (i + 1 >= argc) return "vtxsim: --" + shownText(name) + " needs a value";
            value = argv[++i];
        }
        if (!value) return "vtxsim: unknown option --" + shownText(name) + " (see --help)";
        if (std::string error = applyValue(name, *value, options); !error.empty()) return error;
        if (shapesSupply(name)) shaped = "--" + std::string(name);
    }
    if (options.hislip &&
        (options.gateway || options.vxi11 || options.rs232 || options.freshPerConnection))
        return "vtxsim: --hislip serves the supply over HiSLIP; it cannot be combined with "
               "--gateway, --serial, --rs232, --vxi11 or --fresh-per-connection";
    if (options.rs232 && (options.gateway || options.vxi11))
        return "vtxsim: --rs232 serves the supply itself; it cannot be combined with --gateway, "
               "--serial or --vxi11";
    if (options.vxi11 && options.gateway)
        return "vtxsim: --vxi11 serves the supplies over VXI-11; it cannot be combined with "
               "--gateway or --serial";
    if (options.freshPerConnection && (options.gateway || options.vxi11))
        return "vtxsim: --fresh-per-connection is for the plain socket; it cannot be combined "
               "with --gateway, --serial or --vxi11";
    if (!options.portmapperHost.empty() && !options.vxi11)
        return "vtxsim: --portmapper needs --vxi11";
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
           "  --vxi11              serve the VXI-11 core channel (device inst0, and\n"
           "                       gpib0,<primary>[,<secondary>] for --addresses) and a\n"
           "                       portmapper; prints \"portmapper on HOST:PORT\"\n"
           "                       (not with --gateway or --serial)\n"
           "  --hislip             serve the supply over HiSLIP (any sub-address, e.g.\n"
           "                       TCPIP::127.0.0.1::hislip0,PORT::INSTR) in synchronized\n"
           "                       mode, with status query, device clear and locks\n"
           "                       (not with --gateway, --serial, --rs232 or --vxi11)\n"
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
           "  --delay-ms N         delay every reply by N ms\n"
           "  --no-reply           never answer queries\n"
           "  --garbage[=short|long]  answer queries with garbage (long: 2000 bytes)\n"
           "  --drop-after N       close a connection after N messages\n"
           "  --log FILE           log every message received and sent\n"
           "  --once               exit when the first client leaves\n"
           "  --help               this text\n"
           "  --version            print the version and exit\n";
}

}  // namespace vtxsim
