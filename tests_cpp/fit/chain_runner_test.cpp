/*
 * Checks what one chain does from its seed to its last record by replaying the same work outside
 * the runner and comparing exactly. ChainRun holds the inputs as plain values that a test edits;
 * its chain method turns them into a request and a graph and calls run_chain. Expected starts and
 * parameter draws come from an equally seeded std::mt19937, expected samples and move statistics
 * from an MCMC object swept by hand, and expected searched starts from a direct search. The
 * comparisons rest on both sides using the generator in the same order: first the starting
 * partition, then the unset parameters, then the sweeps.
 */
#include "fit/chain_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fit/fit_fixtures.h"
#include "fit/model_settings.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo::chain_seed;
using tarvo::ChainInputs;
using tarvo::ModelSettings;
using tarvo::ProgressCounters;
using tarvo::run_chain;
using tarvo::SampleState;
using tarvo_fit_test::expect_same_samples;
using tarvo_fit_test::Graph;
using tarvo_fit_test::neighbors_of;
using tarvo_fit_test::two_cliques;

// Marks a parameter as unset in the draw cases. NaN compares unequal even to itself, so it has to
// be detected with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Chain seeds

struct SeedCase {
    int seed;
    int chain_id;
    int expected;
};

class ChainSeed : public testing::TestWithParam<SeedCase> {};

// Two's-complement wrap-around, computed without signed overflow (the
// undefined-behaviour sanitizer build would stop on one).
TEST_P(ChainSeed, AddsTheChainIndexWithWrapAround) {
    // The expected values are written out rather than computed as seed + chain_id, which would
    // itself overflow in the wrapping cases.
    const SeedCase& c = GetParam();
    EXPECT_EQ(chain_seed(c.seed, c.chain_id), c.expected);
}

// INT_MAX + 3 takes one step to INT_MIN and two more to INT_MIN + 2. INT_MAX + INT_MAX is 2^32 -
// 2, which reads as -2 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Seeds, ChainSeed,
                         testing::Values(SeedCase{5, 0, 5}, SeedCase{5, 3, 8},
                                         SeedCase{-1, 1, 0}, SeedCase{-7, 2, -5},
                                         SeedCase{INT_MAX, 0, INT_MAX},
                                         SeedCase{INT_MAX, 1, INT_MIN},
                                         SeedCase{INT_MAX, 3, INT_MIN + 2},
                                         SeedCase{INT_MAX, INT_MAX, -2},
                                         SeedCase{INT_MIN, 0, INT_MIN}));

// ---------------------------------------------------------------------------
// One chain on the calling thread

// Settings no chain draws: simple_tarvo with degree correction.
ModelSettings fixed_settings() { return tarvo::model_settings("simple_tarvo", true); }

// Each sample is recorded after `sweeps` sweeps and followed by thinning - 1 more, so a thinning
// of 1 adds none. A whole run makes burn_sweeps + samples_per_chain * (sweeps + thinning - 1)
// sweeps.
struct Schedule {
    int burn_sweeps = 0;
    int sweeps = 1;
    int samples_per_chain = 1;
    int thinning = 1;
};

// The defaults describe a run without burn-in that records one sample after one sweep, with
// parameters that take no draw. A test changes just the fields it is about.
struct ChainRun {
    int num_nodes = 0;
    Graph neighbors;
    std::vector<int> initial_partition;
    ModelSettings settings = fixed_settings();
    bool num_groups_fixed = false;
    bool store = true;
    int seed = 17;
    bool search_start = false;
    bool merge_split = false;
    bool guided_moves = false;
    Schedule schedule;

    // Builds the request and the graph afresh on each call and leaves the run itself unchanged, so
    // two calls on one ChainRun start from equal inputs. Passing null for `start` or `moves` means
    // that the caller does not ask for that output.
    std::vector<SampleState> chain(int chain_id, ProgressCounters& counters,
                                   std::optional<SampleState>* start = nullptr,
                                   std::vector<tarvo::ChainMoveStatistics>* moves = nullptr) const {
        tarvo::FitRequest request;
        request.seed = seed;
        request.search_start = search_start;
        request.initial_partition = initial_partition;
        request.num_groups_fixed = num_groups_fixed;
        request.merge_split = merge_split;
        request.guided_moves = guided_moves;
        request.burn_sweeps = schedule.burn_sweeps;
        request.sweeps = schedule.sweeps;
        request.samples_per_chain = schedule.samples_per_chain;
        request.thinning = schedule.thinning;
        request.store_posterior_predictive_data = store;
        // The graph is a named local, as the request is, so both live until run_chain returns,
        // whether the inputs copy them or refer to them.
        const tarvo::WeightedGraph graph = tarvo::read_weights(neighbors, tarvo::WeightModel::counts);
        const ChainInputs inputs{request, num_nodes, settings, graph};
        return run_chain(chain_id, inputs, counters, start, moves);
    }
    // For tests that do not look at the progress counters.
    std::vector<SampleState> chain(int chain_id) const {
        ProgressCounters counters;
        return chain(chain_id, counters);
    }
};

ChainRun chain_run(int num_nodes, Graph neighbors, std::vector<int> initial_partition) {
    ChainRun run;
    run.num_nodes = num_nodes;
    run.neighbors = std::move(neighbors);
    run.initial_partition = std::move(initial_partition);
    return run;
}

// The empty partition leaves the start to the runner: a shuffled one, or a searched one when
// search_start is set.
ChainRun two_cliques_run() { return chain_run(8, neighbors_of(8, two_cliques()), {}); }

// A path 0 - 1 - ... - (n-1).
Graph path(int n) {
    std::vector<tarvo::Edge> edges;
    // The bound is on i + 1, so a single node gets no edge; n = 4 gives 0-1, 1-2 and 2-3.
    for (int i = 0; i + 1 < n; ++i) {
        edges.emplace_back(i, i + 1, 1.0);
    }
    return neighbors_of(n, edges);
}

// With no sweep before the recording, the record shows the starting state.
ChainRun start_only(int num_nodes, std::vector<int> initial_partition) {
    ChainRun run = chain_run(num_nodes, path(num_nodes), std::move(initial_partition));
    // burn_sweeps is already 0 and a thinning of 1 adds nothing after the sample, so this leaves
    // no sweep at all.
    run.schedule.sweeps = 0;
    return run;
}

TEST(ChainRunner, InitialPartitionIsRelabelledByFirstAppearance) {
    // Labels may be any integers, negative ones included: 5 is met first and becomes 0, -2 becomes
    // 1 and 7 becomes 2.
    const std::vector<SampleState> samples = start_only(4, {5, 5, -2, 7}).chain(0);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].partition, (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(samples[0].num_groups, 3);
}

// K = max(1, floor(sqrt(N))) labels i mod K, shuffled by the chain generator.
std::vector<int> expected_random_start(int num_nodes, int seed) {
    // For 10 nodes the root is 3.16, so K = 3 and the labels before shuffling are 0 1 2 0 1 2 0 1
    // 2 0, which makes groups of 4, 3 and 3.
    const int k = std::max(1, static_cast<int>(std::floor(std::sqrt(num_nodes))));
    std::vector<int> partition(num_nodes);
    for (int i = 0; i < num_nodes; ++i) {
        partition[i] = i % k;
    }
    std::mt19937 generator(static_cast<std::uint32_t>(seed));
    // How std::shuffle uses its generator is left to the standard library, so the expected order
    // comes from the same call on an equally seeded generator instead of from literals.
    std::shuffle(partition.begin(), partition.end(), generator);
    return partition;
}

struct StartCase {
    int num_nodes;
    // Indexed by label; its length is also the expected number of groups.
    std::vector<int> group_sizes;
};

class ChainRunnerRandomStart : public testing::TestWithParam<StartCase> {};

TEST_P(ChainRunnerRandomStart, BalancedGroupsShuffledByTheChainGenerator) {
    const StartCase& c = GetParam();
    // Two chains give two generator seeds, 17 and 19, so a start that ignored the chain index
    // would not match both.
    for (const int chain_id : {0, 2}) {
        SCOPED_TRACE("chain " + std::to_string(chain_id));
        const ChainRun run = start_only(c.num_nodes, {});
        const std::vector<SampleState> samples = run.chain(chain_id);
        ASSERT_EQ(samples.size(), 1u);
        const std::vector<int>& partition = samples[0].partition;
        EXPECT_EQ(samples[0].num_groups, static_cast<int>(c.group_sizes.size()));
        std::vector<int> sizes(c.group_sizes.size(), 0);
        for (const int label : partition) {
            // These two must be ASSERTs: they end the test before a label outside the range is
            // used as an index into sizes.
            ASSERT_GE(label, 0);
            ASSERT_LT(label, static_cast<int>(sizes.size()));
            ++sizes[label];
        }
        EXPECT_EQ(sizes, c.group_sizes);
        // The shuffled labels are compared as they stand. Unlike a given partition, a random start
        // is not renumbered by first appearance.
        EXPECT_EQ(partition, expected_random_start(c.num_nodes, run.seed + chain_id));
    }
}

// The sizes lie on both sides of a step in K: 3 nodes still make one group, 4 make two. With 17
// nodes K is 4, and the one node left over goes to label 0, hence 5, 4, 4, 4.
INSTANTIATE_TEST_SUITE_P(Sizes, ChainRunnerRandomStart,
                         testing::Values(StartCase{1, {1}}, StartCase{3, {3}},
                                         StartCase{4, {2, 2}}, StartCase{10, {4, 3, 3}},
                                         StartCase{17, {5, 4, 4, 4}}),
                         [](const testing::TestParamInfo<StartCase>& param_info) {
                             return "n" + std::to_string(param_info.param.num_nodes);
                         });

// A NaN among the three values asks for a draw, any other value is expected back unchanged.
// with_initial_partition decides whether a shuffle uses the generator before those draws.
struct DrawCase {
    const char* id;
    double variation_in;
    double variation_out;
    double degree_correction;
    bool with_initial_partition;
};

class ChainRunnerDraws : public testing::TestWithParam<DrawCase> {};

// Unset (NaN) values are drawn uniformly on [0, 1) from the chain generator,
// in the order variation_in, variation_out, degree_correction, after the
// starting partition; set values are kept and take no draw.
TEST_P(ChainRunnerDraws, UnsetValuesDrawnInOrderFromTheChainGenerator) {
    const DrawCase& c = GetParam();
    const int num_nodes = 5;
    ChainRun run = start_only(num_nodes, c.with_initial_partition ? std::vector<int>{0, 0, 1, 1, 1}
                                                             : std::vector<int>{});
    // All three are left free even where the case gives a value, so the test also shows that a
    // free parameter with a value takes no draw. As the run has no sweep, nothing moves them
    // before the record.
    run.settings.variation_in = c.variation_in;
    run.settings.variation_in_fixed = false;
    run.settings.variation_out = c.variation_out;
    run.settings.variation_out_fixed = false;
    run.settings.degree_correction = c.degree_correction;
    run.settings.degree_correction_fixed = false;
    const int chain_id = 1;
    const std::vector<SampleState> samples = run.chain(chain_id);
    ASSERT_EQ(samples.size(), 1u);

    // Replays the chain's own generator. The plain sum 17 + 1 cannot overflow, so chain_seed is
    // not needed.
    std::mt19937 generator(static_cast<std::uint32_t>(run.seed + chain_id));
    // The shuffle has to be replayed too, since it moves the generator on before the parameters
    // are drawn. With a given partition there is no shuffle and the first draw goes to the first
    // unset parameter.
    if (!c.with_initial_partition) {
        std::vector<int> shuffled(num_nodes, 0);
        for (int i = 0; i < num_nodes; ++i) {
            // The square root of 5 rounds down to K = 2, so the labels before shuffling are 0 1 0
            // 1 0.
            shuffled[i] = i % 2;
        }
        std::shuffle(shuffled.begin(), shuffled.end(), generator);
        EXPECT_EQ(samples[0].partition, shuffled);
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Touches the generator for a NaN and leaves it alone otherwise, so a set value does not shift
    // the draws after it.
    const auto resolved = [&](double value) { return std::isnan(value) ? unit(generator) : value; };
    // Three separate statements fix the order of the draws; as arguments of a single call they
    // could be evaluated in any order.
    const double variation_in = resolved(c.variation_in);
    const double variation_out = resolved(c.variation_out);
    const double degree_correction = resolved(c.degree_correction);
    EXPECT_EQ(samples[0].variation_in, variation_in);
    EXPECT_EQ(samples[0].variation_out, variation_out);
    EXPECT_EQ(samples[0].degree_correction, degree_correction);
}

// In only_out_unset, variation_out gets the first draw because variation_in takes none. In
// in_and_correction_unset the value 0.0 between two unset ones has to count as set, not as
// missing.
INSTANTIATE_TEST_SUITE_P(
    Settings, ChainRunnerDraws,
    testing::Values(DrawCase{"all_unset", kNaN, kNaN, kNaN, true},
                    DrawCase{"all_unset_after_shuffle", kNaN, kNaN, kNaN, false},
                    DrawCase{"only_out_unset", 0.25, kNaN, 0.5, true},
                    DrawCase{"in_and_correction_unset", kNaN, 0.0, kNaN, false},
                    DrawCase{"none_unset", 0.3, 0.7, 0.1, true}),
    [](const testing::TestParamInfo<DrawCase>& param_info) {
        return std::string(param_info.param.id);
    });

// ---------------------------------------------------------------------------
// The schedule, against a chain built and swept by hand

class ChainRunnerSchedule : public testing::TestWithParam<Schedule> {};

TEST_P(ChainRunnerSchedule, RecordsMatchHandDrivenChain) {
    ChainRun run = two_cliques_run();
    // These labels are already numbered by first appearance, so the runner's renumbering leaves
    // them alone and the chain built by hand can take the same vector.
    run.initial_partition = {0, 1, 0, 1, 0, 1, 0, 1};
    run.schedule = GetParam();
    ProgressCounters counters;
    const int chain_id = 3;
    const std::vector<SampleState> samples = run.chain(chain_id, counters);

    const Schedule& s = run.schedule;
    // warmup_done counts sweeps, but sampling_done counts recorded samples, whatever number of
    // sweeps lies between them. The done flag is still unset when run_chain returns.
    EXPECT_EQ(counters.warmup_done.load(), s.burn_sweeps);
    EXPECT_EQ(counters.sampling_done.load(), s.samples_per_chain);
    EXPECT_FALSE(counters.done.load());
    ASSERT_EQ(static_cast<int>(samples.size()), s.samples_per_chain);

    const ModelSettings& m = run.settings;
    // With a given partition and no unset parameter the runner has nothing to draw beforehand, so
    // both chains enter their first sweep with the generator in the same state.
    tarvo::MCMC chain(run.neighbors, run.initial_partition, 2, run.num_groups_fixed, m.assortative,
                      m.variation_in, m.variation_in_fixed, m.variation_out,
                      m.variation_out_fixed, m.degree_correction, m.degree_correction_fixed,
                      run.seed + chain_id, -1.0, -1.0);
    for (int k = 0; k < s.burn_sweeps; ++k) {
        chain.MCMC_sweep(1.0);
    }
    for (int k = 0; k < s.samples_per_chain; ++k) {
        SCOPED_TRACE("sample " + std::to_string(k));
        for (int sweep = 0; sweep < s.sweeps; ++sweep) {
            chain.MCMC_sweep(1.0);
        }
        // The fields are compared with exact equality, doubles too, because both chains do the
        // same arithmetic in the same order. A sweep too many or too few, or an extra draw, would
        // make them drift apart.
        const SampleState& r = samples[k];
        EXPECT_EQ(r.chain_id, chain_id);
        EXPECT_EQ(r.partition, chain.partition);
        EXPECT_EQ(r.num_groups, chain.num_groups);
        EXPECT_EQ(r.density_in, chain.density_in);
        EXPECT_EQ(r.density_out, chain.density_out);
        EXPECT_EQ(r.variation_in, chain.variation_in);
        EXPECT_EQ(r.variation_out, chain.variation_out);
        EXPECT_EQ(r.degree_correction, chain.degree_correction);
        EXPECT_EQ(r.H_b, chain.H_b);
        EXPECT_EQ(r.H_M, chain.H_M);
        EXPECT_EQ(r.H_k, chain.H_k);
        EXPECT_EQ(r.H_A_G_k_M_b, chain.H_A_G_k_M_b);
        EXPECT_EQ(r.H_A_G_b, chain.H_A_G_b);
        EXPECT_EQ(r.description_length, chain.H_A_b);
        EXPECT_EQ(r.node_counts, chain.node_counts);
        EXPECT_EQ(r.edge_counts, chain.edge_counts);
        EXPECT_EQ(r.concentration_in, chain.concentration_in);
        EXPECT_EQ(r.concentration_out, chain.concentration_out);
        EXPECT_EQ(r.degree_correction_concentration, chain.degree_correction_concentration);
        // Starts at 1 because thinning counts the step to the next sample as a whole. With
        // Schedule{1, 2, 3, 3} the records fall after sweeps 3, 7 and 11.
        for (int sweep = 1; sweep < s.thinning; ++sweep) {
            chain.MCMC_sweep(1.0);
        }
    }
}

// Between them the cases cover runs with and without burn-in, with one or several sweeps before a
// sample, and with and without thinning.
INSTANTIATE_TEST_SUITE_P(Schedules, ChainRunnerSchedule,
                         testing::Values(Schedule{0, 1, 3, 1}, Schedule{2, 1, 2, 1},
                                         Schedule{1, 2, 3, 3}, Schedule{0, 3, 2, 2}),
                         [](const testing::TestParamInfo<Schedule>& param_info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so the numbers are joined with words.
                             const Schedule& s = param_info.param;
                             return "burn" + std::to_string(s.burn_sweeps) + "_sweeps" +
                                    std::to_string(s.sweeps) + "_samples" +
                                    std::to_string(s.samples_per_chain) + "_thin" +
                                    std::to_string(s.thinning);
                         });

// The runner hands over the statistics of the kinds that joined the chain's
// sweeps, in their order, as the same chain swept by hand counts them.
struct MovesCase {
    const char* id;
    bool merge_split;
    bool guided_moves;
    // The expected names in the order in which the runner reports them.
    std::vector<std::string> kinds;
};

class ChainRunnerMoves : public testing::TestWithParam<MovesCase> {};

TEST_P(ChainRunnerMoves, StatisticsOfTheKindsThatJoined) {
    const MovesCase& c = GetParam();
    ChainRun run = two_cliques_run();
    run.initial_partition = {0, 1, 0, 1, 0, 1, 0, 1};
    run.merge_split = c.merge_split;
    run.guided_moves = c.guided_moves;
    // Every field differs from its default, so sweeps from burn-in, sampling and thinning all add
    // to the statistics.
    run.schedule = {2, 3, 2, 2};
    ProgressCounters counters;
    const int chain_id = 3;
    std::vector<tarvo::ChainMoveStatistics> moves;
    run.chain(chain_id, counters, nullptr, &moves);

    const ModelSettings& m = run.settings;
    tarvo::MCMC chain(run.neighbors, run.initial_partition, 2, run.num_groups_fixed, m.assortative,
                      m.variation_in, m.variation_in_fixed, m.variation_out,
                      m.variation_out_fixed, m.degree_correction, m.degree_correction_fixed,
                      run.seed + chain_id, -1.0, -1.0);
    // Set before the first sweep, so that the optional kinds take part from the start, as they
    // must in the runner's chain for the counts to agree.
    chain.merge_split = c.merge_split;
    chain.guided_moves = c.guided_moves;
    const Schedule& s = run.schedule;
    // Here 2 + 2 * (3 + 2 - 1) = 10. The thinning sweep after the last sample is included: no
    // record shows it, but its moves are counted.
    const int sweeps = s.burn_sweeps + s.samples_per_chain * (s.sweeps + s.thinning - 1);
    for (int k = 0; k < sweeps; ++k) {
        chain.MCMC_sweep(1.0);
    }
    // Ends the test before c.kinds[k] could be read past its end.
    ASSERT_EQ(moves.size(), c.kinds.size());
    std::int64_t proposed = 0;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const tarvo::ChainMoveStatistics& row = moves[k];
        SCOPED_TRACE(row.move);
        EXPECT_EQ(row.chain_id, chain_id);
        EXPECT_EQ(row.move, c.kinds[k]);
        const tarvo::MoveKind* kind = chain.move_kinds[k].kind;
        // Makes sure that the row and the kind at this position are the same before their counts
        // are compared.
        ASSERT_EQ(row.move, kind->name);
        // kind->statistics is a pointer to a member, applied here to the chain swept by hand to
        // reach its counts for this kind.
        EXPECT_EQ(row.proposed, (chain.*kind->statistics).proposed);
        EXPECT_EQ(row.accepted, (chain.*kind->statistics).accepted);
        // The time taken differs from run to run, so it can be checked for its sign but not for a
        // value.
        EXPECT_GE(row.seconds, 0.0);
        proposed += row.proposed;
    }
    // A sweep makes one proposal per node, shared out among the kinds, so both cases total 10 * 8
    // = 80. Optional kinds take proposals from the others rather than adding more.
    EXPECT_EQ(proposed, static_cast<std::int64_t>(sweeps) * run.num_nodes);
}

// The parameter and single-site moves are reported with both flags off; the other two follow them
// when their flags are set.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ChainRunnerMoves,
    testing::Values(MovesCase{"every_chain", false, false, {"parameter_move", "single_site_move"}},
                    MovesCase{"all_kinds",
                              true,
                              true,
                              {"parameter_move", "single_site_move", "merge_split_move",
                               "guided_node_move"}}),
    [](const testing::TestParamInfo<MovesCase>& param_info) {
        return std::string(param_info.param.id);
    });

TEST(ChainRunner, WithoutPredictiveDataRecordsCarryNoCounts) {
    ChainRun run = two_cliques_run();
    run.store = false;
    run.schedule = {1, 1, 3, 1};
    const std::vector<SampleState> samples = run.chain(0);
    ASSERT_EQ(samples.size(), 3u);
    for (const SampleState& s : samples) {
        EXPECT_TRUE(s.node_counts.empty());
        EXPECT_TRUE(s.edge_counts.empty());
        EXPECT_EQ(s.partition.size(), 8u);
        EXPECT_GE(s.num_groups, 1);
        // The description length and the densities have to be there even without the counts they
        // might be thought to depend on.
        EXPECT_TRUE(std::isfinite(s.description_length));
        EXPECT_GT(s.density_in, 0.0);
    }
    // Storing the counts changes nothing else.
    run.store = true;
    const std::vector<SampleState> with_counts = run.chain(0);
    ASSERT_EQ(with_counts.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // Works on a copy with both count vectors emptied, so the comparison below covers the
        // remaining fields. Checking first that node_counts is filled keeps it from passing when
        // neither run stores counts.
        SampleState stripped = with_counts[k];
        EXPECT_FALSE(stripped.node_counts.empty());
        stripped.node_counts.clear();
        stripped.edge_counts.clear();
        tarvo_fit_test::expect_same_sample(samples[k], stripped);
    }
}

// Chain c of seed s is chain 0 of seed s + c, also across the wrap-around.
TEST(ChainRunner, ChainIndexOffsetsTheSeed) {
    // INT_MAX with chain 1 crosses the wrap to INT_MIN, and -3 with chain 3 gives the seed 0.
    const struct {
        int seed;
        int chain_id;
    } cases[] = {{17, 1}, {17, 2}, {INT_MAX, 1}, {-3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " chain " + std::to_string(c.chain_id));
        ChainRun run = two_cliques_run();
        run.schedule = {1, 1, 2, 2};
        // With parameters left to draw, the comparison covers the draws before the first sweep as
        // well as the sweeps.
        run.settings = tarvo::model_settings("tarvo", true);  // draws both variations
        run.seed = c.seed;
        const std::vector<SampleState> offset = run.chain(c.chain_id);
        for (const SampleState& s : offset) {
            EXPECT_EQ(s.chain_id, c.chain_id);
        }
        // Uses chain_seed because the plain sum INT_MAX + 1 would be undefined behaviour.
        run.seed = chain_seed(c.seed, c.chain_id);
        // The records carry different chain indices, c and 0, so that field is left out of the
        // comparison.
        expect_same_samples(offset, run.chain(0), /*compare_chain_id=*/false);
    }
}

TEST(ChainRunner, SameInputsSameRecords) {
    ChainRun run = two_cliques_run();
    run.schedule = {2, 2, 3, 2};
    run.settings = tarvo::model_settings("general_tarvo", false);
    // The two calls agree only if nothing, such as a generator's state, carries over from the
    // first to the second.
    expect_same_samples(run.chain(1), run.chain(1));
}

// With the group count fixed, moves never open or close a group.
TEST(ChainRunner, FixedGroupCountKeepsTheStartingGroups) {
    ChainRun run = two_cliques_run();
    // Three distinct labels, out of order and partly negative, so three groups must remain in each
    // record: 9 becomes 0, -4 becomes 1 and 0 becomes 2.
    run.initial_partition = {9, 9, -4, -4, 9, 0, 0, -4};
    run.num_groups_fixed = true;
    run.schedule = {2, 2, 4, 1};
    for (const SampleState& s : run.chain(0)) {
        EXPECT_EQ(s.num_groups, 3);
        // The counts hold one entry per group, so their length has to agree with num_groups.
        EXPECT_EQ(s.node_counts.size(), 3u);
    }
}

// An empty partition means a random start when search_start is false and a searched one when it is
// true.
struct KeptStartCase {
    const char* id;
    std::vector<int> initial_partition;
    bool search_start;
};

class ChainRunnerKeptStart : public testing::TestWithParam<KeptStartCase> {};

// The start handed over is the state a recording before any sweep shows,
// without group counts, and keeping it leaves the chain's samples as they were.
TEST_P(ChainRunnerKeptStart, IsTheStateBeforeTheFirstSweep) {
    const KeptStartCase& c = GetParam();
    ChainRun run = two_cliques_run();
    run.initial_partition = c.initial_partition;
    run.search_start = c.search_start;
    run.settings = tarvo::model_settings("tarvo", true);  // draws both variations
    run.schedule.sweeps = 0;
    ProgressCounters counters;
    std::optional<SampleState> start;
    // With no sweep the single record is the starting state itself, which gives the reference for
    // the start handed over.
    const std::vector<SampleState> at_start = run.chain(2, counters, &start);
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(start->node_counts.empty());
    EXPECT_TRUE(start->edge_counts.empty());
    ASSERT_EQ(at_start.size(), 1u);
    SampleState stripped = at_start[0];
    stripped.node_counts.clear();
    stripped.edge_counts.clear();
    tarvo_fit_test::expect_same_sample(*start, stripped);

    run.schedule = {2, 1, 3, 2};
    std::optional<SampleState> again;
    const std::vector<SampleState> kept = run.chain(2, counters, &again);
    // The second run does not ask for the start. Equal samples show that handing it over uses no
    // random number and changes nothing in the chain.
    expect_same_samples(kept, run.chain(2));
    ASSERT_TRUE(again.has_value());
    // The new schedule has sweeps, yet the start must equal the one from the run without any, so
    // it has to be taken before burn-in.
    tarvo_fit_test::expect_same_sample(*again, *start);
}

// One case for each way a chain can get its starting partition.
INSTANTIATE_TEST_SUITE_P(
    Starts, ChainRunnerKeptStart,
    testing::Values(KeptStartCase{"given", {3, 3, 3, 3, 8, 8, 8, 1}, false},
                    KeptStartCase{"random", {}, false}, KeptStartCase{"searched", {}, true}),
    [](const testing::TestParamInfo<KeptStartCase>& param_info) {
        return std::string(param_info.param.id);
    });

// A chain's start search is the search tarvo.minimize runs: seeded with the
// chain's seed and also searching from the request's starts.
TEST(ChainRunner, SearchStartsFromTheRequestsStartsLikeTheSearch) {
    // One start splits nodes 0 to 3 from 4 to 7, the other alternates between two labels.
    const std::vector<std::vector<int>> starts = {{0, 0, 0, 0, 1, 1, 1, 1},
                                                  {0, 1, 0, 1, 0, 1, 0, 1}};
    tarvo::FitRequest request;
    request.seed = 21;
    request.search_start = true;
    request.search_starts = starts;
    const tarvo::WeightedGraph graph =
        tarvo::read_weights(neighbors_of(8, two_cliques()), tarvo::WeightModel::counts);
    const ChainInputs inputs{request, 8, tarvo::model_settings("tarvo", true), graph};
    for (const int chain_id : {0, 1}) {
        // Seed and starts are the two options set; the rest keep their defaults, among them a free
        // number of groups. The searched start has to match a search under those defaults.
        tarvo::SearchOptions options;
        options.seed = tarvo::chain_seed(request.seed, chain_id);
        options.starts = starts;
        const tarvo::SearchResult alone = tarvo::minimize_description_length(
            graph, tarvo::search_model(inputs.settings), options);
        const tarvo::SearchResult searched = tarvo::searched_start(inputs, chain_id);
        EXPECT_EQ(searched.partition, alone.partition);
        // Exact equality is fair here, since the search is deterministic for a given seed and
        // given starts.
        EXPECT_EQ(searched.description_length, alone.description_length);
    }
}

// A chain the model cannot evaluate ends its task with the error, before
// counting anything. (The fit driver's own neighbour maps never hold the odd
// self-loop used here.)
TEST(ChainRunner, ChainErrorLeavesTheTask) {
    ChainRun run = two_cliques_run();
    // The odd diagonal entry reaches the double factorial as 1, which it refuses with the message
    // checked below.
    run.neighbors[5][5] = 1.0;
    run.schedule = {2, 1, 2, 1};
    ProgressCounters counters;
    try {
        run.chain(0, counters);
        // Reached when run_chain returns normally; without it the test would pass although nothing
        // was thrown.
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "log_factorial2 called with odd integer: 1");
    }
    // Two burn-in sweeps were scheduled, so a zero here shows that the error came before the first
    // of them was counted.
    EXPECT_EQ(counters.warmup_done.load(), 0);
    EXPECT_EQ(counters.sampling_done.load(), 0);
}

}  // namespace
