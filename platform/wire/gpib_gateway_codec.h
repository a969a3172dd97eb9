// The "++" controller protocol of LAN-to-GPIB gateways, as pure functions
// over bytes (no I/O), so that the framing can be tested and fuzzed alone.
#ifndef VTX_PLATFORM_WIRE_GPIB_GATEWAY_CODEC_H
#define VTX_PLATFORM_WIRE_GPIB_GATEWAY_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/visa.h"

// The set-up sent once on every new gateway connection: controller mode, no
// read-after-write, EOI with the last byte, nothing appended to data, nothing
// added to replies. Each command ends with a line feed.
inline constexpr std::string_view kVtxGatewaySetup =
    "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n";

// The command that makes the gateway read one reply up to EOI (its length
// known at compile time: it goes out with every read).
inline constexpr std::string_view kVtxGatewayRead = "++read eoi\n";

// Appends to *out one data command: `data` with every ESC, CR, LF and '+'
// preceded by ESC, then (when `endWithLf`) an escaped line feed as the last
// data byte, then the unescaped line feed that ends the gateway command.
void vtxgw_append_data(const ViByte *data, std::size_t len, bool endWithLf, std::string *out);

// Appends "++addr P\n" or, with a secondary address (0..31), "++addr P S\n"
// where S is 96 + the secondary address, as the bus encodes it.
void vtxgw_append_addr(unsigned primary, unsigned secondary, std::string *out);

// Appends "++<name> <value>\n".
void vtxgw_append_setting(const char *name, unsigned value, std::string *out);

// The gateway's read time-out for a session time-out: the time-out capped at
// 3000 ms (the gateway's limit) and at least 1 ms; infinite gives 3000.
unsigned vtxgw_read_timeout(ViUInt32 sessionTimeoutMs);

// Length of the controller's own answer at the start of data[0..len): the
// bytes up to and including the first line feed, or 0 when no line feed has
// arrived yet.
std::size_t vtxgw_reply_length(const char *data, std::size_t len);

// The query a "++" controller answers with its name and version.
inline constexpr std::string_view kVtxGatewayVersionQuery = "++ver\n";

// Whether `line` (its CR LF removed) is a controller's answer to "++ver":
// printable text that names a version ("... Controller version 1.2",
// "..., ver. 0.5"), not an echo of the query ("++ver") nor what an
// instrument says to a command it does not know (a SCPI error "-113,..." or
// a number, both starting with a sign).
bool vtxgw_is_version_answer(std::string_view line);

// The controller passes an instrument's reply on without marking its end
// (no end-of-transmission character is asked for), so the end is the
// instrument's own: the line feed of IEEE 488.2's NL^END. A definite-length
// block (#<n><length><data>) may hold line feeds in its data; the declared
// length says where its data ends. A block is recognised where a response
// element starts (at the start, after ',', ';' or the space after a
// header), never inside a quoted string. The scan of one reply, kept
// between its receives.
struct VtxGwReplyScan {
    enum class State : unsigned char {
        elementStart,  // where a block may begin
        text,          // inside an element that is not a block
        quoted,        // inside "..."
        hash,          // after the '#' that may begin a block
        lengthDigits,  // in the digits of the block's length
        blockData,     // in the block's data
    };
    State state = State::elementStart;
    unsigned digitsLeft = 0;  // of the length, in lengthDigits
    std::uint64_t count = 0;  // the length so far; in blockData, the data bytes still to come
};

// Scans data[0..len), the next bytes of the reply. Returns the reply's
// length within them, up to and including its closing line feed (the scan
// then starts afresh), or 0 when the reply goes on beyond them.
std::size_t vtxgw_scan_reply(VtxGwReplyScan *scan, const char *data, std::size_t len);

#endif
