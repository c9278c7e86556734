/*
 * Compares remembered share values with direct evaluation, bit for bit, and pins down when a
 * remembered value may be used again. The first two tests take the parts singly: a store of two
 * values found by key, and the numbering of parameter settings that lets a returning setting be
 * recognised. The later tests call prepare with the current parameters before asking for shares,
 * and keep one memo alive throughout, so a value left from an earlier state would show up as a
 * mismatch.
 */
#include "mcmc/pair_share_memo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mcmc/block_parameters.h"
#include "mcmc/degree_share_memo.h"
#include "mcmc/remembered_share.h"
#include "model/shares.h"
#include "numerics/same_bits.h"

namespace {

using namespace tarvo;

TEST(RememberedShare, KeepsTheLatestTwoValuesByKey) {
    RememberedShare share;
    int evaluations = 0;
    // The evaluation counter is what tells a hit from a miss: keys a and a_next_epoch both
    // evaluate to 10, so the returned value alone could not show that the second was computed
    // afresh.
    const auto value_of = [&](const ShareKey& key) {
        return share.get(key, [&] {
            ++evaluations;
            return key.count * 10.0 + key.detail;
        });
    };
    const ShareKey a{1, 1, 0};
    const ShareKey b{2, 1, 0};
    const ShareKey c{2, 1, 7};
    const ShareKey a_next_epoch{1, 2, 0};
    // Each step: the key asked for and the evaluations made so far.
    const std::vector<std::pair<ShareKey, int>> steps = {
        {a, 1}, {a, 1}, {b, 2}, {a, 2}, {b, 2}, {c, 3}, {b, 3}, {a, 4}, {a_next_epoch, 5},
    };
    // With a and b held, asking for c (value 27) displaces a and leaves b, so b costs nothing at
    // the next step while a has to be evaluated a fourth time.
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const auto& [key, expected_evaluations] = steps[k];
        EXPECT_EQ(value_of(key), key.count * 10.0 + key.detail);
        EXPECT_EQ(evaluations, expected_evaluations);
    }
}

TEST(ParameterEpochs, NewSettingsStartEpochsAndTheLastOneResumes) {
    ParameterEpochs epochs;
    int wraps = 0;
    const auto on_wrap = [&] { ++wraps; };
    EXPECT_TRUE(epochs.set(0.5, 1.0, on_wrap));
    const auto first = epochs.current();
    EXPECT_FALSE(epochs.set(0.5, 1.0, on_wrap));
    EXPECT_TRUE(epochs.set(0.25, 1.0, on_wrap));
    const auto second = epochs.current();
    EXPECT_NE(first, second);
    // Only the setting just before the current one is resumed: 0.5 gets its first epoch back here,
    // whereas 0.25 below has two settings after it and starts afresh.
    EXPECT_TRUE(epochs.set(0.5, 1.0, on_wrap));  // a rejected step returns
    EXPECT_EQ(epochs.current(), first);
    EXPECT_TRUE(epochs.set(0.5, -0.0, on_wrap));  // bits, not values, tell settings apart
    EXPECT_NE(epochs.current(), first);
    EXPECT_NE(epochs.current(), second);
    EXPECT_TRUE(epochs.set(0.25, 1.0, on_wrap));  // older than the previous: a new epoch
    EXPECT_NE(epochs.current(), second);
    EXPECT_EQ(wraps, 0);
}

struct MemoCase {
    const char* name;
    int max_groups;  // group labels drawn below this
};

class PairShareMemoTest : public ::testing::TestWithParam<MemoCase> {};

// A random walk over parameters (returning often to earlier ones), counts,
// sizes and numbers of groups: every share the memo gives has the bits of
// the share functions at the state of that moment.
TEST_P(PairShareMemoTest, SameBitsAsTheSharesThroughoutARandomWalk) {
    const auto& parameters = tarvo_test::kBlockParameters;
    const int max_groups = GetParam().max_groups;
    std::mt19937 rng(12345);
    const auto draw = [&](int below) {
        return static_cast<int>(rng() % static_cast<unsigned>(below));
    };
    // Zero fills three of the nine places, so empty pairs come up in about a third of the steps; a
    // negative count is drawn as well.
    const int counts_drawn[] = {0, 0, 0, 1, 2, 3, 8, 5000, -2};
    const int sizes_drawn[] = {0, 1, 2, 3, 3, 4, 33, 4096, 70000};

    PairShareMemo memo;
    tarvo_test::BlockParameters p = parameters[0];
    for (int step = 0; step < 20000; ++step) {
        if (draw(50) == 0) {
            p = parameters[draw(static_cast<int>(std::size(parameters)))];
        }
        // The number of groups is drawn anew at each step, so prepare has to cope with shrinking
        // as well as growing.
        const int num_groups = 1 + draw(max_groups);
        memo.prepare(num_groups, p.density_in, p.concentration_in, p.density_out,
                     p.concentration_out);
        const int r = draw(num_groups);
        const int s = draw(num_groups);
        const int count = counts_drawn[draw(static_cast<int>(std::size(counts_drawn)))];
        // Sizes are drawn independently of the labels, so the same label returns with other sizes
        // and a value remembered by label alone would be wrong.
        const int n_r = sizes_drawn[draw(static_cast<int>(std::size(sizes_drawn)))];
        const int n_s = sizes_drawn[draw(static_cast<int>(std::size(sizes_drawn)))];
        SCOPED_TRACE("step " + std::to_string(step) + " r=" + std::to_string(r) +
                     " s=" + std::to_string(s) + " count=" + std::to_string(count) +
                     " n_r=" + std::to_string(n_r) + " n_s=" + std::to_string(n_s));
        // The between share is asked for without labels, so its answer can depend only on the
        // count, the two sizes and the prepared parameters.
        if (r == s) {
            expect_same_bits(memo.within(r, count, n_r),
                             block_within_share(count, n_r, p.density_in, p.concentration_in));
        } else {
            expect_same_bits(memo.between(count, n_r, n_s),
                             block_between_share(count, n_r, n_s, p.density_out,
                                                 p.concentration_out));
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, PairShareMemoTest,
    ::testing::Values(MemoCase{"few_groups", 3}, MemoCase{"growing", 200},
                      MemoCase{"many_groups", 1324}),
    [](const ::testing::TestParamInfo<MemoCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST(DegreeShareMemo, SameBitsAsTheShareAcrossConcentrations) {
    // Below, at and above the multinomial limit, returning to earlier values.
    const double concentrations[] = {0.5, 2.0, 0.5, kDegreeCorrectionLimit, 3e9, 2.0, 0.5};
    DegreeShareMemo memo;
    for (const double c : concentrations) {
        memo.prepare(5, c);
        for (int repeat = 0; repeat < 2; ++repeat) {
            for (int r = 0; r < 5; ++r) {
                for (const int e_r : {0, 1, 7, 300}) {
                    // The second round gives each label a size one larger, for example 3 and then
                    // 4 for r = 2, with the same e_r values, so a memo that ignored n_r would
                    // return the first round's share.
                    const int n_r = r + 1 + repeat;
                    SCOPED_TRACE("c=" + std::to_string(c) + " e_r=" + std::to_string(e_r) +
                                 " n_r=" + std::to_string(n_r));
                    expect_same_bits(memo.group(r, e_r, n_r), degree_group_share(e_r, n_r, c));
                }
            }
        }
    }
}

}  // namespace
