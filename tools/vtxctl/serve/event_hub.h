// Fan-out of the server's events to its Server-Sent Events streams: the
// plug-in's owner publishes, every open stream takes a copy.
#ifndef VTX_TOOLS_VTXCTL_SERVE_EVENT_HUB_H
#define VTX_TOOLS_VTXCTL_SERVE_EVENT_HUB_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class EventHub {
  public:
    // One stream's queue; a stream that falls far behind loses its oldest events.
    class Subscription {
      public:
        // The next event as SSE text ("event: ...\ndata: ...\n\n"), or nullopt
        // after `wait` or once the hub is closed (see closed()).
        std::optional<std::string> next(std::chrono::milliseconds wait);
        bool closed() const;

      private:
        friend class EventHub;
        explicit Subscription(EventHub &hub) : hub_(hub) {}
        EventHub &hub_;
        std::deque<std::string> queue_;
    };

    // A new stream, or null when `maxStreams` are open already.
    std::shared_ptr<Subscription> subscribe();
    void unsubscribe(const std::shared_ptr<Subscription> &s);
    // `data` is one line of JSON.
    void publish(const std::string &event, const std::string &data);
    // Ends every stream's wait; later subscriptions are refused.
    void close();

    static constexpr size_t kMaxStreams = 16;
    static constexpr size_t kMaxQueued = 1000;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Subscription>> streams_;
    uint64_t nextId_ = 1;
    bool closed_ = false;
};

#endif
