// The driver's pure conversions of reply text, and its wire-text formatting.
#include "driver/reply_parse.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "driver/wire_text.h"
#include "tests/unit/driver/comma_locale.h"

namespace {

// The lenient form takes the longest number at the start, after any white space, and gives 0 when
// there is none. An exponent without digits is dropped, so "1e+" is 1; a comma ends the number, so
// "1,5" is 1; "inf" is no number, and "0x10" stops after its first 0.
TEST(ReplyParse, RealRepliesConvertLeniently) {
    struct Row {
        const char *reply;
        double expected;
    } rows[] = {
        {"+1.234E+01\n", 12.34},
        {"12.346\n", 12.346},
        {"  -0.5", -0.5},
        {"", 0.0},
        {"abc", 0.0},
        {"7V", 7.0},
        {".25", 0.25},
        {"5.", 5.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"-", 0.0},
        {".", 0.0},
        {"2.5e-3xyz", 0.0025},
        {"\t\r\n3", 3.0},
        {"1,5", 1.0},
        {"inf", 0.0},
        {"0x10", 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_DOUBLE_EQ(vtx4000_parse_real(row.reply), row.expected);
    }
    // Out-of-range exponents are not errors: too large gives infinity with the sign kept, too
    // small gives 0.
    EXPECT_EQ(vtx4000_parse_real("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(vtx4000_parse_real("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(vtx4000_parse_real("1e-999"), 0.0);
}

// The fraction is dropped, not rounded, and a value beyond 32 bits stops at the nearest limit
// instead of wrapping. The lowest limit is written as a subtraction because 2147483648 by itself
// does not fit an int.
TEST(ReplyParse, IntegerRepliesConvertLeniently) {
    struct Row {
        const char *reply;
        ViInt32 expected;
    } rows[] = {
        {"2\n", 2},
        {"2.9", 2},
        {" -17x", -17},
        {"+3", 3},
        {"", 0},
        {"x1", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(vtx4000_parse_int(row.reply), row.expected);
    }
}

// The strict forms tell "no number" apart from 0 and leave the value alone.
TEST(ReplyParse, StrictFormsFindANumberOrLeaveTheValueAlone) {
    // The two flags differ only for ".5", which is a real number but has no digit that an integer
    // could start with.
    struct Row {
        const char *reply;
        bool real, integer;
    } rows[] = {
        {"+1.234E+01\n", true, true}, {"12.3V", true, true}, {"0\n", true, true},
        {" -0.0", true, true},        {".5", true, false},   {"", false, false},
        {"\n", false, false},         {"   ", false, false}, {"-", false, false},
        {".", false, false},          {"inf", false, false}, {"\xb0\xc5", false, false},
        {"V12", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply);
        ViReal64 real = -99.0;
        EXPECT_EQ(vtx4000_scan_real(row.reply, &real), row.real);
        // A number that is found must equal the lenient result, so the two forms cannot drift
        // apart; otherwise the starting value has to survive.
        EXPECT_EQ(real, row.real ? vtx4000_parse_real(row.reply) : -99.0);
        ViInt32 integer = -7;
        EXPECT_EQ(vtx4000_scan_int(row.reply, &integer), row.integer);
        EXPECT_EQ(integer, row.integer ? vtx4000_parse_int(row.reply) : -7);
    }
}

// The first field only has to begin with the maker's name in its exact letter case, so a longer
// name passes. Four non-empty fields are required and further ones are allowed.
TEST(ReplyParse, IdentityCheckNeedsFourFieldsFromTheMaker) {
    struct Row {
        const char *reply;
        bool accepted;
    } rows[] = {
        {"Veltrix Co,VX1200-40-30,SN1,1.07\n", true},
        {"Veltrix Corporation,VX1200,SN1,1.07\n", true},  // longer first field
        {"Veltrix Co,VX1200,SN1,1.07,extra\n", true},     // five fields
        {"VELTRIX CO,VX1200,SN1,1.07\n", false},          // letter case
        {"veltrix co,VX1200,SN1,1.07\n", false},
        {"Veltrix C,VX1200,SN1,1.07\n", false},  // shorter than the maker's name
        {"VELTRIX,VX1200-40-30", false},         // two fields (the default)
        {"Veltrix Co,VX1200,SN1", false},        // three fields
        {"Veltrix Co,,SN1,1.07\n", false},       // an empty field
        {"Veltrix Co,VX1200,SN1,", false},       // empty last field
        {",,,", false},
        {"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(vtx4000_identity_accepted(row.reply), row.accepted);
    }
}

// Fields count from 0, and one that is missing gives an empty string. An empty field also hides
// those after it: ",VX1200" at index 1 gives "" and not the model.
TEST(ReplyParse, IdentityFieldsAreCutAndBounded) {
    struct Row {
        const char *reply;
        std::size_t index;
        std::string expected;
    } rows[] = {
        {"Veltrix Co,VX1200-40-30,SN1,1.07\n", 0, "Veltrix Co"},
        {"Veltrix Co,VX1200-40-30,SN1,1.07\n", 1, "VX1200-40-30"},
        {"VELTRIX,VX1200-40-30\n", 1, "VX1200-40-30\n"},  // runs to the end, line end kept
        {"VELTRIX", 0, "VELTRIX"},
        {"VELTRIX", 1, ""},
        {",VX1200", 1, ""},
        {"VELTRIX,,SN", 1, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply);
        // Filled beforehand, so an empty result shows that the function wrote it.
        char field[512] = "unchanged";
        vtx4000_identity_field(row.reply, row.index, field, sizeof field);
        EXPECT_EQ(field, row.expected);
    }

    // Two bounds apply. A field stops at 256 characters even when the buffer has room for all 300,
    // and a smaller buffer wins: 8 bytes hold 7 characters and the terminator.
    std::string longMaker(300, 'M');
    char field[512];
    vtx4000_identity_field((longMaker + ",model").c_str(), 0, field, sizeof field);
    EXPECT_EQ(std::string(field), std::string(256, 'M'));
    char small[8];
    vtx4000_identity_field((longMaker + ",model").c_str(), 0, small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(7, 'M'));
}

TEST(WireText, NumbersAreFixedPointAndBounded) {
    char buffer[32];
    Vtx4000Text text = vtx4000_text(buffer, sizeof buffer);
    vtx4000_text_append(&text, "SOUR:VOLT ");
    vtx4000_text_append_fixed(&text, 12.346, 3);
    EXPECT_STREQ(buffer, "SOUR:VOLT 12.346");
    // 10 characters of command and 6 of number; the terminator is not counted.
    EXPECT_EQ(text.length, 16u);

    struct Row {
        double value;
        const char *expected;
    } rows[] = {{5.0, "5.000"},
                {80.0, "80.000"},
                {-0.001, "-0.001"},
                {0.0005, "0.001"},
                {1e7, "10000000.000"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        // Starting a new text on the same buffer begins again at its front, so nothing of the
        // previous row remains.
        text = vtx4000_text(buffer, sizeof buffer);
        vtx4000_text_append_fixed(&text, row.value, 3);
        EXPECT_STREQ(buffer, row.expected);
    }

    // Room for five characters and the terminator: the command is cut to fit, and the number
    // appended to the full buffer adds nothing.
    char tiny[6];
    text = vtx4000_text(tiny, sizeof tiny);
    vtx4000_text_append(&text, "CONF:REM:SENS ");
    vtx4000_text_append_int(&text, -123);
    EXPECT_STREQ(tiny, "CONF:");
}

// Three decimals have a short path of their own: it must give exactly the
// bytes of "%.3f" for every kind of value, ties of the binary value included.
TEST(WireText, ThreeDecimalsAreExactlyPrintfs) {
    // 0.0625 and 0.1875 are exact in binary and so true ties, which go to the even digit: 0.062
    // and 0.188. The tiny negative values must keep their sign and print as -0.000.
    const double rows[] = {0.0,
                           -0.0,
                           5.0,
                           -5.0,
                           12.346,
                           -12.346,
                           0.0004,
                           -0.0004,
                           0.0005,
                           -0.0005,
                           0.0015,
                           0.0625,
                           -0.0625,
                           0.1875,
                           2.0625,
                           1.0005,
                           2.675,
                           1.2345,
                           0.0045,
                           1e-300,
                           -1e-300,
                           4.9e-324,
                           2147483.647,
                           -2147483.648,
                           999.9995,
                           999999999999.9995,
                           999999999999.9999,
                           -999999999999.9999,
                           1e12,
                           -1e12,
                           1e15,
                           1.7976931348623157e308,
                           -1.7976931348623157e308,
                           0.1 + 0.2,
                           80.0,
                           40.000000000000007};
    std::vector<double> values(std::begin(rows), std::end(rows));
    // Every exact half-thousandth near the setpoints' range and values a bit
    // either side of each, where a product rounded once would tip the wrong way.
    for (int k = -20000; k <= 20000; ++k) {
        // Runs from -19.9995 to 20.0005 in steps of 0.001. At k = 62 the half is exactly 0.0625:
        // it rounds to 0.062, but the next double above it must give 0.063.
        const double half = (k + 0.5) / 1000.0;
        values.push_back(half);
        values.push_back(std::nextafter(half, 1e300));
        values.push_back(std::nextafter(half, -1e300));
    }
    // Non-numbers are the range check's to refuse; formatted, they read as printf's.
    for (double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        values.push_back(value);
    }
    for (double value : values) {
        SCOPED_TRACE(value);
        // The largest double prints with 309 digits before the point, so a buffer of ordinary size
        // would cut both texts.
        char expected[400];
        // The reference follows LC_NUMERIC, so this comparison relies on CommaLocale restoring "C"
        // when it is destroyed.
        std::snprintf(expected, sizeof expected, "%.3f", value);
        char buffer[400];
        Vtx4000Text text = vtx4000_text(buffer, sizeof buffer);
        vtx4000_text_append_fixed(&text, value, 3);
        // Stops at the first mismatch, as more than 120,000 values are compared.
        ASSERT_STREQ(buffer, expected);
    }
}

TEST(WireText, CommaLocaleChangesNoWireText) {
    // Made before any conversion and kept to the end, so both the formatting and the parsing run
    // under the comma locale.
    vtxtest::CommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no comma locale could be made here";
    }
    char buffer[32];
    Vtx4000Text text = vtx4000_text(buffer, sizeof buffer);
    vtx4000_text_append_fixed(&text, 12.346, 3);
    EXPECT_STREQ(buffer, "12.346");
    EXPECT_DOUBLE_EQ(vtx4000_parse_real("12.346\n"), 12.346);
}

}  // namespace
