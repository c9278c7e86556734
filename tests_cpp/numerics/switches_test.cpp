#include "numerics/switches.h"

#include <gtest/gtest.h>

namespace {

// A host may flip these; the library starts with diagnostics off and timing on.
TEST(Switches, InitialValues) {
    EXPECT_FALSE(verbose);
    EXPECT_TRUE(timing);
    EXPECT_EQ(sizeof(verbose), 1u);
    EXPECT_EQ(sizeof(timing), 1u);
}

}  // namespace
