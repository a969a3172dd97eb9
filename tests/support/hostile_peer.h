// A supply on a loopback port (or a pseudo-terminal, as a serial "++"
// controller) that misbehaves once, when told to: it speaks
// plain SCPI (one message per line feed) or the "++" gateway protocol (data
// lines with ESC escapes, "++read" for the reply, "++clr" for a device
// clear), answers the queries the driver sends, and on the first message that
// begins with the armed trigger plays one scripted fault with that message's
// reply: late, unasked, cut, endless, dripping, replaced or followed by
// babble. As a gateway it answers "++ver" as the controller. It runs in a
// thread of the test process, so a test can wait until the fault is over.
#ifndef VTX_TESTS_SUPPORT_HOSTILE_PEER_H
#define VTX_TESTS_SUPPORT_HOSTILE_PEER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vtxtest {

// The one fault of a script.
enum class Fault {
    late,         // the reply is withheld, then sent unasked after `delayMs`
    unsolicited,  // after the trigger (a command), `bytes` are sent unasked
    cut,          // the reply stops after `cutAt` bytes; its rest follows after `delayMs`
    endless,      // instead of the reply, `bytes` repeated without end, at full speed
    trickle,      // instead of the reply, one byte of `bytes` every `periodMs`, without end
    drip,         // the true reply, one byte every `periodMs`
    replaced,     // `bytes` instead of the reply
    babble,       // the reply, then one byte of `bytes` every `periodMs` for `delayMs`,
                  // whatever is asked meanwhile (a babbling adapter)
};

struct FaultScript {
    Fault fault;
    std::string trigger;  // the start of the message that sets it off
    std::string bytes;
    int delayMs = 0;
    int periodMs = 0;
    std::size_t cutAt = 0;
};

// The identity it answers "*IDN?" with.
inline constexpr char kHostileIdentity[] = "Veltrix Co,VX4000-60-10,SN000666,FW1.07";

class HostilePeer {
  public:
    enum class Role { instrument, gateway };
    enum class Medium { tcp, pty };

    explicit HostilePeer(Role role, Medium medium = Medium::tcp);
    ~HostilePeer();
    HostilePeer(const HostilePeer &) = delete;
    HostilePeer &operator=(const HostilePeer &) = delete;

    unsigned port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Medium::pty: the path of the pseudo-terminal that hosts open.
    const std::string &ttyPath() const { return ttyPath_; }

    // Arms the fault for the next message that begins with script.trigger.
    void arm(const FaultScript &script);
    // Waits (bounded) until the armed fault has played out: its last byte
    // sent, or an endless one stopped by a device clear (gateway) or a new
    // message (instrument). False if it did not within `bound`.
    bool waitFaultOver(std::chrono::milliseconds bound);
    // Device clears received so far.
    int clears();

  private:
    struct Connection;
    struct Pending;  // a scheduled send

    void serve();
    void onByte(Connection &c, char b);
    void onMessage(Connection &c, const std::string &message);
    void onGatewayCommand(Connection &c, const std::string &command);
    void replyTo(Connection &c);  // hand over the output queue (or play the fault)
    std::string answer(const std::string &message);
    void sendNow(Connection &c, const std::string &bytes);
    long receive(Connection &c, char *buf, std::size_t cap);
    void openPty();
    void runSchedule(Connection &c, std::chrono::steady_clock::time_point now);
    void endFault();

    Role role_;
    Medium medium_;
    int listenFd_ = -1;
    unsigned port_ = 0;
    std::string ttyPath_;
    bool stop_ = false;  // guarded by lock_
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Connection *> connections_;  // owned; guarded by lock_

    // The supply.
    double volts_ = 0, amps_ = 0;
    std::string outputQueue_;  // the unread reply (a new message discards it)

    // The fault: armed, then firing, then over.
    FaultScript script_{};
    bool armed_ = false;
    bool firing_ = false;  // the trigger came; the fault plays at the next reply
    bool playing_ = false;
    bool over_ = false;
    int clears_ = 0;
    std::thread thread_;
};

}  // namespace vtxtest

#endif
