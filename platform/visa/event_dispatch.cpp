// Delivery of events: the queue, the events held for a suspended handler,
// and the handler thread of a session, which calls the session's handlers
// for one event at a time with no lock of the library held, so that a
// handler may use its session (read, read the status byte, even close it).
#include "platform/visa/event_dispatch.h"

#include <cstring>
#include <new>
#include <system_error>

#include "platform/bounded_text.h"
#include "platform/visa/session.h"

namespace {

constexpr ViUInt16 kRqs = 0x40;

// Appends to a queue bounded by the session's limit; a full queue loses the
// new event and says so at the next wait.
void enqueue(VtxEvents *e, std::deque<VtxEventRecord> *q, VtxEventRecord record) {
    if (q->size() >= e->queueLimit) {
        e->overflowed = true;
        return;
    }
    q->push_back(std::move(record));
}

}  // namespace

ViStatus vtxvisa_poll_own_request(VtxSession *s, VtxDeadline deadline, bool *own) {
    *own = false;
    ViUInt16 stb = 0;
    const ViStatus st = s->ops->read_stb(s->link, deadline, &stb);
    if (st < VI_SUCCESS || !(stb & kRqs)) return st;
    s->srq.pendingStb = stb;
    *own = true;
    return st;
}

bool vtxvisa_accept_srq(VtxSession *s, const VtxEventRecord &record) {
    if (record.type != VI_EVENT_SERVICE_REQ || (!record.needsCheck && record.stb < 0)) return true;
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->closed) return false;
    if (!record.needsCheck) {
        s->srq.pendingStb = record.stb;
        return true;
    }
    bool own = false;
    return s->ops->read_stb &&
           vtxvisa_poll_own_request(s, vtx_deadline_in(s->attrs.timeoutMs), &own) >= VI_SUCCESS &&
           own;
}

namespace {

// The handlers for `type`, the most recently installed first. `m` held.
std::vector<VtxHandler> handlersFor(const VtxEvents *e, ViEventType type) {
    std::vector<VtxHandler> out;
    for (auto it = e->handlers.rbegin(); it != e->handlers.rend(); ++it)
        if (it->type == type) out.push_back(*it);
    return out;
}

// Calls the handlers of one event with its event object open for them; the
// object is closed after the last one returns.
void callHandlers(VtxSession *s, const VtxEventRecord &record,
                  const std::vector<VtxHandler> &handlers) {
    ViEvent event = VI_NULL;
    if (vtxvisa_open_event(s, record, &event) < VI_SUCCESS) return;
    for (const VtxHandler &h : handlers)
        if (h.fn(s->handle, record.type, event, h.user) == VI_SUCCESS_NCHAIN) break;
    vtxvisa_close(event);
}

void runHandlers(const VtxSessionRef &s) {
    VtxEvents *e = &s->events;
    std::unique_lock<std::mutex> guard(e->m);
    for (;;) {
        e->changed.wait(guard, [e] { return e->stopping || !e->toCall.empty(); });
        if (e->stopping) break;
        VtxEventRecord record = std::move(e->toCall.front());
        e->toCall.pop_front();
        guard.unlock();
        bool mine = vtxvisa_accept_srq(s.get(), record);
        guard.lock();
        // The handler may have been disabled or uninstalled meanwhile.
        const VtxMechanisms *mech = vtxvisa_mechanisms(e, record.type);
        if (!mine || e->stopping || !mech || mech->handler != VI_HNDLR) continue;
        try {
            const std::vector<VtxHandler> handlers = handlersFor(e, record.type);
            guard.unlock();
            callHandlers(s.get(), record, handlers);
        } catch (const std::bad_alloc &) {
            // The event is lost; the thread goes on with the next.
        }
        if (!guard.owns_lock()) guard.lock();
    }
}

// Stops one of the session's threads; a thread that is stopping itself (a
// handler that closed its session, a job's completion) is let go instead.
void finish(std::thread *t) {
    if (!t->joinable()) return;
    if (t->get_id() == std::this_thread::get_id())
        t->detach();
    else
        t->join();
}

template <typename T>
ViStatus put(void *value, T v) {
    std::memcpy(value, &v, sizeof v);
    return VI_SUCCESS;
}

}  // namespace

VtxMechanisms *vtxvisa_mechanisms(VtxEvents *e, ViEventType type) {
    switch (type) {
        case VI_EVENT_SERVICE_REQ:
            return &e->srq;
        case VI_EVENT_IO_COMPLETION:
            return &e->io;
        case VI_EVENT_EXCEPTION:
            return &e->exception;
        default:
            return nullptr;
    }
}

void vtxvisa_post_event(VtxSession *s, VtxEventRecord record) {
    VtxEvents *e = &s->events;
    std::lock_guard<std::mutex> guard(e->m);
    const VtxMechanisms *mech = vtxvisa_mechanisms(e, record.type);
    if (!mech || e->stopping) return;
    try {
        if (mech->handler == VI_HNDLR) enqueue(e, &e->toCall, record);
        if (mech->handler == VI_SUSPEND_HNDLR) enqueue(e, &e->suspended, record);
        if (mech->queue) enqueue(e, &e->queue, std::move(record));
    } catch (const std::bad_alloc &) {
        e->overflowed = true;  // lost, as to a full queue
    }
    e->changed.notify_all();
}

namespace {

// Starts `body` on a thread of its own for the session, once; `failure` is
// what the caller reports when the system gives no thread.
ViStatus startSessionThread(VtxSession *s, std::thread *thread, std::thread::id *id,
                            void (*body)(const VtxSessionRef &), ViStatus failure) {
    if (thread->joinable()) return VI_SUCCESS;
    VtxSessionRef self = vtxvisa_find(s->handle);
    if (!self) return VI_ERROR_INV_OBJECT;
    try {
        *thread = std::thread(body, self);
    } catch (const std::system_error &) {
        return failure;
    }
    *id = thread->get_id();
    return VI_SUCCESS;
}

}  // namespace

ViStatus vtxvisa_start_handler_thread(VtxSession *s) {
    VtxEvents *e = &s->events;
    return startSessionThread(s, &e->handlerThread, &e->handlerThreadId, runHandlers,
                              VI_ERROR_ALLOC);
}

ViStatus vtxvisa_start_job_thread(VtxSession *s) {
    VtxEvents *e = &s->events;
    return startSessionThread(s, &e->jobThread, &e->jobThreadId, vtxvisa_run_jobs,
                              VI_ERROR_QUEUE_ERROR);
}

void vtxvisa_stop_events(VtxSession *s) {
    VtxEvents *e = &s->events;
    {
        std::lock_guard<std::mutex> guard(e->m);
        e->stopping = true;
        e->jobs.clear();
        e->toCall.clear();
        e->changed.notify_all();
    }
    finish(&e->handlerThread);
    finish(&e->jobThread);
}

void vtxvisa_srq_pushed(ViSession who, int stb) {
    VtxSessionRef s = vtxvisa_find(who);
    if (!s || !s->isInstrument()) return;
    VtxEventRecord record;
    record.type = VI_EVENT_SERVICE_REQ;
    // A gateway's SRQ is the bus's: whose it is, the instrument's byte says.
    record.needsCheck = s->rsrc.kind == VtxResourceKind::gpibInstr;
    record.stb = record.needsCheck || stb < 0 || stb > 0xFF ? -1 : (stb | kRqs);
    vtxvisa_post_event(s.get(), std::move(record));
}

void vtxvisa_note_failure(ViSession vi, const char *operName, ViStatus status) noexcept {
    VtxSessionRef s = vtxvisa_find_recent(vi);
    if (!s || !s->isInstrument()) return;
    VtxEvents *e = &s->events;
    {
        std::lock_guard<std::mutex> guard(e->m);
        // A failure inside a handler raises nothing: a handler that fails
        // each time would otherwise be called without end.
        if (e->exception.handler == 0 || std::this_thread::get_id() == e->handlerThreadId) return;
    }
    try {
        VtxEventRecord record;
        record.type = VI_EVENT_EXCEPTION;
        record.status = status;
        record.operName = operName;
        vtxvisa_post_event(s.get(), std::move(record));
    } catch (const std::bad_alloc &) {
        // No memory for the event: the failure itself has its status.
    }
}

ViStatus vtxvisa_event_attribute(const VtxSession *event, ViAttr attr, void *value) {
    const VtxEventRecord &r = event->eventRecord;
    const bool transfer = r.type == VI_EVENT_IO_COMPLETION;
    const bool failure = transfer || r.type == VI_EVENT_EXCEPTION;
    switch (attr) {
        case VI_ATTR_EVENT_TYPE:
            return put<ViEventType>(value, r.type);
        case VI_ATTR_STATUS:
            return failure ? put<ViStatus>(value, r.status) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_OPER_NAME:
            if (!failure) return VI_ERROR_NSUP_ATTR;
            vtx_copy_text(static_cast<char *>(value), kVtxNameSize, r.operName.c_str());
            return VI_SUCCESS;
        case VI_ATTR_JOB_ID:
            return transfer ? put<ViJobId>(value, r.jobId) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_RET_COUNT_32:
            return transfer ? put<ViUInt32>(value, static_cast<ViUInt32>(r.retCount))
                            : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_RET_COUNT_64:
            return transfer ? put<ViUInt64>(value, r.retCount) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_BUFFER:
            return transfer ? put<ViBuf>(value, r.buffer) : VI_ERROR_NSUP_ATTR;
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}
