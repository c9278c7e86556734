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
                groups_[size_] = kNone;
                return;
            }
        }
    }

    // Branch-free: unused places hold kNone, which is no label.
    bool contains(int group) const {
        return (groups_[0] == group) | (groups_[1] == group) | (groups_[2] == group);
    }

    const int* begin() const { return groups_.data(); }
    const int* end() const { return groups_.data() + size_; }

private:
    static constexpr int kNone = -1;
    std::array<int, 3> groups_{kNone, kNone, kNone};
    int size_ = 0;
};

}  // namespace tarvo
