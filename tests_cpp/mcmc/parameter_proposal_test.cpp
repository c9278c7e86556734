/*
 * Drives a chain through repeated parameter proposals and checks what each one changes. Every loop
 * takes a snapshot before the call and compares it afterwards, so an empty set of changed names
 * stands for a rejection. At beta 0 each proposal must go through and touch only the drawn
 * parameter; at a very large beta both outcomes must occur, and a rejection must restore the
 * state. The closing checks compare derived concentrations and stored terms with fresh
 * evaluations.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"
#include "model/model_parameters.h"
#include "numerics/concentration.h"

namespace {

using tarvo_test::ChainOptions;
using Values = std::map<std::string, double>;

// The keys must be spelled as in the chain's free_parameters, because the names found to have
// changed are later compared with that list.
Values parameters(const tarvo::MCMC& chain) {
    return {{"variation_in", chain.variation_in},
            {"variation_out", chain.variation_out},
            {"degree_correction", chain.degree_correction},
            {"density_in", chain.density_in},
            {"density_out", chain.density_out}};
}

// Values are compared exactly, so even the smallest accepted step counts as a change.
std::set<std::string> changed(const Values& before, const Values& after) {
    std::set<std::string> names;
    for (const auto& [name, value] : before) {
        if (after.at(name) != value) {
            names.insert(name);
        }
    }
    return names;
}

double concentration_of(double variation) { return tarvo::concentration_of_variation(variation); }

// The partition needs one label for each of the graph's ten nodes; the default makes groups of 3,
// 4 and 3. The fixed seeds make a failing call repeatable.
tarvo::MCMC free_chain(bool assortative, const std::vector<int>& partition = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}) {
    ChainOptions options;
    options.assortative = assortative;
    options.variation_in = 0.3;
    options.variation_out = 0.4;
    options.degree_correction = 0.2;
    options.seed = 23;
    return tarvo_test::make_chain(tarvo_test::random_graph(10, 0.4, 2, 0.2, 12), partition, options);
}

// Derived concentrations follow their variations and the two terms that
// parameters enter equal their evaluations; the sums carry the changes.
void expect_parameters_consistent(const tarvo::MCMC& chain) {
    EXPECT_EQ(chain.concentration_in, concentration_of(chain.variation_in));
    EXPECT_EQ(chain.concentration_out, concentration_of(chain.variation_out));
    EXPECT_EQ(chain.degree_correction_concentration, concentration_of(chain.degree_correction));
    // Exact equality asks for H_M and H_k to be stored as evaluated; values kept up by adding
    // differences could drift in their last bits and fail here.
    EXPECT_EQ(chain.H_M, chain.calculate_H_M());
    EXPECT_EQ(chain.H_k, chain.calculate_H_k());
    tarvo_test::expect_terms_match_recomputation(chain);
}

TEST(ParameterProposal, OnlyDensityFreeMovesBothDensities) {
    tarvo::MCMC chain = tarvo_test::one_density_chain();
    ASSERT_EQ(chain.free_parameters, std::vector<std::string>{"density_in"});
    const std::vector<int> partition = chain.partition;
    for (int call = 0; call < 300; ++call) {
        const Values before = parameters(chain);
        chain.propose_parameter_move();  // beta is 0: accepted
        // density_in is the only free parameter, yet density_out has to follow it in the same
        // move, so both names are expected.
        ASSERT_EQ(changed(before, parameters(chain)), (std::set<std::string>{"density_in", "density_out"}))
            << "call " << call;
        ASSERT_EQ(chain.density_out, chain.density_in);
    }
    EXPECT_EQ(chain.partition, partition);
    expect_parameters_consistent(chain);
    chain.check_state_bookkeeping(true);
}

class BetaZeroParameters : public testing::TestWithParam<bool> {};

// Every proposal is accepted: each call changes exactly the drawn parameter
// (both densities together without assortative), and every free parameter
// gets drawn.
TEST_P(BetaZeroParameters, ChangeExactlyTheDrawnParameter) {
    const bool assortative = GetParam();
    tarvo::MCMC chain = free_chain(assortative);
    const std::vector<int> partition = chain.partition;
    std::set<std::string> drawn;
    for (int call = 0; call < 400; ++call) {
        const Values before = parameters(chain);
        chain.propose_parameter_move();
        const std::set<std::string> names = changed(before, parameters(chain));
        ASSERT_FALSE(names.empty()) << "call " << call;
        // The shared density is recorded under density_in alone, since density_out is not a free
        // parameter of its own here and would spoil the comparison with free_parameters after the
        // loop.
        if (!assortative && names.count("density_in") != 0) {
            ASSERT_EQ(names, (std::set<std::string>{"density_in", "density_out"})) << "call " << call;
            drawn.insert("density_in");
        } else {
            ASSERT_EQ(names.size(), 1u) << "call " << call;
            drawn.insert(*names.begin());
        }
        if (!assortative) {
            ASSERT_EQ(chain.density_out, chain.density_in);
        }
    }
    // Equality of the sets works both ways: it fails if a free parameter was never drawn and also
    // if a parameter outside the list was moved.
    EXPECT_EQ(drawn, std::set<std::string>(chain.free_parameters.begin(), chain.free_parameters.end()));
    EXPECT_EQ(chain.partition, partition);
    expect_parameters_consistent(chain);
    chain.check_state_bookkeeping(true);
}

INSTANTIATE_TEST_SUITE_P(Assortative, BetaZeroParameters, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Assortative" : "OneDensity");
                         });

class LargeBetaParameters : public testing::TestWithParam<bool> {};

// At a large beta a proposal that raises its term is rejected and leaves
// parameters, concentrations and terms exactly as they were.
TEST_P(LargeBetaParameters, RejectClimbsExactly) {
    tarvo::MCMC chain = free_chain(GetParam());
    chain.beta = 1e9;
    int accepted = 0;
    int rejected = 0;
    for (int call = 0; call < 400; ++call) {
        // The whole chain is copied, not just its parameters, because a rejected call is compared
        // with the full earlier state.
        const tarvo::MCMC before = chain;
        chain.propose_parameter_move();
        if (changed(parameters(before), parameters(chain)).empty()) {
            ++rejected;
            tarvo_test::expect_same_state(chain, before);
        } else {
            ++accepted;
            // The slack leaves room for rounding in the term; multiplied by beta it is 1e9 * 1e-9
            // = 1, so any clear climb weighs far more.
            ASSERT_LE(chain.H_A_G_b, before.H_A_G_b + 1e-9) << "call " << call;
        }
        if (HasFailure()) {
            return;
        }
    }
    // Both branches must have run, otherwise the checks inside the loop could pass without testing
    // one of the outcomes.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
    expect_parameters_consistent(chain);
}

INSTANTIATE_TEST_SUITE_P(Assortative, LargeBetaParameters, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Assortative" : "OneDensity");
                         });

}  // namespace
