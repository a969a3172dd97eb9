// Shared fixture of the plug-in's unit tests: the scripted instrument stands in
// for the supply, the static engine and the driver run for real, and every
// test ends with the registry empty and every VISA session closed.
#ifndef VTX_TESTS_UNIT_API_API_FIXTURE_H
#define VTX_TESTS_UNIT_API_API_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/error_report.h"
#include "api/func_table.h"
#include "api/operations.h"
#include "api/registry_operations.h"
#include "api/slot_registry.h"
#include "tests/fakes/scripted_instrument.h"

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override { clearRecord(record); }
    void TearDown() override {
        API_DC_Close();
        EXPECT_EQ(slotRegistry().openCount, 0);
        EXPECT_EQ(instrument.openSessions(), 0u) << "a VISA session was left open";
    }

    static void clearRecord(ApiErrorRecord &r) {
        std::memset(&r, 0x5A, sizeof r);
        r.message[0] = '\0';
    }
    static DeviceConfig gpib(int32_t primary, int32_t deviceType = 4) {
        return DeviceConfig{deviceType, 0, 0, primary, 0};
    }
    // Opens a supply at `primary` and expects success; returns its slot.
    int32_t openOk(int32_t primary = 5) {
        const DeviceConfig config = gpib(primary);
        int32_t slot = -1;
        EXPECT_EQ(API_DC_Init(&config, &record, &slot), VTX_API_OK) << record.message;
        return slot;
    }
    std::string message() const { return record.message; }

    vtxfake::ScriptedInstrument instrument;
    ApiErrorRecord record;
};

#endif
