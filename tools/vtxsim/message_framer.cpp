#include "tools/vtxsim/message_framer.h"

namespace vtxsim {

std::vector<std::string> MessageFramer::feed(std::string_view bytes, bool endOfMessage) {
    std::vector<std::string> messages;
    for (char c : bytes) {
        if (c == '\n') {
            if (!partial_.empty() && partial_.back() == '\r')
                partial_.pop_back();  // "\r\n" ends a message as "\n" does
            messages.push_back(std::move(partial_));
            partial_.clear();
        } else if (partial_.size() <= maxMessage_) {
            partial_ += c;
        }
    }
    if (endOfMessage && !partial_.empty()) {
        messages.push_back(std::move(partial_));
        partial_.clear();
    }
    return messages;
}

}  // namespace vtxsim
