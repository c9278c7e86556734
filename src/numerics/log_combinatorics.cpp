#include "numerics/log_combinatorics.h"

#include <stdexcept>
#include <string>

#include "numerics/log_gamma.h"

namespace tarvo {

namespace {
constexpr double kLog2 = 0.6931471805599453;
}

double log_binom(double n, double k) {
    if (k == 0.0) {
        return 0.0;
    }
    return (log_gamma(n + 1.0) - log_gamma(k + 1.0)) - log_gamma(n - k + 1.0);
}

double log_factorial(int n) {
    // n + 1 in 64 bits: the int sum wherever that does not overflow (INT_MAX).
    return log_gamma(static_cast<double>(static_cast<long long>(n) + 1));
}

double log_factorial2(int n) {
    if ((n & 1) != 0) {
        throw std::runtime_error("log_factorial2 called with odd integer: " + std::to_string(n));
    }
    const int h = n / 2;
    return h * kLog2 + log_gamma(static_cast<double>(h) + 1.0);
}

}  // namespace tarvo
