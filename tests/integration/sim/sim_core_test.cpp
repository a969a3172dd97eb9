// The simulator's pure parts, where the wire cannot show a fault directly:
// number syntax, the gateway's line reader and settings, the 488.2 message
// exchange and status, the supply model, bounded input.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/vtxsim/gateway_protocol.h"
#include "tools/vtxsim/message_framer.h"
#include "tools/vtxsim/message_store.h"
#include "tools/vtxsim/scpi_number.h"
#include "tools/vtxsim/simulated_supply.h"
#include "vtx_version.h"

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
    // In order: each row sees the settings the rows above left. The
    // controller ends every reply of its own with CR LF.
    const Row rows[] = {
        {"addr", GatewayAction::Reply, "5\r\n"},
        {"addr 7 98", GatewayAction::None, ""},
        {"addr", GatewayAction::Reply, "7 98\r\n"},
        {"addr 8 3", GatewayAction::None, ""},  // a bare secondary number, as some hosts send it
        {"addr", GatewayAction::Reply, "8 99\r\n"},
        {"addr 31", GatewayAction::None, ""},  // out of range: ignored
        {"addr 9 200", GatewayAction::None, ""},
        {"addr", GatewayAction::Reply, "8 99\r\n"},
        {"ADDR 5", GatewayAction::None, ""},
        {"addr", GatewayAction::Reply, "5\r\n"},
        {"eos 3", GatewayAction::None, ""},
        {"eos", GatewayAction::Reply, "3\r\n"},
        {"eos 4", GatewayAction::None, ""},
        {"eos", GatewayAction::Reply, "3\r\n"},
        {"auto 1", GatewayAction::None, ""},
        {"auto", GatewayAction::Reply, "1\r\n"},
        {"read_tmo_ms 50", GatewayAction::None, ""},
        {"read_tmo_ms", GatewayAction::Reply, "50\r\n"},
        {"savecfg", GatewayAction::Reply, "1\r\n"},
        {"savecfg 0", GatewayAction::None, ""},
        {"savecfg", GatewayAction::Reply, "0\r\n"},
        {"ver", GatewayAction::Reply,
         "vtxsim GPIB-ETHERNET Controller version " VTX_VERSION_STRING "\r\n"},
        {"read eoi", GatewayAction::Read, ""},
        {"read", GatewayAction::Read, ""},
        {"clr", GatewayAction::Clear, ""},
        {"spoll", GatewayAction::SerialPoll, ""},
        {"spoll 6 97", GatewayAction::SerialPoll, ""},
        {"spoll 31", GatewayAction::None, ""},
        {"srq", GatewayAction::ServiceRequest, ""},
        {"trg", GatewayAction::Trigger, ""},
        {"trg 5 6 97 7", GatewayAction::Trigger, ""},
        {"trg 5 x", GatewayAction::None, ""},
        {"loc", GatewayAction::Local, ""},
        {"llo", GatewayAction::LocalLockout, ""},
        {"ifc", GatewayAction::InterfaceClear, ""},
        {"rst", GatewayAction::Reset, ""},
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
    // The addresses a serial poll and a trigger name.
    EXPECT_EQ(applyGatewayCommand(settings, "spoll 6 97").addresses,
              (std::vector<GpibAddress>{{6, 1}}));
    EXPECT_EQ(applyGatewayCommand(settings, "spoll").addresses,
              (std::vector<GpibAddress>{{5, -1}}));
    EXPECT_EQ(applyGatewayCommand(settings, "trg 5 6 97 7").addresses,
              (std::vector<GpibAddress>{{5, -1}, {6, 1}, {7, -1}}));
}

// IEEE 488.2 message exchange through the pure supply: each row sends its
// messages to a supply fresh from power-on, reads what it answers (a read
// request with nothing to say gives nothing), then checks the status byte
// and drains the error queue.
TEST(SimCore, MessageExchangeFollowsIeee4882) {
    struct Step {
        std::string message;  // "" makes a read request without sending
        std::optional<std::string> reply;
    };
    struct Row {
        const char *name;
        std::vector<Step> steps;
        int statusByte;
        std::vector<std::string> errors;
    };
    const auto noReply = std::nullopt;
    const Row rows[] = {
        {"power on sets PON, nothing else", {{"*ESR?", "128\n"}, {"*ESR?", "0\n"}}, 0, {}},
        {"unread reply discarded by the next message",
         {{"OUTP?", noReply}, {"*IDN?", "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n"}},
         4,
         {"-410,\"Query INTERRUPTED\""}},
        {"read with nothing to say", {{"", noReply}}, 4, {"-420,\"Query UNTERMINATED\""}},
        {"unread reply shows as MAV", {{"OUTP?", noReply}}, 16, {}},
        {"compound message, one response",
         {{"SOUR:VOLT 5;CURR 2;:SOUR:VOLT?;CURR?", "+5.00000E+00;+2.00000E+00\n"}},
         0,
         {}},
        {"a path continues from the unit before",
         {{"SOUR:VOLT:PROT 20;LEV 3;:SOUR:VOLT:PROT?;LEV?", "+2.00000E+01;+3.00000E+00\n"}},
         0,
         {}},
        {"common commands leave the path alone",
         {{"SOUR:VOLT 4;*CLS;CURR 1;:SOUR:CURR?", "+1.00000E+00\n"}},
         0,
         {}},
        {"a leading colon returns to the root",
         {{"SOUR:VOLT 4;:MEAS:VOLT?", "+0.00000E+00\n"}},
         0,
         {}},
        {"without it the path stays",
         {{"SOUR:VOLT 4;MEAS:VOLT?", noReply}},
         4,
         {"-113,\"Undefined header\""}},
        {"a command error ends the message",
         {{"FOO;SOUR:VOLT 9", noReply}, {"SOUR:VOLT?", "+0.00000E+00\n"}},
         4,
         {"-113,\"Undefined header\""}},
        {"an execution error does not",
         {{"SOUR:VOLT 99;:SOUR:CURR 1;CURR?", "+1.00000E+00\n"}},
         4,
         {"-222,\"Data out of range\""}},
        {"ESE selects ESB, SRE makes it MSS",
         {{"*ESE 36;*SRE 32;FOO", noReply}, {"*ESE?;*SRE?", "36;32\n"}},
         4 + 32 + 64,
         {"-113,\"Undefined header\""}},
        {"*ESR? reads and clears",
         {{"FOO", noReply}, {"*ESR?", "160\n"}, {"*ESR?", "0\n"}},
         4,
         {"-113,\"Undefined header\""}},
        {"*CLS clears ESR and the error queue",
         {{"FOO", noReply}, {"*CLS", noReply}, {"*ESR?", "0\n"}},
         0,
         {}},
        {"*STB? sees MAV of an earlier unit",
         {{"*IDN?;*STB?", std::string("Veltrix Co,VX4000-60-10,SN000001,FW1.07;16\n")}},
         0,
         {}},
        {"*OPC sets OPC, *OPC? and *TST? answer",
         {{"*OPC;*WAI;*OPC?;*TST?;*ESR?", "1;0;129\n"}},
         0,
         {}},
        {"SRE bit 6 cannot be set", {{"*SRE 255;*SRE?", "191\n"}}, 0, {}},
        {"mask out of range", {{"*ESE 256", noReply}}, 4, {"-222,\"Data out of range\""}},
        {"trigger counted", {{"*TRG;*TRG", noReply}}, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Supply supply{SupplyConfig{}};
        for (const Step &step : row.steps) {
            SCOPED_TRACE(step.message);
            std::optional<std::string> reply;
            if (step.message.empty()) {
                reply = supply.talk();
            } else {
                supply.receive(step.message);
                if (step.reply) reply = supply.talk();
            }
            EXPECT_EQ(reply, step.reply);
        }
        // Power-on's PON shows as ESB only where ESE enables it.
        EXPECT_EQ(supply.statusByte(), row.statusByte);
        supply.takeReply();  // so that the queries below interrupt nothing
        for (const std::string &error : row.errors)
            EXPECT_EQ(supply.handle("SYST:ERR?"), error + "\n");
        EXPECT_EQ(supply.handle("SYST:ERR?"), "0,\"No error\"\n");
    }
}

// Serial poll: RQS while a newly enabled reason for service is present;
// the poll reads it and clears it; SRQ follows RQS.
TEST(SimCore, SerialPollClearsRqs) {
    Supply supply{SupplyConfig{}};
    supply.receive("*SRE 16");
    EXPECT_FALSE(supply.requestingService());
    supply.receive("*IDN?");
    EXPECT_TRUE(supply.requestingService());
    EXPECT_EQ(supply.serialPoll(), 16 + 64);
    EXPECT_FALSE(supply.requestingService());
    EXPECT_EQ(supply.serialPoll(), 16) << "the same reason asks for service only once";
    EXPECT_EQ(supply.statusByte(), 16 + 64) << "*STB? reports MSS while the reason lasts";
    supply.takeReply();
    EXPECT_EQ(supply.serialPoll(), 0);
    supply.receive("OUTP?");
    EXPECT_TRUE(supply.requestingService()) << "a new reply is a new reason";
    supply.deviceClear();
    EXPECT_FALSE(supply.requestingService());
}

TEST(SimCore, ProtectionBelowTheOutputTripsIt) {
    Supply supply{SupplyConfig{}};
    supply.receive("*SRE 8;STAT:QUES:ENAB 3;:SOUR:VOLT 10;CURR 5;:OUTP:START");
    EXPECT_EQ(supply.handle("MEAS:VOLT?"), "+1.00000E+01\n");
    supply.receive("SOUR:VOLT:PROT 4");
    EXPECT_EQ(supply.handle("OUTP?;MEAS:VOLT?"), "STOP;+0.00000E+00\n");
    EXPECT_EQ(supply.handle("VOLT:PROT:TRIP?;:CURR:PROT:TRIP?"), "1;0\n");
    EXPECT_TRUE(supply.requestingService());
    EXPECT_EQ(supply.handle("STAT:QUES:COND?;EVEN?;EVEN?"), "1;1;0\n");
    // 3 V into 10 ohms draws 0.3 A: a current protection of 0.2 A trips.
    supply.receive("OUTP:PROT:CLE;:SOUR:VOLT 3;:OUTP:START;:SOUR:CURR:PROT 0.2");
    EXPECT_EQ(supply.handle("OUTP?;:STAT:QUES:COND?"), "STOP;2\n");
}

TEST(SimCore, NoiseIsSeededAndSettlingIsFirstOrder) {
    SupplyConfig noisy;
    noisy.imperfections.noisePpm = 100;  // +-6 mV on a 60 V rating
    noisy.imperfections.noiseSeed = 7;
    Supply a{noisy}, b{noisy};
    for (Supply *s : {&a, &b}) s->receive("SOUR:VOLT 5;CURR 5;:OUTP:START");
    std::vector<std::string> readings;
    for (int i = 0; i < 5; ++i) {
        std::string reading = a.handle("MEAS:VOLT?");
        EXPECT_EQ(reading, b.handle("MEAS:VOLT?")) << "the same seed gives the same readings";
        EXPECT_NEAR(std::stod(reading), 5.0, 0.006);
        readings.push_back(reading);
    }
    EXPECT_NE(readings.front(), readings.back()) << "noise varies from reading to reading";

    SupplyConfig slow;
    slow.imperfections.settleMs = 100;
    Supply settling{slow};
    settling.receive("SOUR:VOLT 10;CURR 5;:OUTP:START");
    EXPECT_EQ(settling.handle("MEAS:VOLT?"), "+0.00000E+00\n");
    settling.setTime(0.1);  // one time constant: 1 - 1/e of the way
    EXPECT_NEAR(std::stod(settling.handle("MEAS:VOLT?")), 10 * (1 - std::exp(-1.0)), 1e-4);
    settling.setTime(2.0);
    EXPECT_EQ(settling.handle("MEAS:VOLT?"), "+1.00000E+01\n");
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

// The test block: every byte value in turn, behind the header that declares
// its length, and refused counts queue their errors and answer nothing.
TEST(SimCore, PatternQueryAnswersADefiniteLengthBlock) {
    Supply supply{SupplyConfig{}};
    EXPECT_EQ(supply.handle("DIAG:PATT? 0"), "#10\n");
    EXPECT_EQ(supply.handle("diagnostic:pattern? 3"), std::string("#13\0\1\2\n", 7));
    std::string reply = supply.handle("DIAG:PATT? 1000");
    ASSERT_EQ(reply.size(), 6u + 1000u + 1u);
    EXPECT_EQ(reply.substr(0, 6), "#41000");
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(static_cast<unsigned char>(reply[6 + i]), i % 256);
    EXPECT_EQ(reply.back(), '\n');
    const struct {
        const char *query;
        const char *error;
    } refused[] = {
        {"DIAG:PATT?", "-104,\"Data type error\"\n"},
        {"DIAG:PATT? 1.5", "-104,\"Data type error\"\n"},
        {"DIAG:PATT? -1", "-222,\"Data out of range\"\n"},
        {"DIAG:PATT? 16777217", "-222,\"Data out of range\"\n"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(supply.handle(row.query), "");
        EXPECT_EQ(supply.handle("SYST:ERR?"), row.error);
    }
}

TEST(SimCore, FramerEndsAMessageAtEoi) {
    MessageFramer framer(100);
    EXPECT_TRUE(framer.feed("*ID", false).empty());
    auto messages = framer.feed("N?", true);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "*IDN?");
    EXPECT_TRUE(framer.feed("", true).empty());
}

// The store-and-send protocol keeps the bytes as sent, whether they come as
// messages (VXI-11: each write ends with END) or as a stream (a socket).
TEST(SimCore, MessageStoreSendsBackTheBytesAsSent) {
    struct Piece {
        const char *bytes;
        bool end;
    };
    const struct {
        const char *name;
        std::vector<Piece> pieces;
        const char *passOn;
        std::optional<std::string> response;
        bool service;
    } rows[] = {
        {"messages",
         {{"RECEIVE\n", true}, {"te\rst\r\n", true}, {"SEND\n", true}},
         "",
         "te\rst\r\n",
         false},
        {"a message without its line end, then one",
         {{"RECEIVE\n", true}, {"test\r\r", true}, {"\n", true}, {"SEND\n", true}},
         "",
         "test\r\r\n",
         false},
        {"one stream run", {{"RECEIVE\n1,2\r\nSENDSLOWSRQ\r\n", false}}, "", "1,2\r\n", true},
        {"a stream cut anywhere",
         {{"RCVSLOW", false}, {"SRQ\nab", false}, {"c\nSE", false}, {"ND\n", false}},
         "",
         "abc\n",
         false},
        {"SEND inside a line is data",
         {{"RECEIVE\n", true}, {"xSEND\n", true}},
         "",
         std::nullopt,
         false},
        {"the supply's own traffic passes",
         {{"*IDN?\nRECEIVE\n", false}, {"x\nSEND\n", false}},
         "*IDN?\n",
         "x\n",
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MessageStore store;
        std::string passOn;
        std::optional<MessageStore::Response> response;
        for (const Piece &piece : row.pieces) {
            MessageStore::Outcome out = store.feed(piece.bytes, piece.end);
            passOn += out.passOn;
            if (out.respond) response = out.respond;
        }
        EXPECT_EQ(row.passOn, passOn);
        ASSERT_EQ(row.response.has_value(), response.has_value());
        if (!response) continue;
        EXPECT_EQ(*row.response, response->bytes);
        EXPECT_EQ(row.service, response->requestService);
    }
}

TEST(SimCore, DeviceClearEndsACaptureAndServiceRequestsMav) {
    MessageStore store;
    store.feed("RECEIVE\n*IDN?\n", false);
    store.clear();
    EXPECT_EQ("*IDN?\n", store.feed("*IDN?\n", false).passOn);

    Supply supply{SupplyConfig{}};
    supply.queueResponse("1\n", true);
    EXPECT_TRUE(supply.requestingService());
    EXPECT_EQ(0x50, supply.serialPoll());  // MAV with RQS
    EXPECT_EQ("1\n", supply.takeReply());
}

}  // namespace
}  // namespace vtxsim
