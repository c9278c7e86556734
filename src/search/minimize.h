#pragma once

#include <atomic>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "model/weighted_graph.h"
#include "search/block_state.h"

namespace tarvo {

// The model as the search sees it: starting values of the variations and
// the degree correction, which of them may move, and whether the between-
// group density is a parameter of its own. The densities always move.
struct SearchModel {
    ModelPoint start;
    bool assortative = true;
    bool variation_in_fixed = false;
    bool variation_out_fixed = false;
    bool degree_correction_fixed = false;
};

struct SearchResult {
    // Groups numbered 0, 1, ... in order of first use.
    std::vector<int> partition;
    int num_groups = 0;
    ModelPoint point;
    // H_A_b of the partition at `point`, plus H_W_b under a covariate weight
    // model, in nats.
    double description_length = 0.0;
};

// The shortest result of the searches from derived seeds 0 .. restarts - 1
// (before the searches from the starts), each ended by regroup_rounds
// regrouping rounds at most. Those searches do not depend on how many more
// follow, nor on the starts, so a search of the same graph, model and
// options with more restarts (and as many rounds) may take this up instead
// of running them again.
struct RestartsFound {
    int restarts = 0;
    int regroup_rounds = 0;
    SearchResult best;
};

struct SearchOptions {
    int seed = 0;
    // Exactly this many groups when positive; otherwise the best number.
    int num_groups = 0;
    // Partitions (one label in [0, number of nodes) per node) that seed
    // searches of their own besides the one from a group per node. Merges
    // from single nodes follow edges first and so miss groups that show only
    // in the edges between them (disassortative ones) or only in aggregate
    // (faint ones); a coarse start built otherwise, such as a spectral split,
    // lets the search see them. A start with fewer groups than a fixed
    // num_groups is skipped, and so is one with no more groups than the best
    // partition found from single nodes when the number is searched.
    std::vector<std::vector<int>> starts;
    // A partition (labels as for starts) that the searches from derived seeds
    // begin from instead of one group per node, refining it first. Searches
    // under several models of one large graph may share the first levels:
    // they cost most of a search, and their merges of single nodes into pairs
    // and of pairs into fours follow the edges under any of the models.
    std::vector<int> first_level;
    // When positive, the search stops after this many levels of merges from
    // one group per node (or from first_level) and returns the last one, as a
    // first level for other searches: no restarts, starts, bracket over the
    // number of groups or polishing.
    int levels = 0;
    // The searches from derived seeds and from the starts run on up to this
    // many threads; the result is the same for any number.
    int threads = 1;
    // How many searches from derived seeds; 0 for as many as the size of the
    // graph suggests. The first k of them are the same for any larger number.
    int restarts = 0;
    // How many regrouping rounds (see minimize_description_length) end each
    // search on a graph small enough for them; -1 for as many as the search
    // makes by default, 0 for none. A search without them is a quick first
    // look, for comparing candidate models before searching the best in full.
    int regroup_rounds = -1;
    // What the first restarts of this same search found, from an earlier
    // call; the search runs only the restarts after them. Ignored when it
    // holds none (restarts == 0), more restarts than this search makes, or
    // restarts ended by another number of regrouping rounds.
    RestartsFound earlier;
    // On graphs of this many nodes or more, a refinement sweep that may end
    // the refinement ends after a random sample of its nodes when they hardly
    // moved (see refine in minimize.cpp); tests set a smaller number.
    int sampled_sweep_nodes = 50'000;
    // When set and raised, the search stops at its next check with
    // SearchInterrupted.
    const std::atomic<bool>* stop = nullptr;
    // When set, the number of groups of the level in hand and the smallest
    // description length so far, for a progress display.
    std::atomic<int>* progress_num_groups = nullptr;
    std::atomic<double>* progress_best = nullptr;
};

struct SearchInterrupted : std::runtime_error {
    SearchInterrupted() : std::runtime_error("the search was interrupted") {}
};

// Throws std::invalid_argument unless `found` holds no restarts or a
// partition of num_nodes nodes (labels in [0, num_nodes), num_groups of
// them) with a finite description length.
void check_restarts_found(const RestartsFound& found, int num_nodes);

// Throws std::invalid_argument unless every start gives each of num_nodes
// nodes a label in [0, num_nodes).
void check_start_partitions(const std::vector<std::vector<int>>& starts, int num_nodes);

// The partition and parameters of smallest description length H_A_b (plus
// H_W_b under a covariate weight model) that an agglomerative multilevel
// search finds: starting from one group per node, each level merges groups
// (the best of a few sampled partners per group, ranked by the change of the
// description length), refines by greedy node moves and sets the
// free parameters to their best values by golden-section searches; a
// golden-section bracket over the number of groups then narrows in on the
// best level. On graphs of up to 500 nodes, rounds that dissolve a
// group and a neighbouring one into single nodes and polish again then
// regroup nodes that single moves cannot shift, and small graphs are
// searched from several derived seeds. Each of options.starts seeds one more
// search, which refines the start and merges down from it; the shortest
// result of all is kept. options.first_level and options.levels share the
// first levels between searches. Deterministic for a seed and the starts.
// The graph is read as it stands under its weight model. When
// `by_restarts` is given, it receives what the restarts alone found.
SearchResult minimize_description_length(const WeightedGraph& graph, const SearchModel& model,
                                         const SearchOptions& options,
                                         RestartsFound* by_restarts = nullptr);
// Neighbour maps read as counts: the same search as on
// read_weights(neighbors, WeightModel::counts), without copying the maps.
SearchResult minimize_description_length(const NeighborWeights& neighbors,
                                         const SearchModel& model, const SearchOptions& options);
// The same search on a graph already read for it.
SearchResult minimize_description_length(const SearchGraph& graph, const SearchModel& model,
                                         const SearchOptions& options,
                                         RestartsFound* by_restarts = nullptr);

}  // namespace tarvo
