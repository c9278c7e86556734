#pragma once

#include <array>

namespace tarvo {

// The groups whose description-length shares one node move touches: at most
// three labels, kept inline so that a move allocates nothing for them.
// Iteration follows insertion order.
class GroupSet {
public:
    void insert(int group) {
        if (!contains(group)) {
            groups_[size_++] = group;
        }
    }

    void erase(int group) {
        for (int k = 0; k < size_; ++k) {
            if (groups_[k] == group) {
                for (int m = k + 1; m < size_; ++m) {
                    groups_[m - 1] = groups_[m];
                }
                --size_;
                return;
            }
        }
    }

    bool contains(int group) const {
        for (int k = 0; k < size_; ++k) {
            if (groups_[k] == group) {
                return true;
            }
        }
        return false;
    }

    const int* begin() const { return groups_.data(); }
    const int* end() const { return groups_.data() + size_; }

private:
    std::array<int, 3> groups_{};
    int size_ = 0;
};

}  // namespace tarvo
