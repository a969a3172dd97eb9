// Sessions of the bundled VISA: resource-manager sessions and instrument
// sessions, kept as handles in one table under a mutex. A handle is never
// reused while the library is loaded, so a stale handle finds nothing
// (VI_ERROR_INV_OBJECT) instead of freed memory; an operation holds its
// session alive (shared ownership) and locked for its own duration.
#ifndef VTX_PLATFORM_VISA_SESSION_H
#define VTX_PLATFORM_VISA_SESSION_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/visa.h"
#include "platform/visa/event_dispatch.h"
#include "platform/visa/transports/transport.h"
#include "platform/wire/resource_name.h"

// The settable attributes of an instrument session.
struct VtxSessionAttrs {
    ViUInt32 timeoutMs = 2000;
    // VTX_VISA_TIMEOUT_MS was set when the session opened: timeoutMs is that
    // value, and a VI_ATTR_TMO_VALUE set leaves it.
    bool timeoutPinned = false;
    ViUInt8 termchar = '\n';
    bool termcharEnabled = false;
    bool sendEnd = true;
    bool suppressEnd = false;
    ViUInt16 readBufMode = VI_FLUSH_DISABLE;
    ViUInt16 writeBufMode = VI_FLUSH_WHEN_FULL;
    ViUInt16 ioProt = VI_PROT_NORMAL;
    ViUInt64 userData = 0;
    ViUInt32 maxQueueLength = 50;
    bool fileAppend = false;
    bool readdressing = true;  // GPIB: the controller addresses for every transfer
    // Serial ports: VISA's defaults (9600 8N1, no flow control, a read ends
    // at the termination character, nothing marks the end of a write).
    ViUInt32 baud = 9600;
    ViUInt16 dataBits = 8;
    ViUInt16 parity = VI_ASRL_PAR_NONE;
    ViUInt16 stopBits = VI_ASRL_STOP_ONE;
    ViUInt16 flowCntrl = VI_ASRL_FLOW_NONE;
    ViUInt16 endIn = VI_ASRL_END_TERMCHAR;
    ViUInt16 endOut = VI_ASRL_END_NONE;
};

// What a handle stands for.
enum class VtxRole { rm, instrument, event, findList };

// Service requests of one session found by a serial poll.
struct VtxSrqEvents {
    int pendingStb = -1;  // status byte of the poll that found the request, not yet read
};

struct VtxSession {
    std::mutex lock;  // held by every operation on the session
    VtxRole role = VtxRole::rm;
    ViSession handle = 0;
    ViSession rm = 0;     // the resource manager it was opened from; 0 for an RM
    bool closed = false;  // set, under `lock`, when the session is closed
    // Set, under the table's lock, before the session leaves the table.
    std::atomic<bool> leftTable{false};
    VtxResource rsrc{};
    const VtxTransportOps *ops = nullptr;  // null for an RM session
    VtxLink *link = nullptr;
    VtxSessionAttrs attrs;
    std::string in;           // received bytes that no read has delivered yet
    bool inEnd = false;       // the last byte of `in` carries END
    bool unreadRest = false;  // the last viRead stopped at its count inside a message
    // A read gave up (time-out): the reply it waited for may still come, so
    // the next write clears the device first (a stream road's link also
    // brings its connection back in step by itself).
    bool outOfStep = false;
    // The last read took a reply whole (to END or the termination character,
    // nothing received beyond it) and nothing has been written since: nothing
    // is due from the instrument, and bytes that come now were not asked for.
    bool replyRead = false;
    std::string fmtIn;   // formatted read buffer (viScanf)
    std::string fmtOut;  // formatted write buffer (viPrintf)
    std::size_t readBufSize = 4096;
    std::size_t writeBufSize = 4096;
    ViStatus fmtInStatus = VI_SUCCESS;  // how the message in `fmtIn` ended
    VtxSrqEvents srq;
    VtxEvents events;                // an instrument session: its events (own lock)
    ViEventType eventType = 0;       // an event: its type
    VtxEventRecord eventRecord;      // an event: what it tells
    std::vector<std::string> found;  // a find list: the names not yet returned
    std::size_t nextFound = 0;

    bool isRm() const { return role == VtxRole::rm; }
    bool isInstrument() const { return role == VtxRole::instrument; }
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

// Enters the event `record` of the instrument session `owner` into the
// table; *event receives its handle. VI_ERROR_ALLOC.
ViStatus vtxvisa_open_event(const VtxSession *owner, const VtxEventRecord &record, ViEvent *event);

// Enters the find list `names` of resource manager `rm` into the table;
// *list receives its handle. VI_ERROR_ALLOC.
ViStatus vtxvisa_open_find_list(ViSession rm, std::vector<std::string> names, ViFindList *list);

// The open session of `handle`, or null.
VtxSessionRef vtxvisa_find(ViSession handle);

// As vtxvisa_find, without the table's lock when the calling thread's last
// lookup here found the same session (the entry points' steady case).
VtxSessionRef vtxvisa_find_recent(ViSession handle);

// Closes a session (an RM closes every session opened from it first).
// VI_WARN_NULL_OBJECT for VI_NULL; VI_ERROR_INV_OBJECT for an unknown handle.
ViStatus vtxvisa_close(ViSession handle);

// Hands the session's settings to its link (the transport's configure, when
// it has one). VI_SUCCESS, or the transport's refusal.
ViStatus vtxvisa_configure_link(VtxSession *s);

// The time-out that VTX_VISA_TIMEOUT_MS (1 to 3600000 ms) gives every
// session opened while it is set, in place of whatever VI_ATTR_TMO_VALUE a
// caller sets: a host whose own time-out cannot be changed (a driver that
// sets a fixed one) is given another from outside. Unset or malformed: the
// attribute rules as usual.
void vtxvisa_pin_timeout(VtxSessionAttrs *attrs);

// Attribute access on a locked, open session.
ViStatus vtxvisa_get_attribute(VtxSession *s, ViAttr attr, void *value);
ViStatus vtxvisa_set_attribute(VtxSession *s, ViAttr attr, ViAttrState value);

// I/O on a locked, open instrument session, by the rules of the standard
// operation of the same name.
ViStatus vtxvisa_write(VtxSession *s, const ViByte *buf, ViUInt32 count, ViUInt32 *sent);
ViStatus vtxvisa_read(VtxSession *s, ViByte *buf, ViUInt32 count, ViUInt32 *got);
// The formatted operations fill *shown, *sent and *read (when not null, as
// while tracing) with the bytes formatted or scanned.
ViStatus vtxvisa_vprintf(VtxSession *s, const char *fmt, va_list args, std::string *shown);
ViStatus vtxvisa_vscanf(VtxSession *s, const char *fmt, va_list args, std::string *shown);
ViStatus vtxvisa_set_buf(VtxSession *s, ViUInt16 mask, ViUInt32 size);
ViStatus vtxvisa_flush(VtxSession *s, ViUInt16 mask);
ViStatus vtxvisa_clear(VtxSession *s);
ViStatus vtxvisa_buf_write(VtxSession *s, const ViByte *buf, ViUInt32 count, ViUInt32 *taken);
ViStatus vtxvisa_buf_read(VtxSession *s, ViByte *buf, ViUInt32 count, ViUInt32 *got);
ViStatus vtxvisa_vqueryf(VtxSession *s, const char *writeFmt, const char *readFmt, va_list args,
                         std::string *sent, std::string *read);
// Sends `command` (its terminator included) as one message and reads one
// reply, up to `replyEnd`, into *reply (for the 488.2 strings of sessions
// without a bus).
ViStatus vtxvisa_query_line(VtxSession *s, const std::string &command, char replyEnd,
                            std::string *reply);

// Bus operations on a locked, open instrument session (session_control.cpp).
ViStatus vtxvisa_read_stb(VtxSession *s, ViUInt16 *stb);
ViStatus vtxvisa_assert_trigger(VtxSession *s, ViUInt16 protocol);
ViStatus vtxvisa_control_ren(VtxSession *s, ViUInt16 mode);
ViStatus vtxvisa_send_ifc(VtxSession *s);

// Events of a locked, open session (session_events.cpp).
ViStatus vtxvisa_enable_event(VtxSession *s, ViEventType type, ViUInt16 mechanism);
ViStatus vtxvisa_disable_event(VtxSession *s, ViEventType type, ViUInt16 mechanism);
ViStatus vtxvisa_discard_events(VtxSession *s, ViEventType type, ViUInt16 mechanism);
// Waits with the session unlocked (its lock is taken for each look at a
// polled bus), so that other threads and handlers may use it meanwhile.
ViStatus vtxvisa_wait_on_event(const VtxSessionRef &s, ViEventType type, ViUInt32 timeoutMs,
                               ViEventType *outType, ViEvent *outEvent);
ViStatus vtxvisa_install_handler(VtxSession *s, ViEventType type, ViHndlr fn, ViAddr user);
ViStatus vtxvisa_uninstall_handler(VtxSession *s, ViEventType type, ViHndlr fn, ViAddr user);

// Asynchronous transfers of a locked, open session (async_io.cpp).
ViStatus vtxvisa_read_async(VtxSession *s, ViBuf buf, ViUInt32 count, ViJobId *job);
ViStatus vtxvisa_write_async(VtxSession *s, const ViByte *buf, ViUInt32 count, ViJobId *job);
ViStatus vtxvisa_terminate(VtxSession *s, ViUInt16 degree, ViJobId job);
// The session's job thread: carries out the waiting jobs in turn until the
// session closes.
void vtxvisa_run_jobs(const VtxSessionRef &s);

// Locks between the sessions of this process, per resource (session_lock.cpp).
// The holder's I/O goes on; every other session's is refused.
ViStatus vtxvisa_lock(const VtxSession *s, ViAccessMode type, ViUInt32 timeoutMs,
                      const char *requestedKey, char accessKey[VI_FIND_BUFLEN]);
ViStatus vtxvisa_unlock(const VtxSession *s);
// Releases every lock that the session holds (when it closes).
void vtxvisa_unlock_all(const VtxSession *s);
// True when no other session holds a lock that keeps `s` from the resource.
bool vtxvisa_lock_allows(const VtxSession *s);
// VI_NO_LOCK, VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK: the resource's lock state.
ViAccessMode vtxvisa_lock_state(const VtxSession *s);

// The resource manager's operations (resource_manager.cpp).
ViStatus vtxvisa_find_resources(ViSession rm, const char *expr, ViFindList *list, ViUInt32 *count,
                                char desc[VI_FIND_BUFLEN]);
ViStatus vtxvisa_find_next(VtxSession *list, char desc[VI_FIND_BUFLEN]);
ViStatus vtxvisa_parse_rsrc_ex(const char *name, ViUInt16 *intfType, ViUInt16 *intfNum,
                               char rsrcClass[VI_FIND_BUFLEN], char expanded[VI_FIND_BUFLEN],
                               char alias[VI_FIND_BUFLEN]);

#endif
