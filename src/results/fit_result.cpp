/*
 * Answers questions about a fit from its stored states: which has the lowest description length,
 * how often two nodes share a group, and summary statistics. The mdl queries go through best_index
 * and read the samples alone, while lowest_state scans the starts as well. Without samples the
 * scalar queries give NaN and mdl_partition an empty vector, but coincidence_matrix throws through
 * require_samples.
 */
#include "results/fit_result.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvo {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

FitResult::FitResult(int num_nodes_arg, std::vector<SampleState> samples_arg)
    : num_nodes(num_nodes_arg), samples(std::move(samples_arg)) {}

void FitResult::set_training_degrees(const std::vector<double>& degrees) {
    // Handing the object its own training_degrees changes nothing, so the copy is skipped.
    if (&degrees != &training_degrees) {
        training_degrees = degrees;
    }
}

void FitResult::require_samples(const char* what) const {
    if (samples.empty()) {
        throw std::invalid_argument(
            std::string("the result holds no samples (its fit was stopped, e.g. by Ctrl-C, "
                        "before the chains kept any), so it has no ") +
            what + "; fit again and let the chains sample");
    }
}

std::uint64_t FitResult::best_index() const {
    std::uint64_t best = 0;
    if (samples.empty()) {
        return best;
    }
    double best_value = samples[0].description_length;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        // The strict comparison keeps the earliest of equal values: lengths 5, 3, 3 give index 1.
        if (samples[k].description_length < best_value) {
            best_value = samples[k].description_length;
            best = k;
        }
    }
    return best;
}

double FitResult::mdl_value() const {
    // best_index answers 0 for an empty result too, so emptiness must be tested before indexing.
    return samples.empty() ? kNaN : samples[best_index()].description_length;
}

std::vector<int> FitResult::mdl_partition() const {
    return samples.empty() ? std::vector<int>{} : samples[best_index()].partition;
}

LowestState FitResult::lowest_state() const {
    LowestState lowest;
    const auto consider = [&lowest](const std::vector<SampleState>& states, bool is_start) {
        for (const SampleState& state : states) {
            const double value = state.description_length;
            // The NaN clause is needed because a number compared with NaN is never smaller: for
            // NaN, 7, 7 it lets the first 7 replace the NaN, and the second 7 then loses the tie.
            if (lowest.state == nullptr ||
                (std::isnan(lowest.state->description_length) && !std::isnan(value)) ||
                value < lowest.state->description_length) {
                // Points into samples or starts, so the answer is valid only while the result
                // lives and those vectors stay unchanged.
                lowest.state = &state;
                lowest.is_start = is_start;
            }
        }
    };
    consider(samples, false);
    consider(starts, true);
    return lowest;
}

std::vector<double> FitResult::coincidence_matrix() const {
    require_samples("coincidence matrix");
    const std::size_t n = static_cast<std::size_t>(num_nodes);
    std::vector<double> m(n * n, 0.0);
    if (n == 0) {
        return m;
    }
    // The weight of one sample: with 4 samples, a pair together in 3 of them ends at 0.75.
    const double x = 1.0 / static_cast<double>(samples.size());
    for (const SampleState& sample : samples) {
        const std::vector<int>& b = sample.partition;
        for (std::size_t i = 0; i < n; ++i) {
            m[i * n + i] += x;
            for (std::size_t j = i + 1; j < n; ++j) {
                // Labels are compared only within one sample, so the same group may carry
                // different labels in different samples.
                if (b[i] == b[j]) {
                    m[i * n + j] += x;
                    m[j * n + i] += x;
                }
            }
        }
    }
    return m;
}

FitSummary FitResult::summary() const {
    FitSummary result;
    result.num_samples = static_cast<std::int64_t>(samples.size());
    // Without this early return the variance would come out as 0 and the best length as infinity
    // instead of NaN.
    if (samples.empty()) {
        result.mean_num_groups = kNaN;
        result.var_num_groups = kNaN;
        result.mean_description_length = kNaN;
        result.best_description_length = kNaN;
        return result;
    }
    double best = std::numeric_limits<double>::infinity();
    double sum_length = 0.0;
    double sum_groups = 0.0;
    double sum_groups_squared = 0.0;
    for (const SampleState& sample : samples) {
        if (sample.description_length < best) {
            best = sample.description_length;
        }
        sum_length += sample.description_length;
        sum_groups += sample.num_groups;
        // The cast makes the product a double, so large group counts cannot overflow an integer.
        sum_groups_squared += static_cast<double>(sample.num_groups) * sample.num_groups;
    }
    const double count = static_cast<double>(samples.size());
    result.mean_num_groups = sum_groups / count;
    // Mean of squares minus squared mean: group counts 2 and 4 give 20 / 2 - 9 = 1.
    const double variance = sum_groups_squared / count - result.mean_num_groups * result.mean_num_groups;
    // Rounding can push the difference slightly below 0 when the counts barely vary.
    result.var_num_groups = variance > 0.0 ? variance : 0.0;
    result.mean_description_length = sum_length / count;
    result.best_description_length = best;
    return result;
}

}  // namespace tarvo
