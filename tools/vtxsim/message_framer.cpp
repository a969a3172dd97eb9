#include "tools/vtxsim/message_framer.h"

#include <algorithm>
#include <utility>

namespace vtxsim {

std::vector<std::string> MessageFramer::feed(std::string_view bytes, bool endOfMessage) {
    std::vector<std::string> messages;
    // Whole runs up to each line feed are appended at once, cut where the
    // message grows too long.
    while (!bytes.empty()) {
        size_t lf = bytes.find('\n');
        if (partial_.size() <= maxMessage_)
            partial_.append(bytes.substr(0, std::min(lf, maxMessage_ + 1 - partial_.size())));
        if (lf == std::string_view::npos) break;
        bytes.remove_prefix(lf + 1);
        if (!partial_.empty() && partial_.back() == '\r')
            partial_.pop_back();  // "\r\n" ends a message as "\n" does
        messages.push_back(std::move(partial_));
        partial_.clear();
    }
    if (endOfMessage && !partial_.empty()) {
        messages.push_back(std::move(partial_));
        partial_.clear();
    }
    return messages;
}

}  // namespace vtxsim
