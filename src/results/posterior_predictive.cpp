// Scoring held-out edges. Per sample, the score of a test graph is
//  - the microcanonical probability of its edges given the test degrees, the
//    group test degrees and the block totals,
//  - for every pair of groups, the negative-binomial (gamma-Poisson posterior
//    predictive) probability of the test block total, its mean the
//    training-updated block rate scaled by f,
//  - for every group, the Dirichlet-multinomial probability of how its test
//    degree splits over its nodes, each weighted by its training degree plus
//    the degree-correction concentration (uniform for a very large one).
// The result is the log of the mean probability over the samples.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "numerics/log_combinatorics.h"
#include "numerics/log_gamma.h"
#include "numerics/log_neg_binom.h"
#include "numerics/print.h"
#include "results/fit_result.h"

namespace tarvo {

namespace {

constexpr double kBlockConcentrationLimit = 1e12;
constexpr double kDegreeConcentrationLimit = 1e8;
constexpr double kDegreeConcentrationFloor = 1e-12;
constexpr const char* kNoCountsMessage =
    "the fit kept no block counts, so held-out edges cannot be scored against it (with or "
    "without f): fit again with store_posterior_predictive_data=True";

// Nearest integer, halves away from zero. Callers keep |x| within int range
// (see check_countable).
int rounded(double x) { return static_cast<int>(std::round(x)); }

// Every count built from these edges stays below 1 + sum (2 |w| + 1) in
// magnitude, so that bound must fit an int for the counts to be exact. Weights
// count edges: a negative or fractional one has no probability to score.
void check_countable(const std::vector<Edge>& edges, const char* what) {
    double bound = 1.0;
    for (const auto& [u, v, w] : edges) {
        if (!std::isfinite(w) || w < 0.0 || w != std::floor(w)) {
            std::ostringstream message;
            message << what << " (" << u << ", " << v << ", " << format_shortest(w) << ") has a "
                    << (std::isfinite(w) ? "weight that is not a non-negative whole number: "
                                           "weights count edges"
                                         : "weight that is not finite");
            throw std::invalid_argument(message.str());
        }
        bound += 2.0 * std::fabs(w) + 1.0;
    }
    if (bound > static_cast<double>(std::numeric_limits<int>::max())) {
        throw std::invalid_argument(std::string("the total weight of the ") + what +
                                    "s is too large to count in 32-bit integers");
    }
}

// A density or concentration of the model: a non-negative number (a
// concentration may be infinite, the Poisson limit).
void check_parameter(const char* name, double value, bool may_be_infinite) {
    const bool finite_enough = may_be_infinite || std::isfinite(value);
    if (!(value >= 0.0) || !finite_enough) {
        std::ostringstream message;
        message << name << " must be a non-negative" << (may_be_infinite ? "" : " finite")
                << " number, got " << format_shortest(value);
        throw std::invalid_argument(message.str());
    }
}

double sample_score(const SampleState& sample, const std::vector<Edge>& test_edges,
                    const std::vector<double>& test_degrees,
                    const std::vector<double>& training_degrees, double f) {
    const std::vector<int>& b = sample.partition;
    const int num_groups = sample.num_groups;
    const std::size_t n = test_degrees.size();

    std::map<std::pair<int, int>, double> block_totals;
    for (const auto& [u, v, w] : test_edges) {
        const int r = std::min(b[u], b[v]);
        const int s = std::max(b[u], b[v]);
        block_totals[{r, s}] += w;
    }

    double a = 0.0;
    for (const auto& [u, v, w] : test_edges) {
        a += (u == v) ? log_factorial2(rounded(w)) : log_factorial(rounded(w));
    }
    for (std::size_t k = 0; k < n; ++k) {
        a -= log_factorial(rounded(test_degrees[k]));
    }
    std::vector<double> group_degrees(static_cast<std::size_t>(num_groups), 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        group_degrees[b[k]] += test_degrees[k];
    }
    for (const double degree : group_degrees) {
        a += log_factorial(rounded(degree));
    }
    for (const auto& [pair, total] : block_totals) {
        a -= pair.first == pair.second ? log_factorial2(rounded(2.0 * total))
                                       : log_factorial(rounded(total));
    }
    double ll = 0.0 - a;

    for (int r = 0; r < num_groups; ++r) {
        const double n_r = sample.node_counts[r];
        for (int s = r; s < num_groups; ++s) {
            const auto found = block_totals.find({r, s});
            const double t = found == block_totals.end() ? 0.0 : found->second;
            double expected = 0.0;
            double count = 0.0;
            double prior = 0.0;
            if (r == s) {
                expected = n_r * (sample.density_in * n_r) * 0.5;
                count = sample.edge_counts[r][r] * 0.5;
                prior = sample.concentration_in;
            } else {
                expected = (n_r * sample.density_out) * sample.node_counts[s];
                count = sample.edge_counts[r][s];
                prior = sample.concentration_out;
            }
            double mean = 0.0;
            if (expected + prior <= 0.0) {
                mean = 0.0;
            } else if (prior > kBlockConcentrationLimit) {
                mean = f * expected;
            } else {
                mean = ((f * (count + prior)) * expected) / (expected + prior);
            }
            ll += log_neg_binom(t, mean, count + prior);
        }
    }

    const double R = std::max(kDegreeConcentrationFloor, sample.degree_correction_concentration);
    const bool uniform_split = R > kDegreeConcentrationLimit;
    for (int r = 0; r < num_groups; ++r) {
        double training_total = 0.0;
        for (int s = 0; s < num_groups; ++s) {
            training_total += sample.edge_counts[r][s];
        }
        double test_total = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            if (b[k] != r) {
                continue;
            }
            const double S_k = training_degrees[k];
            const double U_k = test_degrees[k];
            if (uniform_split) {
                ll -= log_gamma(1.0 + U_k);
            } else {
                ll += log_binom(((S_k + U_k) + R) - 1.0, (R + S_k) - 1.0);
            }
            test_total += U_k;
        }
        const double n_r = sample.node_counts[r];
        if (uniform_split) {
            if (n_r > 1) {
                ll -= std::log(n_r) * test_total;
            }
            ll = log_gamma(1.0 + test_total) + ll;
        } else {
            ll -= log_binom(((training_total + test_total) + n_r * R) - 1.0,
                            (training_total + n_r * R) - 1.0);
        }
    }
    return ll;
}

}  // namespace

double FitResult::log_posterior_predictive(const std::vector<Edge>& test_edges,
                                           std::optional<double> f) const {
    if (samples.empty() || test_edges.empty()) {
        return 0.0;
    }
    const int n = num_nodes;
    for (const auto& [u, v, w] : test_edges) {
        if (u < 0 || u >= n || v < 0 || v >= n) {
            throw std::runtime_error("test edge contains out-of-range node index");
        }
    }
    check_countable(test_edges, "test edge");
    if (training_degrees.size() != static_cast<std::size_t>(n)) {
        throw std::runtime_error("the result carries no training degrees to score test edges against");
    }

    std::vector<double> test_degrees(static_cast<std::size_t>(n), 0.0);
    for (const auto& [u, v, w] : test_edges) {
        test_degrees[u] += w;
        if (u != v) {
            test_degrees[v] += w;
        }
    }

    const bool any_counts = std::any_of(samples.begin(), samples.end(),
                                        [](const SampleState& s) { return !s.edge_counts.empty(); });
    double scale = 0.0;
    if (f.has_value()) {
        scale = *f;
        if (!(std::isfinite(scale) && scale > 0.0)) {
            throw std::invalid_argument("f scales the expected held-out weight and must be a "
                                        "positive finite number, got " +
                                        format_shortest(scale));
        }
        if (!any_counts) {
            throw std::invalid_argument(kNoCountsMessage);
        }
    } else {
        double test_weight = 0.0;
        for (const double d : test_degrees) {
            test_weight += d;
        }
        const SampleState& first = samples.front();
        if (first.num_groups <= 0) {
            throw std::runtime_error("training graph has no edges; cannot compute default f");
        }
        if (first.edge_counts.empty()) {
            throw std::runtime_error(kNoCountsMessage);
        }
        double counted = 0.0;
        for (int r = 0; r < first.num_groups; ++r) {
            for (int s = 0; s < first.num_groups; ++s) {
                counted += first.edge_counts[r][s];
            }
        }
        const double training_weight = 0.5 * counted;
        if (training_weight == 0.0) {
            throw std::runtime_error("training graph has no edges; cannot compute default f");
        }
        scale = (0.5 * test_weight) / training_weight;
    }

    std::vector<double> scores;
    for (const SampleState& sample : samples) {
        if (!sample.edge_counts.empty()) {
            scores.push_back(sample_score(sample, test_edges, test_degrees, training_degrees, scale));
        }
    }
    double largest = scores.front();
    for (const double score : scores) {
        if (score > largest) {
            largest = score;
        }
    }
    double sum = 0.0;
    for (const double score : scores) {
        sum += std::exp(score - largest);
    }
    const double score = std::log(sum / static_cast<double>(scores.size())) + largest;
    if (std::isnan(score)) {
        throw std::invalid_argument(
            "the held-out score is not a number for this model: a sample has a density or "
            "concentration that gives no probability to the test edges");
    }
    return score;
}

double log_posterior_predictive_at_point(int num_nodes, const std::vector<Edge>& train_edges,
                                         const std::vector<Edge>& test_edges,
                                         const std::vector<int>& partition, double density_in,
                                         double density_out, double concentration_in,
                                         double concentration_out,
                                         double degree_correction_concentration, double f) {
    if (num_nodes < 0) {
        throw std::invalid_argument("num_nodes must be non-negative");
    }
    for (const auto& [u, v, w] : train_edges) {
        if (u < 0 || u >= num_nodes || v < 0 || v >= num_nodes) {
            std::ostringstream message;
            message << "training edge (" << u << ", " << v << ", " << format_shortest(w)
                    << ") has a node outside [0, " << num_nodes << ")";
            throw std::invalid_argument(message.str());
        }
    }
    check_countable(train_edges, "training edge");
    check_parameter("density_in", density_in, false);
    check_parameter("density_out", density_out, false);
    check_parameter("concentration_in", concentration_in, true);
    check_parameter("concentration_out", concentration_out, true);
    check_parameter("degree_correction_concentration", degree_correction_concentration, true);
    if (partition.size() < static_cast<std::size_t>(num_nodes)) {
        std::ostringstream message;
        message << "partition has " << partition.size() << " labels, fewer than the " << num_nodes
                << " nodes";
        throw std::invalid_argument(message.str());
    }
    int largest_label = -1;
    for (std::size_t k = 0; k < partition.size(); ++k) {
        const int label = partition[k];
        if (label < 0 || static_cast<std::size_t>(label) >= partition.size()) {
            std::ostringstream message;
            message << "partition label " << label << " of node " << k
                    << " is outside [0, " << partition.size()
                    << "): labels must number the groups from 0";
            throw std::invalid_argument(message.str());
        }
        largest_label = std::max(largest_label, label);
    }
    const int num_groups = largest_label + 1;

    SampleState sample;
    sample.node_counts.assign(static_cast<std::size_t>(num_groups), 0);
    for (int k = 0; k < num_nodes; ++k) {
        ++sample.node_counts[partition[k]];
    }
    // An empty group has no degree split to score (its term is not a number).
    for (int r = 0; r < num_groups; ++r) {
        if (sample.node_counts[r] == 0) {
            std::ostringstream message;
            message << "partition label " << r << " is carried by none of the first " << num_nodes
                    << " nodes: labels must number the groups from 0 without gaps";
            throw std::invalid_argument(message.str());
        }
    }
    sample.partition = partition;
    sample.num_groups = num_groups;
    sample.density_in = density_in;
    sample.density_out = density_out;
    sample.variation_in = 0.5;
    sample.variation_out = 0.5;
    sample.degree_correction = 0.5;
    sample.concentration_in = concentration_in;
    sample.concentration_out = concentration_out;
    sample.degree_correction_concentration = degree_correction_concentration;
    sample.edge_counts.assign(static_cast<std::size_t>(num_groups),
                              std::vector<int>(static_cast<std::size_t>(num_groups), 0));
    std::vector<double> training_degrees(static_cast<std::size_t>(num_nodes), 0.0);
    for (const auto& [u, v, w] : train_edges) {
        const int c = rounded(w);
        sample.edge_counts[partition[u]][partition[v]] += c;
        training_degrees[u] += w;
        if (u != v) {
            sample.edge_counts[partition[v]][partition[u]] += c;
            training_degrees[v] += w;
        }
    }

    std::vector<SampleState> samples;
    samples.push_back(std::move(sample));
    FitResult result(num_nodes, std::move(samples));
    result.set_training_degrees(training_degrees);
    return result.log_posterior_predictive(test_edges, f);
}

}  // namespace tarvo
