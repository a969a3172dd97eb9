// The GPIB transport through a GPIB card and its linux-gpib kernel driver
// (VTX_VISA_GPIB<n>=linux-gpib[:minor]): GPIB[board]::primary[::secondary]
// opens a device descriptor with ibdev on board `minor`, and every transfer
// is one NI-488.2-style call of libgpib.so.0.
//
// The library is bound at run time with dlopen, never linked: a host without
// linux-gpib still loads this library, and an open on such a board fails
// with VI_ERROR_LIBRARY_NFOUND and a trace line that names what is missing.
// The calls and constants below are declared here from the library's
// documented interface. Status and count are read with the thread-local
// accessors (ThreadIbsta, ThreadIberr, ThreadIbcntl), never the globals,
// since sessions on other threads call the library at the same time.
//
// Time-outs: the driver knows only the fixed ibtmo steps; each transfer runs
// with the shortest step not below the time left of the session's time-out.
// A descriptor that the driver has lost (board gone, driver error) is taken
// offline, and the next operation opens a new one.
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <new>

#include "platform/visa/transports/board_road.h"
#include "platform/visa/transports/transport.h"
#include "platform/visa_trace.h"

namespace {

// ibsta bits and iberr codes that the transport acts on.
constexpr int kIbErr = 0x8000;
constexpr int kIbEnd = 0x2000;
constexpr int kEdvr = 0, kEcic = 1, kEnol = 2, kEarg = 4, kEsac = 5, kEabo = 6, kEneb = 7,
              kEbus = 14;
// ibeos: the character in the low byte; REOS ends reads on it.
constexpr int kReos = 0x400;
constexpr int kFirstSecondary = 0x60;  // ibdev's secondary address n is 0x60 + n
constexpr int kTnone = 0;              // no time-out at all

constexpr std::size_t kReadChunk = 65536;

struct LibGpib {
    int (*ibdev)(int board, int pad, int sad, int tmo, int sendEoi, int eos);
    int (*ibwrt)(int ud, const void *data, long count);
    int (*ibrd)(int ud, void *buf, long count);
    int (*ibclr)(int ud);
    int (*ibloc)(int ud);
    int (*ibtmo)(int ud, int tmo);
    int (*ibeot)(int ud, int sendEoi);
    int (*ibeos)(int ud, int eos);
    int (*ibrsp)(int ud, char *stb);
    int (*ibtrg)(int ud);
    int (*ibonl)(int ud, int online);
    int (*ThreadIbsta)();
    int (*ThreadIberr)();
    long (*ThreadIbcntl)();
};

void traceLine(const char *what, ViStatus st) {
    if (vtxvisa_tracing()) vtxvisa_trace(VI_NULL, what, nullptr, 0, st);
}

// Resolves every call, all or nothing. Returns the error text or null.
const char *resolve(void *handle, LibGpib *lib) {
    struct Symbol {
        const char *name;
        void **slot;
    };
    const Symbol symbols[] = {
        {"ibdev", reinterpret_cast<void **>(&lib->ibdev)},
        {"ibwrt", reinterpret_cast<void **>(&lib->ibwrt)},
        {"ibrd", reinterpret_cast<void **>(&lib->ibrd)},
        {"ibclr", reinterpret_cast<void **>(&lib->ibclr)},
        {"ibloc", reinterpret_cast<void **>(&lib->ibloc)},
        {"ibtmo", reinterpret_cast<void **>(&lib->ibtmo)},
        {"ibeot", reinterpret_cast<void **>(&lib->ibeot)},
        {"ibeos", reinterpret_cast<void **>(&lib->ibeos)},
        {"ibrsp", reinterpret_cast<void **>(&lib->ibrsp)},
        {"ibtrg", reinterpret_cast<void **>(&lib->ibtrg)},
        {"ibonl", reinterpret_cast<void **>(&lib->ibonl)},
        {"ThreadIbsta", reinterpret_cast<void **>(&lib->ThreadIbsta)},
        {"ThreadIberr", reinterpret_cast<void **>(&lib->ThreadIberr)},
        {"ThreadIbcntl", reinterpret_cast<void **>(&lib->ThreadIbcntl)},
    };
    for (const Symbol &s : symbols) {
        *s.slot = dlsym(handle, s.name);
        if (!*s.slot) return s.name;
    }
    return nullptr;
}

// The library, loaded on the first open that needs it. A failed load is
// tried again by the next open (linux-gpib may be installed meanwhile); a
// loaded library stays loaded.
const LibGpib *boundLibrary() {
    static std::mutex lock;
    static LibGpib lib{};
    static bool bound = false;
    std::lock_guard<std::mutex> guard(lock);
    if (bound) return &lib;
    char why[512];
    void *handle = dlopen("libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
    const char *missing = handle ? resolve(handle, &lib) : nullptr;
    if (handle && !missing) {
        bound = true;
        return &lib;
    }
    if (handle) {
        std::snprintf(why, sizeof why, "linux-gpib: libgpib.so.0 lacks %s", missing);
        dlclose(handle);
    } else {
        std::snprintf(why, sizeof why,
                      "linux-gpib: libgpib.so.0 cannot be loaded (is linux-gpib installed?): %s",
                      dlerror());
    }
    traceLine(why, VI_ERROR_LIBRARY_NFOUND);
    return nullptr;
}

// The shortest ibtmo step not below `ms` (T10us 1 .. T1000s 17); longer
// than the longest step, or infinite, is TNONE.
int timeoutStep(VtxDeadline deadline) {
    static const long kStepMicros[] = {10,       30,       100,       300,       1000,      3000,
                                       10000,    30000,    100000,    300000,    1000000,   3000000,
                                       10000000, 30000000, 100000000, 300000000, 1000000000};
    if (deadline.infinite) return kTnone;
    long micros = static_cast<long>(vtx_deadline_poll_ms(deadline)) * 1000;
    for (int step = 0; step < static_cast<int>(sizeof kStepMicros / sizeof kStepMicros[0]); ++step)
        if (kStepMicros[step] >= micros) return step + 1;
    return kTnone;
}

// The VISA status of a failed call, from iberr.
ViStatus statusOf(int iberr) {
    switch (iberr) {
        case kEabo:
            return VI_ERROR_TMO;
        case kEnol:
            return VI_ERROR_NLISTENERS;
        case kEcic:
            return VI_ERROR_NCIC;
        case kEsac:
            return VI_ERROR_NSYS_CNTLR;
        case kEarg:
            return VI_ERROR_INV_PARAMETER;
        case kEbus:
            return VI_ERROR_BERR;
        case kEdvr:
        case kEneb:
            return VI_ERROR_CONN_LOST;
        default:
            return VI_ERROR_IO;
    }
}

struct GpibLink {
    const LibGpib *lib;
    int minor;
    int primary, secondary;  // secondary as ibdev takes it: 0 for none
    int ud = -1;             // -1 once the driver lost it
    int tmo = -1;            // the step last set, -1 for unknown
    int eot = -1;            // EOI on the last byte, as last set
    int eos = 0;             // what ibeos was last told
    VtxLinkSettings settings{};
};

GpibLink *gpibOf(VtxLink *link) {
    return reinterpret_cast<GpibLink *>(link);
}

int eosOf(const VtxLinkSettings &s) {
    return s.termcharEnabled ? kReos | s.termchar : 0;
}

// Opens the device descriptor with the link's settings. The driver checks
// the board, not the device: a device that does not answer shows in the
// first transfer.
ViStatus openDescriptor(GpibLink *l, VtxDeadline deadline) {
    l->tmo = timeoutStep(deadline);
    l->eot = 1;
    l->eos = eosOf(l->settings);
    l->ud = l->lib->ibdev(l->minor, l->primary, l->secondary, l->tmo, l->eot, l->eos);
    if (l->ud >= 0) return VI_SUCCESS;
    char why[96];
    std::snprintf(why, sizeof why, "linux-gpib: ibdev on minor %d refused (iberr %d)", l->minor,
                  l->lib->ThreadIberr());
    traceLine(why, VI_ERROR_RSRC_NFOUND);
    return VI_ERROR_RSRC_NFOUND;
}

// The status of the call just made on the link. A descriptor the driver
// has lost goes offline, so that the next operation opens a new one.
ViStatus outcome(GpibLink *l, int ibsta) {
    if (!(ibsta & kIbErr)) return VI_SUCCESS;
    ViStatus st = statusOf(l->lib->ThreadIberr());
    if (st == VI_ERROR_CONN_LOST) {
        l->lib->ibonl(l->ud, 0);
        l->ud = -1;
    }
    return st;
}

// Reopens a lost descriptor (a lost connection if that fails), then sets
// the time-out step for what is left of `deadline`.
ViStatus ready(GpibLink *l, VtxDeadline deadline) {
    if (l->ud < 0 && openDescriptor(l, deadline) < VI_SUCCESS) return VI_ERROR_CONN_LOST;
    int step = timeoutStep(deadline);
    if (step == l->tmo) return VI_SUCCESS;
    ViStatus st = outcome(l, l->lib->ibtmo(l->ud, step));
    if (st >= VI_SUCCESS) l->tmo = step;
    return st;
}

ViStatus gpibOpen(const VtxResource *rsrc, VtxDeadline deadline, VtxLink **out) {
    VtxBoardRoad road{};
    if (!vtxvisa_board_road(rsrc->board, &road) || road.kind != VtxBoardRoadKind::linuxGpib)
        return VI_ERROR_RSRC_NFOUND;
    const LibGpib *lib = boundLibrary();
    if (!lib) return VI_ERROR_LIBRARY_NFOUND;
    auto *l = new (std::nothrow) GpibLink;
    if (!l) return VI_ERROR_ALLOC;
    l->lib = lib;
    l->minor = static_cast<int>(road.minor);
    l->primary = rsrc->primary;
    l->secondary = rsrc->secondary == VI_NO_SEC_ADDR ? 0 : kFirstSecondary + rsrc->secondary;
    ViStatus st = openDescriptor(l, deadline);
    if (st < VI_SUCCESS) {
        delete l;
        return st;
    }
    *out = reinterpret_cast<VtxLink *>(l);
    return st;
}

void gpibClose(VtxLink *link) {
    GpibLink *l = gpibOf(link);
    if (l->ud >= 0) l->lib->ibonl(l->ud, 0);
    delete l;
}

// END on GPIB is EOI with the last byte; the driver sends it when ibeot is set.
ViStatus gpibWrite(VtxLink *link, const ViByte *data, std::size_t len, bool end,
                   VtxDeadline deadline, std::size_t *sent) {
    GpibLink *l = gpibOf(link);
    *sent = 0;
    ViStatus st = ready(l, deadline);
    int eot = end ? 1 : 0;
    if (st >= VI_SUCCESS && eot != l->eot) {
        st = outcome(l, l->lib->ibeot(l->ud, eot));
        if (st >= VI_SUCCESS) l->eot = eot;
    }
    if (st < VI_SUCCESS) return st;
    st = outcome(l, l->lib->ibwrt(l->ud, data, static_cast<long>(len)));
    long count = l->lib->ThreadIbcntl();
    // A driver never reports more than it was given.
    *sent = count <= 0 ? 0 : static_cast<std::size_t>(count) < len ? count : len;
    return st;
}

ViStatus gpibRead(VtxLink *link, char *buf, std::size_t cap, VtxDeadline deadline, std::size_t *got,
                  bool *end) {
    GpibLink *l = gpibOf(link);
    *end = false;
    *got = 0;
    ViStatus st = ready(l, deadline);
    if (st < VI_SUCCESS) return st;
    const std::size_t room = cap < kReadChunk ? cap : kReadChunk;
    int ibsta = l->lib->ibrd(l->ud, buf, static_cast<long>(room));
    long count = l->lib->ThreadIbcntl();
    // A driver never reports more than it was given room for; the count
    // holds even when the read failed part-way.
    const std::size_t n = count <= 0 ? 0 : static_cast<std::size_t>(count);
    *got = n < room ? n : room;
    st = outcome(l, ibsta);
    *end = st >= VI_SUCCESS && (ibsta & kIbEnd) != 0;
    return st;
}

ViStatus gpibClear(VtxLink *link, VtxDeadline deadline) {
    GpibLink *l = gpibOf(link);
    ViStatus st = ready(l, deadline);
    return st < VI_SUCCESS ? st : outcome(l, l->lib->ibclr(l->ud));
}

void gpibPeerAddress(VtxLink *, char *addr, std::size_t size) {
    if (size) addr[0] = 0;
}

// The termination character ends reads in the driver (REOS) when enabled.
ViStatus gpibConfigure(VtxLink *link, const VtxLinkSettings *settings) {
    GpibLink *l = gpibOf(link);
    l->settings = *settings;
    int eos = eosOf(*settings);
    if (l->ud < 0 || eos == l->eos) return VI_SUCCESS;
    ViStatus st = outcome(l, l->lib->ibeos(l->ud, eos));
    if (st >= VI_SUCCESS) l->eos = eos;
    return st;
}

ViStatus gpibReadStb(VtxLink *link, VtxDeadline deadline, ViUInt16 *stb) {
    GpibLink *l = gpibOf(link);
    ViStatus st = ready(l, deadline);
    char byte = 0;
    if (st >= VI_SUCCESS) st = outcome(l, l->lib->ibrsp(l->ud, &byte));
    if (st >= VI_SUCCESS) *stb = static_cast<unsigned char>(byte);
    return st;
}

ViStatus gpibTrigger(VtxLink *link, VtxDeadline deadline) {
    GpibLink *l = gpibOf(link);
    ViStatus st = ready(l, deadline);
    return st < VI_SUCCESS ? st : outcome(l, l->lib->ibtrg(l->ud));
}

// The driver, as system controller, asserts REN and addresses the device
// with each transfer; go-to-local is ibloc. Deasserting REN and local
// lockout are board-wide operations that a device descriptor cannot do.
ViStatus gpibRemoteLocal(VtxLink *link, ViUInt16 mode, VtxDeadline deadline) {
    GpibLink *l = gpibOf(link);
    if (mode == 0 || mode == 4) return VI_ERROR_NSUP_OPER;
    ViStatus st = ready(l, deadline);
    if (st < VI_SUCCESS || (mode != 2 && mode != 6)) return st;
    return outcome(l, l->lib->ibloc(l->ud));
}

}  // namespace

const VtxTransportOps vtx_linux_gpib_transport = {
    .name = "linux-gpib",
    .open = gpibOpen,
    .close = gpibClose,
    .write = gpibWrite,
    .read = gpibRead,
    .clear = gpibClear,
    .discard = nullptr,  // the driver holds nothing a read did not ask for
    .discard_and_write = nullptr,
    .peer_address = gpibPeerAddress,
    .configure = gpibConfigure,
    .bytes_waiting = nullptr,
    .read_stb = gpibReadStb,
    .trigger = gpibTrigger,
    .remote_local = gpibRemoteLocal,
    .lock = nullptr,
    .unlock = nullptr,
    .srq_state = nullptr,
    .send_ifc = nullptr,
    .push_srq = nullptr,
};
