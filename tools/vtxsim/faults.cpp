#include "tools/vtxsim/faults.h"

namespace vtxsim {

std::string shapeReply(const Faults &faults, std::string reply) {
    if (reply.empty() || faults.noReply) return "";
    static const std::string kGarbage = "\x01#@!garbage";
    switch (faults.garbage) {
        case Garbage::Off:
            return reply;
        case Garbage::Short:
            return kGarbage + "\n";
        case Garbage::Long: {
            std::string junk;
            while (junk.size() < 2000) junk += kGarbage;
            junk.resize(2000);
            return junk + "\n";
        }
    }
    return reply;
}

}  // namespace vtxsim
