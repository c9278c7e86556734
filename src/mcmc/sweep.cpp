// A sweep: N proposals, each a single-site or a parameter proposal chosen by
// weight, then the strict bookkeeping check.
#include <cmath>
#include <string>

#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/stopwatch.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {
const std::string kSingleSiteMove = "single_site_move";
const std::string kParameterMove = "parameter_move";
}  // namespace

void MCMC::MCMC_sweep(double beta_arg) {
    beta = beta_arg;
    move_weights.clear();
    move_weights.emplace(kSingleSiteMove, static_cast<double>(num_nodes));
    move_weights.emplace(kParameterMove, std::sqrt(static_cast<double>(num_nodes)) *
                                             static_cast<double>(free_parameters.size()));
    for (int i = 1; i <= num_nodes; ++i) {
        if (verbose) {
            print("MCMC sweep proposal " + std::to_string(i) + " of " + std::to_string(num_nodes));
        }
        propose_move();
    }
    check_state_bookkeeping(true);
}

void MCMC::propose_move() {
    const Stopwatch stopwatch;
    const double u = uniform_random(rng);
    double total = 0.0;
    for (const auto& [name, weight] : move_weights) {
        total += weight;
    }
    const std::string* chosen = nullptr;
    double cumulative = 0.0;
    for (const auto& [name, weight] : move_weights) {
        cumulative += weight;
        if (cumulative / total > u) {
            chosen = &name;
            break;
        }
    }
    if (chosen == nullptr) {
        return;
    }
    if (*chosen == kSingleSiteMove) {
        propose_single_site_move();
        time_single_site_proposals += stopwatch.seconds();
    } else if (*chosen == kParameterMove) {
        propose_parameter_move();
        time_parameter_proposals += stopwatch.seconds();
    }
}

}  // namespace tarvo
