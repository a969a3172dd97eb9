// The simulator's pure parts, where the wire cannot show a fault directly:
// number syntax, the gateway's line reader and settings, bounded input.
#include <gtest/gtest.h>

#include "tools/vtxsim/gateway_protocol.h"
#include "tools/vtxsim/message_framer.h"
#include "tools/vtxsim/scpi_number.h"
#include "tools/vtxsim/supply.h"

namespace vtxsim {
namespace {

TEST(SimCore, NrfAcceptsDecimalFormsOnly) {
    struct Row {
        const char *text;
        std::optional<double> value;
    };
    const Row rows[] = {
        {"12.346", 12.346},
        {"1.2E+01", 12.0},
        {"-0.001", -0.001},
        {"+5", 5.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1E", std::nullopt},
        {".", std::nullopt},
        {"5 V", std::nullopt},
        {"1e999", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseNrf(row.text), row.value);
    }
}

TEST(SimCore, Nr3HasSignFiveDecimalsAndNoNegativeZero) {
    EXPECT_EQ(formatNr3(12.346), "+1.23460E+01");
    EXPECT_EQ(formatNr3(-0.001), "-1.00000E-03");
    EXPECT_EQ(formatNr3(-0.0), "+0.00000E+00");
    EXPECT_EQ(formatNr3(1234567.0), "+1.23457E+06");
}

TEST(SimCore, GatewayReaderSplitsCommandsDataAndEscapes) {
    GatewayReader reader(100);
    // Escaped LF and '+' are data; CR LF ends one line; an escaped leading
    // "++" is data, not a command; a line split across two reads is joined.
    auto lines = reader.feed("++addr 6\r\nSOUR:VOLT \x1b+5\x1b\n\r\n\x1b+\x1b+x\nMEAS:");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].command);
    EXPECT_EQ(lines[0].text, "addr 6");
    EXPECT_FALSE(lines[1].command);
    EXPECT_EQ(lines[1].text, "SOUR:VOLT +5\n");
    EXPECT_FALSE(lines[2].command);
    EXPECT_EQ(lines[2].text, "++x");
    lines = reader.feed("VOLT?\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "MEAS:VOLT?");
}

TEST(SimCore, GatewayReaderBoundsAnOverlongLine) {
    GatewayReader reader(8);
    auto lines = reader.feed(std::string(10000, 'A') + "\n++ver\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.size(), 9u);
    EXPECT_TRUE(lines[1].command);
}

TEST(SimCore, GatewayCommandsSetAndQuerySettings) {
    GatewaySettings settings;
    struct Row {
        const char *command;
        GatewayAction action;
        const char *reply;
    };
    // In order: each row sees the settings the rows above left.
    const Row rows[] = {
        {"addr", GatewayAction::Reply, "5\n"},
        {"addr 7 98", GatewayAction::None, ""},
        {"addr", GatewayAction::Reply, "7 98\n"},
        {"addr 8 3", GatewayAction::None, ""},  // a bare secondary number, as some hosts send it
        {"addr", GatewayAction::Reply, "8 99\n"},
        {"addr 31", GatewayAction::None, ""},  // out of range: ignored
        {"addr 9 200", GatewayAction::None, ""},
        {"addr", GatewayAction::Reply, "8 99\n"},
        {"ADDR 5", GatewayAction::None, ""},
        {"addr", GatewayAction::Reply, "5\n"},
        {"eos 3", GatewayAction::None, ""},
        {"eos", GatewayAction::Reply, "3\n"},
        {"eos 4", GatewayAction::None, ""},
        {"eos", GatewayAction::Reply, "3\n"},
        {"auto 1", GatewayAction::None, ""},
        {"auto", GatewayAction::Reply, "1\n"},
        {"read_tmo_ms 50", GatewayAction::None, ""},
        {"read_tmo_ms", GatewayAction::Reply, "50\n"},
        {"read eoi", GatewayAction::Read, ""},
        {"read", GatewayAction::Read, ""},
        {"clr", GatewayAction::Clear, ""},
        {"loc", GatewayAction::None, ""},  // known to gateways, nothing to do here
        {"frobnicate 1", GatewayAction::None, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        GatewayOutcome outcome = applyGatewayCommand(settings, row.command);
        EXPECT_EQ(outcome.action, row.action);
        EXPECT_EQ(outcome.reply, row.reply);
    }
    EXPECT_TRUE(settings.autoRead);
    EXPECT_EQ(settings.readTimeoutMs, 50);
}

TEST(SimCore, SupplyWithoutSecondaryAnswersAnySecondary) {
    EXPECT_TRUE(addressMatches({5, -1}, {5, 0}));
    EXPECT_TRUE(addressMatches({5, -1}, {5, -1}));
    EXPECT_TRUE(addressMatches({5, 2}, {5, 2}));
    EXPECT_FALSE(addressMatches({5, 2}, {5, -1}));
    EXPECT_FALSE(addressMatches({5, 2}, {5, 3}));
    EXPECT_FALSE(addressMatches({5, -1}, {6, -1}));
}

TEST(SimCore, OverlongMessageIsRefusedAndMemoryStaysBounded) {
    Supply supply{SupplyConfig{}};
    MessageFramer framer(Supply::kMaxMessage);
    auto messages = framer.feed("SOUR:VOLT 1" + std::string(100000, '0') + "\n*IDN?\n", false);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_LE(messages[0].size(), Supply::kMaxMessage + 1);
    EXPECT_EQ(supply.handle(messages[0]), "");
    EXPECT_EQ(supply.handle("SYST:ERR?"), "-223,\"Too much data\"\n");
    EXPECT_EQ(supply.handle(messages[1]).substr(0, 10), "Veltrix Co");
}

TEST(SimCore, FramerEndsAMessageAtEoi) {
    MessageFramer framer(100);
    EXPECT_TRUE(framer.feed("*ID", false).empty());
    auto messages = framer.feed("N?", true);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "*IDN?");
    EXPECT_TRUE(framer.feed("", true).empty());
}

}  // namespace
}  // namespace vtxsim
