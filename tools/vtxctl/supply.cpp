// The supply's operations, each one or two table calls by index.
#include "tools/vtxctl/supply.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tools/vtxctl/limits.h"

Supply::Supply(const PluginHost &plugin, const GpibAddress &gpib) : plugin_(plugin), gpib_(gpib) {
    std::memset(&record_, 0, sizeof record_);
}

template <typename Fn>
Fn Supply::entry(int index) {
    Fn fn = plugin_.entry<Fn>(index);
    if (!fn)
        std::snprintf(record_.message, sizeof record_.message,
                      "The plug-in offers no operation at table index %d.", index);
    return fn;
}

std::string Supply::resourceName() const {
    return "GPIB" + std::to_string(gpib_.board) + "::" + std::to_string(gpib_.primary) +
           "::" + std::to_string(gpib_.secondary);
}

bool Supply::open() {
    if (open_) return true;
    auto init = entry<API_DC_Init_Fn>(API_IDX_DC_INIT);
    if (!init) return false;
    const DeviceConfig config = {0, 0, gpib_.board, gpib_.primary, gpib_.secondary};
    open_ = init(&config, &record_, &slot_) == VTX_API_OK;
    if (open_) voltsSet_ = ampsSet_ = 0;
    return open_;
}

bool Supply::close() {
    if (!open_) return true;
    auto closeAll = entry<API_DC_Close_Fn>(API_IDX_DC_CLOSE);
    if (!closeAll) return false;
    open_ = false;
    return closeAll() == VTX_API_OK;
}

bool Supply::standBy() {
    if (!call<API_DC_StandBy_Fn>(API_IDX_DC_STANDBY)) return false;
    voltsSet_ = 0;
    return true;
}

bool Supply::setVoltage(double volts) {
    if (!call<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT, static_cast<float>(volts))) return false;
    voltsSet_ = sentSetpoint(volts);
    return true;
}

bool Supply::setCurrent(double amps) {
    if (!call<API_DC_SetILimit_Fn>(API_IDX_DC_SET_ILIMIT, static_cast<float>(amps))) return false;
    ampsSet_ = sentSetpoint(amps);
    return true;
}

bool Supply::setOutput(bool on) {
    return call<API_DC_SetOutputStatus_Fn>(API_IDX_DC_SET_OUTPUT_STATUS, on ? 1 : 0);
}

bool Supply::readVoltage(float &volts) {
    return call<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT, &volts);
}

bool Supply::readCurrent(float &amps) {
    return call<API_DC_ReadIout_Fn>(API_IDX_DC_READ_IOUT, &amps);
}

bool Supply::write(const std::string &command) {
    return call<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING, command.c_str());
}

bool Supply::readReply(std::string &reply) {
    char buffer[API_RESPONSE_BUFFER_SIZE] = "";
    if (!call<API_DC_ReadResponseString_Fn>(API_IDX_DC_READ_RESPONSE_STRING, buffer)) return false;
    reply = buffer;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return true;
}

bool Supply::query(const std::string &command, std::string &reply) {
    return write(command) && readReply(reply);
}

bool Supply::invalidate() {
    return call<API_DC_InvalidAllAttr_Fn>(API_IDX_DC_INVALID_ALL_ATTR);
}
