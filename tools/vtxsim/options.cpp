#include "tools/vtxsim/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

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

// The "*IDN?" reply goes out as one line: no line breaks inside it.
bool parseIdn(std::string_view text, SimOptions &options) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    options.supply.idn = std::string(text);
    return true;
}

// Applies one option that takes a value. Returns "" or an error message.
std::string applyValue(std::string_view name, std::string_view value, SimOptions &options) {
    const std::string bad =
        "vtxsim: bad value for --" + std::string(name) + ": \"" + std::string(value) + "\"";
    if (name == "listen")
        return parseListen(value, options) ? "" : bad + " (expected IPV4-ADDRESS:PORT)";
    if (name == "addresses")
        return parseAddresses(value, options) ? ""
                                              : bad + " (expected e.g. 5,6:1 with addresses 0..30)";
    if (name == "idn") return parseIdn(value, options) ? "" : bad + " (no line breaks allowed)";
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
    return "vtxsim: unknown option --" + std::string(name);
}

bool takesValue(std::string_view name) {
    for (const char *known : {"listen", "addresses", "idn", "rated-volts", "rated-amps",
                              "load-ohms", "delay-ms", "drop-after", "log"})
        if (name == known) return true;
    return false;
}

}  // namespace

std::string parseOptions(int argc, char **argv, SimOptions &options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.substr(0, 2) != "--")
            return "vtxsim: unexpected argument \"" + std::string(arg) + "\" (see --help)";
        std::string_view name = arg.substr(2);
        std::optional<std::string_view> value;
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "help" || name == "gateway" || name == "no-reply" || name == "once" ||
            (name == "garbage" && !value)) {
            if (value) return "vtxsim: --" + std::string(name) + " takes no value";
            options.help |= name == "help";
            options.gateway |= name == "gateway";
            options.faults.noReply |= name == "no-reply";
            options.once |= name == "once";
            if (name == "garbage") options.faults.garbage = Garbage::Short;
            continue;
        }
        if (!value && takesValue(name)) {
            if (i + 1 >= argc) return "vtxsim: --" + std::string(name) + " needs a value";
            value = argv[++i];
        }
        if (!value) return "vtxsim: unknown option --" + std::string(name) + " (see --help)";
        if (std::string error = applyValue(name, *value, options); !error.empty()) return error;
    }
    return "";
}

const char *usageText() {
    return "usage: vtxsim [options]\n"
           "A simulated Vtx4000 DC supply speaking its SCPI dialect over TCP.\n"
           "\n"
           "  --listen HOST:PORT   address to listen on (default 127.0.0.1:0, a free port);\n"
           "                       prints \"listening on HOST:PORT\" once it listens\n"
           "  --gateway            act as a LAN-to-GPIB gateway (\"++\" protocol) with\n"
           "                       supplies at --addresses; without it every connection\n"
           "                       is one supply on a plain socket\n"
           "  --addresses LIST     GPIB addresses behind the gateway, e.g. 5,6:1\n"
           "                       (primary[:secondary], default 5)\n"
           "  --idn TEXT           the \"*IDN?\" reply\n"
           "                       (default Veltrix Co,VX4000-60-10,SN000001,FW1.07)\n"
           "  --rated-volts V      rated maximum voltage (default 60)\n"
           "  --rated-amps A       rated maximum current (default 10)\n"
           "  --load-ohms R        resistive load on the output (default 10)\n"
           "  --delay-ms N         delay every reply by N ms\n"
           "  --no-reply           never answer queries\n"
           "  --garbage[=short|long]  answer queries with garbage (long: 2000 bytes)\n"
           "  --drop-after N       close a connection after N messages\n"
           "  --log FILE           log every message received and sent\n"
           "  --once               exit when the first client leaves\n"
           "  --help               this text\n";
}

}  // namespace vtxsim
