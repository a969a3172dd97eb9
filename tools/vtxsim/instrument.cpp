#include "tools/vtxsim/instrument.h"

namespace vtxsim {

const char *remoteStateName(RemoteState state) {
    switch (state) {
        case RemoteState::Local:
            return "local";
        case RemoteState::Remote:
            return "remote";
        case RemoteState::LocalLockout:
            return "local with lockout";
        case RemoteState::RemoteLockout:
            return "remote with lockout";
    }
    return "?";
}

Instrument::Instrument(std::string where, GpibAddress address, const SupplyConfig &config,
                       const Faults &faults, SimLog &log)
    : where_(std::move(where)), address_(address), supply_(config), faults_(faults), log_(log) {
    if (config.messageStore) store_.emplace();
}

std::string Instrument::takeStored(std::string_view bytes, bool end, Clock::time_point now) {
    MessageStore::Outcome outcome = store_->feed(bytes, end);
    if (outcome.respond) {
        log_.event(where_,
                   std::string("message store: ") +
                       (outcome.respond->requestService ? "sent with a service request" : "sent"));
        supply_.queueResponse(std::move(outcome.respond->bytes), outcome.respond->requestService);
        readyAt_ = now;
    }
    return std::move(outcome.passOn);
}

void Instrument::receive(const std::string &message, Clock::time_point now) {
    log_.received(where_, message);
    supply_.setTime(std::chrono::duration<double>(now - epoch_).count());
    bool interrupting = supply_.hasReply();
    supply_.receive(message);
    if (interrupting) log_.event(where_, "unread reply discarded (query interrupted)");
    if (!supply_.hasReply()) return;
    // --no-reply: the query is carried out, its response never appears.
    if (faults_.noReply) supply_.takeReply();
    // --delay-ms runs from the message's arrival as the log shows it, not from
    // the turn of the loop that read it (which a slow parse can leave behind).
    readyAt_ =
        faults_.delayMs > 0 ? Clock::now() + std::chrono::milliseconds(faults_.delayMs) : now;
}

std::optional<Clock::time_point> Instrument::replyReadyAt() const {
    if (!supply_.hasReply()) return std::nullopt;
    return readyAt_;
}

std::optional<std::string> Instrument::takeReadyReply(Clock::time_point now) {
    if (!supply_.hasReply() || readyAt_ > now) return std::nullopt;
    return shapeReply(faults_, supply_.takeReply());
}

std::optional<TimedReply> Instrument::takeReply() {
    if (!supply_.hasReply()) return std::nullopt;
    return TimedReply{readyAt_, shapeReply(faults_, supply_.takeReply())};
}

std::uint8_t Instrument::serialPoll() {
    std::uint8_t stb = supply_.serialPoll();
    log_.event(where_, "serial poll: " + std::to_string(stb));
    return stb;
}

void Instrument::deviceClear() {
    framer_.clear();
    if (store_) store_->clear();
    supply_.deviceClear();
    log_.event(where_, "device clear");
}

void Instrument::trigger() {
    supply_.trigger();
    log_.event(where_, "trigger " + std::to_string(supply_.triggers()));
}

void Instrument::addressedToListen() {
    if (remote_ == RemoteState::Local) setRemoteState(RemoteState::Remote);
    if (remote_ == RemoteState::LocalLockout) setRemoteState(RemoteState::RemoteLockout);
}

void Instrument::goToLocal() {
    bool lockedOut = remote_ == RemoteState::LocalLockout || remote_ == RemoteState::RemoteLockout;
    setRemoteState(lockedOut ? RemoteState::LocalLockout : RemoteState::Local);
}

void Instrument::localLockout() {
    bool remote = remote_ == RemoteState::Remote || remote_ == RemoteState::RemoteLockout;
    setRemoteState(remote ? RemoteState::RemoteLockout : RemoteState::LocalLockout);
}

void Instrument::setRemoteState(RemoteState state) {
    if (state == remote_) return;
    remote_ = state;
    log_.event(where_, remoteStateName(state));
}

}  // namespace vtxsim
