// Asynchronous transfers: viReadAsync and viWriteAsync queue a job that the
// session's job thread carries out in turn, as viRead and viWrite would,
// and each ends with a VI_EVENT_IO_COMPLETION event (status, job id, bytes
// transferred, the caller's buffer). viTerminate drops a waiting job, and
// marks a running one, whose completion then says VI_ERROR_ABORT once its
// transfer returns: a transfer under way is not cut (the road would be left
// in the middle of a message).
#include <atomic>
#include <random>

#include "platform/visa/entry_guard.h"
#include "platform/visa/session.h"

namespace {

// Job ids count on from a random start, so that an id a caller made up (or
// kept from another run) is unlikely to name one of this process's jobs.
std::atomic<ViJobId> lastJobId{static_cast<ViJobId>(std::random_device{}())};

// A fresh job id, never VI_NULL.
ViJobId nextJobId() {
    ViJobId id = 0;
    do {
        id = ++lastJobId;
    } while (id == VI_NULL);
    return id;
}

VtxEventRecord completion(const VtxJob &job, ViStatus status, ViUInt64 count) {
    VtxEventRecord record;
    record.type = VI_EVENT_IO_COMPLETION;
    record.status = status;
    record.jobId = job.id;
    record.retCount = count;
    record.buffer = job.buf;
    record.operName = job.read ? "viReadAsync" : "viWriteAsync";
    return record;
}

ViStatus queueJob(VtxSession *s, VtxJob job, ViJobId *id) {
    VtxEvents *e = &s->events;
    std::lock_guard<std::mutex> guard(e->m);
    if (e->stopping) return VI_ERROR_INV_OBJECT;
    ViStatus st = vtxvisa_start_job_thread(s);
    if (st < VI_SUCCESS) return st;
    job.id = nextJobId();
    e->jobs.push_back(job);
    e->changed.notify_all();
    if (id) *id = job.id;
    return VI_SUCCESS;
}

// One job, with the session locked for its duration as any operation is.
ViStatus carryOut(VtxSession *s, const VtxJob &job, ViUInt32 *count) {
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->closed) return VI_ERROR_INV_OBJECT;
    ViStatus st = vtxvisa_admit(s, VtxNeeds::message);
    if (st < VI_SUCCESS) return st;
    return job.read ? vtxvisa_read(s, job.buf, job.count, count)
                    : vtxvisa_write(s, job.buf, job.count, count);
}

}  // namespace

ViStatus vtxvisa_read_async(VtxSession *s, ViBuf buf, ViUInt32 count, ViJobId *job) {
    if (!buf && count) return VI_ERROR_USER_BUF;
    return queueJob(s, VtxJob{VI_NULL, true, buf, count, false}, job);
}

ViStatus vtxvisa_write_async(VtxSession *s, const ViByte *buf, ViUInt32 count, ViJobId *job) {
    if (!buf && count) return VI_ERROR_USER_BUF;
    // The buffer is only read; the event hands the caller's pointer back.
    return queueJob(s, VtxJob{VI_NULL, false, const_cast<ViBuf>(buf), count, false}, job);
}

ViStatus vtxvisa_terminate(VtxSession *s, ViUInt16 degree, ViJobId job) {
    if (degree != VI_NULL) return VI_ERROR_INV_DEGREE;
    VtxEvents *e = &s->events;
    std::deque<VtxJob> dropped;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(e->m);
        for (auto it = e->jobs.begin(); it != e->jobs.end();) {
            if (job != VI_NULL && it->id != job) {
                ++it;
                continue;
            }
            dropped.push_back(*it);
            it = e->jobs.erase(it);
        }
        if (e->running.id != VI_NULL && (job == VI_NULL || e->running.id == job)) {
            e->running.aborted = true;
            found = true;
        }
    }
    found |= !dropped.empty();
    for (const VtxJob &j : dropped) vtxvisa_post_event(s, completion(j, VI_ERROR_ABORT, 0));
    return found || job == VI_NULL ? VI_SUCCESS : VI_ERROR_INV_JOB_ID;
}

void vtxvisa_run_jobs(const VtxSessionRef &s) {
    VtxEvents *e = &s->events;
    for (;;) {
        VtxJob job;
        {
            std::unique_lock<std::mutex> guard(e->m);
            e->changed.wait(guard, [e] { return e->stopping || !e->jobs.empty(); });
            if (e->stopping) return;
            job = e->jobs.front();
            e->jobs.pop_front();
            e->running = job;
        }
        ViUInt32 count = 0;
        ViStatus st = VI_ERROR_ALLOC;
        try {
            st = carryOut(s.get(), job, &count);
        } catch (const std::bad_alloc &) {
            st = VI_ERROR_ALLOC;
        }
        {
            std::lock_guard<std::mutex> guard(e->m);
            if (e->running.aborted) st = VI_ERROR_ABORT;
            e->running = VtxJob{};
        }
        vtxvisa_post_event(s.get(), completion(job, st, count));
    }
}
