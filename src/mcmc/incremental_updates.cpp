// Incremental updates of the description-length terms around a node move.
//
// H_b, H_k, H_M and H_A_G_k_M_b are sums of shares that belong to one group or
// to one pair of groups (plus, for H_b, a share of the number of groups). A
// move changes only the shares of the groups it touches, so flip_nodes
// subtracts the shares of the initially impacted groups before any node moves
// and adds those of the finally impacted groups afterwards. A pair of two
// impacted groups is visited from both ends, with weight 1/2 each.
#include <cmath>
#include <string>

#include "mcmc/group_set.h"
#include "mcmc/mcmc.h"
#include "numerics/log_combinatorics.h"
#include "numerics/log_neg_binom.h"
#include "numerics/print.h"
#include "numerics/stopwatch.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

constexpr double kDegreeCorrectionLimit = 1e8;

// Runs `work`, adding its wall-clock seconds to `seconds` while timing is on.
template <typename Work>
void timed(double& seconds, Work&& work) {
    if (!timing) {
        work();
        return;
    }
    const Stopwatch stopwatch;
    work();
    seconds += stopwatch.seconds();
}

}  // namespace

double MCMC::H_k_share(int s) const {
    const double c = degree_correction_concentration;
    const int e_s = edge_counts_sum[s];
    const int n_s = node_counts[s];
    if (c < kDegreeCorrectionLimit) {
        return log_binom(e_s + n_s * c - 1.0, n_s * c - 1.0);
    }
    return e_s * std::log(static_cast<double>(n_s)) - log_factorial(e_s);
}

// sign = -1 removes the shares of `groups` (before the nodes move, with the
// number of groups before the move), sign = +1 adds them back (after the
// move). Negating a product is exact, so each update is bit for bit the plain
// subtraction or addition of the share.
void MCMC::update_shares(const GroupSet& groups, double sign) {
    const bool removing = sign < 0.0;
    const int B = num_groups;
    H_b += sign * log_binom(num_nodes - 1, B - 1);
    for (const int s : groups) {
        H_b -= sign * log_factorial(node_counts[s]);
    }

    timed(time_H_k, [&] {
        for (const int s : groups) {
            H_k += sign * H_k_share(s);
        }
    });
    if (verbose && removing) {
        print("Initial H(M): " + format_fixed(H_M) + " before removing terms");
    }

    timed(time_H_M, [&] {
        for (const int s : groups) {
            const double n_s = node_counts[s];
            for (int u = 0; u < B; ++u) {
                if (u == s) {
                    H_M -= sign * log_neg_binom(edge_counts[s][s] * 0.5,
                                                n_s * n_s * density_in * 0.5, concentration_in);
                } else {
                    const double weight = groups.contains(u) ? 0.5 : 1.0;
                    H_M -= sign * weight *
                           log_neg_binom(edge_counts[s][u], n_s * density_out * node_counts[u],
                                         concentration_out);
                }
            }
        }
    });
    if (verbose && removing) {
        print("H(M) after removing initial terms: " + format_fixed(H_M));
        print("Initial H(A|k,M,b): " + format_fixed(H_A_G_k_M_b) + " before removing terms");
    }

    timed(time_H_A_G_k_M_b, [&] {
        for (const int s : groups) {
            for (int u = 0; u < B; ++u) {
                if (u == s) {
                    H_A_G_k_M_b -= sign * log_factorial2(edge_counts[s][s]);
                } else {
                    const double weight = groups.contains(u) ? 0.5 : 1.0;
                    H_A_G_k_M_b -= sign * weight * log_factorial(edge_counts[s][u]);
                }
            }
            H_A_G_k_M_b += sign * log_factorial(edge_counts_sum[s]);
        }
    });
    if (verbose) {
        print(removing ? "H(A|k,M,b) after removing initial terms: " + format_fixed(H_A_G_k_M_b)
                       : "H(A|k,M,b) after adding final terms: " + format_fixed(H_A_G_k_M_b));
    }
}

}  // namespace tarvo
