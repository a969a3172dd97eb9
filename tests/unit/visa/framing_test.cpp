// Where a read ends, and the gateway's byte framing.
#include <gtest/gtest.h>

#include <string>

#include "platform/visa/gateway_protocol.h"
#include "platform/visa/message_framing.h"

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

}  // namespace
