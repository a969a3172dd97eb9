// What the fault-injection tests share: the built plug-in loaded once per
// process with the bundled VISA, a fixture that opens instruments on boards
// pointed at simulators, and checks of the host's error record.
#ifndef VTX_TESTS_E2E_FAULTS_FAULTS_FIXTURE_H
#define VTX_TESTS_E2E_FAULTS_FAULTS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/vtx4000_plugin.h"
#include "tests/e2e/api/plugin_host_fixture.h"
#include "tests/support/sim_process.h"

namespace vtxfaults {

// The session time-out the driver sets on every instrument, in milliseconds.
inline constexpr int kSessionTimeoutMs = 5000;

// Status texts as the host reads them after the message prefix: VISA's, and
// the plug-in's own for a lost connection.
inline constexpr char kDriverPrefix[] = "Driver Message:\n";
inline constexpr char kTimeoutText[] = "Timeout expired before the operation completed.";
inline constexpr char kConnectionLostText[] =
    "The connection to the instrument was lost; the instrument may have been reset, so its "
    "settings must be sent again.";
inline constexpr char kFailedIdentityText[] = "Instrument identification query failed.";
inline constexpr char kUnexpectedDataText[] = "Unexpected data from the instrument";

// The plug-in, loaded on first use with the bundled VISA selected; it stays
// loaded for the rest of the process (the VISA binding binds once).
const vtxe2e::LoadedPlugin &plugin();

// Points GPIB board `board` of the bundled VISA at the gateway `sim`. The
// VISA reads the setting when the board's first session opens, so this must
// come before an open on a board that has no session open.
void pointBoard(int board, const vtxtest::SimProcess &sim);

// Arguments that start a gateway simulator listening at `address` (a
// "host:port" taken from a simulator before it was killed; the later --listen
// wins), followed by `extra`: a replacement at the same address.
std::vector<std::string> sameAddressArgs(const std::string &address,
                                         const std::vector<std::string> &extra);

// Number of open file descriptors of this process (entries of /proc/self/fd).
int openDescriptorCount();

// Each test starts with a zeroed error record and ends with API_DC_Close, so
// that the next open takes slot 0 again.
class PluginFaults : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Calls table entry `index` as an `Fn` with `args`.
    template <typename Fn, typename... Args>
    int32_t call(int index, Args... args) {
        return plugin().at<Fn>(index)(args...);
    }
    // API_DC_Init with device type 7 on GPIB<board>::<primary>::0, reporting
    // into this fixture's record.
    int32_t open(int32_t board, int32_t primary, int32_t *slot);
    int32_t close() { return call<API_DC_Close_Fn>(API_IDX_DC_CLOSE); }
    int32_t readVolts(int32_t slot, float *volts) {
        return call<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT, slot, volts);
    }
    int32_t readAmps(int32_t slot, float *amps) {
        return call<API_DC_ReadIout_Fn>(API_IDX_DC_READ_IOUT, slot, amps);
    }
    int32_t writeCommand(int32_t slot, const char *command) {
        return call<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING, slot, command);
    }
    int32_t readResponse(int32_t slot, char *response) {
        return call<API_DC_ReadResponseString_Fn>(API_IDX_DC_READ_RESPONSE_STRING, slot, response);
    }

    // Points `board` at `sim` and opens GPIB<board>::5 there, which must
    // succeed as slot 0 (fatal failures otherwise).
    void openSlotZero(const vtxtest::SimProcess &sim, int32_t board = 0);
    // Opens slot 0 on a well-behaved gateway simulator of the fixture's own,
    // then kills that simulator; `address` receives the "host:port" it
    // listened at, for a replacement (sameAddressArgs).
    void openThenKill(std::string *address);
    // Sets `volts` and `amps` on `slot` and switches its output on, each of
    // which must succeed.
    void driveOutput(int32_t slot, float volts, float amps);

    // The record's message, read only up to the end of its field.
    std::string message() const;
    // Expects a terminated message of at most 512 characters that reads
    // exactly "Driver Message:\n" followed by `text`.
    void expectMessage(const std::string &text) const;
    // Expects a terminated, bounded message with the prefix that contains `part`.
    void expectMessageContaining(const std::string &part) const;
    // Expects the message of a lost connection or of a time-out: which one
    // depends on how far the exchange had got when the instrument went.
    void expectLostOrTimedOut() const;
    // Expects the first operation after the simulator was replaced (a
    // reading on slot 0) to fail with the lost connection, never to carry on.
    void expectRestartReported();

    ApiErrorRecord record_{};
    std::unique_ptr<vtxtest::SimProcess> killed_;  // the simulator of openThenKill
};

}  // namespace vtxfaults

#endif
