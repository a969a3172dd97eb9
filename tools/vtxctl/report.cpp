// Text and JSON reports of vtxctl.
#include "tools/vtxctl/report.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "tools/vtxctl/help_text.h"

namespace {

constexpr int kLabelWidth = 17;

nlohmann::json jsonObject(const std::string &command, bool ok, const std::vector<Field> &fields) {
    nlohmann::json object = nlohmann::json::object();
    object["command"] = command;
    object["ok"] = ok;
    for (const Field &f : fields) object[f.key] = f.json;
    return object;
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

// The JSON number for `value` with the digits a person would write: a float
// reading 12.346 goes out as 12.346, not as the double 12.345999717712402.
template <typename Real>
nlohmann::json shortestNumber(Real value) {
    const std::string text = shortest(value);
    double widened = 0;
    std::from_chars(text.data(), text.data() + text.size(), widened);
    return widened;
}

}  // namespace

std::string fixedDecimal(double value, int decimals) {
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : shortest(value);
}

std::string plainNumber(double value) {
    char buffer[400];  // a double's longest fixed text
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : shortest(value);
}

std::string jsonLine(const nlohmann::json &object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Field numberField(const std::string &key, double value, int decimals, const char *unit) {
    return {key, fixedDecimal(value, decimals) + " " + unit, shortestNumber(value)};
}

std::string measuredText(float value, int minDecimals) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return fixedDecimal(value, minDecimals);
    std::string text(buffer, r.ptr);
    const std::string::size_type point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    if (decimals >= minDecimals) return text;
    return (point == std::string::npos ? text + "." : text) +
           std::string(static_cast<size_t>(minDecimals - decimals), '0');
}

Field floatField(const std::string &key, float value, int decimals, const char *unit) {
    return {key, measuredText(value, decimals) + " " + unit, shortestNumber(value)};
}

Field textField(const std::string &key, const std::string &value) {
    return {key, value, value};
}

Field integerField(const std::string &key, long value) {
    return {key, std::to_string(value), value};
}

void Reporter::success(const std::string &command, const std::string &label,
                       const std::vector<Field> &fields, bool reading) const {
    if (json_) {
        // A step of a composite command (demo) names itself.
        std::vector<Field> all;
        if (label != command) all.push_back(textField("step", label));
        all.insert(all.end(), fields.begin(), fields.end());
        printLine(out_, jsonLine(jsonObject(command, true, all)));
        return;
    }
    if (quiet_ && !reading) return;
    std::string line = quiet_ ? "" : "  " + padRight(label, kLabelWidth);
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? ", " : "") + fields[i].text;
    printLine(out_, line);
}

void Reporter::failure(const std::string &command, const std::string &label,
                       const std::string &message, const std::vector<std::string> &hints) const {
    if (json_) {
        std::vector<Field> fields;
        if (label != command) fields.push_back(textField("step", label));
        fields.push_back(textField("error", message));
        if (!hints.empty()) fields.push_back(Field{"hints", "", hints});
        printLine(out_, jsonLine(jsonObject(command, false, fields)));
        return;
    }
    std::string text = "vtxctl: " + label + " failed:\n" + message;
    for (const std::string &hint : hints) text += "\nhint: " + hint;
    printLine(stderr, text);
}

void Reporter::note(const std::string &line) const {
    if (!json_ && !quiet_) printLine(out_, line);
}

void Reporter::row(const std::string &command, const std::vector<std::string> &columns,
                   const std::vector<int> &widths, const std::vector<Field> &fields) const {
    if (json_) {
        printLine(out_, jsonLine(jsonObject(command, true, fields)));
        return;
    }
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        const size_t width = i < widths.size() ? static_cast<size_t>(widths[i]) : 0;
        const std::string &c = columns[i];
        line += std::string(c.size() < width ? width - c.size() : 1, ' ') + c;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    printLine(out_, line);
}

void reportUsageError(bool json, const std::string &error) {
    if (json) {
        const nlohmann::json object = {{"ok", false}, {"error", error}, {"usage", true}};
        printLine(stdout, jsonLine(object));
        return;
    }
    printLine(stderr, "vtxctl: " + error + "\n" + kTryHelp);
}
