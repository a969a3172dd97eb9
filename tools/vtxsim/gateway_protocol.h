// The LAN-to-GPIB gateway's "++" protocol, as the host speaks it: the pure
// part (no I/O). The host sends lines; an unescaped CR or LF ends a line, and
// ESC makes the byte after it plain data (that is how CR, LF, ESC and '+'
// travel inside data). A line that begins with an unescaped "++" is a command
// to the gateway; any other line is data for the addressed instrument.
#ifndef VTX_TOOLS_VTXSIM_GATEWAY_PROTOCOL_H
#define VTX_TOOLS_VTXSIM_GATEWAY_PROTOCOL_H

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vtxsim {

struct GatewayLine {
    bool command = false;  // "++" line; `text` is what follows the "++"
    std::string text;      // a data line's bytes, escapes removed
};

class GatewayReader {
  public:
    // `maxLine`: bytes kept of one line; the rest up to its end is dropped.
    explicit GatewayReader(size_t maxLine) : maxLine_(maxLine) {}

    // Appends the host's `bytes` and adds every line completed to `lines`.
    // Empty lines (as between the CR and LF of a CR LF pair) yield nothing.
    void feed(std::string_view bytes, std::deque<GatewayLine> &lines);
    // The same, returning the lines completed.
    std::vector<GatewayLine> feed(std::string_view bytes);

  private:
    void append(char c, bool escaped);
    void appendPlain(std::string_view run);
    void endLine(std::deque<GatewayLine> &lines);

    size_t maxLine_;
    std::string line_;
    size_t leadingPlus_ = 0;  // unescaped '+' at the start of line_
    bool escape_ = false;     // the last byte was an unescaped ESC
};

// A GPIB address: primary 0..30, secondary 0..30 or -1 for none.
struct GpibAddress {
    int primary = 5;
    int secondary = -1;
    bool operator==(const GpibAddress &) const = default;
};

// "5" or "5:2" (primary, or primary and secondary).
std::string formatGpibAddress(const GpibAddress &address);

// True if a supply configured at `configured` listens when the gateway
// addresses `addressed`: a supply without a secondary address answers to its
// primary address with any secondary one, as a GPIB device without extended
// addressing does.
bool addressMatches(const GpibAddress &configured, const GpibAddress &addressed);

// The gateway's settings for one host connection.
struct GatewaySettings {
    GpibAddress address;
    bool autoRead = false;     // ++auto: read after every data line
    bool eoi = true;           // ++eoi: end of data line is the end of a message
    int eos = 0;               // ++eos: 0 CR LF, 1 CR, 2 LF, 3 nothing appended to data
    bool eotEnable = false;    // ++eot_enable: append eotChar to what is read
    int eotChar = '\n';        // ++eot_char
    int readTimeoutMs = 3000;  // ++read_tmo_ms, 1..3000
    int mode = 1;              // ++mode: 1 controller
    bool saveConfig = true;    // ++savecfg: settings are kept across ++rst
};

// What the server must do after a command.
enum class GatewayAction {
    None,            // nothing (setting changed, unknown or malformed command)
    Reply,           // send `reply` to the host
    Read,            // read the addressed instrument's reply and send it to the host
    Clear,           // device clear of the addressed instrument
    SerialPoll,      // serial poll of `addresses[0]`; reply its status byte
    ServiceRequest,  // reply the SRQ line: 1 asserted, 0 not
    Trigger,         // group execute trigger of `addresses`
    Local,           // go to local: the addressed instrument
    LocalLockout,    // local lockout: the addressed instrument
    InterfaceClear,  // IFC: every instrument unaddressed
    Reset,           // the controller's power-on reset
};

struct GatewayOutcome {
    GatewayAction action = GatewayAction::None;
    std::string reply;                     // with its CR LF, for Reply
    std::vector<GpibAddress> addresses{};  // for SerialPoll and Trigger
};

// The reply of "++ver", without its line end.
std::string gatewayVersion();

// Applies one command line (the text after "++") to `settings`. Settings
// commands without an argument are queries and reply the value, ended with
// CR LF as the controller ends all its own replies. Unknown commands and
// out-of-range values are ignored, as the controller does.
GatewayOutcome applyGatewayCommand(GatewaySettings &settings, std::string_view command);

// What the gateway appends to a data line under ++eos.
std::string_view eosSuffix(int eos);

}  // namespace vtxsim

#endif
