// The session table: handles, opening and closing.
#include <map>
#include <vector>

#include "platform/visa/resource_config.h"
#include "platform/visa/session.h"
#include "platform/visa/transports/board_road.h"

namespace {

std::mutex tableLock;
std::map<ViSession, VtxSessionRef> table;  // guarded by tableLock
ViSession lastHandle = 0;                  // guarded by tableLock

// A fresh handle, never 0 and never one in use. Lock held.
ViSession nextHandle() {
    do {
        ++lastHandle;
    } while (lastHandle == VI_NULL || table.count(lastHandle));
    return lastHandle;
}

// Enters a session into the table under a fresh handle. Throws bad_alloc.
ViSession enter(const VtxSessionRef &s) {
    std::lock_guard<std::mutex> guard(tableLock);
    s->handle = nextHandle();
    table.emplace(s->handle, s);
    return s->handle;
}

// Releases the link of a session that has left the table; waits for an
// operation in progress on it to finish first.
void shutDown(const VtxSessionRef &s) {
    // Its threads first: a job or a handler may be waiting for its lock.
    if (s->isInstrument()) vtxvisa_stop_events(s.get());
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->isInstrument()) vtxvisa_unlock_all(s.get());
    if (s->link) s->ops->close(s->link);
    s->link = nullptr;
    s->closed = true;
}

// A GPIB board's road is its setting's; an unset or malformed setting goes
// to the gateway transport, whose open then fails with resource-not-found.
const VtxTransportOps *gpibTransport(ViUInt16 board) {
    VtxBoardRoad road{};
    if (!vtxvisa_board_road(board, &road)) return &vtx_gateway_transport;
    switch (road.kind) {
        case VtxBoardRoadKind::vxi11:
            return &vtx_vxi11_transport;
        case VtxBoardRoadKind::linuxGpib:
            return &vtx_linux_gpib_transport;
        default:
            return &vtx_gateway_transport;
    }
}

const VtxTransportOps *transportFor(const VtxResource &rsrc) {
    switch (rsrc.kind) {
        case VtxResourceKind::tcpipSocket:
            return &vtx_socket_transport;
        case VtxResourceKind::tcpipInstr:
            return &vtx_vxi11_transport;
        case VtxResourceKind::tcpipHislip:
            return &vtx_hislip_transport;
        case VtxResourceKind::asrlInstr:
            return &vtx_serial_transport;
        default:
            return gpibTransport(rsrc.board);
    }
}

// Only the standard's flags, and at most one kind of lock (the caller takes
// it once the session is open).
bool acceptedMode(ViAccessMode mode) {
    const ViAccessMode known = VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG;
    const ViAccessMode both = VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK;
    return (mode & ~known) == 0 && (mode & both) != both;
}

// Enters a session that belongs to `rm` (an event, a find list), unless the
// RM has been closed meanwhile.
ViStatus enterChild(const VtxSessionRef &s, ViSession *out) {
    std::lock_guard<std::mutex> guard(tableLock);
    if (!table.count(s->rm)) return VI_ERROR_INV_OBJECT;
    s->handle = nextHandle();
    table.emplace(s->handle, s);
    *out = s->handle;
    return VI_SUCCESS;
}

}  // namespace

ViStatus vtxvisa_open_rm(ViSession *out) {
    auto s = std::make_shared<VtxSession>();
    *out = enter(s);
    return VI_SUCCESS;
}

ViStatus vtxvisa_open_instr(ViSession rm, const char *name, ViAccessMode mode,
                            const VtxTransportOps *ops, ViSession *vi) {
    *vi = VI_NULL;
    VtxSessionRef owner = vtxvisa_find(rm);
    if (!owner || !owner->isRm()) return VI_ERROR_INV_OBJECT;
    if (!acceptedMode(mode)) return VI_ERROR_INV_ACC_MODE;
    auto s = std::make_shared<VtxSession>();
    ViStatus st = vtxvisa_resolve_resource(name, &s->rsrc, nullptr);
    if (st < VI_SUCCESS) return st;
    s->rm = rm;
    s->role = VtxRole::instrument;
    s->ops = ops ? ops : transportFor(s->rsrc);
    vtxvisa_pin_timeout(&s->attrs);
    // TCP has no END; a line feed ends a read on SOCKET resources by default.
    s->attrs.termcharEnabled = s->rsrc.kind == VtxResourceKind::tcpipSocket;
    st = s->ops->open(&s->rsrc, vtx_deadline_in(s->attrs.timeoutMs), &s->link);
    if (st < VI_SUCCESS) return st;
    ViStatus configured = vtxvisa_configure_link(s.get());
    if (configured < VI_SUCCESS) {
        s->ops->close(s->link);
        return configured;
    }
    // The RM may have been closed meanwhile: then the new session goes too.
    std::unique_lock<std::mutex> guard(tableLock);
    if (!table.count(rm)) {
        guard.unlock();
        s->ops->close(s->link);
        return VI_ERROR_INV_OBJECT;
    }
    s->handle = nextHandle();
    table.emplace(s->handle, s);
    *vi = s->handle;
    return st;
}

ViStatus vtxvisa_open_event(const VtxSession *owner, const VtxEventRecord &record, ViEvent *event) {
    auto s = std::make_shared<VtxSession>();
    s->role = VtxRole::event;
    s->rm = owner->rm;
    s->eventType = record.type;
    s->eventRecord = record;
    return enterChild(s, event);
}

ViStatus vtxvisa_open_find_list(ViSession rm, std::vector<std::string> names, ViFindList *list) {
    auto s = std::make_shared<VtxSession>();
    s->role = VtxRole::findList;
    s->rm = rm;
    s->found = std::move(names);
    return enterChild(s, list);
}

VtxSessionRef vtxvisa_find(ViSession handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

// The thread keeps the session it found last alive, so a hit reads valid
// memory; a session's handle never changes, and it is marked before it leaves
// the table, so one not marked is still the table's session for its handle.
// A marked one (closed; its handle perhaps reused) is looked up afresh, which
// also lets it go.
VtxSessionRef vtxvisa_find_recent(ViSession handle) {
    thread_local VtxSessionRef recent;
    if (!recent || recent->handle != handle || recent->leftTable.load())
        recent = vtxvisa_find(handle);
    return recent;
}

ViStatus vtxvisa_close(ViSession handle) {
    if (handle == VI_NULL) return VI_WARN_NULL_OBJECT;
    std::vector<VtxSessionRef> leaving;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = table.find(handle);
        if (it == table.end()) return VI_ERROR_INV_OBJECT;
        leaving.push_back(it->second);
        it->second->leftTable.store(true);
        table.erase(it);
        if (leaving.front()->isRm()) {
            for (auto child = table.begin(); child != table.end();) {
                if (child->second->rm == handle) {
                    leaving.push_back(child->second);
                    child->second->leftTable.store(true);
                    child = table.erase(child);
                } else {
                    ++child;
                }
            }
        }
    }
    for (const VtxSessionRef &s : leaving) shutDown(s);
    return VI_SUCCESS;
}
