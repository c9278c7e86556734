#pragma once

#include <string>
#include <vector>

namespace tarvo {

// How edge weights enter the model.
//   counts:      a weight w is w parallel edges (the block counts see it).
//   geometric:   whole-number weights w >= 1 carried by single edges;
//                w - 1 ~ Geometric(p) per pair of groups, p ~ Beta(1, 1).
//   exponential: positive real weights; w ~ Exp(lambda) per pair of groups,
//                lambda ~ Gamma(1, rate = the graph's mean weight).
//   normal:      any real weights; w ~ N(mu, 1 / tau) per pair of groups,
//                mu | tau ~ N(graph mean, 1 / tau), tau ~ Gamma(1, rate =
//                the graph's weight variance, or 1 when that is 0).
// Under the last three the block counts see the simple graph (every present
// edge once) and the weights add the covariate term
//   H_W_b = sum over group pairs with edges of -log P(their weights),
// the parameters of each pair's distribution integrated out against the
// conjugate prior. The priors are proper and their scales come from the
// graph's own weights, so H_W_b is comparable across partitions and
// multiplying every weight by c shifts it by E log c for every partition
// alike. For whole-number weights, counts and geometric describe the same
// data and their description lengths compare directly.
enum class WeightModel { counts, geometric, exponential, normal };

inline constexpr WeightModel kWeightModels[] = {WeightModel::counts, WeightModel::geometric,
                                                WeightModel::exponential, WeightModel::normal};

// "counts", "geometric", "exponential" or "normal".
const char* weight_model_name(WeightModel model);
// The model of a lower-case name; std::invalid_argument for any other.
WeightModel weight_model_named(const std::string& name);

// Whether a weight suits the model (before zero weights are dropped): counts
// and geometric take whole numbers, exponential positive reals, normal any
// finite real. Null when it does, else what is wrong.
const char* weight_problem(WeightModel model, double weight);

// The conjugate prior of one weight model with its hyperparameters, and the
// pair shares it defines. A weight w enters a pair's sums as the covariate
// x = (w - offset) / scale: geometric counts w - 1, exactly, as whole
// numbers; exponential reads w / (the graph's mean weight); normal
// (w - the graph's mean) / (the graph's standard deviation). The covariates
// of every graph are then of order 1 whatever the weights' units, so the
// running sums neither overflow nor lose the weights' spread to rounding, and
// the hyperparameters below are in the covariates' units. Each pair's share
// adds the Jacobian m log(scale), so that it is -log of the density of the
// weights themselves.
struct WeightPrior {
    WeightModel model = WeightModel::counts;
    double offset = 0.0;
    double scale = 1.0;      // set with set_scale(), which keeps its logarithm
    double log_scale = 0.0;
    double shape = 1.0;      // alpha of the Gamma prior of the rate or precision
    double rate = 1.0;       // its beta
    double precision = 1.0;  // kappa_0 of the normal's mean

    bool covariates() const { return model != WeightModel::counts; }
    double covariate(double weight) const { return (weight - offset) / scale; }
    void set_scale(double value);

    // -log P(the weights of one pair of groups): m edges whose covariates
    // sum to `sum`, their squares to `sum_squares`. 0 without edges.
    double pair_share(double m, double sum, double sum_squares) const;
    // -log P(one more weight w | the pair's weights): the ratio of the pair's
    // marginals with and without it.
    double predictive_share(double m, double sum, double sum_squares, double weight) const;
};

// The prior of `model` set from the weights of the graph's edges (each edge
// once, in any order).
WeightPrior weight_prior(WeightModel model, const std::vector<double>& edge_weights);

// The running statistics of one pair of groups: the covariates' sum and sum
// of squares (the count of edges comes from the block counts).
struct WeightSums {
    double sum = 0.0;
    double sum_squares = 0.0;

    void add(double covariate, double sign) {
        sum += sign * covariate;
        sum_squares += sign * (covariate * covariate);
    }
};

}  // namespace tarvo
