/*
 * Checks what a fit result derives from its stored samples: the state of least description length,
 * the coincidence shares of node pairs, the consensus partition, the co-membership entropies and
 * the summary statistics. Small worked tables fix the answers for ties, NaN and relabelled
 * partitions, while random partitions are compared with plain counts over node pairs. The
 * remaining tests cover refusals, such as a result without samples, a sample of the wrong length
 * or a share out of range, and long queries that are told to stop.
 */
#include "results/fit_result.h"
#include "results/query_interrupted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarvo::FitResult;
using tarvo::FitSummary;
using tarvo::SampleState;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets just these three fields and leaves the others at their defaults. The group count is stored
// as given and not derived from the labels, so the summary tests can pair the partition {0} with a
// count of 1000003.
SampleState sample(std::vector<int> partition, double description_length = 0.0,
                   int num_groups = 0) {
    SampleState s;
    s.partition = std::move(partition);
    s.description_length = description_length;
    s.num_groups = num_groups;
    return s;
}

FitResult result_of(int num_nodes, std::vector<SampleState> samples) {
    return FitResult(num_nodes, std::move(samples));
}

// ---------------------------------------------------------------------------
// Minimum description length

struct BestCase {
    // Used as the test name suffix, so it must be unique within its suite and limited to letters,
    // digits and underscores; the same holds for the other case types here.
    const char* id;
    std::vector<double> lengths;
    // Also indexes lengths in the test, so it must be below their number.
    std::uint64_t best;
};

class FitResultBest : public testing::TestWithParam<BestCase> {};

// Sample k holds the partition [k, k] so that the chosen sample is visible.
TEST_P(FitResultBest, FirstStrictlySmallestWinsAndNaNNeverDoes) {
    const BestCase& c = GetParam();
    std::vector<SampleState> samples;
    for (std::size_t k = 0; k < c.lengths.size(); ++k) {
        samples.push_back(sample({static_cast<int>(k), static_cast<int>(k)}, c.lengths[k]));
    }
    const FitResult result = result_of(2, std::move(samples));
    EXPECT_EQ(result.best_index(), c.best);
    const double expected_value = c.lengths[c.best];
    // NaN differs from itself, so an equality check could not confirm it. This branch is reached
    // when sample 0 is NaN and stays chosen.
    if (std::isnan(expected_value)) {
        EXPECT_TRUE(std::isnan(result.mdl_value()));
    } else {
        EXPECT_EQ(result.mdl_value(), expected_value);
    }
    const int label = static_cast<int>(c.best);
    EXPECT_EQ(result.mdl_partition(), (std::vector<int>{label, label}));
}

// The expectations match a scan that starts at sample 0 and moves on a strict less-than. In {4,
// NaN, 3}, NaN < 4 is false and 3 < 4 then picks index 2. In {NaN, 1, 0} no number compares less
// than NaN, so index 0 stays.
INSTANTIATE_TEST_SUITE_P(
    Lengths, FitResultBest,
    testing::Values(BestCase{"tie_goes_to_earliest", {5.0, 3.0, 3.0, 4.0}, 1},
                    BestCase{"single", {7.5}, 0},
                    BestCase{"last_is_smallest", {2.0, 1.0, 0.5}, 2},
                    BestCase{"nan_in_the_middle", {4.0, kNaN, 3.0}, 2},
                    BestCase{"nan_later_never_wins", {4.0, kNaN}, 0},
                    BestCase{"nan_first_keeps_index_0", {kNaN, 1.0, 0.0}, 0},
                    BestCase{"negative_infinity", {1.0, -std::numeric_limits<double>::infinity()}, 1}),
    [](const testing::TestParamInfo<BestCase>& param_info) {
        return std::string(param_info.param.id);
    });

// ---------------------------------------------------------------------------
// Lowest state over the samples and the chains' starts

struct LowestCase {
    const char* id;
    std::vector<double> sample_lengths;
    std::vector<double> start_lengths;
    // Index into the samples, or into the starts when `is_start`; -1: none.
    int lowest;
    // Not checked when lowest is -1, as there is then no state to describe.
    bool is_start;
};

class FitResultLowest : public testing::TestWithParam<LowestCase> {};

// Sample k holds the partition [k, k] and start k the partition [-1 - k, -1 - k],
// so that the chosen state is visible; the queries over samples ignore starts.
TEST_P(FitResultLowest, SampleWinsATieAndNaNNeverWinsOverANumber) {
    const LowestCase& c = GetParam();
    std::vector<SampleState> samples;
    for (std::size_t k = 0; k < c.sample_lengths.size(); ++k) {
        samples.push_back(sample({static_cast<int>(k), static_cast<int>(k)}, c.sample_lengths[k]));
    }
    FitResult result = result_of(2, std::move(samples));
    // Copied before the starts are added, as the baseline that shows they do not influence the
    // queries over samples.
    const FitResult samples_only = result;
    for (std::size_t k = 0; k < c.start_lengths.size(); ++k) {
        const int label = -1 - static_cast<int>(k);
        // Negative labels keep the starts distinguishable from the samples, whose labels begin at
        // 0.
        result.starts.push_back(sample({label, label}, c.start_lengths[k]));
    }
    // Asked after the last push_back, since growing the vector may move its elements and leave the
    // returned pointer dangling.
    const tarvo::LowestState lowest = result.lowest_state();
    if (c.lowest < 0) {
        EXPECT_EQ(lowest.state, nullptr);
        return;
    }
    const auto index = static_cast<std::size_t>(c.lowest);
    EXPECT_EQ(lowest.is_start, c.is_start);
    // Comparing addresses requires the answer to point at the element stored in the result, not at
    // an equal copy. It also tells apart two starts of equal length.
    EXPECT_EQ(lowest.state, c.is_start ? &result.starts[index] : &result.samples[index]);
    EXPECT_EQ(result.best_index(), samples_only.best_index());
    EXPECT_EQ(result.mdl_partition(), samples_only.mdl_partition());
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Unlike best_index, this query lets a number displace a leading NaN: with samples {NaN, 6} and
// start 7 it picks sample 1, where best_index stays at 0. Only when every length is NaN does the
// first sample remain.
INSTANTIATE_TEST_SUITE_P(
    Lengths, FitResultLowest,
    testing::Values(LowestCase{"start_below_every_sample", {5.0, 4.0}, {4.5, 3.0}, 1, true},
                    LowestCase{"sample_below_every_start", {5.0, 2.0}, {4.5, 3.0}, 1, false},
                    LowestCase{"tie_goes_to_the_sample", {5.0, 3.0}, {3.0}, 1, false},
                    LowestCase{"tie_between_starts_to_the_first", {5.0}, {3.0, 3.0}, 0, true},
                    LowestCase{"nan_start_never_wins", {5.0}, {kNaN}, 0, false},
                    LowestCase{"start_beats_a_nan_sample", {kNaN}, {7.0}, 0, true},
                    LowestCase{"number_beats_a_first_nan_sample", {kNaN, 6.0}, {7.0}, 1, false},
                    LowestCase{"all_nan_keeps_the_first_sample", {kNaN}, {kNaN}, 0, false},
                    LowestCase{"starts_without_samples", {}, {2.0, 1.0}, 1, true},
                    LowestCase{"samples_without_starts", {2.0, 1.0}, {}, 1, false},
                    LowestCase{"negative_infinity_start", {1.0}, {-kInf}, 0, true},
                    LowestCase{"neither", {}, {}, -1, false}),
    [](const testing::TestParamInfo<LowestCase>& param_info) {
        return std::string(param_info.param.id);
    });

// ---------------------------------------------------------------------------
// Coincidence matrix and consensus partition

struct ConsensusCase {
    // The expected consensus lists the labels of the chosen sample as stored, without renumbering,
    // so {3, 3} is not the same answer as {0, 0}.
    const char* id;
    int num_nodes;
    std::vector<std::vector<int>> partitions;
    // Holds num_nodes squared entries, the share of samples that join i and j being at i *
    // num_nodes + j.
    std::vector<double> coincidence;  // row-major
    std::vector<int> consensus;
};

class FitResultConsensus : public testing::TestWithParam<ConsensusCase> {};

TEST_P(FitResultConsensus, CoincidenceAndConsensus) {
    const ConsensusCase& c = GetParam();
    std::vector<SampleState> samples;
    for (const auto& partition : c.partitions) {
        samples.push_back(sample(partition));
    }
    const FitResult result = result_of(c.num_nodes, std::move(samples));
    const std::vector<double> matrix = result.coincidence_matrix();
    // Stops the test on a size mismatch, because the loop below indexes both vectors by the same
    // k.
    ASSERT_EQ(matrix.size(), c.coincidence.size());
    for (std::size_t k = 0; k < matrix.size(); ++k) {
        EXPECT_NEAR(matrix[k], c.coincidence[k], 1e-15) << "entry " << k;
    }
    EXPECT_EQ(result.consensus_partition(), c.consensus);
}

constexpr double kThird = 1.0 / 3.0;

// A sample's cost sums 1 - 2 * share over the pairs it joins. In "majority", the pair (0, 1) has
// share 2/3 and costs -1/3, while (1, 2) has share 1/3 and costs 1/3, so {0, 0, 1} wins. In
// "singletons_beat_a_lone_join", joining all three nodes costs 3 * (1 - 2/3) = 1, against 0 for
// joining none.
INSTANTIATE_TEST_SUITE_P(
    Worked, FitResultConsensus,
    testing::Values(
        // Both costs are 0 (1 - 2 * 0.5 for the one joined pair): the first wins.
        ConsensusCase{"two_samples_equal_cost",
                      3,
                      {{0, 0, 1}, {0, 1, 1}},
                      {1.0, 0.5, 0.0, 0.5, 1.0, 0.5, 0.0, 0.5, 1.0},
                      {0, 0, 1}},
        // Costs -1/3, -1/3 and 1/3.
        ConsensusCase{"majority",
                      3,
                      {{0, 0, 1}, {0, 0, 1}, {0, 1, 1}},
                      {1.0, 2 * kThird, 0.0, 2 * kThird, 1.0, kThird, 0.0, kThird, 1.0},
                      {0, 0, 1}},
        // A later, strictly better sample replaces the first.
        ConsensusCase{"later_sample_wins",
                      3,
                      {{0, 1, 1}, {0, 0, 1}, {0, 0, 1}},
                      {1.0, 2 * kThird, 0.0, 2 * kThird, 1.0, kThird, 0.0, kThird, 1.0},
                      {0, 0, 1}},
        // The same grouping under other labels; labels come back as stored.
        ConsensusCase{"relabelled_copies", 2, {{0, 0}, {1, 1}}, {1.0, 1.0, 1.0, 1.0}, {0, 0}},
        ConsensusCase{"relabelled_copies_first_labels_kept",
                      2,
                      {{3, 3}, {0, 0}},
                      {1.0, 1.0, 1.0, 1.0},
                      {3, 3}},
        // Every singleton partition costs 0 and joining costs more.
        ConsensusCase{"singletons_beat_a_lone_join",
                      3,
                      {{0, 1, 2}, {0, 1, 2}, {0, 0, 0}},
                      {1.0, kThird, kThird, kThird, 1.0, kThird, kThird, kThird, 1.0},
                      {0, 1, 2}},
        ConsensusCase{"one_node", 1, {{4}, {0}}, {1.0}, {4}},
        // Every exact cost is -1/3, yet summing the rounded shares 1/3 and 2/3
        // made the second sample look cheaper: exact costs tie, the first wins.
        ConsensusCase{"exact_tie_that_rounding_used_to_split",
                      3,
                      {{2, 2, 2}, {0, 2, 2}, {2, 2, 1}},
                      {1.0, 2 * kThird, kThird, 2 * kThird, 1.0, 2 * kThird, kThird, 2 * kThird, 1.0},
                      {2, 2, 2}}),
    [](const testing::TestParamInfo<ConsensusCase>& param_info) {
        return std::string(param_info.param.id);
    });

TEST(FitResult, CoincidenceMatrixIsSymmetricWithUnitDiagonal) {
    const std::vector<std::vector<int>> partitions = {
        {0, 1, 0, 2, 1}, {1, 1, 0, 0, 2}, {0, 0, 0, 0, 0}, {2, 1, 0, 1, 2}, {0, 1, 2, 3, 4}};
    std::vector<SampleState> samples;
    for (const auto& p : partitions) {
        samples.push_back(sample(p));
    }
    const FitResult result = result_of(5, std::move(samples));
    const std::vector<double> m = result.coincidence_matrix();
    ASSERT_EQ(m.size(), 25u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(m[i * 5 + i], 1.0, 1e-15);
        for (int j = 0; j < 5; ++j) {
            int together = 0;
            for (const auto& p : partitions) {
                // Labels are compared within one partition only, since they carry no meaning
                // across samples. Nodes 0 and 2 share a label in the first and third partitions,
                // which gives 2/5 = 0.4.
                together += p[i] == p[j] ? 1 : 0;
            }
            EXPECT_NEAR(m[i * 5 + j], together / 5.0, 1e-15) << i << "," << j;
            // Exact on purpose: the mirrored entries must be the same double, not merely close.
            EXPECT_EQ(m[i * 5 + j], m[j * 5 + i]);
        }
    }
}

// Random partitions: the consensus is the first sample of least exact Binder
// cost, counted pair by pair, the sparse pairs are the matrix's entries at or
// above the share asked for (refused past max_pairs), and each node's entropy
// is the mean of its pairs' binary entropies.
TEST(FitResult, ConsensusPairsAndEntropyAgreeWithPairByPairCounts) {
    std::mt19937 generator(7);
    for (int round = 0; round < 40; ++round) {
        // Gives 2 to 10 nodes and 1 to 6 samples in changing combinations. Two nodes is the least
        // for which the entropy's division by n - 1 is defined.
        const int n = 2 + round % 9;
        const int count = 1 + round % 6;
        // Every fourth round draws from two labels only, which makes large groups and frequent
        // ties; the others allow up to n groups.
        std::uniform_int_distribution<int> label(0, round % 4 == 0 ? 1 : n - 1);
        std::vector<SampleState> samples;
        for (int t = 0; t < count; ++t) {
            std::vector<int> partition(static_cast<std::size_t>(n));
            for (int& b : partition) {
                // Every fifth round shifts the labels by 1000, so an implementation may not assume
                // that labels are smaller than the number of nodes.
                b = round % 5 == 0 ? label(generator) + 1000 : label(generator);
            }
            samples.push_back(sample(partition));
        }
        // The samples are passed as a copy because the counts below still need them.
        const FitResult result = result_of(n, samples);
        // Only entries with i < j are filled; later lookups must put the smaller node first.
        std::vector<long long> together(static_cast<std::size_t>(n * n), 0);
        for (const SampleState& s : samples) {
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) {
                    together[static_cast<std::size_t>(i * n + j)] += s.partition[i] == s.partition[j];
                }
            }
        }
        std::size_t chosen = 0;
        long long best = 0;
        for (std::size_t c = 0; c < samples.size(); ++c) {
            long long cost = 0;  // times S
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) {
                    if (samples[c].partition[i] == samples[c].partition[j]) {
                        // Scaling by the sample count keeps the cost in integers, so ties are
                        // exact. With 3 samples and a pair joined in 2 of them the term is 3 - 4 =
                        // -1, which stands for -1/3.
                        cost += count - 2 * together[static_cast<std::size_t>(i * n + j)];
                    }
                }
            }
            // The first sample is taken unconditionally, as its cost may exceed the initial 0. The
            // strict comparison then leaves a tie with the earlier sample.
            if (c == 0 || cost < best) {
                best = cost;
                chosen = c;
            }
        }
        EXPECT_EQ(result.consensus_partition(), samples[chosen].partition) << "round " << round;

        // The smallest nonzero share here is 1/6, so 1e-9 keeps each pair that met at least once,
        // and 1.0 keeps the pairs joined in all samples. 2/3 tests the boundary: 2 of 3 and 4 of 6
        // round to the same double as the threshold and must be included.
        for (const double min_share : {1e-9, 0.5, 2.0 / 3.0, 1.0}) {
            const tarvo::CoincidencePairs pairs = result.coincidence_pairs(min_share);
            std::vector<std::tuple<int, int, double>> expected;
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) {
                    // A single division of two integers, so the exact comparison below asks the
                    // query for the same correctly rounded quotient.
                    const double share =
                        static_cast<double>(together[static_cast<std::size_t>(i * n + j)]) / count;
                    if (share >= min_share) {
                        expected.emplace_back(i, j, share);
                    }
                }
            }
            std::vector<std::tuple<int, int, double>> got;
            // Vectors compare element by element, so the query must also return its pairs ordered
            // by first and then second node, with the first the smaller.
            for (std::size_t k = 0; k < pairs.first.size(); ++k) {
                got.emplace_back(pairs.first[k], pairs.second[k], pairs.share[k]);
            }
            EXPECT_EQ(got, expected) << "round " << round << ", share " << min_share;
            // A limit equal to the number of pairs is still allowed, including a limit of 0 when
            // no pair qualifies.
            EXPECT_EQ(result.coincidence_pairs(min_share, expected.size()).share.size(),
                      expected.size());
            // One below the count must be refused. Without the guard, 0 - 1 would wrap to the
            // largest size and set no limit at all.
            if (!expected.empty()) {
                EXPECT_THROW(result.coincidence_pairs(min_share, expected.size() - 1),
                             std::invalid_argument);
            }
        }

        const std::vector<double> entropy = result.co_membership_entropy();
        ASSERT_EQ(entropy.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            double bits = 0.0;
            for (int j = 0; j < n; ++j) {
                // Ordering the two nodes reaches the filled half of the table. For j == i this
                // reads an unused zero, which the condition below skips.
                const long long both = together[static_cast<std::size_t>(std::min(i, j) * n +
                                                                          std::max(i, j))];
                const double p = static_cast<double>(both) / count;
                // Shares of 0 and 1 carry no entropy and are skipped, as 0 * log2(0) would
                // evaluate to NaN and spoil the sum.
                if (j != i && p > 0.0 && p < 1.0) {
                    // Measured in bits: a pair joined in half of the samples adds -(0.5 * -1 + 0.5
                    // * -1) = 1.
                    bits -= p * std::log2(p) + (1 - p) * std::log2(1 - p);
                }
            }
            // The mean runs over the n - 1 other nodes, so a node's value lies between 0 and 1.
            EXPECT_NEAR(entropy[static_cast<std::size_t>(i)], bits / (n - 1), 1e-12)
                << "round " << round << ", node " << i;
        }
    }
}

// One group of many nodes: enough meetings that the long queries ask whether
// to stop, and stop when told.
TEST(FitResult, LongQueriesStopWhenAsked) {
    constexpr int kNodes = 400;
    // 400 * 399 / 2 = 79800. All of these pairs are joined in each of the 40 samples, so they pass
    // the threshold and just fit the limit used below.
    constexpr std::size_t kPairs = kNodes * (kNodes - 1) / 2;
    std::vector<SampleState> samples(40, sample(std::vector<int>(kNodes, 0)));
    const FitResult result = result_of(kNodes, std::move(samples));
    int asked = 0;
    // Counts how often it is asked and always answers false, because the incremented counter is
    // never negative. Returning true would mean stop.
    const std::function<bool()> carry_on = [&asked] { return ++asked < 0; };
    EXPECT_EQ(result.coincidence_pairs(0.5, kPairs, carry_on).share.size(), kPairs);
    // Every share is exactly 1, so the entropies are exact zeros and need no tolerance.
    EXPECT_EQ(result.co_membership_entropy(carry_on), std::vector<double>(kNodes, 0.0));
    EXPECT_EQ(result.consensus_partition(carry_on), std::vector<int>(kNodes, 0));
    // The counter runs on across all three queries. That each of them asks is shown by the throws
    // below, where the first answer is already to stop.
    EXPECT_GE(asked, 3);
    const std::function<bool()> stop = [] { return true; };
    EXPECT_THROW(result.coincidence_pairs(0.5, kPairs, stop), tarvo::QueryInterrupted);
    EXPECT_THROW(result.co_membership_entropy(stop), tarvo::QueryInterrupted);
    EXPECT_THROW(result.consensus_partition(stop), tarvo::QueryInterrupted);
}

TEST(FitResult, CoincidencePairsRefuseSharesOutsideTheUnitInterval) {
    const FitResult result = result_of(2, {sample({0, 0})});
    // The accepted interval is open at 0 and closed at 1, as the random rounds above use 1.0. NaN
    // needs care: it fails both "<= 0" and "> 1", so a check written as those two comparisons
    // would let it through.
    for (const double min_share : {0.0, -0.5, 1.5, kNaN}) {
        EXPECT_THROW(result.coincidence_pairs(min_share), std::invalid_argument) << min_share;
    }
}

TEST(FitResult, ConsensusRefusesASampleWithoutOneLabelPerNode) {
    // The short sample comes second, so looking at the first alone is not enough. Building the
    // result accepts it; the refusal comes from the query.
    const FitResult result = result_of(3, {sample({0, 0, 1}), sample({0, 1})});
    EXPECT_THROW(result.consensus_partition(), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Without samples

// Queries that average over the samples refuse: an empty answer or zeros
// would read as certainty. What describes the samples (none) answers.
TEST(FitResult, WithoutSamplesAveragesRefuseAndDescriptionsAnswer) {
    const FitResult result = result_of(3, {});
    // Each name doubles as text that the error message must contain, so rewording a message means
    // changing it here too.
    const std::vector<std::pair<const char*, std::function<void()>>> averages = {
        {"coincidence matrix", [&] { result.coincidence_matrix(); }},
        {"coincidence pairs", [&] { result.coincidence_pairs(0.5); }},
        {"consensus partition", [&] { result.consensus_partition(); }},
        {"co-membership entropy", [&] { result.co_membership_entropy(); }},
    };
    for (const auto& [what, query] : averages) {
        // Caught by hand because the message is inspected as well as the type.
        try {
            query();
            // Records the failure without leaving the loop, so the remaining queries are still
            // tried.
            ADD_FAILURE() << what << " answered without samples";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("holds no samples"), std::string::npos);
            EXPECT_NE(std::string(error.what()).find(what), std::string::npos) << error.what();
        }
    }
    // Index 0 is returned although there is no sample 0, so a caller has to check for samples
    // before using it as an index.
    EXPECT_EQ(result.best_index(), 0u);
    EXPECT_TRUE(std::isnan(result.mdl_value()));
    EXPECT_TRUE(result.mdl_partition().empty());
    const FitSummary summary = result.summary();
    // The count is a true 0, while the averages are NaN so that they cannot be mistaken for
    // measured zeros.
    EXPECT_EQ(summary.num_samples, 0);
    EXPECT_TRUE(std::isnan(summary.mean_num_groups));
    EXPECT_TRUE(std::isnan(summary.var_num_groups));
    EXPECT_TRUE(std::isnan(summary.mean_description_length));
    EXPECT_TRUE(std::isnan(summary.best_description_length));
}

// There are samples here, so the queries answer with empty vectors instead of refusing as they do
// for a result without samples.
TEST(FitResult, ZeroNodesGiveAnEmptyCoincidenceMatrix) {
    const FitResult result = result_of(0, {sample({}), sample({})});
    EXPECT_TRUE(result.coincidence_matrix().empty());
    EXPECT_TRUE(result.consensus_partition().empty());
}

// ---------------------------------------------------------------------------
// Summary statistics

struct SummaryCase {
    const char* id;
    std::vector<int> groups;
    std::vector<double> lengths;
    double mean_groups;
    // The variance divides by the number of samples, not by one less: for {2, 2, 5} the mean is 3
    // and (1 + 1 + 4) / 3 = 2.
    double var_groups;
    double mean_length;  // NaN when a length is NaN
    double best_length;
};

class FitResultSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(FitResultSummary, Statistics) {
    const SummaryCase& c = GetParam();
    std::vector<SampleState> samples;
    for (std::size_t k = 0; k < c.groups.size(); ++k) {
        samples.push_back(sample({0}, c.lengths[k], c.groups[k]));
    }
    const FitSummary s = result_of(1, std::move(samples)).summary();
    EXPECT_EQ(s.num_samples, static_cast<std::int64_t>(c.groups.size()));
    EXPECT_DOUBLE_EQ(s.mean_num_groups, c.mean_groups);
    EXPECT_NEAR(s.var_num_groups, c.var_groups, 1e-12);
    // Checked separately because the tolerance above would accept a tiny negative value such as
    // -1e-13, whose square root is NaN.
    EXPECT_GE(s.var_num_groups, 0.0);
    if (std::isnan(c.mean_length)) {
        EXPECT_TRUE(std::isnan(s.mean_description_length));
    } else {
        EXPECT_DOUBLE_EQ(s.mean_description_length, c.mean_length);
    }
    EXPECT_EQ(s.best_description_length, c.best_length);
}

// In the last case the NaN length spreads to the mean, yet the best length is 6. This differs from
// mdl_value, which stays NaN when sample 0 is NaN.
INSTANTIATE_TEST_SUITE_P(
    Worked, FitResultSummary,
    testing::Values(SummaryCase{"two_two_five", {2, 2, 5}, {10.0, 4.0, 7.0}, 3.0, 2.0, 7.0, 4.0},
                    SummaryCase{"single_sample", {4}, {-2.5}, 4.0, 0.0, -2.5, -2.5},
                    // Equal large counts: rounding must not leave a negative variance.
                    SummaryCase{"constant_large",
                                {1000003, 1000003, 1000003},
                                {1.0, 1.0, 1.0},
                                1000003.0,
                                0.0,
                                1.0,
                                1.0},
                    SummaryCase{"nan_lengths_skipped_by_best",
                                {1, 3},
                                {kNaN, 6.0},
                                2.0,
                                1.0,
                                kNaN,
                                6.0}),
    [](const testing::TestParamInfo<SummaryCase>& param_info) {
        return std::string(param_info.param.id);
    });

// ---------------------------------------------------------------------------
// Training degrees

TEST(FitResult, SetTrainingDegreesCopiesAndSelfAssignmentKeepsThem) {
    FitResult result = result_of(3, {});
    EXPECT_TRUE(result.training_degrees.empty());
    std::vector<double> degrees = {1.0, 2.5, 0.0};
    result.set_training_degrees(degrees);
    // Changing the source afterwards must not reach the result, which holds its own copy.
    degrees[0] = 99.0;
    EXPECT_EQ(result.training_degrees, (std::vector<double>{1.0, 2.5, 0.0}));
    // Source and destination are the same vector here, so emptying the destination before copying
    // would lose the values.
    result.set_training_degrees(result.training_degrees);
    EXPECT_EQ(result.training_degrees, (std::vector<double>{1.0, 2.5, 0.0}));
}

}  // namespace
