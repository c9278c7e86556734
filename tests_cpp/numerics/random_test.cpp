#include "numerics/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "chi_square.h"

namespace {

using tarvo::Rng;
using tarvo_test::chi_square_critical_1e9;
using tarvo_test::chi_square_statistic;

// Reference conversions written directly from their definitions, run on a
// second generator with the same seed as the one under test.

// (w1 + w2 2^32) 2^-64 from two successive outputs, kept below 1.
double reference_uniform(std::mt19937& g) {
    const double w1 = static_cast<double>(g());
    const double w2 = static_cast<double>(g());
    const double c = (w1 + w2 * 4294967296.0) * std::ldexp(1.0, -64);
    return c >= 1.0 ? 1.0 - std::ldexp(1.0, -53) : c;
}

// Lemire's method for n = hi - lo + 1 values: the 64-bit product x * n of an
// output x maps x to floor(x n / 2^32) in [0, n). Each result has either
// floor(2^32 / n) or one more preimage; rejecting the x whose low 32 bits of
// the product are below 2^32 mod n leaves exactly floor(2^32 / n) for each.
// The library computes 2^32 mod n only when the low part is below n (the
// "nearly divisionless" form), which accepts and rejects the same outputs, so
// both consume the stream identically. With n = 2^32 every output is a result.
int reference_uniform_int(std::mt19937& g, int lo, int hi) {
    const std::int64_t span = static_cast<std::int64_t>(hi) - static_cast<std::int64_t>(lo);
    const std::uint64_t n = static_cast<std::uint64_t>(span) + 1;
    if (n == (std::uint64_t{1} << 32)) {
        return static_cast<int>(static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(g()));
    }
    const std::uint64_t reject_below = (std::uint64_t{1} << 32) % n;
    for (;;) {
        const std::uint64_t product = static_cast<std::uint64_t>(g()) * n;
        if ((product & 0xFFFFFFFFu) >= reject_below) {
            return static_cast<int>(static_cast<std::int64_t>(lo) +
                                    static_cast<std::int64_t>(product >> 32));
        }
    }
}

// Marsaglia's polar method: x and y uniform on (-1, 1), x first, until the
// point lies inside the unit disc and is not the origin; the deviate is built
// from y and the one from x is dropped.
double reference_normal(std::mt19937& g) {
    for (;;) {
        const double x = 2.0 * reference_uniform(g) - 1.0;
        const double y = 2.0 * reference_uniform(g) - 1.0;
        const double r2 = x * x + y * y;
        if (r2 <= 1.0 && r2 != 0.0) {
            return y * std::sqrt(-2.0 * std::log(r2) / r2);
        }
    }
}

TEST(Rng, IsStandardMersenneTwister) {
    Rng rng(5489);
    EXPECT_EQ(rng(), 3499211612u);
    // The C++ standard's check value: the 10000th output of the default seed.
    Rng standard_check;
    standard_check.discard(9999);
    EXPECT_EQ(standard_check(), 4123659995u);
}

TEST(UniformRandom, IsTwoOutputConversionBitForBit) {
    {
        Rng rng(5489);
        std::mt19937 reference(5489);
        const double w1 = static_cast<double>(reference());
        const double w2 = static_cast<double>(reference());
        ASSERT_EQ(w1, 3499211612.0);
        EXPECT_EQ(tarvo::uniform_random(rng), (w1 + w2 * 4294967296.0) * std::ldexp(1.0, -64));
    }
    for (const std::uint32_t seed : {1u, 42u, 4294967295u}) {
        SCOPED_TRACE("seed=" + std::to_string(seed));
        Rng rng(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 10000; ++i) {
            const double u = tarvo::uniform_random(rng);
            ASSERT_EQ(u, reference_uniform(reference)) << "draw " << i;
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
        }
        EXPECT_EQ(rng, reference);  // exactly two outputs per draw
    }
}

struct IntRange {
    const char* id;
    int lo;
    int hi;
};

class UniformIntRange : public testing::TestWithParam<IntRange> {};

TEST_P(UniformIntRange, MatchesLemireReference) {
    const IntRange& r = GetParam();
    Rng rng(2024);
    std::mt19937 reference(2024);
    for (int i = 0; i < 20000; ++i) {
        const int value = tarvo::uniform_int(rng, r.lo, r.hi);
        ASSERT_EQ(value, reference_uniform_int(reference, r.lo, r.hi)) << "draw " << i;
        ASSERT_GE(value, r.lo);
        ASSERT_LE(value, r.hi);
    }
    EXPECT_EQ(rng, reference);  // same outputs consumed, rejections included
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, UniformIntRange,
    testing::Values(IntRange{"zero_to_zero", 0, 0}, IntRange{"five_to_five", 5, 5},
                    IntRange{"minus3_to_3", -3, 3}, IntRange{"zero_to_9", 0, 9},
                    IntRange{"max_only", INT_MAX, INT_MAX},
                    // 3 * 2^30 values: a quarter of all outputs is rejected.
                    IntRange{"three_quarter_range", INT_MIN, (1 << 30) - 1},
                    IntRange{"upper_half", 0, INT_MAX}, IntRange{"lower_half", INT_MIN, -1},
                    IntRange{"full_32_bits", INT_MIN, INT_MAX}),
    [](const testing::TestParamInfo<IntRange>& case_info) {
        return std::string(case_info.param.id);
    });

TEST(UniformInt, FullRangeUsesTheOutputItself) {
    Rng rng(99);
    std::mt19937 reference(99);
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t x = reference();
        ASSERT_EQ(tarvo::uniform_int(rng, INT_MIN, INT_MAX), static_cast<int>(INT_MIN + x));
    }
}

TEST(UniformInt, GoodnessOfFit) {
    constexpr int kDraws = 100000;
    {
        // Every value of a small range equally often.
        Rng rng(7);
        std::vector<long> counts(7, 0);
        for (int i = 0; i < kDraws; ++i) {
            ++counts[static_cast<std::size_t>(tarvo::uniform_int(rng, -3, 3) + 3)];
        }
        EXPECT_LT(chi_square_statistic(counts, std::vector<double>(7, 1.0 / 7.0)),
                  chi_square_critical_1e9(6));
    }
    {
        // With 3 * 2^30 values, multiply-and-shift without rejection would give
        // every third value two preimages, so the offsets modulo 3 would come
        // out as 1/2, 1/4, 1/4 instead of 1/3 each.
        Rng rng(8);
        std::vector<long> counts(3, 0);
        for (int i = 0; i < kDraws; ++i) {
            const int value = tarvo::uniform_int(rng, INT_MIN, (1 << 30) - 1);
            const std::int64_t offset = static_cast<std::int64_t>(value) - INT_MIN;
            ++counts[static_cast<std::size_t>(offset % 3)];
        }
        EXPECT_LT(chi_square_statistic(counts, std::vector<double>(3, 1.0 / 3.0)),
                  chi_square_critical_1e9(2));
    }
}

TEST(StandardNormal, IsMarsagliaPolarOnTheSameStream) {
    for (const std::uint32_t seed : {5489u, 3u, 123456789u}) {
        SCOPED_TRACE("seed=" + std::to_string(seed));
        Rng rng(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 10000; ++i) {
            ASSERT_EQ(tarvo::standard_normal(rng), reference_normal(reference)) << "draw " << i;
        }
        // Four outputs per attempt and no deviate kept back between calls.
        EXPECT_EQ(rng, reference);
    }
}

TEST(StandardNormal, GoodnessOfFit) {
    // Bins between these edges, with probabilities from the normal CDF
    // Phi(z) = erfc(-z / sqrt 2) / 2.
    const std::vector<double> edges = {-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0};
    std::vector<double> probabilities;
    double below = 0.0;
    for (const double e : edges) {
        const double cdf = 0.5 * std::erfc(-e / std::sqrt(2.0));
        probabilities.push_back(cdf - below);
        below = cdf;
    }
    probabilities.push_back(1.0 - below);

    constexpr int kDraws = 100000;
    Rng rng(11);
    std::vector<long> counts(probabilities.size(), 0);
    double sum = 0.0;
    double sum_of_squares = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        const double z = tarvo::standard_normal(rng);
        std::size_t bin = 0;
        while (bin < edges.size() && z > edges[bin]) {
            ++bin;
        }
        ++counts[bin];
        sum += z;
        sum_of_squares += z * z;
    }
    EXPECT_LT(chi_square_statistic(counts, probabilities), chi_square_critical_1e9(7));
    // Mean and variance within 6.1 standard errors (two-sided tail 1e-9).
    const double mean = sum / kDraws;
    const double variance = sum_of_squares / kDraws - mean * mean;
    EXPECT_LT(std::fabs(mean), 6.1 / std::sqrt(kDraws));
    EXPECT_LT(std::fabs(variance - 1.0), 6.1 * std::sqrt(2.0 / kDraws));
}

// A stream mixing every kind of draw, so that any shared state between
// generators would show up as a difference.
std::vector<double> mixed_stream(std::uint32_t seed) {
    Rng rng(seed);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        values.push_back(tarvo::uniform_random(rng));
        values.push_back(tarvo::standard_normal(rng));
        values.push_back(tarvo::uniform_int(rng, -5, 1000));
    }
    return values;
}

TEST(Rng, SameSeedOnTwoThreadsGivesIdenticalStreams) {
    const std::vector<double> sequential = mixed_stream(31337);
    std::vector<double> first;
    std::vector<double> second;
    std::thread a([&first] { first = mixed_stream(31337); });
    std::thread b([&second] { second = mixed_stream(31337); });
    a.join();
    b.join();
    EXPECT_EQ(first, sequential);
    EXPECT_EQ(second, sequential);
    EXPECT_NE(mixed_stream(31338), sequential);
}

}  // namespace
