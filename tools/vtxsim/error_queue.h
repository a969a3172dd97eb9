// The supply's SCPI error queue: the oldest error is read first, at most ten
// are kept, and an overflow replaces the newest entry by "Queue overflow".
#ifndef VTX_TOOLS_VTXSIM_ERROR_QUEUE_H
#define VTX_TOOLS_VTXSIM_ERROR_QUEUE_H

#include <deque>
#include <string>

namespace vtxsim {

// The errors the simulated supply reports, by their SCPI numbers.
enum class ScpiError : int {
    None = 0,
    Command = -100,
    DataType = -104,
    ParameterNotAllowed = -108,
    UndefinedHeader = -113,
    DataOutOfRange = -222,
    TooMuchData = -223,
    QueueOverflow = -350,
    QueryInterrupted = -410,
    QueryUnterminated = -420,
};

// The SCPI text of an error, e.g. "Undefined header".
const char *scpiErrorText(ScpiError error);

class ErrorQueue {
  public:
    static constexpr size_t kCapacity = 10;

    // Appends `error`; on a full queue the newest entry becomes QueueOverflow.
    void push(ScpiError error);
    // Removes and returns the oldest error, None when the queue is empty.
    ScpiError pop();
    void clear() { entries_.clear(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

  private:
    std::deque<ScpiError> entries_;
};

// The reply to "SYST:ERR?" for `error`: `<code>,"<text>"`, no line end.
std::string formatErrorReply(ScpiError error);

}  // namespace vtxsim

#endif
