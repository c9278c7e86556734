#pragma once

#include <vector>

#include "results/fit_result.h"

namespace tarvo {

// One result holding the samples and the starts of every part, part by part
// in the given order, with the chains of each part renumbered to follow those
// of the parts before it (a part's chains count up to its largest chain id,
// over its samples and its starts). Chain c of a
// fit with seed s run as chain 0 of seed s + c thus pools, in chain order, to
// the result of the one fit. The parts must describe the same graph: equal
// node counts, equal training degrees and the same reading of the weights
// (weight model and prior), which the pooled result keeps;
// otherwise std::invalid_argument. Without parts, also std::invalid_argument.
// The move statistics come along in the same order, their chains renumbered
// alike.
FitResult pooled_result(std::vector<FitResult> parts);

}  // namespace tarvo
