#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tarvo {

// The graph as the search reads it: for each node its neighbours other than
// itself with whole-number weights (compressed rows), its self-loop as stored
// in the neighbour maps (twice the loop's weight) and its degree.
struct SearchGraph {
    int num_nodes = 0;
    std::vector<std::int64_t> row_start;  // num_nodes + 1 offsets into `neighbor`
    std::vector<int> neighbor;
    std::vector<int> weight;
    std::vector<int> self_loop;
    std::vector<int> degree;

    explicit SearchGraph(const std::vector<std::unordered_map<int, double>>& neighbors);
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
// the two sizes.
class BlockState {
public:
    BlockState(const SearchGraph& graph, const std::vector<int>& partition);

    const SearchGraph& graph() const { return graph_; }
    int num_groups() const { return static_cast<int>(active_.size()); }
    const std::vector<int>& active_groups() const { return active_; }
    const std::vector<int>& partition() const { return partition_; }
    int size(int r) const { return size_[r]; }
    const std::vector<int>& members(int r) const { return members_[r]; }
    // The partition with groups numbered 0, 1, ... in order of first use.
    std::vector<int> contiguous_partition() const;

    // H_A_b of the state at `point`, from scratch.
    double description_length(const ModelPoint& point) const;
    // The parts that depend on the block parameters (H_M) and on the degree
    // correction (the partition-dependent part of H_k plus the node shares).
    double block_term(const ModelPoint& point) const;
    double degree_term(const ModelPoint& point) const;

    // Tallies the node's edges per neighbouring group; move_delta reads the
    // tally of the node prepared last.
    void prepare_move(int node);
    // Groups the prepared node has edges to (its own included, if any).
    const std::vector<int>& neighbor_groups() const { return touched_; }
    // Change of H_A_b if the prepared `node` moved to active group `to`.
    double move_delta(int node, int to, const ModelPoint& point) const;
    void move(int node, int to);
    // Change of H_A_b if group r merged into group s, and the merge itself.
    double merge_delta(int r, int s, const ModelPoint& point) const;
    void merge(int r, int s);

private:
    // Block count between distinct groups r and t (0 when absent).
    int between(int r, int t) const;
    void add_between(int r, int t, int delta);
    void add_size(int r, int delta);
    // Sum over every active group u of the empty-pair share of (x, n_u).
    double empty_pair_sum(int x, const ModelPoint& point) const;
    // Sums the node's edge weights per neighbouring group into scratch_.
    void tally_neighbor_groups(int node);

    const SearchGraph& graph_;
    std::vector<int> partition_;
    std::vector<int> size_;
    std::vector<int> ends_;    // e_r
    std::vector<int> within_;  // e_rr
    std::vector<std::unordered_map<int, int>> between_;
    std::vector<std::vector<int>> members_;
    std::vector<int> member_position_;
    std::vector<int> active_;
    std::vector<int> active_position_;
    std::unordered_map<int, int> size_histogram_;
    std::unordered_map<int, int> degree_histogram_;
    // Per-group tally of one node's edge weights, and the groups it touched.
    std::vector<int> scratch_;
    std::vector<int> touched_;
    double graph_constant_ = 0.0;
};

}  // namespace tarvo
