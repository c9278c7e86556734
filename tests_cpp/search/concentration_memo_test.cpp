#include "search/concentration_memo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::uint64_t bits_of(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// More variations than slots, asked in random order with repeats, so that
// slots are shared and values evicted and solved again: every answer has the
// bits of the solve itself, including the ends 0 (infinity) and 1 (0).
TEST(ConcentrationMemo, GivesTheSolvesOwnBitsThroughEvictions) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(1e-6, 0.999);
    std::vector<double> variations = {0.0, 1.0, -0.0};
    for (int k = 0; k < 3000; ++k) {
        variations.push_back(uniform(rng));
    }
    std::uniform_int_distribution<std::size_t> pick(0, variations.size() - 1);
    tarvo::ConcentrationMemo memo;
    for (int k = 0; k < 20000; ++k) {
        const double v = variations[pick(rng)];
        ASSERT_EQ(bits_of(memo(v)), bits_of(tarvo::concentration_of_variation(v))) << v;
    }
}

}  // namespace
