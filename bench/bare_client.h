// The bare C socket client that the benchmarks compare against: one blocking
// TCP connection with TCP_NODELAY, a query is one send and reads up to the
// reply's line feed. No VISA, no engine, no driver.
#ifndef VTX_BENCH_BARE_CLIENT_H
#define VTX_BENCH_BARE_CLIENT_H

#include <cstddef>
#include <string>

namespace vtxbench {

struct BareClient {
    int fd = -1;
    std::string pending;  // bytes received after the last reply's line feed
};

// Connects to 127.0.0.1:port; reads time out after 5 s. False on failure.
bool bareConnect(BareClient &client, int port);
void bareClose(BareClient &client);

// Sends `bytes` whole. False when the connection fails.
bool bareSend(BareClient &client, const std::string &bytes);

// Reads up to and including the next line feed into *reply (without it).
// False when the peer closes or fails first.
bool bareReadLine(BareClient &client, std::string *reply);

// One exchange with a supply on a plain socket: "<query>\n", then its reply.
bool bareQuery(BareClient &client, const std::string &query, std::string *reply);

// The same exchange through a "++" gateway whose connection is already
// addressed: the data line, then the read command, in one send.
bool bareGatewayQuery(BareClient &client, const std::string &query, std::string *reply);

// The same exchange in two sends, the data line and then the read command,
// as a VISA write followed by a VISA read must make it.
bool bareGatewayQueryTwoSends(BareClient &client, const std::string &query, std::string *reply);

// Sets up a gateway connection as the bundled VISA does and addresses the
// instrument at `primary`, `secondary`. False when the connection fails.
bool bareGatewaySetup(BareClient &client, int primary, int secondary);

}  // namespace vtxbench

#endif  // VTX_BENCH_BARE_CLIENT_H
