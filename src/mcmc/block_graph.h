#pragma once

#include <cstddef>
#include <vector>

namespace tarvo {

// The block graph: for every group r, the groups s != r with e_rs != 0, so
// that a sum over the pairs of a group with edges costs the number of such
// pairs, not B. Each entry knows the place of its twin (the same pair listed
// under the other group), so that a pair leaves both lists in constant time
// once found. The order within a list follows the links and unlinks made, not
// the labels; sums over it round differently from sums in label order.
//
// Costs: link O(1) amortized (a list grows only beyond its largest size so
// far), unlink O(min(|adj(r)|, |adj(s)|)) to find the pair, add_group O(1)
// amortized, swap_groups and remove_last O(|adj(a)| + |adj(b)|).
class BlockGraph {
public:
    struct Entry {
        int group;
        int twin;  // place of the pair in the list of `group`
    };

    // B groups without pairs.
    void reset(int num_groups);
    int num_groups() const { return static_cast<int>(lists_.size()); }
    // Pairs of r with edges (r itself never listed).
    const std::vector<Entry>& adjacent(int r) const { return lists_[static_cast<std::size_t>(r)]; }
    // Number of listed pairs, each once.
    std::size_t num_pairs() const { return num_pairs_; }

    // The pair (r, s), r != s, gains edges (it had none).
    void link(int r, int s);
    // The pair (r, s), r != s, loses its last edge.
    void unlink(int r, int s);
    // A new last group without pairs.
    void add_group();
    // Drops the last group, which has no pairs.
    void remove_last();
    // Groups a and b exchange labels.
    void swap_groups(int a, int b);

    // True when r and s are listed as a pair (linear in |adj(r)|; for checks).
    bool linked(int r, int s) const;
    // True when every entry's twin points back to it.
    bool twins_consistent() const;

private:
    // Removes entry `place` of group r's list, filling the hole with its last
    // entry, whose twin then points to the new place.
    void erase_entry(int r, int place);
    // Points the twins of r's entries at r.
    void repoint_twins(int r);

    std::vector<std::vector<Entry>> lists_;
    std::size_t num_pairs_ = 0;
};

}  // namespace tarvo
