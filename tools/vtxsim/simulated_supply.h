// One simulated supply as an IEEE 488.2 device: program messages come in,
// each may hold several units separated by ';', and the response goes to an
// output queue that the host reads. A new message discards an unread reply
// (-410), a read request with nothing to say is an error (-420), and the
// status byte sums up the queues and the event registers. Pure: no I/O; the
// time comes from the caller, so fuzz targets and tests drive it directly.
#ifndef VTX_TOOLS_VTXSIM_SIMULATED_SUPPLY_H
#define VTX_TOOLS_VTXSIM_SIMULATED_SUPPLY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vtxsim/error_queue.h"
#include "tools/vtxsim/status_system.h"
#include "tools/vtxsim/supply_model.h"

namespace vtxsim {

struct SupplyConfig {
    std::string idn = "Veltrix Co,VX4000-60-10,SN000001,FW1.07";  // the "*IDN?" reply, no line end
    Ratings ratings;
    Imperfections imperfections;
    // --message-store: the instrument also keeps the store-and-send protocol
    // of client test suites (message_store.h); the supply never sees it.
    bool messageStore = false;
};

class Supply {
  public:
    // A message longer than this is refused with "Too much data".
    static constexpr size_t kMaxMessage = 4096;
    // The longest test block "DIAG:PATT?" answers.
    static constexpr size_t kMaxPattern = size_t{16} << 20;  // 16 MiB

    explicit Supply(const SupplyConfig &config);

    // Carries out one program message (a trailing "\n" or "\r\n" allowed).
    // An unread reply in the output queue is discarded first, with -410.
    // The response, if the message asked anything, waits in the output queue.
    void receive(std::string_view message);
    // True while the output queue holds a response (MAV).
    bool hasReply() const { return !output_.empty(); }
    // Takes the output queue: one response message with its "\n", or "".
    std::string takeReply();
    // The host addresses the supply to talk: the response, or (nothing to
    // say) nullopt and -420 in the error queue.
    std::optional<std::string> talk();
    // receive() then takeReply(): the reply to `message`, "" for none.
    std::string handle(std::string_view message);

    // Puts `bytes` in the output queue as the response, in place of any
    // unread one; with `requestService`, MAV is enabled in the service
    // request enable register, so that the response requests service.
    void queueResponse(std::string bytes, bool requestService);

    // Device clear: the output queue is emptied, the status is kept.
    void deviceClear();
    // Group execute trigger (or "*TRG"): counted.
    void trigger() { ++triggers_; }
    long triggers() const { return triggers_; }

    // The status byte as "*STB?" reads it (MSS in bit 6).
    std::uint8_t statusByte() const { return status_.statusByte(queues()); }
    // A serial poll: the status byte with RQS, which the poll clears.
    std::uint8_t serialPoll() { return status_.serialPoll(queues()); }
    // True while the supply requests service (asserts SRQ).
    bool requestingService() const { return status_.requestingService(); }

    // The supply's clock in seconds (for settling).
    void setTime(double seconds) { model_.setTime(seconds); }

    const SupplyModel &model() const { return model_; }
    const ErrorQueue &errors() const { return errors_; }

  private:
    struct Command;
    static const Command kCommands[];

    bool runUnit(std::string_view unit, std::vector<std::string> &path);
    StatusSystem::Queues queues() const;
    void pushError(ScpiError error);
    void noteTrips();

    // Shapes shared by the commands; each pushes its own errors and returns
    // the reply text without its line end ("" for none).
    bool noParams(std::string_view params);
    std::string reply(std::string_view params, std::string text);
    std::string setReal(std::string_view params, SetResult (SupplyModel::*setter)(double));
    std::string setCode(std::string_view params, SetResult (SupplyModel::*setter)(int));
    std::string setpointQuery(std::string_view params, double setpoint, double rating);
    std::string registerCommand(std::string_view params, SetResult (SupplyModel::*action)(int));
    std::string setOutputState(std::string_view params);
    std::string patternBlock(std::string_view params);
    std::optional<std::uint16_t> parseMask(std::string_view params, int high);
    void check(SetResult result);

    std::string idn_;
    SupplyModel model_;
    ErrorQueue errors_;
    StatusSystem status_;
    std::string output_;                  // the output queue
    std::vector<std::string> responses_;  // response units of the message being carried out
    long triggers_ = 0;
    bool commandError_ = false;  // the unit being carried out had a command error
};

}  // namespace vtxsim

#endif
