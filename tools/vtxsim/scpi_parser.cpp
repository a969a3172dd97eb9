#include "tools/vtxsim/scpi_parser.h"

#include <cctype>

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

// One node of a pattern: its long form, its short form, and whether it may be left out.
struct PatternNode {
    std::string longForm;
    std::string shortForm;
    bool optional = false;
};

std::vector<PatternNode> splitPattern(std::string_view pattern) {
    std::vector<PatternNode> nodes;
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t colon = pattern.find(':', start);
        std::string_view part = pattern.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        PatternNode node;
        if (part.size() >= 2 && part.front() == '[' && part.back() == ']') {
            node.optional = true;
            part = part.substr(1, part.size() - 2);
        }
        for (char c : part) {
            node.longForm += upper(c);
            if (!std::islower(static_cast<unsigned char>(c))) node.shortForm += c;
        }
        if (!node.longForm.empty()) nodes.push_back(node);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return nodes;
}

bool matchFrom(const std::vector<PatternNode> &pattern, size_t p,
               const std::vector<std::string> &nodes, size_t n) {
    if (p == pattern.size()) return n == nodes.size();
    const PatternNode &node = pattern[p];
    if (n < nodes.size() && (nodes[n] == node.shortForm || nodes[n] == node.longForm) &&
        matchFrom(pattern, p + 1, nodes, n + 1))
        return true;
    return node.optional && matchFrom(pattern, p + 1, nodes, n);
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
            parsed.nodes.push_back(node);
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
    return matchFrom(splitPattern(pattern), 0, nodes, 0);
}

}  // namespace vtxsim
