#include "model/weight_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numerics/log_combinatorics.h"
#include "numerics/log_gamma.h"

namespace tarvo {

namespace {

constexpr double kLogTwoPi = 1.8378770664093454836;

// log Gamma(x), read from the log-factorial table (same bits) where x is a
// whole number the table holds: the pair shares' arguments mostly are.
double log_gamma_of(double x) {
    if (x >= 1.0 && x < 1e9 && x == std::floor(x)) {
        return log_factorial(static_cast<int>(x) - 1);
    }
    return log_gamma(x);
}

}  // namespace

const char* weight_model_name(WeightModel model) {
    switch (model) {
        case WeightModel::counts:
            return "counts";
        case WeightModel::geometric:
            return "geometric";
        case WeightModel::exponential:
            return "exponential";
        case WeightModel::normal:
            return "normal";
    }
    return "counts";
}

WeightModel weight_model_named(const std::string& name) {
    for (const WeightModel model : kWeightModels) {
        if (name == weight_model_name(model)) {
            return model;
        }
    }
    throw std::invalid_argument("unknown weight model '" + name +
                                "'; choose counts, geometric, exponential or normal");
}

const char* weight_problem(WeightModel model, double weight) {
    if (!std::isfinite(weight)) {
        return "has a weight that is not finite";
    }
    switch (model) {
        case WeightModel::counts:
        case WeightModel::geometric:
            if (!(weight >= 0.0 && weight == std::floor(weight))) {
                return "has a weight that is not a non-negative whole number";
            }
            return nullptr;
        case WeightModel::exponential:
            if (!(weight >= 0.0)) {
                return "has a negative weight, which the exponential weight model cannot describe";
            }
            return nullptr;
        case WeightModel::normal:
            return nullptr;
    }
    return nullptr;
}

// Geometric: -log [m! S! / (m + S + 1)!] with S the sum of w - 1.
// Exponential: -log [beta^alpha Gamma(alpha + m) / (Gamma(alpha) (beta + T)^(alpha + m))].
// Normal-gamma: with kappa_n = kappa_0 + m, alpha_n = alpha_0 + m / 2 and, on
// weights less the prior mean, beta_n = beta_0 + Q / 2 - T^2 / (2 kappa_n)
// (the within-pair spread plus the pull of the pair's mean to the prior's),
//   -log P = lgamma(alpha_0) - lgamma(alpha_n) - alpha_0 log beta_0
//            + alpha_n log beta_n + log(kappa_n / kappa_0) / 2 + m log(2 pi) / 2.
double WeightPrior::pair_share(double m, double sum, double sum_squares) const {
    if (m <= 0.0) {
        return 0.0;
    }
    switch (model) {
        case WeightModel::counts:
            return 0.0;
        case WeightModel::geometric:
            return log_gamma_of(m + sum + 2.0) - log_gamma_of(m + 1.0) - log_gamma_of(sum + 1.0);
        case WeightModel::exponential:
            return -shape * std::log(rate) + log_gamma_of(shape) - log_gamma_of(shape + m) +
                   (shape + m) * std::log(rate + sum);
        case WeightModel::normal: {
            const double kappa_n = precision + m;
            const double alpha_n = shape + 0.5 * m;
            // Q - T^2 / kappa_n >= Q - T^2 / m >= 0: beta_n never falls below beta_0.
            const double beta_n = rate + std::max(0.0, 0.5 * (sum_squares - sum * sum / kappa_n));
            return log_gamma_of(shape) - log_gamma_of(alpha_n) - shape * std::log(rate) +
                   alpha_n * std::log(beta_n) + 0.5 * std::log(kappa_n / precision) +
                   0.5 * m * kLogTwoPi;
        }
    }
    return 0.0;
}

double WeightPrior::predictive_share(double m, double sum, double sum_squares, double weight) const {
    const double x = shifted(weight);
    return pair_share(m + 1.0, sum + x, sum_squares + x * x) - pair_share(m, sum, sum_squares);
}

WeightPrior weight_prior(WeightModel model, const std::vector<double>& edge_weights) {
    WeightPrior prior;
    prior.model = model;
    double mean = 0.0;
    for (const double w : edge_weights) {
        mean += w;
    }
    mean = edge_weights.empty() ? 1.0 : mean / static_cast<double>(edge_weights.size());
    double variance = 0.0;
    for (const double w : edge_weights) {
        variance += (w - mean) * (w - mean);
    }
    variance = edge_weights.empty() ? 0.0 : variance / static_cast<double>(edge_weights.size());
    switch (model) {
        case WeightModel::counts:
            break;
        case WeightModel::geometric:
            prior.offset = 1.0;
            break;
        case WeightModel::exponential:
            // A rate prior of mean 1 / (mean weight): the scale of the weights
            // comes from the graph, not from their units.
            prior.rate = mean > 0.0 ? mean : 1.0;
            break;
        case WeightModel::normal:
            // Pair means drawn around the graph's mean with the spread of the
            // graph's weights, and precisions of prior mean 1 / variance.
            prior.offset = mean;
            prior.rate = variance > 0.0 ? variance : 1.0;
            break;
    }
    return prior;
}

}  // namespace tarvo
