// The resource file's parse, and the serial ports found through /dev and
// sysfs, on a folder tree of the test's own.
#include "platform/visa/resource_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/visa/serial_ports.h"
#include "tests/support/raw_pty.h"

namespace {

TEST(ResourceFile, GoodFilesGiveCanonicalNamesAndAliasesInOrder) {
    std::vector<VtxConfiguredResource> all;
    unsigned line = 0;
    std::string why;
    const std::string text =
        "# bench 3\n"
        "\n"
        "TCPIP::127.0.0.1::INSTR   tcpip\r\n"
        "  tcpip::127.0.0.1::5025::socket\t\n"
        "TCPIP::127.0.0.1::hislip0 scope-2.main_\n"
        "GPIB::5 dmm";
    ASSERT_TRUE(vtxvisa_parse_resource_file(text, &all, &line, &why)) << line << ": " << why;
    ASSERT_EQ(4u, all.size());
    EXPECT_EQ("TCPIP0::127.0.0.1::inst0::INSTR", all[0].name);
    EXPECT_EQ("tcpip", all[0].alias);
    EXPECT_EQ("TCPIP0::127.0.0.1::5025::SOCKET", all[1].name);
    EXPECT_EQ("", all[1].alias);
    EXPECT_EQ("TCPIP0::127.0.0.1::hislip0::INSTR", all[2].name);
    EXPECT_EQ("scope-2.main_", all[2].alias);
    EXPECT_EQ("GPIB0::5::INSTR", all[3].name);
}

TEST(ResourceFile, AFaultNamesItsLineAndConfiguresNothing) {
    const std::string ok = "TCPIP::127.0.0.1::INSTR tcpip\n";
    const struct {
        std::string text;
        unsigned line;
        const char *why;
    } rows[] = {
        {ok + "GPIB0::31::INSTR\n", 2, "malformed resource name"},
        {ok + "USB0::1::2::3::INSTR usb\n", 2, "resource of a class this library does not open"},
        {ok + "TCPIP::127.0.0.2::INSTR a b\n", 2, "text after the alias"},
        {ok + "TCPIP0::127.0.0.1::inst0::INSTR other\n", 2, "resource named twice"},
        {ok + "TCPIP::127.0.0.2::INSTR TCPIP\n", 2, "alias named twice"},
        {ok + "TCPIP::127.0.0.2::INSTR 2nd\n", 2, "alias does not start with a letter"},
        {ok + "TCPIP::127.0.0.2::INSTR a/b\n", 2,
         "alias has a character other than letters, digits, '_', '-' and '.'"},
        {ok + "TCPIP::127.0.0.2::INSTR $(reboot)\n", 2, "alias does not start with a letter"},
        {ok + "TCPIP::127.0.0.2::INSTR ASRL3\n", 2, "alias reads as a resource name"},
        {ok + "TCPIP::127.0.0.2::INSTR " + std::string(65, 'a') + "\n", 2,
         "alias longer than 64 characters"},
        {"\n\n" + ok + "TCPIP::127.0.0.2::INSTR\x1b[2J\n", 4,
         "control character or NUL in the line"},
        {ok + std::string("GPIB::5\0", 8) + "\n", 2, "control character or NUL in the line"},
        {"# " + std::string(600, 'x') + "\n", 1, "line longer than 512 bytes"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.substr(0, 80));
        std::vector<VtxConfiguredResource> all;
        unsigned line = 0;
        std::string why;
        EXPECT_FALSE(vtxvisa_parse_resource_file(row.text, &all, &line, &why));
        EXPECT_EQ(row.line, line);
        EXPECT_EQ(row.why, why);
        EXPECT_TRUE(all.empty());
    }
}

TEST(ResourceFile, ItsPathFollowsTheSettingThenXdgThenHome) {
    const struct {
        const char *setting, *xdg, *home, *path;
    } rows[] = {
        {"/etc/bench.conf", "/x", "/h", "/etc/bench.conf"},
        {"", "/x", "/h", ""},
        {nullptr, "/x", "/h", "/x/vtx4000/resources.conf"},
        {nullptr, "relative", "/h", "/h/.config/vtx4000/resources.conf"},
        {nullptr, nullptr, "relative", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        auto put = [](const char *name, const char *value) {
            value ? setenv(name, value, 1) : unsetenv(name);
        };
        put("VTX_VISA_RESOURCES", row.setting);
        put("XDG_CONFIG_HOME", row.xdg);
        put("HOME", row.home);
        EXPECT_EQ(row.path, vtxvisa_resource_file_path());
    }
}

// A /dev and a /sys/class/tty of the test's own; pseudo-terminals stand in
// for the character devices of the ports.
class SerialPorts : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "ports-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        root_ = pattern;
        mkdir((root_ + "/dev").c_str(), 0700);
        mkdir((root_ + "/sys").c_str(), 0700);
        master_ = vtxtest::openRawPty(&slave_);
        ASSERT_LE(0, master_);
    }
    void TearDown() override {
        if (master_ >= 0) close(master_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    // A device node `name` (a link to a pseudo-terminal, or a plain file) and
    // its sysfs entry (with a device, and the type when one is given).
    void port(const std::string &name, bool chr, bool device, const char *type) {
        const std::string node = root_ + "/dev/" + name;
        if (chr)
            ASSERT_EQ(0, symlink(slave_.c_str(), node.c_str()));
        else
            std::ofstream(node) << "";
        const std::string entry = root_ + "/sys/" + name;
        mkdir(entry.c_str(), 0700);
        if (device) mkdir((entry + "/device").c_str(), 0700);
        if (type) std::ofstream(entry + "/type") << type << "\n";
    }

    std::string root_, slave_;
    int master_ = -1;
};

TEST_F(SerialPorts, OnlyPortsBackedByHardwareAreListed) {
    port("ttyUSB0", true, true, nullptr);   // a USB adapter
    port("ttyS1", true, true, "4");         // a 16550A
    port("ttyS0", true, true, "0");         // a placeholder without a UART
    port("ttyACM0", true, false, nullptr);  // no device behind it
    port("ttyUSB1", false, true, nullptr);  // not a character device
    port("ttyUSBx", true, true, nullptr);   // not a port's name
    port("console", true, true, nullptr);
    const std::string dev = root_ + "/dev";
    EXPECT_EQ((std::vector<std::string>{"ASRL" + dev + "/ttyS1::INSTR",
                                        "ASRL" + dev + "/ttyUSB0::INSTR"}),
              vtxvisa_serial_ports(dev, root_ + "/sys"));
    EXPECT_TRUE(vtxvisa_serial_ports(root_ + "/none", root_ + "/sys").empty());
}

}  // namespace
