#pragma once

#include <vector>

#include "numerics/log_gamma.h"

namespace tarvo {

// ln C(n, k) for real n and k, through log-gamma; exactly 0 when k == 0.
double log_binom(double n, double k);

namespace detail {

// ln n! for 0 <= n < kSize, each entry filled with the expression that
// log_factorial evaluates beyond the table, so a lookup returns the same bits
// as the log-gamma call it replaces. Built once per process (2 MiB), on first
// use; counts of the sampler's blocks and groups stay below the table's end
// on all but very large graphs.
class LogFactorialTable {
public:
    static constexpr int kSize = 1 << 18;

    LogFactorialTable();
    double operator[](int n) const { return values_[n]; }

private:
    std::vector<double> values_;
};

inline double log_factorial_by_log_gamma(int n) {
    // n + 1 in 64 bits: the int sum wherever that does not overflow (INT_MAX).
    return log_gamma(static_cast<double>(static_cast<long long>(n) + 1));
}

[[noreturn]] void throw_odd_log_factorial2(int n);

}  // namespace detail

// ln n! for n >= 0.
inline double log_factorial(int n) {
    static const detail::LogFactorialTable table;
    if (static_cast<unsigned>(n) < static_cast<unsigned>(detail::LogFactorialTable::kSize)) {
        return table[n];
    }
    return detail::log_factorial_by_log_gamma(n);
}

// ln n!! for even n (ln(2^(n/2) (n/2)!)). Throws std::runtime_error for odd n.
inline double log_factorial2(int n) {
    constexpr double kLog2 = 0.6931471805599453;
    if ((n & 1) != 0) {
        detail::throw_odd_log_factorial2(n);
    }
    const int h = n / 2;
    // (n/2)! through the same table: log_gamma(h + 1) for every h.
    return h * kLog2 + log_factorial(h);
}

}  // namespace tarvo
