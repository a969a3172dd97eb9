// The one rule by which an exception becomes a status at a C entry point.
#include "platform/c_boundary.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

constexpr ViStatus kOutOfMemory = VI_ERROR_ALLOC;

TEST(CBoundary, StatusesPassAndExceptionsBecomeStatuses) {
    EXPECT_EQ(VI_SUCCESS, vtx_boundary<kOutOfMemory>([] { return VI_SUCCESS; }));
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, vtx_boundary<kOutOfMemory>([] { return VI_SUCCESS_MAX_CNT; }));
    EXPECT_EQ(VI_ERROR_TMO, vtx_boundary<kOutOfMemory>([] { return VI_ERROR_TMO; }));
    EXPECT_EQ(kOutOfMemory,
              vtx_boundary<kOutOfMemory>([]() -> ViStatus { throw std::bad_alloc(); }));
    EXPECT_EQ(VI_ERROR_SYSTEM_ERROR,
              vtx_boundary<kOutOfMemory>([]() -> ViStatus { throw std::runtime_error("x"); }));
    EXPECT_EQ(VI_ERROR_SYSTEM_ERROR, vtx_boundary<kOutOfMemory>([]() -> ViStatus { throw 7; }));
}

}  // namespace
