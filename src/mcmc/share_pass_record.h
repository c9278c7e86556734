#pragma once

#include <cstddef>
#include <vector>

#include "mcmc/group_set.h"

namespace tarvo {

// What one pass of the incremental updates added to H_M and to H_A_G_k_M_b,
// row by row in the order it added them, so that the undo of a rejected move
// can take the same contributions off again without evaluating a share.
//
// A rejected single-site move runs four passes: the forward move subtracts
// the rows of its groups at the old state (pass 1) and adds them at the new
// state (pass 2); the undo subtracts the rows at the new state (pass 3) and
// adds them at the old state (pass 4). The undo visits the same groups at the
// same number of groups in reverse order, and each row visits its pairs in the
// same order with the opposite sign, so pass 3 adds exactly the negated
// contributions of pass 2 in reversed row order, and pass 4 those of pass 1:
// (-f) s = -(f s) and h + (-x) = h - x bit for bit.
//
// Zero contributions to H_A_G_k_M_b need not be kept: adding a zero of either
// sign leaves every sum unchanged except -0.0, and a running sum that does not
// start at -0.0 never becomes -0.0 by additions (an exact zero sum of
// nonzero terms is +0.0), so the replay applies only from such a start.
class SharePassRecord {
public:
    // Starts recording a pass over `groups` at B groups. Grows the rows when B
    // exceeds every earlier count (the only allocation).
    void start(const GroupSet& groups, int B) {
        num_rows_ = 0;
        num_groups_ = B;
        for (const int g : groups) {
            rows_[num_rows_++] = g;
        }
        if (static_cast<std::size_t>(B) + 1 > stride_) {
            stride_ = static_cast<std::size_t>(B) + 1 + static_cast<std::size_t>(B) / 8;
            blocks_.assign(3 * stride_, 0.0);
            graph_.assign(3 * stride_, 0.0);
        }
        valid_ = true;
    }
    // Row k's contributions to H_M in visiting order (at most B); end_blocks
    // gives their number.
    double* blocks(int k) { return blocks_.data() + static_cast<std::size_t>(k) * stride_; }
    void end_blocks(int k, int count) { block_counts_[k] = count; }
    // Row k's contributions to H_A_G_k_M_b (at most B + 1), of which only the
    // nonzero ones are kept; end_graph gives the number kept.
    double* graph(int k) { return graph_.data() + static_cast<std::size_t>(k) * stride_; }
    void end_graph(int k, int count) { graph_counts_[k] = count; }

    // True when a pass over `groups` at B groups visits the recorded rows in
    // reverse order, so that replay_blocks and replay_graph give its sums.
    bool mirrors(const GroupSet& groups, int B) const {
        if (!valid_ || B != num_groups_ || groups.end() - groups.begin() != num_rows_) {
            return false;
        }
        int k = num_rows_;
        for (const int g : groups) {
            if (rows_[--k] != g) {
                return false;
            }
        }
        return true;
    }

    // h plus every recorded contribution to H_M, in the order recorded.
    double add_blocks(double h) const { return sum_rows<false>(h, blocks_, block_counts_); }
    // The same for H_A_G_k_M_b.
    double add_graph(double h) const { return sum_rows<false>(h, graph_, graph_counts_); }
    // h minus every recorded contribution to H_M, rows in reverse order.
    double replay_blocks(double h) const { return sum_rows<true>(h, blocks_, block_counts_); }
    // The same for H_A_G_k_M_b; h must not be -0.0 (see above).
    double replay_graph(double h) const { return sum_rows<true>(h, graph_, graph_counts_); }

private:
    // Adds the rows in recorded order, or subtracts them in reverse order.
    template <bool kTakeOff>
    double sum_rows(double h, const std::vector<double>& values, const int* counts) const {
        for (int i = 0; i < num_rows_; ++i) {
            const int k = kTakeOff ? num_rows_ - 1 - i : i;
            const double* row = values.data() + static_cast<std::size_t>(k) * stride_;
            for (int m = 0; m < counts[k]; ++m) {
                if constexpr (kTakeOff) {
                    h -= row[m];
                } else {
                    h += row[m];
                }
            }
        }
        return h;
    }

    bool valid_ = false;
    int num_rows_ = 0;
    int rows_[3] = {0, 0, 0};
    int num_groups_ = 0;
    int block_counts_[3] = {0, 0, 0};
    int graph_counts_[3] = {0, 0, 0};
    std::size_t stride_ = 0;
    std::vector<double> blocks_;
    std::vector<double> graph_;
};

}  // namespace tarvo
