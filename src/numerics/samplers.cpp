/*
 * Draws outcomes by comparing one uniform number with probabilities. The map version reduces to
 * the log-weight version, which exponentiates and passes on to sample_weights, where the index is
 * chosen. Vectors are taken by value because they are normalised in place.
 */
#include "numerics/samplers.h"

#include <cmath>

#include "numerics/log_sum_exp.h"

namespace tarvo {

std::pair<int, double> sample_weights(Rng& rng, std::vector<double> weights) {
    double total = 0.0;
    for (const double w : weights) {
        total += w;
    }
    for (double& w : weights) {
        w /= total;
    }
    const double u = uniform_random(rng);
    double cumulative = 0.0;
    const int n = static_cast<int>(weights.size());
    for (int i = 0; i < n; ++i) {
        cumulative += weights[static_cast<std::size_t>(i)];
        // Weights 1 and 3 become 0.25 and 0.75; u = 0.4 passes the first and stops at index 1,
        // with -ln 0.75 returned.
        if (cumulative >= u) {
            return {i, -std::log(weights[static_cast<std::size_t>(i)])};
        }
    }
    // Rounding left the total just below u.
    return {n - 1, -std::log(weights.back())};
}

std::pair<int, double> sample_log_weights(Rng& rng, std::vector<double> log_weights) {
    const double m = log_sum_exp(log_weights);
    for (double& lw : log_weights) {
        // Subtracting m before exponentiating keeps large log-weights from overflowing.
        lw = std::exp(lw - m);
    }
    return sample_weights(rng, std::move(log_weights));
}

std::pair<int, double> sample_log_weights_map(Rng& rng,
                                              const std::unordered_map<int, double>& log_weights) {
    std::vector<int> keys;
    std::vector<double> values;
    keys.reserve(log_weights.size());
    values.reserve(log_weights.size());
    // Keys and values are filled in the same pass, so the sampled position also finds its key.
    for (const auto& [key, value] : log_weights) {
        keys.push_back(key);
        values.push_back(value);
    }
    const auto [index, neg_log_p] = sample_log_weights(rng, std::move(values));
    return {keys[static_cast<std::size_t>(index)], neg_log_p};
}

std::pair<int, double> sample_bernoulli(Rng& rng, double p) {
    const double u = uniform_random(rng);
    // The comparison is strict and u can be 0 but not 1, so p = 0 gives 0 and p = 1 gives 1.
    if (p > u) {
        return {1, -std::log(p)};
    }
    return {0, -std::log(1.0 - p)};
}

}  // namespace tarvo
