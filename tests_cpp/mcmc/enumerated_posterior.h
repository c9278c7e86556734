#pragma once

// The exact posterior of a 5-node graph over all its set partitions, for the
// stationary-distribution tests of single moves.
//
// With Poisson block counts, one density and a fixed degree correction (which
// makes the likelihood depend on the partition: without it, a Poisson model
// with one density is the same for every partition), the density moves
// integrate the density out, and the partitions follow
//   pi(X) ~ B! exp(-H_b - beta H_A_G_b)    over partitions up to relabelling,
// evaluated at any fixed density.

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace tarvo_test {

// A triangle and a pair joined by a light edge, with a self-loop, so the
// posterior spreads over one to three groups and moves drawn along edges meet
// the self-loop case.
inline Graph five_node_graph() {
    Graph graph(5);
    add_edge(graph, 0, 1, 2);
    add_edge(graph, 0, 2, 1);
    add_edge(graph, 1, 2, 2);
    add_edge(graph, 2, 3, 1);
    add_edge(graph, 3, 4, 2);
    add_edge(graph, 1, 4, 1);
    add_edge(graph, 4, 4, 1);
    return graph;
}

inline tarvo::MCMC poisson_chain(std::vector<int> partition, double density, int seed) {
    ChainOptions options;
    options.assortative = false;
    options.variation_in_fixed = true;
    options.variation_out_fixed = true;
    options.degree_correction = 0.5;
    options.degree_correction_fixed = true;
    options.density_in = density;
    options.density_out = density;
    options.seed = seed;
    return make_chain(five_node_graph(), std::move(partition), options);
}

// Every set partition of n nodes as labels numbered by first appearance.
inline std::vector<std::vector<int>> set_partitions(int n) {
    std::vector<std::vector<int>> partitions = {{0}};
    for (int node = 1; node < n; ++node) {
        std::vector<std::vector<int>> longer;
        for (const std::vector<int>& labels : partitions) {
            const int next = *std::max_element(labels.begin(), labels.end()) + 1;
            for (int label = 0; label <= next; ++label) {
                longer.push_back(labels);
                longer.back().push_back(label);
            }
        }
        partitions = longer;
    }
    return partitions;
}

// Log weights per partition turned into probabilities that sum to 1.
inline std::map<std::vector<int>, double> normalised(std::map<std::vector<int>, double> weights) {
    double top = -INFINITY;
    for (const auto& [partition, value] : weights) {
        top = std::max(top, value);
    }
    double total = 0.0;
    for (auto& [partition, value] : weights) {
        value = std::exp(value - top);
        total += value;
    }
    for (auto& [partition, value] : weights) {
        value /= total;
    }
    return weights;
}

// pi over the partitions of five_node_graph, or over those with `num_groups`
// groups when it is above 0; the wrong target drops the partition prior.
inline std::map<std::vector<int>, double> posterior(double beta, bool with_partition_prior,
                                                    int num_groups = 0) {
    std::map<std::vector<int>, double> log_weights;
    for (const std::vector<int>& partition : set_partitions(5)) {
        const tarvo::MCMC state = poisson_chain(partition, 1.0, 0);
        if (num_groups > 0 && state.num_groups != num_groups) {
            continue;
        }
        double log_weight = -beta * state.H_A_G_b;
        if (with_partition_prior) {
            log_weight += std::lgamma(state.num_groups + 1.0) - state.H_b;
        }
        log_weights[partition] = log_weight;
    }
    return normalised(std::move(log_weights));
}

// The canonical partitions a chain visits, counted once every six proposals
// of its move kinds over `samples` samples; then the strict bookkeeping check.
inline std::map<std::vector<int>, long> visited_partitions(tarvo::MCMC& chain, long samples) {
    std::map<std::vector<int>, long> counts;
    for (long s = 0; s < samples; ++s) {
        for (int k = 0; k < 6; ++k) {
            chain.propose_move();
        }
        ++counts[canonical(chain.partition)];
    }
    chain.check_state_bookkeeping(true);
    return counts;
}

inline double total_variation(const std::map<std::vector<int>, long>& counts, long samples,
                              const std::map<std::vector<int>, double>& target) {
    double sum = 0.0;
    for (const auto& [partition, p] : target) {
        const auto found = counts.find(partition);
        const long count = found == counts.end() ? 0 : found->second;
        sum += std::fabs(static_cast<double>(count) / static_cast<double>(samples) - p);
    }
    return 0.5 * sum;
}

}  // namespace tarvo_test
