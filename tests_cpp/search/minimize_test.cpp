#include "search/minimize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/weighted_graph.h"

namespace {

using tarvo::SearchModel;
using tarvo::SearchOptions;
using tarvo::SearchResult;
using tarvo::WeightModel;
using Graph = std::vector<std::unordered_map<int, double>>;

// By default 200 nodes in 4 planted groups of 50, mean degree about 10
// (within-group edges 11 times as likely as others), weights uniform in
// {1, 2, 3}.
struct Planted {
    Graph graph;
    std::vector<int> groups;
};

// Edges inside a group with probability p_in, between groups with p_out.
Planted planted_graph(int num_nodes = 200, double p_in = 0.16, double p_out = 0.0145) {
    constexpr int kGroups = 4;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_int_distribution<int> weight(1, 3);
    Planted planted{Graph(num_nodes), std::vector<int>(num_nodes)};
    for (int i = 0; i < num_nodes; ++i) {
        planted.groups[i] = i % kGroups;
    }
    for (int i = 0; i < num_nodes; ++i) {
        for (int j = i + 1; j < num_nodes; ++j) {
            const double p = planted.groups[i] == planted.groups[j] ? p_in : p_out;
            if (coin(rng) < p) {
                planted.graph[i][j] = planted.graph[j][i] = weight(rng);
            }
        }
    }
    return planted;
}

// Normalised mutual information of two labellings (arithmetic mean of the
// entropies; 1 for a single group in both).
double normalized_mutual_information(const std::vector<int>& a, const std::vector<int>& b) {
    const double n = static_cast<double>(a.size());
    std::map<int, double> count_a, count_b;
    std::map<std::pair<int, int>, double> joint;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ++count_a[a[i]];
        ++count_b[b[i]];
        ++joint[{a[i], b[i]}];
    }
    const auto entropy = [n](const std::map<int, double>& counts) {
        double h = 0.0;
        for (const auto& [label, c] : counts) {
            h -= c / n * std::log(c / n);
        }
        return h;
    };
    double mutual = 0.0;
    for (const auto& [labels, c] : joint) {
        mutual += c / n * std::log(c * n / (count_a[labels.first] * count_b[labels.second]));
    }
    const double h = 0.5 * (entropy(count_a) + entropy(count_b));
    return h > 0.0 ? mutual / h : 1.0;
}

SearchModel default_model() {
    SearchModel model;
    model.start.variation_in = 0.5;
    model.start.variation_out = 0.5;
    model.start.degree_correction = 0.5;
    return model;
}

// The geometric reading finds the planted groups, and its description length
// is that of the partition it returns, H_W_b included. The counts reading of
// the same graph (which splits it into many more groups: the weights look
// like overdispersed multi-edges) gives the same bits through both entry
// points; a fixed number of groups keeps that check short.
TEST(MinimizeDescriptionLength, GeometricWeightsFindPlantedGroups) {
    const Planted planted = planted_graph();
    const SearchModel model = default_model();
    SearchOptions options;
    options.seed = 3;

    const tarvo::WeightedGraph geometric = tarvo::read_weights(planted.graph, WeightModel::geometric);
    const SearchResult found = tarvo::minimize_description_length(geometric, model, options);
    EXPECT_EQ(found.num_groups, 4);
    EXPECT_GE(normalized_mutual_information(found.partition, planted.groups), 0.95);
    const tarvo::SearchGraph search_graph(geometric);
    const tarvo::BlockState state(search_graph, found.partition);
    EXPECT_GT(state.weight_term(), 0.0);
    EXPECT_EQ(found.description_length, state.description_length(found.point));

    options.num_groups = 4;
    const SearchResult counts = tarvo::minimize_description_length(planted.graph, model, options);
    const SearchResult counts_weighted = tarvo::minimize_description_length(
        tarvo::read_weights(planted.graph, WeightModel::counts), model, options);
    EXPECT_EQ(counts.partition, counts_weighted.partition);
    EXPECT_EQ(counts.description_length, counts_weighted.description_length);
}

// A start partition seeds a search of its own: from the planted groups of a
// disassortative graph (edges mostly between groups, which merges from single
// nodes do not follow) the search ends near them, no longer than the planted
// partition at the parameters found.
TEST(MinimizeDescriptionLength, StartsSeedSearchesOfTheirOwn) {
    const Planted planted = planted_graph(200, 0.02, 0.16);
    SearchOptions options;
    options.seed = 2;
    options.num_groups = 4;
    options.starts = {planted.groups};
    const SearchResult found =
        tarvo::minimize_description_length(planted.graph, default_model(), options);
    EXPECT_GE(normalized_mutual_information(found.partition, planted.groups), 0.9);
    const tarvo::SearchGraph search_graph(planted.graph);
    const tarvo::BlockState at_planted(search_graph, planted.groups);
    EXPECT_LE(found.description_length, at_planted.description_length(found.point));
}

// A start with fewer groups than a fixed num_groups changes nothing, and a
// start that is not a partition of the nodes is refused.
TEST(MinimizeDescriptionLength, StartsThatCannotServeAreSkippedOrRefused) {
    const Planted planted = planted_graph();
    SearchOptions options;
    options.seed = 2;
    options.num_groups = 4;
    const SearchResult alone =
        tarvo::minimize_description_length(planted.graph, default_model(), options);
    std::vector<int> three_groups = planted.groups;
    for (int& r : three_groups) {
        r = std::min(r, 2);
    }
    options.starts = {three_groups};
    const SearchResult skipped =
        tarvo::minimize_description_length(planted.graph, default_model(), options);
    EXPECT_EQ(skipped.partition, alone.partition);
    EXPECT_EQ(skipped.description_length, alone.description_length);

    std::vector<int> out_of_range = planted.groups;
    out_of_range[5] = static_cast<int>(out_of_range.size());
    for (const std::vector<int>& bad :
         {std::vector<int>(planted.groups.begin(), planted.groups.end() - 1), out_of_range,
          std::vector<int>(planted.groups.size(), -1)}) {
        options.starts = {bad};
        EXPECT_THROW(tarvo::minimize_description_length(planted.graph, default_model(), options),
                     std::invalid_argument);
    }
}

// The restarts and the searches from the starts run side by side: the
// result is the same bits for any number of threads, and the first k
// restarts are those of any longer run.
TEST(MinimizeDescriptionLength, SameResultForAnyNumberOfThreads) {
    const Planted planted = planted_graph(60, 0.3, 0.05);
    SearchOptions options;
    options.seed = 7;
    options.starts = {planted.groups};
    const SearchResult one =
        tarvo::minimize_description_length(planted.graph, default_model(), options);
    for (const int threads : {2, 16}) {
        options.threads = threads;
        const SearchResult many =
            tarvo::minimize_description_length(planted.graph, default_model(), options);
        EXPECT_EQ(many.partition, one.partition) << threads << " threads";
        EXPECT_EQ(many.description_length, one.description_length) << threads << " threads";
        EXPECT_EQ(many.point.variation_in, one.point.variation_in) << threads << " threads";
    }
}

// A sweep that ends after a sample of its nodes (as on large graphs) leaves
// the search able to place every node: the planted groups are found, at a
// description length close to that of whole sweeps.
TEST(MinimizeDescriptionLength, SampledSweepsStillFindPlantedGroups) {
    Planted planted = planted_graph(2000, 0.03, 0.001);
    for (auto& row : planted.graph) {
        for (auto& [j, w] : row) {
            w = 1.0;  // unit weights: counts read the planted groups
        }
    }
    SearchOptions options;
    options.seed = 3;
    options.restarts = 1;
    const SearchResult whole =
        tarvo::minimize_description_length(planted.graph, default_model(), options);
    options.sampled_sweep_nodes = 1000;
    const SearchResult sampled =
        tarvo::minimize_description_length(planted.graph, default_model(), options);
    EXPECT_EQ(normalized_mutual_information(whole.partition, planted.groups), 1.0);
    EXPECT_EQ(normalized_mutual_information(sampled.partition, planted.groups), 1.0);
    EXPECT_NEAR(sampled.description_length, whole.description_length,
                1e-4 * whole.description_length);
}

}  // namespace
