// The table of sessions and the per-session recursive lock.
//
// A handle is a slot index (low 16 bits, plus one so that no handle is 0) and
// the slot's generation (high 16 bits). Free slots are taken round robin and
// each reuse bumps the slot's generation, so a handle value comes back only
// after 65535 reuses of its slot; a disposed handle is stale and never
// reaches freed memory (sessions are shared, never reached by pointer).
#include "platform/engine/engine_state.h"

namespace vtxivi {
namespace {

constexpr size_t kMaxSessions = 0xFFFF;

struct Slot {
    std::shared_ptr<Session> session;
    ViUInt32 generation = 0;
};

std::mutex gTableMutex;
std::vector<Slot> gSlots;  // grows up to kMaxSessions
size_t gCursor = 0;        // where the search for a free slot starts

ViSession makeHandle(size_t index, ViUInt32 generation) {
    return static_cast<ViSession>((generation << 16) | static_cast<ViUInt32>(index + 1));
}

// The slot of a handle, or null when its index or generation is not live.
Slot *slotOf(ViSession vi) {
    size_t index = static_cast<size_t>(vi & 0xFFFFu);
    if (index == 0 || index > gSlots.size()) return nullptr;
    Slot &slot = gSlots[index - 1];
    if (!slot.session || slot.generation != (vi >> 16)) return nullptr;
    return &slot;
}

}  // namespace

ViStatus createSession(std::shared_ptr<Session> &out) {
    auto session = std::make_shared<Session>();
    std::lock_guard<std::mutex> guard(gTableMutex);
    // Round robin over the free slots, starting after the last one taken; the
    // table grows only when every slot is in use.
    size_t n = gSlots.size();
    size_t index = n;
    for (size_t step = 0; step < n; ++step) {
        size_t candidate = (gCursor + step) % n;
        if (!gSlots[candidate].session) {
            index = candidate;
            break;
        }
    }
    if (index == n) {
        if (n >= kMaxSessions) return IVI_ERROR_OUT_OF_MEMORY;
        gSlots.emplace_back();
    }
    Slot &slot = gSlots[index];
    slot.generation = slot.generation % 0xFFFFu + 1;  // 1..0xFFFF, never 0
    slot.session = session;
    session->handle = makeHandle(index, slot.generation);
    gCursor = index + 1;
    out = std::move(session);
    return VI_SUCCESS;
}

std::shared_ptr<Session> findSession(ViSession vi) {
    std::lock_guard<std::mutex> guard(gTableMutex);
    Slot *slot = slotOf(vi);
    return slot ? slot->session : nullptr;
}

void removeSession(ViSession vi) {
    std::shared_ptr<Session> released;  // freed outside the table mutex
    std::lock_guard<std::mutex> guard(gTableMutex);
    if (Slot *slot = slotOf(vi)) released = std::move(slot->session);
}

namespace {

// Takes the lock if nobody holds it: one atomic exchange.
bool tryTake(Session &s, std::thread::id me) {
    std::thread::id nobody;
    return s.owner.compare_exchange_strong(nobody, me);
}

// Gives the lock up; wakes a waiter if there is one. A waiter counts itself
// before it tries to take the lock, and the release clears the owner before it
// reads the count (both sequentially consistent), so a waiter either sees the
// lock free or is counted and woken.
void giveUp(Session &s) {
    s.owner.store(std::thread::id());
    if (s.waiters.load() > 0) {
        std::lock_guard<std::mutex> guard(s.lockMutex);
        s.lockReleased.notify_one();
    }
}

// Waits until the lock is taken or the session disposed.
void waitToTake(Session &s, std::thread::id me) {
    std::unique_lock<std::mutex> guard(s.lockMutex);
    s.waiters.fetch_add(1);
    s.lockReleased.wait(guard, [&] { return s.disposed.load() || tryTake(s, me); });
    s.waiters.fetch_sub(1);
}

}  // namespace

ViStatus acquireLock(Session &s) {
    const std::thread::id me = std::this_thread::get_id();
    if (s.disposed.load()) return IVI_ERROR_INVALID_SESSION_HANDLE;
    if (s.owner.load(std::memory_order_relaxed) == me) {
        ++s.depth;
        return VI_SUCCESS;
    }
    if (!tryTake(s, me)) waitToTake(s, me);
    if (s.owner.load(std::memory_order_relaxed) != me) return IVI_ERROR_INVALID_SESSION_HANDLE;
    if (s.disposed.load()) {
        giveUp(s);
        return IVI_ERROR_INVALID_SESSION_HANDLE;
    }
    s.depth = 1;
    return VI_SUCCESS;
}

ViStatus releaseLock(Session &s) {
    if (s.owner.load(std::memory_order_relaxed) != std::this_thread::get_id() || s.depth == 0)
        return IVI_ERROR_INVALID_PARAMETER;
    if (--s.depth == 0) giveUp(s);
    return VI_SUCCESS;
}

void markDisposed(Session &s) {
    s.disposed.store(true);
    s.depth = 0;
    s.owner.store(std::thread::id());
    std::lock_guard<std::mutex> guard(s.lockMutex);
    s.lockReleased.notify_all();
}

// The session of a handle as findSession finds it, without the table mutex
// when the calling thread's last lookup found the same session: every
// operation of a host's steady loop is on one session. The thread keeps that
// session alive, so a hit reads valid memory; its handle never changes, and
// a session leaves the table only after it is marked disposed (destroySession),
// so one not yet disposed is still the table's session for its handle. A
// disposed one (its handle stale, or reused by a later session) is looked up
// afresh, which also lets it go.
std::shared_ptr<Session> findRecentSession(ViSession vi) {
    thread_local std::shared_ptr<Session> recent;
    if (!recent || recent->handle != vi || recent->disposed.load()) recent = findSession(vi);
    return recent;
}

LockedSession::LockedSession(ViSession vi) : session_(findRecentSession(vi)) {
    if (!session_) return;
    status_ = acquireLock(*session_);
    if (status_ < 0) session_.reset();
}

LockedSession::~LockedSession() {
    if (session_) releaseLock(*session_);  // fails harmlessly after disposal
}

ErrorInfo &threadErrorInfo() {
    thread_local ErrorInfo info;
    return info;
}

void storeErrorInfo(ErrorInfo &info, bool overwrite, ViStatus primary, ViStatus secondary,
                    const char *elaboration) {
    if (!overwrite && info.primary != 0) return;
    info.primary = primary;
    info.secondary = secondary;
    info.elaboration.assign(elaboration ? elaboration : "");
    if (info.elaboration.size() > IVI_MAX_MESSAGE_LEN) info.elaboration.resize(IVI_MAX_MESSAGE_LEN);
}

}  // namespace vtxivi
