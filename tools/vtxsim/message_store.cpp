#include "tools/vtxsim/message_store.h"

namespace vtxsim {

namespace {

// The line without its line end ("\n" or "\r\n").
std::string_view bare(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

MessageStore::Outcome MessageStore::feed(std::string_view bytes, bool end) {
    Outcome out;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
        // A line longer than any capture is cut: the store never grows unbounded.
        if (line_.size() < kMaxStored) line_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (lf != std::string_view::npos) {
            takeLine(line_, &out);
            line_.clear();
        }
    }
    if (end && !line_.empty()) {
        takeLine(line_, &out);
        line_.clear();
    }
    return out;
}

void MessageStore::clear() {
    capturing_ = false;
    stored_.clear();
    line_.clear();
}

void MessageStore::takeLine(const std::string &line, Outcome *out) {
    const std::string_view word = bare(line);
    if (capturing_) {
        if (word == "SEND" || word == "SENDSLOWSRQ") {
            capturing_ = false;
            out->respond = Response{std::move(stored_), word == "SENDSLOWSRQ"};
            stored_.clear();
        } else if (stored_.size() + line.size() <= kMaxStored) {
            stored_ += line;
        }
        return;
    }
    if (word == "RECEIVE" || word == "RCVSLOWSRQ") {
        capturing_ = true;
        stored_.clear();
        return;
    }
    if (word == "SEND" || word == "SENDSLOWSRQ") {
        out->respond = Response{std::move(stored_), word == "SENDSLOWSRQ"};
        stored_.clear();
        return;
    }
    out->passOn += line;
}

}  // namespace vtxsim
