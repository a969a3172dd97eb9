// The events of one instrument session: what is enabled by which mechanism,
// the queue that viWaitOnEvent takes from, the events held for a suspended
// handler, the installed handlers and the library's thread that calls them,
// and the asynchronous jobs with the thread that carries them out.
//
// Locking: `m` guards everything here and is never held while a road is
// used, a handler is called or the session's own lock is taken; the session's
// lock may be held while `m` is taken (never the other way round). A road
// that pushes service requests, the job thread and failing operations post
// events under `m` alone, so that no post ever waits for an operation.
#ifndef VTX_PLATFORM_VISA_EVENT_DISPATCH_H
#define VTX_PLATFORM_VISA_EVENT_DISPATCH_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa.h"
#include "platform/visa/transports/deadline.h"

struct VtxSession;

// One occurrence of an event, as its event object shows it.
struct VtxEventRecord {
    ViEventType type = 0;
    ViStatus status = VI_SUCCESS;  // I/O completion and exception: the operation's status
    ViJobId jobId = VI_NULL;       // I/O completion
    ViUInt64 retCount = 0;         // I/O completion: the bytes transferred
    ViBuf buffer = nullptr;        // I/O completion: the caller's buffer
    std::string operName;          // I/O completion and exception: the operation's name
    // A service request pushed for a whole bus (a gateway's SRQ line): the
    // session's instrument is asked by a serial poll whether it is its own.
    bool needsCheck = false;
    // A service request that brought its status byte (HiSLIP): the byte the
    // next viReadSTB hands over, as after a serial poll; -1 for none.
    int stb = -1;
};

struct VtxHandler {
    ViEventType type;
    ViHndlr fn;
    ViAddr user;
};

// One asynchronous transfer, waiting or running.
struct VtxJob {
    ViJobId id = VI_NULL;
    bool read = false;
    ViBuf buf = nullptr;
    ViUInt32 count = 0;
    bool aborted = false;  // viTerminate: the completion says VI_ERROR_ABORT
};

// The mechanisms of one event type.
struct VtxMechanisms {
    bool queue = false;
    ViUInt16 handler = 0;  // 0, VI_HNDLR or VI_SUSPEND_HNDLR

    bool any() const { return queue || handler != 0; }
};

struct VtxEvents {
    std::mutex m;
    std::condition_variable changed;  // an event queued or to call, a job, a stop
    VtxMechanisms srq, io, exception;
    std::size_t queueLimit = 50;       // VI_ATTR_MAX_QUEUE_LENGTH when the first queue was enabled
    std::deque<VtxEventRecord> queue;  // for viWaitOnEvent
    std::deque<VtxEventRecord> suspended;  // for a handler enabled again
    std::deque<VtxEventRecord> toCall;     // for the handler thread
    bool overflowed = false;               // an event was lost: the next wait warns
    std::vector<VtxHandler> handlers;      // in the order installed
    bool pushing = false;                  // the road pushes this session's service requests
    bool stopping = false;                 // the session is closing
    std::thread handlerThread;
    std::thread::id handlerThreadId;
    std::deque<VtxJob> jobs;  // waiting, in order
    VtxJob running;           // id VI_NULL when none runs
    std::thread jobThread;
    std::thread::id jobThreadId;
};

// The mechanisms of `type` in `e`, null for a type no session has.
VtxMechanisms *vtxvisa_mechanisms(VtxEvents *e, ViEventType type);

// Hands an event to the mechanisms enabled for its type in the session `s`
// (locked or not): queued, held for a suspended handler, or passed to the
// handler thread. Dropped when none is enabled; never blocks on I/O.
void vtxvisa_post_event(VtxSession *s, VtxEventRecord record);

// Starts the session's handler thread if it does not run yet. `m` held.
// VI_ERROR_ALLOC when no thread can be made.
ViStatus vtxvisa_start_handler_thread(VtxSession *s);

// Starts the session's job thread if it does not run yet. `m` held.
ViStatus vtxvisa_start_job_thread(VtxSession *s);

// Stops the session's threads, with the session's lock not held: waiting
// jobs are dropped, a running job and a running handler finish first (a
// handler that closes its own session is not waited for).
void vtxvisa_stop_events(VtxSession *s);

// Serial-polls the session's instrument: *own is true when its status byte
// has RQS, and the byte is then kept for the next viReadSTB, since the poll
// has cleared it in the device. Session locked.
ViStatus vtxvisa_poll_own_request(VtxSession *s, VtxDeadline deadline, bool *own);

// Whether a pushed service request is the session's own, as it is taken from
// the queue or passed to handlers: one for a whole bus (a gateway's SRQ
// line) when its instrument's status byte has RQS. The byte found, or the
// one the request brought, is kept for the next viReadSTB. Takes the
// session's lock when there is a byte to keep or ask for.
bool vtxvisa_accept_srq(VtxSession *s, const VtxEventRecord &record);

// The road's service-request callback: `who` is the session's handle (a
// closed one finds nothing), `stb` the status byte that came with it or -1.
void vtxvisa_srq_pushed(ViSession who, int stb);

// A failed operation `operName` of the session `vi` raises VI_EVENT_EXCEPTION
// where a handler for it is enabled.
void vtxvisa_note_failure(ViSession vi, const char *operName, ViStatus status) noexcept;

// The attributes of an event object.
ViStatus vtxvisa_event_attribute(const VtxSession *event, ViAttr attr, void *value);

#endif
