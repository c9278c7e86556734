#include "model/weight_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numerics/log_beta.h"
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

// On the covariates x of the pair's weights, with T = sum x and Q = sum x^2:
// Geometric: -log [m! S! / (m + S + 1)!] with S = T, the sum of w - 1.
// Exponential: -log [beta^alpha Gamma(alpha + m) / (Gamma(alpha) (beta + T)^(alpha + m))].
// Normal-gamma: with kappa_n = kappa_0 + m, alpha_n = alpha_0 + m / 2 and
// beta_n = beta_0 + Q / 2 - T^2 / (2 kappa_n) (the within-pair spread plus
// the pull of the pair's mean to the prior's, which is 0 in covariates),
//   -log P = lgamma(alpha_0) - lgamma(alpha_n) - alpha_0 log beta_0
//            + alpha_n log beta_n + log(kappa_n / kappa_0) / 2 + m log(2 pi) / 2.
// Each then adds m log(scale): the density of w is that of x over the scale.
double WeightPrior::pair_share(double m, double sum, double sum_squares) const {
    if (m <= 0.0) {
        return 0.0;
    }
    const double jacobian = m * log_scale;
    switch (model) {
        case WeightModel::counts:
            return 0.0;
        case WeightModel::geometric:
            // -log B(m + 1, S + 1). Within the log-factorial table its three
            // entries are exact and quick; beyond it they would be huge
            // log-gammas whose difference keeps none of their digits.
            if (m + sum + 2.0 < detail::LogFactorialTable::kSize) {
                return log_gamma_of(m + sum + 2.0) - log_gamma_of(m + 1.0) -
                       log_gamma_of(sum + 1.0) + jacobian;
            }
            return -log_beta(m + 1.0, sum + 1.0) + jacobian;
        case WeightModel::exponential:
            return -shape * std::log(rate) + log_gamma_of(shape) - log_gamma_of(shape + m) +
                   (shape + m) * std::log(rate + sum) + jacobian;
        case WeightModel::normal: {
            const double kappa_n = precision + m;
            const double alpha_n = shape + 0.5 * m;
            // Q - T^2 / kappa_n >= Q - T^2 / m >= 0: beta_n never falls below beta_0.
            const double beta_n = rate + std::max(0.0, 0.5 * (sum_squares - sum * sum / kappa_n));
            return log_gamma_of(shape) - log_gamma_of(alpha_n) - shape * std::log(rate) +
                   alpha_n * std::log(beta_n) + 0.5 * std::log(kappa_n / precision) +
                   0.5 * m * kLogTwoPi + jacobian;
        }
    }
    return 0.0;
}

void WeightPrior::set_scale(double value) {
    scale = value;
    log_scale = std::log(value);
}

double WeightPrior::predictive_share(double m, double sum, double sum_squares, double weight) const {
    const double x = covariate(weight);
    return pair_share(m + 1.0, sum + x, sum_squares + x * x) - pair_share(m, sum, sum_squares);
}

namespace {

// The mean and the standard deviation (over n, not n - 1) of the weights,
// computed on the weights times a power of two (exact) that brings the
// largest magnitude near 1, so that neither the sums nor the squares overflow
// or underflow, by the corrected two-pass algorithm (Chan, Golub & LeVeque
// 1983): the second pass corrects the mean by the mean of the deviations, so
// a small spread around a large mean keeps its digits. Weights that are all
// equal have exactly that mean and no spread.
struct WeightSpread {
    double mean = 0.0;
    double deviation = 0.0;
};

WeightSpread weight_spread(const std::vector<double>& weights) {
    if (weights.empty()) {
        return {};
    }
    const auto [low, high] = std::minmax_element(weights.begin(), weights.end());
    if (*low == *high) {
        return {*low, 0.0};
    }
    int exponent = 0;
    std::frexp(std::max(std::fabs(*low), std::fabs(*high)), &exponent);
    const double n = static_cast<double>(weights.size());
    double sum = 0.0;
    for (const double w : weights) {
        sum += std::ldexp(w, -exponent);
    }
    const double first_mean = sum / n;
    double deviations = 0.0;
    double squares = 0.0;
    for (const double w : weights) {
        const double d = std::ldexp(w, -exponent) - first_mean;
        deviations += d;
        squares += d * d;
    }
    const double mean = first_mean + deviations / n;
    const double variance = std::max(0.0, (squares - deviations * deviations / n) / n);
    return {std::ldexp(mean, exponent), std::ldexp(std::sqrt(variance), exponent)};
}

}  // namespace

WeightPrior weight_prior(WeightModel model, const std::vector<double>& edge_weights) {
    WeightPrior prior;
    prior.model = model;
    const WeightSpread spread = weight_spread(edge_weights);
    switch (model) {
        case WeightModel::counts:
            break;
        case WeightModel::geometric:
            prior.offset = 1.0;
            break;
        case WeightModel::exponential:
            // Weights in units of the graph's mean weight and a rate prior of
            // mean 1 in those units: the scale comes from the graph, not from
            // the weights' units.
            prior.set_scale(spread.mean > 0.0 ? spread.mean : 1.0);
            break;
        case WeightModel::normal:
            // Weights in standard units of the graph: pair means drawn around
            // 0 with the spread of the graph's weights, precisions of prior
            // mean 1. Equal weights keep their units (no spread to scale by).
            prior.offset = spread.mean;
            prior.set_scale(spread.deviation > 0.0 ? spread.deviation : 1.0);
            break;
    }
    return prior;
}

}  // namespace tarvo
