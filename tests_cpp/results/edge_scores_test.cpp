// Scores of candidate links: each equals the held-out score of the single
// unit edge, for every pair, over samples that exercise every branch of the
// block and degree terms; and every rejected request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "results/fit_result.h"

namespace {

using tarvo::Edge;
using tarvo::FitResult;
using tarvo::SampleState;

// Seven nodes; training edges with a self-loop and weights above 1.
const std::vector<Edge> kTraining = {{0, 1, 2.0}, {1, 2, 1.0}, {0, 2, 1.0}, {3, 4, 1.0},
                                     {4, 5, 3.0}, {2, 3, 1.0}, {5, 5, 2.0}, {5, 6, 1.0}};
constexpr int kNodes = 7;

// Builds a sample whose block counts agree with kTraining. The group count is the largest label
// plus one, so labels must start at 0, and a skipped label would become a group with no nodes.
SampleState sample(std::vector<int> partition, double density_in, double density_out,
                   double concentration_in, double concentration_out,
                   double degree_concentration) {
    // Read before the partition is moved into the state below.
    const int groups = *std::max_element(partition.begin(), partition.end()) + 1;
    SampleState s;
    s.partition = std::move(partition);
    s.num_groups = groups;
    s.density_in = density_in;
    s.density_out = density_out;
    s.concentration_in = concentration_in;
    s.concentration_out = concentration_out;
    s.degree_correction_concentration = degree_concentration;
    s.node_counts.assign(groups, 0);
    for (int k = 0; k < kNodes; ++k) {
        ++s.node_counts[s.partition[k]];
    }
    s.edge_counts.assign(groups, std::vector<int>(groups, 0));
    for (const auto& [u, v, w] : kTraining) {
        // A self-loop counts twice in the fit driver's counts and degrees.
        const int c = static_cast<int>(w);
        // Adding both orders keeps the matrix symmetric and counts an edge inside a group twice on
        // the diagonal. For the partition {0,0,0,1,1,1,1} this gives 8 and 14 on the diagonal and
        // 1 in each off-diagonal cell, 24 in all, twice the total weight of 12.
        s.edge_counts[s.partition[u]][s.partition[v]] += c;
        s.edge_counts[s.partition[v]][s.partition[u]] += c;
    }
    return s;
}

// Degrees follow the same convention as the counts: node 5 gets 3 + 2 * 2 + 1 = 8.
FitResult result_of(std::vector<SampleState> samples) {
    std::vector<double> degrees(kNodes, 0.0);
    for (const auto& [u, v, w] : kTraining) {
        degrees[u] += w;
        degrees[v] += w;
    }
    FitResult result(kNodes, std::move(samples));
    result.set_training_degrees(degrees);
    return result;
}

// Two, three, one and seven groups. The zero densities are never met by a scored pair: with a
// single group no pair lies between groups, and with seven singletons no two distinct nodes share
// one.
FitResult mixed_result() {
    return result_of({
        sample({0, 0, 0, 1, 1, 1, 1}, 0.4, 0.1, 2.0, 0.5, 1.5),
        // A block prior beyond its limit (Poisson means) and a uniform degree split.
        sample({0, 0, 1, 1, 2, 2, 2}, 0.3, 0.05, 1e13, 3.0, 1e9),
        sample({0, 0, 0, 0, 0, 0, 0}, 0.6, 0.0, 0.2, 0.2, 1e-15),
        sample({0, 1, 2, 3, 4, 5, 6}, 0.0, 0.3, 1.0, 0.7, 0.5),
    });
}

TEST(EdgeScores, EqualTheHeldOutScoreOfEachUnitEdge) {
    const FitResult result = mixed_result();
    std::vector<int> first;
    std::vector<int> second;
    // Both orders of each pair are requested, 7 * 6 = 42 in all, so (u, v) and (v, u) are each
    // checked against the held-out score.
    for (int u = 0; u < kNodes; ++u) {
        for (int v = 0; v < kNodes; ++v) {
            if (u != v) {
                first.push_back(u);
                second.push_back(v);
            }
        }
    }
    const std::vector<double> scores = result.edge_scores(first, second);
    ASSERT_EQ(scores.size(), first.size());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const double expected =
            result.log_posterior_predictive({{first[i], second[i], 1.0}}, std::nullopt);
        // Needed before the comparison: an infinite expected value would make the tolerance
        // infinite too, and any finite score would pass.
        ASSERT_TRUE(std::isfinite(expected));
        // The tolerance is absolute for scores up to 1 in size and relative beyond.
        EXPECT_NEAR(scores[i], expected, 1e-10 * std::max(1.0, std::fabs(expected)))
            << "pair (" << first[i] << ", " << second[i] << ")";
    }
}

// An empty request is a valid question when there are samples, but a result without samples
// refuses even that.
TEST(EdgeScores, EmptyRequestsAndResults) {
    EXPECT_TRUE(mixed_result().edge_scores({}, {}).empty());
    FitResult empty(kNodes, {});
    EXPECT_THROW(empty.edge_scores({0, 1}, {1, 2}), std::invalid_argument);
    EXPECT_THROW(empty.edge_scores({}, {}), std::invalid_argument);
}

// The id becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
struct RejectedCase {
    const char* id;
    std::vector<int> first;
    std::vector<int> second;
};

class EdgeScoresRejected : public testing::TestWithParam<RejectedCase> {};

TEST_P(EdgeScoresRejected, BeforeScoring) {
    EXPECT_THROW(mixed_result().edge_scores(GetParam().first, GetParam().second),
                 std::invalid_argument);
}

// Each case breaks one rule. In the last, the pair (0, 1) is valid and (3, 3) is not, so one bad
// pair refuses the whole request.
INSTANTIATE_TEST_SUITE_P(Inputs, EdgeScoresRejected,
                         testing::Values(RejectedCase{"unequal_lengths", {0, 1}, {2}},
                                         RejectedCase{"negative_node", {-1}, {2}},
                                         RejectedCase{"node_beyond_graph", {0}, {kNodes}},
                                         RejectedCase{"one_node_twice", {0, 3}, {1, 3}}),
                         [](const auto& test) { return std::string(test.param.id); });

// The request is valid here and the stored state is what falls short, hence runtime_error;
// invalid_argument does not derive from it and would fail the test.
TEST(EdgeScores, NeedTheStoredCounts) {
    SampleState bare = sample({0, 0, 0, 1, 1, 1, 1}, 0.4, 0.1, 2.0, 0.5, 1.5);
    bare.node_counts.clear();
    bare.edge_counts.clear();
    EXPECT_THROW(result_of({bare}).edge_scores({0}, {1}), std::runtime_error);
}

}  // namespace
