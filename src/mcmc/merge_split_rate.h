#pragma once

#include <algorithm>
#include <cstdint>

namespace tarvo {

// How many merge-split proposals a sweep makes: the weight of their row in the
// sweep's table of move kinds, fixed unless a caller tunes it during warm-up
// by what the proposals achieve.
//
// A split revisits every member of its group about three times, so at one or
// two groups a proposal costs several sweeps of single-node moves; on a graph
// without groups (where one group is right) none is ever accepted, and the
// default weight made them cost twenty times the rest of the sweep. `adapt`,
// called after each warm-up sweep, sets the weight from the acceptance rate
// of the latest proposals (counts decaying by kMemory per sweep, about the
// last 50 sweeps): the full weight from kUsefulAcceptance up, in proportion
// below it, never below kLeastShare of it. A chain that stops calling it
// (after warm-up) is an ordinary Metropolis chain with a fixed mixture of
// move kinds again; one that never calls it keeps the default weight.
class MergeSplitRate {
public:
    static constexpr double kDefaultWeight = 10.0;
    static constexpr double kUsefulAcceptance = 0.1;
    static constexpr double kLeastShare = 0.02;
    static constexpr double kMemory = 0.98;

    double weight() const { return weight_; }

    // One round after a sweep, from the chain's running totals of merge-split
    // proposals and acceptances. O(1).
    void adapt(std::int64_t proposed_total, std::int64_t accepted_total) {
        proposed_ = kMemory * proposed_ + static_cast<double>(proposed_total - proposed_seen_);
        accepted_ = kMemory * accepted_ + static_cast<double>(accepted_total - accepted_seen_);
        proposed_seen_ = proposed_total;
        accepted_seen_ = accepted_total;
        if (proposed_ < 1.0) {
            return;  // too few proposals to judge
        }
        const double share = (accepted_ / proposed_) / kUsefulAcceptance;
        weight_ = kDefaultWeight * std::clamp(share, kLeastShare, 1.0);
    }

private:
    double weight_ = kDefaultWeight;
    double proposed_ = 0.0;
    double accepted_ = 0.0;
    std::int64_t proposed_seen_ = 0;
    std::int64_t accepted_seen_ = 0;
};

}  // namespace tarvo
