#include "tests/fakes/scripted_instrument.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "platform/bounded_text.h"
#include "platform/visa/formatted_io.h"
#include "platform/visa_binding.h"

namespace vtxfake {

namespace {

ScriptedInstrument *installed = nullptr;

// ---- The operations table: plain functions forwarding to the instance ----

// Calls the instrument's member for `op` when it has one that takes these
// arguments; otherwise the call is recorded and not implemented.
template <Op op, typename Member>
ViStatus forward(Member member) {
    if constexpr (std::is_invocable_v<Member, ScriptedInstrument *>) {
        return member(installed);
    } else {
        return installed->unmodelled(op);
    }
}

struct Table {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure)                              \
    static ret field params {                                                                \
        return forward<Op::name>([&](auto *instrument) -> decltype(instrument->field args) { \
            return instrument->field args;                                                   \
        });                                                                                  \
    }
#include "platform/visa_entry_points.def"
};

constexpr VtxVisaOps tableOps() {
    VtxVisaOps ops{};
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) ops.field = Table::field;
#include "platform/visa_entry_points.def"
    return ops;
}

const VtxVisaOps kOps = tableOps();

constexpr const char *kOpNames[] = {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) #name,
#include "platform/visa_entry_points.def"
};
static_assert(std::size(kOpNames) == static_cast<std::size_t>(Op::Count),
              "every operation has its name");

std::string formatReal(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, result.ptr) + "\n";
}

std::string formatInt(int value) {
    return std::to_string(value) + "\n";
}

// The number after the header's blank, locale-free; false when there is none.
bool parseNumber(const std::string &argument, double *value) {
    const char *begin = argument.data();
    const char *end = begin + argument.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    auto result = std::from_chars(begin, end, *value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

const char *opName(Op op) {
    return kOpNames[static_cast<int>(op)];
}

ScriptedInstrument::ScriptedInstrument() {
    installed = this;
    vtxvisa_install_ops(&kOps);
}

ScriptedInstrument::~ScriptedInstrument() {
    vtxvisa_install_ops(nullptr);
    installed = nullptr;
}

void ScriptedInstrument::setReply(const std::string &query, const std::string &reply) {
    std::lock_guard lock(mutex_);
    replies_[query] = reply;
}

void ScriptedInstrument::setSilent(const std::string &query) {
    std::lock_guard lock(mutex_);
    replies_[query] = std::nullopt;
}

void ScriptedInstrument::failCall(std::size_t n, ViStatus status, bool persistent) {
    std::lock_guard lock(mutex_);
    failAt_ = n;
    failStatus_ = status;
    failPersistent_ = persistent;
}

void ScriptedInstrument::failNext(Op op, ViStatus status) {
    std::lock_guard lock(mutex_);
    failNext_[op] = status;
}

std::vector<Call> ScriptedInstrument::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Call> ScriptedInstrument::calls(Op op) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> selected;
    for (const Call &call : calls_) {
        if (call.op == op) {
            selected.push_back(call);
        }
    }
    return selected;
}

std::vector<std::string> ScriptedInstrument::sent() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> commands;
    for (const Call &call : calls_) {
        if ((call.op == Op::viWrite || call.op == Op::viVPrintf) && call.status >= VI_SUCCESS) {
            commands.push_back(call.bytes);
        }
    }
    return commands;
}

std::size_t ScriptedInstrument::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

void ScriptedInstrument::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::size_t ScriptedInstrument::openSessions() const {
    std::lock_guard lock(mutex_);
    return resourceManagers_.size() + instruments_.size();
}

void ScriptedInstrument::forgetSessions() {
    std::lock_guard lock(mutex_);
    resourceManagers_.clear();
    instruments_.clear();
}

std::optional<ViStatus> ScriptedInstrument::begin(Call call) {
    call.time = Clock::now();
    calls_.push_back(std::move(call));
    std::size_t number = calls_.size();
    std::optional<ViStatus> failure;
    if (failAt_ != 0 && (number == failAt_ || (failPersistent_ && number > failAt_))) {
        failure = failStatus_;
    } else if (auto next = failNext_.find(calls_.back().op); next != failNext_.end()) {
        failure = next->second;
        failNext_.erase(next);
    }
    if (failure) {
        calls_.back().status = *failure;
    }
    return failure;
}

ViStatus ScriptedInstrument::finish(ViStatus status, const std::string &bytes) {
    calls_.back().status = status;
    if (!bytes.empty()) {
        calls_.back().bytes = bytes;
    }
    return status;
}

bool ScriptedInstrument::isInstrument(ViSession vi) const {
    return instruments_.count(vi) != 0;
}

ViStatus ScriptedInstrument::openDefaultRM(ViPSession sesn) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{Op::viOpenDefaultRM})) {
        return *failure;
    }
    ViSession rm = nextSession_++;
    resourceManagers_.insert(rm);
    calls_.back().value = rm;
    *sesn = rm;
    return finish(VI_SUCCESS);
}

ViStatus ScriptedInstrument::open(ViSession sesn, ViConstRsrc name, ViAccessMode, ViUInt32,
                                  ViPSession vi) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{Op::viOpen, sesn, name != nullptr ? name : ""})) {
        return *failure;
    }
    if (resourceManagers_.count(sesn) == 0) {
        return finish(VI_ERROR_INV_SESSION);
    }
    ViSession instrument = nextSession_++;
    instruments_.insert(instrument);
    calls_.back().value = instrument;
    *vi = instrument;
    return finish(VI_SUCCESS);
}

ViStatus ScriptedInstrument::close(ViObject vi) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{Op::viClose, vi})) {
        return *failure;
    }
    if (resourceManagers_.erase(vi) == 0 && instruments_.erase(vi) == 0) {
        return finish(VI_ERROR_INV_OBJECT);
    }
    return finish(VI_SUCCESS);
}

ViStatus ScriptedInstrument::acknowledge(Call call) {
    std::lock_guard lock(mutex_);
    ViSession vi = call.session;
    if (auto failure = begin(std::move(call))) {
        return *failure;
    }
    return finish(isInstrument(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT);
}

ViStatus ScriptedInstrument::setAttribute(ViObject vi, ViAttr attr, ViAttrState value) {
    return acknowledge(Call{Op::viSetAttribute, vi, {}, attr, value});
}

ViStatus ScriptedInstrument::getAttribute(ViObject vi, ViAttr attr, void *value) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{Op::viGetAttribute, vi, {}, attr})) {
        return *failure;
    }
    // No attribute is kept: writing a value of a guessed width could overrun it.
    return finish(VI_ERROR_NSUP_ATTR);
}

ViStatus ScriptedInstrument::setBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    return acknowledge(Call{Op::viSetBuf, vi, {}, mask, size});
}

ViStatus ScriptedInstrument::write(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    std::lock_guard lock(mutex_);
    std::string bytes(reinterpret_cast<const char *>(buf), cnt);
    if (auto failure = begin(Call{Op::viWrite, vi, bytes})) {
        return *failure;
    }
    if (!isInstrument(vi)) {
        return finish(VI_ERROR_INV_OBJECT);
    }
    receive(bytes);
    if (retCnt != nullptr) {
        *retCnt = cnt;
    }
    return finish(VI_SUCCESS);
}

ViStatus ScriptedInstrument::read(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    std::lock_guard lock(mutex_);
    if (retCnt != nullptr) {
        *retCnt = 0;
    }
    if (auto failure = begin(Call{Op::viRead, vi})) {
        return *failure;
    }
    if (!isInstrument(vi)) {
        return finish(VI_ERROR_INV_OBJECT);
    }
    if (!pending_) {
        return finish(VI_ERROR_TMO);
    }
    std::string delivered = pending_->substr(0, cnt);
    std::memcpy(buf, delivered.data(), delivered.size());
    pending_->erase(0, delivered.size());
    if (retCnt != nullptr) {
        *retCnt = static_cast<ViUInt32>(delivered.size());
    }
    // The rest of a long reply stays for the next read, as on a real bus.
    bool complete = pending_->empty();
    if (complete) {
        pending_.reset();
    }
    return finish(complete ? VI_SUCCESS : VI_SUCCESS_MAX_CNT, delivered);
}

ViStatus ScriptedInstrument::vprintf(ViSession vi, ViConstString fmt, va_list args) {
    std::lock_guard lock(mutex_);
    std::string bytes;
    ViStatus formatted = vtxfmt_vformat(fmt, args, &bytes);
    if (auto failure = begin(Call{Op::viVPrintf, vi, bytes})) {
        return *failure;
    }
    if (formatted < VI_SUCCESS) {
        return finish(formatted);
    }
    if (!isInstrument(vi)) {
        return finish(VI_ERROR_INV_OBJECT);
    }
    receive(bytes);
    return finish(VI_SUCCESS);
}

ViStatus ScriptedInstrument::vscanf(ViSession vi, ViConstString fmt, va_list args) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{Op::viVScanf, vi})) {
        return *failure;
    }
    if (!isInstrument(vi)) {
        return finish(VI_ERROR_INV_OBJECT);
    }
    if (!pending_) {
        return finish(VI_ERROR_TMO);
    }
    // One whole message per call; what the format leaves is discarded
    // (flush on access).
    std::string message = std::move(*pending_);
    pending_.reset();
    ViStatus status = vtxfmt_vscan(message.data(), message.size(), fmt, args, nullptr);
    return finish(status, message);
}

ViStatus ScriptedInstrument::flush(ViSession vi, ViUInt16 mask) {
    return acknowledge(Call{Op::viFlush, vi, {}, mask});
}

ViStatus ScriptedInstrument::clear(ViSession vi) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{Op::viClear, vi})) {
        return *failure;
    }
    pending_.reset();
    return finish(isInstrument(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT);
}

ViStatus ScriptedInstrument::statusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{Op::viStatusDesc, vi})) {
        return *failure;
    }
    std::string text = "Scripted instrument status " + std::to_string(status);
    vtx_copy_text(desc, VI_FIND_BUFLEN, text.c_str());
    return finish(VI_SUCCESS);
}

ViStatus ScriptedInstrument::unmodelled(Op op) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin(Call{op})) {
        return *failure;
    }
    return finish(VI_ERROR_NIMPL_OPER);
}

void ScriptedInstrument::receive(const std::string &command) {
    // A new message ends whatever answer was still unread.
    pending_.reset();
    if (auto scripted = replies_.find(command); scripted != replies_.end()) {
        pending_ = scripted->second;
        return;
    }
    pending_ = answer(command);
    if (!pending_ && command.find('?') == std::string::npos && !applySetting(command)) {
        model_.errors.push_back("-113,\"Undefined header\"\n");
    }
}

// The model's answer to a query; nullopt for a command that is not one.
std::optional<std::string> ScriptedInstrument::answer(const std::string &command) {
    SupplyModel &m = model_;
    double measuredCurrent = m.output ? m.voltage / m.loadOhms : 0.0;
    double measuredVoltage = m.output ? m.voltage : 0.0;
    if (measuredCurrent > m.current) {  // constant current into the load
        measuredCurrent = m.current;
        measuredVoltage = m.current * m.loadOhms;
    }
    if (command == "*IDN?") return m.identity;
    if (command == "SOUR:VOLT?") return formatReal(m.voltage);
    if (command == "SOUR:CURR?") return formatReal(m.current);
    if (command == "SOUR:VOLT:PROT?") return formatReal(m.voltageProtection);
    if (command == "SOUR:CURR:PROT?") return formatReal(m.currentProtection);
    if (command == "VOLT?MAX") return formatReal(m.ratedVoltage);
    if (command == "CURR?MAX") return formatReal(m.ratedCurrent);
    if (command == "MEAS:VOLT?") return formatReal(measuredVoltage);
    if (command == "MEAS:CURR?") return formatReal(measuredCurrent);
    if (command == "OUTP?") return std::string(m.output ? "START\n" : "STOP\n");
    if (command == "CONF:SETPT?") return formatInt(m.setpointCode);
    if (command == "CONF:REM:SENS?") return formatInt(m.remoteSense);
    if (command == "SYST:ERR?") {
        if (m.errors.empty()) return std::string("0,\"No error\"\n");
        std::string oldest = m.errors.front();
        m.errors.pop_front();
        return oldest;
    }
    return std::nullopt;
}

// Applies a setting command to the model; false for one it does not know.
bool ScriptedInstrument::applySetting(const std::string &command) {
    SupplyModel &m = model_;
    if (command == "OUTP:START" || command == "OUTP:STOP") {
        m.output = command == "OUTP:START";
        return true;
    }
    if (command == "*RST") {
        SupplyModel fresh;
        m.voltage = m.current = 0.0;
        m.output = false;
        m.voltageProtection = m.ratedVoltage;
        m.currentProtection = m.ratedCurrent;
        m.setpointCode = fresh.setpointCode;
        m.remoteSense = fresh.remoteSense;
        return true;
    }
    if (command == "*SAV") {
        return true;
    }
    std::size_t blank = command.find(' ');
    if (blank == std::string::npos) {
        return false;
    }
    std::string header = command.substr(0, blank);
    double value = 0.0;
    if (!parseNumber(command.substr(blank + 1), &value)) {
        m.errors.push_back("-104,\"Data type error\"\n");
        return true;
    }
    if (header == "SOUR:VOLT")
        m.voltage = value;
    else if (header == "SOUR:CURR")
        m.current = value;
    else if (header == "SOUR:VOLT:PROT")
        m.voltageProtection = value;
    else if (header == "SOUR:CURR:PROT")
        m.currentProtection = value;
    else if (header == "CONF:SETPT")
        m.setpointCode = static_cast<int>(value);
    else if (header == "CONF:REM:SENS")
        m.remoteSense = static_cast<int>(value);
    else
        return false;
    return true;
}

}  // namespace vtxfake
