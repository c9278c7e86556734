#pragma once

// The losses by which a partition of the nodes is compared with the samples,
// and their expected value over the samples.

#include <cstddef>
#include <vector>

#include "results/label_groups.h"

namespace tarvo {

// Variation of information (Meila 2007) or Binder's loss with equal costs.
enum class PartitionLoss { variation_of_information, binder };

// Both losses between partitions c and C of N nodes are sums over the cells of
// their contingency table:
//     N_f(c, C) = sum_a f(n_a) + sum_k f(m_k) - 2 sum_{a,k} f(n_ak),
// with n_a the sizes of c's groups, m_k those of C's and n_ak their overlaps.
// With f(x) = x ln x, N_f / N is the variation of information in nats
// (2 H(c, C) - H(c) - H(C)); with f(x) = x^2 the diagonal terms cancel and
// N_f / 2 counts the pairs of nodes that one partition puts together and the
// other apart (Binder's loss). CellTerm tabulates f over 0 .. N and knows the
// scale that turns N_f into the reported loss: VI in bits, Binder's loss as
// the share of the N (N - 1) / 2 pairs.
class CellTerm {
public:
    CellTerm(PartitionLoss loss, int num_nodes);

    double operator()(int x) const { return values_[static_cast<std::size_t>(x)]; }
    // f(x + 1) - f(x): what one more node adds to a cell of x.
    double step(int x) const {
        return values_[static_cast<std::size_t>(x) + 1] - values_[static_cast<std::size_t>(x)];
    }
    double scale() const { return scale_; }

private:
    std::vector<double> values_;
    double scale_;
};

// The mean over `samples` of the loss between `candidate` and each, in the
// scale of CellTerm; requires at least one sample, each of the candidate's
// number of nodes. O(S N) time, one counter per group of a sample.
double expected_loss(PartitionLoss loss, const LabelGroups& candidate,
                     const std::vector<LabelGroups>& samples);

}  // namespace tarvo
