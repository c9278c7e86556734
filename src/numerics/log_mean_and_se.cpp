#include "numerics/log_mean_and_se.h"

#include <cmath>

#include "numerics/log_sum_exp.h"

namespace tarvo {

std::pair<double, double> log_mean_and_se(std::vector<double> log_values) {
    const double log_n = std::log(static_cast<double>(log_values.size()));
    const double log_mean = log_sum_exp(log_values) - log_n;
    for (double& x : log_values) {
        x = 2.0 * x;
    }
    const double log_mean_of_squares = log_sum_exp(std::move(log_values)) - log_n;
    // 1 - M1^2 / M2 is the relative variance; rounding can push it just below
    // 0 when all values are equal, where the standard error is 0.
    const double relative_variance = 1.0 - std::exp(2.0 * log_mean - log_mean_of_squares);
    if (relative_variance <= 0.0) {
        return {log_mean, 0.0};
    }
    const double se = std::exp(0.5 * (std::log(relative_variance) + log_mean_of_squares) -
                               0.5 * log_n - log_mean);
    return {log_mean, se};
}

}  // namespace tarvo
