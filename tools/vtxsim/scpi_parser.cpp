#include "tools/vtxsim/scpi_parser.h"

#include <cctype>
#include <utility>

namespace vtxsim {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool isHeaderChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '*' || c == '_';
}

// True if `node` (upper-cased) is the pattern node `part` in its long form
// (every letter) or its short form (the upper-case letters only).
bool spellsNode(std::string_view part, const std::string &node) {
    bool isLong = part.size() == node.size();
    for (size_t i = 0; isLong && i < part.size(); ++i) isLong = upper(part[i]) == node[i];
    if (isLong) return true;
    size_t n = 0;
    for (char c : part) {
        if (std::islower(static_cast<unsigned char>(c))) continue;
        if (n == node.size() || node[n] != c) return false;
        ++n;
    }
    return n == node.size();
}

// Matches `nodes` from `n` on against the pattern's nodes from offset `at`
// on, walking the pattern text itself: headers are matched on every message
// against the whole command table, so nothing is allocated here.
bool matchFrom(std::string_view pattern, size_t at, const std::vector<std::string> &nodes,
               size_t n) {
    if (at > pattern.size()) return n == nodes.size();
    size_t colon = pattern.find(':', at);
    size_t end = colon == std::string_view::npos ? pattern.size() : colon;
    std::string_view part = pattern.substr(at, end - at);
    bool optional = part.size() >= 2 && part.front() == '[' && part.back() == ']';
    if (optional) part = part.substr(1, part.size() - 2);
    if (part.empty()) return matchFrom(pattern, end + 1, nodes, n);
    if (n < nodes.size() && spellsNode(part, nodes[n]) && matchFrom(pattern, end + 1, nodes, n + 1))
        return true;
    return optional && matchFrom(pattern, end + 1, nodes, n);
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<ScpiMessage> parseScpiMessage(std::string_view message) {
    message = trimBlanks(message);
    size_t end = 0;
    while (end < message.size() && !isBlank(message[end]) && message[end] != '?') ++end;
    ScpiMessage parsed;
    std::string_view header = message.substr(0, end);
    if (end < message.size() && message[end] == '?') {
        parsed.query = true;
        ++end;
    }
    parsed.params = std::string(trimBlanks(message.substr(end)));
    // A leading colon names the root, as in ":SOUR:VOLT".
    if (!header.empty() && header.front() == ':') {
        parsed.rooted = true;
        header.remove_prefix(1);
    }
    if (header.empty()) return std::nullopt;
    std::string node;
    for (size_t i = 0; i <= header.size(); ++i) {
        if (i == header.size() || header[i] == ':') {
            if (node.empty()) return std::nullopt;
            parsed.nodes.push_back(std::move(node));
            node.clear();
        } else if (isHeaderChar(header[i])) {
            node += upper(header[i]);
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

std::vector<std::string_view> splitUnits(std::string_view message) {
    std::vector<std::string_view> units;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            units.push_back(message.substr(start, i - start));
            start = i + 1;
        }
    }
    units.push_back(message.substr(start));
    return units;
}

bool headerMatches(std::string_view pattern, const std::vector<std::string> &nodes) {
    return matchFrom(pattern, 0, nodes, 0);
}

}  // namespace vtxsim
