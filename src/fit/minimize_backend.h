#pragma once

#include <functional>
#include <string>
#include <vector>

#include "results/fit_result.h"
#include "search/minimize.h"

namespace tarvo {

// Runs the description-length search of the named model over a graph given
// as an edge list (checked as for a fit, except that a weight that is not
// finite is refused rather than read as 1) on a thread of its own, with the
// caller's `options` (seed, num_groups, starts, first_level, levels, threads,
// restarts; each is checked before the search starts). While it waits, the calling
// thread asks `should_stop` about every 100 ms (once it answers true the
// search stops and the call throws SearchInterrupted) and passes the number
// of groups of the current level and the best description length so far to
// `report`. `weight_model` names how the weights are read (WeightModel).
// `by_restarts`, when given, receives what the restarts alone found.
SearchResult minimize_backend(int num_nodes, const std::vector<Edge>& edges, const std::string& model,
                              bool degree_correction, const std::string& weight_model,
                              SearchOptions options, const std::function<bool()>& should_stop = {},
                              const std::function<void(int, double)>& report = {},
                              RestartsFound* by_restarts = nullptr);

}  // namespace tarvo
