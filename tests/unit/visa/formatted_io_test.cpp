// The formatted-I/O engine against tables of formats, inputs and results.
#include "platform/visa/formatted_io.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

ViStatus scan(const std::string &data, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ViStatus st = vtxfmt_vscan(data.data(), data.size(), fmt, ap, nullptr);
    va_end(ap);
    return st;
}

ViStatus scanCounted(const std::string &data, std::size_t *consumed, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ViStatus st = vtxfmt_vscan(data.data(), data.size(), fmt, ap, consumed);
    va_end(ap);
    return st;
}

ViStatus format(std::string *out, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ViStatus st = vtxfmt_vformat(fmt, ap, out);
    va_end(ap);
    return st;
}

const char *kIdnFormat = "%*[^,],%*[^,],%*[^,],%256[^\n]";
const char *kErrFormat = "%ld,\"%255[^\"]";

struct IdnRow {
    const char *name;
    std::string reply;
    ViStatus status;
    std::string firmware;
};

TEST(FormattedScan, IdentityReplyTakesTheFourthField) {
    const std::string longField(300, 'F');
    const IdnRow rows[] = {
        {"with line feed", "VELTRIX,VX1200-40-30,SN1234,1.07-2.01\n", VI_SUCCESS, "1.07-2.01"},
        {"without line feed", "VELTRIX,VX1200-40-30,SN1234,1.07-2.01", VI_SUCCESS, "1.07-2.01"},
        {"fourth field keeps its commas", "A,B,C,D,E\n", VI_SUCCESS, "D,E"},
        {"field over 256 chars is cut at 256", "A,B,C," + longField + "\n", VI_SUCCESS,
         longField.substr(0, 256)},
        {"three fields only", "A,B,C\n", VI_ERROR_INP_PROT_VIOL, ""},
        {"empty fourth field", "A,B,C,\n", VI_ERROR_INP_PROT_VIOL, ""},
        {"empty first field", ",B,C,D\n", VI_ERROR_INP_PROT_VIOL, ""},
        {"empty reply", "", VI_ERROR_INP_PROT_VIOL, ""},
    };
    for (const IdnRow &row : rows) {
        SCOPED_TRACE(row.name);
        char firmware[300];
        std::memset(firmware, '#', sizeof firmware);
        firmware[sizeof firmware - 1] = 0;
        EXPECT_EQ(row.status, scan(row.reply, kIdnFormat, firmware));
        if (row.status == VI_SUCCESS) {
            EXPECT_EQ(row.firmware, firmware);
            // The width bounds the characters; the NUL comes after them and nothing beyond.
            EXPECT_EQ('#', firmware[std::strlen(firmware) + 1]);
        }
    }
}

struct ErrRow {
    const char *name;
    std::string reply;
    ViStatus status;
    long code;
    std::string text;
};

TEST(FormattedScan, ErrorQueueReply) {
    const ErrRow rows[] = {
        {"command error", "-100,\"Command error\"\n", VI_SUCCESS, -100, "Command error"},
        {"no error with plus sign", "+0,\"No error\"\n", VI_SUCCESS, 0, "No error"},
        {"leading blanks before the number", "  -222,\"Data out of range\"", VI_SUCCESS, -222,
         "Data out of range"},
        {"text cut at 255", "-1,\"" + std::string(400, 'x') + "\"", VI_SUCCESS, -1,
         std::string(255, 'x')},
        {"garbage", "garbage\n", VI_ERROR_INP_PROT_VIOL, 7, "untouched"},
        {"no quote", "-100,Command error\n", VI_ERROR_INP_PROT_VIOL, -100, "untouched"},
        {"number too large for long", "99999999999999999999,\"x\"", VI_ERROR_INP_PROT_VIOL, 7,
         "untouched"},
        {"empty reply", "", VI_ERROR_INP_PROT_VIOL, 7, "untouched"},
    };
    for (const ErrRow &row : rows) {
        SCOPED_TRACE(row.name);
        long code = 7;
        char text[256] = "untouched";
        EXPECT_EQ(row.status, scan(row.reply, kErrFormat, &code, text));
        EXPECT_EQ(row.code, code);
        EXPECT_EQ(row.text, text);
    }
}

TEST(FormattedScan, LongAssignsAllEightBytes) {
    static_assert(sizeof(long) == 8, "LP64 host expected");
    long value = 0x5555555555555555L;
    ASSERT_EQ(VI_SUCCESS, scan("-1", "%ld", &value));
    EXPECT_EQ(-1L, value);
    ASSERT_EQ(VI_SUCCESS, scan("4294967296", "%ld", &value));
    EXPECT_EQ(4294967296L, value);
    // %d writes an int and nothing beyond it.
    int pair[2] = {0, 0x1234};
    ASSERT_EQ(VI_SUCCESS, scan("-5", "%d", &pair[0]));
    EXPECT_EQ(-5, pair[0]);
    EXPECT_EQ(0x1234, pair[1]);
}

TEST(FormattedScan, NumbersTextAndCounts) {
    double d = 0;
    float f = 0;
    int i = 0;
    unsigned u = 0;
    char word[8] = {};
    char c[3] = {'x', 'x', 'x'};
    std::size_t consumed = 0;
    EXPECT_EQ(VI_SUCCESS, scan("+1.2345E+01", "%lf", &d));
    EXPECT_DOUBLE_EQ(12.345, d);
    EXPECT_EQ(VI_SUCCESS, scan(" -0.5\n", "%f", &f));
    EXPECT_FLOAT_EQ(-0.5f, f);
    EXPECT_EQ(VI_SUCCESS, scan("1e", "%lf", &d));  // "e" without digits is not part of the number
    EXPECT_DOUBLE_EQ(1.0, d);
    EXPECT_EQ(VI_SUCCESS, scan("0x1F", "%i", &i));
    EXPECT_EQ(31, i);
    EXPECT_EQ(VI_SUCCESS, scan("ff", "%x", &u));
    EXPECT_EQ(255u, u);
    EXPECT_EQ(VI_ERROR_INP_PROT_VIOL, scan("-3", "%u", &u));
    EXPECT_EQ(VI_SUCCESS, scan("  abcdefghij", "%7s", word));
    EXPECT_STREQ("abcdefg", word);
    EXPECT_EQ(VI_SUCCESS, scan("ab", "%2c", c));
    EXPECT_EQ('b', c[1]);
    EXPECT_EQ('x', c[2]);  // %c stores no NUL
    EXPECT_EQ(VI_SUCCESS, scanCounted("12 34 rest", &consumed, "%d %d%n", &i, &i, &u));
    EXPECT_EQ(5u, consumed);
    EXPECT_EQ(5u, u);
    EXPECT_EQ(VI_SUCCESS, scan("]a-b", "%3[]a-]", word));  // ']' first and '-' last are members
    EXPECT_STREQ("]a-", word);
    EXPECT_EQ(VI_SUCCESS, scan("100%", "%d%%", &i));
}

TEST(FormattedScan, BadAndUnsupportedFormats) {
    int i = 0;
    char s[8];
    EXPECT_EQ(VI_ERROR_INV_FMT, scan("1", "%", &i));
    EXPECT_EQ(VI_ERROR_INV_FMT, scan("1", "%q", &i));
    EXPECT_EQ(VI_ERROR_INV_FMT, scan("abc", "%[abc", s));
    EXPECT_EQ(VI_ERROR_NSUP_FMT, scan("abc", "%lt", s));
    EXPECT_EQ(VI_ERROR_NSUP_FMT, scan("#14abcd", "%b", s));
    EXPECT_EQ(VI_ERROR_INP_PROT_VIOL, scan("x", "x%d", &i));  // literal matched, number missing
    EXPECT_EQ(VI_ERROR_INP_PROT_VIOL, scan("1", "%d,", &i));  // trailing literal missing
    EXPECT_EQ(1, i);  // outputs already assigned keep their values
}

// %t takes the rest of the message (its END included), %T up to and with the
// first line feed; a width bounds the characters, and a NUL follows them.
TEST(FormattedScan, ToEndAndToLineFeed) {
    const struct {
        const char *data;
        const char *fmt;
        const char *taken;
        std::size_t consumed;
    } rows[] = {
        {"VX1200,SN1\n", "%t", "VX1200,SN1\n", 11},
        {"VX1200,SN1\n", "%T", "VX1200,SN1\n", 11},
        {"a\nb\n", "%T", "a\n", 2},
        {"a\nb\n", "%t", "a\nb\n", 4},
        {"no line feed", "%T", "no line feed", 12},
        {"abcdef\n", "%3t", "abc", 3},
        {"ab\ncd", "%5T", "ab\n", 3},
        {"1,rest of it\n", "%*d,%t", "rest of it\n", 13},
        {"", "%t", "", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.fmt) + " on " + row.data);
        char text[32];
        std::memset(text, 'x', sizeof text);
        std::size_t consumed = 0;
        EXPECT_EQ(VI_SUCCESS, scanCounted(row.data, &consumed, row.fmt, text));
        EXPECT_STREQ(row.taken, text);
        EXPECT_EQ(row.consumed, consumed);
    }
    std::size_t consumed = 0;
    EXPECT_EQ(VI_SUCCESS, scanCounted("skip me\n", &consumed, "%*t"));
    EXPECT_EQ(8u, consumed);
}

struct PrintRow {
    const char *fmt;
    double real;
    int integer;
    const char *expected;
};

TEST(FormattedPrint, ConversionsMatchC) {
    const PrintRow rows[] = {
        {"SOUR:VOLT %.3f", 12.3456, 0, "SOUR:VOLT 12.346"},
        {"%.3f", 0.0, 0, "0.000"},
        {"%.3f", -0.0005, 0, "-0.001"},
        {"%3.2f", 1.65, 0, "1.65"},
        {"%8.2f|", -2.5, 0, "   -2.50|"},
        {"%-8.1f|", 2.5, 0, "2.5     |"},
        {"%+08.2f", 3.14159, 0, "+0003.14"},
        {"%e", 12345.678, 0, "1.234568e+04"},
        {"%G", 0.00001, 0, "1E-05"},
        {"%g", 100000.0, 0, "100000"},
        {"%f", 1.0 / 3.0, 0, "0.333333"},
    };
    for (const PrintRow &row : rows) {
        SCOPED_TRACE(row.fmt);
        std::string out;
        ASSERT_EQ(VI_SUCCESS, format(&out, row.fmt, row.real));
        EXPECT_EQ(row.expected, out);
        char c[64];
        std::snprintf(c, sizeof c, row.fmt, row.real);
        EXPECT_EQ(std::string(c), out);
    }
    const PrintRow ints[] = {
        {"CONF %d", 0, 42, "CONF 42"},
        {"%d", 0, -2147483647 - 1, "-2147483648"},
        {"%05d", 0, -42, "-0042"},
        {"%.4d", 0, 7, "0007"},
        {"%-4d|", 0, 7, "7   |"},
        {"%x", 0, 255, "ff"},
        {"%#X", 0, 255, "0XFF"},
        {"%+d", 0, 5, "+5"},
        {"%o", 0, 8, "10"},
    };
    for (const PrintRow &row : ints) {
        SCOPED_TRACE(row.fmt);
        std::string out;
        ASSERT_EQ(VI_SUCCESS, format(&out, row.fmt, row.integer));
        EXPECT_EQ(row.expected, out);
    }
}

TEST(FormattedPrint, TextLongsAndFailures) {
    std::string out = "kept:";
    ASSERT_EQ(VI_SUCCESS, format(&out, "SYST:ERR?"));
    EXPECT_EQ("kept:SYST:ERR?", out);
    out.clear();
    ASSERT_EQ(VI_SUCCESS,
              format(&out, "%s|%5s|%-3c|%.2s|%ld|%%\n", "ab", "cd", 'x', "xyz", 9000000000L));
    EXPECT_EQ("ab|   cd|x  |xy|9000000000|%\n", out);
    out.clear();
    ASSERT_EQ(VI_SUCCESS, format(&out, "%*.*f", 7, 2, 1.5));
    EXPECT_EQ("   1.50", out);
    out = "kept";
    EXPECT_EQ(VI_ERROR_INV_FMT, format(&out, "A %d %q", 1));
    EXPECT_EQ(VI_ERROR_INV_FMT, format(&out, "trailing %"));
    EXPECT_EQ(VI_ERROR_NSUP_FMT, format(&out, "%b", 1));
    EXPECT_EQ("kept", out);  // unchanged on failure
}

// A comma locale must not change the text on the wire in either direction.
TEST(FormattedIo, CommaLocaleLeavesWireTextAlone) {
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    std::string out;
    ViStatus printed = format(&out, "SOUR:VOLT %.3f", 12.3456);
    double d = 0;
    ViStatus scanned = scan("12.5", "%lf", &d);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(VI_SUCCESS, printed);
    EXPECT_EQ("SOUR:VOLT 12.346", out);
    EXPECT_EQ(VI_SUCCESS, scanned);
    EXPECT_DOUBLE_EQ(12.5, d);
}

}  // namespace
