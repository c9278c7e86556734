#include "numerics/value_check.h"

#include <cmath>
#include <iostream>

#include "numerics/process_exit.h"

namespace tarvo {

double value_check(double actual, double tracked, double tolerance, bool enabled,
                   const std::string& name) {
    const double effective_tolerance =
        std::fabs(actual) > 1.0 ? tolerance * std::fabs(actual) : tolerance;
    if (enabled) {
        const bool mismatch = std::isnan(actual) || std::isnan(tracked) ||
                              std::fabs(actual - tracked) > effective_tolerance;
        if (mismatch) {
            std::cerr << "Error: " << name << " does not match the actual value.\n"
                      << name << ": " << tracked << ", " << name << "_actual: " << actual
                      << "\n";
            exit_with_error();
        }
    }
    return actual;
}

}  // namespace tarvo
