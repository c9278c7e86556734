// Agglomerative multilevel minimisation of the description length.
//
// From one group per node, each level aims at about B / 2 groups: every group
// scores a few sampled merge partners (mostly the group of a random neighbour
// of a random member, now and then a random group) by the change of the
// description length without merging, and the best merges are applied in ascending order. Greedy
// node moves then refine the level, and the free parameters are set to their
// best values by golden-section searches. The descent stops once the
// description length has risen for two levels; a golden-section search over
// the number of groups, restarting the merges from the stored level with
// more groups, then narrows the bracket around the best level. The best
// level is polished by greedy moves (which may now open groups), merges and
// parameter fits; on small graphs, large-neighbourhood rounds follow. Searches
// from given coarse partitions refine each start and then descend the same
// way from its groups.
//
// Under a covariate weight model the description length is H_A_b + H_W_b.
// The move and merge deltas carry the change of H_W_b, and every comparison
// of whole states (levels, the bracket over the number of groups, polishing,
// regrouping rounds, restarts) reads BlockState::description_length, which
// includes it. The parameter fits compare only the terms that depend on the
// parameters, and H_W_b does not.
#include "search/minimize.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "numerics/random.h"
#include "search/concentration_memo.h"
#include "search/parallel_runs.h"
#include "search/term_tally.h"

namespace tarvo {

namespace {

constexpr double kShrinkFactor = 2.0;
constexpr int kMergeTries = 8;
constexpr double kRandomPartnerProbability = 0.1;
constexpr int kMaxRefineSweeps = 10;
// On graphs of options.sampled_sweep_nodes nodes or more, a refinement sweep
// that may end the refinement looks at its progress after a random
// kSweepSampleShare-th of the nodes: when they moved no more than that share
// of the moves that let the sweeps go on, the sweep and the refinement end
// there, as the whole sweep would most likely have moved too few nodes to go
// on. Most sweeps of the levels below the first move next to nothing (at
// 3 * 10^5 nodes, 12 of a search's 14 level sweeps moved no node and 2 moved
// 5 and 8), and each costs as much as one that moves many: a search from the
// shared levels of 3 * 10^5 nodes took 27 s with whole sweeps and 14 s with
// sampled ones, with the same result. On 2 * 10^4 nodes (a sparser graph,
// degree 8) it saved no time and ended 3 to 36 nats longer for three seeds
// of four, hence the default of 50,000.
constexpr int kSweepSampleShare = 8;
// The best level found is polished with refinement sweeps until no node
// moves (at most this many sweeps per round) and merges of pairs, in rounds.
constexpr int kPolishSweeps = 50;
constexpr int kPolishRounds = 5;
constexpr int kGoldenIterations = 16;
// Each free parameter is set once per fit, in turn: a second round moves
// the description length by far less than the merges and moves that follow
// it, at a large share of the search's time.
constexpr int kParameterRounds = 1;
constexpr double kGolden = 0.6180339887498949;
constexpr double kLargestVariation = 0.999;
// Below about 5.4e-7 a variation has no concentration that the conversion can
// bracket; the search therefore moves variations in [1e-6, 0.999] and tries
// the Poisson limit (variation 0) apart.
constexpr double kSmallestVariation = 1e-6;
constexpr int kRisingLevelsToStop = 2;
// Searches from this many seeds at most, and about kRestartNodeBudget / N of
// them: several on graphs of up to a few hundred nodes, one beyond 1,000
// nodes. Graphs small enough for regrouping rounds (below) get about
// kRegroupedRestartNodeBudget / N: each search ends with its own rounds,
// which find the best partition far more often per unit of work than more
// searches do (with 300 / N, Les Miserables missed its best partition for one
// seed in six; 1000 / N reaches it for all six at 3.5 times the cost).
constexpr int kMaxRestarts = 32;
constexpr int kRestartNodeBudget = 2000;
constexpr int kRegroupedRestartNodeBudget = 1000;
// Large-neighbourhood rounds after each search on graphs of up to
// kRegroupNodeLimit nodes (beyond, merges and single moves already find the
// groups, and a round costs far more).
constexpr int kRegroupNodeLimit = 500;
constexpr int kMaxRegroupRounds = 40;
// They stop after this many rounds in a row without a gain of more than
// kRegroupGain nats (a refit of the same partition gains less); a restart
// likewise replaces the best so far only with such a gain.
constexpr int kRegroupPatience = 20;
constexpr double kRegroupGain = 1e-6;
// Up to this many groups, a level also tries every pair of groups for a merge
// that lowers the description length.
constexpr int kExhaustiveMergeLimit = 200;

// How many nodes or groups a loop handles between two looks at the stop flag
// (a relaxed atomic load: cheap, and a group can cost O(groups) to score).
constexpr int kStopCheckInterval = 16;

void check_stop(const SearchOptions& options) {
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
        throw SearchInterrupted();
    }
}

// Minimum of f on [lo, hi] by golden-section search.
template <typename F>
double golden_section(F&& f, double lo, double hi, double* best_value) {
    double a = lo, b = hi;
    double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
    double f1 = f(x1), f2 = f(x2);
    for (int k = 0; k < kGoldenIterations; ++k) {
        if (f1 <= f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - kGolden * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + kGolden * (b - a);
            f2 = f(x2);
        }
    }
    *best_value = std::min(f1, f2);
    return f1 <= f2 ? x1 : x2;
}

// Edge densities of the partition (edges per pair of nodes), with fallbacks
// for partitions without edges inside or between groups.
void estimate_densities(const BlockState& state, bool assortative, ModelPoint& point) {
    const SearchGraph& graph = state.graph();
    double total = 0.0;
    for (const int k : graph.degree) {
        total += k;
    }
    const double n = graph.num_nodes;
    const double overall = 0.5 * total / (0.5 * n * n);
    double edges_in = 0.0, pairs_in = 0.0;
    for (const int r : state.active_groups()) {
        // Edge ends inside r: a member's edges to r plus its stored self-loop.
        for (const int i : state.members(r)) {
            edges_in += graph.self_loop[i];
            for (std::int64_t k = graph.row_start[i]; k < graph.row_start[i + 1]; ++k) {
                if (state.partition()[graph.neighbor[k]] == r) {
                    edges_in += graph.weight[k];
                }
            }
        }
        pairs_in += 0.5 * static_cast<double>(state.size(r)) * state.size(r);
    }
    edges_in *= 0.5;
    const double pairs_out = 0.5 * n * n - pairs_in;
    const double edges_out = 0.5 * total - edges_in;
    const EdgeDensities densities = partition_densities(edges_in, pairs_in, edges_out, pairs_out,
                                                        overall, assortative, state.num_groups());
    point.density_in = densities.in;
    point.density_out = densities.out;
}

// Sets every free parameter to the best value for the partition, one at a
// time, by golden-section searches (densities on a log scale around their
// current value).
void optimize_parameters(const BlockState& state, const SearchModel& model, ModelPoint& point,
                         ConcentrationMemo& concentration_of) {
    const bool tie_densities = !model.assortative;
    const TermTally tally(state);
    // Each parameter in turn: a variation's concentration, found by an
    // iterative solve, is the only derived value that changes with it, and
    // only the term that reads the parameter is evaluated (the others are
    // constants of the golden-section search).
    using Term = double (TermTally::*)(const ModelPoint&) const;
    struct Free {
        double ModelPoint::*value;
        double ModelPoint::*concentration;  // nullptr for a density
        Term term;
    };
    // A density tied across the two kinds of pair reaches both halves of H_M.
    const Term density_in_term = tie_densities ? &TermTally::block_term : &TermTally::within_term;
    std::vector<Free> free = {{&ModelPoint::density_in, nullptr, density_in_term}};
    if (model.assortative) {
        free.push_back({&ModelPoint::density_out, nullptr, &TermTally::between_term});
    }
    if (!model.variation_in_fixed) {
        free.push_back(
            {&ModelPoint::variation_in, &ModelPoint::concentration_in, &TermTally::within_term});
    }
    if (!model.variation_out_fixed) {
        free.push_back(
            {&ModelPoint::variation_out, &ModelPoint::concentration_out, &TermTally::between_term});
    }
    if (!model.degree_correction_fixed) {
        free.push_back({&ModelPoint::degree_correction,
                        &ModelPoint::degree_correction_concentration, &TermTally::degree_term});
    }
    point.update_concentrations();
    const auto set = [&](ModelPoint& p, const Free& parameter, double value) {
        p.*parameter.value = value;
        if (parameter.concentration != nullptr) {
            p.*parameter.concentration = concentration_of(value);
        }
        if (tie_densities) {
            p.density_out = p.density_in;
        }
    };
    for (int round = 0; round < kParameterRounds; ++round) {
        for (const Free& parameter : free) {
            const auto term = [&](double value) {
                ModelPoint p = point;
                set(p, parameter, value);
                return (tally.*parameter.term)(p);
            };
            const double current = point.*parameter.value;
            double best_value = term(current);
            double best = current;
            double found_value = 0.0;
            double found = 0.0;
            if (parameter.concentration == nullptr) {
                const double centre = std::log(std::max(current, 1e-300));
                found = std::exp(golden_section([&](double x) { return term(std::exp(x)); },
                                                centre - 3.0, centre + 3.0, &found_value));
            } else {
                found = golden_section(term, kSmallestVariation, kLargestVariation, &found_value);
                const double poisson = term(0.0);
                if (poisson < found_value) {
                    found = 0.0;
                    found_value = poisson;
                }
            }
            if (std::isfinite(found_value) && found_value < best_value) {
                best = found;
            }
            set(point, parameter, best);
        }
    }
    point.update_concentrations();
}

// Greedy node moves: each node, in random order, moves to the neighbouring
// group (or one random group) that lowers the description length the most. With a fixed
// number of groups no move may empty a group.
// Sweeps stop after `max_sweeps` or once a sweep moves no more than
// `enough_moves` nodes.
void refine(BlockState& state, const ModelPoint& point, Rng& rng, bool keep_num_groups,
            const SearchOptions& options, int max_sweeps = kMaxRefineSweeps, int enough_moves = -1) {
    const int n = state.graph().num_nodes;
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        order[i] = i;
    }
    if (enough_moves < 0) {
        enough_moves = n / 1000;
    }
    // The number of nodes after which a sweep looks at its moves (never on
    // smaller graphs, nor when only a sweep without moves ends the sweeps).
    const int sample_size =
        n >= options.sampled_sweep_nodes && enough_moves > 0 ? n / kSweepSampleShare : -1;
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
        check_stop(options);
        std::shuffle(order.begin(), order.end(), rng);
        int moves = 0;
        int visited = 0;
        for (const int i : order) {
            if (visited == sample_size && moves * kSweepSampleShare <= enough_moves) {
                return;
            }
            if (++visited % kStopCheckInterval == 0) {
                check_stop(options);
            }
            const int r = state.partition()[i];
            if (state.num_groups() == 1 || (keep_num_groups && state.size(r) == 1)) {
                continue;
            }
            state.prepare_move(i, point);
            double best = -1e-9;
            int target = -1;
            const auto consider = [&](int s) {
                if (s == r) {
                    return;
                }
                const double dh = state.move_delta(i, s, point);
                if (dh < best) {
                    best = dh;
                    target = s;
                }
            };
            for (const int s : state.neighbor_groups()) {
                consider(s);
            }
            const std::vector<int>& active = state.active_groups();
            consider(active[uniform_int(rng, 0, static_cast<int>(active.size()) - 1)]);
            // A node may also leave for a group of its own, unless the
            // number of groups is held.
            if (!keep_num_groups && state.size(r) > 1 && state.unused_group() >= 0) {
                consider(state.unused_group());
            }
            if (target >= 0) {
                state.move(i, target);
                ++moves;
            }
        }
        if (moves <= enough_moves) {
            break;
        }
    }
}

// Group of a random neighbour of a random member of r, or -1.
int neighbour_group(const BlockState& state, int r, Rng& rng) {
    const SearchGraph& graph = state.graph();
    const std::vector<int>& members = state.members(r);
    const int i = members[uniform_int(rng, 0, static_cast<int>(members.size()) - 1)];
    const std::int64_t begin = graph.row_start[i], end = graph.row_start[i + 1];
    if (begin == end) {
        return -1;
    }
    const std::int64_t k = begin + uniform_int(rng, 0, static_cast<int>(end - begin - 1));
    return state.partition()[graph.neighbor[k]];
}

// Merges groups until at most `target` remain.
void shrink(BlockState& state, int target, const ModelPoint& point, Rng& rng,
            const SearchOptions& options) {
    const int n = state.graph().num_nodes;
    std::vector<int> root(static_cast<std::size_t>(n));
    const auto find = [&root](int r) {
        while (root[r] != r) {
            root[r] = root[root[r]];
            r = root[r];
        }
        return r;
    };
    // Partners are sampled mostly among the groups of neighbours: they are
    // where structure is. Only when that finds nothing, or among very few
    // groups, is every other group a candidate.
    bool exhaustive = false;
    while (state.num_groups() > target) {
        const std::vector<int> groups = state.active_groups();
        exhaustive = exhaustive || groups.size() <= static_cast<std::size_t>(kMergeTries);
        std::vector<std::tuple<double, int, int>> merges;
        merges.reserve(groups.size());
        int visited = 0;
        for (const int r : groups) {
            if (++visited % kStopCheckInterval == 0) {
                check_stop(options);
            }
            double best = std::numeric_limits<double>::infinity();
            int partner = -1;
            const auto consider = [&](int s) {
                if (s == r) {
                    return;
                }
                const double dh = state.merge_delta(r, s, point);
                if (dh < best) {
                    best = dh;
                    partner = s;
                }
            };
            if (exhaustive) {
                for (const int s : groups) {
                    consider(s);
                }
            } else {
                for (int t = 0; t < kMergeTries; ++t) {
                    int s = uniform_random(rng) < kRandomPartnerProbability
                                ? -1
                                : neighbour_group(state, r, rng);
                    if (s < 0) {
                        s = groups[uniform_int(rng, 0, static_cast<int>(groups.size()) - 1)];
                    }
                    consider(s);
                }
            }
            if (partner >= 0) {
                merges.emplace_back(best, r, partner);
            }
        }
        if (merges.empty()) {
            if (exhaustive) {
                return;
            }
            exhaustive = true;
            continue;
        }
        std::sort(merges.begin(), merges.end());
        for (const int r : groups) {
            root[r] = r;
        }
        for (const auto& [dh, r, s] : merges) {
            if (state.num_groups() <= target) {
                break;
            }
            int a = find(r), b = find(s);
            if (a == b) {
                continue;
            }
            if (state.size(a) > state.size(b)) {
                std::swap(a, b);
            }
            state.merge(a, b);
            root[a] = b;
        }
    }
}

// Scores every pair of groups for a merge and applies those that lower the
// description length, best first, each group at most once per pass and each
// merge rescored just before it is applied; passes repeat while any merge
// helps and more than `floor_groups` groups remain. True if any merge helped.
bool merge_while_better(BlockState& state, const ModelPoint& point, int floor_groups,
                        const SearchOptions& options) {
    bool merged_any = false;
    std::vector<std::tuple<double, int, int>> merges;
    std::vector<char> touched(static_cast<std::size_t>(state.graph().num_nodes), 0);
    while (state.num_groups() > floor_groups) {
        check_stop(options);
        const std::vector<int> groups = state.active_groups();
        merges.clear();
        for (std::size_t a = 0; a < groups.size(); ++a) {
            check_stop(options);
            for (std::size_t b = a + 1; b < groups.size(); ++b) {
                const double dh = state.merge_delta(groups[a], groups[b], point);
                if (dh < 0.0) {
                    merges.emplace_back(dh, groups[a], groups[b]);
                }
            }
        }
        std::sort(merges.begin(), merges.end());
        bool merged = false;
        for (const auto& [dh, r, s] : merges) {
            if (state.num_groups() <= floor_groups) {
                break;
            }
            if (touched[r] || touched[s] || state.merge_delta(r, s, point) >= 0.0) {
                continue;
            }
            touched[r] = touched[s] = 1;
            if (state.size(r) > state.size(s)) {
                state.merge(s, r);
            } else {
                state.merge(r, s);
            }
            merged = true;
        }
        for (const int g : groups) {
            touched[g] = 0;
        }
        if (!merged) {
            break;
        }
        merged_any = true;
    }
    return merged_any;
}

struct Level {
    std::vector<int> partition;
    ModelPoint point;
    double description_length;
};

class Search {
public:
    Search(const SearchGraph& graph, const SearchModel& model, const SearchOptions& options,
           std::uint32_t seed, bool hold_levels)
        : graph_(graph), model_(model), options_(options), rng_(seed), hold_levels_(hold_levels) {}

    // The search from one group per node, or from options.first_level.
    Level run() {
        if (!options_.first_level.empty()) {
            return run_from(options_.first_level);
        }
        const int n = graph_.num_nodes;
        std::vector<int> singletons(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            singletons[i] = i;
        }
        BlockState state(graph_, singletons);
        ModelPoint point = model_.start;
        // One density for all pairs to begin with: singletons have no pairs
        // inside groups to estimate the within-group density from, and a
        // small one would steer the first merges away from edges.
        estimate_densities(state, false, point);
        point.update_concentrations();
        record(state, point);
        return options_.levels > 0 ? merge_levels(state, point) : descend(state, point);
    }

    // The search from a coarse partition: its parameters are fitted and its
    // nodes moved greedily before the merges go on from its groups.
    Level run_from(const std::vector<int>& start) {
        BlockState state(graph_, start);
        ModelPoint point = model_.start;
        estimate_densities(state, model_.assortative, point);
        optimize_parameters(state, model_, point, concentration_of_);
        refine(state, point, rng_, true, options_);
        optimize_parameters(state, model_, point, concentration_of_);
        record(state, point);
        return options_.levels > 0 ? merge_levels(state, point) : descend(state, point);
    }

    // options.levels levels of merges from the state in hand, the last of
    // them as it stands.
    Level merge_levels(BlockState& state, ModelPoint& point) {
        const int floor_groups = std::max(1, options_.num_groups);
        for (int k = 0; k < options_.levels && state.num_groups() > floor_groups; ++k) {
            level(state, point,
                  std::max(floor_groups,
                           static_cast<int>(std::ceil(state.num_groups() / kShrinkFactor))));
        }
        return Level{state.partition(), point, state.description_length(point)};
    }

    // Merges level by level from the state in hand, the bracket over the
    // number of groups, and the polished best level.
    Level descend(BlockState& state, ModelPoint& point) {
        const int floor_groups = std::max(1, options_.num_groups);
        int rising = 0;
        const bool fixed = options_.num_groups > 0;
        while (state.num_groups() > floor_groups && (fixed || rising < kRisingLevelsToStop)) {
            const int target = std::max(
                floor_groups, static_cast<int>(std::ceil(state.num_groups() / kShrinkFactor)));
            const double before = best_description_length();
            const int groups_before = state.num_groups();
            level(state, point, target);
            if (state.num_groups() == groups_before) {
                break;  // nothing left to merge
            }
            rising = best_description_length() < before ? 0 : rising + 1;
        }
        if (!fixed) {
            bracket();
        }
        return polish(levels_.at(fixed ? state.num_groups() : best_num_groups()));
    }

    // Large-neighbourhood rounds: a random group and a group adjacent to it
    // are dissolved into single nodes, the state is polished again (greedy
    // moves that may open groups, best-first merges, parameter fits), and the
    // result is kept when it is shorter. Moves of one node at a time cannot
    // leave a local minimum whose way out is to regroup several nodes at
    // once, such as splitting off a hub or trading members between groups;
    // this is where it helps. The number of groups is left to the merges, so
    // a search for a fixed number of groups skips these rounds.
    Level regroup(Level best, int rounds) {
        if (options_.num_groups > 0) {
            return best;
        }
        int failed = 0;
        for (int round = 0; round < rounds && failed < kRegroupPatience; ++round) {
            check_stop(options_);
            ++failed;
            BlockState state(graph_, best.partition);
            const std::vector<int>& groups = state.active_groups();
            const int r = groups[uniform_int(rng_, 0, static_cast<int>(groups.size()) - 1)];
            const int t = neighbour_group(state, r, rng_);
            const int dissolved = state.size(r) + (t >= 0 && t != r ? state.size(t) : 0);
            if (dissolved == graph_.num_nodes) {
                // Every node would be single: polishing would merge them all
                // again, a search from single nodes without levels that costs
                // as much as a whole search and has ended no shorter than the
                // restarts (in one group or two adjacent ones every round
                // would be such a round).
                continue;
            }
            dissolve(state, r);
            if (t >= 0 && t != r) {
                dissolve(state, t);
            }
            const Level polished =
                polish(Level{state.partition(), best.point, state.description_length(best.point)});
            if (polished.description_length < best.description_length - kRegroupGain) {
                best = polished;
                failed = 0;
            }
        }
        return best;
    }

    // Every member of group g but one moves to a group of its own.
    static void dissolve(BlockState& state, int g) {
        const std::vector<int> members = state.members(g);
        for (std::size_t m = 1; m < members.size(); ++m) {
            state.move(members[m], state.unused_group());
        }
    }

    SearchResult result(const Level& best) const {
        BlockState state(graph_, best.partition);
        SearchResult out;
        out.partition = state.contiguous_partition();
        out.num_groups = state.num_groups();
        out.point = best.point;
        out.description_length = state.description_length(best.point);
        return out;
    }

private:
    // One level: merges down to `target`, parameters, refinement. The
    // refinement keeps the number of groups: with parameters fitted to the
    // level before, greedy moves could empty groups wholesale; the merges,
    // scored exactly, decide the number of groups.
    void level(BlockState& state, ModelPoint& point, int target) {
        check_stop(options_);
        shrink(state, target, point, rng_, options_);
        estimate_densities(state, model_.assortative, point);
        optimize_parameters(state, model_, point, concentration_of_);
        refine(state, point, rng_, true, options_);
        if (state.num_groups() <= kExhaustiveMergeLimit &&
            merge_while_better(state, point, hold_levels_ ? target : std::max(1, options_.num_groups),
                               options_)) {
            refine(state, point, rng_, true, options_);
        }
        optimize_parameters(state, model_, point, concentration_of_);
        record(state, point);
    }

    // Refinement until no node moves, alternating with merges of pairs and
    // parameter fits while merges help.
    Level polish(const Level& start) {
        BlockState state(graph_, start.partition);
        ModelPoint point = start.point;
        const bool fixed = options_.num_groups > 0;
        for (int round = 0; round < kPolishRounds; ++round) {
            refine(state, point, rng_, fixed, options_, kPolishSweeps, 0);
            const bool merged = !fixed && state.num_groups() <= kExhaustiveMergeLimit &&
                                merge_while_better(state, point, 1, options_);
            optimize_parameters(state, model_, point, concentration_of_);
            if (!merged) {
                break;
            }
        }
        const Level polished{state.partition(), point, state.description_length(point)};
        return polished.description_length < start.description_length ? polished : start;
    }

    void record(const BlockState& state, const ModelPoint& point) {
        const double h = state.description_length(point);
        auto found = levels_.find(state.num_groups());
        if (found == levels_.end() || h < found->second.description_length) {
            levels_[state.num_groups()] = Level{state.partition(), point, h};
        }
        if (options_.progress_num_groups != nullptr) {
            options_.progress_num_groups->store(state.num_groups());
        }
        if (options_.progress_best != nullptr) {
            options_.progress_best->store(best_description_length());
        }
    }

    double best_description_length() const {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& [b, level] : levels_) {
            best = std::min(best, level.description_length);
        }
        return best;
    }

    int best_num_groups() const {
        int best_b = levels_.begin()->first;
        for (const auto& [b, level] : levels_) {
            if (level.description_length < levels_.at(best_b).description_length) {
                best_b = b;
            }
        }
        return best_b;
    }

    // Golden-section search over the number of groups between the stored
    // neighbours of the best level.
    void bracket() {
        for (int step = 0; step < 24; ++step) {
            const int best = best_num_groups();
            const auto at = levels_.find(best);
            const int lo = at == levels_.begin() ? best : std::prev(at)->first;
            const int hi = std::next(at) == levels_.end() ? best : std::next(at)->first;
            const bool upper = hi - best >= best - lo;
            const int width = upper ? hi - best : best - lo;
            if (width <= 1) {
                return;
            }
            const int offset = std::max(1, static_cast<int>(std::round((1.0 - kGolden) * width)));
            const int target = upper ? best + offset : best - offset;
            // Start from the stored level with the fewest groups above target.
            const auto from = levels_.upper_bound(target);
            BlockState state(graph_, from->second.partition);
            ModelPoint point = from->second.point;
            level(state, point, target);
            if (state.num_groups() != target) {
                return;  // the merges could not reach the target
            }
        }
    }

    const SearchGraph& graph_;
    const SearchModel& model_;
    const SearchOptions& options_;
    Rng rng_;
    ConcentrationMemo concentration_of_;
    std::map<int, Level> levels_;
    // Whether a level's merges stop at its target number of groups; see
    // minimize_description_length.
    bool hold_levels_;
};

// The number of distinct labels of a partition whose labels lie in
// [0, number of nodes).
int distinct_labels(const std::vector<int>& partition) {
    std::vector<char> seen(partition.size(), 0);
    int count = 0;
    for (const int r : partition) {
        count += seen[static_cast<std::size_t>(r)] == 0 ? 1 : 0;
        seen[static_cast<std::size_t>(r)] = 1;
    }
    return count;
}

bool labels_nodes(const std::vector<int>& partition, int num_nodes) {
    return static_cast<int>(partition.size()) == num_nodes &&
           std::all_of(partition.begin(), partition.end(),
                       [num_nodes](int r) { return r >= 0 && r < num_nodes; });
}

SearchResult search_graph(const SearchGraph& graph, const SearchModel& model,
                          const SearchOptions& options, RestartsFound* by_restarts) {
    if (graph.num_nodes == 0) {
        throw std::invalid_argument("the graph has no nodes");
    }
    if (options.num_groups > graph.num_nodes) {
        throw std::invalid_argument("num_groups is larger than the number of nodes");
    }
    check_start_partitions(options.starts, graph.num_nodes);
    if (!options.first_level.empty() && !labels_nodes(options.first_level, graph.num_nodes)) {
        throw std::invalid_argument(
            "first_level must give each node a label in [0, number of nodes)");
    }
    check_restarts_found(options.earlier, graph.num_nodes);
    if (options.levels < 0) {
        throw std::invalid_argument("levels must be at least 0 (0 for the whole search)");
    }
    if (options.regroup_rounds < -1) {
        throw std::invalid_argument(
            "regroup_rounds must be at least 0, or -1 for as many as the search makes");
    }
    if (options.levels > 0) {
        // Each level holds its target number of groups.
        Search search(graph, model, options, static_cast<std::uint32_t>(options.seed), true);
        return search.result(search.run());
    }
    // A small graph's search is cheap, and which local minimum it ends in
    // depends on the random order of its merges and moves: several searches
    // from derived seeds, keeping the shortest, come close to the best of many
    // long runs. The first search uses the seed itself.
    const bool regrouped = graph.num_nodes <= kRegroupNodeLimit;
    int regroup_rounds = 0;
    if (regrouped) {
        regroup_rounds = options.regroup_rounds < 0 ? kMaxRegroupRounds : options.regroup_rounds;
    }
    const int budget = regrouped ? kRegroupedRestartNodeBudget : kRestartNodeBudget;
    const int restarts = options.restarts > 0
                             ? options.restarts
                             : std::clamp(budget / graph.num_nodes, 1, kMaxRestarts);
    const auto derived_seed = [&options](int k) {
        return static_cast<std::uint32_t>(options.seed) +
               static_cast<std::uint32_t>(k) * 0x9E3779B9u;
    };
    // Odd restarts hold each level at its target number of groups, which
    // walks the number of groups down in finer steps; even ones let the
    // merges that pay run on. Neither ends lower on every graph.
    // Where the model fits the degree correction, restarts 2 and 3 of every
    // four begin without it: the merges from single nodes follow the degree
    // correction they start with, and groups of hubs and of the periphery,
    // which a model with little degree correction describes shortest, seldom
    // form under the model's start of 0.5. On Les Miserables under
    // traditional_GDCSBM (best partition: degree correction 0.03), one
    // restart from 0.5 reached it for 7 seeds of 60 and one from 0 for 24;
    // the full search (12 restarts and the starts) for 21 seeds of 24
    // instead of 17.
    // The restarts an earlier call ran are taken up where it left off: the
    // shortest result is kept in the same order either way.
    const bool continued = options.earlier.restarts > 0 && options.earlier.restarts <= restarts &&
                           options.earlier.regroup_rounds == regroup_rounds;
    const int first = continued ? options.earlier.restarts : 0;
    SearchModel uncorrected_start = model;
    uncorrected_start.start.degree_correction = 0.0;
    std::vector<SearchResult> found =
        parallel_runs(restarts - first, options.threads, [&](int offset) {
            const int k = first + offset;
            const bool uncorrected = !model.degree_correction_fixed && k % 4 >= 2;
            Search search(graph, uncorrected ? uncorrected_start : model, options,
                          derived_seed(k), k % 2 == 1);
            return search.result(search.regroup(search.run(), regroup_rounds));
        });
    SearchResult best = continued ? options.earlier.best : std::move(found[0]);
    const auto keep_shorter = [&best](SearchResult& candidate) {
        if (candidate.description_length < best.description_length - kRegroupGain) {
            best = std::move(candidate);
        }
    };
    for (std::size_t k = continued ? 0 : 1; k < found.size(); ++k) {
        keep_shorter(found[k]);
    }
    if (by_restarts != nullptr) {
        *by_restarts = RestartsFound{restarts, regroup_rounds, best};
    }
    // The searches from the given starts follow, on seeds derived further
    // along, so that the searches above stay as they are without starts. A
    // start is there to show groups that the merges from single nodes miss;
    // when those found as many groups, a coarser start would cost a search
    // for nothing. Which starts run is settled before any of them does, so
    // that they can run side by side.
    std::vector<int> useful;
    for (std::size_t k = 0; k < options.starts.size(); ++k) {
        const int groups = distinct_labels(options.starts[k]);
        if (options.num_groups > 0 ? groups >= options.num_groups : groups > best.num_groups) {
            useful.push_back(static_cast<int>(k));
        }
    }
    found = parallel_runs(static_cast<int>(useful.size()), options.threads, [&](int u) {
        const int k = useful[static_cast<std::size_t>(u)];
        Search search(graph, model, options, derived_seed(restarts + k), false);
        const std::vector<int>& start = options.starts[static_cast<std::size_t>(k)];
        return search.result(search.regroup(search.run_from(start), regroup_rounds));
    });
    for (SearchResult& candidate : found) {
        keep_shorter(candidate);
    }
    return best;
}

}  // namespace

void check_start_partitions(const std::vector<std::vector<int>>& starts, int num_nodes) {
    for (const std::vector<int>& start : starts) {
        if (!labels_nodes(start, num_nodes)) {
            throw std::invalid_argument(
                "a start partition must give each node a label in [0, number of nodes)");
        }
    }
}

void check_restarts_found(const RestartsFound& found, int num_nodes) {
    if (found.restarts <= 0) {
        return;
    }
    const std::vector<int>& partition = found.best.partition;
    const bool labels_nodes =
        static_cast<int>(partition.size()) == num_nodes &&
        std::all_of(partition.begin(), partition.end(),
                    [num_nodes](int r) { return r >= 0 && r < num_nodes; });
    if (!labels_nodes || distinct_labels(partition) != found.best.num_groups ||
        !std::isfinite(found.best.description_length)) {
        throw std::invalid_argument(
            "the earlier restarts' partition must give each node a label in [0, number of "
            "nodes), with num_groups distinct labels and a finite description length");
    }
}

SearchResult minimize_description_length(const WeightedGraph& graph, const SearchModel& model,
                                         const SearchOptions& options, RestartsFound* by_restarts) {
    return search_graph(SearchGraph(graph), model, options, by_restarts);
}

SearchResult minimize_description_length(const NeighborWeights& neighbors,
                                         const SearchModel& model, const SearchOptions& options) {
    return search_graph(SearchGraph(neighbors), model, options, nullptr);
}

SearchResult minimize_description_length(const SearchGraph& graph, const SearchModel& model,
                                         const SearchOptions& options, RestartsFound* by_restarts) {
    return search_graph(graph, model, options, by_restarts);
}

}  // namespace tarvo
