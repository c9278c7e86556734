#pragma once

#include <unordered_map>
#include <vector>

#include "mcmc/mcmc.h"

namespace tarvo {

// Checks for chains built and swept directly by a caller. The fit driver
// builds its chains from input that is valid by construction and does not
// pay for these.

// Throws std::invalid_argument, naming the problem, unless the neighbour maps
// and partition describe a graph a chain can be built on: a non-empty
// partition of labels in [0, N), one map per node, neighbour keys in [0, N),
// finite weights stored alike at both ends of every edge, self-loop entries
// that round to even numbers (a self-loop is stored at twice its weight),
// and totals that fit
// 32-bit counts; and unless the variation and degree-correction values are
// numbers in [0, 1].
void validate_chain_input(const std::vector<std::unordered_map<int, double>>& neighbors,
                          const std::vector<int>& partition, double variation_in,
                          double variation_out, double degree_correction);

// Throws std::invalid_argument, naming the cause, when a built chain cannot be
// swept: a weight that is not a non-negative whole number, a label that no
// node carries, a density that is not positive or whose expected counts
// overflow, or a description length that is not finite. A sweep keeps a
// chain sweepable, so one check before the first sweep suffices.
void validate_sweepable(const MCMC& chain);

}  // namespace tarvo
