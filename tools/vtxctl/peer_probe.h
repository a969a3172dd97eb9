// Asks the peer at the end of a board's road what it is, after an open through
// it failed: a "++" controller answers "++ver", a plain SCPI instrument
// answers "*IDN?" instead, and a VXI-11 gateway is registered with a
// portmapper.
#ifndef VTX_TOOLS_VTXCTL_PEER_PROBE_H
#define VTX_TOOLS_VTXCTL_PEER_PROBE_H

#include <cstdint>
#include <string>

enum class PeerKind {
    controller,      // answered "++ver" as a controller does
    otherAnswer,     // answered "++ver" with text that is no controller's
    scpiInstrument,  // answered "*IDN?" only
    silent,          // answered neither
    garbage,         // answered with bytes that are not text
};

struct PeerAnswer {
    PeerKind kind = PeerKind::silent;
    std::string shown;  // the answer, control bytes escaped and cut short
};

// Asks "++ver", then (unanswered) "*IDN?", on the open descriptor `fd`,
// waiting up to 500 ms for each answer.
PeerAnswer probePeer(int fd);

// Waits at most `ms` for each answer of probePeer: the run's --timeout, so
// that a hint after a timed-out open does not wait longer than the open did.
void limitPeerAnswerWait(std::uint32_t ms);

// A TCP connection to host:port within a second: the descriptor, else -1
// and *err the errno (EHOSTUNREACH for a name that does not resolve).
int connectWithin(const std::string &host, const std::string &port, int *err);

// What a portmapper said about the VXI-11 core program over TCP.
enum class PortmapperAnswer { port, notRegistered, refused, noReply };

// GETPORT of the VXI-11 core program (395183, version 1, TCP) from the
// portmapper on connected descriptor `fd`; *port is set for `port`.
PortmapperAnswer askPortmapper(int fd, unsigned *port);

#endif
