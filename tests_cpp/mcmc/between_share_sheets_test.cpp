#include "mcmc/between_share_sheets.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mcmc/block_parameters.h"
#include "mcmc/chain_fixtures.h"
#include "model/shares.h"
#include "numerics/same_bits.h"

namespace {

using namespace tarvo;

struct SheetsCase {
    const char* name;
    int max_groups;  // the number of groups stays in [1, max_groups]
    int steps;
};

class BetweenShareSheetsTest : public ::testing::TestWithParam<SheetsCase> {};

// A random walk over states (counts and sizes change, groups come and go,
// labels change places) and block settings (often returning to the previous
// one): every sum has the bits of the plain sum of the shares in the same
// order, and a second sum at the same state and setting evaluates nothing.
TEST_P(BetweenShareSheetsTest, SameBitsAsThePlainSumThroughoutARandomWalk) {
    const auto& parameters = tarvo_test::kBlockParameters;
    const SheetsCase& c = GetParam();
    std::mt19937 rng(2024);
    const auto draw = [&](int below) {
        return static_cast<int>(rng() % static_cast<unsigned>(below));
    };
    const int counts_drawn[] = {0, 0, 0, 0, 1, 2, 3, 8, 5000, -2};
    const int sizes_drawn[] = {1, 2, 3, 3, 4, 33, 4096, 70000, 0};

    int B = 1 + draw(c.max_groups);
    std::vector<int> sizes;
    std::vector<std::vector<int>> counts;
    const auto resize = [&](int groups) {
        sizes.resize(static_cast<std::size_t>(groups), 3);
        counts.resize(static_cast<std::size_t>(groups));
        for (auto& row : counts) {
            row.resize(static_cast<std::size_t>(groups), 0);
        }
    };
    resize(B);
    tarvo_test::BlockParameters p = parameters[0];
    tarvo_test::BlockParameters previous = p;

    BetweenShareSheets sheets;
    int evaluations = 0;
    const auto within = [&](int r) {
        return block_within_share(counts[r][r], sizes[r], p.density_in, p.concentration_in);
    };
    const auto between = [&](int e_rs, int n_r, int n_s) {
        ++evaluations;
        return block_between_share(e_rs, n_r, n_s, p.density_out, p.concentration_out);
    };
    for (int step = 0; step < c.steps; ++step) {
        switch (draw(8)) {
            case 0:  // a new setting, or back to the previous one
                std::swap(p, previous);
                if (draw(2) == 0) {
                    p = parameters[draw(static_cast<int>(std::size(parameters)))];
                }
                break;
            case 1:  // a group opens or the last one closes
                B = draw(2) == 0 && B < c.max_groups ? B + 1 : (B > 1 ? B - 1 : B);
                resize(B);
                break;
            case 2: {  // two labels change places
                const int a = draw(B);
                const int b = draw(B);
                std::swap(sizes[a], sizes[b]);
                std::swap(counts[a], counts[b]);
                for (auto& row : counts) {
                    std::swap(row[a], row[b]);
                }
                break;
            }
            case 3:
                sizes[draw(B)] = sizes_drawn[draw(static_cast<int>(std::size(sizes_drawn)))];
                break;
            default:  // a few counts
                for (int k = 0; k < 3; ++k) {
                    counts[draw(B)][draw(B)] =
                        counts_drawn[draw(static_cast<int>(std::size(counts_drawn)))];
                }
        }
        double plain = 0.0;
        for (int r = 0; r < B; ++r) {
            plain += within(r);
            for (int s = r + 1; s < B; ++s) {
                plain += block_between_share(counts[r][s], sizes[r], sizes[s], p.density_out,
                                             p.concentration_out);
            }
        }
        SCOPED_TRACE("step " + std::to_string(step) + " B=" + std::to_string(B));
        expect_same_bits(sheets.sum(B, counts, sizes, p.density_out, p.concentration_out, within,
                                    between),
                         plain);
        evaluations = 0;
        expect_same_bits(sheets.sum(B, counts, sizes, p.density_out, p.concentration_out, within,
                                    between),
                         plain);
        if (B <= BetweenShareSheets::kMaxGroups) {
            EXPECT_EQ(evaluations, 0);
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, BetweenShareSheetsTest,
    ::testing::Values(SheetsCase{"FewGroups", 4, 4000}, SheetsCase{"GrowingSheets", 150, 1500},
                      SheetsCase{"BeyondTheSheets", BetweenShareSheets::kMaxGroups + 40, 30}),
    tarvo_test::CaseName());

// Between two sums only the shares of groups whose size changed, and of pairs
// whose count changed, are evaluated.
TEST(BetweenShareSheets, EvaluatesOnlyWhatChanged) {
    const int B = 6;
    std::vector<int> sizes = {3, 4, 5, 3, 4, 5};
    std::vector<std::vector<int>> counts(B, std::vector<int>(B, 1));
    int evaluations = 0;
    const auto within = [](int) { return 0.0; };
    const auto between = [&](int e_rs, int n_r, int n_s) {
        ++evaluations;
        return block_between_share(e_rs, n_r, n_s, 0.1, 0.5);
    };
    BetweenShareSheets sheets;
    sheets.sum(B, counts, sizes, 0.1, 0.5, within, between);
    EXPECT_EQ(evaluations, B * (B - 1) / 2);
    // Each step: what changes, and the shares evaluated by the next sum.
    const std::vector<std::pair<std::string, int>> steps = {
        {"one count", 1}, {"one size", B - 1}, {"the size back", B - 1},
        {"another setting", B * (B - 1) / 2}, {"the first setting again", 0},
    };
    double density = 0.1;
    for (const auto& [change, expected] : steps) {
        if (change == "one count") {
            counts[1][4] = 7;
        } else if (change == "one size") {
            sizes[2] = 9;
        } else if (change == "the size back") {
            sizes[2] = 5;
        } else if (change == "another setting") {
            density = 0.2;
        } else {
            density = 0.1;
        }
        evaluations = 0;
        sheets.sum(B, counts, sizes, density, 0.5, within, between);
        EXPECT_EQ(evaluations, expected) << change;
    }
}

}  // namespace
