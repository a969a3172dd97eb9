#include "tools/vtxsim/simulated_supply.h"

#include <strings.h>

#include <cmath>
#include <utility>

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

namespace {

std::string nr1(int value) {
    return std::to_string(value);
}

}  // namespace

// Patterns in the SCPI manner: upper case is the short form, brackets mark a
// node that may be left out. The supply answers "OUTP?" with the words of its
// output commands, START and STOP.
const Supply::Command Supply::kCommands[] = {
    // The mandatory common commands of IEEE 488.2, and *RST, *SAV, *RCL, *TRG.
    {"*IDN", true, [](Supply &s, std::string_view p) { return s.reply(p, s.idn_); }},
    {"*RST", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) s.model_.reset();
         return std::string();
     }},
    {"*CLS", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) {
             s.errors_.clear();
             s.status_.clearEvents();
         }
         return std::string();
     }},
    {"*ESE", false,
     [](Supply &s, std::string_view p) {
         if (auto mask = s.parseMask(p, 255)) s.status_.setEse(static_cast<std::uint8_t>(*mask));
         return std::string();
     }},
    {"*ESE", true, [](Supply &s, std::string_view p) { return s.reply(p, nr1(s.status_.ese())); }},
    {"*ESR", true,
     [](Supply &s, std::string_view p) {
         return s.noParams(p) ? nr1(s.status_.readEsr()) : std::string();
     }},
    {"*SRE", false,
     [](Supply &s, std::string_view p) {
         if (auto mask = s.parseMask(p, 255)) s.status_.setSre(static_cast<std::uint8_t>(*mask));
         return std::string();
     }},
    {"*SRE", true, [](Supply &s, std::string_view p) { return s.reply(p, nr1(s.status_.sre())); }},
    {"*STB", true, [](Supply &s, std::string_view p) { return s.reply(p, nr1(s.statusByte())); }},
    // Every command completes before the next is parsed: *OPC sets OPC at
    // once, *OPC? answers at once, *WAI has nothing to wait for.
    {"*OPC", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) s.status_.setEvents(kEsrOpc);
         return std::string();
     }},
    {"*OPC", true, [](Supply &s, std::string_view p) { return s.reply(p, "1"); }},
    {"*WAI", false,
     [](Supply &s, std::string_view p) {
         s.noParams(p);
         return std::string();
     }},
    {"*TST", true, [](Supply &s, std::string_view p) { return s.reply(p, "0"); }},
    {"*TRG", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) s.trigger();
         return std::string();
     }},
    {"*SAV", false,
     [](Supply &s, std::string_view p) { return s.registerCommand(p, &SupplyModel::save); }},
    {"*RCL", false,
     [](Supply &s, std::string_view p) { return s.registerCommand(p, &SupplyModel::recall); }},
    {"SYSTem:ERRor:[NEXT]", true,
     [](Supply &s, std::string_view p) {
         return s.noParams(p) ? formatErrorReply(s.errors_.pop()) : std::string();
     }},
    {"STATus:QUEStionable:[EVENt]", true,
     [](Supply &s, std::string_view p) {
         return s.noParams(p) ? nr1(s.status_.readQuestionableEvent()) : std::string();
     }},
    {"STATus:QUEStionable:CONDition", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, nr1(s.status_.questionableCondition()));
     }},
    {"STATus:QUEStionable:ENABle", false,
     [](Supply &s, std::string_view p) {
         if (auto mask = s.parseMask(p, 65535)) s.status_.setQuestionableEnable(*mask);
         return std::string();
     }},
    {"STATus:QUEStionable:ENABle", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, nr1(s.status_.questionableEnable()));
     }},
    {"STATus:PRESet", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) s.status_.preset();
         return std::string();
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
    {"[SOURce]:VOLTage:PROTection:TRIPped", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, (s.model_.trips() & kTripVolts) ? "1" : "0");
     }},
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
    {"[SOURce]:CURRent:PROTection:TRIPped", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, (s.model_.trips() & kTripAmps) ? "1" : "0");
     }},
    {"MEASure:VOLTage", true,
     [](Supply &s, std::string_view p) { return s.reply(p, formatNr3(s.model_.measure().volts)); }},
    {"MEASure:CURRent", true,
     [](Supply &s, std::string_view p) { return s.reply(p, formatNr3(s.model_.measure().amps)); }},
    {"OUTPut:STARt", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) s.model_.setOutput(true);
         return std::string();
     }},
    {"OUTPut:STOP", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) s.model_.setOutput(false);
         return std::string();
     }},
    {"OUTPut:[STATe]", false, [](Supply &s, std::string_view p) { return s.setOutputState(p); }},
    {"OUTPut:[STATe]", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, s.model_.settings().output ? "START" : "STOP");
     }},
    {"OUTPut:PROTection:CLEar", false,
     [](Supply &s, std::string_view p) {
         if (s.noParams(p)) {
             s.model_.clearTrips();
             s.status_.endQuestionable(kQuesVolt | kQuesCurr);
         }
         return std::string();
     }},
    {"CONFigure:SETPT", false,
     [](Supply &s, std::string_view p) { return s.setCode(p, &SupplyModel::setSetpointConfig); }},
    {"CONFigure:SETPT", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, nr1(s.model_.settings().setpointConfig));
     }},
    {"CONFigure:REMote:SENSe", false,
     [](Supply &s, std::string_view p) { return s.setCode(p, &SupplyModel::setRemoteSense); }},
    {"CONFigure:REMote:SENSe", true,
     [](Supply &s, std::string_view p) {
         return s.reply(p, nr1(s.model_.settings().remoteSense));
     }},
    // Not a command of the real supply: a definite-length block of test data
    // for the hosts' binary reads.
    {"DIAGnostic:PATTern", true, [](Supply &s, std::string_view p) { return s.patternBlock(p); }},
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

bool isCommandError(ScpiError error) {
    int code = static_cast<int>(error);
    return code <= -100 && code > -200;
}

// The event status bit that an error of this class sets.
std::uint8_t eventOf(ScpiError error) {
    int code = static_cast<int>(error);
    if (code <= -400) return kEsrQye;
    if (code <= -300) return kEsrDde;
    if (code <= -200) return kEsrExe;
    if (code <= -100) return kEsrCme;
    return 0;
}

}  // namespace

Supply::Supply(const SupplyConfig &config)
    : idn_(config.idn), model_(config.ratings, config.imperfections) {}

void Supply::receive(std::string_view message) {
    message = trimBlanks(message);
    if (message.empty()) return;
    // IEEE 488.2: a new message while a response waits unread interrupts it.
    if (hasReply()) {
        output_.clear();
        pushError(ScpiError::QueryInterrupted);
    }
    if (message.size() > kMaxMessage) {
        pushError(ScpiError::TooMuchData);
    } else {
        std::vector<std::string> path;  // every message starts at the root
        for (std::string_view unit : splitUnits(message))
            if (!runUnit(trimBlanks(unit), path)) break;
    }
    if (!responses_.empty()) {
        for (size_t i = 0; i < responses_.size(); ++i) {
            if (i) output_ += ';';
            output_ += responses_[i];
        }
        output_ += "\n";
        responses_.clear();
    }
    noteTrips();
    status_.update(queues());
}

// Carries out one program message unit. The header path of SCPI: a unit
// without a leading ':' continues from the previous unit's path (its header
// without the last node); common commands leave the path alone. Returns
// false after a command error, which ends the message.
bool Supply::runUnit(std::string_view unit, std::vector<std::string> &path) {
    commandError_ = false;
    auto parsed = unit.empty() ? std::nullopt : parseScpiMessage(unit);
    if (!parsed) {
        pushError(ScpiError::Command);
        return false;
    }
    bool common = parsed->nodes.front().front() == '*';
    if (!common && !parsed->rooted)
        parsed->nodes.insert(parsed->nodes.begin(), path.begin(), path.end());
    if (!common) path.assign(parsed->nodes.begin(), parsed->nodes.end() - 1);
    for (const Command &command : kCommands) {
        if (command.query == parsed->query && headerMatches(command.pattern, parsed->nodes)) {
            std::string reply = command.handler(*this, parsed->params);
            if (!reply.empty()) responses_.push_back(std::move(reply));
            noteTrips();
            return !commandError_;
        }
    }
    pushError(ScpiError::UndefinedHeader);
    return false;
}

std::string Supply::takeReply() {
    std::string reply = std::move(output_);
    output_.clear();
    status_.update(queues());
    return reply;
}

std::optional<std::string> Supply::talk() {
    if (hasReply()) return takeReply();
    pushError(ScpiError::QueryUnterminated);
    status_.update(queues());
    return std::nullopt;
}

std::string Supply::handle(std::string_view message) {
    receive(message);
    return takeReply();
}

void Supply::queueResponse(std::string bytes, bool requestService) {
    output_ = std::move(bytes);
    if (requestService) status_.setSre(status_.sre() | kStbMav);
    status_.update(queues());
}

void Supply::deviceClear() {
    output_.clear();
    status_.update(queues());
}

StatusSystem::Queues Supply::queues() const {
    return {hasReply() || !responses_.empty(), !errors_.empty()};
}

void Supply::pushError(ScpiError error) {
    errors_.push(error);
    status_.setEvents(eventOf(error));
    commandError_ = commandError_ || isCommandError(error);
}

// A protection that tripped becomes a questionable condition and event.
void Supply::noteTrips() {
    unsigned trips = model_.trips();
    std::uint16_t bits = static_cast<std::uint16_t>((trips & kTripVolts ? kQuesVolt : 0) |
                                                    (trips & kTripAmps ? kQuesCurr : 0));
    std::uint16_t fresh = bits & static_cast<std::uint16_t>(~status_.questionableCondition());
    if (fresh) status_.raiseQuestionable(fresh);
    std::uint16_t ended = status_.questionableCondition() & static_cast<std::uint16_t>(~bits);
    if (ended) status_.endQuestionable(ended);
}

bool Supply::noParams(std::string_view params) {
    if (params.empty()) return true;
    pushError(ScpiError::ParameterNotAllowed);
    return false;
}

std::string Supply::reply(std::string_view params, std::string text) {
    return noParams(params) ? std::move(text) : "";
}

void Supply::check(SetResult result) {
    if (result == SetResult::OutOfRange) pushError(ScpiError::DataOutOfRange);
}

std::string Supply::setReal(std::string_view params, SetResult (SupplyModel::*setter)(double)) {
    auto value = parseNrf(params);
    if (!value)
        pushError(ScpiError::DataType);
    else
        check((model_.*setter)(*value));
    return "";
}

std::string Supply::setCode(std::string_view params, SetResult (SupplyModel::*setter)(int)) {
    auto code = parseCode(params);
    if (!code)
        pushError(ScpiError::DataType);
    else
        check((model_.*setter)(*code));
    return "";
}

// A register mask: an NRf rounded to an integer in 0..high.
std::optional<std::uint16_t> Supply::parseMask(std::string_view params, int high) {
    auto value = parseNrf(params);
    if (!value) {
        pushError(ScpiError::DataType);
        return std::nullopt;
    }
    long mask = std::lround(*value);
    if (mask < 0 || mask > high) {
        pushError(ScpiError::DataOutOfRange);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(mask);
}

// "VOLT?" answers the setpoint; "VOLT?MAX" and "VOLT? MAX" the rating,
// "VOLT? MIN" zero.
std::string Supply::setpointQuery(std::string_view params, double setpoint, double rating) {
    if (params.empty()) return formatNr3(setpoint);
    if (equalsWord(params, "MAX") || equalsWord(params, "MAXIMUM")) return formatNr3(rating);
    if (equalsWord(params, "MIN") || equalsWord(params, "MINIMUM")) return formatNr3(0);
    pushError(ScpiError::DataType);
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

// "DIAG:PATT? N": N bytes counting 0, 1, ... 255, 0, 1, ... (every byte value,
// line feeds among them) as the block #<digits of N><N><bytes>.
std::string Supply::patternBlock(std::string_view params) {
    auto value = parseNrf(params);
    if (!value || *value != std::floor(*value)) {
        pushError(ScpiError::DataType);
        return "";
    }
    if (*value < 0 || *value > static_cast<double>(kMaxPattern)) {
        pushError(ScpiError::DataOutOfRange);
        return "";
    }
    const auto length = static_cast<size_t>(*value);
    const std::string digits = std::to_string(length);
    std::string block = "#" + std::to_string(digits.size()) + digits;
    block.reserve(block.size() + length);
    for (size_t i = 0; i < length; ++i) block += static_cast<char>(i & 0xFF);
    return block;
}

// The standard form "OUTP ON|OFF|1|0" beside the supply's START/STOP words.
std::string Supply::setOutputState(std::string_view params) {
    auto code = parseCode(params);
    if (!code)
        pushError(ScpiError::DataType);
    else if (*code != 0 && *code != 1)
        pushError(ScpiError::DataOutOfRange);
    else
        model_.setOutput(*code == 1);
    return "";
}

}  // namespace vtxsim
