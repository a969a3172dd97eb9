// The "++" controller protocol of LAN-to-GPIB gateways, as pure functions
// over bytes (no I/O), so that the framing can be tested and fuzzed alone.
#ifndef VTX_PLATFORM_VISA_GATEWAY_PROTOCOL_H
#define VTX_PLATFORM_VISA_GATEWAY_PROTOCOL_H

#include <cstddef>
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

// Length of the reply at the start of data[0..len): the bytes up to and
// including the first line feed (the instrument's end of message), or 0 when
// no line feed has arrived yet.
std::size_t vtxgw_reply_length(const char *data, std::size_t len);

#endif
