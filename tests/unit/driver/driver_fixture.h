// A driver session against the scripted instrument, with the checks every
// driver test shares: the session is closed at the end, and no VISA session
// (the engine's resource manager included) outlives the test.
#ifndef VTX_TESTS_UNIT_DRIVER_DRIVER_FIXTURE_H
#define VTX_TESTS_UNIT_DRIVER_DRIVER_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "driver/vtx4000.h"
#include "tests/fakes/scripted_instrument.h"

namespace vtxtest {

// The error information stored for a session (read and cleared).
struct ErrorInfo {
    ViStatus primary = 0;
    ViStatus secondary = 0;
    std::string elaboration;
};

inline ErrorInfo takeErrorInfo(ViSession vi) {
    ErrorInfo info;
    ViChar text[IVI_MAX_MESSAGE_BUF_SIZE] = "";
    Ivi_GetErrorInfo(vi, &info.primary, &info.secondary, text);
    info.elaboration = text;
    return info;
}

// Time between call `index` and the call before it.
inline std::chrono::duration<double> gapBefore(const std::vector<vtxfake::Call> &calls,
                                               std::size_t index) {
    return calls.at(index).time - calls.at(index - 1).time;
}

// Index of the first call of `op` with exactly `bytes`, or calls.size().
inline std::size_t findCall(const std::vector<vtxfake::Call> &calls, vtxfake::Op op,
                            const std::string &bytes) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].op == op && calls[i].bytes == bytes) {
            return i;
        }
    }
    return calls.size();
}

constexpr std::chrono::milliseconds kCommandPause{10};

class DriverTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (vi != VI_NULL) {
            EXPECT_EQ(Vtx4000_close(vi), VI_SUCCESS);
            vi = VI_NULL;
        }
        EXPECT_EQ(instrument.openSessions(), 0u) << "a VISA session outlived the test";
    }

    // Opens the supply at GPIB0::5::0 with the identity check and no reset,
    // then forgets the calls of the open so a test sees only its own.
    void open(const char *options = "") {
        ASSERT_EQ(Vtx4000_InitWithOptions(resource, VI_TRUE, VI_FALSE, options, &vi), VI_SUCCESS);
        ASSERT_NE(vi, VI_NULL);
        instrument.clearCalls();
    }

    // Opens a simulated session (no identity check: the default reply fails it).
    void openSimulated() {
        ASSERT_EQ(Vtx4000_InitWithOptions(resource, VI_FALSE, VI_FALSE, "Simulate=1", &vi),
                  VI_SUCCESS);
        ASSERT_NE(vi, VI_NULL);
    }

    vtxfake::ScriptedInstrument instrument;
    ViSession vi = VI_NULL;
    ViChar resource[16] = "GPIB0::5::0";
};

}  // namespace vtxtest

#endif  // VTX_TESTS_UNIT_DRIVER_DRIVER_FIXTURE_H
