#pragma once

#include <cstddef>
#include <vector>

namespace tarvo {

// How many groups have each size, and the list of the D sizes that occur, so
// that a sum over all groups of a share that depends on a group only through
// its size costs O(D) (D <= sqrt(2 N) + 1 for N nodes). Empty groups count
// as groups of size 0. Every change is O(1); the order of the listed sizes
// follows the changes made.
class GroupSizeHistogram {
public:
    // Counts the sizes of `sizes` (each in [0, max_size]).
    void reset(const std::vector<int>& sizes, int max_size) {
        groups_of_size_.assign(static_cast<std::size_t>(max_size) + 1, 0);
        place_of_size_.assign(static_cast<std::size_t>(max_size) + 1, -1);
        sizes_.clear();
        for (const int size : sizes) {
            add(size);
        }
    }

    // A group of `size` appears or disappears.
    void add(int size) {
        if (groups_of_size_[static_cast<std::size_t>(size)]++ == 0) {
            place_of_size_[static_cast<std::size_t>(size)] = static_cast<int>(sizes_.size());
            sizes_.push_back(size);
        }
    }
    void remove(int size) {
        if (--groups_of_size_[static_cast<std::size_t>(size)] == 0) {
            const int place = place_of_size_[static_cast<std::size_t>(size)];
            const int last = sizes_.back();
            sizes_[static_cast<std::size_t>(place)] = last;
            place_of_size_[static_cast<std::size_t>(last)] = place;
            sizes_.pop_back();
            place_of_size_[static_cast<std::size_t>(size)] = -1;
        }
    }
    // A group grows or shrinks from `from` nodes to `to`.
    void resize(int from, int to) {
        remove(from);
        add(to);
    }

    // True when both count the same number of groups of every size.
    bool same_counts(const GroupSizeHistogram& other) const {
        if (sizes_.size() != other.sizes_.size() ||
            groups_of_size_.size() != other.groups_of_size_.size()) {
            return false;
        }
        for (const int size : other.sizes_) {
            if (groups_of_size(size) != other.groups_of_size(size)) {
                return false;
            }
        }
        return true;
    }

    // The sizes that occur, each once.
    const std::vector<int>& sizes() const { return sizes_; }
    int groups_of_size(int size) const { return groups_of_size_[static_cast<std::size_t>(size)]; }

private:
    std::vector<int> groups_of_size_;
    std::vector<int> place_of_size_;
    std::vector<int> sizes_;
};

}  // namespace tarvo
