#include "tools/vtxsim/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace vtxsim {
namespace {

using nlohmann::json;

// A real in low..high, or an error naming the key.
std::string readReal(const json &object, const char *key, double low, double high, double &field) {
    if (!object.contains(key)) return "";
    const json &value = object.at(key);
    if (!value.is_number() || value.get<double>() < low || value.get<double>() > high)
        return std::string("\"") + key + "\" must be a number from " + json(low).dump() + " to " +
               json(high).dump();
    field = value.get<double>();
    return "";
}

// Applies the supply keys of `object` over `config`.
std::string readSupply(const json &object, SupplyConfig &config) {
    if (!object.is_object()) return "a supply must be a JSON object";
    for (const auto &item : object.items()) {
        static const char *const kKeys[] = {"address",        "idn",      "ratedVolts",
                                            "ratedAmps",      "loadOhms", "voltProtection",
                                            "currProtection", "noisePpm", "settleMs"};
        bool known = false;
        for (const char *key : kKeys) known = known || item.key() == key;
        if (!known) return "unknown key \"" + shownText(item.key()) + "\"";
    }
    if (object.contains("idn")) {
        const json &idn = object.at("idn");
        if (!idn.is_string()) return "\"idn\" must be a string";
        if (std::string fault = idnFault(idn.get<std::string>()); !fault.empty())
            return "\"idn\" " + fault;
        config.idn = idn.get<std::string>();
    }
    Ratings &r = config.ratings;
    Imperfections &im = config.imperfections;
    for (std::string error : {readReal(object, "ratedVolts", 1e-6, 1e6, r.volts),
                              readReal(object, "ratedAmps", 1e-6, 1e6, r.amps),
                              readReal(object, "loadOhms", 1e-6, 1e12, r.loadOhms),
                              readReal(object, "voltProtection", 0, 1e6, im.voltProtection),
                              readReal(object, "currProtection", 0, 1e6, im.currProtection),
                              readReal(object, "noisePpm", 0, 1e6, im.noisePpm),
                              readReal(object, "settleMs", 0, 1e6, im.settleMs)})
        if (!error.empty()) return error;
    return "";
}

// "5" or "6:1" (primary 0..30, secondary 0..30).
std::string readAddress(const json &entry, GpibAddress &address) {
    const json *value = entry.contains("address") ? &entry.at("address") : nullptr;
    if (!value || !value->is_string())
        return "every supply of \"bench\" needs an \"address\" string";
    const std::string text = value->get<std::string>();
    int primary = -1, secondary = -1;
    char end = 0;
    int fields = std::sscanf(text.c_str(), "%d:%d%c", &primary, &secondary, &end);
    bool ok = (fields == 1 && text.find(':') == std::string::npos) || fields == 2;
    if (!ok || primary < 0 || primary > 30 || secondary > 30 || (fields == 2 && secondary < 0))
        return "bad address \"" + shownText(text) + "\" (expected e.g. 5 or 6:1, numbers 0..30)";
    address = {primary, fields == 2 ? secondary : -1};
    return "";
}

std::string readProfile(const json &profile, SimOptions &options) {
    if (!profile.is_object()) return "the profile must be a JSON object";
    for (const auto &item : profile.items())
        if (item.key() != "seed" && item.key() != "supply" && item.key() != "bench")
            return "unknown key \"" + shownText(item.key()) + "\"";
    if (profile.contains("seed") && !options.seed) {
        const json &seed = profile.at("seed");
        if (!seed.is_number_unsigned()) return "\"seed\" must be a whole number >= 0";
        options.seed = seed.get<std::uint64_t>();
    }
    SupplyConfig shared = options.supply;
    if (profile.contains("supply"))
        if (std::string error = readSupply(profile.at("supply"), shared); !error.empty())
            return "\"supply\": " + error;
    std::vector<BenchSupply> bench;
    const json &entries =
        profile.contains("bench") ? profile.at("bench") : json::array({{{"address", "5"}}});
    if (!entries.is_array() || entries.empty()) return "\"bench\" must be a non-empty array";
    for (const json &entry : entries) {
        BenchSupply supply{{}, shared};
        std::string error = readAddress(entry, supply.address);
        if (error.empty()) error = readSupply(entry, supply.config);
        for (const BenchSupply &known : bench)
            if (error.empty() && known.address == supply.address)
                error = "address " + formatGpibAddress(supply.address) + " appears twice";
        if (!error.empty())
            return "\"bench\" entry " + std::to_string(bench.size() + 1) + ": " + error;
        bench.push_back(supply);
    }
    options.bench = bench;
    return "";
}

// Closes a descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

// The whole text of the regular file at `path`, at most kMaxProfileBytes, into
// `text`. The type is taken from the opened descriptor, so nothing can swap
// the file between the check and the read; O_NONBLOCK keeps the open of a
// FIFO from waiting for a writer. Returns "" or what is wrong with the file.
std::string readProfileFile(const std::string &path, std::string &text) {
    FileDescriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat info = {};
    if (fstat(file.fd, &info) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "is a directory, not a profile file";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxProfileBytes)
        return "is larger than " + std::to_string(kMaxProfileBytes) + " bytes";
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot be read: ") + std::strerror(errno);
        if (n == 0) return "";
        text.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat.
        if (text.size() > kMaxProfileBytes)
            return "is larger than " + std::to_string(kMaxProfileBytes) + " bytes";
    }
}

}  // namespace

std::string loadProfile(const std::string &path, SimOptions &options) {
    const std::string name = "profile \"" + shownText(path, kShownPathBytes) + "\"";
    std::string text;
    if (std::string fault = readProfileFile(path, text); !fault.empty()) return name + " " + fault;
    json profile = json::parse(text, nullptr, false);
    if (profile.is_discarded()) return name + " is not valid JSON";
    std::string error = readProfile(profile, options);
    return error.empty() ? "" : name + ": " + error;
}

std::string idnFault(std::string_view idn) {
    if (idn.size() > kMaxIdnBytes)
        return "is " + std::to_string(idn.size()) + " bytes long (at most " +
               std::to_string(kMaxIdnBytes) + ")";
    for (std::size_t i = 0; i < idn.size(); ++i) {
        const auto byte = static_cast<unsigned char>(idn[i]);
        if (byte < 0x20 || byte == 0x7f) {
            char shown[8];
            std::snprintf(shown, sizeof shown, "0x%02x", byte);
            return std::string("holds the control byte ") + shown + " at offset " +
                   std::to_string(i) + " (it goes out as one line of text)";
        }
    }
    return "";
}

std::string shownText(std::string_view text, std::size_t limit) {
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    if (text.size() > limit) shown += "...";
    return shown;
}

std::string defaultProfileText() {
    const SupplyConfig config;
    const Ratings &r = config.ratings;
    json profile = {
        {"seed", 1},
        {"supply",
         {{"idn", config.idn},
          {"ratedVolts", r.volts},
          {"ratedAmps", r.amps},
          {"loadOhms", r.loadOhms},
          {"voltProtection", r.volts},
          {"currProtection", r.amps},
          {"noisePpm", 0},
          {"settleMs", 0}}},
        {"bench", json::array({{{"address", "5"}}})},
    };
    return profile.dump(2) + "\n";
}

}  // namespace vtxsim
