// The resource-name grammar against a table of good and malformed names.
#include "platform/wire/resource_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GoodRow {
    const char *name;
    VtxResourceKind kind;
    unsigned board;
    const char *host;
    unsigned port;
    unsigned primary;
    unsigned secondary;
    const char *canonical;
};

TEST(ResourceName, WellFormedNames) {
    const unsigned none = VI_NO_SEC_ADDR;
    const GoodRow rows[] = {
        {"GPIB0::5::0", VtxResourceKind::gpibInstr, 0, "", 0, 5, 0, "GPIB0::5::0::INSTR"},
        {"GPIB::5", VtxResourceKind::gpibInstr, 0, "", 0, 5, none, "GPIB0::5::INSTR"},
        {"gpib2::30::30::instr", VtxResourceKind::gpibInstr, 2, "", 0, 30, 30,
         "GPIB2::30::30::INSTR"},
        {"GPIB1::0::INSTR", VtxResourceKind::gpibInstr, 1, "", 0, 0, none, "GPIB1::0::INSTR"},
        {"gpib::intfc", VtxResourceKind::gpibIntfc, 0, "", 0, 0, none, "GPIB0::INTFC"},
        {"GPIB7::INTFC", VtxResourceKind::gpibIntfc, 7, "", 0, 0, none, "GPIB7::INTFC"},
        {"TCPIP0::127.0.0.1::5025::SOCKET", VtxResourceKind::tcpipSocket, 0, "127.0.0.1", 5025, 0,
         none, "TCPIP0::127.0.0.1::5025::SOCKET"},
        {"tcpip::localhost::1::socket", VtxResourceKind::tcpipSocket, 0, "localhost", 1, 0, none,
         "TCPIP0::localhost::1::SOCKET"},
        {"TCPIP3::my-host.lab::65535::SOCKET", VtxResourceKind::tcpipSocket, 3, "my-host.lab",
         65535, 0, none, "TCPIP3::my-host.lab::65535::SOCKET"},
    };
    for (const GoodRow &row : rows) {
        SCOPED_TRACE(row.name);
        VtxResource r{};
        ASSERT_EQ(VI_SUCCESS, vtxvisa_parse_resource(row.name, &r));
        EXPECT_EQ(row.kind, r.kind);
        EXPECT_EQ(row.board, r.board);
        EXPECT_STREQ(row.host, r.host);
        EXPECT_EQ(row.port, r.port);
        EXPECT_EQ(row.primary, r.primary);
        EXPECT_EQ(row.secondary, r.secondary);
        EXPECT_STREQ(row.canonical, r.canonical);
    }
}

TEST(ResourceName, VxiAndSerialNames) {
    const struct {
        const char *name;
        VtxResourceKind kind;
        const char *device;
        const char *canonical;
    } rows[] = {
        {"TCPIP::10.0.0.1::INSTR", VtxResourceKind::tcpipInstr, "inst0",
         "TCPIP0::10.0.0.1::inst0::INSTR"},
        {"TCPIP0::10.0.0.1", VtxResourceKind::tcpipInstr, "inst0",
         "TCPIP0::10.0.0.1::inst0::INSTR"},
        {"tcpip1::gw.lab::gpib0,5::instr", VtxResourceKind::tcpipInstr, "gpib0,5",
         "TCPIP1::gw.lab::gpib0,5::INSTR"},
        // HiSLIP names are parsed only here: nothing connects.
        {"TCPIP0::10.0.0.1::hislip0::INSTR", VtxResourceKind::tcpipHislip, "hislip0",
         "TCPIP0::10.0.0.1::hislip0::INSTR"},
        {"tcpip::127.0.0.1::HiSLIP1,4881", VtxResourceKind::tcpipHislip, "HiSLIP1",
         "TCPIP0::127.0.0.1::HiSLIP1,4881::INSTR"},
        {"ASRL1::INSTR", VtxResourceKind::asrlInstr, "/dev/ttyS0", "ASRL1::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", VtxResourceKind::asrlInstr, "/dev/ttyUSB0",
         "ASRL/dev/ttyUSB0::INSTR"},
        {"asrl/dev/serial/by-id/usb-x_y-if00", VtxResourceKind::asrlInstr,
         "/dev/serial/by-id/usb-x_y-if00", "ASRL/dev/serial/by-id/usb-x_y-if00::INSTR"},
        // A pseudo-terminal's link outside /dev (socat's link= option); whether
        // a path is a character device is for the open to find.
        {"ASRL/tmp/ttyV0::INSTR", VtxResourceKind::asrlInstr, "/tmp/ttyV0",
         "ASRL/tmp/ttyV0::INSTR"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        VtxResource r{};
        ASSERT_EQ(VI_SUCCESS, vtxvisa_parse_resource(row.name, &r));
        EXPECT_EQ(row.kind, r.kind);
        EXPECT_STREQ(row.device, r.device);
        EXPECT_STREQ(row.canonical, r.canonical);
    }
    VtxResource r{};
    ASSERT_EQ(VI_SUCCESS, vtxvisa_parse_resource("TCPIP::127.0.0.1::hislip0", &r));
    EXPECT_EQ(4880, r.port);
    ASSERT_EQ(VI_SUCCESS, vtxvisa_parse_resource("TCPIP::127.0.0.1::hislip0,4881::INSTR", &r));
    EXPECT_EQ(4881, r.port);
}

TEST(ResourceName, BoardRoads) {
    VtxBoardRoad road{};
    ASSERT_TRUE(vtxvisa_parse_board_road("127.0.0.1:1234", &road));
    EXPECT_EQ(VtxBoardRoadKind::tcpGateway, road.kind);
    EXPECT_EQ(1234, road.port);
    ASSERT_TRUE(vtxvisa_parse_board_road("serial:/dev/ttyUSB0", &road));
    EXPECT_EQ(VtxBoardRoadKind::serialGateway, road.kind);
    EXPECT_STREQ("/dev/ttyUSB0", road.host);
    EXPECT_EQ(115200u, road.baud);
    ASSERT_TRUE(vtxvisa_parse_board_road("serial:/dev/ttyACM0,9600", &road));
    EXPECT_EQ(9600u, road.baud);
    ASSERT_TRUE(vtxvisa_parse_board_road("serial:/tmp/ttyV0", &road));
    EXPECT_STREQ("/tmp/ttyV0", road.host);
    ASSERT_TRUE(vtxvisa_parse_board_road("vxi11:gw.lab", &road));
    EXPECT_EQ(VtxBoardRoadKind::vxi11, road.kind);
    EXPECT_STREQ("gw.lab", road.host);
    EXPECT_EQ(0, road.port);
    EXPECT_STREQ("gpib0", road.interfaceName);
    ASSERT_TRUE(vtxvisa_parse_board_road("vxi11:10.0.0.2:1024,gpib1", &road));
    EXPECT_EQ(1024, road.port);
    EXPECT_STREQ("gpib1", road.interfaceName);
    ASSERT_TRUE(vtxvisa_parse_board_road("linux-gpib:2", &road));
    EXPECT_EQ(VtxBoardRoadKind::linuxGpib, road.kind);
    EXPECT_EQ(2u, road.minor);
    for (const char *bad :
         {"serial:", "serial:tty0", "serial:/", "serial:/tmp//x", "serial:/dev/ttyUSB0,",
          "serial:/dev/x,0", "serial:/dev/x,9600x", "vxi11:", "vxi11:bad host", "vxi11:h,gpib 0",
          "vxi11:h:0", "linux-gpib:", "linux-gpib:x", "linux-gpibx"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(vtxvisa_parse_board_road(bad, &road));
    }
}

// A host name of `len` characters in labels of at most 58.
std::string hostOf(std::size_t len) {
    std::string host;
    while (host.size() < len) host += host.size() % 59 == 58 ? '.' : 'a';
    return host;
}

TEST(ResourceName, MalformedAndUnservedNames) {
    const std::string longHost(300, 'a');
    const struct {
        std::string name;
        ViStatus status;
    } rows[] = {
        {"", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0::31", VI_ERROR_INV_RSRC_NAME},     // primary 0..30
        {"GPIB0::5::32", VI_ERROR_INV_RSRC_NAME},  // secondary 0..31
        {"GPIB0::-1", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0:: 5", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0::5::", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0::5::1::2::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"GPIBX::5", VI_ERROR_INV_RSRC_NAME},
        {"GPIB99999999::5", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0:5", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::0::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::65536::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::bad host::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::-lead.example::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::a..b::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::h;rm -rf::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::" + longHost + "::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"FOO0::1::INSTR", VI_ERROR_INV_RSRC_NAME},
        // 255 characters, but its canonical spelling (board 0 added) would not fit.
        {"TCPIP::" + hostOf(234) + "::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP::" + hostOf(233) + "::5025::SOCKET", VI_SUCCESS},
        // Well-formed, but of classes this library does not serve.
        {"USB0::0x1234::0x5678::SN::INSTR", VI_ERROR_RSRC_NFOUND},
        {"GPIB0::SERVANT", VI_ERROR_RSRC_NFOUND},
        {"GPIB0::INTFC::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0::5::INTFC", VI_ERROR_INV_RSRC_NAME},
        // Serial paths and VXI-11 device names reach no further than their own kind.
        {"ASRL0::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/dev/../etc/passwd::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/tmp/.hidden::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/dev/tty USB0::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/dev/::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::10.0.0.1::inst 0::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::10.0.0.1::5inst::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::hislip::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::hislip0,0::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::hislip0,65536::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::hislip0,48x0::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::hislip0,4880,1::INSTR", VI_ERROR_INV_RSRC_NAME},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        VtxResource r{};
        EXPECT_EQ(row.status, vtxvisa_parse_resource(row.name.c_str(), &r));
    }
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, vtxvisa_parse_resource(nullptr, nullptr));
}

TEST(ResourceName, PrimaryAddressLists) {
    ViUInt32 mask = 0;
    ASSERT_TRUE(vtxvisa_parse_primary_list("6", &mask));
    EXPECT_EQ(1u << 6, mask);
    ASSERT_TRUE(vtxvisa_parse_primary_list("0,9,30,9", &mask));
    EXPECT_EQ((1u << 0) | (1u << 9) | (1u << 30), mask);
    for (const char *bad : {"", "31", "6,", ",6", "6, 9", "6;9", "-1", "x"}) {
        SCOPED_TRACE(bad);
        mask = 7;
        EXPECT_FALSE(vtxvisa_parse_primary_list(bad, &mask));
        EXPECT_EQ(7u, mask);
    }
    EXPECT_FALSE(vtxvisa_parse_primary_list(nullptr, &mask));
}

TEST(ResourceName, GatewaySetting) {
    char host[kVtxNameSize];
    ViUInt16 port = 0;
    ASSERT_TRUE(vtxvisa_parse_host_port("127.0.0.1:1234", host, &port));
    EXPECT_STREQ("127.0.0.1", host);
    EXPECT_EQ(1234, port);
    for (const char *bad : {"127.0.0.1", "127.0.0.1:", ":1234", "127.0.0.1:0", "127.0.0.1:65536",
                            "host name:1", "127.0.0.1:12x", "a:b:1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(vtxvisa_parse_host_port(bad, host, &port));
    }
    EXPECT_FALSE(vtxvisa_parse_host_port(nullptr, host, &port));
}

}  // namespace
