/*
 * Derives a concentration by iterative conversion, and two edge densities by division with
 * fallbacks for empty counts.
 */
#include "model/model_parameters.h"

#include "numerics/concentration.h"

namespace tarvo {

double concentration_of_variation(double variation) {
    constexpr double tolerance = 1e-8;
    constexpr int max_iterations = 100;
    return variation_to_concentration(variation, tolerance, max_iterations);
}

EdgeDensities partition_densities(double edges_in, double pairs_in, double edges_out,
                                  double pairs_out, double overall, bool separate_densities,
                                  int num_groups) {
    const double positive_overall = overall > 0.0 ? overall : 1.0;
    // Leaving here when either pair total is zero keeps the divisions below defined.
    if (!(separate_densities && num_groups > 1 && pairs_in > 0.0 && pairs_out > 0.0)) {
        return {positive_overall, positive_overall};
    }
    EdgeDensities densities{edges_in / pairs_in, edges_out / pairs_out};
    if (!(densities.in > 0.0)) {
        densities.in = positive_overall;
    }
    // The inside density must be settled first because this fallback reads it: with no edges at
    // all, it becomes 1 and this one 0.1.
    if (!(densities.out > 0.0)) {
        densities.out = 0.1 * densities.in;
    }
    return densities;
}

}  // namespace tarvo
