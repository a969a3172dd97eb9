// The electrical model of the simulated supply: ratings, setpoints,
// protection levels, output state, configuration codes and what the output
// delivers into a resistive load.
#ifndef VTX_TOOLS_VTXSIM_SUPPLY_MODEL_H
#define VTX_TOOLS_VTXSIM_SUPPLY_MODEL_H

#include <array>

namespace vtxsim {

struct Ratings {
    double volts = 60;     // rated maximum output voltage
    double amps = 10;      // rated maximum output current
    double loadOhms = 10;  // the load on the output, > 0
};

// Everything that "*RST" resets and "*SAV" stores.
struct Settings {
    double volts = 0;        // voltage setpoint
    double amps = 0;         // current setpoint
    double voltProt = 0;     // voltage protection level
    double currProt = 0;     // current protection level
    bool output = false;     // output on
    int setpointConfig = 0;  // "CONF:SETPT" code, 0..3
    int remoteSense = 0;     // "CONF:REM:SENS" code, 0 or 1
};

struct Measurement {
    double volts = 0;
    double amps = 0;
};

// Result of a setter: Accepted, or OutOfRange with the settings unchanged.
enum class SetResult { Accepted, OutOfRange };

class SupplyModel {
  public:
    static constexpr int kSaveRegisters = 10;

    // A supply in its reset state (see reset()).
    explicit SupplyModel(const Ratings &ratings);

    const Ratings &ratings() const { return ratings_; }
    const Settings &settings() const { return settings_; }

    // Setpoints must lie in 0..their protection level; protection levels in
    // 0..the rating. A refused value leaves the settings as they were.
    SetResult setVolts(double volts);
    SetResult setAmps(double amps);
    SetResult setVoltProtection(double volts);
    SetResult setCurrProtection(double amps);
    SetResult setSetpointConfig(int code);  // 0..3
    SetResult setRemoteSense(int code);     // 0..1
    void setOutput(bool on) { settings_.output = on; }

    // Setpoints 0, output off, protection levels at the ratings, codes 0.
    void reset();
    // Stores the settings in register 0..9, or brings them back from it
    // (a register never saved holds the reset state). OutOfRange for another register.
    SetResult save(int reg);
    SetResult recall(int reg);

    // What the output delivers: 0 V and 0 A while off; otherwise constant
    // voltage into the load (I = V/R) unless that current exceeds the current
    // setpoint, then constant current (I = Iset, V = Iset*R).
    Measurement measure() const;

  private:
    Ratings ratings_;
    Settings settings_;
    std::array<Settings, kSaveRegisters> saved_;
};

}  // namespace vtxsim

#endif
