// The simulated supply's SCPI dialect and error queue, as a host sees them
// over each transport: vtxsim runs as a child on an ephemeral loopback port.
#include <gtest/gtest.h>

#include "tests/integration/sim/sim_channel.h"

namespace vtxtest {
namespace {

class SimDialect : public ::testing::TestWithParam<Transport> {
  protected:
    // Starts vtxsim (as a gateway with supplies at 5 and 6 where the transport
    // needs one) with `extra` options and opens a channel to the supply at 5.
    void start(std::vector<std::string> extra = {}) {
        if (isGateway(GetParam())) extra.insert(extra.end(), {"--gateway", "--addresses", "5,6"});
        sim_ = std::make_unique<SimProcess>(extra);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        channel_ = open(5);
    }
    std::unique_ptr<Channel> open(int primary) {
        std::string error;
        auto channel = openChannel(GetParam(), *sim_, primary, &error);
        EXPECT_TRUE(channel) << error;
        return channel;
    }
    // Sends each command; fails the test if a query in between is needed.
    void send(const std::vector<std::string> &commands) {
        for (const std::string &command : commands)
            ASSERT_TRUE(channel_->write(command)) << command;
    }
    std::string ask(const std::string &query) {
        return channel_->query(query).value_or("<no reply to " + query + ">");
    }

    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Channel> channel_;
};

TEST_P(SimDialect, CommandsAndReplies) {
    start();
    struct Row {
        const char *name;
        std::vector<std::string> commands;                         // sent after "*RST"
        std::vector<std::pair<std::string, std::string>> queries;  // query, expected reply
    };
    const Row rows[] = {
        {"identity", {}, {{"*IDN?", "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n"}}},
        {"voltage setpoint, driver's form",
         {"SOUR:VOLT 12.346"},
         {{"SOUR:VOLT?", "+1.23460E+01\n"}}},
        {"long forms, lower case", {"source:voltage 1.5"}, {{"Sour:Volt?", "+1.50000E+00\n"}}},
        {"exponent form", {"SOUR:VOLT 1.2E+01"}, {{"SOUR:VOLT?", "+1.20000E+01\n"}}},
        {"CR LF ended", {"SOUR:VOLT 3\r"}, {{"SOUR:VOLT?", "+3.00000E+00\n"}}},
        {"rated maxima", {}, {{"VOLT?MAX", "+6.00000E+01\n"}, {"CURR?MAX", "+1.00000E+01\n"}}},
        {"voltage protection", {"SOUR:VOLT:PROT 30"}, {{"SOUR:VOLT:PROT?", "+3.00000E+01\n"}}},
        {"current setpoint", {"SOUR:CURR 2.5"}, {{"SOUR:CURR?", "+2.50000E+00\n"}}},
        {"current protection", {"SOUR:CURR:PROT 5"}, {{"SOUR:CURR:PROT?", "+5.00000E+00\n"}}},
        {"output start", {"OUTP:START"}, {{"OUTP?", "START\n"}}},
        {"output stop", {"OUTP:START", "OUTP:STOP"}, {{"OUTP?", "STOP\n"}}},
        {"setpoint configuration", {"CONF:SETPT 3"}, {{"CONF:SETPT?", "3\n"}}},
        {"remote sense", {"CONF:REM:SENS 1"}, {{"CONF:REM:SENS?", "1\n"}}},
        {"reset defaults",
         {"SOUR:VOLT 5", "SOUR:CURR 1", "SOUR:VOLT:PROT 20", "SOUR:CURR:PROT 2", "OUTP:START",
          "*RST"},
         {{"SOUR:VOLT?", "+0.00000E+00\n"},
          {"SOUR:CURR?", "+0.00000E+00\n"},
          {"SOUR:VOLT:PROT?", "+6.00000E+01\n"},
          {"SOUR:CURR:PROT?", "+1.00000E+01\n"},
          {"OUTP?", "STOP\n"}}},
        {"save and recall",
         {"SOUR:VOLT 7", "*SAV", "*RST", "*RCL"},
         {{"SOUR:VOLT?", "+7.00000E+00\n"}}},
        {"output off measures nothing",
         {"SOUR:VOLT 5", "SOUR:CURR 1"},
         {{"MEAS:VOLT?", "+0.00000E+00\n"}, {"MEAS:CURR?", "+0.00000E+00\n"}}},
        {"empty error queue", {}, {{"SYST:ERR?", "0,\"No error\"\n"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        send({"*RST"});
        send(row.commands);
        for (const auto &[query, expected] : row.queries) EXPECT_EQ(ask(query), expected) << query;
    }
}

TEST_P(SimDialect, ErrorQueueKeepsErrorsOldestFirst) {
    start();
    send({"SOUR:VOLT 5",
          "FOO:BAR",            // unknown header
          "SOUR:VOLT 61",       // above the rating
          "SOUR:VOLT -1",       // negative setpoint
          "SOUR:VOLT:PROT 10",  // accepted: protection below the setpoint of 5
          "SOUR:VOLT 11",       // above its protection level
          "SOUR:CURR:PROT 11",  // protection above the rating
          "CONF:SETPT 4",       // code out of range
          "SOUR:VOLT abc",      // not a number
          "SOUR:VOLT"});        // number missing
    // Refused values leave the setting as it was.
    EXPECT_EQ(ask("SOUR:VOLT?"), "+5.00000E+00\n");
    const char *expected[] = {
        "-113,\"Undefined header\"\n",
        "-222,\"Data out of range\"\n",
        "-222,\"Data out of range\"\n",
        "-222,\"Data out of range\"\n",
        "-222,\"Data out of range\"\n",
        "-222,\"Data out of range\"\n",
        "-104,\"Data type error\"\n",
        "-104,\"Data type error\"\n",
        "0,\"No error\"\n",
    };
    for (const char *reply : expected) EXPECT_EQ(ask("SYST:ERR?"), reply);
}

TEST_P(SimDialect, ErrorQueueOverflowReplacesTheNewestEntry) {
    start();
    for (int i = 0; i < 12; ++i) send({"NO:SUCH:HEADER"});
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ask("SYST:ERR?"), "-113,\"Undefined header\"\n") << "entry " << i;
    EXPECT_EQ(ask("SYST:ERR?"), "-350,\"Queue overflow\"\n");
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"\n");
}

TEST_P(SimDialect, OutputIsConstantVoltageOrConstantCurrentIntoTheLoad) {
    start({"--load-ohms", "4"});
    send({"SOUR:VOLT 8", "SOUR:CURR 3", "OUTP:START"});
    // 8 V into 4 ohms draws 2 A, within the 3 A setpoint: constant voltage.
    EXPECT_EQ(ask("MEAS:VOLT?"), "+8.00000E+00\n");
    EXPECT_EQ(ask("MEAS:CURR?"), "+2.00000E+00\n");
    // With 1 A allowed the supply holds the current: 1 A, 4 V.
    send({"SOUR:CURR 1"});
    EXPECT_EQ(ask("MEAS:CURR?"), "+1.00000E+00\n");
    EXPECT_EQ(ask("MEAS:VOLT?"), "+4.00000E+00\n");
    send({"OUTP:STOP"});
    EXPECT_EQ(ask("MEAS:VOLT?"), "+0.00000E+00\n");
}

TEST_P(SimDialect, RatingsAndIdentityFollowTheOptions) {
    start({"--rated-volts", "30", "--rated-amps", "2.5", "--idn", "VELTRIX,VX1200-40-30"});
    EXPECT_EQ(ask("VOLT?MAX"), "+3.00000E+01\n");
    EXPECT_EQ(ask("CURR?MAX"), "+2.50000E+00\n");
    EXPECT_EQ(ask("*IDN?"), "VELTRIX,VX1200-40-30\n");
    send({"SOUR:VOLT 30.001"});
    EXPECT_EQ(ask("SYST:ERR?"), "-222,\"Data out of range\"\n");
}

INSTANTIATE_TEST_SUITE_P(Transports, SimDialect, ::testing::ValuesIn(availableTransports()),
                         [](const auto &info) { return transportName(info.param); });

// Behind a gateway every address is a supply of its own, and its state
// outlives the connection that set it.
class SimGateway : public ::testing::TestWithParam<Transport> {};

TEST_P(SimGateway, EachAddressKeepsItsOwnState) {
    SimProcess sim({"--gateway", "--addresses", "5,6"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::string error;
    {
        auto five = openChannel(GetParam(), sim, 5, &error);
        auto six = openChannel(GetParam(), sim, 6, &error);
        ASSERT_TRUE(five && six) << error;
        ASSERT_TRUE(five->write("SOUR:VOLT 5.5"));
        ASSERT_TRUE(six->write("SOUR:VOLT 6.5"));
        ASSERT_TRUE(six->write("BAD:HEADER"));
        EXPECT_EQ(five->query("SOUR:VOLT?"), "+5.50000E+00\n");
        EXPECT_EQ(six->query("SOUR:VOLT?"), "+6.50000E+00\n");
        EXPECT_EQ(five->query("SYST:ERR?"), "0,\"No error\"\n");
    }
    auto again = openChannel(GetParam(), sim, 6, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->query("SOUR:VOLT?"), "+6.50000E+00\n");
    EXPECT_EQ(again->query("SYST:ERR?"), "-113,\"Undefined header\"\n");
}

std::vector<Transport> gatewayTransports() {
    std::vector<Transport> gateways;
    for (Transport t : availableTransports())
        if (isGateway(t)) gateways.push_back(t);
    return gateways;
}

INSTANTIATE_TEST_SUITE_P(Transports, SimGateway, ::testing::ValuesIn(gatewayTransports()),
                         [](const auto &info) { return transportName(info.param); });

}  // namespace
}  // namespace vtxtest
