#pragma once

#include <vector>

namespace tarvo {

// ln(e^a + e^b), shifted by the larger argument so that nothing overflows.
double log_sum_exp(double a, double b);

// ln(sum of e^x); -infinity for an empty sequence.
double log_sum_exp(std::vector<double> values);

}  // namespace tarvo
