// Random-walk Metropolis steps for the continuous parameters. Each step
// changes one free parameter and recomputes the one term it enters (H_M for
// densities and block variations, H_k for the degree correction).
#include <cmath>
#include <string>

#include "mcmc/mcmc.h"
#include "model/model_parameters.h"
#include "numerics/concentration.h"
#include "numerics/print.h"
#include "numerics/proposals.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

constexpr double kDensityScale = 1.0;

}  // namespace

bool MCMC::propose_parameter_move() {
    if (verbose) {
        print("Proposing parameter move");
    }
    if (free_parameters.empty()) {
        return false;
    }
    const int last = static_cast<int>(free_parameters.size()) - 1;
    const std::string& name = free_parameters[uniform_int(rng, 0, last)];

    // The parameter, its derived concentration (for variations) and the term.
    double* value = nullptr;
    double* concentration = nullptr;
    bool enters_H_k = false;
    ContinuousParameter parameter = ContinuousParameter::density_in;
    if (name == "density_in") {
        value = &density_in;
    } else if (name == "density_out") {
        value = &density_out;
        parameter = ContinuousParameter::density_out;
    } else if (name == "variation_in") {
        value = &variation_in;
        concentration = &concentration_in;
        parameter = ContinuousParameter::variation_in;
    } else if (name == "variation_out") {
        value = &variation_out;
        concentration = &concentration_out;
        parameter = ContinuousParameter::variation_out;
    } else if (name == "degree_correction") {
        value = &degree_correction;
        concentration = &degree_correction_concentration;
        parameter = ContinuousParameter::degree_correction;
        enters_H_k = true;
    } else {
        return false;
    }
    // Without a separate between-group density, density_in moves both.
    const bool moves_both_densities = value == &density_in && !assortative;

    const double old_value = *value;
    const double old_concentration = concentration != nullptr ? *concentration : 0.0;
    const double old_density_out = density_out;
    double& term = enters_H_k ? H_k : H_M;
    const double h0 = term;

    const double step = parameter_steps.step(parameter);
    const double proposed = concentration != nullptr
                                ? uniform_proposal(rng, old_value, step)
                                : exponential_proposal(rng, old_value, kDensityScale, step);
    *value = proposed;
    if (moves_both_densities) {
        density_out = proposed;
    }
    if (concentration != nullptr) {
        *concentration = concentration_of_variation(proposed);
    }

    term = enters_H_k ? calculate_H_k() : calculate_H_M();
    const double D = term - h0;

    const double u = uniform_random(rng);
    const double p = std::exp((-beta) * D);
    const bool accepted = u < p;
    parameter_steps.count(parameter, accepted);
    if (accepted) {
        H_A_G_b += D;
        H_A_b += D;
        return true;
    }

    *value = old_value;
    if (moves_both_densities) {
        density_out = old_density_out;
    }
    if (concentration != nullptr) {
        // The conversion is deterministic: the kept value is the one it gives.
        *concentration = old_concentration;
    }
    term = h0;
    return false;
}

// sqrt(N) proposals per free parameter in a sweep's weights, in every sweep.
const MoveKind kParameterMove = {
    "parameter_move", &joins_every_sweep,
    [](const MCMC& chain) {
        return std::sqrt(static_cast<double>(chain.num_nodes)) *
               static_cast<double>(chain.free_parameters.size());
    },
    &MCMC::propose_parameter_move, &MCMC::parameter_moves};

}  // namespace tarvo
