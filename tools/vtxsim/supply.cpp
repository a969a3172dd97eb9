#include "tools/vtxsim/supply.h"

#include <strings.h>

#include <cmath>

#include "tools/vtxsim/scpi_number.h"
#include "tools/vtxsim/scpi_parser.h"

namespace vtxsim {

// One row of the command set: the header pattern, whether it is the query
// form, and what it does.
struct Supply::Command {
    const char *pattern;
    bool query;
    std::string (*handler)(Supply &supply, std::string_view params);
};

// Patterns in the SCPI manner: upper case is the short form, brackets mark a
// node that may be left out. The supply answers "OUTP?" with the words of its
// output commands, START and STOP.
const Supply::Command Supply::kCommands[] = {
    {"*IDN", true, [](Supply &s, std::string_view p) { return s.reply(p, s.idn_); }},
    {"*RST", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p))
             s.model_.reset();
         return std::string();
     }},
    {"*CLS", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p))
             s.errors_.clear();
         return std::string();
     }},
    {"*SAV", false,
     [](Supply &s, std::string_view p) { return s.registerCommand(p, &SupplyModel::save); }},
    {"*RCL", false,
     [](Supply &s, std::string_view p) { return s.registerCommand(p, &SupplyModel::recall); }},
    {"*OPC", true, [](Supply &s, std::string_view p) { return s.reply(p, "1"); }},
    {"SYSTem:ERRor:[NEXT]", true,
     [](Supply &s, std::string_view p) {
         return s.noParams(p) ? formatErrorReply(s.errors_.pop()) : std::string();
     }},
    {"[SOURce]:VOLTage:[LEVel]", false,
     [](Supply &s, std::string_view p) { return s.setReal(p, &SupplyModel::setVolts); }},
    {"[SOURce]:VOLTage:[LEVel]", true,
     [](Supply &s, std::string_view p) {
         return s.setpointQuery(p, s.model_.settings().volts, s.model_.ratings().volts);
     }},
    {"[SOURce]:VOLTage:PROTection:[LEVel]", false,
     [](Supply &s, std::string_view p) { return s.setReal(p, &SupplyModel::setVoltProtection); }},
    {"[SOURce]:VOLTage:PROTection:[LEVel]", true,
     [](Supply &s, std::string_view p) { return s.reply(p, formatNr3(s.model_.settings().voltProt)); }},
    {"[SOURce]:CURRent:[LEVel]", false,
     [](Supply &s, std::string_view p) { return s.setReal(p, &SupplyModel::setAmps); }},
    {"[SOURce]:CURRent:[LEVel]", true,
     [](Supply &s, std::string_view p) {
         return s.setpointQuery(p, s.model_.settings().amps, s.model_.ratings().amps);
     }},
    {"[SOURce]:CURRent:PROTection:[LEVel]", false,
     [](Supply &s, std::string_view p) { return s.setReal(p, &SupplyModel::setCurrProtection); }},
    {"[SOURce]:CURRent:PROTection:[LEVel]", true,
     [](Supply &s, std::string_view p) { return s.reply(p, formatNr3(s.model_.settings().currProt)); }},
    {"MEASure:VOLTage", true,
     [](Supply &s, std::string_view p) { return s.reply(p, formatNr3(s.model_.measure().volts)); }},
    {"MEASure:CURRent", true,
     [](Supply &s, std::string_view p) { return s.reply(p, formatNr3(s.model_.measure().amps)); }},
    {"OUTPut:STARt", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p))
             s.model_.setOutput(true);
         return std::string();
     }},
    {"OUTPut:STOP", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p))
             s.model_.setOutput(false);
         return std::string();
     }},
    {"OUTPut:[STATe]", false, [](Supply &s, std::string_view p) { return s.setOutputState(p); }},
    {"OUTPut:[STATe]", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, s.model_.settings().output ? "START" : "STOP");
     }},
    {"CONFigure:SETPT", false,
     [](Supply &s, std::string_view p) { return s.setCode(p, &SupplyModel::setSetpointConfig); }},
    {"CONFigure:SETPT", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, std::to_string(s.model_.settings().setpointConfig));
     }},
    {"CONFigure:REMote:SENSe", false,
     [](Supply &s, std::string_view p) { return s.setCode(p, &SupplyModel::setRemoteSense); }},
    {"CONFigure:REMote:SENSe", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, std::to_string(s.model_.settings().remoteSense));
     }},
};

namespace {

bool equalsWord(std::string_view text, const char *word) {
    return text.size() == std::char_traits<char>::length(word) &&
           strncasecmp(text.data(), word, text.size()) == 0;
}

// An integer parameter: an NRf rounded to the nearest integer, or ON/OFF.
std::optional<int> parseCode(std::string_view params) {
    if (equalsWord(params, "ON")) return 1;
    if (equalsWord(params, "OFF")) return 0;
    auto value = parseNrf(params);
    if (!value || std::fabs(*value) > 1e9) return std::nullopt;
    return static_cast<int>(std::lround(*value));
}

}  // namespace

Supply::Supply(const SupplyConfig &config) : idn_(config.idn), model_(config.ratings) {}

std::string Supply::handle(std::string_view message) {
    if (message.size() > kMaxMessage) {
        errors_.push(ScpiError::TooMuchData);
        return "";
    }
    message = trimBlanks(message);
    if (message.empty()) return "";
    auto parsed = parseScpiMessage(message);
    if (!parsed) {
        errors_.push(ScpiError::Command);
        return "";
    }
    for (const Command &command : kCommands) {
        if (command.query == parsed->query && headerMatches(command.pattern, parsed->nodes)) {
            std::string reply = command.handler(*this, parsed->params);
            return reply.empty() ? reply : reply + "\n";
        }
    }
    errors_.push(ScpiError::UndefinedHeader);
    return "";
}

bool Supply::noParams(std::string_view params) {
    if (params.empty()) return true;
    errors_.push(ScpiError::ParameterNotAllowed);
    return false;
}

std::string Supply::reply(std::string_view params, std::string text) {
    return noParams(params) ? text : "";
}

void Supply::check(SetResult result) {
    if (result == SetResult::OutOfRange) errors_.push(ScpiError::DataOutOfRange);
}

std::string Supply::setReal(std::string_view params, SetResult (SupplyModel::*setter)(double)) {
    auto value = parseNrf(params);
    if (!value)
        errors_.push(ScpiError::DataType);
    else
        check((model_.*setter)(*value));
    return "";
}

std::string Supply::setCode(std::string_view params, SetResult (SupplyModel::*setter)(int)) {
    auto code = parseCode(params);
    if (!code)
        errors_.push(ScpiError::DataType);
    else
        check((model_.*setter)(*code));
    return "";
}

// "VOLT?" answers the setpoint; "VOLT?MAX" and "VOLT? MAX" the rating,
// "VOLT? MIN" zero.
std::string Supply::setpointQuery(std::string_view params, double setpoint, double rating) {
    if (params.empty()) return formatNr3(setpoint);
    if (equalsWord(params, "MAX") || equalsWord(params, "MAXIMUM")) return formatNr3(rating);
    if (equalsWord(params, "MIN") || equalsWord(params, "MINIMUM")) return formatNr3(0);
    errors_.push(ScpiError::DataType);
    return "";
}

// "*SAV" and "*RCL" take an optional register number, 0 when left out.
std::string Supply::registerCommand(std::string_view params,
                                    SetResult (SupplyModel::*action)(int)) {
    if (params.empty())
        check((model_.*action)(0));
    else
        setCode(params, action);
    return "";
}

// The standard form "OUTP ON|OFF|1|0" beside the supply's START/STOP words.
std::string Supply::setOutputState(std::string_view params) {
    auto code = parseCode(params);
    if (!code)
        errors_.push(ScpiError::DataType);
    else if (*code != 0 && *code != 1)
        errors_.push(ScpiError::DataOutOfRange);
    else
        model_.setOutput(*code == 1);
    return "";
}

}  // namespace vtxsim
