#include "tools/vtxsim/supply_model.h"

#include <cstddef>

namespace vtxsim {
namespace {

bool within(double value, double high) { return value >= 0 && value <= high; }

} // namespace

SupplyModel::SupplyModel(const Ratings &ratings) : ratings_(ratings)
{
    reset();
    saved_.fill(settings_);
}

SetResult SupplyModel::setVolts(double volts)
{
    if (!within(volts, settings_.voltProt))
        return SetResult::OutOfRange;
    settings_.volts = volts;
    return SetResult::Accepted;
}

SetResult SupplyModel::setAmps(double amps)
{
    if (!within(amps, settings_.currProt))
        return SetResult::OutOfRange;
    settings_.amps = amps;
    return SetResult::Accepted;
}

SetResult SupplyModel::setVoltProtection(double volts)
{
    if (!within(volts, ratings_.volts))
        return SetResult::OutOfRange;
    settings_.voltProt = volts;
    return SetResult::Accepted;
}

SetResult SupplyModel::setCurrProtection(double amps)
{
    if (!within(amps, ratings_.amps))
        return SetResult::OutOfRange;
    settings_.currProt = amps;
    return SetResult::Accepted;
}

SetResult SupplyModel::setSetpointConfig(int code)
{
    if (code < 0 || code > 3)
        return SetResult::OutOfRange;
    settings_.setpointConfig = code;
    return SetResult::Accepted;
}

SetResult SupplyModel::setRemoteSense(int code)
{
    if (code < 0 || code > 1)
        return SetResult::OutOfRange;
    settings_.remoteSense = code;
    return SetResult::Accepted;
}

void SupplyModel::reset()
{
    settings_ = Settings{};
    settings_.voltProt = ratings_.volts;
    settings_.currProt = ratings_.amps;
}

SetResult SupplyModel::save(int reg)
{
    if (reg < 0 || reg >= kSaveRegisters)
        return SetResult::OutOfRange;
    saved_[static_cast<std::size_t>(reg)] = settings_;
    return SetResult::Accepted;
}

SetResult SupplyModel::recall(int reg)
{
    if (reg < 0 || reg >= kSaveRegisters)
        return SetResult::OutOfRange;
    settings_ = saved_[static_cast<std::size_t>(reg)];
    return SetResult::Accepted;
}

Measurement SupplyModel::measure() const
{
    if (!settings_.output)
        return {};
    double amps = settings_.volts / ratings_.loadOhms;
    if (amps > settings_.amps)
        return {settings_.amps * ratings_.loadOhms, settings_.amps};
    return {settings_.volts, amps};
}

} // namespace vtxsim
