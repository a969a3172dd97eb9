// A small blocking TCP client for tests that talk to vtxsim directly.
#ifndef VTX_TESTS_SUPPORT_TCP_CLIENT_H
#define VTX_TESTS_SUPPORT_TCP_CLIENT_H

#include <cstddef>
#include <optional>
#include <string>

namespace vtxtest {

// A blocking TCP client for tests: every wait is bounded by a time-out.
class TcpClient {
  public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    // Connects to host:port (a numeric IPv4 address). Returns false on failure.
    bool connect(const std::string &host, int port);
    bool connected() const { return fd_ >= 0; }
    void close();
    // Ends the sending direction (the peer reads end of stream); reading goes on.
    void shutdownSend();

    // Sends all of `bytes`. Returns false if the connection fails.
    bool send(const std::string &bytes);
    // Sends `text` followed by a line feed.
    bool sendLine(const std::string &text) { return send(text + "\n"); }
    // Reads up to and including the next line feed; returns the line without
    // it. nullopt on time-out or when the peer closed before a full line.
    std::optional<std::string> readLine(int timeoutMs = 5000);
    // Reads exactly `count` bytes; nullopt on time-out or when the peer
    // closed before they all came.
    std::optional<std::string> readBytes(std::size_t count, int timeoutMs = 5000);
    // Sends a line and reads the reply line.
    std::optional<std::string> query(const std::string &text, int timeoutMs = 5000);
    // Waits up to `timeoutMs` for the peer to close the connection; bytes that
    // arrive meanwhile are discarded. True if it closed.
    bool waitClosed(int timeoutMs = 5000);

  private:
    // Waits for readable data and appends it to pending_; false on time-out,
    // error or end of stream (eof_ tells which).
    bool fill(int timeoutMs);

    int fd_ = -1;
    bool eof_ = false;
    std::string pending_;
};

}  // namespace vtxtest

#endif  // VTX_TESTS_SUPPORT_TCP_CLIENT_H
