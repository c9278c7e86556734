#pragma once

namespace tarvo {

// ln C(n, k) for real n and k, through log-gamma; exactly 0 when k == 0.
double log_binom(double n, double k);

// ln n! for n >= 0.
double log_factorial(int n);

// ln n!! for even n (ln(2^(n/2) (n/2)!)). Throws std::runtime_error for odd n.
double log_factorial2(int n);

}  // namespace tarvo
