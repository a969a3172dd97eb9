#include "tools/vtxsim/supply_model.h"

#include <cmath>
#include <cstddef>

namespace vtxsim {

SupplyModel::SupplyModel(const Ratings &ratings, const Imperfections &imperfections)
    : ratings_(ratings), imperfections_(imperfections), rng_(imperfections.noiseSeed) {
    reset();
    saved_.fill(settings_);
}

void SupplyModel::setTime(double seconds) {
    if (seconds > now_) now_ = seconds;
}

// Stores `value` in `field` if it lies in 0..high; the output follows either way.
SetResult SupplyModel::setWithin(double &field, double value, double high) {
    const bool inRange = !(value < 0 || value > high);
    if (inRange) field = value;
    changed();
    return inRange ? SetResult::Accepted : SetResult::OutOfRange;
}

SetResult SupplyModel::setVolts(double volts) {
    return setWithin(settings_.volts, volts, settings_.voltProt);
}

SetResult SupplyModel::setAmps(double amps) {
    return setWithin(settings_.amps, amps, settings_.currProt);
}

SetResult SupplyModel::setVoltProtection(double volts) {
    return setWithin(settings_.voltProt, volts, ratings_.volts);
}

SetResult SupplyModel::setCurrProtection(double amps) {
    return setWithin(settings_.currProt, amps, ratings_.amps);
}

SetResult SupplyModel::setSetpointConfig(int code) {
    if (code < 0 || code > 3) return SetResult::OutOfRange;
    settings_.setpointConfig = code;
    return SetResult::Accepted;
}

SetResult SupplyModel::setRemoteSense(int code) {
    if (code < 0 || code > 1) return SetResult::OutOfRange;
    settings_.remoteSense = code;
    return SetResult::Accepted;
}

void SupplyModel::setOutput(bool on) {
    if (on) trips_ = kTripNone;
    settings_.output = on;
    changed();
}

void SupplyModel::reset() {
    settings_ = Settings{};
    double volts = imperfections_.voltProtection, amps = imperfections_.currProtection;
    settings_.voltProt = volts >= 0 && volts <= ratings_.volts ? volts : ratings_.volts;
    settings_.currProt = amps >= 0 && amps <= ratings_.amps ? amps : ratings_.amps;
    changed();
}

SetResult SupplyModel::save(int reg) {
    if (reg < 0 || reg >= kSaveRegisters) return SetResult::OutOfRange;
    saved_[static_cast<std::size_t>(reg)] = settings_;
    return SetResult::Accepted;
}

SetResult SupplyModel::recall(int reg) {
    if (reg < 0 || reg >= kSaveRegisters) return SetResult::OutOfRange;
    settings_ = saved_[static_cast<std::size_t>(reg)];
    changed();
    return SetResult::Accepted;
}

Measurement SupplyModel::steadyState() const {
    if (!settings_.output) return {};
    double amps = settings_.volts / ratings_.loadOhms;
    if (amps > settings_.amps) return {settings_.amps * ratings_.loadOhms, settings_.amps};
    return {settings_.volts, amps};
}

// Protection trips on the level the output heads for, as a supply's
// comparator would once the output got there.
void SupplyModel::changed() {
    from_ = output();
    changedAt_ = now_;
    if (!settings_.output) return;
    Measurement target = steadyState();
    unsigned trips = kTripNone;
    if (target.volts > settings_.voltProt) trips |= kTripVolts;
    if (target.amps > settings_.currProt) trips |= kTripAmps;
    if (trips == kTripNone) return;
    trips_ |= trips;
    settings_.output = false;
    from_ = output();
}

Measurement SupplyModel::output() const {
    Measurement target = steadyState();
    double tau = imperfections_.settleMs / 1000.0;
    if (tau <= 0) return target;
    double remaining = std::exp(-(now_ - changedAt_) / tau);
    return {target.volts + (from_.volts - target.volts) * remaining,
            target.amps + (from_.amps - target.amps) * remaining};
}

// Uniform in +-noisePpm of the rating, from the 53 high bits of the
// generator (the same sequence on every platform for one seed).
double SupplyModel::noise(double rating) {
    if (imperfections_.noisePpm <= 0) return 0;
    double unit = static_cast<double>(rng_() >> 11) * 0x1.0p-53;  // [0, 1)
    return (2 * unit - 1) * imperfections_.noisePpm * 1e-6 * rating;
}

Measurement SupplyModel::measure() {
    Measurement m = output();
    m.volts += noise(ratings_.volts);
    m.amps += noise(ratings_.amps);
    return m;
}

}  // namespace vtxsim
