// The "++" controller: a LAN-to-GPIB controller with supplies on its bus,
// over any byte stream (a TCP connection, a pseudo-terminal). The host's
// bytes go in through feed(); what the controller says comes out of
// output(). The controller works one line at a time: a read waits, at most
// its read time-out, for the addressed supply's response, and the lines
// behind it wait too; a response that is not ready in time is not read, and
// nothing is sent late.
#ifndef VTX_TOOLS_VTXSIM_CONTROLLER_H
#define VTX_TOOLS_VTXSIM_CONTROLLER_H

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/vtxsim/instrument.h"

namespace vtxsim {

// The supplies on one GPIB bus, shared by every controller connection.
class Bench {
  public:
    void add(std::unique_ptr<Instrument> instrument) {
        instruments_.push_back(std::move(instrument));
    }
    // The supply at an exact address first, else one that answers to any
    // secondary address of the primary; null where no supply listens.
    Instrument *find(const GpibAddress &address) const;
    // True while any supply asserts SRQ.
    bool serviceRequested() const;

  private:
    std::vector<std::unique_ptr<Instrument>> instruments_;
};

class GatewayController {
  public:
    GatewayController(Bench &bench, const Faults &faults, SimLog &log);

    // Takes the host's bytes and runs every line completed that can run now.
    void feed(std::string_view bytes, Clock::time_point now);
    // Ends a read whose response became ready or whose time ran out, and
    // runs the lines that waited behind it.
    void service(Clock::time_point now);
    // When service() has something to do; nullopt for never.
    std::optional<Clock::time_point> nextWake() const;

    // Bytes for the host, in order; the caller sends them and erases what went.
    std::string &output() { return out_; }
    const std::string &output() const { return out_; }
    // The host's input should wait while this many lines are queued.
    bool backlogged() const { return lines_.size() >= kMaxPendingLines; }
    // No line waits and no read is in progress.
    bool idle() const { return lines_.empty() && !readDeadline_; }
    // --drop-after reached: the connection ends once the output is out.
    bool dropping() const { return dropping_; }

  private:
    static constexpr size_t kMaxPendingLines = 256;

    void runLines(Clock::time_point now);
    void command(const std::string &text, Clock::time_point now);
    void data(const std::string &text, Clock::time_point now);
    void startRead(Clock::time_point now);
    void serialPoll(const GpibAddress &address);
    void reply(const std::string &bytes);

    Bench &bench_;
    const Faults &faults_;
    SimLog &log_;
    GatewayReader reader_;
    GatewaySettings settings_;
    GatewaySettings saved_;  // what ++rst brings back
    std::deque<GatewayLine> lines_;
    std::optional<Clock::time_point> readDeadline_;  // a read waiting for a response
    // The supply that read waits for. The lines behind a read wait too, so
    // the address cannot change under it; never null while readDeadline_ is set.
    Instrument *talker_ = nullptr;
    std::string out_;
    long lineCount_ = 0;
    bool dropping_ = false;
};

}  // namespace vtxsim

#endif
