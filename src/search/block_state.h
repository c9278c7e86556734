#pragma once

#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "model/block_share_cache.h"
#include "model/model_parameters.h"
#include "model/weight_model.h"
#include "model/weighted_graph.h"
#include "search/degree_share_table.h"
#include "search/group_counts.h"

namespace tarvo {

// The graph as the search reads it: for each node its neighbours other than
// itself with whole-number weights (compressed rows), its self-loop as stored
// in the neighbour maps (twice the loop's weight) and its degree. Under a
// covariate weight model the weights are those of the simple graph (1 per
// edge, a self-loop stored as 2), and each edge's weight, less the prior's
// offset, is kept beside its row entry.
struct SearchGraph {
    int num_nodes = 0;
    std::vector<std::int64_t> row_start;  // num_nodes + 1 offsets into `neighbor`
    std::vector<int> neighbor;
    std::vector<int> weight;
    std::vector<int> self_loop;
    std::vector<int> degree;
    // The weight model; under counts the two lists below are empty.
    WeightPrior prior;
    // The covariate of each row entry, and of each node's self-loop
    // (0 without one).
    std::vector<double> covariate;
    std::vector<double> loop_covariate;

    // Neighbour maps read as counts.
    explicit SearchGraph(const NeighborWeights& neighbors);
    // A graph as its weight model reads it; under counts the same as its
    // neighbour maps alone.
    explicit SearchGraph(const WeightedGraph& graph);
    // Edges (u, v, w) read as counts, every node in [0, num_nodes), every w a
    // whole number >= 0 and twice their total within an int (the caller
    // checks): the graph of the neighbour maps that hold every edge at both
    // ends and a self-loop at twice its weight, without building the maps.
    // Their hash tables took most of a large search's setup: a search call
    // on 3 * 10^6 edges spent 7.8-8.6 s before its first level through the
    // maps and 0.6-0.8 s with sorted rows, 0.4 s of either the conversion of
    // the edges from Python.
    static SearchGraph from_counted_edges(int num_nodes,
                                          const std::vector<std::tuple<int, int, double>>& edges);

    bool covariates() const { return prior.covariates(); }

private:
    SearchGraph() = default;
    void read_rows(const NeighborWeights& neighbors, const NeighborWeights* covariates);
};

// The continuous parameters of a search state with the concentrations they
// imply.
struct ModelPoint {
    double density_in = 0.0;
    double density_out = 0.0;
    double variation_in = 0.0;
    double variation_out = 0.0;
    double degree_correction = 0.0;
    double concentration_in = 0.0;
    double concentration_out = 0.0;
    double degree_correction_concentration = 0.0;

    // Sets the concentrations from the variations.
    void update_concentrations();
};

// A partition in sparse form, for a search that starts from N groups: group
// ids are 0 .. N - 1 and stay put (an emptied id is simply inactive), block
// counts between groups are kept only where they are non-zero, and the group
// sizes are also kept as a histogram. This makes the change of the
// description length of a node move or of a merge of two groups cost
// O(groups adjacent to the two groups + distinct group sizes), without
// applying it: the empty pairs' block shares depend on a pair only through
// the two sizes. Under a covariate weight model the sums of each pair's
// weights are kept the same sparse way with the pair's share of H_W_b, which
// a move or merge changes only for the pairs whose edges it shifts (H_W_b
// has nothing for empty pairs and does not depend on the sizes).
class BlockState {
public:
    // On graphs of at least kLargeGroupNodes nodes, groups adjacent to at
    // least kLargeAdjacency groups, and to kLargeOverMean times as many as
    // the groups' mean, are large (see large_); on smaller graphs none is.
    static constexpr int kLargeGroupNodes = 50'000;
    static constexpr int kLargeAdjacency = 256;
    static constexpr int kLargeOverMean = 8;

    // A negative `large_adjacency` takes the rule above; tests set their own.
    BlockState(const SearchGraph& graph, const std::vector<int>& partition,
               int large_adjacency = -1, int large_over_mean = kLargeOverMean);

    const SearchGraph& graph() const { return graph_; }
    int num_groups() const { return static_cast<int>(active_.size()); }
    const std::vector<int>& active_groups() const { return active_; }
    // A group id without members, which a node may move to as a new group,
    // or -1 when every id is in use (one group per node).
    int unused_group() const { return unused_.empty() ? -1 : unused_.back(); }
    const std::vector<int>& partition() const { return partition_; }
    int size(int r) const { return size_[r]; }
    const std::vector<int>& members(int r) const { return members_[r]; }
    // e_rr (each inner edge from both ends), e_r, and the groups r shares
    // edges with, with the counts.
    int within_count(int r) const { return within_[r]; }
    int edge_ends(int r) const { return ends_[r]; }
    const GroupCounts& adjacent(int r) const { return between_[r]; }
    // The partition with groups numbered 0, 1, ... in order of first use.
    std::vector<int> contiguous_partition() const;

    // H_A_b of the state at `point`, plus H_W_b under a covariate weight
    // model, from scratch.
    double description_length(const ModelPoint& point) const;
    // H_W_b: the covariate shares of the group pairs with edges, summed from
    // the edges themselves (0 under counts). It does not depend on a point.
    double weight_term() const;
    // The parts that depend on the block parameters (H_M) and on the degree
    // correction (the partition-dependent part of H_k plus the node shares);
    // a TermTally evaluates them faster at many points.
    double block_term(const ModelPoint& point) const;
    double degree_term(const ModelPoint& point) const;

    // Tallies the node's edges per neighbouring group and sums the block
    // shares of its own group's adjacent pairs after the node leaves; the
    // next calls of move_delta read them and must use the same node and point.
    void prepare_move(int node, const ModelPoint& point);
    // Groups the prepared node has edges to (its own included, if any).
    const std::vector<int>& neighbor_groups() const { return touched_; }
    // Change of the description length if the prepared `node` moved to group
    // `to`: an active group, or an unused one that the node would open as a
    // new group.
    double move_delta(int node, int to, const ModelPoint& point) const;
    void move(int node, int to);
    // Change of the description length if group r merged into group s, and
    // the merge itself.
    double merge_delta(int r, int s, const ModelPoint& point) const;
    void merge(int r, int s);

private:
    // The terms (adjacent_shares' kind) of the pairs that merging r into s
    // makes, with every group adjacent to either, when r or s is large: in
    // O(groups adjacent to the other + the large one's profile and large
    // partners) rather than O(groups adjacent to either).
    double joined_pairs_with_large(int r, int s) const;
    // An entry of a group's list of large partners (see large_partners_).
    // It keeps the terms of its pair, of the kinds asked so far, with the
    // two groups' changes and the point version they were evaluated at: a
    // large group's sums add the terms of the large groups around it (about
    // 90 in the first level of 10^5 nodes) each time they are asked, and
    // most of those pairs have not changed since.
    struct LargePartner {
        int group = -1;
        unsigned kinds = 0;  // bit k: term[k] holds the term of kind k
        std::uint64_t changes = 0;
        std::uint64_t partner_changes = 0;
        std::uint64_t version = 0;
        double term[3] = {0.0, 0.0, 0.0};
    };
    // Block count between distinct groups r and t (0 when absent).
    int between(int r, int t) const;
    void add_between(int r, int t, int delta);
    void add_size(int r, int delta);
    // The block shares, nothing for a group without members (a move may
    // open one).
    double pair_share(int e_rs, int n_r, int n_s) const {
        return n_r == 0 || n_s == 0 ? 0.0 : shares_.between(e_rs, n_r, n_s);
    }
    double group_share(int e_rr, int n_r) const {
        return n_r == 0 ? 0.0 : shares_.within(e_rr, n_r);
    }
    // num_groups_share(N, B), kept per B.
    double groups_share(int num_groups) const;
    // The degree share of a group with e_r edge ends and n_r members (none
    // for an empty one), through degree_shares_of_.
    double degree_share(int e_r, int n_r, double c) const;
    // The degree share of group r as it stands at concentration c, kept per
    // group until its edge ends, size or c change.
    double group_degree_share(int r, double c) const;
    // Sum over every active group u of the empty-pair share of (x, n_u),
    // cached per size until the histogram or the between-group parameters
    // change.
    double empty_pair_sum(int x, const ModelPoint& point) const;
    // Moves the cache version on when the between-group parameters change.
    void follow_point(const ModelPoint& point) const;
    // Change of the block share of the pair (a, u), with x_au edges, when a
    // loses (step -1) or gains (step +1) one node whose d edges to u go
    // along, apart from the empty-pair share.
    double pair_change(int a, int u, int x_au, int d, int step) const {
        return sized_pair_change(size_[a], size_[u], x_au, d, step);
    }
    double sized_pair_change(int n_a, int n_u, int x_au, int d, int step) const;
    // pair_change summed over the groups adjacent to a with d = 0, cached
    // per group and step until the sizes or parameters change.
    double adjacent_pairs_change(int a, int step, const ModelPoint& point) const;
    // The block and count shares of the pairs of a with its adjacent groups,
    // less the empty-pair share of each: kept like adjacent_pairs_change.
    double adjacent_shares(int a, const ModelPoint& point) const;
    // The sums over the groups u adjacent to a of the term of (a, u) of one
    // kind: 0 and 1 for adjacent_pairs_change at steps -1 and +1, 2 for
    // adjacent_shares. Each is kept per group and kind until a move drops
    // it or the parameters change; a move shifts the kept sums of the
    // groups around it by the change of their terms.
    double adjacent_term(int a, int u, int x_au, int kind) const {
        return sized_adjacent_term(size_[a], size_[u], x_au, kind);
    }
    // The same for groups of sizes n_a and n_u: it depends on nothing else.
    double sized_adjacent_term(int n_a, int n_u, int x_au, int kind) const;
    double cached_adjacent_sum(int a, int kind, const ModelPoint& point) const;
    // adjacent_term of a with the large partner, kept in its entry.
    double large_partner_term(int a, LargePartner& partner, int kind) const;
    void forget_adjacent_sums(int a);
    // Adds sign times the terms of (u, r) and (u, s) to the kept sums of
    // every group u adjacent to r or s, leaving out a large r or s.
    void shift_adjacent_sums(int r, int s, double sign);
    // Makes group g large or small again when its adjacency calls for it.
    void follow_largeness(int g);
    void set_large(int g, bool large);
    // Adds large group b to a's list of large partners, or takes it out.
    void list_large_partner(int a, int b, bool listed);
    // Adds `sign` times small group u, with x_au edges to large group a, to
    // a's partner profile.
    void profile_partner(int a, int u, int x_au, int sign);
    // The terms of kind `kind` of large group a's pairs with its small
    // partners, summed over its profile as if a had n_a members.
    double profile_sum(int a, int n_a, int kind) const;
    // The same with the prepared node's edges to each group carried along,
    // leaving out the pair with group `skip` (-1 for none) among the
    // corrections; only the groups the node touches need one.
    double carried_pairs_change(int a, int step, int skip, const ModelPoint& point) const;
    // Sums the node's edge weights per neighbouring group into scratch_ and,
    // under a covariate weight model, their covariates into
    // weight_scratch_.
    void tally_neighbor_groups(int node);

    // Under a covariate weight model, what a group pair's edges add to H_W_b:
    // their number, the sums of their covariates and the pair's share.
    struct PairWeights {
        int edges = 0;
        WeightSums sums;
        double share = 0.0;
    };
    // The share of a pair with `edges` edges whose sums are `sums` plus
    // `sign` times `change`.
    double weight_share(int edges, const WeightSums& sums, const WeightSums& change,
                        double sign) const;
    // The kept weights of the pair of distinct groups (r, t), or an empty
    // pair.
    const PairWeights& pair_weights(int r, int t) const;
    // Adds `edges` edges with sums `sums` (both times sign) to the pair (r, t)
    // at both ends, or to group r's inner pair when t == r, and sets its share.
    void add_pair_weights(int r, int t, int edges, const WeightSums& sums, double sign);
    // The change of H_W_b under a move of the prepared node to s, and under a
    // merge of r into s: only the pairs whose edges change have a new share.
    // prepare_weight_move sums the part of a move that leaves the node's
    // group into weight_leaving_ and weight_leaving_sum_.
    void prepare_weight_move(int node);
    double weight_move_delta(int node, int s) const;
    double weight_merge_delta(int r, int s) const;
    // Updates the pair weights for a move of `node` from r to s (tallied).
    void move_weights(int node, int r, int s);

    const SearchGraph& graph_;
    std::vector<int> partition_;
    std::vector<int> size_;
    std::vector<int> ends_;    // e_r
    std::vector<int> within_;  // e_rr
    std::vector<GroupCounts> between_;
    std::vector<std::vector<int>> members_;
    std::vector<int> member_position_;
    std::vector<int> active_;
    std::vector<int> active_position_;
    std::vector<int> unused_;
    std::vector<int> unused_position_;
    std::unordered_map<int, int> size_histogram_;
    // Per group, how many times a node joined or left it: a pair's counts
    // and sizes are as they were while both groups' numbers are.
    std::vector<std::uint64_t> changes_;
    // Per-group tally of one node's edge weights, and the groups it touched.
    std::vector<int> scratch_;
    std::vector<int> touched_;
    double leaving_sum_ = 0.0;
    // The prepared node's change of its own group's degree share as it
    // leaves.
    double leaving_degree_share_ = 0.0;
    // num_groups_share by number of groups (NaN until evaluated), and each
    // group's degree share with the edge ends, size and concentration it
    // was evaluated at.
    mutable std::vector<double> groups_shares_;
    struct KeptDegreeShare {
        int ends = -1;
        int size = -1;
        double concentration = 0.0;
        double value = 0.0;
    };
    mutable std::vector<KeptDegreeShare> degree_shares_;
    mutable DegreeShareTable degree_shares_of_;
    // The empty-pair sums by size, valid while their stamp equals the
    // version, which moves on with every change of the size histogram and of
    // the between-group parameters.
    mutable std::vector<double> empty_pair_cache_;
    mutable std::vector<std::uint64_t> empty_pair_stamp_;
    mutable std::uint64_t histogram_version_ = 1;
    // The block shares at the point in hand, with the chain's bits.
    mutable BlockShareCache shares_;
    mutable double cached_density_out_ = -1.0;
    mutable double cached_concentration_out_ = -1.0;
    // Per group: adjacent_pairs_change at steps -1 and +1 and
    // adjacent_shares, valid while their stamp equals the point version.
    mutable std::uint64_t point_version_ = 1;
    mutable std::vector<double> adjacent_cache_;
    mutable std::vector<std::uint64_t> adjacent_stamp_;
    // Scratch for a merge and for shift_adjacent_sums: the counts of one or
    // two groups with their adjacent groups, and the groups already shifted.
    mutable std::vector<int> counts_;
    std::vector<int> counts_s_;
    std::vector<char> marked_;
    // True while merge() moves a group's members: kept sums are dropped
    // instead of shifted.
    bool merging_ = false;
    // A large group's pairs are left out of the kept sums of the groups
    // around it, and each group lists the large groups it shares edges with,
    // whose terms its sums add when asked: a move into or out of a large
    // group then shifts nothing around it (it would walk tens of thousands of
    // groups around the giant groups that the first levels of a graph of 10^5
    // nodes or more grow). Its own sums, and the pairs a merge with it
    // makes, are summed over its partner profile. A group turns large at
    // large_adjacency_ adjacent groups and small again below half of that.
    // The first level of a planted graph of 10^5 nodes (degree 20) took
    // 23.7 s of CPU with every group kept in the sums around it, 22.1 s with
    // groups large from 1,024 neighbours, 16.7 s from 256 or 64 and 25.7 s
    // from 16 (before the profiles); at 3 * 10^5 nodes 167.7 s, and 91.0 s
    // from 256. Against the mean: where most groups have hundreds of
    // neighbours (the later levels), a group's sums would add the terms of
    // hundreds of large partners each time they are asked. Whole searches
    // of 3 * 10^4 nodes were no faster with large groups before the
    // profiles (within this machine's noise, perhaps 10% slower), and with
    // them from 10^4 nodes on within the noise (5.7-5.8 s against 6.0-6.4 s
    // at 3 * 10^4, mixed at 10^4 and 2 * 10^4), so smaller graphs keep
    // every group in the sums.
    int large_adjacency_;
    // And at this many times the mean adjacency of the groups (half as many
    // to turn small again).
    std::size_t large_over_mean_;
    std::size_t total_adjacency_ = 0;
    std::vector<char> large_;
    int num_large_ = 0;
    // A list allocates only when it grows past the room it had.
    mutable std::vector<std::vector<LargePartner>> large_partners_;
    // Per large group, how many of its small partners have each size and
    // count with it (keyed by profile_key; empty for a small group). The
    // terms of a pair depend on nothing else, so after a move into or out of
    // the group its kept sums are summed anew over the distinct sizes and
    // counts rather than over its adjacent groups: in the first level of
    // 10^5 nodes 46 instead of 720 terms per sum on average.
    std::vector<FlatCounts<std::uint64_t>> partner_profiles_;
    static std::uint64_t profile_key(int size, int count) {
        return (static_cast<std::uint64_t>(size) << 32) | static_cast<std::uint32_t>(count);
    }
    double graph_constant_ = 0.0;
    // Under a covariate weight model only (empty under counts): each group's
    // inner pair, the pairs of distinct groups with edges (at both ends, like
    // between_), and per group the covariates of one node's edges.
    bool covariates_ = false;
    std::vector<PairWeights> within_weights_;
    std::vector<std::unordered_map<int, PairWeights>> between_weights_;
    std::vector<WeightSums> weight_scratch_;
    // For the prepared node: per group t it touches, the change of the pair
    // (r, t) as its edges to t leave r; their sum with that of r's inner pair.
    std::vector<double> weight_leaving_;
    double weight_leaving_sum_ = 0.0;
    const PairWeights no_edges_{};
};

}  // namespace tarvo
