/*
 * Tabulates the cell function of each loss and averages the loss of a candidate partition over
 * samples. The overlaps are counted from the node lists, so no full contingency table is stored.
 */
#include "results/partition_loss.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvo {

// Values run to index N + 1 so that step(N) stays in range. Entry 0 keeps its 0, since computing 0
// * log(0) would give NaN.
CellTerm::CellTerm(PartitionLoss loss, int num_nodes)
    : values_(static_cast<std::size_t>(num_nodes) + 2, 0.0), scale_(0.0) {
    const double n = num_nodes;
    for (std::size_t x = 1; x < values_.size(); ++x) {
        const double cell = static_cast<double>(x);
        values_[x] = loss == PartitionLoss::binder ? cell * cell : cell * std::log(cell);
    }
    if (loss == PartitionLoss::binder) {
        // With fewer than two nodes there are no pairs, and a scale of 0 avoids dividing by zero.
        scale_ = num_nodes > 1 ? 1.0 / (n * (n - 1.0)) : 0.0;
    } else {
        scale_ = num_nodes > 0 ? 1.0 / (n * std::log(2.0)) : 0.0;
    }
}

// Binder example: candidate {0, 1}, {2} against one sample holding all three nodes together has
// own 5, theirs 9 and shared 5, so (5 + 9 - 10) / 6 = 2/3, as 2 of 3 pairs differ.
double expected_loss(PartitionLoss loss, const LabelGroups& candidate,
                     const std::vector<LabelGroups>& samples) {
    const CellTerm f(loss, static_cast<int>(candidate.group_of.size()));
    const double count = static_cast<double>(samples.size());
    double own = 0.0;
    for (std::size_t a = 0; a < candidate.num_groups(); ++a) {
        own += f(static_cast<int>(candidate.starts[a + 1] - candidate.starts[a]));
    }
    double theirs = 0.0;
    double shared = 0.0;
    std::vector<int> counters;
    for (const LabelGroups& sample : samples) {
        for (std::size_t k = 0; k < sample.num_groups(); ++k) {
            theirs += f(static_cast<int>(sample.starts[k + 1] - sample.starts[k]));
        }
        counters.assign(sample.num_groups(), 0);
        for (std::size_t a = 0; a < candidate.num_groups(); ++a) {
            const std::size_t begin = candidate.starts[a];
            const std::size_t end = candidate.starts[a + 1];
            for (std::size_t m = begin; m < end; ++m) {
                ++counters[static_cast<std::size_t>(sample.group_of[candidate.order[m]])];
            }
            // Each cell of row a is read and cleared by its first member.
            for (std::size_t m = begin; m < end; ++m) {
                // Later members of the same cell read 0 and add f(0) = 0, and the counters are
                // clear again for the next group.
                int& cell = counters[static_cast<std::size_t>(sample.group_of[candidate.order[m]])];
                shared += f(cell);
                cell = 0;
            }
        }
    }
    // Never below 0, which rounding can reach when every sample is the candidate.
    return std::max(0.0, (own + (theirs - 2.0 * shared) / count) * f.scale());
}

}  // namespace tarvo
