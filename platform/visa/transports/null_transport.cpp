// The null transport: links to nothing. Open succeeds without any I/O; every
// transfer fails cleanly with VI_ERROR_NSUP_OPER; close frees what open took.
#include <new>

#include "platform/visa/transports/transport.h"

namespace {

// Gives each open link its own heap address to serve as the opaque handle; the member carries no
// state.
struct NullLink {
    char unused;
};

ViStatus nullOpen(const VtxResource *, VtxDeadline, VtxLink **link) {
    NullLink *made = new (std::nothrow) NullLink{};
    // On this path *link stays unwritten, so the status must be checked before the handle is used.
    if (!made) return VI_ERROR_ALLOC;
    *link = reinterpret_cast<VtxLink *>(made);
    return VI_SUCCESS;
}

void nullClose(VtxLink *link) {
    // The cast must name the type nullOpen allocated, since deleting through another type is
    // undefined.
    delete reinterpret_cast<NullLink *>(link);
}

ViStatus nullWrite(VtxLink *, const ViByte *, std::size_t, bool, VtxDeadline, std::size_t *sent) {
    *sent = 0;
    return VI_ERROR_NSUP_OPER;
}

// Both outputs are set despite the failure, while buf is left untouched.
ViStatus nullRead(VtxLink *, char *, std::size_t, VtxDeadline, std::size_t *got, bool *end) {
    *got = 0;
    *end = false;
    return VI_ERROR_NSUP_OPER;
}

ViStatus nullClear(VtxLink *, VtxDeadline) {
    return VI_ERROR_NSUP_OPER;
}

void nullPeerAddress(VtxLink *, char *addr, std::size_t size) {
    // A size of 0 leaves no room even for the terminator, so addr is not written.
    if (size) addr[0] = 0;
}

}  // namespace

// A null entry has no function behind it and must be tested before a call.
const VtxTransportOps vtx_null_transport = {
    .name = "null",
    .open = nullOpen,
    .close = nullClose,
    .write = nullWrite,
    .read = nullRead,
    .clear = nullClear,
    .discard = nullptr,
    .discard_and_write = nullptr,
    .peer_address = nullPeerAddress,
    .configure = nullptr,
    .bytes_waiting = nullptr,
    .read_stb = nullptr,
    .trigger = nullptr,
    .remote_local = nullptr,
    .lock = nullptr,
    .unlock = nullptr,
    .srq_state = nullptr,
    .send_ifc = nullptr,
    .push_srq = nullptr,
};
