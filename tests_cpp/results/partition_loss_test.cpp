/*
 * Compares the expected loss of a candidate partition with slow reference formulas that work on
 * the raw labels, pair by pair or through counted cells. The tested function gets the same labels
 * after grouping, so label values, negative or large, must not affect the result. A second test
 * fixes the terms and scales from which such losses can be summed cell by cell.
 */
#include "results/partition_loss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "results/label_groups.h"

namespace {

using tarvo::LabelGroups;
using tarvo::PartitionLoss;

// The node count comes from the vector itself, so the length check in label_groups cannot fail
// here.
LabelGroups groups(const std::vector<int>& labels) {
    return tarvo::label_groups(labels, static_cast<int>(labels.size()), 0);
}

// Entropy in bits of the labels, or of the pairs of labels of two partitions.
double entropy_bits(const std::vector<int>& a, const std::vector<int>& b) {
    std::map<std::pair<int, int>, int> counts;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Passing one vector as both arguments fills only cells (x, x), which reduces the joint
        // entropy to the entropy of that vector.
        ++counts[{a[i], b[i]}];
    }
    double h = 0.0;
    for (const auto& [cell, n] : counts) {
        const double p = static_cast<double>(n) / static_cast<double>(a.size());
        // Only pairs that occur are in the map, so p is above zero and the logarithm stays finite.
        h -= p * std::log2(p);
    }
    return h;
}

// Meila's definition: VI = H(a) + H(b) - 2 I(a, b) = 2 H(a, b) - H(a) - H(b).
double vi_bits(const std::vector<int>& a, const std::vector<int>& b) {
    // For four nodes all together against all apart, H(a, b) = 2, H(a) = 0 and H(b) = 2, giving 2
    // * 2 - 0 - 2 = 2 bits.
    return 2.0 * entropy_bits(a, b) - entropy_bits(a, a) - entropy_bits(b, b);
}

// The share of the pairs of nodes that one partition joins and the other splits.
double binder_share(const std::vector<int>& a, const std::vector<int>& b) {
    const std::size_t n = a.size();
    int disagree = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            disagree += (a[i] == a[j]) != (b[i] == b[j]);
        }
    }
    // A single node has no pairs, and the guard avoids 0 / 0.
    return n > 1 ? disagree / (n * (n - 1) / 2.0) : 0.0;
}

struct LossCase {
    const char* id;
    std::vector<int> candidate;
    std::vector<std::vector<int>> samples;
};

// GoogleTest finds this by argument-dependent lookup and prints the id instead of the raw bytes of
// the case.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.id; }

class ExpectedLoss : public testing::TestWithParam<LossCase> {};

TEST_P(ExpectedLoss, IsTheMeanOfTheLossAgainstEachSample) {
    const LossCase& c = GetParam();
    std::vector<LabelGroups> samples;
    double vi = 0.0;
    double binder = 0.0;
    for (const std::vector<int>& sample : c.samples) {
        samples.push_back(groups(sample));
        vi += vi_bits(c.candidate, sample) / static_cast<double>(c.samples.size());
        binder += binder_share(c.candidate, sample) / static_cast<double>(c.samples.size());
    }
    const LabelGroups candidate = groups(c.candidate);
    // The reference adds up logarithms, so it gets a wider tolerance than the Binder share below,
    // which rests on whole pair counts.
    EXPECT_NEAR(expected_loss(PartitionLoss::variation_of_information, candidate, samples), vi,
                1e-12);
    EXPECT_NEAR(expected_loss(PartitionLoss::binder, candidate, samples), binder, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectedLoss,
    testing::Values(LossCase{"one_node", {7}, {{3}, {0}}},
                    LossCase{"equal_partitions", {0, 0, 1, 1}, {{5, 5, -2, -2}}},
                    LossCase{"all_together_against_all_apart", {0, 0, 0, 0}, {{0, 1, 2, 3}}},
                    LossCase{"all_apart_against_all_together", {0, 1, 2, 3}, {{1, 1, 1, 1}}},
                    LossCase{"mixed",
                             {0, 0, 1, 1, 2, 2, 2},
                             {{0, 1, 0, 1, 0, 1, 2}, {4, 4, 4, 9, 9, 9, 9}, {0, 0, 1, 1, 2, 2, 2}}},
                    LossCase{"labels_beyond_the_node_count",
                             {100, -1, 100, 5, 5},
                             {{0, 1, 2, 3, 4}, {10, 10, 20, 20, 10}}}),
    [](const testing::TestParamInfo<LossCase>& param) { return param.param.id; });

TEST(CellTerm, ScalesToBitsAndToTheShareOfPairs) {
    const tarvo::CellTerm vi(PartitionLoss::variation_of_information, 4);
    // An empty cell counts as zero; evaluating 0 * log(0) directly would give NaN.
    EXPECT_DOUBLE_EQ(vi(0), 0.0);
    EXPECT_DOUBLE_EQ(vi(4), 4.0 * std::log(4.0));
    // A step is the growth of the term when a cell gains one node: from 1 to 2 it is 2 ln 2 - 1 ln
    // 1 = 2 ln 2.
    EXPECT_DOUBLE_EQ(vi.step(1), 2.0 * std::log(2.0));
    // The scale divides by the node count and turns natural logarithms into bits: 4 ln 4 / (4 ln
    // 2) = 2.
    EXPECT_DOUBLE_EQ(vi.scale(), 1.0 / (4.0 * std::log(2.0)));
    const tarvo::CellTerm binder(PartitionLoss::binder, 4);
    EXPECT_DOUBLE_EQ(binder(3), 9.0);
    EXPECT_DOUBLE_EQ(binder.step(0), 1.0);
    // With squared sizes, all together against all apart gives 16 + 4 - 2 * 4 = 12, and 12 / 12 is
    // the full share of pairs.
    EXPECT_DOUBLE_EQ(binder.scale(), 1.0 / 12.0);
    // One node would make the divisor 1 * 0, so the scale has to be zero rather than infinite.
    EXPECT_EQ(tarvo::CellTerm(PartitionLoss::binder, 1).scale(), 0.0);
}

}  // namespace
