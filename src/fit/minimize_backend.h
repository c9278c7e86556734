#pragma once

#include <functional>
#include <string>
#include <vector>

#include "results/fit_result.h"
#include "search/minimize.h"

namespace tarvo {

// Runs the description-length search of the named model over a graph given
// as an edge list (checked as for a fit, except that a weight that is not
// finite is refused rather than read as 1) on a thread of its own. While it
// waits, the calling thread asks `should_stop` about every 100 ms (once it
// answers true the search stops and the call throws SearchInterrupted) and
// passes the number of groups of the current level and the best description
// length so far to `report`. `weight_model` names how the weights are read
// (WeightModel). `starts` are partitions to search from besides one group
// per node (SearchOptions::starts). The searches from derived seeds and from
// the starts share `threads` threads (SearchOptions::threads), at least 1;
// `restarts` sets the number of searches from derived seeds
// (SearchOptions::restarts, 0 for the default).
SearchResult minimize_backend(int num_nodes, const std::vector<Edge>& edges, const std::string& model,
                              bool degree_correction, int seed, int num_groups,
                              const std::function<bool()>& should_stop = {},
                              const std::function<void(int, double)>& report = {},
                              const std::string& weight_model = "counts",
                              const std::vector<std::vector<int>>& starts = {}, int threads = 1,
                              int restarts = 0);

}  // namespace tarvo
