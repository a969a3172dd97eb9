// Command-word suggestions by edit distance.
#include "tools/vtxctl/suggest.h"

#include <algorithm>
#include <vector>

#include "tools/vtxctl/command_table.h"

namespace {

// A typo this far from a command word is still suggested.
constexpr size_t kMostEdits = 2;

// Edits between a and b: insertions, deletions, substitutions, and a swap of
// two neighbouring letters counted as one (optimal string alignment).
size_t editDistance(const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

bool dashedLowerCase(const std::string &word) {
    bool letter = false, dash = false;
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c >= 'a' && c <= 'z') {
            letter = true;
        } else if (c == '-' && i > 0 && i + 1 < word.size() && word[i - 1] != '-') {
            dash = true;
        } else {
            return false;
        }
    }
    return letter && dash;
}

bool lowerCase(const std::string &word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string closestCommandWord(const std::string &word) {
    std::string best;
    size_t bestEdits = kMostEdits + 1;
    for (const CommandInfo &c : commandTable()) {
        const size_t edits = editDistance(word, c.name);
        if (edits < bestEdits) {
            best = c.name;
            bestEdits = edits;
        }
    }
    return best;
}

bool looksLikeCommandWord(const std::string &word) {
    if (findCommand(word)) return false;
    if (dashedLowerCase(word)) return true;
    if (!lowerCase(word) || word.size() < 3) return false;
    for (const CommandInfo &c : commandTable())
        if (editDistance(word, c.name) <= 1) return true;
    return false;
}
