// A stand-in for linux-gpib's user library, built as libgpib.so.0 with the
// same calls and the same meanings of their arguments, status words, error
// codes and thread-local counts, for tests on machines without a GPIB card
// (the kernel driver cannot run here). A test points the loader at it with
// LD_LIBRARY_PATH; the bundled VISA then finds it as it would find the real
// library.
//
// It emulates one bus (minor 0) with vtxsim's supplies on it, at the
// addresses of VTX_GPIB_STANDIN_BUS ("5,6:1", default "5"), logging their
// traffic to VTX_GPIB_STANDIN_LOG as vtxsim --log does. For the transport
// conformance suite a test may instead script every device
// (vtxgpib_standin_* below): queued replies, a silent device, a slow one
// whose replies come late, a board that is unplugged.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/vtxsim/controller.h"
#include "tools/vtxsim/instrument.h"

namespace {

using vtxsim::Clock;
using vtxsim::GpibAddress;

// ibsta bits and iberr codes, as the library documents them.
constexpr int kErr = 0x8000, kTimo = 0x4000, kEnd = 0x2000, kCmpl = 0x100;
constexpr int kEdvr = 0, kEnol = 2, kEarg = 4, kEabo = 6, kEneb = 7;
constexpr int kReos = 0x400;

thread_local int tIbsta = 0, tIberr = 0;
thread_local long tIbcntl = 0;

int finish(int ibsta, long count = 0, int iberr = 0) {
    tIbsta = ibsta;
    tIbcntl = count;
    if (ibsta & kErr) tIberr = iberr;
    return ibsta;
}
int fail(int iberr) {
    return finish(kErr, 0, iberr);
}

// The ibtmo steps, T10us 1 .. T1000s 17 (0: none).
std::chrono::microseconds stepDuration(int tmo) {
    static const long kMicros[] = {10,       30,       100,       300,       1000,      3000,
                                   10000,    30000,    100000,    300000,    1000000,   3000000,
                                   10000000, 30000000, 100000000, 300000000, 1000000000};
    if (tmo <= 0 || tmo > 17) return std::chrono::hours(24);
    return std::chrono::microseconds(kMicros[tmo - 1]);
}

// A scripted device: records what it receives, answers each query with the
// next queued reply.
struct Script {
    std::deque<std::string> replies;
    bool silent = false;
    // A reply is ready only this long after its query, and a new message does
    // not cancel one still being prepared (only a device clear does).
    std::chrono::milliseconds lateBy{0};
    std::vector<std::string> received;  // every message (END is EOI: no byte marks it)
};

struct Device {
    GpibAddress address;
    std::unique_ptr<vtxsim::Instrument> supply;  // null: scripted
    std::string message;                         // scripted: the message being received
    std::string reading;                         // the rest of a reply being read
    Clock::time_point readyAt{};                 // scripted: when `reading` may be read
};

struct Descriptor {
    GpibAddress address;
    int tmo, eot, eos;
    bool lost = false;  // the board was unplugged under it
};

struct Bus {
    std::mutex lock;
    bool configured = false;
    bool scripted = false;
    vtxsim::SimLog log;
    vtxsim::Faults faults;
    vtxsim::SupplyConfig config;
    std::map<std::pair<int, int>, Device> devices;
    Script script;
    std::map<int, Descriptor> descriptors;
    int nextUd = 1;
    int opened = 0;
    int lastTmo = -1;
};

Bus &bus() {
    static Bus *b = new Bus;  // never destroyed: calls may come during exit
    return *b;
}

std::pair<int, int> key(const GpibAddress &a) {
    return {a.primary, a.secondary};
}

// "5,6:1": supplies at primary 5, and primary 6 secondary 1.
void addSupplies(Bus &b, const char *list) {
    std::string_view text = list;
    while (!text.empty()) {
        std::string_view item = text.substr(0, text.find(','));
        text.remove_prefix(std::min(text.size(), item.size() + 1));
        GpibAddress a{0, -1};
        auto colon = item.find(':');
        std::from_chars(item.data(), item.data() + item.size(), a.primary);
        if (colon != std::string_view::npos)
            std::from_chars(item.data() + colon + 1, item.data() + item.size(), a.secondary);
        auto where = "gpib " + vtxsim::formatGpibAddress(a);
        b.devices[key(a)] = Device{
            a, std::make_unique<vtxsim::Instrument>(where, a, b.config, b.faults, b.log), "", ""};
    }
}

void configure(Bus &b) {
    if (b.configured) return;
    b.configured = true;
    if (const char *path = std::getenv("VTX_GPIB_STANDIN_LOG")) b.log.open(path);
    const char *list = std::getenv("VTX_GPIB_STANDIN_BUS");
    addSupplies(b, list && *list ? list : "5");
}

// The device a descriptor talks to: a supply at that exact address, else
// one without a secondary address at its primary; scripted, any address.
Device *deviceFor(Bus &b, const Descriptor &d) {
    if (b.scripted) {
        Device &scripted = b.devices[key(d.address)];
        scripted.address = d.address;
        return &scripted;
    }
    auto it = b.devices.find(key(d.address));
    if (it == b.devices.end()) it = b.devices.find({d.address.primary, -1});
    return it == b.devices.end() ? nullptr : &it->second;
}

Descriptor *descriptorOf(Bus &b, int ud) {
    auto it = b.descriptors.find(ud);
    return it == b.descriptors.end() ? nullptr : &it->second;
}

// The descriptor an operation may use, or null with the driver's failure
// recorded: EDVR for no such descriptor, ENEB for one whose board is gone.
Descriptor *usableDescriptor(Bus &b, int ud) {
    Descriptor *d = descriptorOf(b, ud);
    if (!d)
        fail(kEdvr);
    else if (d->lost)
        fail(kEneb);
    return d && !d->lost ? d : nullptr;
}

void scriptedReceive(Bus &b, Device &dev, std::string_view data, bool end) {
    dev.message.append(data);
    // A new message makes an unread reply stale; one still being prepared
    // comes all the same.
    if (dev.readyAt <= Clock::now()) dev.reading.clear();
    if (!end) return;
    b.script.received.push_back(dev.message);
    bool query = !dev.message.empty() && dev.message.back() == '?';
    dev.message.clear();
    if (query && !b.script.silent && !b.script.replies.empty() && dev.reading.empty()) {
        dev.reading = b.script.replies.front();
        dev.readyAt = Clock::now() + b.script.lateBy;
        b.script.replies.pop_front();
    }
}

// Takes what the device has to say within `wait`, unlocking the bus while
// a supply's reply is not yet ready. False when nothing came in time.
bool awaitReply(std::unique_lock<std::mutex> &guard, Device &dev, std::chrono::microseconds wait) {
    auto deadline = Clock::now() + wait;
    if (dev.reading.empty() && dev.supply && !dev.supply->replyReadyAt())
        dev.supply->talkWithNothingToSay();
    if (!dev.supply && !dev.reading.empty() && dev.readyAt > Clock::now()) {
        if (dev.readyAt > deadline) {
            guard.unlock();
            std::this_thread::sleep_until(deadline);
            guard.lock();
            return false;
        }
        guard.unlock();
        std::this_thread::sleep_until(dev.readyAt);
        guard.lock();
    }
    while (dev.reading.empty()) {
        auto now = Clock::now();
        if (dev.supply)
            if (auto reply = dev.supply->takeReadyReply(now)) dev.reading = std::move(*reply);
        if (!dev.reading.empty()) break;
        if (now >= deadline) return false;
        auto until = deadline;
        if (dev.supply)
            if (auto ready = dev.supply->replyReadyAt()) until = std::min(until, *ready);
        guard.unlock();
        std::this_thread::sleep_until(std::min(until, now + std::chrono::milliseconds(20)));
        guard.lock();
    }
    return true;
}

}  // namespace

extern "C" {

int ibdev(int board, int pad, int sad, int tmo, int sendEoi, int eos) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    configure(b);
    if (board != 0) {
        fail(kEneb);
        return -1;
    }
    if (pad < 0 || pad > 30 || (sad != 0 && (sad < 0x60 || sad > 0x7E)) || tmo < 0 || tmo > 17) {
        fail(kEarg);
        return -1;
    }
    int ud = b.nextUd++;
    b.descriptors[ud] = Descriptor{{pad, sad ? sad - 0x60 : -1}, tmo, sendEoi, eos};
    ++b.opened;
    b.lastTmo = tmo;
    finish(kCmpl);
    return ud;
}

int ibonl(int ud, int online) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (!descriptorOf(b, ud)) return fail(kEdvr);
    if (!online) b.descriptors.erase(ud);
    return finish(kCmpl);
}

int ibtmo(int ud, int tmo) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    if (tmo < 0 || tmo > 17) return fail(kEarg);
    d->tmo = tmo;
    b.lastTmo = tmo;
    return finish(kCmpl);
}

int ibeot(int ud, int sendEoi) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    d->eot = sendEoi;
    return finish(kCmpl);
}

int ibeos(int ud, int eos) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    d->eos = eos;
    return finish(kCmpl);
}

int ibwrt(int ud, const void *data, long count) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    if (count < 0) return fail(kEarg);
    Device *dev = deviceFor(b, *d);
    if (!dev) return fail(kEnol);
    std::string_view bytes(static_cast<const char *>(data), static_cast<std::size_t>(count));
    bool end = d->eot != 0;
    if (!dev->supply) {
        scriptedReceive(b, *dev, bytes, end);
    } else {
        dev->supply->addressedToListen();
        dev->reading.clear();
        for (const std::string &m : dev->supply->framer().feed(bytes, end))
            dev->supply->receive(m, Clock::now());
    }
    return finish(kCmpl, count);
}

int ibrd(int ud, void *buf, long count) {
    Bus &b = bus();
    std::unique_lock<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    if (count < 0) return fail(kEarg);
    Device *dev = deviceFor(b, *d);
    if (!dev) return fail(kEnol);
    int eos = d->eos;
    if (!awaitReply(guard, *dev, stepDuration(d->tmo))) return finish(kErr | kTimo, 0, kEabo);
    // The descriptor may have gone while the bus was unlocked.
    if (!descriptorOf(b, ud) || descriptorOf(b, ud)->lost) return fail(kEneb);
    std::size_t n = std::min(dev->reading.size(), static_cast<std::size_t>(count));
    bool eosHit = false;
    if (eos & kReos) {
        auto at = dev->reading.find(static_cast<char>(eos & 0xFF));
        if (at != std::string::npos && at < n) {
            n = at + 1;
            eosHit = true;
        }
    }
    std::memcpy(buf, dev->reading.data(), n);
    dev->reading.erase(0, n);
    if (dev->supply)
        b.log.sent(dev->supply->where(), std::string_view(static_cast<char *>(buf), n));
    // The reply's last byte carries EOI.
    return finish(kCmpl | (dev->reading.empty() || eosHit ? kEnd : 0), static_cast<long>(n));
}

int ibclr(int ud) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    Device *dev = deviceFor(b, *d);
    if (!dev) return fail(kEnol);
    dev->reading.clear();
    dev->message.clear();
    if (dev->supply) dev->supply->deviceClear();
    return finish(kCmpl);
}

int ibloc(int ud) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = descriptorOf(b, ud);
    if (!d) return fail(kEdvr);
    Device *dev = deviceFor(b, *d);
    if (dev && dev->supply) dev->supply->goToLocal();
    return finish(kCmpl);
}

int ibtrg(int ud) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    Device *dev = deviceFor(b, *d);
    if (!dev) return fail(kEnol);
    if (dev->supply) dev->supply->trigger();
    return finish(kCmpl);
}

int ibrsp(int ud, char *stb) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    Descriptor *d = usableDescriptor(b, ud);
    if (!d) return tIbsta;
    Device *dev = deviceFor(b, *d);
    if (!dev) return fail(kEnol);
    std::uint8_t value = dev->supply ? dev->supply->serialPoll() : 0;
    if (!dev->reading.empty()) value |= 0x10;  // a reply partly read is still available
    *stb = static_cast<char>(value);
    return finish(kCmpl);
}

int ThreadIbsta() {
    return tIbsta;
}
int ThreadIberr() {
    return tIberr;
}
int ThreadIbcnt() {
    return static_cast<int>(tIbcntl);
}
long ThreadIbcntl() {
    return tIbcntl;
}

// ---- Control of the stand-in, for tests only (not part of linux-gpib).

// Every device scripted from now on; forgets what was received and queued.
void vtxgpib_standin_script() {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    b.configured = true;
    b.scripted = true;
    b.devices.clear();
    b.script = Script{};
}

void vtxgpib_standin_queue_reply(const char *bytes, long len) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    b.script.replies.emplace_back(bytes, static_cast<std::size_t>(len));
}

void vtxgpib_standin_set_late(int ms) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    b.script.lateBy = std::chrono::milliseconds(ms);
}

void vtxgpib_standin_set_silent(int silent) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    b.script.silent = silent != 0;
}

// How many messages the scripted devices received.
int vtxgpib_standin_messages() {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    return static_cast<int>(b.script.received.size());
}

// Message `index` into buf[0..cap); returns its whole length (call with cap
// 0 for the length alone), -1 when there is no such message.
long vtxgpib_standin_message(int index, char *buf, long cap) {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (index < 0 || static_cast<std::size_t>(index) >= b.script.received.size()) return -1;
    const std::string &m = b.script.received[static_cast<std::size_t>(index)];
    auto n = std::min(m.size(), static_cast<std::size_t>(cap < 0 ? 0 : cap));
    if (n) std::memcpy(buf, m.data(), n);
    return static_cast<long>(m.size());
}

// Descriptors open now (an unplugged board's are gone), and ibdev calls
// that opened one so far.
int vtxgpib_standin_open_descriptors() {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    return static_cast<int>(std::count_if(b.descriptors.begin(), b.descriptors.end(),
                                          [](const auto &entry) { return !entry.second.lost; }));
}
int vtxgpib_standin_opened() {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    return b.opened;
}

// The ibtmo step last given to ibdev or ibtmo.
int vtxgpib_standin_last_tmo() {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    return b.lastTmo;
}

// The board is unplugged and plugged in again: every open descriptor fails
// from now on (ENEB) until taken offline; new descriptors work.
void vtxgpib_standin_unplug() {
    Bus &b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    for (auto &entry : b.descriptors) entry.second.lost = true;
}

}  // extern "C"
