// The search's direct-mapped memo tables: through evictions, every answer has
// the bits of the function it remembers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "search/concentration_memo.h"
#include "search/degree_share_table.h"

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

// Far more (edge ends, size, concentration) keys than slots, asked in random
// order with repeats: every answer has the bits of degree_group_share itself,
// at concentrations on both sides of the multinomial limit and for keys that
// differ only in the concentration.
TEST(DegreeShareTable, GivesTheSharesOwnBitsThroughEvictions) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> ends(0, 400);
    std::uniform_int_distribution<int> size(1, 60);
    const double concentrations[] = {0.05, 0.5, 3.0, 1e9, std::nextafter(0.5, 1.0)};
    std::uniform_int_distribution<int> which(0, 4);
    tarvo::DegreeShareTable table;
    for (int k = 0; k < 50000; ++k) {
        const int e = ends(rng), n = size(rng);
        const double c = concentrations[which(rng)];
        ASSERT_EQ(bits_of(table(e, n, c)), bits_of(tarvo::degree_group_share(e, n, c)))
            << e << ' ' << n << ' ' << c;
    }
}

}  // namespace
