// The one thread that owns the plug-in for `vtxctl serve`. The host contract
// allows calls from one thread at a time, so every operation, reading and
// re-open runs here; HTTP handlers queue requests and wait for the outcome.
// The state of every supply is kept under a lock so that readers (the API's
// GETs, /metrics) never wait for the plug-in.
#ifndef VTX_TOOLS_VTXCTL_SERVE_BENCH_OWNER_H
#define VTX_TOOLS_VTXCTL_SERVE_BENCH_OWNER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "api/vtx4000_plugin.h"
#include "tools/vtxctl/plugin_host.h"
#include "tools/vtxctl/serve/bench_file.h"
#include "tools/vtxctl/serve/event_hub.h"

// What a supply is known to be, as the API and the metrics show it.
struct SupplyState {
    bool up = false;
    bool output = false;
    double voltsSet = 0, ampsSet = 0;
    double volts = 0, amps = 0;  // the last readings
    double readAt = 0;           // when they were taken, Unix seconds; 0 never
    std::string lastError;
    double errorAt = 0;
    uint64_t errors = 0;    // failed operations and readings
    uint64_t readings = 0;  // readings taken (volts and amps together)
    uint64_t opens = 0;     // successful opens, the first included
    std::string note;       // "" or what the server is doing about the supply
    int32_t slot = -1;
};

// One operation asked for through the API.
struct BenchRequest {
    enum class Kind { SetVolts, SetAmps, Output, StandBy, StandByAll, Invalidate, Query, Write };
    Kind kind;
    size_t supply = 0;  // index into the bench; unused by StandByAll
    double number = 0;
    bool on = false;
    std::string text;
};

// The result of a request: an HTTP status that fits and the words for it.
struct BenchOutcome {
    int status = 200;  // 200, 409 refused, 503 down or busy
    std::string message;
    std::string reply;  // a query's reply
};

class BenchOwner {
  public:
    BenchOwner(const PluginHost &plugin, const Bench &bench, std::chrono::milliseconds interval,
               EventHub &events);
    ~BenchOwner();
    BenchOwner(const BenchOwner &) = delete;
    BenchOwner &operator=(const BenchOwner &) = delete;

    // Starts the thread and opens every supply. False (with `error`) when a
    // bench limit is above what a supply that answered is rated for; the
    // server must not start then.
    bool start(std::string &error);
    // Queues `request` and waits at most `wait` for its outcome.
    BenchOutcome submit(const BenchRequest &request, std::chrono::milliseconds wait);
    // Stands every supply by unless `keepState`, closes them all, ends the
    // thread. Returns one line per supply saying what became of it.
    std::vector<std::string> shutdown(bool keepState);

    const Bench &bench() const { return bench_; }
    // The index of the supply called `name`, or -1.
    int find(const std::string &name) const;
    std::vector<SupplyState> states() const;
    nlohmann::json stateJson(size_t index) const;
    nlohmann::json benchJson() const;

  private:
    struct Job {
        BenchRequest request;
        BenchOutcome outcome;
        bool done = false;
    };
    struct Slot {
        int32_t slot = -1;
        bool open = false;
        std::chrono::steady_clock::time_point retryAt;
        std::chrono::milliseconds backOff{0};
        int failuresInRow = 0;
    };

    void loop();
    void runJobs(std::unique_lock<std::mutex> &lock);
    BenchOutcome perform(const BenchRequest &request);
    BenchOutcome checkLimit(size_t index, const BenchRequest &request) const;
    bool openSupply(size_t index);
    bool checkRating(size_t index, std::string &error);
    void readSupply(size_t index);
    void reopenDue();
    void markDown(size_t index, const std::string &why);
    void recordFailure(size_t index, const std::string &what);
    bool standBy(size_t index);
    bool outputConfirmedOff(size_t index);
    void publishState(size_t index);
    std::chrono::steady_clock::time_point nextWake() const;

    template <typename Fn, typename... Args>
    bool call(int index, size_t supply, Args... args) {
        auto fn = plugin_.entry<Fn>(index);
        if (!fn) return false;
        return fn(slots_[supply].slot, args...) == VTX_API_OK;
    }

    const PluginHost &plugin_;
    const Bench bench_;
    const std::chrono::milliseconds interval_;
    EventHub &events_;
    // The one error record of the plug-in's registry: it must stay in place
    // from the first open to the close, whichever supply was opened first.
    ApiErrorRecord record_{};
    int32_t slotsTaken_ = 0;
    std::vector<Slot> slots_;  // the owner thread's alone

    mutable std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    std::condition_variable doneCv_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::vector<SupplyState> states_;
    bool stopping_ = false;
    bool keepState_ = false;
    bool startDone_ = false;
    std::string startError_;
    std::vector<std::string> farewell_;
    std::thread thread_;
};

#endif
