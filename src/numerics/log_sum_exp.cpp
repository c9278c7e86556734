/*
 * Sums exponentials in the log domain by factoring out the largest term, so the largest exponent
 * evaluated is 0: two values of 1000 give 1000 + ln 2 instead of infinity.
 */
#include "numerics/log_sum_exp.h"

#include <cmath>
#include <limits>

namespace tarvo {

double log_sum_exp(double a, double b) {
    const double m = (b > a) ? b : a;
    return std::log(std::exp(b - m) + std::exp(a - m)) + m;
}

double log_sum_exp(std::vector<double> values) {
    if (values.empty()) {
        return -std::numeric_limits<double>::infinity();
    }
    double m = values.front();
    for (const double x : values) {
        if (x > m) {
            m = x;
        }
    }
    double s = 0.0;
    for (const double x : values) {
        s += std::exp(x - m);
    }
    return std::log(s) + m;
}

}  // namespace tarvo
