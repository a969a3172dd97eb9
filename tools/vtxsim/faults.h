// Fault injection for tests: how the simulator spoils or withholds replies
// and when it drops a connection.
#ifndef VTX_TOOLS_VTXSIM_FAULTS_H
#define VTX_TOOLS_VTXSIM_FAULTS_H

#include <string>

namespace vtxsim {

enum class Garbage {
    Off,
    Short,  // "\x01#@!garbage\n": neither a number nor a word
    Long,   // 2000 such bytes and a line feed: more than a 512-byte reply buffer holds
};

struct Faults {
    int delayMs = 0;       // every reply leaves this much later than its query came
    bool noReply = false;  // queries are carried out but never answered
    Garbage garbage = Garbage::Off;
    long dropAfter = 0;  // close a connection after this many messages (0: never)
};

// The bytes that actually go out for `reply` (a supply's reply, "" for none)
// under `faults`: "" when replies are withheld, garbage in place of a reply.
std::string shapeReply(const Faults &faults, std::string reply);

}  // namespace vtxsim

#endif
