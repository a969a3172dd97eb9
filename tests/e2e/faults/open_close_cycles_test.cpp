// Many open/close cycles through the plug-in leave no descriptor behind (and,
// run under valgrind or the address sanitizer, no memory). The count comes
// from VTX_FAULTS_CYCLES (default 1000), so that the same test runs shorter
// under valgrind.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "tests/e2e/faults/faults_fixture.h"

namespace vtxfaults {
namespace {

int cycleCount() {
    const char *text = std::getenv("VTX_FAULTS_CYCLES");
    int count = 1000;
    if (text) std::from_chars(text, text + std::strlen(text), count);
    return count;
}

class OpenCloseCycles : public PluginFaults {
  protected:
    // Runs `cycles` opens of GPIB0::5 on `sim`, each followed by a close, and
    // expects every open to return `expected` for slot 0.
    void cycle(const vtxtest::SimProcess &sim, int cycles, int32_t expected) {
        ASSERT_TRUE(sim.ok()) << sim.error();
        pointBoard(0, sim);
        for (int i = 0; i < cycles; ++i) {
            int32_t slot = -1;
            ASSERT_EQ(open(0, 5, &slot), expected) << "cycle " << i << ": " << message();
            ASSERT_EQ(slot, 0) << "cycle " << i;
            ASSERT_EQ(close(), VTX_API_OK) << "cycle " << i << ": " << message();
        }
    }
    // As cycle, after one cycle that loads what is loaded once per process;
    // expects the process to hold as many descriptors afterwards as before.
    void expectFlatDescriptors(const vtxtest::SimProcess &sim, int32_t expected) {
        cycle(sim, 1, expected);
        const int before = openDescriptorCount();
        ASSERT_GT(before, 0);
        cycle(sim, cycleCount(), expected);
        EXPECT_EQ(openDescriptorCount(), before);
    }
};

TEST_F(OpenCloseCycles, SuccessfulOpensKeepDescriptorsFlat) {
    vtxtest::SimProcess sim({"--gateway"});
    expectFlatDescriptors(sim, VTX_API_OK);
}

// The failure path of an open (the VISA session opened, the identity refused,
// everything torn down again) is cheaper and leaks as easily.
TEST_F(OpenCloseCycles, RefusedOpensKeepDescriptorsFlat) {
    vtxtest::SimProcess sim({"--gateway", "--idn", "Somebody Else,X,Y,Z"});
    expectFlatDescriptors(sim, API_ERROR);
}

}  // namespace
}  // namespace vtxfaults
