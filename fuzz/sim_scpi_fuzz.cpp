// Fuzzes the simulator's SCPI side: the message framer, the header parser and
// matcher, the number parser, and a whole simulated supply answering every
// message of the input.
#include <cmath>

#include "fuzz/fuzz_text.h"
#include "tools/vtxsim/message_framer.h"
#include "tools/vtxsim/scpi_number.h"
#include "tools/vtxsim/scpi_parser.h"
#include "tools/vtxsim/simulated_supply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    vtxsim::MessageFramer framer(vtxsim::Supply::kMaxMessage);
    vtxsim::Supply supply{vtxsim::SupplyConfig{}};
    for (const std::string &message : framer.feed(bytes, true)) {
        vtxfuzz::require(message.size() <= vtxsim::Supply::kMaxMessage + 1,
                         "a message stays bounded");
        if (auto parsed = vtxsim::parseScpiMessage(message)) {
            (void)vtxsim::headerMatches("[SOURce]:VOLTage:PROTection", parsed->nodes);
            (void)vtxsim::headerMatches("*IDN", parsed->nodes);
            if (auto number = vtxsim::parseNrf(parsed->params)) {
                vtxfuzz::require(std::isfinite(*number), "an accepted number is finite");
                const std::string nr3 = vtxsim::formatNr3(*number);
                vtxfuzz::require(vtxsim::parseNrf(nr3).has_value(),
                                 "a formatted reply number reads back");
            }
        }
        const std::string reply = supply.handle(message);
        vtxfuzz::require(reply.empty() || reply.back() == '\n', "a reply ends with its line feed");
    }
    return 0;
}
