#pragma once

#include <string>

namespace tarvo {

// Compares a value recomputed from scratch (`actual`) with the value kept
// up to date incrementally (`tracked`). The tolerance is relative when
// |actual| > 1 and absolute otherwise; a NaN on either side always fails.
// When `enabled`, a failure writes the mismatch to standard error and ends the
// process. Returns `actual`.
double value_check(double actual, double tracked, double tolerance, bool enabled,
                   const std::string& name);

}  // namespace tarvo
