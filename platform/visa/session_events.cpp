// Events of instrument sessions: service requests of GPIB instruments, by the
// queuing mechanism. The bus's SRQ line is polled while viWaitOnEvent waits;
// when it is asserted, a serial poll of the session's instrument tells
// whether the request is its own (bit 6, RQS), and that status byte is kept
// for the viReadSTB that follows, since the poll has cleared it in the device.
// Handlers are not called (VI_ERROR_NSUP_MECH): this library has no thread of
// its own to call them from.
#include <chrono>
#include <thread>

#include "platform/visa/session.h"

namespace {

constexpr ViUInt16 kKnownMechanisms = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;
constexpr ViUInt16 kRqs = 0x40;
constexpr auto kSrqPollInterval = std::chrono::milliseconds(5);

bool hasServiceRequests(const VtxSession *s) {
    return s->rsrc.kind == VtxResourceKind::gpibInstr && s->ops->srq_state && s->ops->read_stb;
}

// The types disable, discard and wait accept: the service request where the
// session has one, or every enabled type.
ViStatus checkType(const VtxSession *s, ViEventType type) {
    if (type == VI_ALL_ENABLED_EVENTS) return VI_SUCCESS;
    if (type == VI_EVENT_SERVICE_REQ && hasServiceRequests(s)) return VI_SUCCESS;
    return VI_ERROR_INV_EVENT;
}

ViStatus checkMechanisms(ViUInt16 mechanism) {
    if (mechanism == VI_ALL_MECH) return VI_SUCCESS;
    return mechanism != 0 && (mechanism & ~kKnownMechanisms) == 0 ? VI_SUCCESS : VI_ERROR_INV_MECH;
}

// One look at the bus: queues a service request of the session's instrument.
// Each look has the session's own time-out, not what is left of the wait: a
// question to the gateway given up half-way would leave its answer to be
// taken for the next one.
ViStatus pollServiceRequest(VtxSession *s) {
    VtxDeadline deadline = vtx_deadline_in(s->attrs.timeoutMs);
    bool asserted = false;
    ViStatus st = s->ops->srq_state(s->link, deadline, &asserted);
    if (st < VI_SUCCESS || !asserted) return st;
    ViUInt16 stb = 0;
    st = s->ops->read_stb(s->link, deadline, &stb);
    if (st < VI_SUCCESS || !(stb & kRqs)) return st;
    s->srq.pendingStb = stb;
    if (s->srq.queued < s->attrs.maxQueueLength) ++s->srq.queued;
    return VI_SUCCESS;
}

}  // namespace

ViStatus vtxvisa_enable_event(VtxSession *s, ViEventType type, ViUInt16 mechanism) {
    if (type != VI_EVENT_SERVICE_REQ || !hasServiceRequests(s)) return VI_ERROR_INV_EVENT;
    if (mechanism == VI_HNDLR || mechanism == VI_SUSPEND_HNDLR) return VI_ERROR_NSUP_MECH;
    if (mechanism != VI_QUEUE) return VI_ERROR_INV_MECH;
    if (s->srq.queueEnabled) return VI_SUCCESS_EVENT_EN;
    s->srq.queueEnabled = true;
    return VI_SUCCESS;
}

ViStatus vtxvisa_disable_event(VtxSession *s, ViEventType type, ViUInt16 mechanism) {
    ViStatus st = checkType(s, type);
    if (st >= VI_SUCCESS) st = checkMechanisms(mechanism);
    if (st < VI_SUCCESS) return st;
    if (!(mechanism & VI_QUEUE) || !s->srq.queueEnabled) return VI_SUCCESS_EVENT_DIS;
    s->srq.queueEnabled = false;
    return VI_SUCCESS;
}

ViStatus vtxvisa_discard_events(VtxSession *s, ViEventType type, ViUInt16 mechanism) {
    ViStatus st = checkType(s, type);
    if (st >= VI_SUCCESS) st = checkMechanisms(mechanism);
    if (st < VI_SUCCESS) return st;
    if (!(mechanism & VI_QUEUE) || s->srq.queued == 0) return VI_SUCCESS_QUEUE_EMPTY;
    s->srq.queued = 0;
    return VI_SUCCESS;
}

ViStatus vtxvisa_wait_on_event(VtxSession *s, ViEventType type, ViUInt32 timeoutMs,
                               ViEventType *outType, ViEvent *outEvent) {
    ViStatus st = checkType(s, type);
    if (st < VI_SUCCESS) return st;
    if (!s->srq.queueEnabled) return VI_ERROR_NENABLED;
    VtxDeadline deadline = vtx_deadline_in(timeoutMs);
    while (s->srq.queued == 0) {
        st = pollServiceRequest(s);
        if (st < VI_SUCCESS) return st;
        if (s->srq.queued) break;
        if (vtx_deadline_poll_ms(deadline) == 0) return VI_ERROR_TMO;
        std::this_thread::sleep_for(kSrqPollInterval);
    }
    --s->srq.queued;
    if (outType) *outType = VI_EVENT_SERVICE_REQ;
    if (outEvent) st = vtxvisa_open_event(s, VI_EVENT_SERVICE_REQ, outEvent);
    if (st < VI_SUCCESS) return st;
    return s->srq.queued ? VI_SUCCESS_QUEUE_NEMPTY : VI_SUCCESS;
}
