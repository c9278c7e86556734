/*
 * Guards incrementally updated values against drift by throwing on a mismatch. With the check
 * disabled the recomputed value is still returned.
 */
#include "numerics/value_check.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "numerics/inconsistent_state.h"

namespace tarvo {

double value_check(double actual, double tracked, double tolerance, bool enabled,
                   const std::string& name, double magnitude) {
    // The larger bound applies: tolerance 1e-6, actual 5000 and magnitude 1e10 give 0.005 and
    // 0.01, so 0.01 is used.
    const double effective_tolerance =
        std::max(std::fabs(actual) > 1.0 ? tolerance * std::fabs(actual) : tolerance,
                 tolerance * kCancellationShare * magnitude);
    if (enabled) {
        // NaN needs its own tests because a comparison with it is false.
        const bool mismatch = std::isnan(actual) || std::isnan(tracked) ||
                              std::fabs(actual - tracked) > effective_tolerance;
        if (mismatch) {
            std::ostringstream message;
            message << "Error: " << name << " does not match the actual value.\n"
                    << name << ": " << tracked << ", " << name << "_actual: " << actual;
            throw InconsistentState(message.str());
        }
    }
    return actual;
}

}  // namespace tarvo
