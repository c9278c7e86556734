#pragma once

#include <cstddef>

#include "results/sample_state.h"

namespace tarvo {

// One scalar field of a sample record. Exactly one of `whole` and `real` is
// set. This one table drives the sample table handed to Python, the pickled
// and saved columns and the copying of records when results are pooled.
struct SampleColumn {
    const char* name;
    int SampleState::*whole;
    double SampleState::*real;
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
    {"chain_id", &SampleState::chain_id, nullptr, true},
    {"description_length", nullptr, &SampleState::description_length, true},
    {"num_groups", &SampleState::num_groups, nullptr, true},
    {"density_in", nullptr, &SampleState::density_in, true},
    {"density_out", nullptr, &SampleState::density_out, true},
    {"variation_in", nullptr, &SampleState::variation_in, true},
    {"variation_out", nullptr, &SampleState::variation_out, true},
    {"degree_correction", nullptr, &SampleState::degree_correction, true},
    {"H_b", nullptr, &SampleState::H_b, true},
    {"H_M", nullptr, &SampleState::H_M, true},
    {"H_k", nullptr, &SampleState::H_k, true},
    {"H_A_G_k_M_b", nullptr, &SampleState::H_A_G_k_M_b, true},
    {"H_A_G_b", nullptr, &SampleState::H_A_G_b, true},
    {"concentration_in", nullptr, &SampleState::concentration_in, false},
    {"concentration_out", nullptr, &SampleState::concentration_out, false},
    {"degree_correction_concentration", nullptr, &SampleState::degree_correction_concentration,
     false},
    {"H_W_b", nullptr, &SampleState::H_W_b, false, true},
};

inline constexpr std::size_t kNumSampleColumns = std::size(kSampleColumns);

}  // namespace tarvo
