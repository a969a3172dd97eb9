#include "tools/vtxsim/scpi_number.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace vtxsim {
namespace {

// Length of the run of decimal digits at the start of `s`.
size_t digitRun(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
    return n;
}

// True if `s` has the NRf shape; from_chars alone would also take "inf",
// "nan" and hexadecimal forms, which the supply's wire does not know.
bool hasNrfShape(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t whole = digitRun(s.substr(i));
    i += whole;
    size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digitRun(s.substr(i));
        i += fraction;
    }
    if (whole + fraction == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent = digitRun(s.substr(i));
        if (exponent == 0) return false;
        i += exponent;
    }
    return i == s.size();
}

}  // namespace

std::optional<double> parseNrf(std::string_view text) {
    if (!hasNrfShape(text)) return std::nullopt;
    // from_chars takes no leading '+'.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string formatNr3(double value) {
    if (value == 0 || !std::isfinite(value)) value = 0;  // no "-0" and no "inf" on the wire
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 5);
    std::string text(buf, ec == std::errc() ? end : buf);
    for (char &c : text)
        if (c == 'e') c = 'E';
    if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

}  // namespace vtxsim
