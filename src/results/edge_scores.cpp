// Scores of candidate links, one unit of weight per pair, for all pairs and
// samples at once.
//
// For a test graph that is the single edge (u, v, 1) with u != v, the
// microcanonical factor is 1 (ln 1! - ln 1! - ln 1! + the group and block
// factorials, which cancel whether u and v share a group or not), every block
// total is 0 except the one of u's and v's groups, which is 1, and only u and
// v carry test degree 1. So a sample's score is its baseline (all block
// totals 0) with one block term exchanged and the split terms of two nodes and
// their groups added; the baseline and every block and group term are
// computed once per sample, then each pair costs a few additions.
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "results/fit_result.h"
#include "results/predictive_terms.h"

namespace tarvo {

namespace {

// What one sample contributes to every pair's score, precomputed.
struct SampleTerms {
    const SampleState* sample = nullptr;
    // Score of the test graph without edges under this sample.
    double baseline = 0.0;
    // [r][s]: the change of the score when the block total of r and s is 1.
    std::vector<std::vector<double>> block_change;
    // Per node: its split term with test degree 1.
    std::vector<double> node_split;
    // Per group: its split term with test degree 1 and with 2.
    std::vector<double> group_split_one;
    std::vector<double> group_split_two;
};

SampleTerms sample_terms(const SampleState& sample, const std::vector<double>& training_degrees,
                         double f) {
    const int B = sample.num_groups;
    SampleTerms terms;
    terms.sample = &sample;
    terms.block_change.assign(static_cast<std::size_t>(B),
                              std::vector<double>(static_cast<std::size_t>(B), 0.0));
    for (int r = 0; r < B; ++r) {
        for (int s = r; s < B; ++s) {
            const double empty = block_term(sample, r, s, 0.0, f);
            terms.baseline += empty;
            terms.block_change[r][s] = block_term(sample, r, s, 1.0, f) - empty;
            terms.block_change[s][r] = terms.block_change[r][s];
        }
    }
    const double R = split_concentration(sample);
    terms.node_split.assign(training_degrees.size(), 0.0);
    for (std::size_t k = 0; k < training_degrees.size(); ++k) {
        add_node_split_term(terms.node_split[k], training_degrees[k], 1.0, R);
    }
    terms.group_split_one.assign(static_cast<std::size_t>(B), 0.0);
    terms.group_split_two.assign(static_cast<std::size_t>(B), 0.0);
    for (int r = 0; r < B; ++r) {
        const double training_total = group_training_total(sample, r);
        const double n_r = sample.node_counts[r];
        add_group_split_term(terms.group_split_one[r], training_total, 1.0, n_r, R);
        add_group_split_term(terms.group_split_two[r], training_total, 2.0, n_r, R);
    }
    return terms;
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
    std::vector<SampleTerms> terms;
    for (const SampleState& sample : samples) {
        if (!sample.edge_counts.empty()) {
            terms.push_back(sample_terms(sample, training_degrees, f));
        }
    }
    std::vector<double> scores(first.size(), 0.0);
    std::vector<double> per_sample(terms.size(), 0.0);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const int u = first[i];
        const int v = second[i];
        for (std::size_t j = 0; j < terms.size(); ++j) {
            const SampleTerms& t = terms[j];
            const int r = t.sample->partition[u];
            const int s = t.sample->partition[v];
            double ll = t.baseline + t.block_change[r][s] + t.node_split[u] + t.node_split[v];
            ll += r == s ? t.group_split_two[r] : t.group_split_one[r] + t.group_split_one[s];
            per_sample[j] = ll;
        }
        scores[i] = numeric_score(log_mean_exp(per_sample));
    }
    return scores;
}

}  // namespace tarvo
