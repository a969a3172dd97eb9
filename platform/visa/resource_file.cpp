// The strict parse of the resource file's text: pure, for unit tests and
// the fuzz target.
#include "platform/visa/resource_config.h"

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The cause of a bad alias, or null for a good one.
const char *aliasFault(const std::string &alias) {
    if (alias.size() > kVtxMaxAlias) return "alias longer than 64 characters";
    if (!isLetter(alias[0])) return "alias does not start with a letter";
    for (char c : alias)
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.')
            return "alias has a character other than letters, digits, '_', '-' and '.'";
    VtxResource probe{};
    if (vtxvisa_parse_resource(alias.c_str(), &probe) != VI_ERROR_INV_RSRC_NAME)
        return "alias reads as a resource name";
    return nullptr;
}

// The blank-separated words of one line, up to three (a third is a fault).
std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (words.size() < 3) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) break;
        std::size_t end = i;
        while (end < line.size() && !isBlank(line[end])) ++end;
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// The cause of a fault in one line, or null; a resource line goes to *out.
const char *parseLine(const std::string &line, std::vector<VtxConfiguredResource> *out) {
    if (line.size() > kVtxMaxResourceLine) return "line longer than 512 bytes";
    for (char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return "control character or NUL in the line";
    std::vector<std::string> words = wordsOf(line);
    if (words.empty() || words[0][0] == '#') return nullptr;
    if (words.size() > 2) return "text after the alias";
    VtxResource rsrc{};
    ViStatus st = vtxvisa_parse_resource(words[0].c_str(), &rsrc);
    if (st == VI_ERROR_RSRC_NFOUND) return "resource of a class this library does not open";
    if (st < VI_SUCCESS) return "malformed resource name";
    VtxConfiguredResource entry{rsrc.canonical, words.size() == 2 ? words[1] : ""};
    if (!entry.alias.empty())
        if (const char *fault = aliasFault(entry.alias)) return fault;
    for (const VtxConfiguredResource &seen : *out) {
        if (vtxvisa_same_name(seen.name, entry.name)) return "resource named twice";
        if (!entry.alias.empty() && vtxvisa_same_name(seen.alias, entry.alias))
            return "alias named twice";
    }
    out->push_back(std::move(entry));
    return nullptr;
}

}  // namespace

bool vtxvisa_parse_resource_file(const std::string &text, std::vector<VtxConfiguredResource> *out,
                                 unsigned *line, std::string *why) {
    out->clear();
    *line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string one = text.substr(at, end - at);
        if (!one.empty() && one.back() == '\r') one.pop_back();
        ++*line;
        if (const char *fault = parseLine(one, out)) {
            *why = fault;
            out->clear();
            return false;
        }
        at = end + 1;
    }
    return true;
}
