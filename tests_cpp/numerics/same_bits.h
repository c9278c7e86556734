#pragma once

#include <gtest/gtest.h>

#include <cstring>

// Bitwise equality: a cached or tabled evaluation must reproduce its direct
// counterpart exactly, NaN and signed zeros included, or seeded chains drift.
inline void expect_same_bits(double cached, double direct) {
    EXPECT_EQ(std::memcmp(&cached, &direct, sizeof(double)), 0) << cached << " vs " << direct;
}
