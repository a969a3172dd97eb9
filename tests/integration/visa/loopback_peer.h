// A peer on a loopback TCP port for the bundled VISA's tests: it plays the
// instrument (one message per line feed, a queued reply for each query) or a
// LAN-to-GPIB gateway (the "++" protocol: commands, escaped data, a queued
// reply for each "++read"), and records every byte it receives.
#ifndef VTX_TESTS_INTEGRATION_VISA_LOOPBACK_PEER_H
#define VTX_TESTS_INTEGRATION_VISA_LOOPBACK_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

class LoopbackPeer {
  public:
    enum class Role { instrument, gateway };

    explicit LoopbackPeer(Role role) : role_(role) {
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
        thread_.join();
        for (Client &c : clients_) close(c.fd);
        close(listenFd_);
    }

    unsigned port() const { return port_; }

    // The reply to the next query (instrument) or the next "++read" (gateway).
    void queueReply(const std::string &reply) {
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
    void setSilent(bool silent) { silent_ = silent; }

    // A peer that stops reading lets the socket buffers fill, so that the
    // sender's writes come back short until it reads again.
    void setReading(bool reading) { reading_ = reading; }

    // Closes every connection from the peer's side.
    void dropConnections() {
        std::lock_guard<std::mutex> g(lock_);
        for (Client &c : clients_) shutdown(c.fd, SHUT_RDWR);
    }

    // Sends `bytes` unasked on every connection (a reply that comes late).
    void sendUnasked(const std::string &bytes) {
        std::lock_guard<std::mutex> g(lock_);
        for (Client &c : clients_) send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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
        std::lock_guard<std::mutex> g(lock_);
        return messages_;
    }

    // Waits (bounded, for liveness only) until n messages have arrived.
    bool waitForMessages(std::size_t n) {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(20),
                                 [&] { return messages_.size() >= n; });
    }

    // Waits until the messages hold `n` bytes in all.
    bool waitForMessageBytes(std::size_t n) {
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
        std::lock_guard<std::mutex> g(lock_);
        return accepted_;
    }
    bool waitForOpenConnections(std::size_t n) {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(20), [&] { return clients_.size() == n; });
    }

  private:
    struct Client {
        int fd = -1;
        std::string line;  // bytes of the line being received
        bool escaped = false;
        bool command = false;  // gateway: this line is a "++" command
        std::size_t rawInLine = 0;
        bool eoi = true;      // gateway: "++eoi" as last set; a data line then ends a message
        std::string message;  // gateway: data lines of a message not yet ended
    };

    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds;
            {
                std::lock_guard<std::mutex> g(lock_);
                fds.push_back({listenFd_, POLLIN, 0});
                if (reading_)
                    for (Client &c : clients_) fds.push_back({c.fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            std::lock_guard<std::mutex> g(lock_);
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
                    ssize_t n = recv(it->fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        close(it->fd);
                        clients_.erase(it);
                    } else {
                        raw_.append(buf, static_cast<std::size_t>(n));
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
            } else if (read && echoAddress_) {
                std::string reply = address_ + "\n";
                send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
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
        send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    void answer(Client &c) {
        if (silent_ || replies_.empty()) return;
        std::string reply = replies_.front();
        replies_.pop_front();
        send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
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
    std::thread thread_;
};

#endif
