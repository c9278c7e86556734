/*
 * Holds the real-argument log-binomial, the fill of the log-factorial table and the throw for odd
 * double factorials.
 */
#include "numerics/log_combinatorics.h"

#include <stdexcept>
#include <string>

namespace tarvo {

double log_binom(double n, double k) {
    if (k == 0.0) {
        return 0.0;
    }
    // The grouping of the subtractions fixes the rounding; NegBinomAtConcentration repeats it to
    // get equal bits.
    return (log_gamma(n + 1.0) - log_gamma(k + 1.0)) - log_gamma(n - k + 1.0);
}

namespace detail {

LogFactorialTable::LogFactorialTable() : values_(kSize) {
    for (int n = 0; n < kSize; ++n) {
        values_[n] = log_factorial_by_log_gamma(n);
    }
}

void throw_odd_log_factorial2(int n) {
    throw std::runtime_error("log_factorial2 called with odd integer: " + std::to_string(n));
}

}  // namespace detail

}  // namespace tarvo
