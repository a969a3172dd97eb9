// The owner thread: opens, reads, re-opens and carries out requests, one
// plug-in call at a time.
#include "tools/vtxctl/serve/bench_owner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/vtxctl/safe_stop.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::chrono::milliseconds kFirstBackOff{1000};
constexpr std::chrono::milliseconds kLongestBackOff{8000};
// Readings that fail in a row before a supply counts as down: one slow
// reply must not make the server re-open (and so reset) a live supply.
constexpr int kFailuresToDown = 2;
// How long a request that has begun may take: the plug-in's own time-outs
// end every call well before.
constexpr std::chrono::seconds kRunningWait{60};

double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string resourceName(const GpibAddress &a) {
    return "GPIB" + std::to_string(a.board) + "::" + std::to_string(a.primary) +
           "::" + std::to_string(a.secondary);
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

BenchOutcome outcome(int status, const std::string &message) {
    BenchOutcome o;
    o.status = status;
    o.message = message;
    return o;
}

}  // namespace

BenchOwner::BenchOwner(const PluginHost &plugin, const Bench &bench,
                       std::chrono::milliseconds interval, EventHub &events)
    : plugin_(plugin),
      bench_(bench),
      interval_(interval),
      events_(events),
      slots_(bench.supplies.size()),
      states_(bench.supplies.size()) {}

BenchOwner::~BenchOwner() {
    if (thread_.joinable()) shutdown(keepState_);
}

bool BenchOwner::start(std::string &error) {
    thread_ = std::thread(&BenchOwner::loop, this);
    std::unique_lock<std::mutex> lock(mutex_);
    doneCv_.wait(lock, [this] { return startDone_; });
    error = startError_;
    return error.empty();
}

int BenchOwner::find(const std::string &name) const {
    for (size_t i = 0; i < bench_.supplies.size(); ++i)
        if (bench_.supplies[i].name == name) return static_cast<int>(i);
    return -1;
}

std::vector<SupplyState> BenchOwner::states() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return states_;
}

json BenchOwner::stateJson(size_t index) const {
    SupplyState s;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        s = states_[index];
    }
    const BenchSupply &b = bench_.supplies[index];
    json j = {{"name", b.name},
              {"label", b.label},
              {"resource", resourceName(b.gpib)},
              {"maxVolts", b.maxVolts},
              {"maxAmps", b.maxAmps},
              {"allowRaw", b.allowRaw},
              {"up", s.up},
              {"output", s.output},
              {"voltsSet", s.voltsSet},
              {"ampsSet", s.ampsSet},
              {"errors", s.errors},
              {"readings", s.readings},
              {"opens", s.opens},
              {"note", s.note},
              {"lastError", s.lastError}};
    j["volts"] = s.readAt > 0 ? json(s.volts) : json(nullptr);
    j["amps"] = s.readAt > 0 ? json(s.amps) : json(nullptr);
    j["readAt"] = s.readAt > 0 ? json(s.readAt) : json(nullptr);
    j["errorAt"] = s.errorAt > 0 ? json(s.errorAt) : json(nullptr);
    return j;
}

json BenchOwner::benchJson() const {
    json list = json::array();
    for (size_t i = 0; i < bench_.supplies.size(); ++i) list.push_back(stateJson(i));
    return {{"station", bench_.station}, {"supplies", list}};
}

BenchOutcome BenchOwner::submit(const BenchRequest &request, std::chrono::milliseconds wait) {
    auto job = std::make_shared<Job>();
    job->request = request;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || !thread_.joinable())
        return outcome(503, "The server is shutting down; nothing was done.");
    jobs_.push_back(job);
    wake_.notify_all();
    if (doneCv_.wait_for(lock, wait, [&job] { return job->done; })) return job->outcome;
    const auto queued = std::find(jobs_.begin(), jobs_.end(), job);
    if (queued != jobs_.end()) {
        // Not begun: withdrawn, so that it never runs after its caller gave up.
        jobs_.erase(queued);
        return outcome(503,
                       "The bench is busy (the plug-in's owner did not take the request "
                       "in time); nothing was done.");
    }
    if (doneCv_.wait_for(lock, kRunningWait, [&job] { return job->done; })) return job->outcome;
    return outcome(503, "The plug-in has not returned; the outcome is not known.");
}

std::vector<std::string> BenchOwner::shutdown(bool keepState) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        keepState_ = keepState;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return farewell_;
}

void BenchOwner::loop() {
    for (size_t i = 0; i < slots_.size() && startError_.empty(); ++i)
        if (openSupply(i)) checkRating(i, startError_);
    armSafeStop(true);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        startDone_ = true;
        if (!startError_.empty()) stopping_ = true;
    }
    doneCv_.notify_all();
    auto nextReading = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        runJobs(lock);
        if (Clock::now() >= nextReading) {
            lock.unlock();
            for (size_t i = 0; i < slots_.size(); ++i) {
                if (slots_[i].open) readSupply(i);
                lock.lock();
                runJobs(lock);  // a request waits for one supply's reading at most
                lock.unlock();
            }
            // A pass that took longer than the interval is followed at once.
            nextReading = std::max(nextReading + interval_, Clock::now());
            reopenDue();
            lock.lock();
            continue;
        }
        const auto wakeAt = std::min(nextReading, nextWake());
        wake_.wait_until(lock, wakeAt, [this] { return stopping_ || !jobs_.empty(); });
    }
    for (const auto &job : jobs_) {
        job->outcome = outcome(503, "The server is shutting down; nothing was done.");
        job->done = true;
    }
    jobs_.clear();
    doneCv_.notify_all();
    const bool keep = keepState_;
    lock.unlock();
    for (size_t i = 0; i < slots_.size(); ++i) {
        const BenchSupply &b = bench_.supplies[i];
        const std::string which = b.name + " (" + resourceName(b.gpib) + ")";
        if (!slots_[i].open)
            farewell_.push_back(which + " is down: not stood by");
        else if (keep)
            farewell_.push_back(which + " left as it is (--keep-state)");
        else if (!standBy(i))
            farewell_.push_back("the stand-by of " + which + " failed: " + record_.message);
        else if (outputConfirmedOff(i))
            farewell_.push_back(which + " stood by: 0 V, output off");
        else
            farewell_.push_back(which +
                                ": stand-by sent but not confirmed: the supply may still be on");
    }
    auto closeAll = plugin_.entry<API_DC_Close_Fn>(API_IDX_DC_CLOSE);
    if (slotsTaken_ > 0 && closeAll) closeAll();
    armSafeStop(false);
}

void BenchOwner::runJobs(std::unique_lock<std::mutex> &lock) {
    while (!jobs_.empty()) {
        std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        BenchOutcome result = perform(job->request);
        lock.lock();
        job->outcome = std::move(result);
        job->done = true;
        doneCv_.notify_all();
    }
}

std::chrono::steady_clock::time_point BenchOwner::nextWake() const {
    auto at = Clock::now() + std::chrono::hours(1);
    for (const Slot &s : slots_)
        if (!s.open) at = std::min(at, s.retryAt);
    return at;
}

BenchOutcome BenchOwner::checkLimit(size_t index, const BenchRequest &request) const {
    const BenchSupply &b = bench_.supplies[index];
    const bool volts = request.kind == BenchRequest::Kind::SetVolts;
    const double limit = volts ? b.maxVolts : b.maxAmps;
    const char *unit = volts ? "V" : "A";
    if (request.number < 0)
        return outcome(409, "Refused: " + number(request.number) + " " + unit + " is below 0.");
    if (request.number > limit)
        return outcome(409, "Refused: " + number(request.number) + " " + unit +
                                " is above the bench limit of " + number(limit) + " " + unit +
                                " for " + b.name + ".");
    return {};
}

BenchOutcome BenchOwner::perform(const BenchRequest &request) {
    using Kind = BenchRequest::Kind;
    if (request.kind == Kind::StandByAll) {
        std::string failed;
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i].open)
                failed += bench_.supplies[i].name + " is down. ";
            else if (!standBy(i))
                failed += bench_.supplies[i].name + ": " + record_.message + " ";
        return failed.empty() ? BenchOutcome{}
                              : outcome(409, "Not every supply stood by: " + failed);
    }
    const size_t i = request.supply;
    const BenchSupply &b = bench_.supplies[i];
    if (!slots_[i].open) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return outcome(503, b.name + " is down; nothing was sent. " + states_[i].lastError);
    }
    if (request.kind == Kind::SetVolts || request.kind == Kind::SetAmps) {
        BenchOutcome refused = checkLimit(i, request);
        if (refused.status != 200) return refused;
    }
    const float value = static_cast<float>(request.number);
    char reply[API_RESPONSE_BUFFER_SIZE] = "";
    bool ok = false;
    switch (request.kind) {
        case Kind::SetVolts:
            ok = call<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT, i, value);
            break;
        case Kind::SetAmps:
            ok = call<API_DC_SetILimit_Fn>(API_IDX_DC_SET_ILIMIT, i, value);
            break;
        case Kind::Output:
            ok = call<API_DC_SetOutputStatus_Fn>(API_IDX_DC_SET_OUTPUT_STATUS, i,
                                                 request.on ? 1 : 0);
            break;
        case Kind::StandBy:
            ok = standBy(i);
            break;
        case Kind::Invalidate:
            ok = call<API_DC_InvalidAllAttr_Fn>(API_IDX_DC_INVALID_ALL_ATTR, i);
            break;
        case Kind::Write:
            ok = call<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING, i,
                                                    request.text.c_str());
            break;
        case Kind::Query:
            ok = call<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING, i,
                                                    request.text.c_str()) &&
                 call<API_DC_ReadResponseString_Fn>(API_IDX_DC_READ_RESPONSE_STRING, i, reply);
            break;
        case Kind::StandByAll:
            break;
    }
    if (!ok) {
        const std::string message = record_.message;
        recordFailure(i, message);
        publishState(i);
        return outcome(409, message);
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        SupplyState &s = states_[i];
        if (request.kind == Kind::SetVolts) s.voltsSet = request.number;
        if (request.kind == Kind::SetAmps) s.ampsSet = request.number;
        if (request.kind == Kind::Output) s.output = request.on;
    }
    publishState(i);
    BenchOutcome done;
    done.reply = reply;
    while (!done.reply.empty() && (done.reply.back() == '\n' || done.reply.back() == '\r'))
        done.reply.pop_back();
    return done;
}

bool BenchOwner::standBy(size_t index) {
    if (!call<API_DC_StandBy_Fn>(API_IDX_DC_STANDBY, index)) {
        recordFailure(index, record_.message);
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    states_[index].voltsSet = 0;
    states_[index].output = false;
    return true;
}

// The commands of a stand-by may only have reached a socket buffer: the
// supply's own answer is what shows that they arrived and took effect.
bool BenchOwner::outputConfirmedOff(size_t index) {
    char reply[API_RESPONSE_BUFFER_SIZE] = "";
    return call<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING, index, "OUTP?") &&
           call<API_DC_ReadResponseString_Fn>(API_IDX_DC_READ_RESPONSE_STRING, index, reply) &&
           confirmsOutputOff(reply);
}

bool BenchOwner::openSupply(size_t index) {
    const BenchSupply &b = bench_.supplies[index];
    Slot &slot = slots_[index];
    auto init = plugin_.entry<API_DC_Init_Fn>(API_IDX_DC_INIT);
    std::string failure;
    if (slotsTaken_ >= MAX_INSTRUMENTS) {
        failure =
            "Every one of the plug-in's 40 slots has been used (each re-open takes a "
            "new one, and only a close of all frees them); restart the server.";
    } else if (!init) {
        failure = "The plug-in offers no open operation.";
    } else {
        const DeviceConfig config = {0, 0, b.gpib.board, b.gpib.primary, b.gpib.secondary};
        int32_t taken = -1;
        if (init(&config, &record_, &taken) == VTX_API_OK) {
            ++slotsTaken_;
            slot.slot = taken;
            slot.open = true;
            slot.backOff = std::chrono::milliseconds(0);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                SupplyState &s = states_[index];
                const bool again = s.opens > 0;
                s.up = true;
                s.output = false;
                s.voltsSet = s.ampsSet = 0;
                s.slot = taken;
                ++s.opens;
                s.note = again ? "Open again in its safe state: 0 V, 0 A, output off." : "";
            }
            publishState(index);
            return true;
        }
        failure = record_.message;
    }
    markDown(index, failure);
    return false;
}

// The limits of the bench file against the ratings the supply reports.
bool BenchOwner::checkRating(size_t index, std::string &error) {
    const BenchSupply &b = bench_.supplies[index];
    const struct {
        const char *query, *key, *unit;
        double limit;
    } checks[] = {{"VOLT?MAX", "maxVolts", "V", b.maxVolts},
                  {"CURR?MAX", "maxAmps", "A", b.maxAmps}};
    for (const auto &c : checks) {
        char reply[API_RESPONSE_BUFFER_SIZE] = "";
        if (!call<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING, index, c.query) ||
            !call<API_DC_ReadResponseString_Fn>(API_IDX_DC_READ_RESPONSE_STRING, index, reply))
            continue;  // no rating to compare with: the driver's range check still holds
        char *end = nullptr;
        const double rated = std::strtod(reply, &end);
        if (end == reply || !std::isfinite(rated)) continue;
        if (c.limit > rated) {
            error = "supplies[" + std::to_string(index) + "]." + c.key + ": " + number(c.limit) +
                    " " + c.unit + " is above the rating of " + b.name + " (" + number(rated) +
                    " " + c.unit + ")";
            return false;
        }
    }
    return true;
}

void BenchOwner::readSupply(size_t index) {
    float volts = 0, amps = 0;
    const bool ok = call<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT, index, &volts) &&
                    call<API_DC_ReadIout_Fn>(API_IDX_DC_READ_IOUT, index, &amps);
    Slot &slot = slots_[index];
    if (!ok) {
        const std::string message = record_.message;
        recordFailure(index, message);
        if (++slot.failuresInRow >= kFailuresToDown) markDown(index, message);
        publishState(index);
        return;
    }
    slot.failuresInRow = 0;
    const double at = unixNow();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        SupplyState &s = states_[index];
        s.volts = volts;
        s.amps = amps;
        s.readAt = at;
        ++s.readings;
    }
    const json reading = {
        {"supply", bench_.supplies[index].name}, {"volts", volts}, {"amps", amps}, {"time", at}};
    events_.publish("reading", reading.dump());
}

void BenchOwner::reopenDue() {
    const auto now = Clock::now();
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].open || slots_[i].retryAt > now) continue;
        std::string error;
        if (openSupply(i) && !checkRating(i, error)) {
            // A different supply answers at this address now: keep it safe and unused.
            standBy(i);
            slots_[i].open = false;
            slots_[i].retryAt = now + std::chrono::hours(24 * 365);
            markDown(i, error);
        }
    }
}

void BenchOwner::markDown(size_t index, const std::string &why) {
    Slot &slot = slots_[index];
    slot.open = false;
    slot.failuresInRow = 0;
    slot.backOff =
        slot.backOff.count() == 0 ? kFirstBackOff : std::min(slot.backOff * 2, kLongestBackOff);
    slot.retryAt = Clock::now() + slot.backOff;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        SupplyState &s = states_[index];
        s.up = false;
        s.note = "Down: opening it again in " + std::to_string(slot.backOff.count() / 1000) +
                 " s (an open brings it to its safe state).";
        if (s.lastError != why) {
            s.lastError = why;
            s.errorAt = unixNow();
        }
    }
    publishState(index);
}

void BenchOwner::recordFailure(size_t index, const std::string &what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    SupplyState &s = states_[index];
    ++s.errors;
    s.lastError = what;
    s.errorAt = unixNow();
}

void BenchOwner::publishState(size_t index) {
    events_.publish("state", stateJson(index).dump());
}
