#pragma once

#include <unordered_map>
#include <vector>

#include "model/weight_model.h"

namespace tarvo {

// One map per node from neighbour to weight, every edge at both ends and a
// self-loop under the node's own index.
using NeighborWeights = std::vector<std::unordered_map<int, double>>;

// A graph as a weight model reads it: the neighbour maps whose weights the
// block counts see and, under a covariate weight model, the weights those
// edges carry.
struct WeightedGraph {
    // counts: the weights as given (a self-loop at twice its weight).
    // Covariates: every edge with multiplicity 1 (a self-loop stored as 2).
    NeighborWeights neighbors;
    // Covariates only: the weight of every edge at both ends, a self-loop's
    // once, with the same keys as `neighbors`; empty under counts.
    NeighborWeights covariates;
    WeightPrior prior;
};

// Reads neighbour maps (a self-loop at twice its weight) under `model`.
// Geometric and exponential drop entries of weight 0 (no edge), as counts
// do in effect; the normal model keeps them as edges of weight 0. The prior
// is set from the weights of the edges kept, each once.
WeightedGraph read_weights(NeighborWeights neighbors, WeightModel model);

}  // namespace tarvo
