// Chains that read the weights as covariates: the term H_W_b follows every
// kind of move exactly, and the sampler's stationary distribution includes it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/enumerated_posterior.h"
#include "mcmc/mcmc.h"
#include "model/weighted_graph.h"

namespace {

using tarvo::WeightModel;
using tarvo_test::Graph;

// The planted three-group graph of the chain tests with weights fit for
// `model`: its whole numbers for counts and geometric, scaled and jittered
// reals for exponential, shifted below zero for some edges under normal.
Graph weights_for(WeightModel model, std::uint32_t seed) {
    const std::vector<int> planted = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
    Graph graph = tarvo_test::planted_graph(planted, 0.7, 0.15, 3, 0.2, 21);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> jitter(0.0, 0.2);
    for (int i = 0; i < static_cast<int>(graph.size()); ++i) {
        for (auto& [j, w] : graph[i]) {
            if (j < i) {
                w = graph[j][i];  // already changed from the other end
                continue;
            }
            const double loop = j == i ? 2.0 : 1.0;
            const double weight = w / loop;
            double changed = weight;
            if (model == WeightModel::exponential) {
                changed = 0.37 * weight + jitter(gen);
            } else if (model == WeightModel::normal) {
                changed = 0.37 * weight + jitter(gen) - 0.6;
            }
            w = loop * changed;
        }
    }
    return graph;
}

tarvo::MCMC covariate_chain(WeightModel model, std::vector<int> start, int seed = 1) {
    tarvo::WeightedGraph graph = tarvo::read_weights(weights_for(model, 5), model);
    tarvo_test::ChainOptions options;
    options.variation_in = 0.3;
    options.variation_out = 0.3;
    options.degree_correction = 0.3;
    options.seed = seed;
    tarvo::MCMC chain = tarvo_test::make_chain(graph.neighbors, std::move(start), options);
    if (graph.prior.covariates()) {
        chain.attach_weights(graph.covariates, graph.prior);
    }
    return chain;
}

// H_W_b summed edge by edge: the raw weights of each pair of groups, made
// covariates and squared here, then one pair share per pair with edges.
double brute_force_H_W_b(WeightModel model, const std::vector<int>& partition) {
    const Graph weights = weights_for(model, 5);
    const tarvo::WeightedGraph graph = tarvo::read_weights(weights, model);
    std::map<std::pair<int, int>, std::vector<double>> by_pair;
    for (int i = 0; i < static_cast<int>(weights.size()); ++i) {
        for (const auto& [j, w] : weights[i]) {
            if (j < i) {
                continue;
            }
            const int a = std::min(partition[i], partition[j]);
            const int b = std::max(partition[i], partition[j]);
            by_pair[{a, b}].push_back(j == i ? 0.5 * w : w);
        }
    }
    double h = 0.0;
    for (const auto& [pair, list] : by_pair) {
        double sum = 0.0;
        double squares = 0.0;
        for (const double w : list) {
            const double x = graph.prior.covariate(w);
            sum += x;
            squares += x * x;
        }
        h += graph.prior.pair_share(static_cast<double>(list.size()), sum, squares);
    }
    return h;
}

struct CovariateCase {
    std::string name;
    WeightModel model;
    bool (tarvo::MCMC::*proposal)();
    double beta;
};

class CovariateMoves : public testing::TestWithParam<CovariateCase> {};

TEST_P(CovariateMoves, TermFollowsEveryProposal) {
    const CovariateCase& c = GetParam();
    tarvo::MCMC chain = covariate_chain(c.model, tarvo_test::random_partition(15, 4, 3));
    chain.beta = c.beta;
    EXPECT_NEAR(chain.H_W_b, brute_force_H_W_b(c.model, chain.partition), 1e-9);
    int changed = 0;
    for (int k = 0; k < 400; ++k) {
        SCOPED_TRACE("proposal " + std::to_string(k));
        const std::vector<int> before = chain.partition;
        (chain.*c.proposal)();
        changed += before != chain.partition;
        tarvo_test::expect_bookkeeping_matches_recount(chain);
        tarvo_test::expect_terms_match_recomputation(chain);
        EXPECT_NEAR(chain.H_W_b, brute_force_H_W_b(c.model, chain.partition),
                    1e-9 * std::max(1.0, std::fabs(chain.H_W_b)));
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(changed, 0);
    chain.check_state_bookkeeping(true);
}

std::vector<CovariateCase> covariate_cases() {
    std::vector<CovariateCase> cases;
    for (const WeightModel model :
         {WeightModel::geometric, WeightModel::exponential, WeightModel::normal}) {
        const std::string name = tarvo::weight_model_name(model);
        cases.push_back({name + "_single_site", model, &tarvo::MCMC::propose_single_site_move, 1.0});
        cases.push_back({name + "_guided", model, &tarvo::MCMC::propose_guided_node_move, 1.0});
        cases.push_back({name + "_merge_split", model, &tarvo::MCMC::propose_merge_split_move, 1.0});
        cases.push_back({name + "_hot_single_site", model, &tarvo::MCMC::propose_single_site_move, 0.1});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, CovariateMoves, testing::ValuesIn(covariate_cases()),
                         tarvo_test::CaseName());

// Whole sweeps (with their strict check) keep H_W_b in H_A_G_b and H_A_b.
TEST(CovariateChain, SweepsKeepTheTermInTheTotals) {
    tarvo::MCMC chain = covariate_chain(WeightModel::geometric, std::vector<int>(15, 0));
    chain.merge_split = true;
    chain.guided_moves = true;
    EXPECT_GT(chain.H_W_b, 0.0);
    for (int k = 0; k < 20; ++k) {
        chain.MCMC_sweep(1.0);
    }
    tarvo_test::expect_terms_match_recomputation(chain);
    EXPECT_NEAR(chain.H_A_b - chain.H_b - chain.H_W_b,
                chain.H_A_G_k_M_b + chain.H_k + chain.H_M, 1e-6 * chain.H_A_b);
}

// Real weights of any magnitude: the same graph's weights times a unit, and
// around a large mean with a small spread. Every sweep ends with the strict
// check, which the rounding of the running sums must pass.
TEST(CovariateChain, SweepsOfRealWeightsOfAnyMagnitudePassTheStrictCheck) {
    const tarvo_test::Graph base = weights_for(WeightModel::exponential, 5);
    for (const WeightModel model : {WeightModel::exponential, WeightModel::normal}) {
        for (const double unit : {1e-6, 1e4, 1e5, 1e9, 1e200}) {
            for (const double mean : {0.0, 1e9}) {
                SCOPED_TRACE(std::string(tarvo::weight_model_name(model)) +
                             " unit=" + std::to_string(unit) + " mean=" + std::to_string(mean));
                tarvo_test::Graph scaled = base;
                for (int i = 0; i < static_cast<int>(scaled.size()); ++i) {
                    for (auto& [j, w] : scaled[i]) {
                        const double loop = j == i ? 2.0 : 1.0;
                        w = loop * (mean + unit * (w / loop));
                    }
                }
                const tarvo::WeightedGraph graph = tarvo::read_weights(scaled, model);
                tarvo_test::ChainOptions options;
                options.variation_in = 0.3;
                options.variation_out = 0.3;
                options.degree_correction = 0.3;
                tarvo::MCMC chain = tarvo_test::make_chain(
                    graph.neighbors, tarvo_test::random_partition(15, 4, 3), options);
                chain.attach_weights(graph.covariates, graph.prior);
                chain.merge_split = true;
                chain.guided_moves = true;
                for (int k = 0; k < 30; ++k) {
                    chain.MCMC_sweep(k % 3 == 0 ? 0.2 : 1.0);
                }
                ASSERT_TRUE(std::isfinite(chain.H_W_b));
                tarvo_test::expect_terms_match_recomputation(chain);
            }
        }
    }
}

// Under the counts reading nothing of the covariates exists.
TEST(CovariateChain, CountsReadingHasNoTerm) {
    tarvo::MCMC chain = covariate_chain(WeightModel::counts, tarvo_test::random_partition(15, 3, 2));
    EXPECT_FALSE(chain.weight_prior.covariates());
    EXPECT_EQ(chain.H_W_b, 0.0);
    EXPECT_TRUE(chain.weight_sums.empty());
    chain.MCMC_sweep(1.0);
    EXPECT_EQ(chain.H_W_b, 0.0);
}

TEST(CovariateChain, AttachRejectsMapsThatDoNotMatch) {
    const tarvo::WeightedGraph graph =
        tarvo::read_weights(weights_for(WeightModel::geometric, 5), WeightModel::geometric);
    tarvo::MCMC chain = tarvo_test::make_chain(graph.neighbors, std::vector<int>(15, 0));
    EXPECT_THROW(chain.attach_weights({}, graph.prior), std::invalid_argument);
    tarvo::NeighborWeights missing = graph.covariates;
    missing[0].clear();
    EXPECT_THROW(chain.attach_weights(missing, graph.prior), std::invalid_argument);
    EXPECT_THROW(chain.attach_weights(graph.covariates, tarvo::WeightPrior{}), std::invalid_argument);
}

// Stationary distribution with the geometric weights of five_node_graph
// (enumerated_posterior.h), every kind of partition move together with the
// density moves that integrate the one density out. The target's H_A_G_b
// includes H_W_b; the same sampler without the weight term is a different
// target, far enough off to show the test's power.
tarvo::MCMC five_node_covariate_chain(std::vector<int> partition, double density, int seed) {
    tarvo_test::Graph weights = tarvo_test::five_node_graph();
    // Heavy edges inside the triangle, light ones elsewhere.
    for (const auto& [i, j, w] : {std::tuple<int, int, double>{0, 1, 6.0}, {1, 2, 5.0}, {0, 2, 6.0}}) {
        weights[i][j] = w;
        weights[j][i] = w;
    }
    const tarvo::WeightedGraph graph = tarvo::read_weights(weights, WeightModel::geometric);
    // The settings of poisson_chain: one density, Poisson counts, a fixed
    // degree correction.
    tarvo::MCMC chain(graph.neighbors, std::move(partition), 0, false, false, 0.0, true, 0.0, true,
                      0.5, true, seed, density, density);
    chain.attach_weights(graph.covariates, graph.prior);
    return chain;
}

std::map<std::vector<int>, double> covariate_posterior(double beta, bool with_weights) {
    std::map<std::vector<int>, double> log_weights;
    for (const std::vector<int>& partition : tarvo_test::set_partitions(5)) {
        const tarvo::MCMC state = five_node_covariate_chain(partition, 1.0, 0);
        log_weights[partition] = -beta * (state.H_A_G_b - (with_weights ? 0.0 : state.H_W_b)) +
                                 std::lgamma(state.num_groups + 1.0) - state.H_b;
    }
    return tarvo_test::normalised(std::move(log_weights));
}

TEST(CovariateChain, StationaryDistributionIncludesTheWeights) {
    tarvo::MCMC chain = five_node_covariate_chain({0, 0, 0, 0, 0}, -1.0, 13);
    chain.beta = 1.0;
    chain.move_kinds = {{&tarvo::kParameterMove, 1.0},
                        {&tarvo::kSingleSiteMove, 1.0},
                        {&tarvo::kGuidedNodeMove, 1.0},
                        {&tarvo::kMergeSplitMove, 1.0}};
    const long samples = 20000;
    const std::map<std::vector<int>, long> counts = tarvo_test::visited_partitions(chain, samples);
    const double distance = tarvo_test::total_variation(counts, samples, covariate_posterior(1.0, true));
    const double distance_to_wrong =
        tarvo_test::total_variation(counts, samples, covariate_posterior(1.0, false));
    EXPECT_LT(distance, 0.04);
    EXPECT_GT(distance_to_wrong, 0.1);
}

}  // namespace
