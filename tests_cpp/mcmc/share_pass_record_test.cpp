/*
 * Checks a record of row values that is filled once and can then be added to a running sum or
 * taken off again without evaluating the values anew. One test settles which later pass may reuse
 * a record, the other that its sums agree bit for bit with plain loops. Filling follows a fixed
 * order: start with the rows, write each row's values, then close the row with its length.
 */
#include "mcmc/share_pass_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/group_set.h"
#include "numerics/same_bits.h"

namespace {

using tarvo::GroupSet;
using tarvo::SharePassRecord;

// The order of the labels matters to the callers: {1, 4} and {4, 1} have to count as different
// passes.
GroupSet set_of(const std::vector<int>& labels) {
    GroupSet groups;
    for (const int g : labels) {
        groups.insert(g);
    }
    return groups;
}

struct MirrorCase {
    const char* name;
    std::vector<int> recorded;
    int recorded_groups;
    std::vector<int> asked;
    int asked_groups;
    bool mirrors;
};

class SharePassRecordMirrors : public testing::TestWithParam<MirrorCase> {};

// Only a pass over the recorded rows in reverse order, at the same number of
// groups, may replay a record.
TEST_P(SharePassRecordMirrors, OnlyTheReversedRowsAtTheSameNumberOfGroups) {
    const MirrorCase& c = GetParam();
    SharePassRecord record;
    const GroupSet recorded = set_of(c.recorded);
    const GroupSet asked = set_of(c.asked);
    EXPECT_FALSE(record.mirrors(asked, c.asked_groups));  // nothing recorded yet
    record.start(recorded, c.recorded_groups);
    EXPECT_EQ(record.mirrors(asked, c.asked_groups), c.mirrors);
}

// A single row is its own reverse, which is why OneRow mirrors although both passes list the same
// label.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharePassRecordMirrors,
    testing::Values(MirrorCase{"Reversed", {1, 4}, 6, {4, 1}, 6, true},
                    MirrorCase{"SameOrder", {1, 4}, 6, {1, 4}, 6, false},
                    MirrorCase{"OtherNumberOfGroups", {1, 4}, 6, {4, 1}, 7, false},
                    MirrorCase{"FewerRows", {1, 4}, 6, {4}, 6, false},
                    MirrorCase{"OneRow", {2}, 3, {2}, 3, true},
                    MirrorCase{"OtherRow", {2}, 3, {1}, 3, false}),
    tarvo_test::CaseName());

// Recorded rows, added in order and taken off in reverse order, give the
// bits of the plain sums; the graph rows keep only nonzero values, which from
// any start but -0.0 gives the bits of adding every value, zeros of both
// signs included.
TEST(SharePassRecord, SumsHaveTheBitsOfThePlainSums) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(-3.0, 3.0);
    const int B = 9;
    for (int trial = 0; trial < 200; ++trial) {
        SharePassRecord record;
        record.start(set_of({5, 2}), B);
        std::vector<std::vector<double>> rows(2);
        for (int k = 0; k < 2; ++k) {
            double* blocks = record.blocks(k);
            double* graph = record.graph(k);
            int kept = 0;
            // The graph row gets one value more than the block row: m = B goes to the graph row
            // alone, so that row holds up to 10 values against 9.
            for (int m = 0; m <= B; ++m) {
                const int kind = static_cast<int>(rng() % 4);
                // About a quarter of the values are 0.0 and a quarter -0.0. Both compare equal to
                // zero, so the test below keeps neither in the graph row.
                const double x = kind == 0 ? 0.0 : kind == 1 ? -0.0 : unit(rng);
                rows[k].push_back(x);
                if (m < B) {
                    blocks[m] = x;
                }
                if (x != 0.0) {
                    graph[kept++] = x;
                }
            }
            record.end_blocks(k, B);
            record.end_graph(k, kept);
        }
        // A start of -0.0 is left out because -0.0 + 0.0 gives 0.0, while skipping the zero would
        // keep the sign.
        for (const double start : {0.0, 12.5, -7.25, 1e-300}) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " start " + std::to_string(start));
            double added_blocks = start;
            double added_graph = start;
            for (int k = 0; k < 2; ++k) {
                for (int m = 0; m <= B; ++m) {
                    if (m < B) {
                        added_blocks += rows[k][m];
                    }
                    added_graph += rows[k][m];
                }
            }
            double taken_blocks = start;
            double taken_graph = start;
            // Only the rows run backwards; within a row the values keep their order.
            // Floating-point sums depend on the order, so reversing m as well could change the
            // last bits.
            for (int k = 1; k >= 0; --k) {
                for (int m = 0; m <= B; ++m) {
                    if (m < B) {
                        taken_blocks -= rows[k][m];
                    }
                    taken_graph -= rows[k][m];
                }
            }
            // All four calls run for each start on the same record, so neither adding nor
            // replaying may use it up.
            expect_same_bits(record.add_blocks(start), added_blocks);
            expect_same_bits(record.add_graph(start), added_graph);
            expect_same_bits(record.replay_blocks(start), taken_blocks);
            expect_same_bits(record.replay_graph(start), taken_graph);
        }
    }
}

}  // namespace
