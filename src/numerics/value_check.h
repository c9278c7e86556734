#pragma once

#include <string>

namespace tarvo {

// Compares a value recomputed from scratch (`actual`) with the value kept
// up to date incrementally (`tracked`). The tolerance is relative when
// |actual| > 1 and absolute otherwise; a NaN on either side always fails.
//
// `magnitude` is the size of the largest terms that `actual` sums (0 for a
// value that is no such sum). A sum of large terms that nearly cancel keeps
// the rounding errors of its terms, which no tolerance on the sum itself
// covers, so the tolerance is never below tolerance * kCancellationShare *
// magnitude: with the tolerance of 1e-6 that allows about ten thousand
// roundings at the largest term's size, and still catches a count that is off
// by one.
//
// When `enabled`, a failure throws InconsistentState with the message
// "Error: <name> does not match the actual value.\n<name>: <tracked>,
// <name>_actual: <actual>". Returns `actual`.
double value_check(double actual, double tracked, double tolerance, bool enabled,
                   const std::string& name, double magnitude = 0.0);

inline constexpr double kCancellationShare = 1e-6;

}  // namespace tarvo
