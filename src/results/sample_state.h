#pragma once

#include <vector>

#include "model/weight_model.h"

namespace tarvo {

// One collected sample of a chain: partition, parameters and
// description-length terms at the moment of recording, plus the group counts
// that posterior-predictive scoring needs when the fit keeps them (both
// `node_counts` and `edge_counts` empty otherwise). A plain value that never
// refers back to its chain.
struct SampleState {
    int chain_id = 0;
    std::vector<int> partition;
    int num_groups = 0;
    double density_in = 0.0;
    double density_out = 0.0;
    double variation_in = 0.0;
    double variation_out = 0.0;
    double degree_correction = 0.0;
    double H_b = 0.0;
    double H_M = 0.0;
    double H_k = 0.0;
    double H_A_G_k_M_b = 0.0;
    // The weights' covariate term (0 when weights are counts); part of H_A_G_b.
    double H_W_b = 0.0;
    double H_A_G_b = 0.0;
    // H_A_b of the chain: lower is better.
    double description_length = 0.0;
    std::vector<int> node_counts;
    // Symmetric B x B; a diagonal entry holds twice the within-group weight.
    std::vector<std::vector<int>> edge_counts;
    // With the group counts, under a covariate weight model: the B x B sums
    // of the edges' covariates (each edge once); empty otherwise.
    std::vector<std::vector<WeightSums>> weight_sums;
    double concentration_in = 0.0;
    double concentration_out = 0.0;
    double degree_correction_concentration = 0.0;
};

}  // namespace tarvo
