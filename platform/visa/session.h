// Sessions of the bundled VISA: resource-manager sessions and instrument
// sessions, kept as handles in one table under a mutex. A handle is never
// reused while the library is loaded, so a stale handle finds nothing
// (VI_ERROR_INV_OBJECT) instead of freed memory; an operation holds its
// session alive (shared ownership) and locked for its own duration.
#ifndef VTX_PLATFORM_VISA_SESSION_H
#define VTX_PLATFORM_VISA_SESSION_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/visa.h"
#include "platform/visa/resource_name.h"
#include "platform/visa/transports/transport.h"

// The settable attributes of an instrument session.
struct VtxSessionAttrs {
    ViUInt32 timeoutMs = 2000;
    ViUInt8 termchar = '\n';
    bool termcharEnabled = false;
    bool sendEnd = true;
    bool suppressEnd = false;
    ViUInt16 readBufMode = VI_FLUSH_DISABLE;
    ViUInt16 writeBufMode = VI_FLUSH_WHEN_FULL;
};

struct VtxSession {
    std::mutex lock;  // held by every operation on the session
    ViSession handle = 0;
    ViSession rm = 0;     // the resource manager it was opened from; 0 for an RM
    bool closed = false;  // set, under `lock`, when the session is closed
    VtxResource rsrc{};
    const VtxTransportOps *ops = nullptr;  // null for an RM session
    VtxLink *link = nullptr;
    VtxSessionAttrs attrs;
    std::string in;           // received bytes that no read has delivered yet
    bool inEnd = false;       // the last byte of `in` carries END
    bool unreadRest = false;  // the last viRead stopped at its count inside a message
    // A read gave up (time-out): the reply it waited for may still come, so
    // the next write clears the device first.
    bool outOfStep = false;
    std::string fmtIn;   // formatted read buffer (viScanf)
    std::string fmtOut;  // formatted write buffer (viPrintf)
    std::size_t readBufSize = 4096;
    std::size_t writeBufSize = 4096;

    bool isRm() const { return ops == nullptr; }
};

using VtxSessionRef = std::shared_ptr<VtxSession>;

// Creates a resource-manager session. VI_ERROR_ALLOC on exhaustion.
ViStatus vtxvisa_open_rm(ViSession *out);

// Opens an instrument session from resource manager `rm` on the resource
// `name`, through `ops` (null: the transport of the resource's class).
// Statuses: VI_ERROR_INV_OBJECT (rm is not an open RM), VI_ERROR_INV_ACC_MODE,
// VI_ERROR_INV_RSRC_NAME, VI_ERROR_RSRC_NFOUND, VI_ERROR_ALLOC. *vi is set to
// the new session, or to VI_NULL on failure.
ViStatus vtxvisa_open_instr(ViSession rm, const char *name, ViAccessMode mode,
                            const VtxTransportOps *ops, ViSession *vi);

// The open session of `handle`, or null.
VtxSessionRef vtxvisa_find(ViSession handle);

// Closes a session (an RM closes every session opened from it first).
// VI_WARN_NULL_OBJECT for VI_NULL; VI_ERROR_INV_OBJECT for an unknown handle.
ViStatus vtxvisa_close(ViSession handle);

// Attribute access on a locked, open session.
ViStatus vtxvisa_get_attribute(VtxSession *s, ViAttr attr, void *value);
ViStatus vtxvisa_set_attribute(VtxSession *s, ViAttr attr, ViAttrState value);

// I/O on a locked, open instrument session, by the rules of the standard
// operation of the same name.
ViStatus vtxvisa_write(VtxSession *s, const ViByte *buf, ViUInt32 count, ViUInt32 *sent);
ViStatus vtxvisa_read(VtxSession *s, ViByte *buf, ViUInt32 count, ViUInt32 *got);
ViStatus vtxvisa_vprintf(VtxSession *s, const char *fmt, va_list args);
ViStatus vtxvisa_vscanf(VtxSession *s, const char *fmt, va_list args);
ViStatus vtxvisa_set_buf(VtxSession *s, ViUInt16 mask, ViUInt32 size);
ViStatus vtxvisa_flush(VtxSession *s, ViUInt16 mask);
ViStatus vtxvisa_clear(VtxSession *s);

#endif
