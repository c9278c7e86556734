#pragma once

#include <vector>

#include <pybind11/pybind11.h>

#include "results/chain_move_statistics.h"
#include "results/fit_result.h"

namespace tarvo::bindings {

// The version of the state below; a reader refuses states of a later version.
inline constexpr int kResultStateVersion = 1;

// A FitResult as a dictionary of plain values and numpy arrays, the form in
// which it is pickled and saved:
//   format_version    int
//   num_nodes         int N
//   training_degrees  float64 (N,), or (0,) when never set
//   columns           {name: (S,) int32 or float64 array} for every column of
//                     the sample column table, in its order
//   partitions        int32 (S, N)
//   block_groups      int32 (S,): groups whose counts a sample kept (0: none)
//   node_counts       int32, every sample's node counts end to end
//   edge_counts       int32, every sample's B x B edge counts, row-major, end to end
//   start_columns     {name: (C,) array} like columns, for each chain's start
//   start_partitions  int32 (C, N): each chain's starting partition
//   move_columns      {chain_id: int32, move: list of str, seconds: float64,
//                     proposed: int64, accepted: int64}, (R,) each: one row
//                     per chain and move kind (FitResult::move_statistics)
// States written before chains kept their starts lack the two start entries
// and are read as results without starts, and those written before chains
// kept their move statistics lack move_columns and are read without them;
// readers that predate the entries skip them, so they came without a new
// version.
pybind11::dict result_state(const FitResult& result);

// The move_columns entry of result_state.
pybind11::dict move_statistics_columns(const std::vector<ChainMoveStatistics>& rows);

// The inverse of result_state. Checks every shape, type and label before it
// builds anything, so that no query of the result can read out of bounds;
// raises ValueError (or TypeError for a value of the wrong kind) otherwise,
// and for a state of a later format version.
FitResult result_from_state(const pybind11::dict& state);

}  // namespace tarvo::bindings
