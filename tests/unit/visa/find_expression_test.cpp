// viFindRsrc's expression matcher against a table of expressions and names.
#include "platform/visa/find_expression.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool matches(const char *expr, const char *name) {
    VtxFindPattern p;
    EXPECT_EQ(VI_SUCCESS, vtxvisa_find_compile(expr, &p)) << expr;
    return vtxvisa_find_match(p, name);
}

TEST(FindExpression, MatchesWholeNamesCaseInsensitively) {
    const struct {
        const char *expr;
        const char *name;
        bool match;
    } rows[] = {
        {"?*::INSTR", "GPIB0::5::INSTR", true},
        {"?*::INSTR", "GPIB0::INTFC", false},
        {"?*", "GPIB0::INTFC", true},
        {"GPIB?*", "GPIB0::5::INSTR", true},
        {"GPIB?*", "TCPIP0::h::1::SOCKET", false},
        {"gpib?*instr", "GPIB0::5::INSTR", true},
        {"GPIB[0-9]::?*", "GPIB3::7::INSTR", true},
        {"GPIB[0-9]::?*", "GPIB12::7::INSTR", false},
        {"GPIB[0-9]+::?*", "GPIB12::7::INSTR", true},
        {"GPIB[^0]::?*", "GPIB0::7::INSTR", false},
        {"GPIB[^0]::?*", "GPIB1::7::INSTR", true},
        {"GPIB0::(5|7)::INSTR", "GPIB0::7::INSTR", true},
        {"GPIB0::(5|7)::INSTR", "GPIB0::6::INSTR", false},
        {"GPIB0::5::INSTR|?*INTFC", "GPIB0::INTFC", true},
        {"GPIB0::1*5::INSTR", "GPIB0::5::INSTR", true},    // * repeats the 1, zero times
        {"GPIB0::1*5::INSTR", "GPIB0::115::INSTR", true},  // or more
        {"GPIB0::1*5::INSTR", "GPIB0::25::INSTR", false},
        {"GPIB0::5", "GPIB0::5::INSTR", false},  // the whole name, not a prefix
        {"GPIB\\?*", "GPIB?", true},             // escaped: a literal '?'
        {"GPIB\\?*", "GPIB0", false},
        {"((GPIB))?*", "GPIB0::INTFC", true},
        {"[a-c]*x", "ABCx", true},
        {"(a*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},  // no blow-up
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.expr) + " ~ " + row.name);
        EXPECT_EQ(row.match, matches(row.expr, row.name));
    }
}

TEST(FindExpression, RefusesMalformedExpressions) {
    const std::string deep = std::string(33, '(') + "a" + std::string(33, ')');
    const std::string longest(255, 'a'), tooLong(256, 'a');
    const struct {
        std::string expr;
        ViStatus status;
    } rows[] = {
        {"", VI_ERROR_INV_EXPR},
        {"*", VI_ERROR_INV_EXPR},
        {"+GPIB", VI_ERROR_INV_EXPR},
        {"GPIB[0-9", VI_ERROR_INV_EXPR},
        {"GPIB[]", VI_ERROR_INV_EXPR},
        {"GPIB[9-0]", VI_ERROR_INV_EXPR},
        {"(GPIB", VI_ERROR_INV_EXPR},
        {"GPIB)", VI_ERROR_INV_EXPR},
        {"GPIB|", VI_ERROR_INV_EXPR},
        {"()", VI_ERROR_INV_EXPR},
        {"GPIB\\", VI_ERROR_INV_EXPR},
        {"(*)", VI_ERROR_INV_EXPR},
        {deep, VI_ERROR_INV_EXPR},
        {tooLong, VI_ERROR_INV_EXPR},
        {longest, VI_SUCCESS},
        {"?*INSTR{VI_ATTR_GPIB_PRIMARY_ADDR==5}", VI_ERROR_NSUP_OPER},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.expr);
        VtxFindPattern p;
        EXPECT_EQ(row.status, vtxvisa_find_compile(row.expr.c_str(), &p));
        if (row.status < VI_SUCCESS) {
            EXPECT_FALSE(vtxvisa_find_match(p, "GPIB0::5::INSTR"));
        }
    }
    VtxFindPattern p;
    EXPECT_EQ(VI_ERROR_INV_EXPR, vtxvisa_find_compile(nullptr, &p));
}

}  // namespace
