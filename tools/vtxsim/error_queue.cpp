#include "tools/vtxsim/error_queue.h"

namespace vtxsim {

const char *scpiErrorText(ScpiError error) {
    // No default: the compiler names any error that has no text.
    switch (error) {
        case ScpiError::None:
            return "No error";
        case ScpiError::Command:
            return "Command error";
        case ScpiError::DataType:
            return "Data type error";
        case ScpiError::ParameterNotAllowed:
            return "Parameter not allowed";
        case ScpiError::UndefinedHeader:
            return "Undefined header";
        case ScpiError::DataOutOfRange:
            return "Data out of range";
        case ScpiError::TooMuchData:
            return "Too much data";
        case ScpiError::QueueOverflow:
            return "Queue overflow";
        case ScpiError::QueryInterrupted:
            return "Query INTERRUPTED";
        case ScpiError::QueryUnterminated:
            return "Query UNTERMINATED";
    }
    return "Unknown error";
}

void ErrorQueue::push(ScpiError error) {
    if (error == ScpiError::None) return;
    if (entries_.size() < kCapacity)
        entries_.push_back(error);
    else
        entries_.back() = ScpiError::QueueOverflow;
}

ScpiError ErrorQueue::pop() {
    if (entries_.empty()) return ScpiError::None;
    ScpiError oldest = entries_.front();
    entries_.pop_front();
    return oldest;
}

std::string formatErrorReply(ScpiError error) {
    return std::to_string(static_cast<int>(error)) + ",\"" + scpiErrorText(error) + "\"";
}

}  // namespace vtxsim
