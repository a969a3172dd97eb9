// The hub's queues, one lock for all: events are few and small.
#include "tools/vtxctl/serve/event_hub.h"

#include <algorithm>

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(hub_.mutex_);
    hub_.changed_.wait_for(lock, wait, [this] { return hub_.closed_ || !queue_.empty(); });
    if (hub_.closed_ || queue_.empty()) return std::nullopt;
    std::string event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

bool EventHub::Subscription::closed() const {
    const std::lock_guard<std::mutex> lock(hub_.mutex_);
    return hub_.closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || streams_.size() >= kMaxStreams) return nullptr;
    std::shared_ptr<Subscription> s(new Subscription(*this));
    streams_.push_back(s);
    return s;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription> &s) {
    const std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), s), streams_.end());
}

void EventHub::publish(const std::string &event, const std::string &data) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (streams_.empty()) return;
        const std::string text =
            "id: " + std::to_string(nextId_++) + "\nevent: " + event + "\ndata: " + data + "\n\n";
        for (const auto &s : streams_) {
            if (s->queue_.size() >= kMaxQueued) s->queue_.pop_front();
            s->queue_.push_back(text);
        }
    }
    changed_.notify_all();
}

void EventHub::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}
