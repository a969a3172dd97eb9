#include "tools/vtxsim/supply_model.h"

#include <cstddef>

namespace vtxsim {
namespace {

// Stores `value` in `field` if it lies in 0..high.
SetResult assign(double &field, double value, double high) {
    if (value < 0 || value > high) return SetResult::OutOfRange;
    field = value;
    return SetResult::Accepted;
}

}  // namespace

SupplyModel::SupplyModel(const Ratings &ratings) : ratings_(ratings) {
    reset();
    saved_.fill(settings_);
}

SetResult SupplyModel::setVolts(double volts) {
    return assign(settings_.volts, volts, settings_.voltProt);
}

SetResult SupplyModel::setAmps(double amps) {
    return assign(settings_.amps, amps, settings_.currProt);
}

SetResult SupplyModel::setVoltProtection(double volts) {
    return assign(settings_.voltProt, volts, ratings_.volts);
}

SetResult SupplyModel::setCurrProtection(double amps) {
    return assign(settings_.currProt, amps, ratings_.amps);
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

void SupplyModel::reset() {
    settings_ = Settings{};
    settings_.voltProt = ratings_.volts;
    settings_.currProt = ratings_.amps;
}

SetResult SupplyModel::save(int reg) {
    if (reg < 0 || reg >= kSaveRegisters) return SetResult::OutOfRange;
    saved_[static_cast<std::size_t>(reg)] = settings_;
    return SetResult::Accepted;
}

SetResult SupplyModel::recall(int reg) {
    if (reg < 0 || reg >= kSaveRegisters) return SetResult::OutOfRange;
    settings_ = saved_[static_cast<std::size_t>(reg)];
    return SetResult::Accepted;
}

Measurement SupplyModel::measure() const {
    if (!settings_.output) return {};
    double amps = settings_.volts / ratings_.loadOhms;
    if (amps > settings_.amps) return {settings_.amps * ratings_.loadOhms, settings_.amps};
    return {settings_.volts, amps};
}

}  // namespace vtxsim
