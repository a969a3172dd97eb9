#include "tools/vtxsim/controller.h"

namespace vtxsim {
namespace {

constexpr size_t kMaxGatewayLine = Supply::kMaxMessage + 64;

}  // namespace

Instrument *Bench::find(const GpibAddress &address) const {
    for (const auto &instrument : instruments_)
        if (instrument->address() == address) return instrument.get();
    for (const auto &instrument : instruments_)
        if (addressMatches(instrument->address(), address)) return instrument.get();
    return nullptr;
}

bool Bench::serviceRequested() const {
    for (const auto &instrument : instruments_)
        if (instrument->supply().requestingService()) return true;
    return false;
}

GatewayController::GatewayController(Bench &bench, const Faults &faults, SimLog &log)
    : bench_(bench), faults_(faults), log_(log), reader_(kMaxGatewayLine) {}

void GatewayController::feed(std::string_view bytes, Clock::time_point now) {
    if (dropping_) return;
    reader_.feed(bytes, lines_);
    runLines(now);
}

// Runs the lines in order; a read that waits for a response holds back the
// lines behind it, as the controller works one line at a time. --drop-after
// counts every line, data or "++" command.
void GatewayController::runLines(Clock::time_point now) {
    while (!readDeadline_ && !lines_.empty() && !dropping_) {
        GatewayLine line = std::move(lines_.front());
        lines_.pop_front();
        if (line.command)
            command(line.text, now);
        else
            data(line.text, now);
        if (settings_.saveConfig) saved_ = settings_;
        ++lineCount_;
        if (faults_.dropAfter > 0 && lineCount_ >= faults_.dropAfter) dropping_ = true;
    }
    if (dropping_) lines_.clear();
}

void GatewayController::command(const std::string &text, Clock::time_point now) {
    if (log_.enabled()) log_.received("gateway", "++" + text);
    GatewayOutcome outcome = applyGatewayCommand(settings_, text);
    switch (outcome.action) {
        case GatewayAction::None:
            break;
        case GatewayAction::Reply:
            reply(outcome.reply);
            break;
        case GatewayAction::Read:
            startRead(now);
            break;
        case GatewayAction::Clear:
            if (Instrument *addressed = bench_.find(settings_.address)) addressed->deviceClear();
            break;
        case GatewayAction::SerialPoll:
            serialPoll(outcome.addresses.front());
            break;
        case GatewayAction::ServiceRequest:
            reply(bench_.serviceRequested() ? "1\r\n" : "0\r\n");
            break;
        case GatewayAction::Trigger:
            for (const GpibAddress &address : outcome.addresses)
                if (Instrument *instrument = bench_.find(address)) instrument->trigger();
            break;
        case GatewayAction::Local:
            if (Instrument *addressed = bench_.find(settings_.address)) addressed->goToLocal();
            break;
        case GatewayAction::LocalLockout:
            if (Instrument *addressed = bench_.find(settings_.address)) addressed->localLockout();
            break;
        case GatewayAction::InterfaceClear:
            // IFC unaddresses every device; the controller addresses the
            // instrument again with its next operation.
            log_.event("gateway", "interface clear: every instrument unaddressed");
            break;
        case GatewayAction::Reset:
            settings_ = saved_;
            log_.event("gateway", "controller reset");
            break;
    }
}

// A data line goes to the addressed supply with the ++eos suffix; with ++eoi
// its end is the end of a message. The supply, addressed to listen while the
// controller asserts REN, is in remote.
void GatewayController::data(const std::string &text, Clock::time_point now) {
    Instrument *instrument = bench_.find(settings_.address);
    if (!instrument) {
        log_.received("gpib " + formatGpibAddress(settings_.address) + " (no device)", text);
        return;
    }
    instrument->addressedToListen();
    std::string bytes = text + std::string(eosSuffix(settings_.eos));
    for (const std::string &message : instrument->framer().feed(bytes, settings_.eoi))
        instrument->receive(message, now);
    if (settings_.autoRead) startRead(now);
}

// ++read (and ++auto): the addressed supply talks. A response not yet ready
// is waited for up to ++read_tmo_ms; a supply with nothing to say (no query
// pending) ends the read at once, and counts it as an unterminated query.
void GatewayController::startRead(Clock::time_point now) {
    Instrument *instrument = bench_.find(settings_.address);
    if (!instrument) return;
    if (!instrument->replyReadyAt()) {
        instrument->talkWithNothingToSay();
        return;
    }
    readDeadline_ = now + std::chrono::milliseconds(settings_.readTimeoutMs);
    talker_ = instrument;
    service(now);
}

void GatewayController::service(Clock::time_point now) {
    if (!readDeadline_) return;
    Instrument *instrument = talker_;
    if (auto bytes = instrument->takeReadyReply(now)) {
        // The response ends with EOI; ++eot_enable marks that with a character.
        if (settings_.eotEnable) *bytes += static_cast<char>(settings_.eotChar);
        log_.sent(instrument->where(), *bytes);
        out_ += *bytes;
        readDeadline_.reset();
    } else if (!instrument->replyReadyAt() || *readDeadline_ <= now) {
        // Given up: the response stays in the supply's output queue.
        if (instrument->replyReadyAt())
            log_.event("gateway", "read time-out: " + instrument->where() + " has not answered");
        readDeadline_.reset();
    }
    if (!readDeadline_) runLines(now);
}

std::optional<Clock::time_point> GatewayController::nextWake() const {
    if (!readDeadline_) return std::nullopt;
    auto ready = talker_->replyReadyAt();
    return ready ? std::min(*readDeadline_, *ready) : *readDeadline_;
}

// A device that is not on the bus never answers the poll: the controller
// sends nothing.
void GatewayController::serialPoll(const GpibAddress &address) {
    Instrument *instrument = bench_.find(address);
    if (!instrument) {
        log_.event("gateway", "serial poll: no device at " + formatGpibAddress(address));
        return;
    }
    reply(std::to_string(instrument->serialPoll()) + "\r\n");
}

void GatewayController::reply(const std::string &bytes) {
    log_.sent("gateway", bytes);
    out_ += bytes;
}

}  // namespace vtxsim
