// Splits one SCPI program message into its header and parameter text, and
// matches headers against command patterns written in the SCPI manner:
// upper-case letters are the short form ("SOURce" is "SOUR" or "SOURCE"),
// nodes in brackets may be left out ("[SOURce]:VOLTage").
#ifndef VTX_TOOLS_VTXSIM_SCPI_PARSER_H
#define VTX_TOOLS_VTXSIM_SCPI_PARSER_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtxsim {

struct ScpiMessage {
    std::vector<std::string> nodes;  // header nodes, upper-cased: {"SOUR", "VOLT"}, {"*IDN"}
    bool query = false;              // the header ended with '?'
    std::string params;              // parameter text, blanks trimmed at both ends
    bool rooted = false;             // the header began with ':' (an absolute path)
};

// Parses `message` (its line end already removed). The header runs up to the
// first blank or up to and including its '?', so "VOLT?MAX" is the query
// "VOLT?" with the parameter "MAX". Returns nullopt for an empty message or a
// header that is not well formed (empty node, a byte outside letters, digits
// and '*'/'_', a '?' inside the header).
std::optional<ScpiMessage> parseScpiMessage(std::string_view message);

// True if `nodes` spell `pattern`, e.g. "[SOURce]:VOLTage:PROTection" or
// "*IDN"; each node must be its short or its complete long form.
bool headerMatches(std::string_view pattern, const std::vector<std::string> &nodes);

// Splits a program message into its program message units at each ';'
// outside quotes ("SOUR:VOLT 5;CURR 2" gives "SOUR:VOLT 5" and "CURR 2").
std::vector<std::string_view> splitUnits(std::string_view message);

// Trims blanks, tabs, CR and LF from both ends.
std::string_view trimBlanks(std::string_view text);

}  // namespace vtxsim

#endif
