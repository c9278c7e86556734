#pragma once

#include <cmath>

namespace tarvo {

// Natural logarithm of |Gamma(x)|.
//
// glibc's lgamma() stores the sign of Gamma(x) in the global `signgam`, which
// races when chains run on several threads. lgamma_r() returns the same values
// and writes the sign into a local instead. Every log-gamma in the library goes
// through this wrapper.
inline double log_gamma(double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

}  // namespace tarvo
