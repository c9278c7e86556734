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

#include "model/shares.h"
#include "numerics/log_combinatorics.h"
#include "numerics/log_gamma.h"
#include "numerics/log_neg_binom.h"
#include "numerics/log_sum_exp.h"
#include "numerics/print.h"
#include "results/fit_result.h"
#include "results/predictive_terms.h"

namespace tarvo {

namespace {

// Above this, predictive_of treats the concentration as infinite. The ratio (count + prior) /
// (expected + prior) is then practically 1, and an infinite prior would make it infinity over
// infinity, which is not a number.
constexpr double kBlockConcentrationLimit = 1e12;
// Keeps the concentration above 0. At exactly 0, a node without training degree would hand
// log_binom a lower argument of -1 in add_node_split_term.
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
    // A double, so the bound itself cannot wrap around while it is summed. A self-loop or edge of
    // weight 3 adds 7, which covers the 6 that an edge inside a group puts into its diagonal block
    // count.
    double bound = 1.0;
    for (const auto& [u, v, w] : edges) {
        // The finiteness test is needed on its own: infinity equals its own floor and is not
        // negative, so it would pass the other two.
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
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected along with negative values.
    if (!(value >= 0.0) || !finite_enough) {
        std::ostringstream message;
        message << name << " must be a non-negative" << (may_be_infinite ? "" : " finite")
                << " number, got " << format_shortest(value);
        throw std::invalid_argument(message.str());
    }
}

// A test edge's weight must suit the fit's covariate reading, and be one that
// the reading gives to a present edge (geometric and exponential read a zero
// weight as no edge).
void check_covariate_weights(const std::vector<Edge>& edges, const WeightPrior& prior) {
    for (const auto& [u, v, w] : edges) {
        const char* problem = weight_problem(prior.model, w);
        if (problem == nullptr && w == 0.0 && prior.model != WeightModel::normal) {
            problem = "has weight 0, which this weight model reads as no edge";
        }
        if (problem != nullptr) {
            std::ostringstream message;
            message << "test edge (" << u << ", " << v << ", " << format_shortest(w) << ") "
                    << problem << " (the fit read weights as " << weight_model_name(prior.model)
                    << ")";
            throw std::invalid_argument(message.str());
        }
    }
}

// log P(the test weights | the sample's training weights), pair by pair of
// groups: the ratio of each pair's marginals with and without its test
// weights.
double weight_score(const SampleState& sample, const std::vector<Edge>& test_edges,
                    const WeightPrior& prior) {
    // Only pairs of groups that hold a test edge are visited, since for any other pair the two
    // marginals are equal and cancel. Counts, sums and sums of squares add up, so the kept
    // training sums are enough and no training edge is needed again.
    if (sample.weight_sums.empty()) {
        throw std::invalid_argument(
            "a sample kept no weight sums, so held-out weights cannot be scored against it");
    }
    struct Added {
        double count = 0.0;
        WeightSums sums;
    };
    std::map<std::pair<int, int>, Added> added;
    for (const auto& [u, v, w] : test_edges) {
        // Ordering the two groups sends (u, v) and (v, u) to the same key. Node indices must
        // already be checked, as nothing here guards the lookup.
        const int r = std::min(sample.partition[u], sample.partition[v]);
        const int s = std::max(sample.partition[u], sample.partition[v]);
        Added& pair = added[{r, s}];
        pair.count += 1.0;
        pair.sums.add(prior.covariate(w), 1.0);
    }
    double ll = 0.0;
    for (const auto& [pair, extra] : added) {
        const auto [r, s] = pair;
        // The diagonal holds an edge inside a group twice, once from each end, while the other
        // entries hold an edge once; halving brings both to a number of edges.
        const double m = r == s ? sample.edge_counts[r][r] / 2 : sample.edge_counts[r][s];
        const WeightSums& seen = sample.weight_sums[r][s];
        ll -= prior.pair_share(m + extra.count, seen.sum + extra.sums.sum,
                               seen.sum_squares + extra.sums.sum_squares) -
              prior.pair_share(m, seen.sum, seen.sum_squares);
    }
    return ll;
}

// Expects edges that passed the index and weight checks, and one entry per node in both degree
// vectors. The shares that depend only on the test graph and the partition are summed first; the
// terms that compare it with the training data are added after them.
double sample_score(const SampleState& sample, const std::vector<Edge>& test_edges,
                    const std::vector<double>& test_degrees,
                    const std::vector<double>& training_degrees, double f) {
    const std::vector<int>& b = sample.partition;
    const int num_groups = sample.num_groups;
    const std::size_t n = test_degrees.size();

    // Keys have the smaller group first, which the lookup further down relies on when it runs s
    // from r upwards.
    std::map<std::pair<int, int>, double> block_totals;
    for (const auto& [u, v, w] : test_edges) {
        const int r = std::min(b[u], b[v]);
        const int s = std::max(b[u], b[v]);
        block_totals[{r, s}] += w;
    }

    double a = 0.0;
    for (const auto& [u, v, w] : test_edges) {
        a += (u == v) ? graph_self_loop_share(rounded(w)) : graph_edge_share(rounded(w));
    }
    for (std::size_t k = 0; k < n; ++k) {
        a += graph_degree_share(rounded(test_degrees[k]));
    }
    std::vector<double> group_degrees(static_cast<std::size_t>(num_groups), 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        group_degrees[b[k]] += test_degrees[k];
    }
    for (const double degree : group_degrees) {
        a += graph_group_share(rounded(degree));
    }
    for (const auto& [pair, total] : block_totals) {
        a += pair.first == pair.second ? graph_within_share(rounded(2.0 * total))
                                       : graph_between_share(rounded(total));
    }
    // The shares in a are negative log terms, so they enter the score with the opposite sign.
    double ll = 0.0 - a;

    for (int r = 0; r < num_groups; ++r) {
        for (int s = r; s < num_groups; ++s) {
            const auto found = block_totals.find({r, s});
            // Pairs without test edges are scored as well: finding no weight where the block rate
            // predicts some has a probability below 1, and leaving it out would favour samples
            // that predict too much.
            const double t = found == block_totals.end() ? 0.0 : found->second;
            ll += block_term(sample, r, s, t, f);
        }
    }

    const double R = split_concentration(sample);
    for (int r = 0; r < num_groups; ++r) {
        const double training_total = group_training_total(sample, r);
        double test_total = 0.0;
        // The group term needs the summed test degree of the members, so it comes after their node
        // terms. Every group scans all nodes, which makes this part cost num_groups times n steps.
        for (std::size_t k = 0; k < n; ++k) {
            if (b[k] != r) {
                continue;
            }
            add_node_split_term(ll, training_degrees[k], test_degrees[k], R);
            test_total += test_degrees[k];
        }
        add_group_split_term(ll, training_total, test_total, sample.node_counts[r], R);
    }
    return ll;
}

}  // namespace

namespace {

// The predictive of a block whose prior mean weight is `expected`, whose
// training weight is `count` and whose prior concentration is `prior`.
BlockPredictive predictive_of(double expected, double count, double prior, double f) {
    double mean = 0.0;
    // With no expected weight and no concentration the general formula would divide 0 by 0; the
    // mean is 0 instead.
    if (expected + prior <= 0.0) {
        mean = 0.0;
    } else if (prior > kBlockConcentrationLimit) {
        mean = f * expected;
    } else {
        mean = ((f * (count + prior)) * expected) / (expected + prior);
    }
    return {mean, count + prior};
}

}  // namespace

// Takes the group sizes and the training weight from the caller and only the density and
// concentration from the sample, so it also answers for sizes and counts that the sample does not
// store.
BlockPredictive between_block_predictive(const SampleState& sample, double n_r, double n_s,
                                         double count, double f) {
    const double expected = between_block_mean(n_r, n_s, sample.density_out);
    return predictive_of(expected, count, sample.concentration_out, f);
}

BlockPredictive block_predictive(const SampleState& sample, int r, int s, double f) {
    const double n_r = sample.node_counts[r];
    if (r != s) {
        return between_block_predictive(sample, n_r, sample.node_counts[s], sample.edge_counts[r][s],
                                        f);
    }
    const double expected = within_block_mean(n_r, sample.density_in);
    // Halved in floating point because the diagonal counts both ends of an edge: 6 becomes 3, and
    // an odd entry, which a self-loop of odd weight can cause, keeps its half.
    const double count = sample.edge_counts[r][r] * 0.5;
    return predictive_of(expected, count, sample.concentration_in, f);
}

double block_term(const SampleState& sample, int r, int s, double t, double f) {
    const BlockPredictive predictive = block_predictive(sample, r, s, f);
    return log_neg_binom(t, predictive.mean, predictive.size);
}

double split_concentration(const SampleState& sample) {
    // With the floor as first argument, std::max also returns the floor when the concentration is
    // NaN.
    return std::max(kDegreeConcentrationFloor, sample.degree_correction_concentration);
}

// Adds one node's part of the split; it is only a probability together with add_group_split_term
// under the same R. Take two nodes with training degrees 2 and 0, test degrees 1 and 0 and R = 1.
// The nodes give log C(3, 2) = log 3 and log C(0, 0) = 0, the group subtracts log C(4, 3) = log 4.
// The result is 3/4, the first node's share (2 + 1) / (2 + 2).
void add_node_split_term(double& ll, double training_degree, double test_degree, double R) {
    if (degrees_are_multinomial(R)) {
        ll -= log_gamma(1.0 + test_degree);
    } else {
        ll += log_binom(((training_degree + test_degree) + R) - 1.0, (R + training_degree) - 1.0);
    }
}

void add_group_split_term(double& ll, double training_total, double test_total, double n_r,
                          double R) {
    // In the uniform limit the training degrees drop out. Two nodes with test degree 1 each give
    // log 2! - 2 log 2 = log 1/2, the chance that two ends fall on different nodes.
    if (degrees_are_multinomial(R)) {
        // For one node the logarithm is 0 anyway; for an empty group the test avoids minus
        // infinity times 0, which is not a number.
        if (n_r > 1) {
            ll -= std::log(n_r) * test_total;
        }
        ll = log_gamma(1.0 + test_total) + ll;
    } else {
        ll -= log_binom(((training_total + test_total) + n_r * R) - 1.0,
                        (training_total + n_r * R) - 1.0);
    }
}

// The row sum is the summed training degree of the group's nodes, because the diagonal already
// holds inner edges from both ends. It must not be halved as in block_predictive.
double group_training_total(const SampleState& sample, int r) {
    double total = 0.0;
    for (int s = 0; s < sample.num_groups; ++s) {
        total += sample.edge_counts[r][s];
    }
    return total;
}

// The default f is the ratio of test weight to training weight: summed test degrees of 20 against
// block counts summing to 80 give 10 / 40 = 0.25. Only the first sample is read, so that one must
// have kept its counts; the sum over all blocks does not depend on how the nodes are grouped.
double default_scale(const std::vector<SampleState>& samples, double summed_test_degrees) {
    const SampleState& first = samples.front();
    // Tested before the empty table, since a sample without groups has no counts either and would
    // otherwise be reported as a fit that did not store them.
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
    return (0.5 * summed_test_degrees) / training_weight;
}

// Averages probabilities while staying in logs, where scores such as -1000 would become 0 if
// exponentiated one by one. Scores log 0.2 and log 0.4 give log 0.3. An empty list gives NaN,
// which numeric_score turns into an exception.
double log_mean_exp(const std::vector<double>& log_values) {
    if (log_values.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return log_sum_exp(log_values) - std::log(static_cast<double>(log_values.size()));
}

double numeric_score(double score) {
    // Only NaN is refused. Minus infinity passes, as it is the valid log of a probability of 0.
    if (std::isnan(score)) {
        throw std::invalid_argument(
            "the held-out score is not a number for this model: a sample has a density or "
            "concentration that gives no probability to the test edges");
    }
    return score;
}

double FitResult::log_posterior_predictive(const std::vector<Edge>& given_edges,
                                           std::optional<double> f) const {
    require_samples("held-out score");
    // No edges have probability 1, hence log 0. This returns before f and the block counts are
    // looked at, so neither can cause an error here.
    if (given_edges.empty()) {
        return 0.0;
    }
    const int n = num_nodes;
    // Has to come first: the degree sums and the partition lookups index by u and v without a
    // check of their own.
    for (const auto& [u, v, w] : given_edges) {
        if (u < 0 || u >= n || v < 0 || v >= n) {
            throw std::runtime_error("test edge contains out-of-range node index");
        }
    }
    // Under a covariate reading the block counts see every test edge once
    // and the weights are scored apart.
    const bool covariates = weight_prior.covariates();
    std::vector<Edge> present;
    if (covariates) {
        check_covariate_weights(given_edges, weight_prior);
        present.reserve(given_edges.size());
        for (const auto& [u, v, w] : given_edges) {
            // A self-loop adds its weight to one degree, any other edge to two. Giving it 2 makes
            // each present edge contribute 2 to the summed degrees.
            present.emplace_back(u, v, u == v ? 2.0 : 1.0);
        }
    }
    const std::vector<Edge>& test_edges = covariates ? present : given_edges;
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
        // Without this the loop below would score no sample, and the NaN of the empty mean would
        // be blamed on the densities. When f is not given, default_scale makes its own check.
        if (!any_counts) {
            throw std::invalid_argument(kNoCountsMessage);
        }
    } else {
        double test_weight = 0.0;
        for (const double d : test_degrees) {
            test_weight += d;
        }
        scale = default_scale(samples, test_weight);
    }

    std::vector<double> scores;
    for (const SampleState& sample : samples) {
        // Samples without block counts are skipped, and the mean divides by the number of scored
        // samples: with counts in 4 of 10 samples it is taken over 4.
        if (!sample.edge_counts.empty()) {
            double score = sample_score(sample, test_edges, test_degrees, training_degrees, scale);
            if (covariates) {
                // Needs the edges as given, because test_edges has had its weights replaced by 1
                // and 2 under a covariate reading.
                score += weight_score(sample, given_edges, weight_prior);
            }
            scores.push_back(score);
        }
    }
    return numeric_score(log_mean_exp(scores));
}

// Wraps explicit parameters and one partition into a single sample and scores it through
// FitResult, so both routes share the same formula; the mean over one sample is its own score.
// Test edges and f are checked there, everything else here.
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
    // A longer partition is accepted, but its extra labels still count towards num_groups. With 2
    // nodes, labels 0, 1, 1 pass, while 0, 1, 2 fail below because no node carries label 2.
    if (partition.size() < static_cast<std::size_t>(num_nodes)) {
        std::ostringstream message;
        message << "partition has " << partition.size() << " labels, fewer than the " << num_nodes
                << " nodes";
        throw std::invalid_argument(message.str());
    }
    int largest_label = -1;
    for (std::size_t k = 0; k < partition.size(); ++k) {
        const int label = partition[k];
        // The upper limit also bounds the table of num_groups by num_groups counts allocated
        // later, which one stray large label would otherwise blow up.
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
    // The scoring functions above read none of these three, so the values do not affect the score.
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
        // Mirrors the layout the scoring expects. An edge of weight 3 between two groups puts 3
        // into both symmetric entries, inside one group it puts 6 on the diagonal, and a self-loop
        // is added once, just as it is to its node's degree.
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
    // Must precede the scoring call, which throws when the number of training degrees differs from
    // the number of nodes.
    result.set_training_degrees(training_degrees);
    return result.log_posterior_predictive(test_edges, f);
}

}  // namespace tarvo
