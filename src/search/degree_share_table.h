#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/shares.h"

namespace tarvo {

// degree_group_share(e_r, n_r, c) of the groups a search's moves and merges
// would make, remembered. A sweep of greedy moves scores each node's move
// into every neighbouring group, and the groups' edge ends and sizes after
// such a move recur from node to node (nodes of equal degree into the same
// group) until the group changes; each evaluation costs three log-gamma
// calls. A direct-mapped table: a key evicts the one in its slot. A
// remembered value is the one the function returned, so the search finds the
// same bits with or without the table.
class DegreeShareTable {
public:
    double operator()(int e_r, int n_r, double c) {
        Entry& entry = entries_[slot_of(e_r, n_r)];
        if (entry.ends != e_r || entry.size != n_r || !(entry.concentration == c)) {
            entry = Entry{e_r, n_r, c, degree_group_share(e_r, n_r, c)};
        }
        return entry.value;
    }

private:
    static constexpr std::size_t kSlotBits = 10;

    struct Entry {
        // No group has -1 edge ends.
        int ends = -1;
        int size = 0;
        double concentration = 0.0;
        double value = 0.0;
    };

    static std::size_t slot_of(int e_r, int n_r) {
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e_r)) << 32) |
                                  static_cast<std::uint32_t>(n_r);
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }

    std::array<Entry, std::size_t{1} << kSlotBits> entries_{};
};

}  // namespace tarvo
