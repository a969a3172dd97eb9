// A session of the engine over the scripted instrument, disposed after each
// test, with a check that no VISA session outlives it.
#ifndef VTX_TESTS_UNIT_ENGINE_ENGINE_FIXTURE_H
#define VTX_TESTS_UNIT_ENGINE_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "platform/ivi.h"
#include "tests/fakes/scripted_instrument.h"

class EngineTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (ViSession s : sessions) Ivi_Dispose(s);
        EXPECT_EQ(instrument.openSessions(), 0u) << "a VISA session outlived its engine session";
    }

    // A new session with the given option string; fails the test if it cannot be made.
    ViSession open(const char *options = "") {
        ViSession vi = 0;
        EXPECT_EQ(Ivi_SpecificDriverNew("Vtx4000", options, &vi), VI_SUCCESS);
        EXPECT_NE(vi, 0u);
        sessions.push_back(vi);
        return vi;
    }

    vtxfake::ScriptedInstrument instrument;  // installed for the fixture's lifetime
    std::vector<ViSession> sessions;
};

#endif
