#pragma once

namespace tarvo {

// ln B(a, b) = ln Gamma(a) + ln Gamma(b) - ln Gamma(a + b) for a, b > 0,
// accurate to a few units in the last place also where one argument is huge
// and the log-gammas it would subtract are far larger than the result.
double log_beta(double a, double b);

}  // namespace tarvo
