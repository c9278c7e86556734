#pragma once

#include <unordered_map>
#include <vector>

#include "model/weighted_graph.h"
#include "results/fit_result.h"
#include "search/block_state.h"

namespace tarvo {

using NeighborMaps = std::vector<std::unordered_map<int, double>>;

// Neighbour maps with every edge at both ends and a self-loop at twice its
// weight; a non-finite weight counts as 1. The chains count weights as
// integers, so every weight must be a non-negative whole number and twice the
// total must fit an int: std::invalid_argument otherwise, naming the edge.
NeighborMaps build_neighbors(int num_nodes, const std::vector<Edge>& edges);

// The graph as `model` reads it (read_weights). Under counts this is
// build_neighbors; the covariate models check every weight against the
// model (a non-finite weight is refused) and need fewer than 2^30 edges.
WeightedGraph build_weighted_graph(int num_nodes, const std::vector<Edge>& edges, WeightModel model);

// Throws std::invalid_argument, naming the first edge whose weight is NaN or
// infinite: for callers that do not read such a weight as 1.
void refuse_non_finite_weights(const std::vector<Edge>& edges);

// The graph as the search reads it under `model`: SearchGraph of
// build_weighted_graph, with the same checks (a non-finite weight is refused
// under any model). Under counts the rows are built from the edges directly.
SearchGraph build_search_graph(int num_nodes, const std::vector<Edge>& edges, WeightModel model);

}  // namespace tarvo
