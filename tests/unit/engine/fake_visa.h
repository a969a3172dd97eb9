// A tiny VISA stand-in for the engine's tests, installed through the VISA
// binding's seam: it counts resource-manager sessions, records writes and
// answers reads from a queue.
#ifndef VTX_TESTS_UNIT_ENGINE_FAKE_VISA_H
#define VTX_TESTS_UNIT_ENGINE_FAKE_VISA_H

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/visa.h"

namespace fakevisa {

struct State {
    int rmOpened = 0;
    int closed = 0;
    std::set<ViSession> openSessions;  // sessions opened and not yet closed
    std::vector<std::pair<ViSession, std::string>> writes;
    std::deque<std::string> replies;  // the next reads' data
    ViStatus openRmStatus = VI_SUCCESS;
};

// Installs the fake with a fresh state; returns that state.
State &install();

// Puts the binding's own library back in place of the fake.
void uninstall();

State &state();

}  // namespace fakevisa

#endif
