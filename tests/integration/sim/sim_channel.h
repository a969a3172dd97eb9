// One way of talking to a supply that vtxsim simulates, so that the same
// dialect tests run over every path a host may take: a plain socket, the
// gateway's "++" protocol spoken by a minimal client of our own, and the
// bundled VISA library on a SOCKET or a GPIB resource.
#ifndef VTX_TESTS_INTEGRATION_SIM_SIM_CHANNEL_H
#define VTX_TESTS_INTEGRATION_SIM_SIM_CHANNEL_H

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/sim_process.h"

namespace vtxtest {

enum class Transport { RawSocket, RawGateway, VisaSocket, VisaGpib };

// "RawSocket", ..., for test names.
const char *transportName(Transport transport);
// Lets GoogleTest print a transport by its name.
void PrintTo(Transport transport, std::ostream *os);
// True for the transports that need vtxsim --gateway.
bool isGateway(Transport transport);
// The transports this build can run (the VISA ones only with the bundled VISA).
std::vector<Transport> availableTransports();

class Channel {
  public:
    virtual ~Channel() = default;
    // Sends one message; the transport adds its end of message.
    virtual bool write(const std::string &message) = 0;
    // Reads one reply, line feed included; nullopt on time-out or failure.
    virtual std::optional<std::string> read(int timeoutMs = 5000) = 0;

    std::optional<std::string> query(const std::string &message, int timeoutMs = 5000) {
        if (!write(message)) return std::nullopt;
        return read(timeoutMs);
    }
};

// Opens a channel to the supply of `sim`: the socket supply, or the one at
// GPIB primary address `primary` behind a gateway. Null (and *error set) on failure.
std::unique_ptr<Channel> openChannel(Transport transport, const SimProcess &sim, int primary,
                                     std::string *error);

}  // namespace vtxtest

#endif
