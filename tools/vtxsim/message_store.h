// vtxsim --message-store: the store-and-send protocol that client test
// suites drive an instrument with. "RECEIVE" (or "RCVSLOWSRQ") on a line of
// its own starts a capture: every byte the host sends after it, as sent, is
// kept until a line that is only "SEND" (or "SENDSLOWSRQ"), which makes the
// kept bytes the instrument's response ("SENDSLOWSRQ" with a service
// request). Everything else goes to the supply as usual. A line ends after
// its line feed, or where a message ends (END on VXI-11). A device clear
// ends a capture that no SEND ended.
#ifndef VTX_TOOLS_VTXSIM_MESSAGE_STORE_H
#define VTX_TOOLS_VTXSIM_MESSAGE_STORE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vtxsim {

class MessageStore {
  public:
    // Longest capture kept: what comes beyond it is dropped.
    static constexpr std::size_t kMaxStored = std::size_t{1} << 20;

    struct Response {
        std::string bytes;
        bool requestService = false;
    };
    struct Outcome {
        std::string passOn;               // the bytes that are not the store's, in order
        std::optional<Response> respond;  // a SEND came: the response it makes
    };

    // Takes the bytes the host sent (`end`: they end a message).
    Outcome feed(std::string_view bytes, bool end);
    // A device clear: a capture in progress ends, and what it kept goes.
    void clear();

  private:
    void takeLine(const std::string &line, Outcome *out);

    bool capturing_ = false;
    std::string stored_;
    std::string line_;  // the line being received
};

}  // namespace vtxsim

#endif
