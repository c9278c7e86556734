#include "model/weight_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarvo::WeightModel;
using tarvo::WeightPrior;

// Composite Simpson's rule over [a, b] with n (even) intervals.
double simpson(const std::function<double(double)>& f, double a, double b, int n) {
    const double h = (b - a) / n;
    double total = f(a) + f(b);
    for (int k = 1; k < n; ++k) {
        total += f(a + k * h) * (k % 2 == 1 ? 4.0 : 2.0);
    }
    return total * h / 3.0;
}

// The weights' marginal density by integrating the likelihood against the
// prior numerically, in the weights' own units (no covariates, no formula of
// the model's). The prior's rate is in covariate units x = (w - offset) /
// scale: a rate or precision of w is that of x over the scale (squared for a
// precision), so the Gamma prior's rate of w is the rate times the scale
// (squared).
double brute_force_marginal(const WeightPrior& prior, const std::vector<double>& weights) {
    const double n = static_cast<double>(weights.size());
    double total = 0.0;
    double squares = 0.0;
    for (const double w : weights) {
        total += w;
        squares += w * w;
    }
    switch (prior.model) {
        case WeightModel::geometric: {
            // P(w) = p (1 - p)^(w - 1), p uniform on [0, 1].
            return simpson(
                [&](double p) {
                    double likelihood = 1.0;
                    for (const double w : weights) {
                        likelihood *= p * std::pow(1.0 - p, w - 1.0);
                    }
                    return likelihood;
                },
                0.0, 1.0, 20000);
        }
        case WeightModel::exponential: {
            // lambda ~ Gamma(alpha, beta); integrate over u = lambda / (1 + lambda) in (0, 1).
            const double a = prior.shape;
            const double b = prior.rate * prior.scale;
            return simpson(
                [&](double u) {
                    if (u <= 0.0 || u >= 1.0) {
                        return 0.0;
                    }
                    const double lambda = u / (1.0 - u);
                    const double jacobian = 1.0 / ((1.0 - u) * (1.0 - u));
                    const double density =
                        std::pow(b, a) * std::pow(lambda, a - 1.0) * std::exp(-b * lambda) / std::tgamma(a);
                    return density * std::pow(lambda, n) * std::exp(-lambda * total) * jacobian;
                },
                0.0, 1.0, 40000);
        }
        case WeightModel::normal: {
            // tau ~ Gamma(alpha, beta), mu | tau ~ N(mu0, 1 / (kappa tau)).
            const double a = prior.shape;
            const double b = prior.rate * prior.scale * prior.scale;
            const double mu0 = prior.offset;
            const double kappa = prior.precision;
            return simpson(
                [&](double v) {
                    // tau = exp(v), v over a wide range
                    const double tau = std::exp(v);
                    const double tau_density = std::pow(b, a) * std::pow(tau, a - 1.0) *
                                               std::exp(-b * tau) / std::tgamma(a) * tau;
                    const double spread = 1.0 / std::sqrt(kappa * tau);
                    const double inner = simpson(
                        [&](double mu) {
                            double likelihood =
                                std::exp(-0.5 * kappa * tau * (mu - mu0) * (mu - mu0)) /
                                (spread * std::sqrt(2.0 * M_PI));
                            for (const double w : weights) {
                                likelihood *= std::sqrt(tau / (2.0 * M_PI)) *
                                              std::exp(-0.5 * tau * (w - mu) * (w - mu));
                            }
                            return likelihood;
                        },
                        mu0 - 12.0 * spread - 10.0, mu0 + 12.0 * spread + 10.0, 4000);
                    return tau_density * inner;
                },
                -14.0, 8.0, 1200);
        }
        case WeightModel::counts:
            break;
    }
    return 1.0;
}

double pair_share_of(const WeightPrior& prior, const std::vector<double>& weights) {
    tarvo::WeightSums sums;
    for (const double w : weights) {
        sums.add(prior.covariate(w), 1.0);
    }
    return prior.pair_share(static_cast<double>(weights.size()), sums.sum, sums.sum_squares);
}

struct MarginalCase {
    const char* id;
    WeightModel model;
    std::vector<double> graph_weights;  // sets the prior
    std::vector<double> pair_weights;
};

class WeightMarginal : public testing::TestWithParam<MarginalCase> {};

TEST_P(WeightMarginal, PairShareIsMinusLogOfIntegratedLikelihood) {
    const MarginalCase& c = GetParam();
    const WeightPrior prior = tarvo::weight_prior(c.model, c.graph_weights);
    const double expected = -std::log(brute_force_marginal(prior, c.pair_weights));
    EXPECT_NEAR(pair_share_of(prior, c.pair_weights), expected, 1e-6 * std::max(1.0, std::fabs(expected)));
}

INSTANTIATE_TEST_SUITE_P(
    WeightModels, WeightMarginal,
    testing::Values(
        MarginalCase{"geometric_ones", WeightModel::geometric, {1, 2, 3}, {1, 1, 1}},
        MarginalCase{"geometric_mixed", WeightModel::geometric, {1, 2, 3}, {3, 1, 2, 2}},
        MarginalCase{"geometric_single", WeightModel::geometric, {1, 2, 3}, {7}},
        MarginalCase{"exponential_small", WeightModel::exponential, {0.5, 1.5, 2.0}, {0.5, 1.2}},
        MarginalCase{"exponential_large", WeightModel::exponential, {40.0, 60.0}, {55.0, 38.0, 61.0}},
        MarginalCase{"normal_near_mean", WeightModel::normal, {1.0, 2.0, 3.0, 2.5}, {2.1, 1.9, 2.6}},
        MarginalCase{"normal_negative", WeightModel::normal, {-1.0, 0.5, 2.0}, {-0.8, -1.3}},
        MarginalCase{"normal_single", WeightModel::normal, {1.0, 4.0}, {3.0}}),
    [](const testing::TestParamInfo<MarginalCase>& param_info) {
        return std::string(param_info.param.id);
    });

TEST(WeightPrior, NoEdgesNoShareAndCountsHaveNone) {
    for (const WeightModel model : tarvo::kWeightModels) {
        const WeightPrior prior = tarvo::weight_prior(model, {1.0, 2.0, 5.0});
        EXPECT_EQ(prior.pair_share(0.0, 0.0, 0.0), 0.0) << tarvo::weight_model_name(model);
    }
    const WeightPrior counts = tarvo::weight_prior(WeightModel::counts, {1.0, 2.0});
    EXPECT_FALSE(counts.covariates());
    EXPECT_EQ(counts.pair_share(5.0, 9.0, 30.0), 0.0);
}

// All weights 1 under the geometric model: -log P = log(m + 1) per pair.
TEST(WeightPrior, GeometricOnUnitWeightsIsLogOfCountPlusOne) {
    const WeightPrior prior = tarvo::weight_prior(WeightModel::geometric, {1.0});
    for (const double m : {1.0, 2.0, 10.0, 1000.0}) {
        EXPECT_NEAR(prior.pair_share(m, 0.0, 0.0), std::log(m + 1.0), 1e-10 * m);
    }
}

// Scaling every weight (and so the prior's scale) by c adds m log c to each
// pair's share: the choice of partition does not depend on the units, from
// the smallest to the largest magnitudes a double holds.
TEST(WeightPrior, ContinuousSharesShiftByTheLogOfTheUnit) {
    const std::vector<double> graph = {0.4, 1.3, 2.2, 0.9, 3.1};
    const std::vector<double> pair = {1.3, 0.9, 2.2};
    for (const WeightModel model : {WeightModel::exponential, WeightModel::normal}) {
        const double plain = pair_share_of(tarvo::weight_prior(model, graph), pair);
        for (const double c : {1e-300, 1e-6, 37.5, 1e4, 1e9, 1e300}) {
            std::vector<double> scaled_graph, scaled_pair;
            for (const double w : graph) scaled_graph.push_back(w * c);
            for (const double w : pair) scaled_pair.push_back(w * c);
            const double scaled = pair_share_of(tarvo::weight_prior(model, scaled_graph), scaled_pair);
            EXPECT_NEAR(scaled - plain, 3.0 * std::log(c), 1e-9 * std::max(1.0, std::fabs(std::log(c))))
                << tarvo::weight_model_name(model) << " c=" << c;
        }
    }
}

// A tiny spread around a huge mean is the spread that the normal reading
// sees: the covariates are in standard units of the graph's weights.
TEST(WeightPrior, NormalCovariatesAreStandardUnits) {
    std::vector<double> graph;
    for (int k = 0; k < 6; ++k) graph.push_back(1e9 + 0.25 * k);
    const WeightPrior prior = tarvo::weight_prior(WeightModel::normal, graph);
    double sum = 0.0;
    double squares = 0.0;
    for (const double w : graph) {
        sum += prior.covariate(w);
        squares += prior.covariate(w) * prior.covariate(w);
    }
    // The mean itself is rounded to the weights' precision (1e-7 here).
    EXPECT_NEAR(sum, 0.0, 1e-5);
    EXPECT_NEAR(squares, 6.0, 1e-5);
    // Equal weights have no spread: they keep their units and every
    // covariate is exactly 0.
    const WeightPrior equal = tarvo::weight_prior(WeightModel::normal, {0.1, 0.1, 0.1});
    EXPECT_EQ(equal.scale, 1.0);
    EXPECT_EQ(equal.covariate(0.1), 0.0);
}

// Huge whole weights: -log P = sum_{i=1}^{m+1} log(S + i) - log m!, which
// the geometric share must keep where the log-gammas of S + m + 2 and S + 1
// would cancel every digit of it.
TEST(WeightPrior, GeometricSharesOfHugeWeightsKeepTheirDigits) {
    const WeightPrior prior = tarvo::weight_prior(WeightModel::geometric, {1.0, 2.0});
    for (const double m : {1.0, 4.0, 30.0}) {
        for (const double sum : {3e5, 1e9, 1e14, 1e18, 1e250}) {
            double expected = -std::lgamma(m + 1.0);
            for (int i = 1; i <= static_cast<int>(m) + 1; ++i) {
                expected += std::log(sum + i);
            }
            EXPECT_NEAR(prior.pair_share(m, sum, 0.0), expected, 1e-13 * expected)
                << "m=" << m << " S=" << sum;
        }
    }
}

// The predictive share is the ratio of marginals, and the predictive density
// of the geometric model sums to 1 over the whole numbers.
TEST(WeightPrior, PredictiveIsARatioOfMarginalsAndNormalised) {
    const WeightPrior geometric = tarvo::weight_prior(WeightModel::geometric, {1.0, 2.0});
    const std::vector<double> seen = {1.0, 3.0, 2.0};
    double total = 0.0;
    for (int w = 1; w < 200000; ++w) {
        std::vector<double> with = seen;
        with.push_back(w);
        const double share = geometric.predictive_share(3.0, 3.0, 5.0, w);
        EXPECT_NEAR(share, pair_share_of(geometric, with) - pair_share_of(geometric, seen), 1e-9);
        total += std::exp(-share);
    }
    EXPECT_NEAR(total, 1.0, 1e-4);
}

// Large whole weights keep exact sums: a geometric pair share depends on the
// sum alone, whatever the order of additions and removals.
TEST(WeightSums, WholeNumberSumsReturnExactly) {
    tarvo::WeightSums sums;
    sums.add(1e9, 1.0);
    sums.add(3.0, 1.0);
    sums.add(1e9, -1.0);
    EXPECT_EQ(sums.sum, 3.0);
}

TEST(WeightModelNames, RoundTripAndRejectUnknown) {
    for (const WeightModel model : tarvo::kWeightModels) {
        EXPECT_EQ(tarvo::weight_model_named(tarvo::weight_model_name(model)), model);
    }
    EXPECT_THROW(tarvo::weight_model_named("poisson"), std::invalid_argument);
}

TEST(WeightModelNames, WeightProblems) {
    EXPECT_EQ(tarvo::weight_problem(WeightModel::geometric, 3.0), nullptr);
    EXPECT_NE(tarvo::weight_problem(WeightModel::geometric, 2.5), nullptr);
    EXPECT_NE(tarvo::weight_problem(WeightModel::counts, -1.0), nullptr);
    EXPECT_EQ(tarvo::weight_problem(WeightModel::exponential, 2.5), nullptr);
    EXPECT_NE(tarvo::weight_problem(WeightModel::exponential, -2.5), nullptr);
    EXPECT_EQ(tarvo::weight_problem(WeightModel::normal, -2.5), nullptr);
    EXPECT_NE(tarvo::weight_problem(WeightModel::normal, NAN), nullptr);
}

}  // namespace
