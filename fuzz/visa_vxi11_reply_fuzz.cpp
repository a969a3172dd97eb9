// VXI-11 replies as a peer sends them: record marking, the RPC reply header
// and each result the client decodes, all bounded by what was asked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wire/onc_rpc_xdr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string inbox(reinterpret_cast<const char *>(data), size);
    std::string record;
    while (rpc_take_record(&inbox, 65536 + 256, &record) == RpcTake::record) {
        XdrReader r{};
        if (rpc_open_reply(record, 1, &r) != VI_SUCCESS) continue;
        XdrReader link = r, read = r, error = r;
        Vxi11LinkReply lr{};
        vxi11_get_link_reply(&link, &lr);
        Vxi11ReadReply rr{};
        if (vxi11_get_read_reply(&read, 65536, &rr) && rr.len > 65536) __builtin_trap();
        std::int32_t code = 0;
        std::uint32_t value = 0;
        vxi11_get_error_reply(&error, &code, &value);
        vxi11_status(code, nullptr);
    }
    return 0;
}
