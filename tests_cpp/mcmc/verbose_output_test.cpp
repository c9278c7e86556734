// Diagnostic output on standard output while the process-wide `verbose`
// switch is on; silence while it is off.
#include <gtest/gtest.h>

#include <iostream>

#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/switches.h"

namespace {

// Turns diagnostics on for one scope and captures standard output.
class VerboseCapture {
public:
    VerboseCapture() {
        verbose = true;
        testing::internal::CaptureStdout();
    }
    // The switch is process-wide, so it is reset even when a test leaves early; otherwise later
    // tests would print as well.
    ~VerboseCapture() { verbose = false; }
    // Call once per capture: fetching the text ends the redirection. The flush comes first so that
    // output still buffered in the stream is part of the result.
    std::string text() {
        verbose = false;
        std::cout.flush();
        return testing::internal::GetCapturedStdout();
    }
};

// Positions of `lines` in `text`, each searched after the previous one.
void expect_in_order(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = text.find(line, from);
        // A fatal assertion needs a function returning void, and it leaves this helper alone: the
        // calling test carries on.
        ASSERT_NE(at, std::string::npos) << "missing after offset " << from << ": " << line
                                         << "\n--- output ---\n" << text;
        // Continuing behind the match means that a line listed twice must also occur twice in the
        // output.
        from = at + line.size();
    }
}

TEST(VerboseOutput, SilentWhileOff) {
    // Captures directly, because VerboseCapture would turn the switch on.
    testing::internal::CaptureStdout();
    tarvo::MCMC chain = tarvo_test::path_chain();
    chain.flip_nodes({1}, 1);
    chain.MCMC_sweep(1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(VerboseOutput, ConstructionAndCheckEndWithTheirClosingLine) {
    // Created before the chain, so that the output of the construction is caught too.
    VerboseCapture capture;
    tarvo::MCMC chain = tarvo_test::path_chain();
    chain.check_state_bookkeeping(true);
    const std::string text = capture.text();
    expect_in_order(text, {"Checking state bookkeeping consistency, current partition:\n0 0 1 1 \n",
                           "Entropy breakdown:\n  H_b=4.276666\n", "Bookkeeping initialized.\n",
                           "Checking state bookkeeping consistency", "Bookkeeping check passed successfully.\n"});
    // The closing line is 39 characters long with its newline, so nothing may be printed after it.
    EXPECT_EQ(text.substr(text.size() - 39), "Bookkeeping check passed successfully.\n");
}

TEST(VerboseOutput, NodeMoveReportsTermsDeltasAndPartition) {
    tarvo::MCMC chain = tarvo_test::path_chain();
    // Kept so that the expected H_b_delta can be worked out from the chain's own values.
    const double H_b_before = chain.H_b;
    VerboseCapture capture;
    chain.flip_nodes({1}, 1);  // node 1 joins group 1
    const std::string text = capture.text();
    // On the path 0-1-2-3 the move leaves node 0 alone. Edge 0-1 then joins the two groups and
    // gives the off-diagonal 1, while edges 1-2 and 2-3 lie inside group 1 and count twice, giving
    // 4.
    expect_in_order(text, {
        "Initial impacted groups:\n", "Final impacted groups:\n",
        "Computed Entropies:\nH_b: 4.276666\nH_k: 1.961659\nH_M: 3.000000\nH_A_G_k_M_b: 0.810930\n"
        "H_A_G_b: 5.772589\n",
        "Initial H(M): 3.000000 before removing terms\n", "H(M) after removing initial terms: ",
        "Initial H(A|k,M,b): 0.810930 before removing terms\n",
        "H(A|k,M,b) after removing initial terms: ", "H(A|k,M,b) after adding final terms: ",
        "Old Entropies:\nH_b: 4.276666\nH_k: 1.961659\nH_M: 3.000000\nH_A_G_k_M_b: 0.810930\n"
        "H_A_G_b: 5.772589\nComputed Entropies:\nH_b: ",
        "H_b_delta: " + tarvo::format_fixed(chain.H_b - H_b_before) + "\nH_k_delta: ",
        "H_A_G_k_M_b_delta: ", "M:\n0 1 \n1 4 \n",
        "Updated partition:\n0 1 1 1 \n",
    });
}

TEST(VerboseOutput, WholeGroupMergeIsAnnounced) {
    // Node 0 is the whole of group 0, so moving it to group 1 empties its group, which makes the
    // move a merge.
    tarvo::MCMC chain = tarvo_test::make_chain(tarvo_test::path_graph(4), {0, 1, 1, 2});
    VerboseCapture capture;
    chain.flip_nodes({0}, 1);
    expect_in_order(capture.text(), {"Merging groups 0 and 1\n", "Updated partition:\n"});
}

}  // namespace
