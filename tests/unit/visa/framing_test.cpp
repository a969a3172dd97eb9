// Where a read ends, and the gateway's byte framing.
#include <gtest/gtest.h>

#include <string>

#include "platform/visa/message_framing.h"
#include "platform/wire/gpib_gateway_codec.h"

namespace {

TEST(ReadFraming, EndTermcharAndCount) {
    const VtxReadRules lfEnds{true, '\n', false};
    const VtxReadRules noTerm{false, '\n', false};
    const VtxReadRules suppress{false, '\n', true};
    const struct {
        const char *name;
        std::string data;
        bool end;
        std::size_t count;
        VtxReadRules rules;
        bool complete;
        std::size_t take;
        ViStatus status;
    } rows[] = {
        {"termchar", "1.5\nnext", false, 511, lfEnds, true, 4, VI_SUCCESS_TERM_CHAR},
        {"termchar beyond count", "12345\n", false, 3, lfEnds, true, 3, VI_SUCCESS_MAX_CNT},
        {"END with termchar: END wins", "ab\n", true, 511, lfEnds, true, 3, VI_SUCCESS},
        {"END", "ab\n", true, 511, noTerm, true, 3, VI_SUCCESS},
        {"END at exactly the count", "abc", true, 3, noTerm, true, 3, VI_SUCCESS},
        {"count before END", "abcdef", true, 4, noTerm, true, 4, VI_SUCCESS_MAX_CNT},
        {"no end yet", "abc", false, 511, lfEnds, false, 0, 0},
        {"suppressed END", "abc", true, 511, suppress, false, 0, 0},
        {"count reached without end", "abcd", false, 4, noTerm, true, 4, VI_SUCCESS_MAX_CNT},
        {"nothing received", "", false, 10, lfEnds, false, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::size_t take = 99;
        ViStatus status = 99;
        ASSERT_EQ(row.complete, vtxvisa_frame_read(row.data.data(), row.data.size(), row.end,
                                                   row.count, row.rules, &take, &status));
        if (row.complete) {
            EXPECT_EQ(row.take, take);
            EXPECT_EQ(row.status, status);
        }
    }
}

TEST(GatewayFraming, DataIsEscapedBeforeTheCommandEnd) {
    const std::string data = "A+\x1b\r\nB";
    std::string out;
    vtxgw_append_data(reinterpret_cast<const ViByte *>(data.data()), data.size(), true, &out);
    EXPECT_EQ(std::string("A\x1b+\x1b\x1b\x1b\r\x1b\nB\x1b\n\n"), out);
    out.clear();
    vtxgw_append_data(reinterpret_cast<const ViByte *>("X"), 1, false, &out);
    EXPECT_EQ("X\n", out);
}

TEST(GatewayFraming, CommandsAndReplyLength) {
    std::string out;
    vtxgw_append_addr(5, VI_NO_SEC_ADDR, &out);
    vtxgw_append_addr(5, 0, &out);
    vtxgw_append_addr(30, 30, &out);
    vtxgw_append_setting("read_tmo_ms", vtxgw_read_timeout(5000), &out);
    EXPECT_EQ("++addr 5\n++addr 5 96\n++addr 30 126\n++read_tmo_ms 3000\n", out);
    EXPECT_EQ(1u, vtxgw_read_timeout(0));
    EXPECT_EQ(3000u, vtxgw_read_timeout(VI_TMO_INFINITE));
    EXPECT_EQ(250u, vtxgw_read_timeout(250));
    EXPECT_EQ(0u, vtxgw_reply_length("", 0));
    EXPECT_EQ(0u, vtxgw_reply_length("12.5", 4));
    EXPECT_EQ(5u, vtxgw_reply_length("12.5\nxx", 7));
}

// Where a gateway reply ends: at the first line feed outside a definite-length
// block's data. Each row is scanned whole and one byte at a time (a receive may
// stop anywhere), and both must find the same end.
TEST(GatewayFraming, ReplyEndsAtTheLineFeedOutsideBlockData) {
    std::string everyByte = "#3256";
    for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
    everyByte += "\n";
    const struct {
        const char *name;
        std::string bytes;  // the reply, then what may follow it
        std::size_t length;
    } rows[] = {
        {"text", "1.5\nxx", 4},
        {"line feeds inside a block", "#15a\nb\nc\nxx", 9},
        {"a block whose data ends with a line feed", "#13ab\n\nxx", 7},
        {"a block of line feeds alone", "#14\n\n\n\n\n", 8},
        {"every byte value", everyByte, everyByte.size()},
        {"a two-digit length", "#210\n\n\n\n\n\n\n\n\n\n\n", 15},
        {"an empty block", "#10\n", 4},
        {"a block after a header", "TRAC:DATA #12\n\n\n", 16},
        {"a block among elements", "1,#12\n\n,3\n", 10},
        {"a block after a unit separator", "5;#11\n\n", 7},
        {"'#' inside a quoted string", "\"#15\"\nabcdef\n", 6},
        {"'#' inside an element", "SN#15\nxxxxx\n", 6},
        {"indefinite length ends at the line feed", "#0ab\ncd\n", 5},
        {"a non-decimal number", "#H1F\n", 5},
        {"a header cut by the line feed", "#3\n12\n", 3},
        {"length digits cut by the line feed", "#31\n", 4},
        {"no end yet", "#15a\nb", 0},
        {"nothing", "", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        VtxGwReplyScan whole;
        EXPECT_EQ(row.length, vtxgw_scan_reply(&whole, row.bytes.data(), row.bytes.size()));
        VtxGwReplyScan bytewise;
        std::size_t length = 0;
        for (std::size_t i = 0; i < row.bytes.size() && length == 0; ++i)
            if (vtxgw_scan_reply(&bytewise, &row.bytes[i], 1)) length = i + 1;
        EXPECT_EQ(row.length, length);
    }
}

// After its end the scan starts afresh: a quote left open by one reply does not
// hide the next reply's block.
TEST(GatewayFraming, ScanStartsAfreshAfterAReply) {
    VtxGwReplyScan scan;
    EXPECT_EQ(5u, vtxgw_scan_reply(&scan, "\"abc\n", 5));
    EXPECT_EQ(5u, vtxgw_scan_reply(&scan, "#11\n\n", 5));
}

}  // namespace
