// One simulated supply as an instrument on the wire: takes one SCPI program
// message at a time and returns what the supply answers. Pure: no I/O, no
// clock, so fuzz targets and tests can drive it directly.
#ifndef VTX_TOOLS_VTXSIM_SUPPLY_H
#define VTX_TOOLS_VTXSIM_SUPPLY_H

#include <string>
#include <string_view>

#include "tools/vtxsim/error_queue.h"
#include "tools/vtxsim/supply_model.h"

namespace vtxsim {

struct SupplyConfig {
    std::string idn = "Veltrix Co,VX4000-60-10,SN000001,FW1.07";  // the "*IDN?" reply, no line end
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

    // Shapes shared by the commands; each pushes its own errors and returns
    // the reply text without its line end ("" for none).
    bool noParams(std::string_view params);
    std::string reply(std::string_view params, std::string text);
    std::string setReal(std::string_view params, SetResult (SupplyModel::*setter)(double));
    std::string setCode(std::string_view params, SetResult (SupplyModel::*setter)(int));
    std::string setpointQuery(std::string_view params, double setpoint, double rating);
    std::string registerCommand(std::string_view params, SetResult (SupplyModel::*action)(int));
    std::string setOutputState(std::string_view params);
    void check(SetResult result);

    std::string idn_;
    SupplyModel model_;
    ErrorQueue errors_;
};

}  // namespace vtxsim

#endif
