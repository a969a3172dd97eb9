// A session of the engine over the fake VISA, disposed after each test, with
// a check that no VISA session outlives it.
#ifndef VTX_TESTS_UNIT_ENGINE_ENGINE_FIXTURE_H
#define VTX_TESTS_UNIT_ENGINE_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include "platform/ivi.h"
#include "tests/unit/engine/fake_visa.h"

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { visa = &fakevisa::install(); }

    void TearDown() override {
        for (ViSession s : sessions) Ivi_Dispose(s);
        EXPECT_TRUE(visa->openSessions.empty()) << "a VISA session outlived its engine session";
        fakevisa::uninstall();
    }

    // A new session with the given option string; fails the test if it cannot be made.
    ViSession open(const char *options = "") {
        ViSession vi = 0;
        EXPECT_EQ(Ivi_SpecificDriverNew("Vtx4000", options, &vi), VI_SUCCESS);
        EXPECT_NE(vi, 0u);
        sessions.push_back(vi);
        return vi;
    }

    fakevisa::State *visa = nullptr;
    std::vector<ViSession> sessions;
};

#endif
