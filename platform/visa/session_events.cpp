// Events of instrument sessions: which types a session has, their
// mechanisms, handlers, and the wait for a queued event.
//
// Service requests come two ways. A GPIB bus behind a controller that shows
// its SRQ line is polled while viWaitOnEvent waits; when the line is
// asserted, a serial poll of the session's instrument tells whether the
// request is its own (bit 6, RQS), and that status byte is kept for the
// viReadSTB that follows, since the poll has cleared it in the device (no
// handlers there: nothing would poll between waits). The LAN roads (VXI-11's
// interrupt channel, HiSLIP's asynchronous channel) are told of requests and
// push them, enabled while some mechanism of the type is; a wait then sleeps
// on the session's events until one comes.
#include <algorithm>
#include <chrono>

#include "platform/visa/session.h"

namespace {

constexpr auto kSrqPollInterval = std::chrono::milliseconds(5);
constexpr ViEventType kTypes[] = {VI_EVENT_SERVICE_REQ, VI_EVENT_IO_COMPLETION, VI_EVENT_EXCEPTION};

bool srqPolled(const VtxSession *s) {
    return s->rsrc.kind == VtxResourceKind::gpibInstr && s->ops->srq_state && s->ops->read_stb;
}

bool srqPushed(const VtxSession *s) {
    return s->ops->push_srq != nullptr;
}

bool hasType(const VtxSession *s, ViEventType type) {
    switch (type) {
        case VI_EVENT_SERVICE_REQ:
            return srqPolled(s) || srqPushed(s);
        case VI_EVENT_IO_COMPLETION:
            return s->rsrc.kind != VtxResourceKind::gpibIntfc;
        case VI_EVENT_EXCEPTION:
            return true;
        default:
            return false;
    }
}

// The types disable, discard and wait accept: one the session has, or
// every type.
ViStatus checkType(const VtxSession *s, ViEventType type) {
    return type == VI_ALL_ENABLED_EVENTS || hasType(s, type) ? VI_SUCCESS : VI_ERROR_INV_EVENT;
}

bool covers(ViEventType asked, ViEventType type) {
    return asked == VI_ALL_ENABLED_EVENTS || asked == type;
}

// A queue and at most one of the two handler mechanisms.
ViStatus checkEnableMechanism(ViUInt16 mechanism) {
    const ViUInt16 handler = mechanism & static_cast<ViUInt16>(~VI_QUEUE);
    if (mechanism == 0 || (handler != 0 && handler != VI_HNDLR && handler != VI_SUSPEND_HNDLR))
        return VI_ERROR_INV_MECH;
    return VI_SUCCESS;
}

ViStatus checkMechanisms(ViUInt16 mechanism) {
    constexpr ViUInt16 kKnown = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;
    if (mechanism == VI_ALL_MECH) return VI_SUCCESS;
    return mechanism != 0 && (mechanism & ~kKnown) == 0 ? VI_SUCCESS : VI_ERROR_INV_MECH;
}

bool hasHandler(const VtxEvents *e, ViEventType type) {
    return std::any_of(e->handlers.begin(), e->handlers.end(),
                       [type](const VtxHandler &h) { return h.type == type; });
}

// What a type's mechanisms allow beyond the general rules.
ViStatus checkTypeMechanism(const VtxSession *s, ViEventType type, ViUInt16 mechanism) {
    const bool handler = (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) != 0;
    if (type == VI_EVENT_EXCEPTION && (mechanism & VI_QUEUE)) return VI_ERROR_NSUP_MECH;
    if (type == VI_EVENT_SERVICE_REQ && handler && !srqPushed(s)) return VI_ERROR_NSUP_MECH;
    return VI_SUCCESS;
}

// Starts or stops the road's service requests to follow the mechanisms of
// the type. Session locked, `m` not held.
ViStatus followServiceRequests(VtxSession *s, bool wanted) {
    VtxEvents *e = &s->events;
    bool pushing = false;
    {
        std::lock_guard<std::mutex> guard(e->m);
        pushing = e->pushing;
    }
    if (!srqPushed(s) || pushing == wanted) return VI_SUCCESS;
    ViStatus st = s->ops->push_srq(s->link, wanted ? vtxvisa_srq_pushed : nullptr, s->handle,
                                   vtx_deadline_in(s->attrs.timeoutMs));
    if (st < VI_SUCCESS && wanted) return st;
    std::lock_guard<std::mutex> guard(e->m);
    e->pushing = wanted;
    return wanted ? st : VI_SUCCESS;
}

// One look at the bus: queues a service request of the session's instrument.
// Each look has the session's own time-out, not what is left of the wait: a
// question to the gateway given up half-way would leave its answer to be
// taken for the next one. Session locked.
ViStatus pollServiceRequest(VtxSession *s) {
    VtxDeadline deadline = vtx_deadline_in(s->attrs.timeoutMs);
    bool asserted = false;
    ViStatus st = s->ops->srq_state(s->link, deadline, &asserted);
    if (st < VI_SUCCESS || !asserted) return st;
    bool own = false;
    st = vtxvisa_poll_own_request(s, deadline, &own);
    if (st < VI_SUCCESS || !own) return st;
    VtxEventRecord record;
    record.type = VI_EVENT_SERVICE_REQ;
    vtxvisa_post_event(s, std::move(record));
    return VI_SUCCESS;
}

// Takes the first queued event that `type` covers. `m` held.
bool takeQueued(VtxEvents *e, ViEventType type, VtxEventRecord *out) {
    auto it = std::find_if(e->queue.begin(), e->queue.end(),
                           [type](const VtxEventRecord &r) { return covers(type, r.type); });
    if (it == e->queue.end()) return false;
    *out = std::move(*it);
    e->queue.erase(it);
    return true;
}

bool anyQueued(const VtxEvents *e, ViEventType type) {
    return std::any_of(e->queue.begin(), e->queue.end(),
                       [type](const VtxEventRecord &r) { return covers(type, r.type); });
}

// What a wait needs to know of its session, taken under its lock.
struct WaitPlan {
    bool polls = false;  // the session's bus is polled for service requests
};

ViStatus planWait(VtxSession *s, ViEventType type, WaitPlan *plan) {
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->closed || !s->isInstrument())
        return s->closed ? VI_ERROR_INV_OBJECT : VI_ERROR_NSUP_OPER;
    ViStatus st = checkType(s, type);
    if (st < VI_SUCCESS) return st;
    VtxEvents *e = &s->events;
    std::lock_guard<std::mutex> events(e->m);
    bool enabled = false;
    for (ViEventType t : kTypes)
        if (covers(type, t) && hasType(s, t)) enabled |= vtxvisa_mechanisms(e, t)->queue;
    if (!enabled) return VI_ERROR_NENABLED;
    plan->polls = covers(type, VI_EVENT_SERVICE_REQ) && srqPolled(s) && e->srq.queue;
    return VI_SUCCESS;
}

ViStatus pollOnce(VtxSession *s) {
    std::lock_guard<std::mutex> guard(s->lock);
    return s->closed ? VI_ERROR_INV_OBJECT : pollServiceRequest(s);
}

}  // namespace

ViStatus vtxvisa_enable_event(VtxSession *s, ViEventType type, ViUInt16 mechanism) {
    if (!hasType(s, type)) return VI_ERROR_INV_EVENT;
    ViStatus st = checkEnableMechanism(mechanism);
    if (st >= VI_SUCCESS) st = checkTypeMechanism(s, type, mechanism);
    if (st < VI_SUCCESS) return st;
    VtxEvents *e = &s->events;
    const bool queue = (mechanism & VI_QUEUE) != 0;
    const ViUInt16 handler = mechanism & static_cast<ViUInt16>(~VI_QUEUE);
    VtxMechanisms before;
    {
        std::lock_guard<std::mutex> guard(e->m);
        if (handler && !hasHandler(e, type)) return VI_ERROR_HNDLR_NINSTALLED;
        VtxMechanisms *mech = vtxvisa_mechanisms(e, type);
        if ((!queue || mech->queue) && (!handler || mech->handler == handler))
            return VI_SUCCESS_EVENT_EN;
        before = *mech;
        if (handler == VI_HNDLR) {
            st = vtxvisa_start_handler_thread(s);
            if (st < VI_SUCCESS) return st;
            // What was held while the handler was suspended is called now.
            for (auto it = e->suspended.begin(); it != e->suspended.end();) {
                if (it->type != type) {
                    ++it;
                    continue;
                }
                e->toCall.push_back(std::move(*it));
                it = e->suspended.erase(it);
            }
            e->changed.notify_all();
        }
        if (queue && !e->srq.queue && !e->io.queue) e->queueLimit = s->attrs.maxQueueLength;
        if (queue) mech->queue = true;
        if (handler) mech->handler = handler;
    }
    // Enabled first: a request the road has pending comes as soon as asked for.
    if (type == VI_EVENT_SERVICE_REQ) st = followServiceRequests(s, true);
    if (st < VI_SUCCESS) {
        std::lock_guard<std::mutex> guard(e->m);
        *vtxvisa_mechanisms(e, type) = before;
    }
    return st;
}

ViStatus vtxvisa_disable_event(VtxSession *s, ViEventType type, ViUInt16 mechanism) {
    ViStatus st = checkType(s, type);
    if (st >= VI_SUCCESS) st = checkMechanisms(mechanism);
    if (st < VI_SUCCESS) return st;
    VtxEvents *e = &s->events;
    bool changed = false, srqLeft = false;
    {
        std::lock_guard<std::mutex> guard(e->m);
        for (ViEventType t : kTypes) {
            if (!covers(type, t) || !hasType(s, t)) continue;
            VtxMechanisms *mech = vtxvisa_mechanisms(e, t);
            if ((mechanism & VI_QUEUE) && mech->queue) {
                mech->queue = false;
                changed = true;
            }
            if ((mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) && mech->handler) {
                mech->handler = 0;
                changed = true;
            }
        }
        srqLeft = e->srq.any();
    }
    if (!changed) return VI_SUCCESS_EVENT_DIS;
    if (!srqLeft) followServiceRequests(s, false);
    return VI_SUCCESS;
}

ViStatus vtxvisa_discard_events(VtxSession *s, ViEventType type, ViUInt16 mechanism) {
    ViStatus st = checkType(s, type);
    if (st >= VI_SUCCESS) st = checkMechanisms(mechanism);
    if (st < VI_SUCCESS) return st;
    VtxEvents *e = &s->events;
    std::lock_guard<std::mutex> guard(e->m);
    const auto drop = [type](std::deque<VtxEventRecord> *q) {
        const std::size_t before = q->size();
        q->erase(std::remove_if(q->begin(), q->end(),
                                [type](const VtxEventRecord &r) { return covers(type, r.type); }),
                 q->end());
        return before != q->size();
    };
    bool dropped = false;
    if (mechanism & VI_QUEUE) dropped |= drop(&e->queue);
    if (mechanism & VI_SUSPEND_HNDLR) dropped |= drop(&e->suspended);
    if (mechanism & VI_HNDLR) dropped |= drop(&e->toCall);
    return dropped ? VI_SUCCESS : VI_SUCCESS_QUEUE_EMPTY;
}

ViStatus vtxvisa_wait_on_event(const VtxSessionRef &s, ViEventType type, ViUInt32 timeoutMs,
                               ViEventType *outType, ViEvent *outEvent) {
    WaitPlan plan;
    ViStatus st = planWait(s.get(), type, &plan);
    if (st < VI_SUCCESS) return st;
    VtxEvents *e = &s->events;
    const VtxDeadline deadline = vtx_deadline_in(timeoutMs);
    VtxEventRecord record;
    for (;;) {
        bool found = false;
        {
            std::lock_guard<std::mutex> guard(e->m);
            if (e->stopping) return VI_ERROR_INV_OBJECT;
            found = takeQueued(e, type, &record);
        }
        if (found && vtxvisa_accept_srq(s.get(), record)) break;
        if (found) continue;
        if (plan.polls) {
            st = pollOnce(s.get());
            if (st < VI_SUCCESS) return st;
        }
        std::unique_lock<std::mutex> guard(e->m);
        if (anyQueued(e, type)) continue;
        if (vtx_deadline_passed(deadline)) return VI_ERROR_TMO;
        auto until = deadline.infinite ? std::chrono::steady_clock::time_point::max() : deadline.at;
        if (plan.polls)
            until = std::min(until, std::chrono::steady_clock::now() + kSrqPollInterval);
        e->changed.wait_until(guard, until, [&] { return e->stopping || anyQueued(e, type); });
    }
    if (outType) *outType = record.type;
    if (outEvent) st = vtxvisa_open_event(s.get(), record, outEvent);
    if (st < VI_SUCCESS) return st;
    std::lock_guard<std::mutex> guard(e->m);
    const bool overflowed = e->overflowed;
    e->overflowed = false;
    if (overflowed) return VI_WARN_QUEUE_OVERFLOW;
    return anyQueued(e, type) ? VI_SUCCESS_QUEUE_NEMPTY : VI_SUCCESS;
}

ViStatus vtxvisa_install_handler(VtxSession *s, ViEventType type, ViHndlr fn, ViAddr user) {
    if (!hasType(s, type)) return VI_ERROR_INV_EVENT;
    if (type == VI_EVENT_SERVICE_REQ && !srqPushed(s)) return VI_ERROR_NSUP_MECH;
    VtxEvents *e = &s->events;
    std::lock_guard<std::mutex> guard(e->m);
    e->handlers.push_back(VtxHandler{type, fn, user});
    return VI_SUCCESS;
}

ViStatus vtxvisa_uninstall_handler(VtxSession *s, ViEventType type, ViHndlr fn, ViAddr user) {
    if (type != VI_ALL_ENABLED_EVENTS && !hasType(s, type)) return VI_ERROR_INV_EVENT;
    VtxEvents *e = &s->events;
    std::lock_guard<std::mutex> guard(e->m);
    const auto matches = [&](const VtxHandler &h) {
        return covers(type, h.type) && (fn == VI_ANY_HNDLR || (h.fn == fn && h.user == user));
    };
    const std::size_t before = e->handlers.size();
    e->handlers.erase(std::remove_if(e->handlers.begin(), e->handlers.end(), matches),
                      e->handlers.end());
    return e->handlers.size() == before ? VI_ERROR_INV_HNDLR_REF : VI_SUCCESS;
}
