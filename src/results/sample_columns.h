#pragma once

#include <cstddef>

#include "results/sample_state.h"

namespace tarvo {

// The values a real column of a record may hold: description lengths and
// their terms any (NaN included), densities, variations and degree
// corrections non-negative finite numbers, and concentrations non-negative
// numbers or infinity (the Poisson limit).
enum class ColumnRange { any, non_negative_finite, non_negative };

// One scalar field of a sample record. Exactly one of `whole` and `real` is
// set. This one table drives the sample table handed to Python, the pickled
// and saved columns, the check of the values read back and the copying of
// records when results are pooled.
struct SampleColumn {
    const char* name;
    int SampleState::*whole;
    double SampleState::*real;
    ColumnRange range;
    // Shown in the table of samples (FitResult.samples_df); the others are
    // kept for scoring held-out edges and for saving.
    bool in_samples_table;
    // Absent from the states of results saved before the column existed,
    // which read it as 0.
    bool added_later = false;
};

// In the order of the table of samples; the sequences of a record
// (partition, node_counts, edge_counts) are not columns.
inline constexpr SampleColumn kSampleColumns[] = {
    {"chain_id", &SampleState::chain_id, nullptr, ColumnRange::any, true},
    {"description_length", nullptr, &SampleState::description_length, ColumnRange::any, true},
    {"num_groups", &SampleState::num_groups, nullptr, ColumnRange::any, true},
    {"density_in", nullptr, &SampleState::density_in, ColumnRange::non_negative_finite, true},
    {"density_out", nullptr, &SampleState::density_out, ColumnRange::non_negative_finite, true},
    {"variation_in", nullptr, &SampleState::variation_in, ColumnRange::non_negative_finite, true},
    {"variation_out", nullptr, &SampleState::variation_out, ColumnRange::non_negative_finite, true},
    {"degree_correction", nullptr, &SampleState::degree_correction,
     ColumnRange::non_negative_finite, true},
    {"H_b", nullptr, &SampleState::H_b, ColumnRange::any, true},
    {"H_M", nullptr, &SampleState::H_M, ColumnRange::any, true},
    {"H_k", nullptr, &SampleState::H_k, ColumnRange::any, true},
    {"H_A_G_k_M_b", nullptr, &SampleState::H_A_G_k_M_b, ColumnRange::any, true},
    {"H_A_G_b", nullptr, &SampleState::H_A_G_b, ColumnRange::any, true},
    {"concentration_in", nullptr, &SampleState::concentration_in, ColumnRange::non_negative, false},
    {"concentration_out", nullptr, &SampleState::concentration_out,
     ColumnRange::non_negative, false},
    {"degree_correction_concentration", nullptr, &SampleState::degree_correction_concentration,
     ColumnRange::non_negative, false},
    {"H_W_b", nullptr, &SampleState::H_W_b, ColumnRange::any, false, true},
};

inline constexpr std::size_t kNumSampleColumns = std::size(kSampleColumns);

}  // namespace tarvo
