// A simulated supply as it sits on a bus or behind a socket: the 488.2
// device, the time its responses take (--delay-ms), the fault options that
// spoil them, its remote/local state and its trigger count, with every
// change in the traffic log. Both the plain socket and the "++" controller
// (and any other road to a supply) talk to supplies through this interface:
// a program message in, a response out when it is ready.
#ifndef VTX_TOOLS_VTXSIM_INSTRUMENT_H
#define VTX_TOOLS_VTXSIM_INSTRUMENT_H

#include <chrono>
#include <optional>
#include <string>

#include "tools/vtxsim/faults.h"
#include "tools/vtxsim/gateway_protocol.h"
#include "tools/vtxsim/message_framer.h"
#include "tools/vtxsim/message_store.h"
#include "tools/vtxsim/sim_log.h"
#include "tools/vtxsim/simulated_supply.h"

namespace vtxsim {

using Clock = std::chrono::steady_clock;

// The remote/local state of IEEE 488.1 (LOCS, REMS, LWLS, RWLS).
enum class RemoteState { Local, Remote, LocalLockout, RemoteLockout };
const char *remoteStateName(RemoteState state);

struct TimedReply {
    Clock::time_point readyAt;
    std::string bytes;
};

class Instrument {
  public:
    // `where` names the supply in the log ("socket", "gpib 5").
    Instrument(std::string where, GpibAddress address, const SupplyConfig &config,
               const Faults &faults, SimLog &log);

    const std::string &where() const { return where_; }
    const GpibAddress &address() const { return address_; }
    Supply &supply() { return supply_; }
    // The bus side's framing of what the supply receives (a controller's data).
    MessageFramer &framer() { return framer_; }

    // With --message-store: takes what the host sent (`end`: it ends a
    // message) and returns the bytes that are not the store's, for the
    // road's own framing; a SEND puts the kept bytes in the output queue.
    bool storesMessages() const { return store_.has_value(); }
    std::string takeStored(std::string_view bytes, bool end, Clock::time_point now);
    // Carries out one program message that arrived at `now` (logged).
    void receive(const std::string &message, Clock::time_point now);
    // When the response in the output queue may leave; nullopt for none.
    std::optional<Clock::time_point> replyReadyAt() const;
    // The response (shaped by the fault options) if it is ready at `now`,
    // taken from the output queue.
    std::optional<std::string> takeReadyReply(Clock::time_point now);
    // The response at once, with the time it may leave: the plain socket
    // sends every response as soon as it is ready, in order.
    std::optional<TimedReply> takeReply();
    // A read request while the supply has nothing to say (-420).
    void talkWithNothingToSay() { (void)supply_.talk(); }

    // Bus operations of a controller.
    std::uint8_t serialPoll();
    void deviceClear();
    void trigger();
    void addressedToListen();  // with REN asserted: remote
    void goToLocal();
    void localLockout();
    RemoteState remoteState() const { return remote_; }

  private:
    void setRemoteState(RemoteState state);

    std::string where_;
    GpibAddress address_;
    Supply supply_;
    MessageFramer framer_{Supply::kMaxMessage};
    std::optional<MessageStore> store_;
    const Faults &faults_;
    SimLog &log_;
    Clock::time_point epoch_ = Clock::now();
    Clock::time_point readyAt_{};
    RemoteState remote_ = RemoteState::Local;
};

}  // namespace vtxsim

#endif
