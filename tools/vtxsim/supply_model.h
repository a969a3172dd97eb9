// The electrical model of the simulated supply: ratings, setpoints,
// protection levels that trip, output state, configuration codes, and what
// the output delivers into a resistive load, with optional first-order
// settling after a change and seeded measurement noise.
#ifndef VTX_TOOLS_VTXSIM_SUPPLY_MODEL_H
#define VTX_TOOLS_VTXSIM_SUPPLY_MODEL_H

#include <array>
#include <cstdint>
#include <random>

namespace vtxsim {

struct Ratings {
    double volts = 60;     // rated maximum output voltage
    double amps = 10;      // rated maximum output current
    double loadOhms = 10;  // the load on the output, > 0
};

// How the model departs from an ideal supply; all off by default.
struct Imperfections {
    double noisePpm = 0;          // measurement noise, +-N ppm of the rating, uniform
    double settleMs = 0;          // time constant of the output after a change
    std::uint64_t noiseSeed = 1;  // the noise is a fixed sequence for a seed
    double voltProtection = -1;   // protection level after *RST; < 0: the rating
    double currProtection = -1;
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

// Which protection has switched the output off (bits, as the questionable
// register's voltage and current bits).
enum Trip : unsigned { kTripNone = 0, kTripVolts = 1, kTripAmps = 2 };

class SupplyModel {
  public:
    static constexpr int kSaveRegisters = 10;

    // A supply in its reset state (see reset()).
    explicit SupplyModel(const Ratings &ratings, const Imperfections &imperfections = {});

    const Ratings &ratings() const { return ratings_; }
    const Settings &settings() const { return settings_; }

    // The model's clock, in seconds; settling runs on it. Never goes back.
    void setTime(double seconds);

    // Setpoints must lie in 0..their protection level; protection levels in
    // 0..the rating. A refused value leaves the settings as they were. A
    // protection level below what the output delivers trips it.
    SetResult setVolts(double volts);
    SetResult setAmps(double amps);
    SetResult setVoltProtection(double volts);
    SetResult setCurrProtection(double amps);
    SetResult setSetpointConfig(int code);  // 0..3
    SetResult setRemoteSense(int code);     // 0..1
    // Switching on clears a latched trip (and trips again at once if the
    // cause is still there).
    void setOutput(bool on);

    // Setpoints 0, output off, protection levels at their defaults, codes 0.
    void reset();
    // Stores the settings in register 0..9, or brings them back from it
    // (a register never saved holds the reset state). OutOfRange for another register.
    SetResult save(int reg);
    SetResult recall(int reg);

    // The protections that have tripped since the last clearTrips().
    unsigned trips() const { return trips_; }
    void clearTrips() { trips_ = kTripNone; }

    // What the output delivers now: 0 V and 0 A while off; otherwise constant
    // voltage into the load (I = V/R) unless that current exceeds the current
    // setpoint, then constant current (I = Iset, V = Iset*R); approached
    // exponentially after a change when settling is on.
    Measurement output() const;
    // output() as the supply reads it back, with its noise.
    Measurement measure();

  private:
    Measurement steadyState() const;
    // Every change of the settings goes through here: the output starts to
    // settle from where it is towards the new steady state; protection is checked.
    void changed();
    SetResult setWithin(double &field, double value, double high);
    double noise(double rating);

    Ratings ratings_;
    Imperfections imperfections_;
    Settings settings_;
    std::array<Settings, kSaveRegisters> saved_;
    unsigned trips_ = kTripNone;
    double now_ = 0;
    double changedAt_ = 0;
    Measurement from_;  // the output when the settings last changed
    std::mt19937_64 rng_;
};

}  // namespace vtxsim

#endif
