// Scores of candidate links, one unit of weight per pair, for all pairs and
// samples at once.
//
// For a test graph that is the single edge (u, v, 1) with u != v, the
// microcanonical factor is 1 (ln 1! - ln 1! - ln 1! + the group and block
// factorials, which cancel whether u and v share a group or not), every block
// total is 0 except the one of u's and v's groups, which is 1, and only u and
// v carry test degree 1. So a sample's score is its baseline (all block
// totals 0) with one block term exchanged and the split terms of two nodes and
// their groups added.
//
// Samples are taken one at a time, each pair's score accumulating as a running
// log-sum-exp. Per sample the baseline sums a term over every pair of groups,
// but between two groups without training edges the term depends only on
// their sizes: those pairs are summed over the distinct sizes, so the
// preparation costs O(B + pairs of groups with edges + distinct sizes^2)
// evaluations, and each pair of nodes a few additions plus its block's change,
// evaluated once per sample and pair of groups.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "numerics/log_neg_binom.h"
#include "results/fit_result.h"
#include "results/predictive_terms.h"

namespace tarvo {

namespace {

// ln of a sum of e^x over values added one by one: the largest so far and the
// sum of e^(x - largest). A NaN makes the result NaN.
class RunningLogSum {
public:
    void add(double x) {
        if (std::isnan(x) || std::isnan(largest_)) {
            largest_ = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        if (x == -std::numeric_limits<double>::infinity()) {
            return;
        }
        if (x <= largest_) {
            sum_ += std::exp(x - largest_);
        } else {
            sum_ = sum_ * std::exp(largest_ - x) + 1.0;
            largest_ = x;
        }
    }
    double value() const { return largest_ + std::log(sum_); }

private:
    double largest_ = -std::numeric_limits<double>::infinity();
    double sum_ = 0.0;
};

double empty_block(const BlockPredictive& predictive) {
    return log_neg_binom_zero(predictive.mean, predictive.size);
}

// The score of the test graph without edges under `sample`: every block term
// at test weight 0.
double empty_test_score(const SampleState& sample, double f) {
    const int B = sample.num_groups;
    double score = 0.0;
    // Between groups without training edges, by pairs of sizes.
    std::map<int, double> groups_of_size;
    for (int r = 0; r < B; ++r) {
        groups_of_size[sample.node_counts[r]] += 1.0;
        score += empty_block(block_predictive(sample, r, r, f));
    }
    const auto empty_between = [&](double n_r, double n_s) {
        return empty_block(between_block_predictive(sample, n_r, n_s, 0.0, f));
    };
    for (auto a = groups_of_size.begin(); a != groups_of_size.end(); ++a) {
        const double c_a = a->second;
        score += 0.5 * c_a * (c_a - 1.0) * empty_between(a->first, a->first);
        for (auto b = std::next(a); b != groups_of_size.end(); ++b) {
            score += c_a * b->second * empty_between(a->first, b->first);
        }
    }
    // Pairs with training edges: their own term in place of the empty one.
    for (int r = 0; r < B; ++r) {
        const std::vector<int>& row = sample.edge_counts[r];
        const double n_r = sample.node_counts[r];
        for (int s = r + 1; s < B; ++s) {
            if (row[s] != 0) {
                score += empty_block(block_predictive(sample, r, s, f)) -
                         empty_between(n_r, sample.node_counts[s]);
            }
        }
    }
    return score;
}

void check_pairs(const std::vector<int>& first, const std::vector<int>& second, int num_nodes) {
    if (first.size() != second.size()) {
        throw std::invalid_argument("edge_scores needs as many first as second nodes");
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
        const int u = first[i];
        const int v = second[i];
        std::ostringstream message;
        if (u < 0 || u >= num_nodes || v < 0 || v >= num_nodes) {
            message << "pair (" << u << ", " << v << ") has a node outside [0, " << num_nodes
                    << ")";
            throw std::invalid_argument(message.str());
        }
        if (u == v) {
            message << "pair (" << u << ", " << v
                    << ") names one node twice: links join distinct nodes";
            throw std::invalid_argument(message.str());
        }
    }
}

}  // namespace

std::vector<double> FitResult::edge_scores(const std::vector<int>& first,
                                           const std::vector<int>& second) const {
    require_samples("edge scores");
    check_pairs(first, second, num_nodes);
    if (first.empty()) {
        return {};
    }
    if (training_degrees.size() != static_cast<std::size_t>(num_nodes)) {
        throw std::runtime_error("the result carries no training degrees to score test edges against");
    }
    // One unit of test weight: the summed test degrees are 2.
    const double f = default_scale(samples, 2.0);
    const std::size_t num_pairs = first.size();
    std::vector<RunningLogSum> sums(num_pairs);
    std::vector<double> node_split(static_cast<std::size_t>(num_nodes), 0.0);
    std::vector<int> scored_nodes;
    {
        std::vector<char> seen(static_cast<std::size_t>(num_nodes), 0);
        for (std::size_t i = 0; i < num_pairs; ++i) {
            for (const int node : {first[i], second[i]}) {
                if (!seen[node]) {
                    seen[node] = 1;
                    scored_nodes.push_back(node);
                }
            }
        }
    }
    std::vector<double> group_split_one;
    std::vector<double> group_split_two;
    // The change of a block's term when its test weight is 1, by r * B + s.
    std::unordered_map<std::int64_t, double> block_change;
    std::size_t used_samples = 0;
    for (const SampleState& sample : samples) {
        if (sample.edge_counts.empty()) {
            continue;
        }
        ++used_samples;
        const int B = sample.num_groups;
        const double baseline = empty_test_score(sample, f);
        const double R = split_concentration(sample);
        for (const int node : scored_nodes) {
            node_split[node] = 0.0;
            add_node_split_term(node_split[node], training_degrees[node], 1.0, R);
        }
        group_split_one.assign(static_cast<std::size_t>(B), 0.0);
        group_split_two.assign(static_cast<std::size_t>(B), 0.0);
        for (int r = 0; r < B; ++r) {
            const double training_total = group_training_total(sample, r);
            const double n_r = sample.node_counts[r];
            add_group_split_term(group_split_one[r], training_total, 1.0, n_r, R);
            add_group_split_term(group_split_two[r], training_total, 2.0, n_r, R);
        }
        block_change.clear();
        for (std::size_t i = 0; i < num_pairs; ++i) {
            const int u = first[i];
            const int v = second[i];
            int r = sample.partition[u];
            int s = sample.partition[v];
            if (r > s) {
                std::swap(r, s);
            }
            const auto [found, added] =
                block_change.try_emplace(static_cast<std::int64_t>(r) * B + s, 0.0);
            if (added) {
                const BlockPredictive predictive = block_predictive(sample, r, s, f);
                found->second = log_neg_binom_one_over_zero(predictive.mean, predictive.size);
            }
            double ll = baseline + found->second + node_split[u] + node_split[v];
            ll += r == s ? group_split_two[r] : group_split_one[r] + group_split_one[s];
            sums[i].add(ll);
        }
    }
    // The mean over the samples that kept their counts (NaN, refused, without any).
    const double log_count = used_samples == 0 ? std::numeric_limits<double>::quiet_NaN()
                                               : std::log(static_cast<double>(used_samples));
    std::vector<double> scores(num_pairs);
    for (std::size_t i = 0; i < num_pairs; ++i) {
        scores[i] = numeric_score(sums[i].value() - log_count);
    }
    return scores;
}

}  // namespace tarvo
