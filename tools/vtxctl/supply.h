// One supply opened through the plug-in, and the error record that the
// plug-in writes into until it is closed.
#ifndef VTX_TOOLS_VTXCTL_SUPPLY_H
#define VTX_TOOLS_VTXCTL_SUPPLY_H

#include <cstdint>
#include <string>

#include "api/vtx4000_plugin.h"
#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/plugin_host.h"

class Supply {
  public:
    Supply(const PluginHost &plugin, const GpibAddress &gpib);

    bool isOpen() const { return open_; }
    int32_t slot() const { return slot_; }
    const GpibAddress &gpib() const { return gpib_; }
    // The error record's message of the last failure.
    const char *message() const { return record_.message; }
    // "GPIB0::5::0", the resource the plug-in opens.
    std::string resourceName() const;

    // Each returns false on failure, with message() saying why.
    bool open();
    bool close();  // closes every slot; the registry is emptied even on failure
    bool standBy();
    bool setVoltage(double volts);
    bool setCurrent(double amps);
    bool setOutput(bool on);
    bool readVoltage(float &volts);
    bool readCurrent(float &amps);
    bool write(const std::string &command);
    // One raw reply, line terminators at its end dropped.
    bool readReply(std::string &reply);
    bool query(const std::string &command, std::string &reply);
    bool invalidate();

    // The setpoints as this run last sent them (1 mV, 1 mA): an open leaves 0 V
    // and 0 A, a stand-by 0 V. Raw commands sent with write() or query() are not followed.
    double voltsSet() const { return voltsSet_; }
    double ampsSet() const { return ampsSet_; }

  private:
    // Calls the table entry `index` of type `Fn` with the slot first.
    template <typename Fn, typename... Args>
    bool call(int index, Args... args) {
        auto fn = entry<Fn>(index);
        return fn && fn(slot_, args...) == VTX_API_OK;
    }
    template <typename Fn>
    Fn entry(int index);

    const PluginHost &plugin_;
    GpibAddress gpib_;
    ApiErrorRecord record_;
    int32_t slot_ = -1;
    bool open_ = false;
    double voltsSet_ = 0, ampsSet_ = 0;
};

#endif
