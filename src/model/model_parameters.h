#pragma once

// The continuous parameters of the model as the chain, the search and the
// predictive read them: the concentration a variation implies, and the edge
// densities a partition implies.

namespace tarvo {

// The concentration of a variation, converted with the model's tolerance
// (1e-8) and at most 100 bisection steps; see variation_to_concentration.
double concentration_of_variation(double variation);

struct EdgeDensities {
    double in = 0.0;
    double out = 0.0;
};

// The densities a partition implies: edges per pair of nodes inside groups
// (edges_in / pairs_in, pairs counted as n_r^2 / 2) and between them, when the
// model separates the two and there is more than one group; else the overall
// density `overall` (E / (N^2 / 2)) for both. Fallbacks keep them positive:
// a graph without edges reads as density 1, a partition without edges inside
// groups takes the overall density, one without edges between groups a tenth
// of the density inside.
EdgeDensities partition_densities(double edges_in, double pairs_in, double edges_out,
                                  double pairs_out, double overall, bool separate_densities,
                                  int num_groups);

}  // namespace tarvo
