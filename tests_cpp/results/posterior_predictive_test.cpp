// Scoring held-out edges: worked values, an independent evaluation of the
// model's three factors over a table of points, the mixing over samples, the
// default scale and every error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "results/fit_result.h"

namespace {

using tarvo::Edge;
using tarvo::FitResult;
using tarvo::log_posterior_predictive_at_point;
using tarvo::SampleState;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Reference: the log-probability of a test graph at one point, written from
// the model's three factors with lgamma and the textbook mass functions.

struct Point {
    // worked_point and two_group_point fill these fields by position, so adding or moving a field
    // means changing both lists.
    int num_nodes;
    std::vector<Edge> train;
    std::vector<Edge> test;
    // May hold more labels than num_nodes. The extra labels can raise the number of groups but add
    // nothing to group sizes or edge counts.
    std::vector<int> partition;
    double density_in;
    double density_out;
    double concentration_in;
    double concentration_out;
    double degree_correction_concentration;
    double f;
};

double ln_factorial(double n) { return std::lgamma(std::round(n) + 1.0); }

// ln n!! = (n/2) ln 2 + ln (n/2)! for even n.
double ln_double_factorial(double n) {
    // For n = 4, half is 2 and the result is 2 ln 2 + ln 2! = ln 8, the log of 4 * 2. For odd n
    // the formula still returns a number, but not the double factorial, so callers must pass even
    // values.
    const double half = std::round(n) / 2.0;
    return half * std::log(2.0) + std::lgamma(half + 1.0);
}

// Negative binomial with mean mu and size r; the Poisson law beyond the
// size at which the block prior stops mattering.
double ln_neg_binom_pmf(double t, double mu, double r) {
    // A zero mean allows a count of 0 alone. Going on would multiply t = 0 by the log of 0 and
    // give NaN.
    if (mu == 0.0) {
        return t == 0.0 ? 0.0 : -kInf;
    }
    // At r = 1e12 lgamma(r) is about 2.7e13, where neighbouring doubles lie about 0.004 apart, so
    // the difference of the two large lgamma terms below would lose the digits the comparison
    // needs.
    if (r > 1e12) {
        return t * std::log(mu) - mu - std::lgamma(t + 1.0);
    }
    // At the worked point t = 1, mu = 1 and r = 2, which gives 2 * (2/3)^2 * (1/3) = 8/27.
    return std::lgamma(t + r) - std::lgamma(r) - std::lgamma(t + 1.0) +
           r * std::log(r / (r + mu)) + t * std::log(mu / (r + mu));
}

// Collects counts from both edge lists, then adds the logs of the three factors; at worked_point
// these are 1, 8/27 and 0.4. The partition must not be empty, and each group up to the largest
// label needs a node among the first n: for a group without nodes the split term comes out as NaN.
double reference_score(const Point& p) {
    const int n = p.num_nodes;
    const std::vector<int>& b = p.partition;
    const int groups = *std::max_element(b.begin(), b.end()) + 1;

    std::vector<double> group_size(groups, 0.0);
    for (int k = 0; k < n; ++k) {
        group_size[b[k]] += 1.0;
    }
    // Training: block counts (a within-group edge from both ends, a self-loop
    // once) and node degrees (a self-loop once).
    std::vector<std::vector<double>> e(groups, std::vector<double>(groups, 0.0));
    std::vector<double> s(n, 0.0);
    for (const auto& [u, v, w] : p.train) {
        // For an edge within a group both additions hit the same diagonal cell, so weight w counts
        // 2w, while a self-loop counts w. Group 0 of two_group_point gets 2 * (2 + 1 + 1) + 1 = 9.
        e[b[u]][b[v]] += w;
        s[u] += w;
        if (u != v) {
            e[b[v]][b[u]] += w;
            s[v] += w;
        }
    }
    // Test: degrees, group degrees and block totals.
    std::vector<double> d(n, 0.0);
    std::map<std::pair<int, int>, double> m;
    for (const auto& [u, v, w] : p.test) {
        d[u] += w;
        if (u != v) {
            d[v] += w;
        }
        // The smaller label goes first because the block loop below looks up pairs with r <= t_s;
        // an edge listed from group 1 to group 0 would otherwise land under a key that is never
        // read.
        m[{std::min(b[u], b[v]), std::max(b[u], b[v])}] += w;
    }
    std::vector<double> group_degree(groups, 0.0);
    for (int k = 0; k < n; ++k) {
        group_degree[b[k]] += d[k];
    }

    // 1. Edges given degrees and block totals.
    double micro = 0.0;
    for (int k = 0; k < n; ++k) {
        micro += ln_factorial(d[k]);
    }
    for (const auto& [u, v, w] : p.test) {
        micro -= u == v ? ln_double_factorial(w) : ln_factorial(w);
    }
    // At worked_point this factor cancels to 1: the group degree 2 subtracts ln 2!, and the block
    // total 1 adds ln 2!!, and both are ln 2.
    for (int r = 0; r < groups; ++r) {
        micro -= ln_factorial(group_degree[r]);
    }
    for (const auto& [rs, total] : m) {
        micro += rs.first == rs.second ? ln_double_factorial(2.0 * total) : ln_factorial(total);
    }

    // 2. Block totals: gamma-Poisson predictive updated by the training count.
    double block = 0.0;
    // Blocks without test edges are scored as well, with t = 0: seeing nothing where some weight
    // is expected has a probability below 1 and must lower the score.
    for (int r = 0; r < groups; ++r) {
        for (int t_s = r; t_s < groups; ++t_s) {
            const auto found = m.find({r, t_s});
            const double t = found == m.end() ? 0.0 : found->second;
            const bool within = r == t_s;
            // Block (0, 0) of two_group_point has expected = 9 * 0.4 / 2 = 1.8, count = 9 / 2 =
            // 4.5 and prior 2, so mu = 0.7 * 6.5 * 1.8 / 3.8, about 2.155, and the size is 6.5.
            // The diagonal is halved because it holds both ends of an edge.
            const double expected = within ? group_size[r] * group_size[r] * p.density_in / 2.0
                                           : group_size[r] * group_size[t_s] * p.density_out;
            const double count = within ? e[r][r] / 2.0 : e[r][t_s];
            const double prior = within ? p.concentration_in : p.concentration_out;
            // With so large a prior the ratio (count + prior) / (expected + prior) is practically
            // 1, so the mean becomes f * expected and the training count drops out.
            const double mu = prior > 1e12 ? p.f * expected
                                           : p.f * (count + prior) * expected / (expected + prior);
            block += ln_neg_binom_pmf(t, mu, count + prior);
        }
    }

    // 3. Split of each group's test degree over its nodes.
    const double big_r = std::max(1e-12, p.degree_correction_concentration);
    double split = 0.0;
    for (int r = 0; r < groups; ++r) {
        const double total = group_degree[r];
        if (big_r >= 1e8) {  // as the chain scores degrees from 1e8 on
            // Uniform multinomial: D! / prod U_k! * n_r^-D.
            split += std::lgamma(total + 1.0) - total * std::log(group_size[r]);
            for (int k = 0; k < n; ++k) {
                if (b[k] == r) {
                    split -= std::lgamma(d[k] + 1.0);
                }
            }
            continue;
        }
        // Dirichlet-multinomial with weights alpha_k = S_k + R.
        double alpha_sum = 0.0;
        for (int k = 0; k < n; ++k) {
            if (b[k] == r) {
                const double alpha = s[k] + big_r;
                alpha_sum += alpha;
                // At worked_point both nodes have alpha 2 and test degree 1, so with the group
                // terms below the factor is 2 * 2 * 2! * 3! / 5! = 48 / 120 = 0.4.
                split += std::lgamma(d[k] + alpha) - std::lgamma(alpha) - std::lgamma(d[k] + 1.0);
            }
        }
        split += std::lgamma(total + 1.0) + std::lgamma(alpha_sum) - std::lgamma(total + alpha_sum);
    }
    return micro + block + split;
}

double at_point(const Point& p) {
    return log_posterior_predictive_at_point(p.num_nodes, p.train, p.test, p.partition,
                                             p.density_in, p.density_out, p.concentration_in,
                                             p.concentration_out,
                                             p.degree_correction_concentration, p.f);
}

// The single sample that scoring at `p` builds, and the training degrees.
SampleState sample_at(const Point& p) {
    const int groups = *std::max_element(p.partition.begin(), p.partition.end()) + 1;
    SampleState s;
    s.partition = p.partition;
    s.num_groups = groups;
    s.density_in = p.density_in;
    s.density_out = p.density_out;
    s.concentration_in = p.concentration_in;
    s.concentration_out = p.concentration_out;
    s.degree_correction_concentration = p.degree_correction_concentration;
    s.node_counts.assign(groups, 0);
    for (int k = 0; k < p.num_nodes; ++k) {
        ++s.node_counts[p.partition[k]];
    }
    s.edge_counts.assign(groups, std::vector<int>(groups, 0));
    for (const auto& [u, v, w] : p.train) {
        // Stored from both ends, the matrix is symmetric with a doubled diagonal, the layout
        // reference_score builds in e. The cast drops fractions, so the training weights have to
        // be whole for the two to agree.
        s.edge_counts[p.partition[u]][p.partition[v]] += static_cast<int>(w);
        if (u != v) {
            s.edge_counts[p.partition[v]][p.partition[u]] += static_cast<int>(w);
        }
    }
    return s;
}

// Follows the rule for s in reference_score, a self-loop adding its weight once: node 5 of
// two_group_point gets 3 + 2 = 5.
std::vector<double> training_degrees_at(const Point& p) {
    std::vector<double> degrees(p.num_nodes, 0.0);
    for (const auto& [u, v, w] : p.train) {
        degrees[u] += w;
        if (u != v) {
            degrees[v] += w;
        }
    }
    return degrees;
}

// The degrees come from p and not from the samples, so a test may alter a sample's counts and keep
// the degrees fixed. Without this step the result refuses to score.
FitResult result_with(const Point& p, std::vector<SampleState> samples) {
    FitResult result(p.num_nodes, std::move(samples));
    result.set_training_degrees(training_degrees_at(p));
    return result;
}

// N = 2, one training and one test edge inside the single group.
Point worked_point() {
    return {2, {{0, 1, 1.0}}, {{0, 1, 1.0}}, {0, 0}, 0.5, 0.5, 1.0, 1.0, 1.0, 1.0};
}

// Six nodes in two groups of three, with self-loops in both edge sets.
Point two_group_point() {
    return {6,
            {{0, 1, 2.0}, {1, 2, 1.0}, {0, 2, 1.0}, {3, 4, 1.0}, {4, 5, 3.0}, {2, 3, 1.0},
             {5, 5, 2.0}, {0, 0, 1.0}},
            {{0, 1, 1.0}, {2, 4, 2.0}, {3, 5, 1.0}, {1, 1, 2.0}, {4, 5, 1.0}, {0, 3, 1.0}},
            {0, 0, 0, 1, 1, 1},
            0.4,
            0.1,
            2.0,
            0.5,
            1.5,
            0.7};
}

// ---------------------------------------------------------------------------
// Worked values

TEST(PosteriorPredictive, WorkedExampleAtPoint) {
    // Block term 3 ln(2/3), degree term ln 0.4, microcanonical term 0.
    const double expected = std::log(8.0 / 27.0 * 0.4);
    // The constant is first tied to the hand-worked 8/27 * 0.4; the scorer is then held to the
    // constant, so a slip in either shows up separately.
    EXPECT_NEAR(expected, -2.132686056198648, 1e-15);
    EXPECT_NEAR(at_point(worked_point()), -2.132686056198648, 1e-12);
}

// Test edges of weight 0 make every factor but the block term 1. With the
// block prior r = 1 the block term is 1 / (1 + mu): mean 0 scores 0 and
// mean 2 scores ln(1/3); the mixture is the log of the mean probability,
// ln(2/3), not the mean of the logs.
TEST(PosteriorPredictive, MixesSamplesByTheirMeanProbability) {
    Point p{2, {}, {{0, 1, 0.0}}, {0, 0}, 0.0, 0.0, 1.0, 1.0, 1.0, 4.0};
    const SampleState certain = sample_at(p);  // expected weight 0: mean 0
    p.density_in = 0.5;                        // expected weight 1: mean 4 * 1 / 2
    const SampleState third = sample_at(p);
    SampleState without_counts = third;
    without_counts.node_counts.clear();
    without_counts.edge_counts.clear();

    EXPECT_NEAR(result_with(p, {certain}).log_posterior_predictive(p.test, 4.0), 0.0, 1e-15);
    EXPECT_NEAR(result_with(p, {third}).log_posterior_predictive(p.test, 4.0), -std::log(3.0),
                1e-14);
    // The probabilities are 1 and 1/3, with mean 2/3 in either order. The sample without counts
    // must be left out of the divisor as well as the sum: dividing by 3 would give 4/9.
    for (const auto& samples : {std::vector<SampleState>{certain, third},
                                std::vector<SampleState>{third, certain},
                                std::vector<SampleState>{without_counts, certain, third}}) {
        EXPECT_NEAR(result_with(p, samples).log_posterior_predictive(p.test, 4.0),
                    std::log(2.0 / 3.0), 1e-14);
    }
}

// Far apart scores must not underflow: ln((e^a + e^b) / 2) with b << a.
TEST(PosteriorPredictive, MixingIsStableForDistantScores) {
    Point p = two_group_point();
    const SampleState a = sample_at(p);
    // Poisson with mean 0.7 * 360 for the three test edges between the groups.
    p.density_out = 40.0;
    p.concentration_out = 1e13;
    const SampleState b = sample_at(p);
    const double score_a = result_with(p, {a}).log_posterior_predictive(p.test, p.f);
    const double score_b = result_with(p, {b}).log_posterior_predictive(p.test, p.f);
    // The three test edges between the groups are so unlikely under a Poisson mean of 252 that b
    // lies far below a. The assertion stops the test if a changed point no longer gives distant
    // scores.
    ASSERT_LT(score_b, score_a - 30.0);
    // Taking the larger score out of the sum keeps the exponential at or below 1. With a gap
    // beyond 30 the smaller term is under 1e-13, so the result is practically score_a - ln 2.
    const double expected = score_a + std::log((1.0 + std::exp(score_b - score_a)) / 2.0);
    EXPECT_NEAR(result_with(p, {a, b}).log_posterior_predictive(p.test, p.f), expected, 1e-12);
}

// ---------------------------------------------------------------------------
// Against the reference over a table of points

struct PointCase {
    const char* id;
    Point point;
};

// Takes the point by value, so each case gets its own changed copy. The function pointer accepts
// lambdas without captures.
Point modified(Point p, void (*change)(Point&)) {
    change(p);
    return p;
}

class PosteriorPredictiveAtPoint : public testing::TestWithParam<PointCase> {};

TEST_P(PosteriorPredictiveAtPoint, MatchesReference) {
    const Point& p = GetParam().point;
    const double expected = reference_score(p);
    // An infinite reference would also make the tolerance infinite, and the comparison would then
    // accept any finite score.
    ASSERT_TRUE(std::isfinite(expected));
    // Relative for large scores, but never tighter than 1e-10: a score of -50 allows 5e-9, a score
    // of -0.5 allows 1e-10.
    const double tolerance = 1e-10 * std::max(1.0, std::fabs(expected));
    EXPECT_NEAR(at_point(p), expected, tolerance);
    // The same sample scored through a result built by hand.
    EXPECT_NEAR(result_with(p, {sample_at(p)}).log_posterior_predictive(p.test, p.f), expected,
                tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Points, PosteriorPredictiveAtPoint,
    testing::Values(
        PointCase{"worked", worked_point()},
        PointCase{"two_groups", two_group_point()},
        PointCase{"uniform_degree_split",
                  modified(two_group_point(),
                           [](Point& p) { p.degree_correction_concentration = 1e9; })},
        PointCase{"degree_concentration_at_limit",
                  modified(two_group_point(),
                           [](Point& p) { p.degree_correction_concentration = 1e8; })},
        PointCase{"large_degree_concentration",
                  modified(two_group_point(),
                           [](Point& p) { p.degree_correction_concentration = 1e4; })},
        PointCase{"degree_concentration_floor",
                  modified(two_group_point(),
                           [](Point& p) { p.degree_correction_concentration = 0.0; })},
        PointCase{"block_concentration_beyond_limit",
                  modified(two_group_point(),
                           [](Point& p) {
                               // Both priors are past 1e12, so both kinds of block use the Poisson
                               // law, with means 0.7 * 1.8 = 1.26 within a group and 0.7 * 0.9 =
                               // 0.63 between the two.
                               p.concentration_in = 2e12;
                               p.concentration_out = 5e12;
                           })},
        PointCase{"scale_above_one", modified(two_group_point(), [](Point& p) { p.f = 3.0; })},
        PointCase{"one_group_per_node",
                  modified(two_group_point(),
                           [](Point& p) { p.partition = {0, 1, 2, 3, 4, 5}; })},
        PointCase{"single_group",
                  modified(two_group_point(), [](Point& p) { p.partition.assign(6, 0); })},
        PointCase{"labels_beyond_n_not_counted",
                  modified(two_group_point(),
                           [](Point& p) { p.partition = {1, 1, 0, 0, 1, 0, 1, 0}; })},
        PointCase{"no_training_edges",
                  modified(two_group_point(), [](Point& p) { p.train.clear(); })}),
    [](const testing::TestParamInfo<PointCase>& param_info) {
        // The id becomes part of the test's name, so it must be unique in the table and hold just
        // letters, digits and underscores.
        return std::string(param_info.param.id);
    });

// With a uniform degree split the score does not read the training counts,
// and with a block concentration above the limit neither does the block
// mean: the training counts then change nothing.
TEST(PosteriorPredictive, BlockMeanIgnoresTrainingCountBeyondConcentrationLimit) {
    Point p = two_group_point();
    p.degree_correction_concentration = 1e9;
    p.concentration_in = 2e12;
    p.concentration_out = 2e12;
    SampleState heavy = sample_at(p);
    // Raising each cell by the same amount keeps the matrix symmetric, as counts taken from both
    // ends of an edge have to be.
    for (auto& row : heavy.edge_counts) {
        for (int& count : row) {
            count += 40;
        }
    }
    const double base = result_with(p, {sample_at(p)}).log_posterior_predictive(p.test, p.f);
    // The two results differ in edge_counts alone. Exact equality, not nearness, shows that the
    // added counts leave no trace, not even in the last digit.
    EXPECT_EQ(result_with(p, {heavy}).log_posterior_predictive(p.test, p.f), base);

    // Below the limit the same change moves the score.
    p.concentration_in = 2.0;
    p.concentration_out = 2.0;
    SampleState moderate = sample_at(p);
    SampleState moderate_heavy = moderate;
    // Again edge_counts is the one difference. The count of block (0, 0) goes from 4.5 to 24.5,
    // which moves its mean from about 2.155 to 0.7 * 26.5 * 1.8 / 3.8, about 8.79.
    moderate_heavy.edge_counts = heavy.edge_counts;
    EXPECT_NE(result_with(p, {moderate}).log_posterior_predictive(p.test, p.f),
              result_with(p, {moderate_heavy}).log_posterior_predictive(p.test, p.f));
}

// ---------------------------------------------------------------------------
// Default scale: half the test weight over half the first sample's counts

TEST(PosteriorPredictive, DefaultScaleComesFromTheFirstSample) {
    const Point p = two_group_point();
    const SampleState first = sample_at(p);
    SampleState second = first;
    // Both mirrored cells are raised, so the matrix stays symmetric and its sum grows by 12, from
    // 21 to 33.
    second.edge_counts[0][1] += 6;
    second.edge_counts[1][0] += 6;
    const FitResult result = result_with(p, {first, second});

    double test_weight = 0.0;
    for (const auto& [u, v, w] : p.test) {
        test_weight += u == v ? w : 2.0 * w;
    }
    double counted = 0.0;
    for (const auto& row : first.edge_counts) {
        for (const int c : row) {
            counted += c;
        }
    }
    // Here f = 7 / 10.5 = 2/3. Were the second sample first, it would be 7 / 16.5, about 0.42.
    const double f = (0.5 * test_weight) / (0.5 * counted);
    EXPECT_EQ(result.log_posterior_predictive(p.test, std::nullopt),
              result.log_posterior_predictive(p.test, f));
    // With a fixed f the order of the samples does not matter to the mean, so a different score
    // after the swap can come only from the default scale.
    EXPECT_NE(result_with(p, {second, first}).log_posterior_predictive(p.test, std::nullopt),
              result.log_posterior_predictive(p.test, std::nullopt));
}

// ---------------------------------------------------------------------------
// Results without an answer to compute

TEST(PosteriorPredictive, NoSamplesRefuseAndNoTestEdgesScoreZero) {
    const Point p = two_group_point();
    const FitResult empty = result_with(p, {});
    EXPECT_THROW(empty.log_posterior_predictive(p.test, std::nullopt), std::invalid_argument);
    EXPECT_THROW(empty.log_posterior_predictive(p.test, 1.0), std::invalid_argument);
    EXPECT_THROW(empty.log_posterior_predictive({}, 1.0), std::invalid_argument);
    // Checked before anything else: an out-of-range edge meets the same refusal.
    EXPECT_THROW(empty.log_posterior_predictive({{0, 99, 1.0}}, 1.0), std::invalid_argument);
    // An empty list scores exactly 0 and needs no f. This is a rule of its own, not the block
    // formula, which at worked_point would give (2/3)^2 for a total of 0. A list holding one edge
    // of weight 0 is not empty and is scored in full.
    EXPECT_EQ(result_with(p, {sample_at(p)}).log_posterior_predictive({}, std::nullopt), 0.0);
    Point no_test = p;
    no_test.test.clear();
    EXPECT_EQ(at_point(no_test), 0.0);
}

// Shared by the tests with and without f, which both compare the whole text, so a change of
// wording has to be made here too.
const std::string kNoCounts =
    "the fit kept no block counts, so held-out edges cannot be scored against it (with or "
    "without f): fit again with store_posterior_predictive_data=True";

// Without counts no sample can be scored: an error naming the remedy, never NaN.
TEST(PosteriorPredictive, NoStoredCountsWithScaleAreRefused) {
    const Point p = two_group_point();
    SampleState bare = sample_at(p);
    bare.node_counts.clear();
    bare.edge_counts.clear();
    const FitResult result = result_with(p, {bare, bare});
    EXPECT_THROW(
        {
            try {
                result.log_posterior_predictive(p.test, 1.0);
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), kNoCounts);
                // Thrown on so that EXPECT_THROW can check the type; swallowed here, it would
                // count as nothing thrown.
                throw;
            }
        },
        std::invalid_argument);
}

// f scales a mean: only a positive finite number gives a probability.
class PosteriorPredictiveScale : public testing::TestWithParam<double> {};

// NaN is in the list because it compares false with every number: a test for f <= 0 alone would
// let it through.
TEST_P(PosteriorPredictiveScale, OutsidePositiveFiniteIsRefused) {
    const Point p = two_group_point();
    const FitResult result = result_with(p, {sample_at(p)});
    EXPECT_THROW(result.log_posterior_predictive(p.test, GetParam()), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Values, PosteriorPredictiveScale,
                         testing::Values(0.0, -1.0, kNaN, kInf, -kInf));

// ---------------------------------------------------------------------------
// Errors

template <typename Exception, typename Call>
void expect_message(Call call, const std::string& expected) {
    // Runs the call and compares the whole message, so the way numbers are printed is pinned as
    // well. The expected type is caught first and the general handler reports other standard
    // exceptions with their text. Failures are recorded without ending the test, so loops over
    // several inputs carry on.
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected \"" << expected << "\"";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception type: " << e.what();
    }
}

TEST(PosteriorPredictive, OutOfRangeTestEdgeFailsBeforeAnyWork) {
    // With six nodes, 6 is the first index past the end and -1 the last before the start; each is
    // tried at both ends of the edge.
    const Point p = two_group_point();
    // A self-loop of odd weight first would fail later, during scoring.
    for (const Edge& bad : {Edge{0, 6, 1.0}, Edge{6, 0, 1.0}, Edge{-1, 0, 1.0}, Edge{0, -1, 1.0}}) {
        SCOPED_TRACE(std::to_string(std::get<0>(bad)) + "," + std::to_string(std::get<1>(bad)));
        const FitResult result = result_with(p, {sample_at(p)});
        // The bad edge stands last, so the whole list has to be checked for range before the first
        // edge is scored.
        expect_message<std::runtime_error>(
            [&] { result.log_posterior_predictive({{1, 1, 3.0}, {0, 1, 1.0}, bad}, 1.0); },
            "test edge contains out-of-range node index");
        Point point = p;
        point.test = {{0, 1, 1.0}, bad};
        expect_message<std::runtime_error>([&] { at_point(point); },
                                           "test edge contains out-of-range node index");
    }
}

TEST(PosteriorPredictive, OddTestSelfLoopIsRejectedByTheDoubleFactorial) {
    Point p = two_group_point();
    // Weight 3 is a whole number and passes the weight check; it fails in the double factorial,
    // which takes a self-loop's weight and accepts even numbers alone.
    p.test = {{0, 1, 1.0}, {2, 2, 3.0}};
    expect_message<std::runtime_error>([&] { at_point(p); },
                                       "log_factorial2 called with odd integer: 3");
    // A fractional weight is refused before it could be rounded.
    p.test = {{2, 2, 2.6}};
    // 2.6 would round to 3 and bring up the odd-integer message; the other type and text show that
    // the raw weight was examined.
    expect_message<std::invalid_argument>(
        [&] { at_point(p); },
        "test edge (2, 2, 2.6) has a weight that is not a non-negative whole number: weights "
        "count edges");
}

TEST(PosteriorPredictive, DefaultScaleWithoutTrainingWeightFails) {
    const Point p = two_group_point();
    SampleState empty_blocks = sample_at(p);
    for (auto& row : empty_blocks.edge_counts) {
        std::fill(row.begin(), row.end(), 0);
    }
    // Only the labels are set here. Such a sample meets the same message as one whose counts are
    // all zero, unlike a sample from sample_at with its counts cleared, which gets kNoCounts.
    SampleState no_groups;
    no_groups.partition.assign(6, 0);
    const std::string message = "training graph has no edges; cannot compute default f";
    for (const SampleState& first : {empty_blocks, no_groups}) {
        const FitResult result = result_with(p, {first, sample_at(p)});
        expect_message<std::runtime_error>(
            [&] { result.log_posterior_predictive(p.test, std::nullopt); }, message);
    }
}

TEST(PosteriorPredictive, DefaultScaleWithoutStoredCountsNamesTheRemedy) {
    const Point p = two_group_point();
    SampleState bare = sample_at(p);
    bare.node_counts.clear();
    bare.edge_counts.clear();
    // Later samples with counts do not help: the scale comes from the first.
    const FitResult result = result_with(p, {bare, sample_at(p)});
    // The text is the same as with an explicit f, but the type is not: std::runtime_error here,
    // std::invalid_argument there. Neither derives from the other, so callers that catch by type
    // see two different errors.
    try {
        result.log_posterior_predictive(p.test, std::nullopt);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what, kNoCounts);
    }
}

TEST(PosteriorPredictive, ResultWithoutTrainingDegreesCannotScore) {
    const Point p = two_group_point();
    // Built directly and not through result_with, so the training degrees are never set; the
    // sample's block counts cannot stand in for them.
    const FitResult result(p.num_nodes, {sample_at(p)});
    EXPECT_THROW(result.log_posterior_predictive(p.test, 1.0), std::runtime_error);
}

TEST(PosteriorPredictive, UncountableTestWeightsAreRejected) {
    const Point p = two_group_point();
    const FitResult result = result_with(p, {sample_at(p)});
    expect_message<std::invalid_argument>(
        [&] { result.log_posterior_predictive({{0, 1, 1.0}, {1, 2, kInf}}, 1.0); },
        "test edge (1, 2, inf) has a weight that is not finite");
    // No f is given, so the weight has to be refused before a NaN default scale derived from it
    // could matter.
    EXPECT_THROW(result.log_posterior_predictive({{0, 1, kNaN}}, std::nullopt),
                 std::invalid_argument);
    // 1.5e9 on its own fits a 32-bit int, whose maximum is 2147483647, but counted from both ends
    // the edge comes to 3e9, which does not.
    expect_message<std::invalid_argument>(
        [&] { result.log_posterior_predictive({{0, 1, 1.5e9}}, 1.0); },
        "the total weight of the test edges is too large to count in 32-bit integers");
}

struct AtPointErrorCase {
    const char* id;
    Point point;
    const char* message;
};

class PosteriorPredictiveAtPointErrors : public testing::TestWithParam<AtPointErrorCase> {};

// Each case breaks worked_point in one field, and the message must name that field or edge. All of
// these are std::invalid_argument, while a test edge with a node out of range is
// std::runtime_error.
TEST_P(PosteriorPredictiveAtPointErrors, RejectedBeforeCounting) {
    const AtPointErrorCase& c = GetParam();
    expect_message<std::invalid_argument>([&] { at_point(c.point); }, c.message);
}

// Some cases also fix the order or extent of the checks. With num_nodes = -1 each edge is out of
// range too, yet the node count is reported. Labels are bounded by the length of the partition,
// not by the number of nodes: {0, 0, 3} fails against 3, at a position past the two nodes. Two
// training weights of 6e8 total 1.2e9, which fits an int, but twice that does not, and the total
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PosteriorPredictiveAtPointErrors,
    testing::Values(
        AtPointErrorCase{"negative_num_nodes",
                         modified(worked_point(), [](Point& p) { p.num_nodes = -1; }),
                         "num_nodes must be non-negative"},
        AtPointErrorCase{"training_node_too_large",
                         modified(worked_point(),
                                  [](Point& p) { p.train = {{0, 1, 1.0}, {1, 2, 1.0}}; }),
                         "training edge (1, 2, 1) has a node outside [0, 2)"},
        AtPointErrorCase{"training_node_negative",
                         modified(worked_point(), [](Point& p) { p.train = {{-1, 0, 2.0}}; }),
                         "training edge (-1, 0, 2) has a node outside [0, 2)"},
        AtPointErrorCase{"training_weight_not_finite",
                         modified(worked_point(), [](Point& p) { p.train = {{0, 1, kNaN}}; }),
                         "training edge (0, 1, nan) has a weight that is not finite"},
        AtPointErrorCase{"training_total_too_large",
                         modified(worked_point(),
                                  [](Point& p) { p.train = {{0, 1, 6e8}, {0, 0, 6e8}}; }),
                         "the total weight of the training edges is too large to count in "
                         "32-bit integers"},
        AtPointErrorCase{"partition_too_short",
                         modified(worked_point(), [](Point& p) { p.partition = {0}; }),
                         "partition has 1 labels, fewer than the 2 nodes"},
        AtPointErrorCase{"negative_label",
                         modified(worked_point(), [](Point& p) { p.partition = {0, -1}; }),
                         "partition label -1 of node 1 is outside [0, 2): labels must number "
                         "the groups from 0"},
        AtPointErrorCase{"label_not_below_length",
                         modified(worked_point(), [](Point& p) { p.partition = {0, 0, 3}; }),
                         "partition label 3 of node 2 is outside [0, 3): labels must number "
                         "the groups from 0"},
        AtPointErrorCase{"test_weight_not_finite",
                         modified(worked_point(), [](Point& p) { p.test = {{0, 1, -kInf}}; }),
                         "test edge (0, 1, -inf) has a weight that is not finite"},
        AtPointErrorCase{"test_weight_negative",
                         modified(worked_point(), [](Point& p) { p.test = {{0, 1, -2.0}}; }),
                         "test edge (0, 1, -2) has a weight that is not a non-negative whole "
                         "number: weights count edges"},
        AtPointErrorCase{"training_weight_fractional",
                         modified(worked_point(), [](Point& p) { p.train = {{0, 1, 0.5}}; }),
                         "training edge (0, 1, 0.5) has a weight that is not a non-negative "
                         "whole number: weights count edges"},
        AtPointErrorCase{"density_negative",
                         modified(worked_point(), [](Point& p) { p.density_in = -0.5; }),
                         "density_in must be a non-negative finite number, got -0.5"},
        AtPointErrorCase{"density_not_a_number",
                         modified(worked_point(), [](Point& p) { p.density_out = kNaN; }),
                         "density_out must be a non-negative finite number, got nan"},
        AtPointErrorCase{"concentration_negative",
                         modified(worked_point(), [](Point& p) { p.concentration_out = -1.0; }),
                         "concentration_out must be a non-negative number, got -1"},
        AtPointErrorCase{"degree_concentration_negative",
                         modified(worked_point(),
                                  [](Point& p) { p.degree_correction_concentration = -3.0; }),
                         "degree_correction_concentration must be a non-negative number, got -3"},
        AtPointErrorCase{"scale_zero", modified(worked_point(), [](Point& p) { p.f = 0.0; }),
                         "f scales the expected held-out weight and must be a positive finite "
                         "number, got 0"}),
    [](const testing::TestParamInfo<AtPointErrorCase>& param_info) {
        return std::string(param_info.param.id);
    });

}  // namespace
