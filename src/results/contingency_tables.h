#pragma once

// The contingency tables of one candidate partition against every sample,
// kept up to date as single nodes join and leave the candidate's groups, so
// that the change of an expected loss (see partition_loss.h) under a move is
// a sum over the cells the moving node touches.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/label_groups.h"

namespace tarvo {

// Sample s's table is stored by its groups: the row of sample group k lists
// the candidate groups that meet k as (group, overlap) entries, unordered and
// without zeros. A row never holds more entries than k has members, so the
// rows of a sample tile one array of N entries at the offsets of
// LabelGroups::starts, and no move allocates. Memory is about 16 S N bytes;
// a move costs the length of the rows it touches, at most S times the number
// of candidate groups.
//
// Candidate groups are numbered in [0, N); a node may be unplaced (group -1),
// and the tables then hold only the placed nodes.
class ContingencyTables {
public:
    struct Entry {
        int group;
        int overlap;
    };

    // Every node unplaced. Requires at least one sample of `num_nodes` labels.
    ContingencyTables(const std::vector<LabelGroups>& samples, int num_nodes);

    int num_nodes() const { return static_cast<int>(group_.size()); }
    std::size_t num_samples() const { return sample_group_.size() / group_.size(); }

    // Unplaces every node.
    void clear();
    // Puts unplaced node i into group g in [0, N).
    void place(int i, int g);
    // Unplaces node i, which must be placed.
    void unplace(int i);

    int group_of(int i) const { return group_[static_cast<std::size_t>(i)]; }
    int size_of(int g) const { return sizes_[static_cast<std::size_t>(g)]; }
    // Groups with at least one node, in no fixed order.
    const std::vector<int>& nonempty_groups() const { return nonempty_; }
    // An empty group: the one emptied last, or the lowest never used.
    int empty_group() const { return free_.back(); }

    // The group of node i in sample s.
    int sample_group(std::size_t s, int i) const {
        return sample_group_[s * group_.size() + static_cast<std::size_t>(i)];
    }
    // Row `sample_group` of sample s's table as [begin, end).
    const Entry* row_begin(std::size_t s, int sample_group) const {
        return entries_.data() + row_offset(s, sample_group);
    }
    const Entry* row_end(std::size_t s, int sample_group) const {
        return row_begin(s, sample_group) + row_length_[row_index(s, sample_group)];
    }
    // Index of row `sample_group` of sample s among all rows of all samples.
    std::size_t row_index(std::size_t s, int sample_group) const {
        return row_first_[s] + static_cast<std::size_t>(sample_group);
    }
    std::size_t num_rows() const { return row_length_.size(); }

private:
    std::size_t row_offset(std::size_t s, int sample_group) const {
        return s * group_.size() + row_start_[row_index(s, sample_group)];
    }

    std::vector<int> sample_group_;    // S x N
    std::vector<std::size_t> row_first_;  // per sample, its first row's index
    std::vector<std::size_t> row_start_;  // per row, its offset in its sample's N entries
    std::vector<int> row_length_;         // per row
    std::vector<Entry> entries_;          // S x N
    std::vector<int> group_;              // per node, -1 when unplaced
    std::vector<int> sizes_;              // per candidate group
    std::vector<int> nonempty_;
    std::vector<int> nonempty_position_;  // per candidate group, -1 when empty
    std::vector<int> free_;               // empty groups, the next one last
};

}  // namespace tarvo
