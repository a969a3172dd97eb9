// Cuts a supply's incoming byte stream into program messages: a message ends
// at a line feed, or where the bus marks the end of a message (EOI behind a
// gateway). Keeps memory bounded: a message longer than the supply takes is
// cut, so the supply still sees that it was too long.
#ifndef VTX_TOOLS_VTXSIM_MESSAGE_FRAMER_H
#define VTX_TOOLS_VTXSIM_MESSAGE_FRAMER_H

#include <string>
#include <string_view>
#include <vector>

namespace vtxsim {

class MessageFramer {
  public:
    // `maxMessage`: bytes kept of one message; the rest up to its end is dropped
    // (one byte beyond the limit is kept, so that an over-long message still
    // shows as such).
    explicit MessageFramer(size_t maxMessage) : maxMessage_(maxMessage) {}

    // Appends `bytes` and returns every message completed, without its line
    // feed (or CR LF). With `endOfMessage`, what remains after the last line feed is a
    // message too (if not empty).
    std::vector<std::string> feed(std::string_view bytes, bool endOfMessage);
    // Drops a partial message (device clear).
    void clear() { partial_.clear(); }

  private:
    size_t maxMessage_;
    std::string partial_;
};

}  // namespace vtxsim

#endif
