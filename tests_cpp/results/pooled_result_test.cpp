/*
 * Checks how several fit results are joined into one, and how the table of sample columns is laid
 * out. A helper builds small two-node results with chosen chain ids and description lengths; the
 * tests move them into the pooling call and read the output back to see that order is kept and
 * that chain ids run on from part to part. Parts that do not match the first must be refused with
 * a telling message. The column test needs no results and compares the table's entries pairwise.
 */
#include "results/pooled_result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "results/sample_columns.h"

namespace {

using tarvo::FitResult;
using tarvo::SampleState;

// A result of two nodes whose samples carry the given chain ids; each
// sample's description length is its position across all parts, so that the
// pooled order is visible.
FitResult part(const std::vector<int>& chain_ids, double first_length,
               std::vector<double> degrees = {1.0, 1.0}) {
    std::vector<SampleState> samples;
    for (const int chain_id : chain_ids) {
        SampleState s;
        s.chain_id = chain_id;
        s.partition = {0, 0};
        s.num_groups = 1;
        // Post-increment: the samples get first_length, first_length + 1 and so on, so part({0,
        // 1}, 10.0) gives lengths 10 and 11.
        s.description_length = first_length++;
        s.node_counts = {2};
        // The one edge inside the single group counts from both ends, giving 2, which agrees with
        // the default degrees 1 + 1.
        s.edge_counts = {{2}};
        samples.push_back(std::move(s));
    }
    FitResult result(2, std::move(samples));
    result.set_training_degrees(degrees);
    return result;
}

struct PoolCase {
    const char* id;
    std::vector<std::vector<int>> chains_of_parts;
    // Expected ids, flat over the parts: {0, 1, 1} followed by {0} gives {0, 1, 1, 2}, since the
    // first part uses two chains and shifts the second by 2.
    std::vector<int> pooled_chains;
};

class PooledResult : public testing::TestWithParam<PoolCase> {};

TEST_P(PooledResult, KeepsPartOrderAndNumbersChainsOnward) {
    const PoolCase& c = GetParam();
    std::vector<FitResult> parts;
    double length = 0.0;
    for (const std::vector<int>& chains : c.chains_of_parts) {
        parts.push_back(part(chains, length));
        // The next part starts where this one ended, so sample k of the pool must have length k,
        // also across an empty part.
        length += static_cast<double>(chains.size());
    }
    const FitResult pooled = tarvo::pooled_result(std::move(parts));
    ASSERT_EQ(pooled.samples.size(), c.pooled_chains.size());
    for (std::size_t k = 0; k < pooled.samples.size(); ++k) {
        EXPECT_EQ(pooled.samples[k].chain_id, c.pooled_chains[k]) << "sample " << k;
        EXPECT_EQ(pooled.samples[k].description_length, static_cast<double>(k));
        EXPECT_EQ(pooled.samples[k].edge_counts, (std::vector<std::vector<int>>{{2}}));
    }
    EXPECT_EQ(pooled.num_nodes, 2);
    EXPECT_EQ(pooled.training_degrees, (std::vector<double>{1.0, 1.0}));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PooledResult,
    testing::Values(PoolCase{"OneChainEach", {{0, 0}, {0, 0}, {0}}, {0, 0, 1, 1, 2}},
                    PoolCase{"SeveralChainsInAPart", {{0, 1, 1}, {0}}, {0, 1, 1, 2}},
                    PoolCase{"EmptyPartAddsNoChain", {{0}, {}, {0}}, {0, 1}},
                    PoolCase{"OnePartUnchanged", {{0, 0, 1}}, {0, 0, 1}}),
    [](const testing::TestParamInfo<PoolCase>& param_info) { return std::string(param_info.param.id); });

// Starts are pooled like samples; a part whose start names a chain beyond its
// samples' (a stopped chain that recorded nothing) counts that chain too.
TEST(PooledResult, StartsAndMovesAreRenumberedLikeSamples) {
    std::vector<FitResult> parts;
    parts.push_back(part({0, 0}, 0.0));
    parts.back().starts = part({0, 1}, 10.0).samples;
    // The accepted counts 3, 4 and 5 tag the rows, so a wrong order shows even where the chain ids
    // look right.
    parts.back().move_statistics = {{0, "single_site_move", 0.5, 8, 3},
                                    {1, "single_site_move", 0.25, 8, 4}};
    parts.push_back(part({0}, 2.0));
    parts.back().starts = part({0}, 12.0).samples;
    parts.back().move_statistics = {{0, "guided_node_move", 0.125, 6, 5}};
    const FitResult pooled = tarvo::pooled_result(std::move(parts));
    std::vector<int> move_chains;
    std::vector<std::int64_t> accepted;
    for (const tarvo::ChainMoveStatistics& row : pooled.move_statistics) {
        move_chains.push_back(row.chain_id);
        accepted.push_back(row.accepted);
    }
    EXPECT_EQ(move_chains, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(accepted, (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(pooled.move_statistics.back().move, "guided_node_move");
    std::vector<int> sample_chains;
    for (const SampleState& s : pooled.samples) {
        sample_chains.push_back(s.chain_id);
    }
    std::vector<int> start_chains;
    std::vector<double> start_lengths;
    for (const SampleState& s : pooled.starts) {
        start_chains.push_back(s.chain_id);
        start_lengths.push_back(s.description_length);
    }
    // Id 1 is missing here because chain 1 of the first part has a start but no sample; the second
    // part is still shifted by 2.
    EXPECT_EQ(sample_chains, (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(start_chains, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(start_lengths, (std::vector<double>{10.0, 11.0, 12.0}));
}

struct RefusalCase {
    const char* id;
    FitResult (*second)();
    const char* message;
};

class PooledResultRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(PooledResultRefuses, PartsOfAnotherGraph) {
    const RefusalCase& c = GetParam();
    std::vector<FitResult> parts;
    parts.push_back(part({0}, 0.0));
    parts.push_back(c.second());
    try {
        tarvo::pooled_result(std::move(parts));
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
}

// The first part has two nodes, degrees 1 and 1, and one chain. Degrees {2, 0} have the same sum,
// so comparing totals would not tell them apart. The largest int as a chain id, shifted by 1, no
// longer fits an int.
INSTANTIATE_TEST_SUITE_P(
    Graphs, PooledResultRefuses,
    testing::Values(
        RefusalCase{"OtherNodeCount", [] { return FitResult(3, {}); }, "result 1 has 3 nodes"},
        RefusalCase{"OtherDegrees", [] { return part({0}, 1.0, {2.0, 0.0}); },
                    "training degrees of result 1 differ"},
        RefusalCase{"ChainIdsBeyondInt",
                    [] { return part({std::numeric_limits<int>::max()}, 1.0); },
                    "chain id is out of range"}),
    [](const testing::TestParamInfo<RefusalCase>& param_info) { return std::string(param_info.param.id); });

TEST(PooledResult, NeedsAPart) {
    EXPECT_THROW(tarvo::pooled_result({}), std::invalid_argument);
}

// Every scalar field of the record is a column, named once, with one kind.
TEST(SampleColumns, CoverEveryScalarFieldOnce) {
    EXPECT_EQ(tarvo::kNumSampleColumns, 17u);
    for (std::size_t a = 0; a < tarvo::kNumSampleColumns; ++a) {
        const tarvo::SampleColumn& column = tarvo::kSampleColumns[a];
        // Comparing the two null tests is an exclusive or: a column with both pointers set, or
        // with neither, fails.
        EXPECT_NE(column.whole == nullptr, column.real == nullptr) << column.name;
        for (std::size_t b = a + 1; b < tarvo::kNumSampleColumns; ++b) {
            EXPECT_STRNE(column.name, tarvo::kSampleColumns[b].name);
            if (column.real != nullptr) {
                // A field listed twice under two names would pass the name check, so the pointers
                // are compared too. Against a column of the other kind the right side is null and
                // cannot match.
                EXPECT_NE(column.real, tarvo::kSampleColumns[b].real) << column.name;
            } else {
                EXPECT_NE(column.whole, tarvo::kSampleColumns[b].whole) << column.name;
            }
        }
    }
}

}  // namespace
