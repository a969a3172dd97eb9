// Locks between the sessions of this process, per resource (its canonical
// name): one exclusive holder, or any number of shared holders that know the
// same access key. Each holder's locks nest. A session waiting for a lock
// waits on one condition variable, woken whenever a lock is released.
//
// A road whose instrument keeps a lock of its own across processes (the
// transport's lock operation) is also locked there while a session holds the
// exclusive lock: taken after the process-local lock is granted (outside the
// table's mutex, with what is left of the lock's time-out), given back when
// the outermost exclusive lock is released. A road with a shared lock of its
// own (HiSLIP) is likewise locked there with a session's first shared lock,
// under the key the process granted, and given back with that session's
// last; on other roads shared locks stay in the process. A key made here is
// unique across processes and hosts, so that it never matches another's by
// chance.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "platform/visa/session.h"

namespace {

struct ResourceLock {
    ViSession exclusive = VI_NULL;
    unsigned exclusiveDepth = 0;
    std::string sharedKey;
    std::map<ViSession, unsigned> shared;  // holder -> depth

    bool idle() const { return exclusive == VI_NULL && shared.empty(); }
};

std::mutex locksMutex;
std::condition_variable lockReleased;
std::map<std::string, ResourceLock> locks;    // guarded by locksMutex; idle entries erased
std::atomic<std::size_t> lockedResources{0};  // locks.size(), read without the mutex
unsigned keysIssued = 0;                      // guarded by locksMutex

bool othersHoldShared(const ResourceLock &l, ViSession vi) {
    return l.shared.size() > (l.shared.count(vi) ? 1u : 0u);
}

// Whether `vi` may take a lock of `type` now (with `key` for a shared one).
bool grantable(const ResourceLock &l, ViSession vi, ViAccessMode type, const char *key) {
    if (l.exclusive != VI_NULL && l.exclusive != vi) return false;
    if (type == VI_EXCLUSIVE_LOCK) return !othersHoldShared(l, vi);
    if (l.shared.empty() || l.shared.count(vi)) return true;
    return key && l.sharedKey == key;
}

ViStatus grant(ResourceLock &l, ViSession vi, ViAccessMode type, const char *key,
               char accessKey[VI_FIND_BUFLEN]) {
    if (type == VI_EXCLUSIVE_LOCK) {
        l.exclusive = vi;
        return ++l.exclusiveDepth > 1 ? VI_SUCCESS_NESTED_EXCLUSIVE : VI_SUCCESS;
    }
    if (l.shared.empty()) {
        if (key && *key) {
            l.sharedKey = key;
        } else {
            static const unsigned processTag = std::random_device{}();
            char made[48];
            std::snprintf(made, sizeof made, "vtxvisa-shared-%08x-%u", processTag, ++keysIssued);
            l.sharedKey = made;
        }
    }
    if (accessKey) std::snprintf(accessKey, VI_FIND_BUFLEN, "%s", l.sharedKey.c_str());
    return ++l.shared[vi] > 1 ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS;
}

void forgetIfIdle(std::map<std::string, ResourceLock>::iterator it) {
    if (!it->second.idle()) return;
    locks.erase(it);
    lockedResources = locks.size();
}

// What is left of a lock's time-out after `since`.
ViUInt32 lockTimeLeft(ViUInt32 timeoutMs, std::chrono::steady_clock::time_point since) {
    if (timeoutMs == VI_TMO_INFINITE) return timeoutMs;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - since)
                     .count();
    return spent >= timeoutMs ? 0 : timeoutMs - static_cast<ViUInt32>(spent);
}

// Takes the instrument's own lock for the first exclusive lock of `s`; on a
// refusal the process-local grant is withdrawn and the refusal returned.
ViStatus lockOnInstrument(const VtxSession *s, ViUInt32 lockTimeoutMs) {
    if (!s->link || !s->ops || !s->ops->lock) return VI_SUCCESS;
    ViStatus st = s->ops->lock(s->link, lockTimeoutMs, vtx_deadline_in(s->attrs.timeoutMs));
    if (st >= VI_SUCCESS) return VI_SUCCESS;
    std::lock_guard<std::mutex> guard(locksMutex);
    auto it = locks.find(s->rsrc.canonical);
    if (it != locks.end() && it->second.exclusive == s->handle) {
        it->second.exclusive = VI_NULL;
        it->second.exclusiveDepth = 0;
        forgetIfIdle(it);
    }
    lockReleased.notify_all();
    return st;
}

// Takes the instrument's shared lock for the first shared lock of `s`,
// under `key`; on a refusal the process-local grant is withdrawn.
ViStatus lockSharedOnInstrument(const VtxSession *s, const std::string &key,
                                ViUInt32 lockTimeoutMs) {
    if (!s->link || !s->ops || !s->ops->lock_shared) return VI_SUCCESS;
    ViStatus st = s->ops->lock_shared(s->link, key.c_str(), lockTimeoutMs,
                                      vtx_deadline_in(s->attrs.timeoutMs));
    if (st >= VI_SUCCESS) return VI_SUCCESS;
    std::lock_guard<std::mutex> guard(locksMutex);
    auto it = locks.find(s->rsrc.canonical);
    if (it != locks.end() && it->second.shared.erase(s->handle)) forgetIfIdle(it);
    lockReleased.notify_all();
    return st;
}

}  // namespace

ViStatus vtxvisa_lock(const VtxSession *s, ViAccessMode type, ViUInt32 timeoutMs,
                      const char *requestedKey, char accessKey[VI_FIND_BUFLEN]) {
    if (type != VI_EXCLUSIVE_LOCK && type != VI_SHARED_LOCK) return VI_ERROR_INV_LOCK_TYPE;
    if (requestedKey && strnlen(requestedKey, VI_FIND_BUFLEN) >= VI_FIND_BUFLEN)
        return VI_ERROR_INV_ACCESS_KEY;
    const std::string name = s->rsrc.canonical;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(locksMutex);
    // Another session's unlock may erase the (idle) entry while this one
    // waits: it is looked up afresh after every wake-up.
    auto ready = [&] {
        auto it = locks.try_emplace(name).first;
        lockedResources = locks.size();
        return grantable(it->second, s->handle, type, requestedKey);
    };
    bool got = timeoutMs == VI_TMO_INFINITE
                   ? (lockReleased.wait(guard, ready), true)
                   : lockReleased.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    auto it = locks.try_emplace(name).first;
    if (!got) {
        forgetIfIdle(it);
        return VI_ERROR_TMO;
    }
    ViStatus st = grant(it->second, s->handle, type, requestedKey, accessKey);
    bool firstExclusive = type == VI_EXCLUSIVE_LOCK && it->second.exclusiveDepth == 1;
    bool firstShared = type == VI_SHARED_LOCK && it->second.shared[s->handle] == 1;
    const std::string key = it->second.sharedKey;
    guard.unlock();
    ViStatus onInstrument = VI_SUCCESS;
    if (firstExclusive) onInstrument = lockOnInstrument(s, lockTimeLeft(timeoutMs, start));
    if (firstShared) onInstrument = lockSharedOnInstrument(s, key, lockTimeLeft(timeoutMs, start));
    return onInstrument < VI_SUCCESS ? onInstrument : st;
}

ViStatus vtxvisa_unlock(const VtxSession *s) {
    std::unique_lock<std::mutex> guard(locksMutex);
    auto it = locks.find(s->rsrc.canonical);
    if (it == locks.end()) return VI_ERROR_SESN_NLOCKED;
    ResourceLock &l = it->second;
    const bool wasExclusive = l.exclusive == s->handle;
    auto shared = l.shared.find(s->handle);
    if (l.exclusive == s->handle) {
        if (--l.exclusiveDepth == 0) l.exclusive = VI_NULL;
    } else if (shared != l.shared.end()) {
        if (--shared->second == 0) l.shared.erase(shared);
    } else {
        return VI_ERROR_SESN_NLOCKED;
    }
    ViStatus st = VI_SUCCESS;
    const bool exclusiveReleased = wasExclusive && l.exclusive != s->handle;
    const bool sharedReleased = !wasExclusive && !l.shared.count(s->handle);
    if (l.exclusive == s->handle)
        st = VI_SUCCESS_NESTED_EXCLUSIVE;
    else if (l.shared.count(s->handle))
        st = VI_SUCCESS_NESTED_SHARED;
    forgetIfIdle(it);
    lockReleased.notify_all();
    guard.unlock();
    if (exclusiveReleased && s->link && s->ops->unlock) {
        ViStatus onInstrument = s->ops->unlock(s->link, vtx_deadline_in(s->attrs.timeoutMs));
        if (onInstrument < VI_SUCCESS) st = onInstrument;
    }
    if (sharedReleased && s->link && s->ops->unlock_shared) {
        ViStatus onInstrument = s->ops->unlock_shared(s->link, vtx_deadline_in(s->attrs.timeoutMs));
        if (onInstrument < VI_SUCCESS) st = onInstrument;
    }
    return st;
}

void vtxvisa_unlock_all(const VtxSession *s) {
    if (lockedResources == 0) return;
    std::lock_guard<std::mutex> guard(locksMutex);
    auto it = locks.find(s->rsrc.canonical);
    if (it == locks.end()) return;
    if (it->second.exclusive == s->handle) {
        it->second.exclusive = VI_NULL;
        it->second.exclusiveDepth = 0;
    }
    it->second.shared.erase(s->handle);
    forgetIfIdle(it);
    lockReleased.notify_all();
}

bool vtxvisa_lock_allows(const VtxSession *s) {
    // Most processes never lock: their I/O does not pay for the table.
    if (lockedResources == 0) return true;
    std::lock_guard<std::mutex> guard(locksMutex);
    auto it = locks.find(s->rsrc.canonical);
    if (it == locks.end()) return true;
    const ResourceLock &l = it->second;
    if (l.exclusive != VI_NULL) return l.exclusive == s->handle;
    return l.shared.empty() || l.shared.count(s->handle) > 0;
}

ViAccessMode vtxvisa_lock_state(const VtxSession *s) {
    if (lockedResources == 0) return VI_NO_LOCK;
    std::lock_guard<std::mutex> guard(locksMutex);
    auto it = locks.find(s->rsrc.canonical);
    if (it == locks.end()) return VI_NO_LOCK;
    if (it->second.exclusive != VI_NULL) return VI_EXCLUSIVE_LOCK;
    return it->second.shared.empty() ? VI_NO_LOCK : VI_SHARED_LOCK;
}
