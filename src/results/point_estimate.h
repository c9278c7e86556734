#pragma once

// A point estimate of the partition: the partition of least expected loss
// against the samples, searched over all partitions of the nodes.

#include <cstdint>
#include <functional>
#include <vector>

#include "results/label_groups.h"
#include "results/partition_loss.h"

namespace tarvo {

struct PointEstimateSettings {
    PartitionLoss loss = PartitionLoss::variation_of_information;
    // Samples to start from besides the given starts, spread evenly over them.
    int sample_starts = 4;
    // Starts built by random sequential allocation.
    int random_starts = 4;
    std::uint32_t seed = 0;
    // Each start stops after this many sweeps even while it still improves.
    int max_sweeps = 100;
    // At most this many groups (0: any number). Starts with more are merged
    // down to it, two groups at a time, where that adds least to the loss.
    int max_groups = 0;
    // A node forms a group of its own only if it is alone in at least this
    // share of the samples (0: any node may).
    double singleton_share = 0.0;
};

struct PointEstimate {
    // Groups numbered 0, 1, ... in the order the nodes first meet them.
    std::vector<int> partition;
    // The mean loss against the samples, as expected_loss computes it.
    double expected_loss = 0.0;
    // The least expected loss the search reached without the rule on single
    // nodes (the estimate's own loss when no node is held back): what the
    // rule costs is the difference.
    double unconstrained_loss = 0.0;
};

// The randomised greedy search of SALSO (Dahl, Johnson and Mueller 2022) for
// the partition of least expected loss against `samples`: from each of
// `starts` (any labels, one per node) and from `settings.random_starts`
// random sequential allocations (the nodes in random order, each put where
// it adds least to the loss of the nodes placed before it), sweeps move every
// node, in random order, to the group or new group of least expected loss and
// then merge each group, in random order, into the group that lowers the
// expected loss most, until a sweep changes nothing. The best end point of
// all starts wins (the first on a tie). A sweep costs O(S N B) time for B
// groups, usually much less (see ContingencyTables); the same seed gives the
// same answer. With a singleton share, a node that is alone in fewer of the
// samples never forms a group of its own: each start is improved by moves
// that open no group for such nodes and leave none of them alone, once from
// the start itself and once from its free end point with those nodes placed
// in their best groups. Throws std::invalid_argument without samples, and
// QueryInterrupted when `should_stop` answers true (query_interrupted.h).
PointEstimate search_point_estimate(const std::vector<LabelGroups>& samples,
                                    const std::vector<std::vector<int>>& starts,
                                    const PointEstimateSettings& settings,
                                    const std::function<bool()>& should_stop = {});

}  // namespace tarvo
