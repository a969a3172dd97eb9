// One simulated supply as an instrument on the wire: takes one SCPI program
// message at a time and returns what the supply answers. Pure: no I/O, no
// clock, so fuzz targets and tests can drive it directly.
#ifndef VTX_TOOLS_VTXSIM_SUPPLY_H
#define VTX_TOOLS_VTXSIM_SUPPLY_H

#include "tools/vtxsim/error_queue.h"
#include "tools/vtxsim/supply_model.h"

#include <string>
#include <string_view>

namespace vtxsim {

struct SupplyConfig {
    std::string idn = "Veltrix Co,VX4000-60-10,SN000001,FW1.07"; // the "*IDN?" reply, no line end
    Ratings ratings;
};

class Supply {
public:
    // A message longer than this is refused with "Too much data".
    static constexpr size_t kMaxMessage = 4096;

    explicit Supply(const SupplyConfig &config);

    // Handles one message, a trailing "\n" or "\r\n" allowed. Returns the
    // reply with its "\n", or "" when the message asks nothing. A faulty
    // message is answered by nothing and leaves its error in the queue.
    std::string handle(std::string_view message);

    const SupplyModel &model() const { return model_; }
    const ErrorQueue &errors() const { return errors_; }

private:
    struct Command;
    static const Command kCommands[];

    // Each handler returns the reply text without its line end ("" for none),
    // and pushes its own errors.
    std::string idn(std::string_view params);
    std::string reset(std::string_view params);
    std::string clearStatus(std::string_view params);
    std::string save(std::string_view params);
    std::string recall(std::string_view params);
    std::string operationComplete(std::string_view params);
    std::string systemError(std::string_view params);
    std::string setVolts(std::string_view params);
    std::string getVolts(std::string_view params);
    std::string setVoltProtection(std::string_view params);
    std::string getVoltProtection(std::string_view params);
    std::string setAmps(std::string_view params);
    std::string getAmps(std::string_view params);
    std::string setCurrProtection(std::string_view params);
    std::string getCurrProtection(std::string_view params);
    std::string measureVolts(std::string_view params);
    std::string measureAmps(std::string_view params);
    std::string outputStart(std::string_view params);
    std::string outputStop(std::string_view params);
    std::string setOutputState(std::string_view params);
    std::string getOutput(std::string_view params);
    std::string setSetpointConfig(std::string_view params);
    std::string getSetpointConfig(std::string_view params);
    std::string setRemoteSense(std::string_view params);
    std::string getRemoteSense(std::string_view params);

    // Shared shapes of the handlers above.
    std::string setReal(std::string_view params, SetResult (SupplyModel::*setter)(double));
    std::string setCode(std::string_view params, SetResult (SupplyModel::*setter)(int));
    std::string setpointQuery(std::string_view params, double setpoint, double rating);
    std::string withoutParams(std::string_view params, std::string reply);
    bool noParams(std::string_view params);
    void check(SetResult result);

    std::string idn_;
    SupplyModel model_;
    ErrorQueue errors_;
};

} // namespace vtxsim

#endif
