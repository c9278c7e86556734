#pragma once

#include <cstddef>
#include <vector>

namespace tarvo_test {

// Pearson's goodness-of-fit statistic: the sum over bins of
// (observed - expected)^2 / expected, with expected = total * probability.
inline double chi_square_statistic(const std::vector<long>& counts,
                                   const std::vector<double>& probabilities) {
    double total = 0.0;
    for (const long c : counts) {
        total += static_cast<double>(c);
    }
    double statistic = 0.0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double expected = total * probabilities[i];
        const double diff = static_cast<double>(counts[i]) - expected;
        statistic += diff * diff / expected;
    }
    return statistic;
}

// Upper 1e-9 quantiles of the chi-square distribution by degrees of freedom
// (index = degrees of freedom). The samplers are checked against these with
// fixed seeds: a correct sampler exceeds them with probability 1e-9 per seed,
// while a wrong one exceeds them by far at the sample sizes used.
inline double chi_square_critical_1e9(std::size_t degrees_of_freedom) {
    static const double kQuantiles[] = {0.0,  37.3249, 41.4465, 44.8413, 47.8795,
                                        50.6922, 53.3446, 55.8748};
    return kQuantiles[degrees_of_freedom];
}

}  // namespace tarvo_test
