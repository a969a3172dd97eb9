// The scripted instrument: a fake VISA library that stands in for a Vtx4000
// supply in unit tests. Constructing one installs it through the VISA binding's
// test seam (vtxvisa_install_ops), so every vi* call of the driver and of the
// engine lands here; destroying it restores the loaded library. One at a time.
//
//   vtxfake::ScriptedInstrument instrument;          // installed
//   instrument.setReply("MEAS:VOLT?", "+1.234E+01\n"); // answer a query
//   instrument.failNext(vtxfake::Op::viRead, VI_ERROR_TMO);
//   ... run driver code ...
//   instrument.sent();                               // every command, bytes exact
//   instrument.calls();                              // every operation, timed
//
// It records every VISA operation with its bytes and a monotonic timestamp,
// answers queries from a small supply model (or from the reply table, which
// wins), and fails a chosen operation on request. A query with no answer makes
// the next read time out, as a silent instrument does.
#ifndef VTX_TESTS_FAKES_SCRIPTED_INSTRUMENT_H
#define VTX_TESTS_FAKES_SCRIPTED_INSTRUMENT_H

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/visa.h"

namespace vtxfake {

// The VISA operations, one per entry point of platform/visa_entry_points.def
// (viPrintf and viScanf arrive as viVPrintf and viVScanf).
enum class Op {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) name,
#include "platform/visa_entry_points.def"
    Count
};

// Name of an operation ("viWrite", ...), for messages.
const char *opName(Op op);

using Clock = std::chrono::steady_clock;

// One VISA operation as the instrument saw it.
struct Call {
    Op op = Op::viWrite;
    ViSession session = 0;  // the session named by the call (0 for viOpenDefaultRM)
    std::string bytes =
        {};  // Write/Printf: bytes sent; Read/Scanf: bytes delivered; Open: resource name
    ViAttr attribute = 0;  // SetAttribute/GetAttribute: the attribute; SetBuf/Flush: the mask
    ViAttrState value =
        0;  // SetAttribute: the value; SetBuf: the size; Open, OpenDefaultRM: the new session
    ViStatus status = VI_SUCCESS;  // what the call returned
    Clock::time_point time = {};   // when the call arrived
};

// The supply behind the default answers. Tests may change it between calls.
struct SupplyModel {
    std::string identity = "Veltrix Co,VX1200-40-30,SN000123,1.07\n";
    double voltage = 0.0, current = 0.0;  // setpoints
    double voltageProtection = 60.0, currentProtection = 40.0;
    double ratedVoltage = 60.0, ratedCurrent = 40.0;  // "VOLT?MAX", "CURR?MAX"
    double loadOhms = 10.0;
    bool output = false;
    int setpointCode = 0, remoteSense = 0;
    std::deque<std::string> errors;  // SYST:ERR? answers, oldest first
};

class ScriptedInstrument {
  public:
    ScriptedInstrument();
    ~ScriptedInstrument();
    ScriptedInstrument(const ScriptedInstrument &) = delete;
    ScriptedInstrument &operator=(const ScriptedInstrument &) = delete;

    // ---- What the instrument answers ----
    // The exact command text `query` is answered with `reply` from now on,
    // in place of the model's answer.
    void setReply(const std::string &query, const std::string &reply);
    // The exact command text `query` gets no answer: the next read times out.
    void setSilent(const std::string &query);
    SupplyModel &model() { return model_; }

    // ---- Faults ----
    // VISA call number `n` (1-based, counted since construction or the last
    // clearCalls()) fails with `status` and does nothing; with `persistent`,
    // every later call fails too. n = 0 disarms it.
    void failCall(std::size_t n, ViStatus status, bool persistent = false);
    // The next call of `op` fails with `status` and does nothing.
    void failNext(Op op, ViStatus status);

    // ---- What happened ----
    // Every call, failed ones included (with the status they returned).
    std::vector<Call> calls() const;
    std::vector<Call> calls(Op op) const;
    // The bytes of every viWrite and viPrintf that succeeded, in order.
    std::vector<std::string> sent() const;
    std::size_t callCount() const;
    // Forgets the recorded calls and restarts the count of failCall.
    void clearCalls();
    // Sessions opened (resource manager and instrument) and not yet closed.
    std::size_t openSessions() const;
    // Forgets every open session: for a test whose injected failures kept the
    // sessions' owners from closing them.
    void forgetSessions();

    // The operations installed in the binding, each named after its member of
    // VtxVisaOps with the same signature (called through vtxvisa_ops, never
    // directly by tests). An entry point with no member here is recorded and
    // answers VI_ERROR_NIMPL_OPER.
    ViStatus openDefaultRM(ViPSession sesn);
    ViStatus open(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                  ViPSession vi);
    ViStatus close(ViObject vi);
    ViStatus setAttribute(ViObject vi, ViAttr attr, ViAttrState value);
    ViStatus getAttribute(ViObject vi, ViAttr attr, void *value);
    ViStatus setBuf(ViSession vi, ViUInt16 mask, ViUInt32 size);
    ViStatus write(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
    ViStatus read(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
    ViStatus vprintf(ViSession vi, ViConstString fmt, va_list args);
    ViStatus vscanf(ViSession vi, ViConstString fmt, va_list args);
    ViStatus flush(ViSession vi, ViUInt16 mask);
    ViStatus clear(ViSession vi);
    ViStatus statusDesc(ViObject vi, ViStatus status, ViChar desc[]);
    ViStatus unmodelled(Op op);

  private:
    // Starts a call: records it and returns the injected failure, if any.
    std::optional<ViStatus> begin(Call call);
    ViStatus finish(ViStatus status, const std::string &bytes = {});
    // A call that only needs a valid instrument session and changes nothing.
    ViStatus acknowledge(Call call);
    bool isInstrument(ViSession vi) const;
    // Handles one whole command: updates the model, queues the answer.
    void receive(const std::string &command);
    std::optional<std::string> answer(const std::string &command);
    bool applySetting(const std::string &command);

    mutable std::recursive_mutex mutex_;
    SupplyModel model_;
    std::map<std::string, std::optional<std::string>> replies_;
    std::vector<Call> calls_;
    std::size_t failAt_ = 0;
    ViStatus failStatus_ = VI_SUCCESS;
    bool failPersistent_ = false;
    std::map<Op, ViStatus> failNext_;
    std::set<ViSession> resourceManagers_, instruments_;
    ViSession nextSession_ = 100;
    std::optional<std::string> pending_;  // the answer not yet read
};

}  // namespace vtxfake

#endif  // VTX_TESTS_FAKES_SCRIPTED_INSTRUMENT_H
