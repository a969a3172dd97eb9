// The bounded copy and append of outside text into a caller's buffer: cut to
// fit, always terminated, never a byte past the end.
#include "platform/bounded_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr char kGuard = '#';

// A buffer of `size` characters followed by guard bytes that must survive.
struct Buffer {
    explicit Buffer(std::size_t size) : size(size) { std::memset(bytes, kGuard, sizeof bytes); }
    bool guardsIntact() const {
        for (std::size_t i = size; i < sizeof bytes; ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
    std::size_t size;
    char bytes[16];
};

TEST(BoundedText, CopyCutsToFitAndTerminates) {
    struct Row {
        const char *text;
        std::size_t size;
        const char *expected;
    } rows[] = {
        {"", 4, ""},         // empty
        {"abc", 4, "abc"},   // exact fit
        {"abcd", 4, "abc"},  // one over
        {"abcdefgh", 4, "abc"},
        {"abc", 1, ""},    // room for the terminator only
        {nullptr, 4, ""},  // no text
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.text ? row.text : "(null)") + " into " +
                     std::to_string(row.size));
        Buffer out(row.size);
        EXPECT_EQ(std::strlen(row.expected), vtx_copy_text(out.bytes, out.size, row.text));
        EXPECT_STREQ(row.expected, out.bytes);
        EXPECT_TRUE(out.guardsIntact());
    }
}

TEST(BoundedText, NoBufferOrSizeZeroWritesNothing) {
    Buffer out(0);
    EXPECT_EQ(0u, vtx_copy_text(out.bytes, 0, "abc"));
    EXPECT_EQ(0u, vtx_append_text(out.bytes, 0, "abc"));
    EXPECT_TRUE(out.guardsIntact());
    EXPECT_EQ(0u, vtx_copy_text(nullptr, 8, "abc"));
    EXPECT_EQ(0u, vtx_append_text(nullptr, 8, "abc"));
}

TEST(BoundedText, CopyOfACountedTextStopsAtItsCountOrNul) {
    Buffer out(8);
    EXPECT_EQ(2u, vtx_copy_text_n(out.bytes, out.size, "abcdef", 2));
    EXPECT_STREQ("ab", out.bytes);
    EXPECT_EQ(2u, vtx_copy_text_n(out.bytes, out.size, "ab\0cd", 5));
    EXPECT_STREQ("ab", out.bytes);
    EXPECT_TRUE(out.guardsIntact());
}

TEST(BoundedText, AppendFillsTheRoomLeft) {
    struct Row {
        const char *start, *text;
        std::size_t size;
        const char *expected;
    } rows[] = {
        {"ab", "", 4, "ab"},     // empty
        {"ab", "c", 4, "abc"},   // exact fit
        {"ab", "cd", 4, "abc"},  // one over
        {"abc", "d", 4, "abc"},  // full already
        {"ab", nullptr, 4, "ab"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.start) + " + " + (row.text ? row.text : "(null)"));
        Buffer out(row.size);
        std::strcpy(out.bytes, row.start);
        EXPECT_EQ(std::strlen(row.expected), vtx_append_text(out.bytes, out.size, row.text));
        EXPECT_STREQ(row.expected, out.bytes);
        EXPECT_TRUE(out.guardsIntact());
    }
}

TEST(BoundedText, AppendToAnUnterminatedBufferCutsItFirst) {
    Buffer out(4);
    std::memset(out.bytes, 'x', out.size);  // no terminator within size
    EXPECT_EQ(3u, vtx_append_text(out.bytes, out.size, "abc"));
    EXPECT_STREQ("xxx", out.bytes);
    EXPECT_TRUE(out.guardsIntact());
}

}  // namespace
