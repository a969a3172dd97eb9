// Text and JSON reports of vtxctl.
#include "tools/vtxctl/report.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr int kLabelWidth = 17;

std::string jsonObject(const std::string &command, bool ok, const std::vector<Field> &fields) {
    std::string line = "{\"command\":" + jsonString(command) + ",\"ok\":" + (ok ? "true" : "false");
    for (const Field &f : fields) line += "," + jsonString(f.key) + ":" + f.json;
    return line + "}";
}

std::string padRight(const std::string &text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void printLine(FILE *stream, const std::string &line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The shortest text that reads back as `value` (locale-free).
template <typename Real>
std::string shortest(Real value) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

}  // namespace

std::string fixedDecimal(double value, int decimals) {
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : shortest(value);
}

Field numberField(const std::string &key, double value, int decimals, const char *unit) {
    return {key, fixedDecimal(value, decimals) + " " + unit, shortest(value)};
}

Field floatField(const std::string &key, float value, int decimals, const char *unit) {
    return {key, fixedDecimal(value, decimals) + " " + unit, shortest(value)};
}

Field textField(const std::string &key, const std::string &value) {
    return {key, value, jsonString(value)};
}

Field integerField(const std::string &key, long value) {
    return {key, std::to_string(value), std::to_string(value)};
}

std::string jsonString(const std::string &value) {
    std::string out = "\"";
    for (const unsigned char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void Reporter::success(const std::string &command, const std::string &label,
                       const std::vector<Field> &fields) const {
    if (json_) {
        // A step of a composite command (demo) names itself.
        std::vector<Field> all;
        if (label != command) all.push_back(textField("step", label));
        all.insert(all.end(), fields.begin(), fields.end());
        printLine(stdout, jsonObject(command, true, all));
        return;
    }
    std::string line = "  " + padRight(label, kLabelWidth);
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? ", " : "") + fields[i].text;
    printLine(stdout, line);
}

void Reporter::failure(const std::string &command, const std::string &label,
                       const std::string &message) const {
    if (json_) {
        std::vector<Field> fields;
        if (label != command) fields.push_back(textField("step", label));
        fields.push_back(textField("error", message));
        printLine(stdout, jsonObject(command, false, fields));
        return;
    }
    printLine(stderr, "vtxctl: " + label + " failed:\n" + message);
}

void Reporter::note(const std::string &line) const {
    if (!json_) printLine(stdout, line);
}

void Reporter::row(const std::string &command, const std::vector<std::string> &columns, int width,
                   const std::vector<Field> &fields) const {
    if (json_) {
        printLine(stdout, jsonObject(command, true, fields));
        return;
    }
    std::string line;
    for (const std::string &c : columns)
        line += std::string(c.size() < static_cast<size_t>(width) ? width - c.size() : 1, ' ') + c;
    printLine(stdout, line);
}
