/*
 * Builds a chain's starting state from neighbour maps and a partition, and can later attach
 * covariate weights to its edges. The constructor derives the edge total, a flat copy of the maps,
 * the degrees and zeroed group tables, and calls check_state_bookkeeping once the tables are
 * sized. attach_weights relies on that flat copy, storing one covariate per flat entry, and ends
 * with the same bookkeeping call.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "mcmc/mcmc.h"

namespace tarvo {

// Arguments are used unchecked: neighbors needs a map for each partition entry and the totals must
// fit an int, which validate_chain_input tests. A negative seed wraps modulo 2^32, so -1 becomes
// 4294967295. The NaN concentration marks the degree-share memo as unfilled until calculate_H_k
// first runs with a number.
MCMC::MCMC(std::vector<std::unordered_map<int, double>> neighbors_arg,
           std::vector<int> partition_arg, int num_groups_arg, const bool& num_groups_fixed_arg,
           const bool& assortative_arg, const double& variation_in_arg,
           const bool& variation_in_fixed_arg, const double& variation_out_arg,
           const bool& variation_out_fixed_arg, const double& degree_correction_arg,
           const bool& degree_correction_fixed_arg, int seed, double density_in_arg,
           double density_out_arg)
    : num_nodes(0),
      num_edges(0),
      neighbors(std::move(neighbors_arg)),
      beta(0.0),
      partition(std::move(partition_arg)),
      variation_in(variation_in_arg),
      variation_out(variation_out_arg),
      degree_correction(degree_correction_arg),
      variation_in_fixed(variation_in_fixed_arg),
      variation_out_fixed(variation_out_fixed_arg),
      degree_correction_fixed(degree_correction_fixed_arg),
      num_groups_fixed(num_groups_fixed_arg),
      assortative(assortative_arg),
      H_b(0.0),
      H_M(0.0),
      H_k(0.0),
      H_A_G_k_M_b(0.0),
      H_A_G_b(0.0),
      H_A_b(0.0),
      num_groups(num_groups_arg),
      concentration_in(0.0),
      concentration_out(0.0),
      degree_correction_concentration(0.0),
      node_counts_norm_2(0.0),
      density_in(density_in_arg),
      density_out(density_out_arg),
      time_H_k(0.0),
      time_H_M(0.0),
      time_H_A_G_k_M_b(0.0),
      time_merge_proposals(0.0),
      time_split_proposals(0.0),
      rng(static_cast<std::uint32_t>(seed)),
      single_node_(1, 0),
      degree_node_shares_concentration_(std::numeric_limits<double>::quiet_NaN()) {
    num_nodes = static_cast<int>(partition.size());

    double weight_sum = 0.0;
    for (const auto& row : neighbors) {
        for (const auto& [j, w] : row) {
            weight_sum += w;
        }
    }
    // An edge is stored at both ends and a self-loop at twice its weight, so the sum is halved: an
    // edge of weight 3 plus a self-loop of weight 2 gives 3 + 3 + 4 = 10, hence 5.
    num_edges = static_cast<int>(std::round(weight_sum * 0.5));

    std::size_t num_entries = 0;
    for (const auto& row : neighbors) {
        num_entries += row.size();
    }
    adjacency_nodes_.reserve(num_entries);
    adjacency_weights_.reserve(num_entries);
    adjacency_offsets_.reserve(neighbors.size() + 1);
    // Node i owns the flat entries from offset i up to, but not including, offset i + 1; rows of
    // 2, 0 and 1 entries give offsets 0, 2, 2, 3.
    adjacency_offsets_.assign(1, 0);
    for (const auto& row : neighbors) {
        for (const auto& [j, w] : row) {
            adjacency_nodes_.push_back(j);
            adjacency_weights_.push_back(w);
        }
        adjacency_offsets_.push_back(adjacency_nodes_.size());
    }
    double total_weight = 0.0;
    bool whole_weights = true;
    for (const double w : adjacency_weights_) {
        whole_weights = whole_weights && std::isfinite(w) && w == std::trunc(w);
        total_weight += std::fabs(w);
    }
    // Below this bound each weight, and any partial sum of them, fits an int, so the casts are
    // exact. Otherwise adjacency_counts_ stays empty.
    if (whole_weights && total_weight < 2147483647.0) {
        adjacency_counts_.reserve(adjacency_weights_.size());
        for (const double w : adjacency_weights_) {
            adjacency_counts_.push_back(static_cast<int>(w));
        }
    }

    degrees.assign(partition.size(), 0);
    for (int i = 0; i < num_nodes; ++i) {
        int degree = 0;
        for (const auto& [j, w] : neighbors[i]) {
            // Rounded entry by entry, whereas num_edges rounds the sum: entries 1.4 and 1.4 give
            // degree 2, not 3.
            degree += static_cast<int>(std::round(w));
        }
        degrees[i] = degree;
    }

    int largest_label = -1;
    for (const int label : partition) {
        largest_label = std::max(largest_label, label);
    }
    // Sized by the largest label, not by num_groups_arg: {0, 2} gets three groups, and an empty
    // partition gets none.
    const std::size_t initial_groups = static_cast<std::size_t>(largest_label + 1);
    node_counts.assign(initial_groups, 0);
    group_members.assign(initial_groups, {});
    member_position.assign(partition.size(), 0);
    edge_counts.assign(initial_groups, std::vector<int>(initial_groups, 0));
    edge_counts_sum.assign(initial_groups, 0);

    if (!variation_in_fixed) {
        free_parameters.emplace_back("variation_in");
    }
    if (!variation_out_fixed) {
        free_parameters.emplace_back("variation_out");
    }
    if (!degree_correction_fixed) {
        free_parameters.emplace_back("degree_correction");
    }
    // density_in has no fixed flag, so it is listed in either mode.
    free_parameters.emplace_back("density_in");
    if (assortative) {
        free_parameters.emplace_back("density_out");
    }

    check_state_bookkeeping(false);
}

// The tests run and the new values gather in a local vector before any member changes, so these
// throws leave the chain as it was.
void MCMC::attach_weights(const NeighborWeights& covariates, const WeightPrior& prior) {
    if (!prior.covariates()) {
        throw std::invalid_argument("attach_weights reads weights as covariates, not as counts");
    }
    if (covariates.size() != neighbors.size()) {
        throw std::invalid_argument("the covariate weights need one map per node");
    }
    std::vector<double> covariate_of_entry;
    covariate_of_entry.reserve(adjacency_nodes_.size());
    for (int i = 0; i < num_nodes; ++i) {
        for (std::size_t k = adjacency_offsets_[i]; k < adjacency_offsets_[i + 1]; ++k) {
            // Looked up by key, because two unordered maps with equal keys may iterate in
            // different orders. Pushing in flat order keeps entry k aligned with
            // adjacency_nodes_[k]; extra covariate keys are ignored.
            const auto found = covariates[i].find(adjacency_nodes_[k]);
            if (found == covariates[i].end()) {
                throw std::invalid_argument("the covariate weights lack an edge of the graph");
            }
            covariate_of_entry.push_back(prior.covariate(found->second));
        }
    }
    weight_prior = prior;
    adjacency_covariates_ = std::move(covariate_of_entry);
    H_W_b = 0.0;
    weight_sums.clear();
    // The repair pass sums the weights per pair, evaluates H_W_b and adds it
    // into H_A_G_b and H_A_b.
    check_state_bookkeeping(false);
}

std::string MCMC::to_string_verbose() const { return {}; }

void print(const MCMC& chain) { std::cout << chain.to_string_verbose() << std::endl; }

}  // namespace tarvo
