#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mcmc/between_share_sheets.h"
#include "mcmc/block_graph.h"
#include "mcmc/degree_share_memo.h"
#include "mcmc/group_size_histogram.h"
#include "mcmc/merge_split_rate.h"
#include "mcmc/move_kind.h"
#include "mcmc/pair_share_memo.h"
#include "mcmc/parameter_steps.h"
#include "mcmc/share_pass_record.h"
#include "model/weight_model.h"
#include "model/weighted_graph.h"
#include "numerics/random.h"
#include "numerics/stopwatch.h"

namespace tarvo {

class GroupSet;

// One Markov chain over partitions of a fixed, weighted, undirected graph and
// over the model's continuous parameters.
//
// Notation used in the comments: N nodes, B groups, b_i the label of node i,
// n_r the size of group r, e_rs the edge count between groups r and s (the
// diagonal counts every within-group edge from both ends, a self-loop once as
// stored), e_r the row sum of e_rs and k_i the degree of node i. Description
// lengths are in nats.
//
// Invariants after construction and after every move: labels lie in [0, B);
// the per-group vectors have B entries and match the partition; the
// concentrations are the conversions of the variations; without
// `assortative`, density_out == density_in whenever B > 1; the terms equal
// their definitions up to the drift of incremental updates. Labels stay
// contiguous (no empty group) when the starting partition had none.
class MCMC {
public:
    // Takes over `neighbors` (one map per node; every undirected edge at both
    // ends, a self-loop under the node's own index) and `partition`. A
    // negative density asks for densities derived from the partition.
    // `num_groups` is replaced by the largest label + 1. Seeds the chain's
    // generator with `seed`, then fills the bookkeeping and the terms.
    MCMC(std::vector<std::unordered_map<int, double>> neighbors, std::vector<int> partition,
         int num_groups, const bool& num_groups_fixed, const bool& assortative,
         const double& variation_in, const bool& variation_in_fixed, const double& variation_out,
         const bool& variation_out_fixed, const double& degree_correction,
         const bool& degree_correction_fixed, int seed, double density_in, double density_out);

    // --- Sampling -----------------------------------------------------------
    // One sweep at inverse temperature `beta`: N proposals of kinds chosen by
    // weight from `move_kinds`, then the strict bookkeeping check.
    void MCMC_sweep(double beta);
    // One proposal of a kind chosen by weight from `move_kinds`, counted in
    // that kind's statistics (nothing before the first sweep).
    void propose_move();
    // The proposals of the move kinds (move_kind.h): each returns whether it
    // changed the state.
    //
    // Move, split or merge of one node, accepted by a Metropolis test on the
    // change of H_A_G_b; a rejected proposal is undone by a second flip_nodes.
    bool propose_single_site_move();
    // Random-walk step of one free parameter, accepted on the change of the
    // one term it enters.
    bool propose_parameter_move();
    // Restricted-Gibbs merge-split move (Jain & Neal 2004): two random nodes in
    // one group propose a split of it, in two groups a merge of both. Accepted
    // by the full Metropolis-Hastings ratio for B! exp(-H_b - beta H_A_G_b).
    bool propose_merge_split_move();
    // Move of one node to the group of one of its neighbours, never emptying
    // or filling a group; accepted by the full Metropolis-Hastings ratio for
    // exp(-H_b - beta H_A_G_b).
    bool propose_guided_node_move();

    // --- Node moves ---------------------------------------------------------
    // Moves `nodes` (non-empty, no duplicates, all in one group r) to group
    // `target` in [0, B]; B opens a new group. A group that empties is
    // removed and the last label takes its place. When every member of r
    // moves, target == r means the group that carries label r afterwards.
    // The four terms follow incrementally.
    void flip_nodes(const std::vector<int>& nodes, int target);
    // Exchanges the labels of groups a and b.
    void swap_groups(int a, int b);

    // --- Description length -------------------------------------------------
    double calculate_H_b() const;
    double calculate_H_k() const;
    double calculate_H_M() const;
    double calculate_H_A_G_k_M_b() const;
    // The covariate term of the weights: 0 under the counts reading.
    double calculate_H_W_b() const;
    // A bound, up to a small factor, on the size of the largest terms the
    // description length sums: log-factorials of counts up to the total
    // weight, and counts times the logarithms of the densities. Rounding
    // errors of the terms kept up to date scale with it.
    double term_magnitude() const;

    // Reads the weights of the chain's edges as covariates under `prior`
    // (not counts): `covariates` has the keys of `neighbors`, every edge's
    // weight at both ends and a self-loop's once (WeightedGraph). From then
    // on H_A_G_b includes H_W_b and every move updates it. Throws
    // std::invalid_argument when the maps do not match the graph.
    void attach_weights(const NeighborWeights& covariates, const WeightPrior& prior);

    // Recomputes the bookkeeping and the terms from scratch and compares. With
    // `throw_error` a mismatch throws InconsistentState (values compared
    // before it are already replaced); without it the recomputed values are
    // stored.
    void check_state_bookkeeping(bool throw_error);

    std::string to_string_verbose() const;

    // --- State, in declared order --------------------------------------------
    int num_nodes;
    int num_edges;
    std::vector<std::unordered_map<int, double>> neighbors;
    std::vector<int> degrees;
    std::vector<std::string> free_parameters;
    double beta;
    // The move kinds of the sweep in progress with their weights, in the
    // order of kMoveTable, rebuilt by every sweep; empty before the first
    // sweep.
    std::vector<WeightedMoveKind> move_kinds;
    std::vector<int> partition;
    double variation_in;
    double variation_out;
    double degree_correction;
    bool variation_in_fixed;
    bool variation_out_fixed;
    bool degree_correction_fixed;
    bool num_groups_fixed;
    bool assortative;
    double H_b;
    double H_M;
    double H_k;
    double H_A_G_k_M_b;
    // Under a covariate weight model, H_A_G_b = H_A_G_k_M_b + H_k + H_M + H_W_b.
    double H_A_G_b;
    double H_A_b;
    int num_groups;
    std::vector<int> node_counts;
    std::vector<std::vector<int>> group_members;
    // member_position[i] is the position of node i in the member list of its
    // group, so that a move removes it in constant time without a lookup
    // structure per group.
    std::vector<std::uint64_t> member_position;
    std::vector<std::vector<int>> edge_counts;
    std::vector<int> edge_counts_sum;
    double concentration_in;
    double concentration_out;
    double degree_correction_concentration;
    double node_counts_norm_2;
    double density_in;
    double density_out;
    double time_H_k;
    double time_H_M;
    double time_H_A_G_k_M_b;
    // The three timers above run while the process-wide switch `timing` is
    // set and this is set (the default). Each node move reads the clock
    // eight times for them, several tenths of a microsecond; a chain whose
    // caller never reads them (a fit's) clears it.
    bool time_updates = true;
    // Merges and splits of single nodes are timed as single-site moves: both
    // stay 0.
    double time_merge_proposals;
    double time_split_proposals;

    // What each move kind has done over the chain's sweeps, the record its
    // MoveKind names; proposals called directly are not counted.
    MoveStatistics parameter_moves;
    MoveStatistics single_site_moves;
    MoveStatistics merge_split_moves;
    MoveStatistics guided_node_moves;

    // How the weights enter: counts unless attach_weights() read them as
    // covariates; then H_W_b is their term and weight_sums[r][s] the sums of
    // the covariates of the edges between r and s (each edge once, so
    // the diagonal too), B x B like edge_counts. Empty under counts.
    WeightPrior weight_prior;
    double H_W_b = 0.0;
    std::vector<std::vector<WeightSums>> weight_sums;

    // Merge-split moves join the sweep's move kinds when set (and the number
    // of groups is free); off by default. The merges and splits among their
    // proposals, counted by the move itself.
    bool merge_split = false;
    std::int64_t merge_split_merges_proposed = 0;
    std::int64_t merge_split_merges_accepted = 0;
    std::int64_t merge_split_splits_proposed = 0;
    std::int64_t merge_split_splits_accepted = 0;
    // When positive, a merge-split proposal whose group (the one split, or
    // the two merged, together) holds m > merge_split_size_limit nodes goes
    // on with probability merge_split_size_limit / m and is dropped
    // otherwise; the acceptance ratio carries that probability, so the chain
    // samples the same posterior. A split then revisits at most about three
    // times merge_split_size_limit nodes on average, where at one group it
    // would revisit the whole graph. 0 (the default) makes every proposal,
    // without the extra draw.
    int merge_split_size_limit = 0;
    // The probability, in (0, 1], that any split proposal goes on (a group
    // above the size limit takes the smaller of this and the limit's share);
    // the acceptance ratios carry it as they carry the limit's. 1 (the
    // default) makes no extra draw. tune_split_thinning() lowers it when no
    // split has been accepted.
    double split_thinning = 1.0;
    // Sets split_thinning from the splits proposed and accepted so far: to
    // kThinnedSplitShare once at least kSplitsToJudge splits have been
    // proposed and none accepted; otherwise it is left as it is. Splits that
    // are accepted now and then are how some chains cross between numbers of
    // groups (on 80% of the karate club's edges under planted_partition,
    // about 1% are, and a tenth of them cut the bulk ESS of the number of
    // groups from 210-390 to 20-230). Meant for warm-up: a chain that samples
    // with the share fixed samples the posterior.
    void tune_split_thinning();
    static constexpr std::int64_t kSplitsToJudge = 300;
    static constexpr double kThinnedSplitShare = 0.1;
    // The share, in [0, 1], of the merge-split anchor pairs drawn along an
    // edge whose second node walks one edge further (see
    // draw_merge_split_anchors). 0 (the default) makes no extra draw. On Les
    // Miserables, where the leaves of a hub form a group that the two
    // adjacent nodes beside them join and leave together, 0.3 to 0.8 raised
    // the bulk ESS of the description length and of the number of groups 2.5
    // to 4 times at about the same cost per sweep; on 400 nodes in 4
    // disassortative groups 0.8 raised their ESS per second 2-3 times.
    double anchor_two_step_share = 0.0;
    // How a split is built (and a merge scores its reverse split): a random
    // launch, one restricted Gibbs sweep, then the scored sweep, about three
    // visits of each node of the group; or, for a group (the one split, or
    // the two merged, together) of more than sequential_split_size nodes,
    // sequential allocation, one visit of each node in a random order from
    // the state with all of them on the first anchor's side, where a merge
    // stops scoring as soon as its rejection is certain. 0 (the default)
    // builds every split by the sweeps.
    int sequential_split_size = 0;
    // The weight of the merge-split row of the sweep's table: fixed unless
    // adapt_merge_split_rate() tunes it during warm-up.
    MergeSplitRate merge_split_rate;
    // One tuning round of merge_split_rate from the proposals made so far.
    void adapt_merge_split_rate() {
        merge_split_rate.adapt(merge_split_merges_proposed + merge_split_splits_proposed,
                               merge_split_merges_accepted + merge_split_splits_accepted);
    }

    // Guided node moves join the sweep's move kinds when set, three for each
    // single-site move; off by default. The guided moves that reached the
    // Metropolis-Hastings test (a node alone in its group, or a target that is
    // its own group or an empty one, ends the proposal before), counted by
    // the move itself.
    bool guided_moves = false;
    std::int64_t guided_moves_scored = 0;
    // Scales the guided moves' weight: 1 (three for each single-site move)
    // unless tune_guided_moves() sets it.
    double guided_share = 1.0;
    // Sets guided_share to the mean, over the calls so far, of the share of
    // the graph's edges whose two ends lie in one group (a self-loop's always
    // do; 1 for a graph without edges), so that one state of a small graph
    // does not decide it. A guided move draws the group of a random
    // neighbour: where groups hold their edges, that is where a node's moves
    // are accepted, and where groups link to one another instead
    // (disassortative structure), most such proposals are rejected. On 400 nodes in 4 groups that link mostly
    // between them, guided moves took two thirds of the chains' time for a
    // quarter of the accepted node moves. O(E). Meant for warm-up: a chain
    // that samples with the share fixed samples the posterior.
    void tune_guided_moves();

    // The undo of a rejected single-node move (single-site or guided) takes
    // off again what the move added instead of evaluating its shares anew
    // (same bits); off evaluates them, as a reference for tests.
    bool replay_rejected_moves = true;

    // The block terms summed over the pairs of groups with edges and a
    // histogram of group sizes instead of over all B groups: a node move then
    // costs O(k_i + |adj(r)| + |adj(s)| + D) for its old and new groups r and
    // s, their pairs with edges adj(.) and the D distinct group sizes, and a
    // full sum of H_M O(pairs with edges + D^2). The sums run in another
    // order, so the terms agree with the default passes to rounding, not bit
    // for bit; off by default.
    bool sparse_block_sums = false;

    // Steps of the parameter moves: fixed unless a caller tunes them during
    // warm-up with parameter_steps.adapt().
    ParameterSteps parameter_steps;

    // The chain's own generator: its stream depends on the seed alone.
    Rng rng;

private:
    // The shares tune_guided_moves() has seen, for their mean.
    double guided_shares_sum_ = 0.0;
    std::int64_t guided_share_calls_ = 0;
    // Times the proposals of a sweep: the clock read that ends one starts
    // the next.
    Stopwatch proposal_laps_;

    void update_shares(const GroupSet& groups, double sign);
    // Moves single_node_ back to group `group`, undoing the flip_nodes just
    // made of it out of that group, which stayed non-empty.
    void undo_node_move(int group);

    void move_node(int node, int from, int to);
    void shift_edge_counts(int node, int group, double sign);
    void shift_weight_sums(int node, int group, double sign);
    void follow_block_graph(int r, int c, int count_before);
    // Row s of a pass over `groups` (see update_shares), unsigned, summed over
    // the block graph and the size histogram: the block shares of H_M and the
    // between-group shares of H_A_G_k_M_b (sparse_block_sums.cpp).
    double sparse_block_row(const GroupSet& groups, int s);
    double sparse_graph_row(const GroupSet& groups, int s) const;
    // The full sums of H_M and of the block part of H_A_G_k_M_b likewise.
    double sparse_H_M() const;
    double sparse_graph_blocks() const;
    void check_block_graph(bool strict);
    // Adds sign times the weight shares of the rows of `groups` to H_W_b.
    void update_weight_shares(const GroupSet& groups, double sign);
    void check_weight_sums(bool strict);
    void create_group();
    void remove_group(int r);

    void check_groups(bool strict);
    void check_edge_counts(bool strict);
    void check_parameters(bool strict);
    void check_terms(bool strict);
    void derive_densities();
    void print_flip_opening(const GroupSet& initial, const GroupSet& final_groups) const;

    struct Terms {
        double H_b, H_k, H_M, H_A_G_k_M_b, H_W_b, H_A_G_b, H_A_b;
    };
    Terms terms() const;
    void restore_terms(const Terms& saved);
    void gather_merge_split_scope(int i, int j);
    void launch_restricted_gibbs(int group_of_i, int group_of_j);
    double restricted_gibbs_step(int node, int group_of_i, int group_of_j, int forced);
    std::pair<int, int> draw_merge_split_anchors();
    void sort_anchor_neighbours();
    double restricted_gibbs_split(int i, int j, bool drawn);
    double sequential_split(int i, int j, bool drawn, double floor);

    // Node buffers of the merge-split move, reused so that a proposal
    // allocates nothing once they have grown: the nodes of the two groups
    // other than the two chosen ones, whether each started with the second
    // chosen node, and a list of nodes to move together.
    std::vector<int> scope_nodes_;
    std::vector<char> scope_with_j_;
    std::vector<int> listed_nodes_;
    // adjacency_nodes_ with each node's entries sorted, for drawing anchors.
    std::vector<int> anchor_neighbours_;
    // The neighbour maps as flat arrays, each node's entries in its map's
    // iteration order (so every truncated count adds up as before): node i's
    // entries are [adjacency_offsets_[i], adjacency_offsets_[i + 1]).
    std::vector<std::size_t> adjacency_offsets_;
    std::vector<int> adjacency_nodes_;
    std::vector<double> adjacency_weights_;
    // The pairs of groups with edges, and the group sizes counted by size:
    // kept by every move, read by the sums of sparse_block_sums.
    BlockGraph block_graph_;
    GroupSizeHistogram size_histogram_;
    // One-element node list reused by the single-site proposals.
    std::vector<int> single_node_;
    // Shares kept between passes with the same bits as shares.h: the block
    // shares of H_M (the within-group share of every group), the degree share
    // of every group (each valid while its counts, sizes and parameters are
    // unchanged) and the number-of-groups share of each number of groups (NaN:
    // not yet evaluated).
    mutable PairShareMemo pair_shares_;
    // The between-group shares of the last full sums of H_M (parameter steps,
    // bookkeeping checks), at the two latest between-group settings.
    mutable BetweenShareSheets between_sheets_;
    mutable DegreeShareMemo degree_shares_;
    // The contributions of the last subtracting and adding passes of a move,
    // and whether the current flip_nodes undoes the move just made by a
    // single-node proposal: its passes then replay them (SharePassRecord).
    SharePassRecord removed_shares_;
    SharePassRecord added_shares_;
    // The contributions of an undo's own passes (kept aside).
    SharePassRecord scratch_shares_;
    bool undoing_move_ = false;
    mutable std::vector<double> num_groups_shares_;
    double num_groups_share_at(int B) const;
    // The adjacency weights as integers when every weight is a whole number
    // and all of them add up to less than 2^31 (else empty): a count then
    // moves by integer steps with the bits of the truncated double updates.
    std::vector<int> adjacency_counts_;
    // Under a covariate weight model, the covariate of each adjacency
    // entry (a self-loop's once); else empty.
    std::vector<double> adjacency_covariates_;
    // The weight share of each pair of groups with the statistics it was
    // evaluated at (B x B beside weight_sums): a move re-evaluates only the
    // pairs whose edges it changed, the others are read back with the same
    // bits.
    struct RememberedWeightShare {
        double m = -1.0;
        double sum = 0.0;
        double sum_squares = 0.0;
        double share = 0.0;
    };
    mutable std::vector<std::vector<RememberedWeightShare>> weight_shares_;
    double weight_share(int r, int s, int m) const;
    // degree_node_share of each degree below its size, at the concentration
    // beside it (NaN: not yet evaluated); the node sum of H_k reads it.
    mutable std::vector<double> degree_node_shares_;
    mutable double degree_node_shares_concentration_;
};

// Writes to_string_verbose() and an end of line to standard output.
void print(const MCMC& chain);

// Tolerance of the bookkeeping check's comparisons.
inline constexpr double kBookkeepingTolerance = 1e-6;

}  // namespace tarvo
