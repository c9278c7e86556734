#pragma once

#include <utility>
#include <vector>

namespace tarvo {

// Mean of e^x computed in the log domain, with the delta-method standard
// error of that log-mean: returns (ln M1, sqrt((M2 - M1^2) / n) / M1), where
// M1 and M2 are the means of e^x and e^(2x) over the n values.
std::pair<double, double> log_mean_and_se(std::vector<double> log_values);

}  // namespace tarvo
