// Parser of the option string of a new session.
#include "platform/engine/option_string.h"

#include <cstring>
#include <string_view>

namespace vtxivi {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text without any white space, in lower case (names and values compare
// case-insensitively and white space is not significant in them).
std::string folded(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!isSpace(c)) out.push_back(lower(c));
    return out;
}

// Parses a boolean option value; false when it is none of the accepted words.
bool parseBoolean(const std::string &value, bool &out) {
    if (value == "vi_true" || value == "true" || value == "1") {
        out = true;
        return true;
    }
    if (value == "vi_false" || value == "false" || value == "0") {
        out = false;
        return true;
    }
    return false;
}

// The boolean setting named by a folded option name, or null for none.
bool *booleanSetting(Options &options, const std::string &name) {
    if (name == "rangecheck") return &options.rangeCheck;
    if (name == "queryinstrstatus") return &options.queryInstrStatus;
    if (name == "cache") return &options.cache;
    if (name == "simulate") return &options.simulate;
    if (name == "recordcoercions") return &options.recordCoercions;
    if (name == "interchangecheck") return &options.interchangeCheck;
    return nullptr;
}

// Applies one "Name=Value" item (not DriverSetup) to the options.
ViStatus applyItem(std::string_view item, Options &options) {
    size_t eq = item.find('=');
    std::string name = folded(item.substr(0, eq));
    if (name.empty()) return IVI_ERROR_MISSING_OPTION_NAME;
    bool *setting = booleanSetting(options, name);
    if (!setting) return IVI_ERROR_BAD_OPTION_NAME;
    if (eq == std::string_view::npos) return IVI_ERROR_MISSING_OPTION_VALUE;
    std::string value = folded(item.substr(eq + 1));
    if (value.empty()) return IVI_ERROR_MISSING_OPTION_VALUE;
    return parseBoolean(value, *setting) ? VI_SUCCESS : IVI_ERROR_BAD_OPTION_VALUE;
}

}  // namespace

ViStatus parseOptionString(ViConstString text, Options &options, std::string &offending) {
    options = Options();
    offending.clear();
    std::string_view rest = text ? std::string_view(text) : std::string_view();
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        size_t eq = item.find('=');
        if (eq != std::string_view::npos && folded(item.substr(0, eq)) == "driversetup") {
            // Everything after "DriverSetup=", commas included, is its value.
            options.driverSetup.assign(rest.substr(eq + 1));
            return VI_SUCCESS;
        }
        if (!folded(item).empty()) {  // empty items (",,", a trailing comma) are skipped
            ViStatus status = applyItem(item, options);
            if (status < 0) {
                offending.assign(item);
                return status;
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return VI_SUCCESS;
}

}  // namespace vtxivi
