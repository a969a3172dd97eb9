#include "tools/vtxsim/supply.h"

#include "tools/vtxsim/scpi_number.h"
#include "tools/vtxsim/scpi_parser.h"

#include <cmath>
#include <strings.h>

namespace vtxsim {

// One row of the command set: the header pattern, whether it is the query
// form, and its handler.
struct Supply::Command {
    const char *pattern;
    bool query;
    std::string (Supply::*handler)(std::string_view params);
};

const Supply::Command Supply::kCommands[] = {
    {"*IDN", true, &Supply::idn},
    {"*RST", false, &Supply::reset},
    {"*CLS", false, &Supply::clearStatus},
    {"*SAV", false, &Supply::save},
    {"*RCL", false, &Supply::recall},
    {"*OPC", true, &Supply::operationComplete},
    {"SYSTem:ERRor:[NEXT]", true, &Supply::systemError},
    {"[SOURce]:VOLTage:[LEVel]", false, &Supply::setVolts},
    {"[SOURce]:VOLTage:[LEVel]", true, &Supply::getVolts},
    {"[SOURce]:VOLTage:PROTection:[LEVel]", false, &Supply::setVoltProtection},
    {"[SOURce]:VOLTage:PROTection:[LEVel]", true, &Supply::getVoltProtection},
    {"[SOURce]:CURRent:[LEVel]", false, &Supply::setAmps},
    {"[SOURce]:CURRent:[LEVel]", true, &Supply::getAmps},
    {"[SOURce]:CURRent:PROTection:[LEVel]", false, &Supply::setCurrProtection},
    {"[SOURce]:CURRent:PROTection:[LEVel]", true, &Supply::getCurrProtection},
    {"MEASure:VOLTage", true, &Supply::measureVolts},
    {"MEASure:CURRent", true, &Supply::measureAmps},
    {"OUTPut:STARt", false, &Supply::outputStart},
    {"OUTPut:STOP", false, &Supply::outputStop},
    {"OUTPut:[STATe]", false, &Supply::setOutputState},
    {"OUTPut:[STATe]", true, &Supply::getOutput},
    {"CONFigure:SETPT", false, &Supply::setSetpointConfig},
    {"CONFigure:SETPT", true, &Supply::getSetpointConfig},
    {"CONFigure:REMote:SENSe", false, &Supply::setRemoteSense},
    {"CONFigure:REMote:SENSe", true, &Supply::getRemoteSense},
};

namespace {

bool equalsWord(std::string_view text, const char *word)
{
    return text.size() == std::char_traits<char>::length(word) &&
           strncasecmp(text.data(), word, text.size()) == 0;
}

// An integer parameter: an NRf rounded to the nearest integer, or ON/OFF.
std::optional<int> parseCode(std::string_view params)
{
    if (equalsWord(params, "ON"))
        return 1;
    if (equalsWord(params, "OFF"))
        return 0;
    auto value = parseNrf(params);
    if (!value || std::fabs(*value) > 1e9)
        return std::nullopt;
    return static_cast<int>(std::lround(*value));
}

} // namespace

Supply::Supply(const SupplyConfig &config) : idn_(config.idn), model_(config.ratings) {}

std::string Supply::handle(std::string_view message)
{
    if (message.size() > kMaxMessage) {
        errors_.push(ScpiError::TooMuchData);
        return "";
    }
    message = trimBlanks(message);
    if (message.empty())
        return "";
    auto parsed = parseScpiMessage(message);
    if (!parsed) {
        errors_.push(ScpiError::Command);
        return "";
    }
    for (const Command &command : kCommands) {
        if (command.query == parsed->query && headerMatches(command.pattern, parsed->nodes)) {
            std::string reply = (this->*command.handler)(parsed->params);
            return reply.empty() ? reply : reply + "\n";
        }
    }
    errors_.push(ScpiError::UndefinedHeader);
    return "";
}

bool Supply::noParams(std::string_view params)
{
    if (params.empty())
        return true;
    errors_.push(ScpiError::ParameterNotAllowed);
    return false;
}

std::string Supply::withoutParams(std::string_view params, std::string reply)
{
    return noParams(params) ? reply : "";
}

void Supply::check(SetResult result)
{
    if (result == SetResult::OutOfRange)
        errors_.push(ScpiError::DataOutOfRange);
}

std::string Supply::setReal(std::string_view params, SetResult (SupplyModel::*setter)(double))
{
    auto value = parseNrf(params);
    if (!value)
        errors_.push(ScpiError::DataType);
    else
        check((model_.*setter)(*value));
    return "";
}

std::string Supply::setCode(std::string_view params, SetResult (SupplyModel::*setter)(int))
{
    auto code = parseCode(params);
    if (!code)
        errors_.push(ScpiError::DataType);
    else
        check((model_.*setter)(*code));
    return "";
}

// "VOLT?" answers the setpoint; "VOLT?MAX" and "VOLT? MAX" the rating,
// "VOLT? MIN" zero.
std::string Supply::setpointQuery(std::string_view params, double setpoint, double rating)
{
    if (params.empty())
        return formatNr3(setpoint);
    if (equalsWord(params, "MAX") || equalsWord(params, "MAXIMUM"))
        return formatNr3(rating);
    if (equalsWord(params, "MIN") || equalsWord(params, "MINIMUM"))
        return formatNr3(0);
    errors_.push(ScpiError::DataType);
    return "";
}

std::string Supply::idn(std::string_view params) { return withoutParams(params, idn_); }

std::string Supply::reset(std::string_view params)
{
    if (noParams(params))
        model_.reset();
    return "";
}

std::string Supply::clearStatus(std::string_view params)
{
    if (noParams(params))
        errors_.clear();
    return "";
}

// "*SAV" and "*RCL" take an optional register number, 0 when left out.
std::string Supply::save(std::string_view params)
{
    if (params.empty())
        check(model_.save(0));
    else
        setCode(params, &SupplyModel::save);
    return "";
}

std::string Supply::recall(std::string_view params)
{
    if (params.empty())
        check(model_.recall(0));
    else
        setCode(params, &SupplyModel::recall);
    return "";
}

std::string Supply::operationComplete(std::string_view params) { return withoutParams(params, "1"); }

std::string Supply::systemError(std::string_view params)
{
    return noParams(params) ? formatErrorReply(errors_.pop()) : "";
}

std::string Supply::setVolts(std::string_view params) { return setReal(params, &SupplyModel::setVolts); }

std::string Supply::getVolts(std::string_view params)
{
    return setpointQuery(params, model_.settings().volts, model_.ratings().volts);
}

std::string Supply::setVoltProtection(std::string_view params)
{
    return setReal(params, &SupplyModel::setVoltProtection);
}

std::string Supply::getVoltProtection(std::string_view params)
{
    return withoutParams(params, formatNr3(model_.settings().voltProt));
}

std::string Supply::setAmps(std::string_view params) { return setReal(params, &SupplyModel::setAmps); }

std::string Supply::getAmps(std::string_view params)
{
    return setpointQuery(params, model_.settings().amps, model_.ratings().amps);
}

std::string Supply::setCurrProtection(std::string_view params)
{
    return setReal(params, &SupplyModel::setCurrProtection);
}

std::string Supply::getCurrProtection(std::string_view params)
{
    return withoutParams(params, formatNr3(model_.settings().currProt));
}

std::string Supply::measureVolts(std::string_view params)
{
    return withoutParams(params, formatNr3(model_.measure().volts));
}

std::string Supply::measureAmps(std::string_view params)
{
    return withoutParams(params, formatNr3(model_.measure().amps));
}

std::string Supply::outputStart(std::string_view params)
{
    if (noParams(params))
        model_.setOutput(true);
    return "";
}

std::string Supply::outputStop(std::string_view params)
{
    if (noParams(params))
        model_.setOutput(false);
    return "";
}

// The standard form "OUTP ON|OFF|1|0" beside the supply's START/STOP words.
std::string Supply::setOutputState(std::string_view params)
{
    auto code = parseCode(params);
    if (!code)
        errors_.push(ScpiError::DataType);
    else if (*code != 0 && *code != 1)
        errors_.push(ScpiError::DataOutOfRange);
    else
        model_.setOutput(*code == 1);
    return "";
}

// The supply answers the output state with the words of its commands.
std::string Supply::getOutput(std::string_view params)
{
    return withoutParams(params, model_.settings().output ? "START" : "STOP");
}

std::string Supply::setSetpointConfig(std::string_view params)
{
    return setCode(params, &SupplyModel::setSetpointConfig);
}

std::string Supply::getSetpointConfig(std::string_view params)
{
    return withoutParams(params, std::to_string(model_.settings().setpointConfig));
}

std::string Supply::setRemoteSense(std::string_view params)
{
    return setCode(params, &SupplyModel::setRemoteSense);
}

std::string Supply::getRemoteSense(std::string_view params)
{
    return withoutParams(params, std::to_string(model_.settings().remoteSense));
}

} // namespace vtxsim
