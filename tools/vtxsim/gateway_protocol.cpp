#include "tools/vtxsim/gateway_protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <span>

#include "tools/vtxsim/scpi_parser.h"
#include "vtx_version.h"

namespace vtxsim {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kLineEnd[] = "\r\n";
constexpr std::string_view kLineBytes("\x1b\r\n", 3);  // what a plain run of bytes stops at

using Words = std::span<const std::string_view>;

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::optional<int> parseInt(std::string_view word) {
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::string lower(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "P [S]": S is 96..126 (secondary S-96); 0..30 is taken as the
// secondary number itself, which some hosts send.
std::optional<GpibAddress> parseAddress(Words args) {
    auto primary = parseInt(args[0]);
    if (args.size() > 2 || !primary || *primary < 0 || *primary > 30) return std::nullopt;
    int secondary = -1;
    if (args.size() > 1) {
        auto s = parseInt(args[1]);
        if (s && *s >= 96 && *s <= 126)
            secondary = *s - 96;
        else if (s && *s >= 0 && *s <= 30)
            secondary = *s;
        else
            return std::nullopt;
    }
    return GpibAddress{*primary, secondary};
}

// ++addr [P [S]]
GatewayOutcome applyAddress(GatewaySettings &settings, Words args) {
    if (args.empty()) {
        std::string reply = std::to_string(settings.address.primary);
        if (settings.address.secondary >= 0)
            reply += " " + std::to_string(settings.address.secondary + 96);
        return {GatewayAction::Reply, reply + kLineEnd};
    }
    auto address = parseAddress(args);
    if (address) settings.address = *address;
    return {};
}

// ++trg [P [S] P [S] ...]: a number 96..126 is the secondary address of the
// primary before it. No address: the addressed instrument.
GatewayOutcome applyTrigger(const GatewaySettings &settings, Words args) {
    GatewayOutcome outcome{GatewayAction::Trigger, ""};
    for (std::string_view word : args) {
        auto n = parseInt(word);
        if (n && *n >= 0 && *n <= 30 && outcome.addresses.size() < 15)
            outcome.addresses.push_back({*n, -1});
        else if (n && *n >= 96 && *n <= 126 && !outcome.addresses.empty() &&
                 outcome.addresses.back().secondary < 0)
            outcome.addresses.back().secondary = *n - 96;
        else
            return {};
    }
    if (outcome.addresses.empty()) outcome.addresses.push_back(settings.address);
    return outcome;
}

GatewayOutcome applySerialPoll(const GatewaySettings &settings, Words args) {
    if (args.empty()) return {GatewayAction::SerialPoll, "", {settings.address}};
    auto address = parseAddress(args);
    if (!address) return {};
    return {GatewayAction::SerialPoll, "", {*address}};
}

// A numeric setting: no argument queries it, a value in low..high sets it.
GatewayOutcome applyNumber(int &setting, Words args, int low, int high) {
    if (args.empty()) return {GatewayAction::Reply, std::to_string(setting) + kLineEnd};
    auto value = parseInt(args[0]);
    if (value && *value >= low && *value <= high) setting = *value;
    return {};
}

GatewayOutcome applyFlag(bool &setting, Words args) {
    int value = setting ? 1 : 0;
    GatewayOutcome outcome = applyNumber(value, args, 0, 1);
    setting = value == 1;
    return outcome;
}

}  // namespace

void GatewayReader::append(char c, bool escaped) {
    if (line_.size() > maxLine_) return;
    if (!escaped && c == '+' && leadingPlus_ == line_.size()) ++leadingPlus_;
    line_ += c;
}

// Appends a run of bytes without ESC, CR or LF at once, counting the '+'
// that begin the line.
void GatewayReader::appendPlain(std::string_view run) {
    while (!run.empty() && run.front() == '+' && leadingPlus_ == line_.size() &&
           line_.size() <= maxLine_) {
        append('+', false);
        run.remove_prefix(1);
    }
    if (line_.size() <= maxLine_) line_.append(run.substr(0, maxLine_ + 1 - line_.size()));
}

void GatewayReader::endLine(std::deque<GatewayLine> &lines) {
    if (!line_.empty()) {
        bool command = leadingPlus_ >= 2;
        lines.push_back({command, command ? line_.substr(2) : line_});
    }
    line_.clear();
    leadingPlus_ = 0;
}

void GatewayReader::feed(std::string_view bytes, std::deque<GatewayLine> &lines) {
    size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i];
        if (escape_) {
            escape_ = false;
            append(c, true);
            ++i;
        } else if (c == kEsc) {
            escape_ = true;
            ++i;
        } else if (c == '\r' || c == '\n') {
            endLine(lines);
            ++i;
        } else {
            size_t end = std::min(bytes.find_first_of(kLineBytes, i), bytes.size());
            appendPlain(bytes.substr(i, end - i));
            i = end;
        }
    }
}

std::vector<GatewayLine> GatewayReader::feed(std::string_view bytes) {
    std::deque<GatewayLine> lines;
    feed(bytes, lines);
    return {std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end())};
}

std::string formatGpibAddress(const GpibAddress &address) {
    std::string text = std::to_string(address.primary);
    if (address.secondary >= 0) text += ":" + std::to_string(address.secondary);
    return text;
}

bool addressMatches(const GpibAddress &configured, const GpibAddress &addressed) {
    return configured.primary == addressed.primary &&
           (configured.secondary < 0 || configured.secondary == addressed.secondary);
}

GatewayOutcome applyGatewayCommand(GatewaySettings &settings, std::string_view command) {
    auto words = splitWords(trimBlanks(command));
    if (words.empty()) return {};
    std::string name = lower(words.front());
    Words args = Words(words).subspan(1);
    if (name == "addr") return applyAddress(settings, args);
    if (name == "auto") return applyFlag(settings.autoRead, args);
    if (name == "eoi") return applyFlag(settings.eoi, args);
    if (name == "eos") return applyNumber(settings.eos, args, 0, 3);
    if (name == "eot_enable") return applyFlag(settings.eotEnable, args);
    if (name == "eot_char") return applyNumber(settings.eotChar, args, 0, 255);
    if (name == "read_tmo_ms") return applyNumber(settings.readTimeoutMs, args, 1, 3000);
    if (name == "mode") return applyNumber(settings.mode, args, 0, 1);
    if (name == "savecfg") return applyFlag(settings.saveConfig, args);
    if (name == "read") return {GatewayAction::Read, ""};
    if (name == "clr") return {GatewayAction::Clear, ""};
    if (name == "ver") return {GatewayAction::Reply, gatewayVersion() + kLineEnd};
    if (name == "spoll") return applySerialPoll(settings, args);
    if (name == "srq") return {GatewayAction::ServiceRequest, ""};
    if (name == "trg") return applyTrigger(settings, args);
    if (name == "loc") return {GatewayAction::Local, ""};
    if (name == "llo") return {GatewayAction::LocalLockout, ""};
    if (name == "ifc") return {GatewayAction::InterfaceClear, ""};
    if (name == "rst") return {GatewayAction::Reset, ""};
    return {};
}

std::string gatewayVersion() {
    return std::string("vtxsim GPIB-ETHERNET Controller version ") + VTX_VERSION_STRING;
}

std::string_view eosSuffix(int eos) {
    switch (eos) {
        case 0:
            return "\r\n";
        case 1:
            return "\r";
        case 2:
            return "\n";
        default:
            return "";
    }
}

}  // namespace vtxsim
