#include "tests/integration/sim/sim_channel.h"

#include <cstdlib>

#include "platform/visa.h"
#include "platform/visa_binding.h"
#include "tests/support/tcp_client.h"

namespace vtxtest {
namespace {

class SocketChannel : public Channel {
  public:
    bool open(const SimProcess &sim) { return client_.connect(sim.host(), sim.port()); }
    bool write(const std::string &message) override { return client_.sendLine(message); }
    std::optional<std::string> read(int timeoutMs) override {
        auto line = client_.readLine(timeoutMs);
        return line ? std::optional(*line + "\n") : std::nullopt;
    }

  private:
    TcpClient client_;
};

// The "++" protocol as a host speaks it: data bytes ESC-escaped, an escaped
// line feed as the message's last byte, an unescaped one to end the line.
class GatewayChannel : public Channel {
  public:
    bool open(const SimProcess &sim, int primary) {
        return client_.connect(sim.host(), sim.port()) &&
               client_.send("++mode 1\n++auto 0\n++eos 3\n++eoi 1\n++addr " +
                            std::to_string(primary) + "\n");
    }
    bool write(const std::string &message) override {
        std::string line;
        for (char c : message + "\n") {
            if (c == 0x1B || c == '\r' || c == '\n' || c == '+') line += '\x1b';
            line += c;
        }
        return client_.send(line + "\n");
    }
    std::optional<std::string> read(int timeoutMs) override {
        if (!client_.send("++read eoi\n")) return std::nullopt;
        auto line = client_.readLine(timeoutMs);
        return line ? std::optional(*line + "\n") : std::nullopt;
    }

  private:
    TcpClient client_;
};

// The bundled VISA, loaded as the product loads it: through the binding, with
// VTX_VISA_LIBRARY naming the built library before the first VISA call.
ViSession resourceManager() {
    static ViSession rm = [] {
        setenv("VTX_VISA_LIBRARY", VTX_TEST_VISA_LIBRARY, 1);
        ViSession session = VI_NULL;
        return viOpenDefaultRM(&session) < 0 ? VI_NULL : session;
    }();
    return rm;
}

class VisaChannel : public Channel {
  public:
    ~VisaChannel() override {
        if (vi_ != VI_NULL) viClose(vi_);
    }
    // `terminator` follows every message as data: a line feed on a socket,
    // which has no END; nothing on GPIB, where END is EOI.
    ViStatus open(const std::string &resource, const std::string &terminator) {
        terminator_ = terminator;
        ViSession rm = resourceManager();
        if (rm == VI_NULL) return VI_ERROR_LIBRARY_NFOUND;
        return viOpen(rm, resource.c_str(), 0, 0, &vi_);
    }
    bool write(const std::string &message) override {
        const std::string bytes = message + terminator_;
        ViUInt32 count = 0;
        return viWrite(vi_, reinterpret_cast<ViConstBuf>(bytes.data()),
                       static_cast<ViUInt32>(bytes.size()), &count) >= 0;
    }
    std::optional<std::string> read(int timeoutMs) override {
        unsigned char buf[512];
        ViUInt32 count = 0;
        viSetAttribute(vi_, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(timeoutMs));
        if (viRead(vi_, buf, sizeof buf - 1, &count) < 0) return std::nullopt;
        return std::string(reinterpret_cast<char *>(buf), count);
    }

  private:
    ViSession vi_ = VI_NULL;
    std::string terminator_;
};

}  // namespace

const char *transportName(Transport transport) {
    switch (transport) {
        case Transport::RawSocket:
            return "RawSocket";
        case Transport::RawGateway:
            return "RawGateway";
        case Transport::VisaSocket:
            return "VisaSocket";
        case Transport::VisaGpib:
            return "VisaGpib";
    }
    return "?";
}

void PrintTo(Transport transport, std::ostream *os) {
    *os << transportName(transport);
}

bool isGateway(Transport transport) {
    return transport == Transport::RawGateway || transport == Transport::VisaGpib;
}

std::vector<Transport> availableTransports() {
    std::vector<Transport> transports{Transport::RawSocket, Transport::RawGateway};
    transports.push_back(Transport::VisaSocket);
    transports.push_back(Transport::VisaGpib);
    return transports;
}

std::unique_ptr<Channel> openChannel(Transport transport, const SimProcess &sim, int primary,
                                     std::string *error) {
    switch (transport) {
        case Transport::RawSocket: {
            auto channel = std::make_unique<SocketChannel>();
            if (channel->open(sim)) return channel;
            break;
        }
        case Transport::RawGateway: {
            auto channel = std::make_unique<GatewayChannel>();
            if (channel->open(sim, primary)) return channel;
            break;
        }
        case Transport::VisaSocket:
        case Transport::VisaGpib: {
            std::string resource = sim.socketResource();
            if (transport == Transport::VisaGpib) {
                // The bundled VISA finds board 0's gateway here.
                setenv("VTX_VISA_GPIB0", sim.gatewayAddress().c_str(), 1);
                resource = "GPIB0::" + std::to_string(primary) + "::INSTR";
            }
            auto channel = std::make_unique<VisaChannel>();
            ViStatus status = channel->open(resource, transport == Transport::VisaGpib ? "" : "\n");
            if (status >= 0) return channel;
            *error = "viOpen " + resource + " failed with status " + std::to_string(status);
            return nullptr;
        }
    }
    *error = std::string("cannot open a ") + transportName(transport) + " channel";
    return nullptr;
}

}  // namespace vtxtest
