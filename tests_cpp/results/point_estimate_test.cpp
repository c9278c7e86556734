/*
 * Tests the search for a partition with a small expected loss against a set of samples. For six
 * and seven nodes the true minimum comes from visiting all partitions, with or without the rule on
 * single nodes, and the search result is held against it. On larger input, where that is out of
 * reach, the tests check repeatability, the bound set by the starting partitions, and
 * interruption. Most samples come from a seeded generator that scatters nodes around one known
 * partition, while the tests of fitted results write their records by hand.
 */
#include "results/point_estimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "results/fit_result.h"
#include "results/label_groups.h"
#include "results/partition_loss.h"
#include "results/query_interrupted.h"

namespace {

using tarvo::LabelGroups;
using tarvo::PartitionLoss;
using tarvo::PointEstimateSettings;

// Samples scattered around the partition {0, 1, 2}, {3, 4}, {5, ...}: each
// node takes a label drawn from [0, n) with probability `noise`.
std::vector<LabelGroups> scattered_samples(int n, int count, double noise, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // The standard fixes the output of mt19937 but not the algorithm of the distributions, so
    // another standard library may draw other samples from the same seed.
    std::bernoulli_distribution scatter(noise);
    std::uniform_int_distribution<int> any_label(0, n - 1);
    std::vector<LabelGroups> samples;
    for (int s = 0; s < count; ++s) {
        std::vector<int> labels(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // A scattered node may draw its own label again, so it moves less often than noise
            // says: with n = 6 and noise 0.9 the chance is 0.9 * 5 / 6 = 0.75. The second draw
            // happens only for scattered nodes, so changing the noise also shifts the later random
            // numbers.
            labels[static_cast<std::size_t>(i)] =
                scatter(rng) ? any_label(rng) : (i < 3 ? 0 : i < 5 ? 1 : 2);
        }
        // The size before the push is the index of this sample, which label_groups uses to name it
        // in an error.
        samples.push_back(tarvo::label_groups(labels, n, samples.size()));
    }
    return samples;
}

// Whether no node forms a group of its own unless it is alone in at least
// `share` of the samples.
bool keeps_singleton_rule(const LabelGroups& partition, const std::vector<LabelGroups>& samples,
                          double share) {
    for (std::size_t g = 0; g < partition.num_groups(); ++g) {
        // The distance between neighbouring starts is the group size; only groups of one node fall
        // under the rule.
        if (partition.starts[g + 1] - partition.starts[g] != 1) {
            continue;
        }
        const int node = partition.order[partition.starts[g]];
        int alone = 0;
        for (const LabelGroups& sample : samples) {
            const int k = sample.group_of[static_cast<std::size_t>(node)];
            // The comparison yields 0 or 1, so this counts the samples in which the node is alone
            // in its group.
            alone += sample.starts[static_cast<std::size_t>(k) + 1] -
                         sample.starts[static_cast<std::size_t>(k)] ==
                     1;
        }
        // Reaching the share exactly is enough: at 0.5, 12 samples require 6 and 3 samples require
        // 2. At share 0 nothing is rejected.
        if (alone < share * static_cast<double>(samples.size())) {
            return false;
        }
    }
    return true;
}

// The least expected loss over every partition of n nodes (that keeps the
// singleton rule at `share`, 0 for all), visited as restricted growth
// strings (Bell(7) = 877 of them).
double least_expected_loss(PartitionLoss loss, const std::vector<LabelGroups>& samples, int n,
                           double share = 0.0) {
    // In a restricted growth string a label is at most one above the largest label before it, so
    // each partition appears once. All zeros, the single group, comes first.
    std::vector<int> labels(static_cast<std::size_t>(n), 0);
    std::vector<int> most(static_cast<std::size_t>(n), 0);  // max label of labels[0..i]
    double least = std::numeric_limits<double>::infinity();
    int visited = 0;
    while (true) {
        const LabelGroups groups = tarvo::label_groups(labels, n, 0);
        // With two or more nodes the single group has no lone node and passes at any share, so
        // least ends finite.
        if (keeps_singleton_rule(groups, samples, share)) {
            least = std::min(least, tarvo::expected_loss(loss, groups, samples));
        }
        ++visited;
        int i = n - 1;
        // Finds the last position that can still grow, skipping those already one above the
        // largest label to their left. For n = 3 the order is 000, 001, 010, 011, 012, after which
        // i reaches 0 and the loop ends.
        while (i > 0 && labels[static_cast<std::size_t>(i)] >
                            most[static_cast<std::size_t>(i) - 1]) {
            --i;
        }
        if (i == 0) {
            break;
        }
        ++labels[static_cast<std::size_t>(i)];
        most[static_cast<std::size_t>(i)] =
            std::max(most[static_cast<std::size_t>(i) - 1], labels[static_cast<std::size_t>(i)]);
        // Positions to the right restart at zero, and their running maximum must follow the new
        // prefix, or the next scan would compare against stale values.
        for (int j = i + 1; j < n; ++j) {
            labels[static_cast<std::size_t>(j)] = 0;
            most[static_cast<std::size_t>(j)] = most[static_cast<std::size_t>(i)];
        }
    }
    // Indexed by n, so n may be at most 7. The count includes partitions turned down by the rule
    // and guards the enumeration itself: a skipped partition could make least too large.
    const int bell[] = {1, 1, 2, 5, 15, 52, 203, 877};
    EXPECT_EQ(visited, bell[n]);
    return least;
}

struct EnumeratedCase {
    // Owns its text because the ids are assembled at run time; a const char* would dangle.
    std::string id;
    int num_nodes;
    int num_samples;
    double noise;
    std::uint32_t seed;
    PartitionLoss loss;
};

void PrintTo(const EnumeratedCase& c, std::ostream* os) { *os << c.id; }

class PointEstimateEnumerated : public testing::TestWithParam<EnumeratedCase> {};

// From random allocations alone and from the samples alone, the search ends
// at the least expected loss over all partitions.
TEST_P(PointEstimateEnumerated, ReachesTheLeastExpectedLossOfAllPartitions) {
    const EnumeratedCase& c = GetParam();
    const auto samples = scattered_samples(c.num_nodes, c.num_samples, c.noise, c.seed);
    const double least = least_expected_loss(c.loss, samples, c.num_nodes);
    PointEstimateSettings random_only;
    random_only.loss = c.loss;
    random_only.seed = c.seed;
    std::vector<std::vector<int>> sample_starts;
    for (const LabelGroups& sample : samples) {
        sample_starts.push_back(sample.group_of);
    }
    PointEstimateSettings from_samples = random_only;
    // With no random starts, the supplied sample partitions are the only starting points, so each
    // of the two runs exercises one kind of start alone.
    from_samples.random_starts = 0;
    for (const auto& [starts, settings] :
         {std::make_pair(std::vector<std::vector<int>>{}, random_only),
          std::make_pair(sample_starts, from_samples)}) {
        const tarvo::PointEstimate found = search_point_estimate(samples, starts, settings);
        const LabelGroups groups = tarvo::label_groups(found.partition, c.num_nodes, 0);
        // Regrouping changes nothing only if the returned labels are already numbered by first
        // appearance.
        EXPECT_EQ(groups.group_of, found.partition) << "groups in order of first appearance";
        // Recomputing the loss from the returned partition catches drift in the value the search
        // reports.
        EXPECT_DOUBLE_EQ(found.expected_loss, tarvo::expected_loss(c.loss, groups, samples));
        EXPECT_NEAR(found.expected_loss, least, 1e-12);
    }
}

// Builds 2 losses * 2 sizes * 3 noise levels * 2 sample counts = 24 cases, shared by the
// parameterized test and the singleton test.
std::vector<EnumeratedCase> enumerated_cases() {
    std::vector<EnumeratedCase> cases;
    // Indexed by the value of the enumerator, so the names must stay in the order of the enum.
    const char* names[] = {"vi", "binder"};
    for (const PartitionLoss loss : {PartitionLoss::variation_of_information, PartitionLoss::binder}) {
        for (const int n : {6, 7}) {
            for (const double noise : {0.2, 0.5, 0.9}) {
                for (const int count : {3, 12}) {
                    // The seed follows from the position, running from 11 to 34; a case inserted
                    // in the middle changes the samples of those after it.
                    const auto seed = static_cast<std::uint32_t>(cases.size() + 11);
                    // Test names allow no decimal point, so noise is written times ten, as in
                    // vi_n6_noise2_S3.
                    cases.push_back({std::string(names[static_cast<int>(loss)]) + "_n" +
                                         std::to_string(n) + "_noise" +
                                         std::to_string(static_cast<int>(noise * 10)) + "_S" +
                                         std::to_string(count),
                                     n, count, noise, seed, loss});
                }
            }
        }
    }
    return cases;
}

// Under the rule on single nodes (half of the samples, or all of them) the
// estimate keeps the rule in every case, ends at the least expected loss of
// the partitions that keep it in nearly every case (a greedy search cannot
// open a group for two nodes that may not stand alone), and reports a loss
// without the rule that is no larger than its own and no smaller than the
// least over all partitions.
TEST(PointEstimate, UnderTheSingletonRuleKeepsItAndReachesItsLeastLossNearlyAlways) {
    int cases = 0;
    int least_reached = 0;
    for (const EnumeratedCase& c : enumerated_cases()) {
        const auto samples = scattered_samples(c.num_nodes, c.num_samples, c.noise, c.seed);
        const double least_of_all = least_expected_loss(c.loss, samples, c.num_nodes);
        for (const double share : {0.5, 1.0}) {
            SCOPED_TRACE(c.id + " share " + std::to_string(share));
            PointEstimateSettings settings;
            settings.loss = c.loss;
            settings.seed = c.seed;
            settings.singleton_share = share;
            std::vector<std::vector<int>> sample_starts;
            for (const LabelGroups& sample : samples) {
                sample_starts.push_back(sample.group_of);
            }
            const tarvo::PointEstimate found =
                search_point_estimate(samples, sample_starts, settings);
            const LabelGroups groups = tarvo::label_groups(found.partition, c.num_nodes, 0);
            EXPECT_TRUE(keeps_singleton_rule(groups, samples, share));
            const double least = least_expected_loss(c.loss, samples, c.num_nodes, share);
            // The partition keeps the rule, so its loss cannot lie below the constrained minimum
            // except by rounding.
            EXPECT_GE(found.expected_loss, least - 1e-12);
            ++cases;
            // Adds one when the minimum is reached within rounding; misses are tallied here
            // instead of failing the single case.
            least_reached += found.expected_loss <= least + 1e-12;
            EXPECT_LE(found.unconstrained_loss, found.expected_loss);
            EXPECT_GE(found.unconstrained_loss, least_of_all - 1e-12);
        }
    }
    // 24 cases at two shares each; this keeps the threshold below meaningful if the list of cases
    // changes.
    EXPECT_EQ(cases, 48);
    // Leaves room for at most three misses in 48. The number depends on the drawn samples, so new
    // seeds or cases may need it measured again.
    EXPECT_GE(least_reached, 45);
}

INSTANTIATE_TEST_SUITE_P(
    SmallGraphs, PointEstimateEnumerated, testing::ValuesIn(enumerated_cases()),
    [](const testing::TestParamInfo<EnumeratedCase>& param) { return param.param.id; });

TEST(PointEstimate, SameSeedSameAnswerAndNeverWorseThanItsStarts) {
    const int n = 60;
    const auto samples = scattered_samples(n, 40, 0.6, 3);
    std::vector<std::vector<int>> starts{samples[0].group_of, samples[17].group_of};
    for (const PartitionLoss loss : {PartitionLoss::variation_of_information, PartitionLoss::binder}) {
        PointEstimateSettings settings;
        settings.loss = loss;
        settings.seed = 8;
        const tarvo::PointEstimate first = search_point_estimate(samples, starts, settings);
        const tarvo::PointEstimate again = search_point_estimate(samples, starts, settings);
        EXPECT_EQ(first.partition, again.partition);
        // Compared exactly, without tolerance, because equal seeds must lead through the same
        // arithmetic.
        EXPECT_EQ(first.expected_loss, again.expected_loss);
        for (const auto& start : starts) {
            EXPECT_LE(first.expected_loss,
                      tarvo::expected_loss(loss, tarvo::label_groups(start, n, 0), samples));
        }
    }
}

TEST(PointEstimate, OfIdenticalSamplesIsTheirPartitionAtNoLoss) {
    std::vector<tarvo::SampleState> records(5);
    for (tarvo::SampleState& record : records) {
        // Labels 4, 9 and 2 are neither dense nor sorted, so the expected answer {0, 0, 1, 1, 1,
        // 2} also shows the renumbering.
        record.partition = {4, 4, 9, 9, 9, 2};
    }
    const tarvo::FitResult result(6, records);
    for (const PartitionLoss loss : {PartitionLoss::variation_of_information, PartitionLoss::binder}) {
        PointEstimateSettings settings;
        settings.loss = loss;
        const tarvo::PointEstimate found = result.point_estimate(settings);
        EXPECT_EQ(found.partition, (std::vector<int>{0, 0, 1, 1, 1, 2}));
        EXPECT_EQ(found.expected_loss, 0.0);
        // One group for all must cost something: the samples join 1 + 3 = 4 of the 15 pairs, so
        // the Binder share is 11 / 15.
        EXPECT_EQ(result.expected_loss({0, 0, 0, 0, 0, 0}, loss) > 0.0, true);
    }
}

TEST(PointEstimate, RefusesResultsWithoutSamplesOrPartitionsOfAnotherLength) {
    // With no samples there is nothing to average over, so the query must throw rather than return
    // a number.
    const tarvo::FitResult empty(3, {});
    EXPECT_THROW(empty.point_estimate({}), std::invalid_argument);
    std::vector<tarvo::SampleState> records(1);
    records[0].partition = {0, 1, 1};
    const tarvo::FitResult result(3, records);
    EXPECT_THROW(result.expected_loss({0, 1}, PartitionLoss::binder), std::invalid_argument);
}

TEST(PointEstimate, StopsWhenAsked) {
    const auto samples = scattered_samples(2000, 200, 0.5, 1);
    int asked = 0;
    // Answers yes from the first call on and counts the calls.
    const std::function<bool()> stop_now = [&asked] { return ++asked > 0; };
    EXPECT_THROW(search_point_estimate(samples, {}, {}, stop_now), tarvo::QueryInterrupted);
    // Exactly one call shows both that the search asked and that it stopped at the first yes.
    EXPECT_EQ(asked, 1);
}

}  // namespace
