/*
 * Maintains the overlaps between a changing candidate partition and a fixed set of samples. The
 * constructor copies the sample labels and row offsets and sizes the arrays; place() and unplace()
 * then update one row per sample, together with the group sizes and the lists of empty and
 * nonempty groups. The two undo each other and must alternate for a given node, as neither checks
 * that its precondition holds.
 */
#include "results/contingency_tables.h"

#include <algorithm>
#include <stdexcept>

namespace tarvo {

ContingencyTables::ContingencyTables(const std::vector<LabelGroups>& samples, int num_nodes) {
    const std::size_t n = static_cast<std::size_t>(num_nodes);
    if (samples.empty() || n == 0) {
        throw std::invalid_argument("contingency tables need samples of at least one node");
    }
    sample_group_.reserve(samples.size() * n);
    row_first_.reserve(samples.size());
    for (const LabelGroups& sample : samples) {
        if (sample.group_of.size() != n) {
            throw std::invalid_argument("every sample must label every node");
        }
        sample_group_.insert(sample_group_.end(), sample.group_of.begin(), sample.group_of.end());
        // Recorded before this sample's rows are appended, so it is the index of its first row.
        row_first_.push_back(row_start_.size());
        // The last element of starts only marks the end of the final group, so it gets no row.
        row_start_.insert(row_start_.end(), sample.starts.begin(), sample.starts.end() - 1);
    }
    row_length_.assign(row_start_.size(), 0);
    entries_.resize(samples.size() * n);
    group_.assign(n, -1);
    sizes_.assign(n, 0);
    nonempty_position_.assign(n, -1);
    nonempty_.reserve(n);
    free_.reserve(n);
    clear();
}

void ContingencyTables::clear() {
    // Zero lengths are enough to empty the rows; old entries stay in memory but are overwritten
    // before being read.
    std::fill(row_length_.begin(), row_length_.end(), 0);
    std::fill(group_.begin(), group_.end(), -1);
    std::fill(sizes_.begin(), sizes_.end(), 0);
    std::fill(nonempty_position_.begin(), nonempty_position_.end(), -1);
    nonempty_.clear();
    free_.clear();
    // Pushed in descending order so that group 0 is at the back and is handed out first.
    for (int g = num_nodes() - 1; g >= 0; --g) {
        free_.push_back(g);
    }
}

void ContingencyTables::place(int i, int g) {
    const std::size_t count = num_samples();
    for (std::size_t s = 0; s < count; ++s) {
        const int k = sample_group(s, i);
        Entry* const begin = entries_.data() + row_offset(s, k);
        int& length = row_length_[row_index(s, k)];
        Entry* const end = begin + length;
        Entry* cell = begin;
        while (cell != end && cell->group != g) {
            ++cell;
        }
        // A free slot exists here: a sample group of 3 nodes owns 3 slots, and its other two nodes
        // can occupy at most two.
        if (cell == end) {
            *cell = Entry{g, 0};
            ++length;
        }
        ++cell->overlap;
    }
    const std::size_t group = static_cast<std::size_t>(g);
    group_[static_cast<std::size_t>(i)] = g;
    if (sizes_[group]++ == 0) {
        // The group leaves the empty ones: it is last there when chosen by
        // empty_group(); otherwise it is found and swapped out.
        auto place_in_free = std::find(free_.rbegin(), free_.rend(), g);
        *place_in_free = free_.back();
        free_.pop_back();
        nonempty_position_[group] = static_cast<int>(nonempty_.size());
        nonempty_.push_back(g);
    }
}

void ContingencyTables::unplace(int i) {
    const int g = group_[static_cast<std::size_t>(i)];
    const std::size_t count = num_samples();
    for (std::size_t s = 0; s < count; ++s) {
        const int k = sample_group(s, i);
        Entry* const begin = entries_.data() + row_offset(s, k);
        int& length = row_length_[row_index(s, k)];
        Entry* cell = begin;
        // Needs no end test, because a placed node's group has an entry in the row of each sample
        // group holding that node.
        while (cell->group != g) {
            ++cell;
        }
        // An entry that reaches zero is replaced by the row's last one, which keeps the row
        // contiguous but changes its order.
        if (--cell->overlap == 0) {
            *cell = begin[--length];
        }
    }
    const std::size_t group = static_cast<std::size_t>(g);
    group_[static_cast<std::size_t>(i)] = -1;
    if (--sizes_[group] == 0) {
        const int position = nonempty_position_[group];
        nonempty_[static_cast<std::size_t>(position)] = nonempty_.back();
        nonempty_position_[static_cast<std::size_t>(nonempty_.back())] = position;
        nonempty_.pop_back();
        // Set after the moved group's position, since g may itself be the last in the list and
        // must still end at -1.
        nonempty_position_[group] = -1;
        free_.push_back(g);
    }
}

}  // namespace tarvo
