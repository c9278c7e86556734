/*
 * Checks the samplers for weights, log-weights, keyed log-weights and Bernoulli outcomes, each of
 * which returns an outcome together with the negative log of its probability. Three kinds of
 * evidence are combined: inputs that leave one possible outcome, single draws predicted by
 * replaying a copy of the generator, and frequencies over 100000 draws. Each test seeds its own
 * generator, so its draws do not depend on which other tests run, and a statistical bound that
 * holds once holds again on the next run.
 */
#include "numerics/samplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "chi_square.h"

namespace {

using tarvo::Rng;
using tarvo_test::chi_square_critical_1e9;
using tarvo_test::chi_square_statistic;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kLn2 = std::log(2.0);
const double kLn3 = std::log(3.0);

// The chosen entry has probability 1, so the second value is compared exactly with zero; a result
// of -0.0, which is what -log(1) gives, also passes.
TEST(SampleWeights, DegenerateWeightsAlwaysPickTheOnlyCandidate) {
    Rng rng(1);
    for (int i = 0; i < 1000; ++i) {
        const auto [index, neg_log_p] = tarvo::sample_weights(rng, {1.0, 0.0});
        ASSERT_EQ(index, 0);
        ASSERT_EQ(neg_log_p, 0.0);
    }
    // Zero weights stand on both sides of the positive one, so neither a leading nor a trailing
    // zero may be picked. The weight 5 also shows that the input need not sum to 1: 5/5 is still
    // exactly 1.
    for (int i = 0; i < 1000; ++i) {
        const auto [index, neg_log_p] = tarvo::sample_weights(rng, {0.0, 0.0, 5.0, 0.0});
        ASSERT_EQ(index, 2);
        ASSERT_EQ(neg_log_p, 0.0);
    }
    const auto [index, neg_log_p] = tarvo::sample_weights(rng, {0.25});
    EXPECT_EQ(index, 0);
    EXPECT_EQ(neg_log_p, 0.0);
}

// One uniform draw u per call; with equal halves, index 0 exactly when u <= 1/2.
TEST(SampleWeights, EqualWeightsSplitAtOneHalf) {
    Rng rng(2);
    for (int i = 0; i < 2000; ++i) {
        // The copy must be taken before the sampler runs, so that it yields the very u the sampler
        // is about to consume.
        Rng copy = rng;
        const double u = tarvo::uniform_random(copy);
        const auto [index, neg_log_p] = tarvo::sample_weights(rng, {2.0, 2.0});
        ASSERT_EQ(index, u <= 0.5 ? 0 : 1) << "u=" << u;
        ASSERT_DOUBLE_EQ(neg_log_p, kLn2);
        // Equal generator states afterwards prove that the sampler advanced the generator exactly
        // as far as one uniform draw does.
        ASSERT_EQ(rng, copy);
    }
}

// The weights sum to 10, so they normalise to the listed probabilities and the expected counts are
// 10000, 20000, 30000 and 40000.
TEST(SampleWeights, GoodnessOfFit) {
    const std::vector<double> weights = {1.0, 2.0, 3.0, 4.0};
    const std::vector<double> probabilities = {0.1, 0.2, 0.3, 0.4};
    Rng rng(3);
    std::vector<long> counts(weights.size(), 0);
    for (int i = 0; i < 100000; ++i) {
        const auto [index, neg_log_p] = tarvo::sample_weights(rng, weights);
        const auto k = static_cast<std::size_t>(index);
        ++counts[k];
        ASSERT_NEAR(neg_log_p, -std::log(probabilities[k]), 1e-15);
    }
    // Four cells with a fixed total leave 3 degrees of freedom.
    EXPECT_LT(chi_square_statistic(counts, probabilities), chi_square_critical_1e9(3));
}

// Shared by the sequence and map forms: log-weights 0 and ln 3 choose the
// second with probability 3/4. 6.1 standard errors of the frequency bound the
// check (two-sided tail 1e-9).
void expect_three_to_one(const std::vector<int>& outcomes, int heavy) {
    const double n = static_cast<double>(outcomes.size());
    double hits = 0.0;
    for (const int o : outcomes) {
        hits += o == heavy ? 1.0 : 0.0;
    }
    // For 100000 outcomes the allowed deviation is 6.1 * sqrt(0.1875 / 100000), about 0.0084.
    EXPECT_NEAR(hits / n, 0.75, 6.1 * std::sqrt(0.75 * 0.25 / n));
}

TEST(SampleLogWeights, ChoosesProportionallyToExpOfLogWeight) {
    Rng rng(4);
    std::vector<int> outcomes;
    for (int i = 0; i < 100000; ++i) {
        // exp(0) = 1 and exp(ln 3) = 3 sum to 4, hence the probabilities 1/4 and 3/4.
        const auto [index, neg_log_p] = tarvo::sample_log_weights(rng, {0.0, kLn3});
        // Checked first because the next line treats an index other than 1 as the light entry.
        ASSERT_TRUE(index == 0 || index == 1);
        ASSERT_NEAR(neg_log_p, index == 1 ? -std::log(0.75) : -std::log(0.25), 1e-15);
        outcomes.push_back(index);
    }
    expect_three_to_one(outcomes, 1);
}

TEST(SampleLogWeights, LargeAndInfiniteLogWeights) {
    Rng rng(5);
    for (int i = 0; i < 1000; ++i) {
        // Shifted far beyond what exp can represent: only the differences count.
        const auto [index, neg_log_p] = tarvo::sample_log_weights(rng, {1000.0, 1000.0 + kLn3});
        // Looser than 1e-15 because doubles near 1000 are about 1.1e-13 apart, so 1000 + ln 3 is
        // already rounded before the sampler sees it.
        ASSERT_NEAR(neg_log_p, index == 1 ? -std::log(0.75) : -std::log(0.25), 1e-12);
        // A log-weight of -infinity is never chosen.
        const auto [only, zero] = tarvo::sample_log_weights(rng, {-kInf, -700.0, -kInf});
        // The lone finite entry holds the whole mass, however small exp(-700) is.
        ASSERT_EQ(only, 1);
        ASSERT_EQ(zero, 0.0);
    }
}

TEST(SampleLogWeightsMap, ReturnsTheKeyOfTheChosenEntry) {
    const std::unordered_map<int, double> log_weights = {{7, 0.0}, {42, kLn3}};
    // The map's entries are passed in its iteration order.
    std::vector<int> keys;
    std::vector<double> values;
    for (const auto& [key, value] : log_weights) {
        keys.push_back(key);
        values.push_back(value);
    }
    Rng rng(6);
    // Both generators start equal and run in lockstep: the map form has to consume the same draws
    // as the sequence form on the same values, or the keys soon disagree.
    Rng copy = rng;
    std::vector<int> outcomes;
    for (int i = 0; i < 100000; ++i) {
        const auto [key, neg_log_p] = tarvo::sample_log_weights_map(rng, log_weights);
        const auto [index, expected_neg_log_p] = tarvo::sample_log_weights(copy, values);
        ASSERT_EQ(key, keys[static_cast<std::size_t>(index)]);
        ASSERT_EQ(neg_log_p, expected_neg_log_p);
        outcomes.push_back(key);
    }
    expect_three_to_one(outcomes, 42);

    // With a single entry the answer must be its key, -5, and not its position 0.
    const std::unordered_map<int, double> one_entry = {{-5, -3.2}};
    const auto [single, zero] = tarvo::sample_log_weights_map(rng, one_entry);
    EXPECT_EQ(single, -5);
    EXPECT_EQ(zero, 0.0);
}

TEST(SampleBernoulli, CertainOutcomes) {
    Rng rng(7);
    for (int i = 0; i < 1000; ++i) {
        const auto one = tarvo::sample_bernoulli(rng, 1.0);
        ASSERT_EQ(one.first, 1);
        ASSERT_EQ(one.second, 0.0);
        const auto zero = tarvo::sample_bernoulli(rng, 0.0);
        ASSERT_EQ(zero.first, 0);
        ASSERT_EQ(zero.second, 0.0);
    }
}

// One uniform draw u per call; the outcome is 1 exactly when p > u.
TEST(SampleBernoulli, OneWhenProbabilityExceedsUniformDraw) {
    Rng rng(8);
    for (const double p : {0.01, 0.3, 0.5, 0.999}) {
        SCOPED_TRACE("p=" + std::to_string(p));
        long ones = 0;
        constexpr int kDraws = 100000;
        for (int i = 0; i < kDraws; ++i) {
            Rng copy = rng;
            const double u = tarvo::uniform_random(copy);
            const auto [outcome, neg_log_p] = tarvo::sample_bernoulli(rng, p);
            ASSERT_EQ(outcome, p > u ? 1 : 0);
            // Compared exactly, so the reported value must be the log of the chosen outcome's own
            // probability, rounded the same way as here.
            ASSERT_EQ(neg_log_p, outcome == 1 ? -std::log(p) : -std::log(1.0 - p));
            ASSERT_EQ(rng, copy);
            ones += outcome;
        }
        // The bound follows the spread of each p: about 0.0019 for p = 0.01 and 0.0096 for p =
        // 0.5.
        EXPECT_NEAR(static_cast<double>(ones) / kDraws, p, 6.1 * std::sqrt(p * (1.0 - p) / kDraws));
    }
}

}  // namespace
