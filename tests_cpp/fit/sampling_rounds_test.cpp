// Sampling in rounds set by a rule between them: the chains go on exactly as
// one longer run would, halving the stored samples with doubled sweeps is the
// schedule at double spacing, and a rule or a caller that stops the fit keeps
// the samples of every chain.
#include "fit/sampling_rounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "fit/chain_runner.h"
#include "fit/fit_backend.h"
#include "fit/fit_fixtures.h"

namespace {

using tarvo::FitResult;
using tarvo::RoundPlan;
using tarvo::SampleState;
using Stored = std::vector<const std::vector<SampleState>*>;

tarvo::FitRequest two_chains() {
    tarvo::FitRequest r;
    r.num_chains = 2;
    r.burn_sweeps = 2;
    r.sweeps = 1;
    r.seed = 5;
    r.merge_split = true;
    r.guided_moves = true;
    return r;
}

FitResult fit(const tarvo::FitRequest& request, const std::function<bool()>& should_stop = {}) {
    return tarvo::fit_backend(8, tarvo_fit_test::two_cliques(), request, should_stop);
}

// The rule that returns `plans` one after the other, then ends the sampling,
// and notes how many samples each chain had stored when asked.
std::function<RoundPlan(const Stored&)> rule(std::vector<RoundPlan> plans,
                                             std::vector<std::vector<std::size_t>>* seen) {
    return [plans, seen, call = std::size_t{0}](const Stored& stored) mutable {
        std::vector<std::size_t> sizes;
        for (std::size_t c = 0; c < stored.size(); ++c) {
            sizes.push_back(stored[c]->size());
            for (const SampleState& sample : *stored[c]) {
                EXPECT_EQ(sample.chain_id, static_cast<int>(c));
            }
        }
        seen->push_back(sizes);
        return call < plans.size() ? plans[call++] : RoundPlan{};
    };
}

TEST(FitThreadsRounds, ContinueTheChainsExactly) {
    tarvo::FitRequest rounds = two_chains();
    rounds.samples_per_chain = 6;
    std::vector<std::vector<std::size_t>> seen;
    rounds.next_round = rule({{6, 1, false}, {3, 1, false}}, &seen);
    tarvo::FitRequest fixed = two_chains();
    fixed.samples_per_chain = 15;
    tarvo_fit_test::expect_same_samples(fit(rounds).samples, fit(fixed).samples);
    const std::vector<std::vector<std::size_t>> expected = {{6, 6}, {12, 12}, {15, 15}};
    EXPECT_EQ(seen, expected);
}

// Stored 1..6 at one sweep apart, halved to 2, 4, 6, then 8, 10 and 12 at two
// sweeps apart: the samples of a run at two sweeps apart.
TEST(FitThreadsRounds, HalvedWithDoubledSweepsIsTheScheduleAtDoubleSpacing) {
    tarvo::FitRequest rounds = two_chains();
    rounds.samples_per_chain = 6;
    std::vector<std::vector<std::size_t>> seen;
    rounds.next_round = rule({{3, 2, true}}, &seen);
    tarvo::FitRequest fixed = two_chains();
    fixed.samples_per_chain = 6;
    fixed.sweeps = 2;
    tarvo_fit_test::expect_same_samples(fit(rounds).samples, fit(fixed).samples);
    const std::vector<std::vector<std::size_t>> expected = {{6, 6}, {6, 6}};
    EXPECT_EQ(seen, expected);
}

TEST(FitThreadsRounds, KeepEverySecondKeepsTheEvenPositions) {
    std::vector<SampleState> samples(7);
    for (int k = 0; k < 7; ++k) {
        samples[static_cast<std::size_t>(k)].num_groups = k + 1;
    }
    tarvo::keep_every_second(samples);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].num_groups, 2);
    EXPECT_EQ(samples[1].num_groups, 4);
    EXPECT_EQ(samples[2].num_groups, 6);
}

// A rule that stops the fit, a caller that stops it while the chains wait at
// the gate, and a plan that cannot be run: each ends the fit, the first two
// with every chain's samples so far.
TEST(FitThreadsRounds, StoppedBetweenRoundsKeepsTheSamples) {
    tarvo::FitRequest r = two_chains();
    r.samples_per_chain = 4;
    int calls = 0;
    r.next_round = [&calls](const Stored&) {
        if (++calls == 2) {
            throw tarvo::FitInterrupted();
        }
        return RoundPlan{4, 1, false};
    };
    try {
        fit(r);
        FAIL() << "the rule did not stop the fit";
    } catch (const tarvo::FitInterrupted& stopped) {
        ASSERT_NE(stopped.partial_result, nullptr);
        EXPECT_EQ(stopped.partial_result->samples.size(), 16u);
    }

    calls = 0;
    r.next_round = [&calls](const Stored&) {
        ++calls;
        return RoundPlan{4, 1, false};
    };
    const auto after_the_first_round = [&calls] { return calls >= 1; };
    try {
        fit(r, after_the_first_round);
        FAIL() << "the caller did not stop the fit";
    } catch (const tarvo::FitInterrupted& stopped) {
        ASSERT_NE(stopped.partial_result, nullptr);
        EXPECT_GE(stopped.partial_result->samples.size(), 8u);
    }

    r.next_round = [](const Stored&) { return RoundPlan{4, 0, false}; };
    EXPECT_THROW(fit(r), std::invalid_argument);
}

}  // namespace
