/*
 * Renumbers arbitrary labels as consecutive groups and lists the nodes group by group. One pass
 * assigns numbers and counts sizes; the sizes then become offsets by which a second pass places
 * each node.
 */
#include "results/label_groups.h"

#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace tarvo {

// For 3 nodes labelled 7, 2, 7, group_of is 0, 1, 0, starts is 0, 2, 3 and order is 0, 2, 1.
LabelGroups label_groups(const std::vector<int>& labels, int num_nodes, std::size_t sample) {
    const std::size_t n = static_cast<std::size_t>(num_nodes);
    if (labels.size() != n) {
        std::ostringstream message;
        message << "sample " << sample << " has " << labels.size() << " labels for " << n
                << " nodes";
        throw std::invalid_argument(message.str());
    }
    LabelGroups groups;
    groups.group_of.resize(n);
    // Labels of a chain lie in [0, N) and take the flat lookup; others a map.
    std::vector<int> flat(n, -1);
    std::unordered_map<int, int> other;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < n; ++i) {
        const int label = labels[i];
        const bool in_range = label >= 0 && static_cast<std::size_t>(label) < n;
        // A reference to the label's slot, where -1 means not met yet, so assigning a number below
        // also records it for later nodes.
        int& group = in_range ? flat[static_cast<std::size_t>(label)]
                              : other.try_emplace(label, -1).first->second;
        if (group < 0) {
            group = static_cast<int>(sizes.size());
            sizes.push_back(0);
        }
        groups.group_of[i] = group;
        ++sizes[static_cast<std::size_t>(group)];
    }
    // Counting sort by group keeps node order within each group.
    groups.starts.assign(sizes.size() + 1, 0);
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        groups.starts[g + 1] = groups.starts[g] + sizes[g];
    }
    // Write positions that advance as nodes are placed, copied so that starts keeps the offsets.
    std::vector<std::size_t> next(groups.starts.begin(), groups.starts.end() - 1);
    groups.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        groups.order[next[static_cast<std::size_t>(groups.group_of[i])]++] = static_cast<int>(i);
    }
    return groups;
}

}  // namespace tarvo
