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
    const double se = std::exp(
        0.5 * (std::log(1.0 - std::exp(2.0 * log_mean - log_mean_of_squares)) + log_mean_of_squares) -
        0.5 * log_n - log_mean);
    return {log_mean, se};
}

}  // namespace tarvo
