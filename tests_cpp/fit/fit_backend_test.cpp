/*
 * Drives the fit backend end to end and pins down which requests it refuses, what a finished fit
 * records, and how its chain threads end. A small request type carries cheap defaults together
 * with the graph, and a test alters a copy, runs it and inspects the returned samples, starts,
 * move counts and training degrees. Many checks compare two runs with exact equality, so they rest
 * on a fit being a pure function of its request and seed. The later tests stop a fit or throw out
 * of it, then compare the process's thread count with the one taken before. Those counts and the
 * captured standard error belong to the whole process, so a fit running at the same time in the
 * same process would disturb them.
 */
#include "fit/fit_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fit/chain_runner.h"
#include "fit/fit_fixtures.h"
#include "fit/model_settings.h"

namespace {

using tarvo::Edge;
using tarvo::fit_backend;
using tarvo::FitResult;
using tarvo::SampleState;
using tarvo_fit_test::expect_same_samples;
using tarvo_fit_test::two_cliques;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A quick fit of the two-cliques graph; tests change what they need.
struct Request : tarvo::FitRequest {
    // The node count and edge list reach the backend as separate arguments, so a test that changes
    // one usually has to change the other. With the default edges, which use nodes 0 to 7, a count
    // below 8 would leave edges out of range.
    int num_nodes = 8;
    std::vector<Edge> edges = two_cliques();

    // One sweep, one burn-in sweep and one chain keep each fit short. The constant seed is what
    // lets two fits of equal requests be compared for equality.
    Request() {
        sweeps = 1;
        burn_sweeps = 1;
        num_chains = 1;
        seed = 11;
    }

    // An empty should_stop is the default, so a plain fit() runs with no stop callback. The method
    // is const, so one request can be fitted repeatedly, or copied after a fit, and still hold the
    // same settings.
    FitResult fit(const std::function<bool()>& should_stop = {}) const {
        return fit_backend(num_nodes, edges, *this, should_stop);
    }
};

// Builds a modified request as a single expression, which the parameter tables below need. The
// parameter is a plain function pointer, so only lambdas without captures convert to it; a case
// cannot depend on local variables.
Request changed(void (*change)(Request&)) {
    Request r;
    change(r);
    return r;
}

// ---------------------------------------------------------------------------
// Rejected requests: checked in order, before any thread starts

struct RejectCase {
    const char* id;
    Request request;
    std::string message;
};

const std::string kUnknownFoo =
    "unknown model 'Foo'. Accepted: tarvo, general_canonical, general_unified, simple_tarvo, "
    "general_tarvo, hybrid_tarvo, planted_partition, traditional_SBM, traditional_DCSBM, "
    "traditional_GDCSBM, microcanonical_SBM, microcanonical_DCSBM";
const std::string kSchedule = "invalid MCMC schedule parameters";
const std::string kOutOfRange = "edge contains out-of-range node index";

class FitBackendRejects : public testing::TestWithParam<RejectCase> {};

// Passes only if std::invalid_argument is thrown with exactly the expected text. A fit that
// returns hits ADD_FAILURE, and an exception of another type leaves the body and is reported by
// GoogleTest as a failure.
TEST_P(FitBackendRejects, WithItsMessage) {
    const RejectCase& c = GetParam();
    try {
        c.request.fit();
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// Cases with two faults fix the order of the checks: negative node count, schedule, zero nodes,
// model name, length of the initial partition, then edges. Edges are judged one at a time, so a
// fractional weight on edge 1 is reported although edge 2 is out of range, while within one edge
// the range comes before the weight. For the 32-bit limit both ends of an edge count: one edge of
// 1e9 gives 2e9, which fits below 2**31 - 1, and the second gives 4e9, so edge 1 is named.
INSTANTIATE_TEST_SUITE_P(
    Requests, FitBackendRejects,
    testing::Values(
        RejectCase{"negative_nodes", changed([](Request& r) { r.num_nodes = -1; }),
                   "num_nodes must be non-negative"},
        RejectCase{"negative_nodes_before_schedule",
                   changed([](Request& r) {
                       // Three faults at once. Only the node count may be reported, which shows
                       // that a negative count is caught before the schedule and the model name
                       // are looked at.
                       r.num_nodes = -1;
                       r.sweeps = 0;
                       r.model = "Foo";
                   }),
                   "num_nodes must be non-negative"},
        RejectCase{"zero_sweeps", changed([](Request& r) { r.sweeps = 0; }),
                   kSchedule + ": sweeps must be at least 1, got 0"},
        RejectCase{"negative_burn", changed([](Request& r) { r.burn_sweeps = -1; }),
                   kSchedule + ": burn_sweeps must be at least 0, got -1"},
        RejectCase{"zero_chains", changed([](Request& r) { r.num_chains = 0; }),
                   kSchedule + ": num_chains must be at least 1, got 0"},
        RejectCase{"zero_samples", changed([](Request& r) { r.samples_per_chain = 0; }),
                   kSchedule + ": samples_per_chain must be at least 1, got 0"},
        RejectCase{"zero_thinning", changed([](Request& r) { r.thinning = 0; }),
                   kSchedule + ": thinning must be at least 1, got 0"},
        RejectCase{"negative_sweeps", changed([](Request& r) { r.sweeps = INT_MIN; }),
                   kSchedule + ": sweeps must be at least 1, got -2147483648"},
        // The progress totals burn_sweeps * num_chains and samples_per_chain *
        // num_chains are counted in int.
        RejectCase{"warmup_total_beyond_int",
                   changed([](Request& r) {
                       // INT_MAX / 2 + 1 is 1073741824, and two chains make 2147483648, one more
                       // than an int holds. Each factor fits by itself, so only a check on the
                       // product, computed in a wider type, can catch it.
                       r.burn_sweeps = INT_MAX / 2 + 1;
                       r.num_chains = 2;
                   }),
                   kSchedule + ": burn_sweeps x num_chains = 2147483648 exceeds the progress "
                               "counters' range (2**31 - 1)"},
        RejectCase{"sampling_total_beyond_int",
                   changed([](Request& r) {
                       // INT_MAX / 3 is 715827882 after truncation; adding 1 and multiplying by 3
                       // gives 2147483649, the smallest multiple of 3 above INT_MAX.
                       r.samples_per_chain = INT_MAX / 3 + 1;
                       r.num_chains = 3;
                   }),
                   kSchedule + ": samples_per_chain x num_chains = 2147483649 exceeds the "
                               "progress counters' range (2**31 - 1)"},
        RejectCase{"zero_nodes", changed([](Request& r) { r.num_nodes = 0; }),
                   "num_nodes must be positive"},
        RejectCase{"zero_nodes_after_schedule",
                   changed([](Request& r) {
                       // Zero nodes is judged later than a negative count: here the faulty
                       // thinning wins, whereas with -1 nodes the node message wins over a faulty
                       // schedule.
                       r.num_nodes = 0;
                       r.thinning = 0;
                   }),
                   kSchedule + ": thinning must be at least 1, got 0"},
        RejectCase{"zero_nodes_before_model",
                   changed([](Request& r) {
                       r.num_nodes = 0;
                       r.model = "Foo";
                   }),
                   "num_nodes must be positive"},
        RejectCase{"unknown_model", changed([](Request& r) { r.model = "Foo"; }), kUnknownFoo},
        RejectCase{"unknown_model_before_edges",
                   changed([](Request& r) {
                       // The edge to node 8 and the one-label partition are faulty as well, so the
                       // expected message proves that the model name is resolved before either of
                       // them is examined.
                       r.model = "Foo";
                       r.edges.emplace_back(0, 8, 1.0);
                       r.initial_partition = {0};
                   }),
                   kUnknownFoo},
        RejectCase{"initial_partition_too_short",
                   changed([](Request& r) { r.initial_partition.assign(7, 0); }),
                   "initial_partition has 7 labels but the graph has 8 nodes"},
        RejectCase{"initial_partition_too_long_before_edges",
                   changed([](Request& r) {
                       r.initial_partition.assign(9, 0);
                       r.edges.emplace_back(0, 8, 1.0);
                   }),
                   "initial_partition has 9 labels but the graph has 8 nodes"},
        RejectCase{"search_start_too_short",
                   changed([](Request& r) { r.search_starts = {{0, 0, 0, 0, 1, 1, 1}}; }),
                   "a start partition must give each node a label in [0, number of nodes)"},
        RejectCase{"search_start_label_beyond_nodes",
                   changed([](Request& r) { r.search_starts = {{0, 0, 0, 0, 1, 1, 1, 8}}; }),
                   "a start partition must give each node a label in [0, number of nodes)"},
        RejectCase{"edge_to_n", changed([](Request& r) { r.edges.emplace_back(0, 8, 1.0); }),
                   kOutOfRange},
        RejectCase{"edge_from_n", changed([](Request& r) { r.edges.emplace_back(8, 0, 1.0); }),
                   kOutOfRange},
        RejectCase{"edge_from_negative",
                   changed([](Request& r) { r.edges.emplace_back(-1, 0, 1.0); }), kOutOfRange},
        RejectCase{"edge_to_negative",
                   changed([](Request& r) { r.edges.emplace_back(0, -1, 1.0); }), kOutOfRange},
        RejectCase{"out_of_range_with_nan_weight",
                   changed([](Request& r) { r.edges = {{0, 1, 1.0}, {0, 8, kNaN}}; }),
                   kOutOfRange},
        RejectCase{"fractional_weight",
                   changed([](Request& r) { r.edges = {{0, 1, 1.0}, {1, 2, 1.5}, {0, 9, 1.0}}; }),
                   "edge 1 (1, 2, 1.5) has a weight that is not a non-negative whole number"},
        RejectCase{"fractional_self_loop",
                   changed([](Request& r) { r.edges = {{3, 3, 1.5}}; }),
                   "edge 0 (3, 3, 1.5) has a weight that is not a non-negative whole number"},
        RejectCase{"negative_weight",
                   changed([](Request& r) { r.edges = {{2, 3, -1.0}}; }),
                   "edge 0 (2, 3, -1) has a weight that is not a non-negative whole number"},
        RejectCase{"edges_checked_one_by_one",
                   changed([](Request& r) { r.edges = {{0, 8, 1.0}, {1, 2, 0.5}}; }),
                   kOutOfRange},
        RejectCase{"total_beyond_32_bit_counts",
                   changed([](Request& r) { r.edges = {{0, 1, 1e9}, {1, 2, 1e9}}; }),
                   "edge 1 (1, 2, 1e+09) brings the total edge weight beyond the 32-bit counts"},
        // A self-loop is counted at twice its weight.
        RejectCase{"self_loop_beyond_32_bit_counts",
                   changed([](Request& r) { r.edges = {{4, 4, 1073741824.0}}; }),
                   "edge 0 (4, 4, 1073741824) brings the total edge weight beyond the 32-bit "
                   "counts"}),
    [](const testing::TestParamInfo<RejectCase>& param_info) {
        // GoogleTest accepts only letters, digits and underscores in this suffix and requires it
        // to be unique within the suite, so a new case needs an id that follows both rules.
        return std::string(param_info.param.id);
    });

// ---------------------------------------------------------------------------
// Fits (chains on threads of their own)

std::vector<int> chain_ids(const FitResult& result) {
    std::vector<int> ids;
    for (const SampleState& s : result.samples) {
        ids.push_back(s.chain_id);
    }
    return ids;
}

// Three chains with two samples each give six records, grouped by chain whatever order the threads
// finished in. Thinning of 2 spaces the samples but does not reduce their number. Node and edge
// counts stay empty because the request does not ask for posterior predictive data.
TEST(FitThreadsTest, RecordsComeChainByChain) {
    Request r;
    r.num_chains = 3;
    r.samples_per_chain = 2;
    r.thinning = 2;
    const FitResult result = r.fit();
    EXPECT_EQ(result.num_nodes, 8);
    EXPECT_EQ(chain_ids(result), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    for (const SampleState& s : result.samples) {
        EXPECT_EQ(s.partition.size(), 8u);
        EXPECT_TRUE(s.node_counts.empty());
        EXPECT_TRUE(s.edge_counts.empty());
    }
}

// Chains running side by side give what each gives alone: chain c of seed s
// is chain 0 of a one-chain fit with seed s + c.
TEST(FitThreadsTest, ParallelChainsMatchSingleChainFits) {
    Request r;
    r.num_chains = 3;
    r.samples_per_chain = 2;
    r.burn_sweeps = 2;
    r.store_posterior_predictive_data = true;
    const FitResult together = r.fit();
    ASSERT_EQ(together.samples.size(), 6u);
    // One start per chain, chain by chain.
    ASSERT_EQ(together.starts.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE("chain " + std::to_string(c));
        // Copying the full request keeps the schedule and the storage flag equal, so only the
        // chain count and the seed differ. For c = 2 the seed is 11 + 2 = 13.
        Request alone = r;
        alone.num_chains = 1;
        alone.seed = r.seed + c;
        // With two samples per chain, chain c occupies positions 2c and 2c + 1; chain 2 is at 4
        // and 5. The size assertion before the loop keeps these iterators within the vector.
        const std::vector<SampleState> block(together.samples.begin() + 2 * c,
                                             together.samples.begin() + 2 * c + 2);
        const FitResult one = alone.fit();
        // The chain index has to be left out of the comparison: the lone fit numbers its only
        // chain 0, while the block carries c.
        expect_same_samples(block, one.samples, /*compare_chain_id=*/false);
        ASSERT_EQ(one.starts.size(), 1u);
        const SampleState& start = together.starts[static_cast<std::size_t>(c)];
        EXPECT_EQ(start.chain_id, c);
        tarvo_fit_test::expect_same_sample(start, one.starts[0], /*compare_chain_id=*/false);
        // Two kinds join every chain's sweeps: parameter and single-site moves.
        ASSERT_EQ(together.move_statistics.size(), 6u);
        ASSERT_EQ(one.move_statistics.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            // Move rows are laid out like the samples, chain by chain with two kinds each, so row
            // 2c + k belongs to chain c; chain 1's second kind is row 3. Equal proposal and
            // acceptance counts show that the chain took the same path, not merely that it reached
            // the same samples.
            const tarvo::ChainMoveStatistics& row =
                together.move_statistics[2 * static_cast<std::size_t>(c) + k];
            EXPECT_EQ(row.chain_id, c);
            EXPECT_EQ(row.move, one.move_statistics[k].move);
            EXPECT_EQ(row.proposed, one.move_statistics[k].proposed);
            EXPECT_EQ(row.accepted, one.move_statistics[k].accepted);
        }
    }
}

// Repeats one multi-chain request to show that thread scheduling does not leak into the samples or
// the training degrees. Here the chain index is compared too, since both fits number their chains
// alike.
TEST(FitThreadsTest, SameSeedSameSamples) {
    Request r;
    r.num_chains = 3;
    r.samples_per_chain = 2;
    r.sweeps = 2;
    r.store_posterior_predictive_data = true;
    const FitResult first = r.fit();
    const FitResult second = r.fit();
    expect_same_samples(first.samples, second.samples);
    EXPECT_EQ(first.training_degrees, second.training_degrees);
}

// Chain 1 should use seed INT_MAX + 1, which wraps to INT_MIN. The test writes INT_MIN directly
// because computing r.seed + 1 in int would be signed overflow, which is undefined behaviour in
// C++.
TEST(FitThreadsTest, SeedNearIntMaxWrapsForLaterChains) {
    Request r;
    r.num_chains = 2;
    r.seed = INT_MAX;
    const FitResult wrapped = r.fit();
    Request second = r;
    second.num_chains = 1;
    second.seed = INT_MIN;
    expect_same_samples({wrapped.samples[1]}, second.fit().samples, /*compare_chain_id=*/false);
}

// Nothing moves when every node is a singleton of a fixed group count, so the
// recorded block counts are the neighbour maps the chains were given.
struct GraphCase {
    const char* id;
    int num_nodes;
    std::vector<Edge> edges;
    // The expected block matrix, indexed by node because each node is its own block. It is
    // symmetric, and the diagonal holds twice the self-loop weight.
    std::vector<std::vector<int>> adjacency;
    // Each degree is the sum of the matching adjacency row. In the self-loop case node 3 has 1 + 4
    // + 1 = 6, where the 4 comes from a loop of weight 2.
    std::vector<double> degrees;
};

class FitThreadsGraph : public testing::TestWithParam<GraphCase> {};

TEST_P(FitThreadsGraph, NeighbourMapsAndTrainingDegrees) {
    const GraphCase& c = GetParam();
    Request r;
    r.num_nodes = c.num_nodes;
    r.edges = c.edges;
    r.model = "simple_tarvo";
    r.num_chains = 2;
    r.initial_partition.clear();
    for (int i = 0; i < c.num_nodes; ++i) {
        // Labels 3, 13, 23 and so on are distinct and rise with the node index, so numbering them
        // by first appearance or by sorted value puts node i in block i either way. That is what
        // allows edge_counts to be compared with a matrix indexed by node.
        r.initial_partition.push_back(10 * i + 3);
    }
    // With the number of groups held at the number of nodes, no node can join another, since that
    // would empty its own group. Without this line the sweeps could merge blocks and the matrix
    // would no longer describe single nodes.
    r.num_groups_fixed = true;
    r.store_posterior_predictive_data = true;
    const FitResult result = r.fit();
    EXPECT_EQ(result.training_degrees, c.degrees);
    ASSERT_EQ(result.samples.size(), 2u);
    for (const SampleState& s : result.samples) {
        EXPECT_EQ(s.num_groups, c.num_nodes);
        EXPECT_EQ(s.edge_counts, c.adjacency);
    }
}

// A NaN or infinite weight is accepted and counted as 1, unlike a finite fractional or negative
// one, which is rejected. The loop {3, 3, NaN} therefore shows up as 2 on the diagonal. Repeated
// edges add up regardless of direction: (0, 1) with 1 and (1, 0) with 2 give 3 in both cells. A
// zero-weight edge leaves its cells at 0.
INSTANTIATE_TEST_SUITE_P(
    FitThreads, FitThreadsGraph,
    testing::Values(
        GraphCase{"self_loop_twice_its_weight",
                  5,
                  {{3, 3, 2.0}, {0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {3, 4, 1.0}},
                  {{0, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 4, 1},
                   {0, 0, 0, 1, 0}},
                  {1.0, 2.0, 2.0, 6.0, 1.0}},
        GraphCase{"repeated_edges_accumulate",
                  3,
                  {{0, 1, 1.0}, {1, 0, 2.0}, {1, 2, 1.0}},
                  {{0, 3, 0}, {3, 0, 1}, {0, 1, 0}},
                  {3.0, 4.0, 1.0}},
        GraphCase{"non_finite_weights_count_one",
                  4,
                  {{0, 1, kNaN}, {1, 2, kInf}, {2, 3, -kInf}, {3, 3, kNaN}, {0, 2, 2.0}},
                  {{0, 1, 2, 0}, {1, 0, 1, 0}, {2, 1, 0, 1}, {0, 0, 1, 2}},
                  {3.0, 2.0, 4.0, 3.0}},
        GraphCase{"zero_weight_edge",
                  3,
                  {{0, 1, 0.0}, {1, 2, 1.0}, {0, 2, 1.0}},
                  {{0, 0, 1}, {0, 0, 1}, {1, 1, 0}},
                  {1.0, 1.0, 2.0}}),
    [](const testing::TestParamInfo<GraphCase>& param_info) {
        return std::string(param_info.param.id);
    });

// Every chain starts from the relabelled initial partition; with the group
// count fixed its three groups stay three.
TEST(FitThreadsTest, InitialPartitionWithArbitraryLabels) {
    Request r;
    r.num_nodes = 4;
    r.edges = {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {0, 3, 1.0}};
    // Labels may be negative or exceed the node count; only which nodes share a label matters.
    // Nodes 0 and 1 share 5, so the four nodes form three groups.
    r.initial_partition = {5, 5, -2, 7};
    r.num_groups_fixed = true;
    r.num_chains = 3;
    r.samples_per_chain = 2;
    r.store_posterior_predictive_data = true;
    const FitResult result = r.fit();
    ASSERT_EQ(result.samples.size(), 6u);
    for (const SampleState& s : result.samples) {
        EXPECT_EQ(s.num_groups, 3);
        EXPECT_EQ(s.node_counts.size(), 3u);
    }
}

// Three chains and the reporter: the output opens with the warm-up line (if
// there is burn-in) and ends with each phase's closing line at its total.
class FitThreadsProgress : public testing::TestWithParam<int> {};

TEST_P(FitThreadsProgress, ReportsOnStandardError) {
    Request r;
    r.num_chains = 3;
    r.burn_sweeps = GetParam();
    r.samples_per_chain = 2;
    r.show_progress = true;
    // Capturing has to begin before the fit, because the opening line is written while it runs.
    // The text is collected after fit() returns, when the closing lines have been written.
    testing::internal::CaptureStderr();
    const FitResult result = r.fit();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.samples.size(), 6u);

    // Sampling totals 2 samples x 3 chains = 6. With the parameter at 2, warm-up also totals 2 x 3
    // = 6, so both phases show the same denominator.
    const std::string sampling_close = "\rSampling:       6 /      6 [100%]\n";
    // This must be an assertion that ends the test: for shorter output the unsigned subtraction
    // below would wrap to a huge position and substr would throw.
    ASSERT_GE(output.size(), sampling_close.size()) << output;
    EXPECT_EQ(output.substr(output.size() - sampling_close.size()), sampling_close);
    std::size_t newlines = 0;
    // Updates within a phase redraw the line with a carriage return, and only its closing line
    // adds a newline. The newline count is therefore the number of phases shown: one without
    // burn-in, two with it.
    for (const char ch : output) {
        newlines += ch == '\n' ? 1 : 0;
    }
    if (r.burn_sweeps == 0) {
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // that the output starts with this text.
        EXPECT_EQ(output.rfind("\rSampling:       0 /      6 [  0%]", 0), 0u) << output;
        EXPECT_EQ(output.find("Warmup"), std::string::npos) << output;
        EXPECT_EQ(newlines, 1u) << output;
    } else {
        EXPECT_EQ(output.rfind("\rWarmup:         0 /      6 [  0%]", 0), 0u) << output;
        // The warm-up's closing line must be followed directly by the sampling line at 0, so no
        // sampling progress may be printed before warm-up is reported complete.
        EXPECT_NE(output.find("\rWarmup:         6 /      6 [100%]\n\rSampling:       0 /"),
                  std::string::npos)
            << output;
        EXPECT_EQ(newlines, 2u) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(FitThreads, FitThreadsProgress, testing::Values(0, 2),
                         [](const testing::TestParamInfo<int>& param_info) {
                             return "burn" + std::to_string(param_info.param);
                         });

// Every model name runs, with its fixed values kept by every chain and its
// unset ones drawn in [0, 1).
class FitThreadsModels
    : public testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(FitThreadsModels, RunsAndKeepsFixedSettings) {
    const auto& [model, degree_correction] = GetParam();
    // The expectations come from the same settings lookup, by the same name and flag, instead of a
    // table kept here. The test therefore checks that the chains respect the settings, not that
    // the settings themselves are right for the model.
    const tarvo::ModelSettings settings = tarvo::model_settings(model, degree_correction);
    Request r;
    r.model = model;
    r.degree_correction = degree_correction;
    r.num_chains = 2;
    r.samples_per_chain = 2;
    const FitResult result = r.fit();
    ASSERT_EQ(result.samples.size(), 4u);
    // A fixed setting must come back bit for bit, so any sampling step that touched it would show.
    // For a free one only the closed range from 0 to 1 is required.
    const auto expect_value = [](double recorded, double setting, bool fixed) {
        if (fixed) {
            EXPECT_EQ(recorded, setting);
        } else {
            EXPECT_GE(recorded, 0.0);
            EXPECT_LE(recorded, 1.0);
        }
    };
    for (const SampleState& s : result.samples) {
        EXPECT_TRUE(std::isfinite(s.description_length)) << s.description_length;
        expect_value(s.variation_in, settings.variation_in, settings.variation_in_fixed);
        expect_value(s.variation_out, settings.variation_out, settings.variation_out_fixed);
        expect_value(s.degree_correction, settings.degree_correction,
                     settings.degree_correction_fixed);
        // A model that is not assortative uses one density for both roles, hence exact equality.
        // Samples with a single group are left out of this check.
        if (!settings.assortative && s.num_groups > 1) {
            EXPECT_EQ(s.density_in, s.density_out);
        }
    }
}

// Twelve names times two flag values give 24 tests. Two names are spelled with different capitals
// from those in the list of accepted models, so the table also covers matching without regard to
// case.
INSTANTIATE_TEST_SUITE_P(
    FitThreads, FitThreadsModels,
    testing::Combine(testing::Values("tarvo", "general_canonical", "general_unified",
                                     "simple_tarvo", "general_tarvo", "hybrid_tarvo",
                                     "Planted_Partition", "traditional_SBM", "traditional_DCSBM",
                                     "traditional_GDCSBM", "microcanonical_SBM",
                                     "MICROCANONICAL_DCSBM"),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<const char*, bool>>& param_info) {
        return std::string(std::get<0>(param_info.param)) +
               (std::get<1>(param_info.param) ? "_dc" : "_no_dc");
    });

// Graphs without any weight still fit.
TEST(FitThreadsTest, GraphsWithoutWeight) {
    const struct {
        const char* id;
        int num_nodes;
        std::vector<Edge> edges;
    } cases[] = {{"one_node", 1, {}}, {"edgeless", 3, {}}, {"zero_weights", 3, {{0, 1, 0.0}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Request r;
        r.num_nodes = c.num_nodes;
        r.edges = c.edges;
        r.num_chains = 2;
        r.store_posterior_predictive_data = true;
        const FitResult result = r.fit();
        ASSERT_EQ(result.samples.size(), 2u);
        // Even without weight there is one degree per node, all zero; the vector is not left
        // empty. An edge of weight 0 counts the same as no edge.
        EXPECT_EQ(result.training_degrees, std::vector<double>(c.num_nodes, 0.0));
        for (const SampleState& s : result.samples) {
            EXPECT_TRUE(std::isfinite(s.description_length));
            EXPECT_EQ(s.partition.size(), static_cast<std::size_t>(c.num_nodes));
        }
        // No training weight to derive the default scale from.
        EXPECT_THROW(result.log_posterior_predictive({{0, 0, 2.0}}, std::nullopt),
                     std::runtime_error);
    }
}

// The records a fit keeps are enough to score held-out edges.
TEST(FitThreadsTest, FitResultScoresTestEdges) {
    Request r;
    r.num_chains = 2;
    r.samples_per_chain = 2;
    r.store_posterior_predictive_data = true;
    const std::vector<Edge> test = {{0, 1, 1.0}, {4, 6, 1.0}, {2, 5, 1.0}};
    const FitResult with_data = r.fit();
    const double score = with_data.log_posterior_predictive(test, std::nullopt);
    EXPECT_TRUE(std::isfinite(score)) << score;
    EXPECT_LT(score, 0.0);
    // Default scale: half the test weight (3) over the training weight.
    double training_weight = 0.0;
    for (const auto& [u, v, w] : r.edges) {
        training_weight += w;
    }
    // The test edges weigh 3 in total and the default graph's edges 16, counting its self-loop
    // once, so the explicit scale is 3 / 16 = 0.1875. Getting the same score back confirms how the
    // default is formed.
    EXPECT_NEAR(with_data.log_posterior_predictive(test, 3.0 / training_weight), score, 1e-12);

    r.store_posterior_predictive_data = false;
    const FitResult without_data = r.fit();
    // Without the stored data scoring fails either way, but the exception type depends on whether
    // a scale was passed: std::invalid_argument with one, std::runtime_error when the default is
    // requested.
    EXPECT_THROW(without_data.log_posterior_predictive(test, 0.5), std::invalid_argument);
    EXPECT_THROW(without_data.log_posterior_predictive(test, std::nullopt), std::runtime_error);
}

// Threads of this process, from the kernel's list.
std::ptrdiff_t live_threads() {
    const std::filesystem::path tasks("/proc/self/task");
    if (!std::filesystem::exists(tasks)) {
        return -1;
    }
    return std::distance(std::filesystem::directory_iterator(tasks),
                         std::filesystem::directory_iterator());
}

// The number of threads once the ended ones have left the kernel's list: a
// joined thread may still be listed for a moment after its join returns, so
// the count is read again for up to two seconds until it comes down to
// `expected`. A thread that never ends keeps it above.
std::ptrdiff_t live_threads_settled(std::ptrdiff_t expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::ptrdiff_t count = live_threads();
    while (count > expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = live_threads();
    }
    return count;
}

// Every chain fails (with the stop exception) shortly after it starts: the
// failure surfaces only once every chain and the reporter have ended, and the
// caller is asked once.
TEST(FitThreadsTest, FailingChainsSurfaceAfterEveryThreadHasEnded) {
    Request r;
    r.num_chains = 3;
    // So many sweeps that the fit should end early only through the stop request; the 20-second
    // bound below then shows that the chains react to it in the middle of their work.
    r.sweeps = 1000000;
    r.show_progress = true;
    // A first fit lets any runtime helper thread (a sanitizer's) start, so
    // that only threads of the fit itself can make a difference below.
    Request().fit();
    const std::ptrdiff_t before = live_threads();
    // Atomic, so the count is right whichever thread makes the call. It must end at 1: after the
    // first true answer, three running chains must not lead to further questions.
    std::atomic<int> asked{0};
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_THROW(r.fit([&asked] {
        ++asked;
        return true;
    }),
                 tarvo::FitInterrupted);
    testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(live_threads_settled(before), before);
}

// Without a stop request the answer of the caller changes nothing.
TEST(FitThreadsTest, CallerThatNeverStopsGetsTheSameFit) {
    Request r;
    r.num_chains = 2;
    r.sweeps = 3;
    r.samples_per_chain = 2;
    expect_same_samples(r.fit([] { return false; }).samples, r.fit().samples);
}

// The progress callback sees counters that only grow, within their totals,
// and a last call at the totals; it changes nothing about the fit.
TEST(FitThreadsTest, ProgressCallbackSeesGrowingCountersAndEndsAtTotals) {
    Request r;
    r.num_chains = 3;
    r.burn_sweeps = 30;
    r.sweeps = 20;
    r.samples_per_chain = 4;
    std::vector<std::array<int, 4>> calls;
    // The callback appends without a lock, so this test relies on calls not overlapping. The
    // vector is read only after fit() has returned.
    r.progress = [&calls](int warmup_done, int warmup_total, int sampling_done,
                          int sampling_total) {
        calls.push_back({warmup_done, warmup_total, sampling_done, sampling_total});
    };
    const FitResult result = r.fit();
    ASSERT_FALSE(calls.empty());
    // Warm-up totals 30 x 3 = 90 and sampling 4 x 3 = 12. The final call must show both at their
    // totals, even if the chains finish between two reports.
    EXPECT_EQ(calls.back(), (std::array<int, 4>{90, 90, 12, 12}));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i][1], 90);
        EXPECT_EQ(calls[i][3], 12);
        EXPECT_LE(calls[i][0], 90);
        EXPECT_LE(calls[i][2], 12);
        // Equal values in successive calls are allowed, since reports may come faster than
        // progress; only a step backwards is an error.
        if (i > 0) {
            EXPECT_GE(calls[i][0], calls[i - 1][0]);
            EXPECT_GE(calls[i][2], calls[i - 1][2]);
        }
    }
    Request plain = r;
    plain.progress = nullptr;
    expect_same_samples(result.samples, plain.fit().samples);
}

// What the callback throws ends the fit once every chain thread has ended.
TEST(FitThreadsTest, ProgressCallbackThatThrowsEndsTheFit) {
    Request r;
    r.num_chains = 2;
    r.sweeps = 1000000;
    // This warm-up fit has to come before the count, for the same reason as in the stop test:
    // helper threads started by the runtime would otherwise look like threads left behind.
    Request().fit();
    const std::ptrdiff_t before = live_threads();
    int calls = 0;
    r.progress = [&calls](int, int, int, int) {
        // Counted before the throw, so the final value of 1 shows that the callback is not called
        // again once it has thrown.
        ++calls;
        throw std::runtime_error("stop here");
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(r.fit(), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(live_threads_settled(before), before);
}

}  // namespace

namespace {

// A fit stopped midway keeps what every chain recorded: chain c's samples are
// the first samples of chain c of the same fit left to run, chain by chain,
// with the training degrees.
TEST(FitThreadsTest, StoppedFitKeepsEveryChainsRecordedSamples) {
    Request r;
    r.num_chains = 2;
    r.samples_per_chain = 1000000;
    r.store_posterior_predictive_data = true;
    // Stopped after a while, longer on each try until both chains have
    // recorded samples (a loaded machine may hardly run them at first).
    std::shared_ptr<const FitResult> partial;
    // Each attempt is a new fit with a longer limit, and its partial result replaces the last one.
    // If even the 10-second try leaves a chain without samples, the loop simply ends and the
    // assertions below fail.
    for (const int wait_ms : {300, 1000, 3000, 10000}) {
        const auto start = std::chrono::steady_clock::now();
        // The start time is captured by value per attempt, so each limit runs from its own fit.
        // The answer stays true once the limit has passed.
        const auto after_a_while = [start, wait_ms] {
            return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(wait_ms);
        };
        try {
            r.fit(after_a_while);
            // Reached only if the fit returned normally. FAIL() leaves the test at once, so the
            // partial result is never read after a fit that was not interrupted.
            FAIL() << "the fit was not stopped";
        } catch (const tarvo::FitInterrupted& stopped) {
            partial = stopped.partial_result;
        }
        ASSERT_NE(partial, nullptr);
        // Because samples are stored chain by chain, a first record from chain 0 and a last one
        // from chain 1 prove that both chains recorded something. The emptiness check must come
        // first, as front() and back() need an element.
        if (!partial->samples.empty() && partial->samples.front().chain_id == 0 &&
            partial->samples.back().chain_id == 1) {
            break;
        }
    }
    EXPECT_EQ(partial->num_nodes, r.num_nodes);
    // Training degrees depend on the graph alone, so a quick default fit of the same edges
    // supplies the expected values despite its different schedule.
    EXPECT_EQ(partial->training_degrees, Request().fit().training_degrees);
    ASSERT_LT(partial->samples.size(), 2u * 1000000u);
    for (int c = 0; c < 2; ++c) {
        // Samples are picked by chain index and not by splitting the vector in half, because a
        // stop can find the two chains with different numbers of records.
        std::vector<SampleState> recorded;
        for (const SampleState& sample : partial->samples) {
            if (sample.chain_id == c) {
                recorded.push_back(sample);
            }
        }
        SCOPED_TRACE("chain " + std::to_string(c));
        ASSERT_FALSE(recorded.empty());
        Request alone = r;
        alone.num_chains = 1;
        alone.seed = r.seed + c;
        // Asking for exactly as many samples as were recorded makes the lone fit end where the
        // stopped chain did. The comparison then also shows that the requested number of samples
        // does not influence the earlier ones. The cast cannot overflow, as the total was checked
        // to be below 2000000.
        alone.samples_per_chain = static_cast<int>(recorded.size());
        expect_same_samples(recorded, alone.fit().samples, /*compare_chain_id=*/false);
    }
    // Chain by chain: chain 0's block first.
    EXPECT_EQ(partial->samples.front().chain_id, 0);
    EXPECT_EQ(partial->samples.back().chain_id, 1);
    // Both chains had started, so both starts are kept.
    ASSERT_EQ(partial->starts.size(), 2u);
    EXPECT_EQ(partial->starts[0].chain_id, 0);
    EXPECT_EQ(partial->starts[1].chain_id, 1);
}

}  // namespace
