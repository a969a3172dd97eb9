// The HiSLIP header and the taking of whole messages from a stream.
#include "platform/wire/hislip_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HislipProtocol, HeaderIsBigEndianAfterItsMagic) {
    std::string out;
    hislip_append(kHislipDataEnd, kHislipRmtDelivered, 0xFFFFFF02u, "*IDN?\n", 6, &out);
    const std::string expected("HS\x07\x01\xFF\xFF\xFF\x02\0\0\0\0\0\0\0\x06*IDN?\n", 22);
    EXPECT_EQ(expected, out);
    EXPECT_EQ(0x02004142u, hislip_initialize_parameter(kHislipVersion20, "AB"));
    EXPECT_EQ(kHislipVersion10, hislip_upper(hislip_initialize_response_parameter(0x0100, 7)));
    EXPECT_EQ(7, hislip_lower(hislip_initialize_response_parameter(0x0100, 7)));
    char size[kHislipSizePayload];
    hislip_put_size(0x0102030405060708ull, size);
    std::uint64_t back = 0;
    ASSERT_TRUE(hislip_get_size(std::string(size, sizeof size), &back));
    EXPECT_EQ(0x0102030405060708ull, back);
    EXPECT_FALSE(hislip_get_size("1234567", &back));
}

TEST(HislipProtocol, TakesWholeMessagesWithinTheirBound) {
    std::string stream;
    hislip_append(kHislipData, 0, 1, "ab", 2, &stream);
    hislip_append(kHislipAsyncStatusResponse, 0x50, 0, nullptr, 0, &stream);
    const struct {
        const char *name;
        std::string inbox;
        std::uint64_t max;
        HislipTake took;
        std::size_t left;  // bytes left in the inbox
    } rows[] = {
        {"two messages: the first", stream, 16, HislipTake::message, 16},
        {"header cut short", stream.substr(0, 15), 16, HislipTake::needMore, 15},
        {"payload cut short", stream.substr(0, 17), 16, HislipTake::needMore, 17},
        {"payload beyond the bound", stream, 1, HislipTake::tooLarge, stream.size()},
        {"no magic", "HX" + stream.substr(2), 16, HislipTake::badHeader, stream.size()},
        {"one wrong byte is enough", "X", 16, HislipTake::badHeader, 1},
        {"nothing yet", "", 16, HislipTake::needMore, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string inbox = row.inbox;
        HislipMessage m;
        EXPECT_EQ(row.took, hislip_take(&inbox, row.max, &m));
        EXPECT_EQ(row.left, inbox.size());
        if (row.took == HislipTake::message) {
            EXPECT_EQ(kHislipData, m.header.type);
            EXPECT_EQ("ab", m.payload);
        }
    }
    // A header that announces more than any memory holds is refused unread.
    std::string huge;
    hislip_append(kHislipDataEnd, 0, 0, nullptr, 0, &huge);
    huge[8] = '\x7F';
    HislipMessage m;
    EXPECT_EQ(HislipTake::tooLarge, hislip_take(&huge, 1u << 20, &m));
    EXPECT_EQ(0x7F00000000000000ull, m.header.length);
}

}  // namespace
