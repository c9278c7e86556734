#pragma once

#include <array>
#include <cstdint>

namespace tarvo {

// The continuous parameters that random-walk moves change.
enum class ContinuousParameter : int {
    density_in,
    density_out,
    variation_in,
    variation_out,
    degree_correction,
};
inline constexpr int kNumContinuousParameters = 5;
// Their names, in the order above.
inline constexpr const char* kContinuousParameterNames[kNumContinuousParameters] = {
    "density_in", "density_out", "variation_in", "variation_out", "degree_correction"};

// The fixed steps a chain takes unless it tunes them.
inline constexpr double kDefaultDensityStep = 0.05;
inline constexpr double kDefaultVariationStep = 0.05;

// Step sizes of the random-walk parameter moves, one per parameter, with the
// acceptance counts that tune them during warm-up.
//
// A step is the standard deviation of a normal move, reflected into [0, 1]:
// on the scale of the Exp(1) distribution function for a density, on its own
// scale for a variation or the degree correction. One step for every density serves a
// dense within-group block and a sparse between-group block alike only
// poorly: a between-group density of 1e-4 has a posterior width near 1e-5,
// so a step of 0.05 is accepted about once in a thousand and that density
// (and with it the description length) decorrelates over tens of sweeps.
// Tuning each step towards an acceptance rate near 0.44, the rate that suits
// a one-dimensional random walk, fixes that. Steps change only when `adapt`
// is called, so a chain that never calls it keeps its fixed steps, and a
// chain that stops calling it (after warm-up) is an ordinary Metropolis chain
// again.
class ParameterSteps {
public:
    ParameterSteps(double density_step = kDefaultDensityStep,
                   double variation_step = kDefaultVariationStep);

    double step(ContinuousParameter parameter) const {
        return steps_[static_cast<int>(parameter)];
    }

    // Counts one proposal of `parameter`; O(1), no allocation.
    void count(ContinuousParameter parameter, bool accepted) {
        const int k = static_cast<int>(parameter);
        ++proposed_[k];
        accepted_[k] += accepted ? 1 : 0;
    }

    // One Robbins-Monro step per parameter proposed since the last call:
    // log(step) moves by (acceptance rate - kTargetAcceptance) / sqrt(round),
    // within [kMinimumStep, kMaximumStep]; the counts start again.
    void adapt();

    static constexpr double kTargetAcceptance = 0.44;
    static constexpr double kMinimumStep = 1e-12;
    static constexpr double kMaximumStep = 0.5;

private:
    std::array<double, kNumContinuousParameters> steps_;
    std::array<std::int64_t, kNumContinuousParameters> proposed_{};
    std::array<std::int64_t, kNumContinuousParameters> accepted_{};
    int rounds_ = 0;
};

}  // namespace tarvo
