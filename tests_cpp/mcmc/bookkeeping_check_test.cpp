/*
 * Tests check_state_bookkeeping, which recomputes a chain's stored counts and terms. Called with
 * true it throws on a disagreement, called with false it puts the recomputed values in place. Most
 * tests build a small path-graph chain, damage a copy and compare it with the undamaged reference,
 * or match the exception text against a pattern. The others look at the order of the member lists,
 * the tolerance for the terms, and long runs of sweeps with very large counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"
#include "numerics/inconsistency.h"

namespace {

using tarvo_test::ChainOptions;
using tarvo_test::path_chain;

// Finite concentrations, so that every stored parameter can be compared.
ChainOptions finite_options(bool assortative = true) {
    ChainOptions options;
    options.assortative = assortative;
    options.variation_in = 0.4;
    options.variation_out = 0.6;
    options.degree_correction = 0.3;
    return options;
}

TEST(BookkeepingCheck, StrictAfterConstructionChangesNothing) {
    // Covers the default options and a non-assortative chain with finite concentrations.
    for (const ChainOptions& options : {ChainOptions{}, finite_options(false)}) {
        const tarvo::MCMC reference = path_chain(options);
        tarvo::MCMC chain = reference;
        // Both streams are captured because a consistent state must pass without a word on either.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        chain.check_state_bookkeeping(true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        tarvo_test::expect_same_state(chain, reference);
    }
}

TEST(BookkeepingCheck, MemberListsEndInIncreasingOrder) {
    const tarvo_test::Graph graph = tarvo_test::random_graph(9, 0.4, 2, 0.2, 3);
    tarvo::MCMC chain = tarvo_test::make_chain(graph, {0, 0, 0, 0, 1, 1, 1, 2, 2});
    chain.flip_nodes({0, 2}, 1);  // group 0 becomes [3, 1] in some order
    // Nodes 0 and 2 go back one at a time. The partition is then the starting one again, but the
    // member lists may still carry the order of the moves, which is what the check has to undo.
    chain.flip_nodes({0}, 0);
    chain.flip_nodes({2}, 0);
    chain.check_state_bookkeeping(true);
    for (std::size_t r = 0; r < chain.group_members.size(); ++r) {
        const std::vector<int>& members = chain.group_members[r];
        EXPECT_TRUE(std::is_sorted(members.begin(), members.end())) << "group " << r;
    }
    tarvo_test::expect_bookkeeping_matches_recount(chain);
}

// A damaged piece of bookkeeping and what strict mode says about it.
struct Damage {
    const char* name;
    // Changes the chain in place, directly through its fields, so that nothing else is updated
    // along with the damaged piece.
    std::function<void(tarvo::MCMC&)> apply;
    // A regular expression, hence the escaped dots and brackets. A closing $ demands that the
    // message ends there; the patterns without it leave the computed numbers open.
    const char* report;  // pattern for the strict-mode message
    // The default lets a row leave this out; only DensitiesApart asks for a non-assortative chain.
    bool assortative = true;
};

class DamagedChain : public testing::TestWithParam<Damage> {
protected:
    // Both tests start from this chain, so the repaired state and the reported numbers refer to
    // the same partition and options.
    tarvo::MCMC fresh() const { return path_chain(finite_options(GetParam().assortative)); }
};

// Runs for each kind of damage, including lists that are too short or too long, so repair has to
// restore sizes as well as values.
TEST_P(DamagedChain, RepairModeRestoresFreshState) {
    const tarvo::MCMC reference = fresh();
    tarvo::MCMC chain = reference;
    GetParam().apply(chain);
    chain.check_state_bookkeeping(false);
    tarvo_test::expect_same_state(chain, reference);
}

TEST_P(DamagedChain, StrictModeThrowsWithTheNumbers) {
    tarvo::MCMC chain = fresh();
    GetParam().apply(chain);
    const std::string message =
        tarvo_test::inconsistency_message([&] { chain.check_state_bookkeeping(true); });
    // If nothing is thrown, the helper returns a fixed text that contains no "Error:", so no
    // pattern matches and the test fails as it should.
    EXPECT_TRUE(tarvo_test::mentions(message, GetParam().report)) << message;
}

// The patterns also fix which disagreement is reported first. With num_groups set to 3, the
// two-entry lists no longer fit it either, yet the message must be about num_groups; reordering
// the checks in strict mode can break such rows. The actual numbers come from the path graph with
// two nodes in each of two groups, for example 2*2 + 2*2 = 8 for node_counts_norm_2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedChain,
    testing::Values(
        Damage{"NumGroups", [](tarvo::MCMC& c) { c.num_groups = 3; },
               "Error: num_groups does not match the actual value\\.\nnum_groups: 3, num_groups_actual: 2$"},
        Damage{"NodeCount", [](tarvo::MCMC& c) { c.node_counts[1] = 3; },
               "Error: node_counts does not match the actual value\\.\n"
               "node_counts\\[1\\]: 3, node_counts_actual\\[1\\]: 2$"},
        Damage{"NodeCountsShort", [](tarvo::MCMC& c) { c.node_counts.pop_back(); },
               "Error: node_counts is not of correct length\\.$"},
        Damage{"MemberMissing", [](tarvo::MCMC& c) { c.group_members[0] = {0, 0}; },
               "Error: student 1 from actual group 0 not found in bookkeeping group_members\\[0\\]$"},
        Damage{"MemberForeign", [](tarvo::MCMC& c) { c.group_members[1].push_back(0); },
               "Error: student 0 from bookkeeping group 1 not found in the actual group_members\\[1\\]$"},
        Damage{"GroupMembersShort", [](tarvo::MCMC& c) { c.group_members.pop_back(); },
               "Error: group_members is not of correct length\\.$"},
        Damage{"Norm", [](tarvo::MCMC& c) { c.node_counts_norm_2 = 10.0; },
               "Error: node_counts_norm_2 does not match the actual value\\.\n"
               "node_counts_norm_2: 10, node_counts_norm_2_actual: 8$"},
        Damage{"EdgeCount", [](tarvo::MCMC& c) { c.edge_counts[0][1] = 4; },
               "Error: edge_counts\\[0\\]\\[1\\] does not match the actual value\\.\n"
               "edge_counts\\[0\\]\\[1\\]: 4, edge_counts\\[0\\]\\[1\\]_actual: 1$"},
        Damage{"EdgeCountsShortRow", [](tarvo::MCMC& c) { c.edge_counts[1].pop_back(); },
               "Error: edge_counts is not of correct length\\.$"},
        Damage{"EdgeCountsExtraRow", [](tarvo::MCMC& c) { c.edge_counts.push_back({0, 0}); },
               "Error: edge_counts dimensions do not match num_groups\\.$"},
        Damage{"EdgeCountSum", [](tarvo::MCMC& c) { c.edge_counts_sum[1] = 0; },
               "Error: edge_counts_sum\\[1\\] does not match the actual value\\."},
        Damage{"EdgeCountSumShort", [](tarvo::MCMC& c) { c.edge_counts_sum.pop_back(); },
               "Error: edge_counts_sum is not of correct length\\.$"},
        Damage{"DensitiesApart", [](tarvo::MCMC& c) { c.density_out = 0.1; },
               "Error: density_out does not match the actual value\\.\n"
               "density_out: 0\\.1, density_out_actual: 0\\.375$",
               false},
        Damage{"ConcentrationIn", [](tarvo::MCMC& c) { c.concentration_in = 7.0; },
               "Error: concentration_in does not match the actual value\\."},
        Damage{"ConcentrationOut", [](tarvo::MCMC& c) { c.concentration_out = 7.0; },
               "Error: concentration_out does not match the actual value\\."},
        Damage{"DegreeCorrectionConcentration",
               [](tarvo::MCMC& c) { c.degree_correction_concentration = 7.0; },
               "Error: degree_correction_concentration does not match the actual value\\."},
        Damage{"H_b", [](tarvo::MCMC& c) { c.H_b += 1.0; },
               "Error: H_b does not match the actual value\\.\n"},
        Damage{"H_M", [](tarvo::MCMC& c) { c.H_M -= 1.0; },
               "Error: H_M does not match the actual value\\."},
        Damage{"H_kNaN", [](tarvo::MCMC& c) { c.H_k = std::nan(""); },
               "Error: H_k does not match the actual value\\."},
        Damage{"H_A_G_k_M_b", [](tarvo::MCMC& c) { c.H_A_G_k_M_b += 1.0; },
               "Error: H_A_G_k_M_b does not match the actual value\\."},
        Damage{"H_A_G_b", [](tarvo::MCMC& c) { c.H_A_G_b += 1.0; },
               "Error: H_A_G_b does not match the actual value\\."},
        Damage{"H_A_b", [](tarvo::MCMC& c) { c.H_A_b += 1.0; },
               "Error: H_A_b does not match the actual value\\."}),
    tarvo_test::CaseName());

// The member positions are rebuilt from the partition rather than compared,
// so damage to them alone passes strict mode and is repaired.
TEST(BookkeepingCheck, StrictModeRebuildsMemberPositions) {
    const tarvo::MCMC reference = path_chain();
    tarvo::MCMC chain = reference;
    // The length stays right and only the contents are wrong: 7 is no valid position in groups
    // this small.
    chain.member_position.assign(chain.member_position.size(), 7);
    chain.check_state_bookkeeping(true);
    tarvo_test::expect_same_state(chain, reference);
}

// The stored term is off by `offset` from the recomputed one. The tolerance is
// 1e-6, relative once the value exceeds 1: H(A|k,M,b) is log(9/4) = 0.81 and
// H_b is log 72 = 4.28 on the path graph.
struct OffsetCase {
    const char* name;
    // A pointer to a data member, so one test body can shift whichever term the case names.
    double tarvo::MCMC::*term;
    // Signed, as the tolerance must hold for stored values that are too high and too low.
    double offset;
    bool passes;
};

class TermOffset : public testing::TestWithParam<OffsetCase> {};

TEST_P(TermOffset, ToleranceOfStrictMode) {
    const OffsetCase& c = GetParam();
    const tarvo::MCMC reference = path_chain();
    tarvo::MCMC chain = reference;
    // Only the stored term is shifted; the partition and counts stay right, so the recomputed term
    // is the reference value.
    chain.*c.term += c.offset;
    if (c.passes) {
        chain.check_state_bookkeeping(true);
        EXPECT_EQ(chain.*c.term, reference.*c.term);  // the recomputed value is kept
    } else {
        const std::string message =
            tarvo_test::inconsistency_message([&] { chain.check_state_bookkeeping(true); });
        EXPECT_TRUE(tarvo_test::mentions(message, "does not match the actual value")) << message;
    }
}

// For the term of 0.81 the limit is the plain 1e-6: 9e-7 passes and 2e-6 does not. For H_b the
// limit grows to 4.28 * 1e-6 = 4.28e-6, so 4e-6 passes, although it exceeds 1e-6, and 5e-6 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, TermOffset,
    testing::Values(OffsetCase{"BelowOneWithin", &tarvo::MCMC::H_A_G_k_M_b, 1e-7, true},
                    OffsetCase{"BelowOneWithinBelow", &tarvo::MCMC::H_A_G_k_M_b, -9e-7, true},
                    OffsetCase{"BelowOneBeyond", &tarvo::MCMC::H_A_G_k_M_b, 2e-6, false},
                    OffsetCase{"AboveOneRelativeWithin", &tarvo::MCMC::H_b, 4e-6, true},
                    OffsetCase{"AboveOneRelativeBeyond", &tarvo::MCMC::H_b, -5e-6, false}),
    tarvo_test::CaseName());



// Counts near the limit of the chain's 32-bit counts: the terms are near 1e10
// and nearly cancel, so their rounding alone exceeds any tolerance on the sums
// themselves; strict mode, which ends every sweep, must still pass.
TEST(BookkeepingCheck, SweepsWithCountsNearTheirLimit) {
    // The largest weight is chosen against the 32-bit limit: three edges of 3.5e8 give degrees
    // that sum to 2 * 3 * 3.5e8 = 2.1e9, just below 2147483647. A larger weight or another edge
    // would overflow the counts.
    for (const double weight : {1e6, 1e8, 3.5e8}) {
        SCOPED_TRACE("weight=" + std::to_string(weight));
        tarvo_test::Graph triangle(3);
        tarvo_test::add_edge(triangle, 0, 1, weight);
        tarvo_test::add_edge(triangle, 1, 2, weight);
        tarvo_test::add_edge(triangle, 2, 0, weight);
        // Node 0 stands alone and nodes 1 and 2 share a group, so there are large counts both
        // within a group and between groups from the start.
        tarvo::MCMC chain = tarvo_test::make_chain(triangle, {0, 1, 1}, finite_options());
        // The helper runs all sweeps inside one call, so the first exception ends the loop and its
        // message is what gets compared.
        const std::string message = tarvo_test::inconsistency_message([&] {
            for (int k = 0; k < 200; ++k) {
                chain.MCMC_sweep(1.0);
            }
        });
        // This is the helper's text for a run without an exception. Comparing with it, rather than
        // only asserting that nothing is thrown, puts the mismatching numbers into the test output
        // on failure.
        EXPECT_EQ(message, "(no InconsistentState thrown)");
    }
}
}  // namespace
