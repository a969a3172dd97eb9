// A peer for the bundled VISA's tests: on a loopback TCP port it plays the
// instrument (one message per line feed, a queued reply for each query), a
// LAN-to-GPIB gateway (the "++" protocol: commands, escaped data, a queued
// reply for each "++read") or a VXI-11 device (the core channel, and the
// portmapper on the same port) or a HiSLIP server (both channels on the same
// port; one connection per session is counted, the synchronous one); on a
// pseudo-terminal it plays the USB "++" controller. For the linux-gpib road it scripts the devices
// of the stand-in libgpib.so.0 (tests/fakes/libgpib), which the transport under test loads. It
// records every byte it receives.
#ifndef VTX_TESTS_INTEGRATION_VISA_LOOPBACK_PEER_H
#define VTX_TESTS_INTEGRATION_VISA_LOOPBACK_PEER_H

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire/hislip_protocol.h"
#include "platform/wire/onc_rpc_xdr.h"
#include "tests/support/raw_pty.h"

class LoopbackPeer {
  public:
    enum class Role { instrument, gateway, vxi11, serialGateway, linuxGpib, hislip };

    explicit LoopbackPeer(Role role) : role_(role) {
        if (role == Role::linuxGpib) {
            standIn_.bind();
            return;
        }
        if (role == Role::serialGateway) {
            openTty();
            thread_ = std::thread([this] { serve(); });
            return;
        }
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool listening = bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                         listen(listenFd_, 16) == 0;
        socklen_t len = sizeof addr;
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = listening ? ntohs(addr.sin_port) : 0;  // port 0: every connect fails visibly
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (Client &c : clients_) close(c.fd);
        if (listenFd_ >= 0) close(listenFd_);
    }

    unsigned port() const { return port_; }
    // The peer could start: it listens, has its pseudo-terminal or found the
    // stand-in library.
    bool ready() const {
        if (role_ == Role::linuxGpib) return standIn_.handle != nullptr;
        if (role_ == Role::serialGateway) return !ttyPath_.empty();
        return port_ != 0;
    }
    // serialGateway: the path of the pseudo-terminal that hosts open.
    std::string ttyPath() {
        std::lock_guard<std::mutex> g(lock_);
        return ttyPath_;
    }

    // The reply to the next query (instrument) or the next "++read" (gateway).
    void queueReply(const std::string &reply) {
        if (standIn_.handle)
            return standIn_.queueReply(reply.data(), static_cast<long>(reply.size()));
        std::lock_guard<std::mutex> g(lock_);
        replies_.push_back(reply);
    }

    // A gateway that answers every "++read" with the address it was last
    // given ("++addr 5\n" -> "5\n"), to show which instrument a read reached.
    void setEchoAddress(bool echo) { echoAddress_ = echo; }

    // A gateway that answers "++spoll [N]" for the instrument at primary
    // address N (or the one addressed) with its status byte, clearing RQS
    // (bit 6) as a device does, and "++srq" with 1 while any byte has RQS.
    void setStatusByte(unsigned primary, unsigned stb) {
        std::lock_guard<std::mutex> g(lock_);
        statusBytes_[primary] = stb;
    }

    // A silent peer reads but never answers.
    void setSilent(bool silent) {
        silent_ = silent;
        if (standIn_.handle) standIn_.setSilent(silent);
    }

    // A peer that stops reading lets the socket buffers fill, so that the
    // sender's writes come back short until it reads again.
    void setReading(bool reading) { reading_ = reading; }

    // Closes every connection from the peer's side. The pseudo-terminal goes
    // away as an unplugged adapter does, and a new one (at a new path) takes
    // its place.
    void dropConnections() {
        if (standIn_.handle) return standIn_.unplug();
        std::lock_guard<std::mutex> g(lock_);
        if (role_ == Role::serialGateway) {
            close(clients_.front().fd);
            clients_.clear();
            openTty();
            changed_.notify_all();
            return;
        }
        for (Client &c : clients_) shutdown(c.fd, SHUT_RDWR);
    }

    // Sends `bytes` unasked on every connection (a reply that comes late).
    void sendUnasked(const std::string &bytes) {
        std::lock_guard<std::mutex> g(lock_);
        for (Client &c : clients_) put(c, bytes);
    }

    // Every byte received, all connections in order of arrival.
    std::string raw() {
        std::lock_guard<std::mutex> g(lock_);
        return raw_;
    }

    // What the instrument received: one entry per message (data up to and
    // including its line feed; on the gateway, the unescaped data of the
    // data commands up to one sent with EOI).
    std::vector<std::string> messages() {
        if (standIn_.handle) return standIn_.messages();
        std::lock_guard<std::mutex> g(lock_);
        return messages_;
    }

    // Waits (bounded, for liveness only) until n messages have arrived.
    bool waitForMessages(std::size_t n) {
        if (standIn_.handle)
            return standIn_.await([&] { return standIn_.count() >= static_cast<int>(n); });
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(20),
                                 [&] { return messages_.size() >= n; });
    }

    // Waits until the messages hold `n` bytes in all.
    bool waitForMessageBytes(std::size_t n) {
        if (standIn_.handle) return standIn_.await([&] { return standIn_.bytes() >= n; });
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(20), [&] {
            std::size_t total = 0;
            for (const std::string &m : messages_) total += m.size();
            return total >= n;
        });
    }

    // Waits until `n` bytes in all have arrived.
    bool waitForRaw(std::size_t n) {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(20), [&] { return raw_.size() >= n; });
    }

    // Connections accepted so far, and connections now open.
    int accepted() {
        if (standIn_.handle) return standIn_.opened();
        std::lock_guard<std::mutex> g(lock_);
        return accepted_;
    }
    bool waitForOpenConnections(std::size_t n) {
        if (standIn_.handle)
            return standIn_.await(
                [&] { return standIn_.openDescriptors() == static_cast<int>(n); });
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(20), [&] { return openCount() == n; });
    }

  private:
    // The stand-in's controls, found in the libgpib.so.0 that the loader
    // gives (the same one the transport loads).
    struct StandIn {
        void *handle = nullptr;
        void (*script)() = nullptr;
        void (*queueReply)(const char *, long) = nullptr;
        void (*setSilent)(int) = nullptr;
        int (*count)() = nullptr;
        long (*message)(int, char *, long) = nullptr;
        int (*openDescriptors)() = nullptr;
        int (*opened)() = nullptr;
        void (*unplug)() = nullptr;

        template <typename F>
        void find(F *slot, const char *name) {
            *slot = reinterpret_cast<F>(dlsym(handle, name));
        }
        void bind() {
            handle = dlopen("libgpib.so.0", RTLD_NOW);
            if (!handle) return;
            find(&script, "vtxgpib_standin_script");
            find(&queueReply, "vtxgpib_standin_queue_reply");
            find(&setSilent, "vtxgpib_standin_set_silent");
            find(&count, "vtxgpib_standin_messages");
            find(&message, "vtxgpib_standin_message");
            find(&openDescriptors, "vtxgpib_standin_open_descriptors");
            find(&opened, "vtxgpib_standin_opened");
            find(&unplug, "vtxgpib_standin_unplug");
            script();
        }
        std::vector<std::string> messages() {
            std::vector<std::string> all;
            for (int i = 0, n = count(); i < n; ++i) {
                std::string m(static_cast<std::size_t>(message(i, nullptr, 0)), '\0');
                auto whole =
                    static_cast<std::size_t>(message(i, m.data(), static_cast<long>(m.size())));
                m.resize(whole < m.size() ? whole : m.size());
                all.push_back(std::move(m));
            }
            return all;
        }
        std::size_t bytes() {
            std::size_t total = 0;
            for (int i = 0, n = count(); i < n; ++i)
                total += static_cast<std::size_t>(message(i, nullptr, 0));
            return total;
        }
        // Polls (bounded, for liveness only): the stand-in has no thread to notify.
        template <typename P>
        bool await(P done) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done()) {
                if (std::chrono::steady_clock::now() > until) return false;
                usleep(1000);
            }
            return true;
        }
    };

    struct Client {
        int fd = -1;
        std::string line;  // bytes of the line being received
        bool escaped = false;
        bool command = false;  // gateway: this line is a "++" command
        std::size_t rawInLine = 0;
        bool eoi = true;      // gateway: "++eoi" as last set; a data line then ends a message
        std::string message;  // gateway: data lines of a message not yet ended
        // VXI-11: bytes that are not yet a whole record, the portmapper's
        // connections (not counted as links), the rest of the reply being
        // read and a device_read waiting for it.
        std::string inbox;
        bool portmapper = false;
        std::string reading;
        bool readPending = false;
        std::uint32_t readXid = 0, readSize = 0;
        std::chrono::steady_clock::time_point readDeadline;
        std::uint32_t queryId = 0;  // HiSLIP: the id of the message that ended the query
    };

    // A pseudo-terminal in raw mode. Its slave is opened and closed once, so
    // that the master shows a hang-up until a host opens it.
    void openTty() {
        const int master = vtxtest::openRawPty(&ttyPath_);
        Client c;
        c.fd = master;
        clients_.push_back(c);
        ttyOpen_ = false;
        ++ttyGeneration_;
    }

    std::size_t openCount() const {
        if (role_ == Role::serialGateway) return ttyOpen_ ? 1 : 0;
        std::size_t n = 0;
        for (const Client &c : clients_) n += c.portmapper ? 0 : 1;
        return n;
    }

    void put(Client &c, const std::string &bytes) {
        if (role_ == Role::serialGateway)
            (void)!write(c.fd, bytes.data(), bytes.size());
        else
            send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // The pseudo-terminal's host side is open while its master shows no hang-up.
    void watchTty(short revents) {
        bool open = (revents & POLLHUP) == 0;
        if (open && !ttyOpen_) ++accepted_;
        if (open != ttyOpen_) changed_.notify_all();
        ttyOpen_ = open;
    }

    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds;
            int generation = 0;
            {
                std::lock_guard<std::mutex> g(lock_);
                generation = ttyGeneration_;
                fds.push_back({listenFd_, POLLIN, 0});
                if (reading_)
                    for (Client &c : clients_) fds.push_back({c.fd, POLLIN, 0});
            }
            int polled = poll(fds.data(), fds.size(), 20);
            std::lock_guard<std::mutex> g(lock_);
            if (role_ == Role::vxi11) answerDueReads();
            // What poll saw of a pseudo-terminal replaced meanwhile is stale.
            if (role_ == Role::serialGateway && generation != ttyGeneration_) continue;
            if (role_ == Role::serialGateway && fds.size() > 1) {
                watchTty(fds[1].revents);
                // A hang-up stays until a host opens the port: no busy wait.
                if (!ttyOpen_) usleep(5000);
            }
            if (polled <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    Client c;
                    c.fd = fd;
                    clients_.push_back(c);
                    ++accepted_;
                    changed_.notify_all();
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                for (auto it = clients_.begin(); it != clients_.end(); ++it) {
                    if (it->fd != fds[i].fd) continue;
                    char buf[4096];
                    ssize_t n = read(it->fd, buf, sizeof buf);
                    if (role_ == Role::serialGateway && n <= 0) break;  // host side closed
                    if (n <= 0) {
                        close(it->fd);
                        clients_.erase(it);
                    } else {
                        raw_.append(buf, static_cast<std::size_t>(n));
                        if (role_ == Role::vxi11)
                            takeRecords(*it, buf, static_cast<std::size_t>(n));
                        else if (role_ == Role::hislip)
                            takeHislip(*it, buf, static_cast<std::size_t>(n));
                        else
                            for (ssize_t k = 0; k < n; ++k) take(*it, buf[k]);
                    }
                    changed_.notify_all();
                    break;
                }
            }
        }
    }

    // One received byte: builds lines and acts on each complete one. Lock held.
    void take(Client &c, char b) {
        if (role_ == Role::instrument) {
            c.line.push_back(b);
            if (b == '\n') endInstrumentMessage(c);
            return;
        }
        if (c.escaped) {
            c.line.push_back(b);
            c.escaped = false;
            return;
        }
        if (b == 27) {
            c.escaped = true;
            return;
        }
        if (b == '\n') {
            endGatewayLine(c);
            return;
        }
        if (c.line.empty() && c.rawInLine == 0 && b == '+') c.command = true;
        ++c.rawInLine;
        c.line.push_back(b);
    }

    // VXI-11: received bytes, and every whole call among them. Lock held.
    void takeRecords(Client &c, const char *bytes, std::size_t n) {
        c.inbox.append(bytes, n);
        std::string record;
        while (rpc_take_record(&c.inbox, 1 << 20, &record) == RpcTake::record) vxi11Call(c, record);
    }

    void endInstrumentMessage(Client &c) {
        messages_.push_back(c.line);
        bool query = c.line.size() >= 2 && c.line[c.line.size() - 2] == '?';
        c.line.clear();
        if (query) answer(c);
    }

    void endGatewayLine(Client &c) {
        if (c.command) {
            if (c.line.rfind("++addr ", 0) == 0) address_ = c.line.substr(7);
            if (c.line.rfind("++eoi ", 0) == 0) c.eoi = c.line != "++eoi 0";
            // "++read" or "++read eoi", not "++read_tmo_ms ...".
            const bool read = c.line == "++read" || c.line.rfind("++read ", 0) == 0;
            if (c.line == "++srq" || c.line.rfind("++spoll", 0) == 0) {
                answerBus(c);
            } else if (c.line == "++ver") {
                put(c, "loopback GPIB controller version 1.0\r\n");  // the controller's own
            } else if (read && echoAddress_) {
                put(c, address_ + "\n");
            } else if (read) {
                answer(c);
            }
        } else {
            c.message += c.line;
            if (c.eoi) {
                messages_.push_back(c.message);
                c.message.clear();
            }
        }
        c.line.clear();
        c.command = false;
        c.rawInLine = 0;
    }

    void answerBus(Client &c) {
        std::string reply;
        if (c.line == "++srq") {
            bool any = false;
            for (const auto &entry : statusBytes_) any = any || (entry.second & 0x40);
            reply = any ? "1\r\n" : "0\r\n";
        } else {
            std::string which = c.line.size() > 8 ? c.line.substr(8) : address_;
            auto it = statusBytes_.find(static_cast<unsigned>(std::atoi(which.c_str())));
            if (which.empty() || it == statusBytes_.end()) return;  // nobody answers
            reply = std::to_string(it->second) + "\r\n";
            it->second &= ~0x40u;
        }
        put(c, reply);
    }

    void answer(Client &c) {
        if (silent_ || replies_.empty()) return;
        std::string reply = replies_.front();
        replies_.pop_front();
        if (role_ == Role::vxi11)
            c.reading = reply;
        else if (role_ == Role::hislip)
            hislipSend(c, kHislipDataEnd, 0, c.queryId, reply);
        else
            put(c, reply);
    }

    void vxi11Reply(Client &c, std::uint32_t xid, std::initializer_list<std::uint32_t> words,
                    const std::string *data = nullptr) {
        std::string reply;
        rpc_begin_reply(xid, 0, &reply);
        for (std::uint32_t w : words) xdr_put_u32(w, &reply);
        if (data) xdr_put_opaque(data->data(), data->size(), &reply);
        rpc_end_record(&reply);
        send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    // The core channel as a device behind it answers: a message ends with
    // END; a query's reply waits for device_read.
    // The portmapper's GETPORT names this same port.
    void vxi11Call(Client &c, const std::string &record) {
        RpcCall call{};
        XdrReader args{};
        if (!rpc_open_call(record, &call, &args)) return;
        if (call.program == kPortmapProgram) {
            if (!c.portmapper) --accepted_;
            c.portmapper = true;
            return vxi11Reply(c, call.xid, {port_});
        }
        xdr_get_u32(&args);  // lid (one link per connection)
        switch (call.procedure) {
            case kVxi11CreateLink:
                return vxi11Reply(c, call.xid, {0, 1, 0, 1024});
            case kVxi11DeviceWrite: {
                xdr_get_u32(&args);  // io_timeout
                xdr_get_u32(&args);  // lock_timeout
                bool end = (xdr_get_u32(&args) & kVxi11FlagEnd) != 0;
                const char *data = nullptr;
                std::size_t len = 0;
                xdr_get_opaque(&args, 1 << 20, &data, &len);
                c.line.append(data ? data : "", len);
                c.reading.clear();  // a new message makes an unread reply stale
                // END is the flag alone: no byte marks it.
                if (end) {
                    messages_.push_back(c.line);
                    bool query = !c.line.empty() && c.line.back() == '?';
                    c.line.clear();
                    if (query) answer(c);
                }
                return vxi11Reply(c, call.xid, {0, static_cast<std::uint32_t>(len)});
            }
            case kVxi11DeviceRead:
                c.readPending = true;
                c.readXid = call.xid;
                c.readSize = xdr_get_u32(&args);
                c.readDeadline = std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(xdr_get_u32(&args) & 0x7FFFFFFF);
                return answerRead(c);
            case kVxi11DeviceClear:
                c.reading.clear();
                return vxi11Reply(c, call.xid, {0});
            case kVxi11DeviceReadStb:
                return vxi11Reply(c, call.xid, {0, 0});
            default:
                return vxi11Reply(c, call.xid, {0});
        }
    }

    // Answers a waiting device_read with reply bytes, or with the device's
    // time-out (error 15) once its io_timeout has passed.
    void answerRead(Client &c) {
        if (!c.readPending) return;
        if (c.reading.empty() && std::chrono::steady_clock::now() < c.readDeadline) return;
        c.readPending = false;
        if (c.reading.empty()) return vxi11Reply(c, c.readXid, {15, 0}, &c.reading);
        std::string piece = c.reading.substr(0, c.readSize);
        c.reading.erase(0, piece.size());
        vxi11Reply(c, c.readXid, {0, c.reading.empty() ? kVxi11ReasonEnd : kVxi11ReasonReqCnt},
                   &piece);
    }

    void hislipSend(Client &c, std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                    const std::string &payload = std::string()) {
        std::string out;
        hislip_append(type, control, parameter, payload.data(), payload.size(), &out);
        send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    // HiSLIP: the opening on either channel (the asynchronous connection,
    // like the portmapper's, is not counted), data up to DataEnd as one
    // message, and a plain answer to every other request. Lock held.
    void takeHislip(Client &c, const char *bytes, std::size_t n) {
        c.inbox.append(bytes, n);
        HislipMessage m;
        while (hislip_take(&c.inbox, 1 << 24, &m) == HislipTake::message) {
            const std::uint32_t p = m.header.parameter;
            switch (m.header.type) {
                case kHislipInitialize:
                    hislipSend(c, kHislipInitializeResponse, 0,
                               hislip_initialize_response_parameter(kHislipVersion10, 1));
                    break;
                case kHislipAsyncInitialize:
                    if (!c.portmapper) --accepted_;
                    c.portmapper = true;
                    hislipSend(c, kHislipAsyncInitializeResponse, 0, 0);
                    break;
                case kHislipAsyncMaximumMessageSize: {
                    char size[kHislipSizePayload];
                    hislip_put_size(1024 + kHislipHeaderSize, size);
                    hislipSend(c, kHislipAsyncMaximumMessageSizeResponse, 0, 0,
                               std::string(size, sizeof size));
                    break;
                }
                case kHislipData:
                case kHislipDataEnd: {
                    c.line += m.payload;
                    if (m.header.type == kHislipData) break;
                    messages_.push_back(c.line);
                    std::string text = c.line;
                    while (!text.empty() && text.back() == '\n') text.pop_back();
                    c.line.clear();
                    c.queryId = p;
                    if (!text.empty() && text.back() == '?') answer(c);
                    break;
                }
                case kHislipAsyncDeviceClear:
                    hislipSend(c, kHislipAsyncDeviceClearAcknowledge, 0, 0);
                    break;
                case kHislipDeviceClearComplete:
                    hislipSend(c, kHislipDeviceClearAcknowledge, 0, 0);
                    break;
                case kHislipAsyncStatusQuery:
                    hislipSend(c, kHislipAsyncStatusResponse, 0, 0);
                    break;
                default:
                    break;
            }
        }
    }

    void answerDueReads() {
        for (Client &c : clients_) answerRead(c);
    }

    Role role_;
    int listenFd_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> reading_{true};
    std::atomic<bool> echoAddress_{false};
    std::string address_;  // gateway: the last "++addr" arguments
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Client> clients_;
    std::deque<std::string> replies_;
    std::string raw_;
    std::vector<std::string> messages_;
    std::map<unsigned, unsigned> statusBytes_;  // gateway: primary address -> status byte
    int accepted_ = 0;
    std::string ttyPath_;
    bool ttyOpen_ = false;
    int ttyGeneration_ = 0;
    StandIn standIn_;
    std::thread thread_;
};

#endif
