#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "model/weight_model.h"
#include "results/chain_move_statistics.h"
#include "results/point_estimate.h"
#include "results/sample_state.h"

namespace tarvo {

using Edge = std::tuple<int, int, double>;

// Summary statistics of a fit's samples; NaN statistics without samples.
struct FitSummary {
    std::int64_t num_samples = 0;
    double mean_num_groups = 0.0;
    // Population variance, never negative.
    double var_num_groups = 0.0;
    double mean_description_length = 0.0;
    double best_description_length = 0.0;
};

// Pairs i < j of nodes that at least a given share of the samples put in one
// group, with that share (in increasing i, then j).
struct CoincidencePairs {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<double> share;
};

// The state of lowest description length among a fit's samples and its
// chains' starts; `state` is null when the result holds neither.
struct LowestState {
    const SampleState* state = nullptr;
    bool is_start = false;
};

// Every sample of a fit (chain 0's in recording order, then chain 1's, ...),
// each chain's starting state, the number of nodes and the training degrees.
// Every query recomputes its answer; nothing is cached.
class FitResult {
public:
    FitResult(int num_nodes, std::vector<SampleState> samples);

    void set_training_degrees(const std::vector<double>& degrees);

    // Throws std::invalid_argument naming `what` ("held-out score", ...) when
    // the result holds no samples. A fit stopped before its first sample has
    // nothing to average over, and an answer such as a score of 0 or an empty
    // partition would read as certainty; the queries that average over the
    // samples call this first.
    void require_samples(const char* what) const;

    // Index of the first sample with the smallest description length (0
    // without samples; NaN values never win).
    std::uint64_t best_index() const;
    // Description length of that sample; NaN without samples.
    double mdl_value() const;
    // Partition of that sample; empty without samples.
    std::vector<int> mdl_partition() const;
    // The lowest state over the samples and then the starts: the first
    // strictly smallest description length wins, so a sample wins a tie with
    // a start, and a NaN description length never wins over a number. A
    // chain that searched for its start can begin below all of its samples;
    // the queries above look at the samples only.
    LowestState lowest_state() const;
    // Row-major N x N: the fraction of samples putting nodes i and j together.
    // Throws without samples (see require_samples), as do the coincidence
    // pairs, the consensus partition, log_posterior_predictive and edge_scores.
    std::vector<double> coincidence_matrix() const;
    // The pairs that at least `min_share` (in (0, 1]) of the samples put
    // together, without building the matrix (see co_membership.h); throws
    // std::invalid_argument for another share and as soon as more than
    // `max_pairs` pairs qualify, so that memory stays bounded, and
    // QueryInterrupted when `should_stop` answers true (query_interrupted.h).
    CoincidencePairs coincidence_pairs(
        double min_share, std::size_t max_pairs = std::numeric_limits<std::size_t>::max(),
        const std::function<bool()>& should_stop = {}) const;
    // Per node, the mean over the other nodes of the binary entropy, in bits,
    // of the share of samples that put the two in one group: 0 when every pair
    // is always or never together, 1 at its most uncertain. In the time of
    // coincidence_pairs and two doubles of memory per node, whatever the
    // number of pairs; throws QueryInterrupted when `should_stop` answers true.
    std::vector<double> co_membership_entropy(const std::function<bool()>& should_stop = {}) const;
    // The sampled partition with the smallest Binder loss (equal costs)
    // against the coincidence matrix, computed exactly without the matrix;
    // the first such sample wins and its labels are returned as stored.
    // Throws std::invalid_argument without samples or when a sample does not
    // have one label per node, and QueryInterrupted when `should_stop`
    // answers true.
    std::vector<int> consensus_partition(const std::function<bool()>& should_stop = {}) const;
    // The partition of least expected loss against the samples, searched
    // over all partitions (see search_point_estimate) from the state of
    // lowest description length, all nodes in one group,
    // `settings.sample_starts` samples spread evenly and
    // `settings.random_starts` random allocations. Throws like
    // consensus_partition.
    PointEstimate point_estimate(const PointEstimateSettings& settings,
                                 const std::function<bool()>& should_stop = {}) const;
    // The mean loss of `partition` (any labels, one per node) against the
    // samples (see partition_loss.h); throws std::invalid_argument without
    // samples or for a partition of another length.
    double expected_loss(const std::vector<int>& partition, PartitionLoss loss) const;
    FitSummary summary() const;

    // Log of the mean probability, over the samples that kept their group
    // counts, of the test edges under each sample's degree-corrected block
    // model updated by the training counts. `f` scales the expected test
    // weight; without it, the test/training weight ratio of the first sample.
    // Under a covariate weight model every test edge is present once and its
    // weight adds the posterior predictive of the weights of its pair of
    // groups (with the other test weights of that pair, jointly).
    double log_posterior_predictive(const std::vector<Edge>& test_edges,
                                    std::optional<double> f) const;

    // For link prediction: entry i is the log posterior predictive of one
    // unit of weight between nodes first[i] and second[i], exactly the score
    // log_posterior_predictive gives the single test edge (first[i],
    // second[i], 1), computed for all pairs and samples at once. Throws
    // std::invalid_argument for lists of unequal length, a node outside
    // [0, N) or a pair naming one node twice, and std::runtime_error like
    // log_posterior_predictive when the scale cannot be derived.
    std::vector<double> edge_scores(const std::vector<int>& first,
                                    const std::vector<int>& second) const;

    int num_nodes;
    std::vector<SampleState> samples;
    // Each chain's state before its first sweep, in chain order, without
    // group counts; a chain stopped before it had a start has none.
    std::vector<SampleState> starts;
    std::vector<double> training_degrees;
    // What each move kind that joined a chain's sweeps did in that chain,
    // chain by chain, the kinds of a chain in the order its sweeps draw them;
    // empty for results saved before chains kept them.
    std::vector<ChainMoveStatistics> move_statistics;
    // How the fit read the weights (counts unless set).
    WeightPrior weight_prior;
};

// Scores test edges at one partition and parameter point, with the training
// counts built from `train_edges`. Throws std::invalid_argument when a
// training edge leaves [0, N), the partition is shorter than N or holds a
// negative label or one not below its length, or a weight cannot be counted.
double log_posterior_predictive_at_point(int num_nodes, const std::vector<Edge>& train_edges,
                                         const std::vector<Edge>& test_edges,
                                         const std::vector<int>& partition, double density_in,
                                         double density_out, double concentration_in,
                                         double concentration_out,
                                         double degree_correction_concentration, double f);

}  // namespace tarvo
