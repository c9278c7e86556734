/*
 * Splits neighbour maps into the multiplicities and covariates that a weight model reads. Counts
 * pass straight through with only the prior's model set; the other models sort each entry into
 * both maps, then derive the prior from the weights kept.
 */
#include "model/weighted_graph.h"

#include <utility>

namespace tarvo {

WeightedGraph read_weights(NeighborWeights neighbors, WeightModel model) {
    WeightedGraph graph;
    graph.prior.model = model;
    if (model == WeightModel::counts) {
        graph.neighbors = std::move(neighbors);
        return graph;
    }
    const bool keep_zero = model == WeightModel::normal;
    const std::size_t num_nodes = neighbors.size();
    graph.neighbors.resize(num_nodes);
    graph.covariates.resize(num_nodes);
    std::vector<double> edge_weights;
    for (std::size_t i = 0; i < num_nodes; ++i) {
        const int node = static_cast<int>(i);
        for (const auto& [j, stored] : neighbors[i]) {
            // A stored 6 under the node's own index is a self-loop of weight 3.
            const double w = j == node ? 0.5 * stored : stored;
            if (w == 0.0 && !keep_zero) {
                continue;
            }
            graph.neighbors[i][j] = j == node ? 2.0 : 1.0;
            graph.covariates[i][j] = w;
            // Each edge sits in both end maps, so one direction is collected; equality lets
            // self-loops in.
            if (j >= node) {
                edge_weights.push_back(w);
            }
        }
    }
    graph.prior = weight_prior(model, edge_weights);
    return graph;
}

}  // namespace tarvo
