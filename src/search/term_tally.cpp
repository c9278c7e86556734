/*
 * Folds a block state once into sorted lists of keys with counts, then answers each evaluation by
 * summing count times share over those lists. The constructor alone reads the state, so a tally
 * does not follow later moves: a changed partition needs a new one. Counting in ordered maps makes
 * the order of summation, and with it the rounding, follow from the keys.
 */
#include "search/term_tally.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "model/shares.h"
#include "search/block_state.h"

namespace tarvo {

TermTally::TermTally(const BlockState& state) {
    std::map<std::pair<int, int>, std::int64_t> within, groups;
    std::map<std::tuple<int, int, int>, std::int64_t> between;
    std::map<int, std::int64_t> sizes;
    for (const int r : state.active_groups()) {
        const int n_r = state.size(r);
        ++within[{state.within_count(r), n_r}];
        ++groups[{state.edge_ends(r), n_r}];
        ++sizes[n_r];
        for (const auto& [t, count] : state.adjacent(r)) {
            // Takes a pair from its lower label, so one listed under both of its groups counts
            // once.
            if (t > r) {
                const int n_t = state.size(t);
                // The smaller size goes first, so sizes (2, 5) and (5, 2) share a key.
                ++between[{count, std::min(n_r, n_t), std::max(n_r, n_t)}];
                // This pair is not empty: it leaves the pairs counted below.
                --between[{0, std::min(n_r, n_t), std::max(n_r, n_t)}];
            }
        }
    }
    // Every pair of distinct groups, by their sizes, counted as empty.
    for (auto a = sizes.begin(); a != sizes.end(); ++a) {
        // Three groups of size 4 make 3 * 2 / 2 = 3 pairs; if edges join two of them, the -2 left
        // above brings the count to 1.
        between[{0, a->first, a->first}] += a->second * (a->second - 1) / 2;
        for (auto b = std::next(a); b != sizes.end(); ++b) {
            // The map's order gives a->first < b->first, matching the min/max keys above.
            between[{0, a->first, b->first}] += a->second * b->second;
        }
    }
    for (const auto& [key, count] : within) {
        within_.push_back({key.first, key.second, count});
    }
    for (const auto& [key, count] : groups) {
        groups_.push_back({key.first, key.second, count});
    }
    for (const auto& [key, count] : between) {
        // A key falls to zero when all its pairs have edges, or when one group alone has that
        // size.
        if (count != 0) {
            between_.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), count});
        }
    }
    std::map<int, std::int64_t> degrees;
    for (const int k : state.graph().degree) {
        ++degrees[k];
    }
    degrees_.assign(degrees.begin(), degrees.end());
}

double TermTally::block_term(const ModelPoint& p) const { return within_term(p) + between_term(p); }

double TermTally::within_term(const ModelPoint& p) const {
    double h = 0.0;
    for (const Within& w : within_) {
        h += static_cast<double>(w.count) *
             block_within_share(w.edges, w.size, p.density_in, p.concentration_in);
    }
    return h;
}

double TermTally::between_term(const ModelPoint& p) const {
    double h = 0.0;
    for (const Between& b : between_) {
        h += static_cast<double>(b.count) *
             block_between_share(b.edges, b.size_a, b.size_b, p.density_out, p.concentration_out);
    }
    return h;
}

double TermTally::degree_term(const ModelPoint& p) const {
    const double c = p.degree_correction_concentration;
    double h = 0.0;
    for (const Within& g : groups_) {
        h += static_cast<double>(g.count) * degree_group_share(g.edges, g.size, c);
    }
    for (const auto& [k, count] : degrees_) {
        h += static_cast<double>(count) * degree_node_share(k, c);
    }
    return h;
}

}  // namespace tarvo
