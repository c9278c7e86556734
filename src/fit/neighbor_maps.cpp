/*
 * Turns an edge list into the graph forms used by the chains and by the search, and throws
 * std::invalid_argument for input it refuses. The neighbour maps come from accumulate_edges, which
 * takes the weight rule as a callable: CountedWeights under counts, a lambda around weight_problem
 * for the other models. read_weights then turns the maps into a WeightedGraph. The search under
 * counts skips the maps, running the same checks over the edges and passing the list itself to
 * SearchGraph::from_counted_edges.
 */
#include "fit/neighbor_maps.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "numerics/print.h"

namespace tarvo {

namespace {

[[noreturn]] void reject_edge(std::size_t index, const Edge& edge, const char* problem) {
    std::ostringstream message;
    message << "edge " << index << " (" << std::get<0>(edge) << ", " << std::get<1>(edge) << ", "
            << format_shortest(std::get<2>(edge)) << ") " << problem;
    throw std::invalid_argument(message.str());
}

void check_nodes(int num_nodes, const Edge& edge) {
    const auto [u, v, w] = edge;
    if (u < 0 || u >= num_nodes || v >= num_nodes || v < 0) {
        throw std::invalid_argument("edge contains out-of-range node index");
    }
}

// The weights the chains can count, edge by edge: a non-finite weight counts
// as 1, every weight must be a non-negative whole number and twice the total
// must fit an int.
class CountedWeights {
public:
    explicit CountedWeights(const std::vector<Edge>& edges) : edges_(edges) {}

    double operator()(std::size_t index, double w) {
        // Must precede both tests: NaN would fail the first, and infinity, equal to its own floor,
        // would pass it only to break the total.
        if (!std::isfinite(w)) {
            w = 1.0;
        }
        if (!(w >= 0.0 && w == std::floor(w))) {
            reject_edge(index, edges_[index], "has a weight that is not a non-negative whole number");
        }
        total_ += w;
        // Compared in double, so the test itself cannot overflow: a total of 1073741823 passes
        // (doubled, 2147483646) and 1073741824 is refused.
        if (2.0 * total_ > static_cast<double>(std::numeric_limits<int>::max())) {
            reject_edge(index, edges_[index], "brings the total edge weight beyond the 32-bit counts");
        }
        return w;
    }

private:
    const std::vector<Edge>& edges_;
    double total_ = 0.0;
};

// Every edge at both ends and a self-loop at twice its weight, each edge's
// weight as `checked(index, w)` returns it (which throws for a weight it
// refuses).
template <typename Checked>
NeighborMaps accumulate_edges(int num_nodes, const std::vector<Edge>& edges, Checked&& checked) {
    NeighborMaps neighbors(static_cast<std::size_t>(num_nodes));
    for (std::size_t index = 0; index < edges.size(); ++index) {
        const auto [u, v, given] = edges[index];
        // operator[] on the vector checks no bounds, so both ends are tested before they index it.
        check_nodes(num_nodes, edges[index]);
        const double w = checked(index, given);
        if (u == v) {
            // A missing entry starts at 0 and repeated edges add up: (1, 2) given with weights 2
            // and 3 leaves 5 at both ends, while a self-loop of 3 leaves 6 in its single entry.
            neighbors[u][u] += 2.0 * w;
        } else {
            neighbors[u][v] += w;
            neighbors[v][u] += w;
        }
    }
    return neighbors;
}

}  // namespace

NeighborMaps build_neighbors(int num_nodes, const std::vector<Edge>& edges) {
    return accumulate_edges(num_nodes, edges, CountedWeights(edges));
}

void refuse_non_finite_weights(const std::vector<Edge>& edges) {
    for (std::size_t index = 0; index < edges.size(); ++index) {
        if (!std::isfinite(std::get<2>(edges[index]))) {
            reject_edge(index, edges[index], "has a weight that is not finite");
        }
    }
}

WeightedGraph build_weighted_graph(int num_nodes, const std::vector<Edge>& edges, WeightModel model) {
    if (model == WeightModel::counts) {
        return read_weights(build_neighbors(num_nodes, edges), model);
    }
    NeighborMaps neighbors = accumulate_edges(num_nodes, edges, [&](std::size_t index, double w) {
        // A null result lets the weight through unchanged; otherwise the text ends the error
        // message.
        if (const char* problem = weight_problem(model, w)) {
            reject_edge(index, edges[index], problem);
        }
        if (index >= (std::size_t{1} << 30)) {
            reject_edge(index, edges[index], "brings the number of edges beyond the 32-bit counts");
        }
        return w;
    });
    return read_weights(std::move(neighbors), model);
}

SearchGraph build_search_graph(int num_nodes, const std::vector<Edge>& edges, WeightModel model) {
    // Has to run before CountedWeights, which would quietly read a non-finite weight as 1.
    refuse_non_finite_weights(edges);
    if (model != WeightModel::counts) {
        return SearchGraph(build_weighted_graph(num_nodes, edges, model));
    }
    CountedWeights checked(edges);
    for (std::size_t index = 0; index < edges.size(); ++index) {
        check_nodes(num_nodes, edges[index]);
        // Called only for its exceptions. With finite weights it returns what it was given, so the
        // unchanged edge list can be used below.
        checked(index, std::get<2>(edges[index]));
    }
    return SearchGraph::from_counted_edges(num_nodes, edges);
}

}  // namespace tarvo
