#pragma once

#include <cstddef>
#include <vector>

namespace tarvo {

// The groups of one partition, as nodes listed group by group: the members of
// group g are order[starts[g]] ... order[starts[g + 1] - 1], in increasing node
// order. Groups are numbered 0, 1, ... in the order the nodes first meet them.
struct LabelGroups {
    std::vector<int> group_of;  // node -> group
    std::vector<int> order;
    std::vector<std::size_t> starts;  // one more entry than there are groups

    std::size_t num_groups() const { return starts.size() - 1; }
};

// Groups of `labels`, any ints. Throws std::invalid_argument, naming the
// sample, unless `labels` has `num_nodes` entries.
LabelGroups label_groups(const std::vector<int>& labels, int num_nodes, std::size_t sample);

}  // namespace tarvo
