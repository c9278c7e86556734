#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "numerics/random.h"

namespace tarvo {

// Categorical and Bernoulli draws. Each returns the outcome together with
// -ln of its probability. Inputs must be non-empty with a positive total.

// Draw an index with probability proportional to the non-negative weights.
std::pair<int, double> sample_weights(Rng& rng, std::vector<double> weights);

// Draw an index with probability proportional to exp(log_weights).
std::pair<int, double> sample_log_weights(Rng& rng, std::vector<double> log_weights);

// Draw a key with probability proportional to exp(log-weight), the keys taken
// in the map's iteration order.
std::pair<int, double> sample_log_weights_map(Rng& rng,
                                              const std::unordered_map<int, double>& log_weights);

// 1 with probability p, else 0.
std::pair<int, double> sample_bernoulli(Rng& rng, double p);

}  // namespace tarvo
