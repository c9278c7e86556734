#pragma once

#include <limits>

namespace tarvo_test {

// Densities and concentrations of the block shares, for tests of the kept
// shares: ordinary values, a change of one side at a time, the Poisson switch,
// zero densities and extremes; the last row returns to the first.
struct BlockParameters {
    double density_in, concentration_in, density_out, concentration_out;
};

inline constexpr BlockParameters kBlockParameters[] = {
    {0.3, 1.5, 0.01, 0.7},
    {0.3, 1.5, 0.02, 0.7},
    {0.5, 1.5, 0.02, 0.7},
    {0.5, 2e12, 0.02, 0.0},
    {0.4, std::numeric_limits<double>::infinity(), 3e-5, 5e12},
    {0.0, 0.3, 0.0, 1.0},
    {std::numeric_limits<double>::infinity(), 0.3, 1e-300, 3.0},
    {0.3, 1.5, 0.01, 0.7},
};

}  // namespace tarvo_test
