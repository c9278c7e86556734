#pragma once

#include <vector>

#include "results/sample_state.h"

namespace tarvo {

// The factors of a sample's posterior predictive score that both the scoring
// of a test graph (posterior_predictive.cpp) and the scoring of single
// candidate links (edge_scores.cpp) use. Each adds its term to `ll` in place,
// so that every caller accumulates in one and the same order.

// The predictive distribution of the test weight between groups r <= s: the
// negative binomial (gamma-Poisson posterior predictive) whose mean is the
// training-updated block rate scaled by f and whose size is the training
// count plus the prior concentration.
struct BlockPredictive {
    double mean;
    double size;
};
BlockPredictive block_predictive(const SampleState& sample, int r, int s, double f);

// The same between two groups r != s given by their sizes and training count,
// which is all it depends on.
BlockPredictive between_block_predictive(const SampleState& sample, double n_r, double n_s,
                                         double count, double f);

// ln P(t) of the test weight t between groups r <= s under block_predictive.
double block_term(const SampleState& sample, int r, int s, double t, double f);

// The degree-correction concentration used for the degree split, raised to
// its floor.
double split_concentration(const SampleState& sample);

// Per node of a group: the Dirichlet-multinomial weight of its test degree U
// given its training degree S (uniform split for a very large R).
void add_node_split_term(double& ll, double training_degree, double test_degree, double R);

// Per group: the normaliser of the split of the group's test degree D over
// its n_r nodes, given the group's training total E.
void add_group_split_term(double& ll, double training_total, double test_total, double n_r,
                          double R);

// The summed training count of group r (a row of the sample's edge counts).
double group_training_total(const SampleState& sample, int r);

// The scale f of the expected test weight when the caller gives none: the
// ratio of the test weight (the summed test degrees, halved) to the training
// weight of the first sample. Throws std::runtime_error when it cannot be
// derived.
double default_scale(const std::vector<SampleState>& samples, double summed_test_degrees);

// ln of the mean of e^x over `log_values` (ln of their sum through
// log_sum_exp, less ln of their count); NaN when empty.
double log_mean_exp(const std::vector<double>& log_values);

// `score` when it is a number; throws std::invalid_argument otherwise (a
// sample whose density or concentration gives the test edges no
// probability), so that a held-out score and an edge score refuse alike.
double numeric_score(double score);

}  // namespace tarvo
