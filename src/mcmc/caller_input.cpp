/*
 * Turns bad caller input into std::invalid_argument messages at two points: before a chain is
 * built from neighbour maps and a partition, and before a built chain is swept. The first check
 * orders its tests so that later ones can index and convert without further guards. The second
 * reads the finished chain and is stricter about weights: negative or fractional ones can pass the
 * first check and fail here. Both leave their input unchanged and stop at the first problem found.
 */
#include "mcmc/caller_input.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "numerics/print.h"

namespace tarvo {

namespace {

// The fold streams the parts in order into one message. Since this never returns, code after a
// failed test can rely on the tested condition.
template <typename... Parts>
[[noreturn]] void reject(const Parts&... parts) {
    std::ostringstream message;
    (message << ... << parts);
    throw std::invalid_argument(message.str());
}

void validate_unit_interval(const char* name, double value) {
    // Negating the range test also rejects NaN, whose comparisons are false; value < 0 || value >
    // 1 would let it through.
    if (!(value >= 0.0 && value <= 1.0)) {
        reject(name, " must be a number in [0, 1], got ", format_shortest(value));
    }
}

}  // namespace

void validate_chain_input(const std::vector<std::unordered_map<int, double>>& neighbors,
                          const std::vector<int>& partition, double variation_in,
                          double variation_out, double degree_correction) {
    if (partition.empty()) {
        reject("partition is empty: a chain needs at least one node");
    }
    const std::size_t n = partition.size();
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        reject("partition has ", n, " labels, more than a chain can index");
    }
    const int num_nodes = static_cast<int>(n);
    for (int i = 0; i < num_nodes; ++i) {
        const int label = partition[i];
        if (label < 0) {
            reject("partition label ", label, " of node ", i, " is negative");
        }
        // The constructor sizes a square block table from the largest label, so this bound keeps
        // it within N by N: with 4 nodes, label 9 would ask for 10 by 10.
        if (label >= num_nodes) {
            reject("partition label ", label, " of node ", i,
                   " is not below the number of nodes (", num_nodes,
                   "): labels must number the groups from 0");
        }
    }
    // Must precede the loop, which indexes neighbors by node and by neighbour key without bounds
    // checks.
    if (neighbors.size() != n) {
        reject("neighbors has ", neighbors.size(), " maps but partition has ", n,
               " labels: give one neighbour map per node");
    }

    // Every count a chain keeps is bounded by the sum of |weight| + 1 over all
    // entries (rounding adds at most 1 per entry), so that sum must fit an int.
    double count_bound = 0.0;
    for (int i = 0; i < num_nodes; ++i) {
        for (const auto& [j, w] : neighbors[i]) {
            if (j < 0 || j >= num_nodes) {
                reject("neighbour ", j, " of node ", i, " is outside [0, ", num_nodes, ")");
            }
            // Tested before the symmetry comparison: NaN differs from itself, so it would
            // otherwise be reported as an asymmetry.
            if (!std::isfinite(w)) {
                reject("edge weight between nodes ", i, " and ", j, " is ", format_shortest(w),
                       ": weights must be finite");
            }
            // Rounded first, as the degree count does: 2.4 becomes 2 and passes, 2.5 becomes 3 and
            // fails. Odd negative entries leave -1, hence the comparison with zero.
            if (j == i && std::fmod(std::round(w), 2.0) != 0.0) {
                reject("self-loop entry of node ", i, " is ", format_shortest(w),
                       ": neighbour maps store a self-loop at twice its weight (each end "
                       "counts), so the entry must be even; a self-loop of weight w is "
                       "given as 2 w");
            }
            // An edge missing at one end is caught when the end that does list it is visited.
            const auto reverse = neighbors[j].find(i);
            if (reverse == neighbors[j].end()) {
                reject("neighbour maps are not symmetric: node ", i, " lists node ", j,
                       " but node ", j, " does not list node ", i);
            }
            if (reverse->second != w) {
                reject("neighbour maps are not symmetric: node ", i, " lists node ", j,
                       " with weight ", format_shortest(w), " but node ", j, " lists node ", i,
                       " with weight ", format_shortest(reverse->second));
            }
            // An edge of weight 3 between two nodes adds 4 at each end, 8 in all.
            count_bound += std::fabs(w) + 1.0;
        }
    }
    if (count_bound > static_cast<double>(std::numeric_limits<int>::max())) {
        reject("the total edge weight is too large for the chain's 32-bit counts");
    }

    validate_unit_interval("variation_in", variation_in);
    validate_unit_interval("variation_out", variation_out);
    validate_unit_interval("degree_correction", degree_correction);
}

void validate_sweepable(const MCMC& chain) {
    for (int i = 0; i < chain.num_nodes; ++i) {
        for (const auto& [j, w] : chain.neighbors[i]) {
            if (!(w >= 0.0 && w == std::floor(w))) {
                reject("edge weight between nodes ", i, " and ", j, " is ", format_shortest(w),
                       ": a chain can only be swept over non-negative whole-number weights");
            }
        }
    }
    // Building accepts a partition such as {0, 2}, which leaves group 1 empty; sweeping does not.
    for (int r = 0; r < chain.num_groups; ++r) {
        if (chain.node_counts[r] == 0) {
            reject("group ", r, " has no nodes: before a chain can be swept its labels must run "
                   "from 0 to the number of groups - 1 without gaps");
        }
    }
    // A density enters the means of the block counts as n_r n_s density; any
    // group pair must keep a finite positive mean. The between-group density
    // of an assortative chain counts even at one group, since a split uses it.
    const double largest_pair = static_cast<double>(chain.num_nodes) * chain.num_nodes;
    const std::pair<const char*, double> densities[] = {{"density_in", chain.density_in},
                                                        {"density_out", chain.density_out}};
    for (const auto& [name, density] : densities) {
        if (std::string(name) == "density_out" && !chain.assortative) {
            continue;
        }
        // The product catches a density that is finite alone: 1e300 over 100,000 nodes gives
        // 1e310, beyond double range. NaN fails the first comparison.
        if (!(density > 0.0 && std::isfinite(density * largest_pair))) {
            reject(name, " is ", format_shortest(density),
                   ": a chain can only be swept with positive densities whose expected edge "
                   "counts (density x nodes^2) are finite");
        }
    }
    const std::pair<const char*, double> terms[] = {
        {"H_b", chain.H_b}, {"H_k", chain.H_k}, {"H_M", chain.H_M}, {"H_A_G_k_M_b", chain.H_A_G_k_M_b}};
    for (const auto& [name, value] : terms) {
        if (std::isfinite(value)) {
            continue;
        }
        // A zero concentration gets its own message because the caller can cure it with one
        // parameter.
        if (std::string(name) == "H_k" && chain.degree_correction_concentration == 0.0) {
            reject("the description length is not a number (H_k = ", format_shortest(value),
                   "): degree_correction = 1 gives a degree-correction concentration of 0; "
                   "use a degree_correction below 1 to sweep");
        }
        reject("the description length is not finite (", name, " = ", format_shortest(value),
               "): the chain cannot be swept from this state; check the densities and "
               "parameters it was given");
    }
}

}  // namespace tarvo
