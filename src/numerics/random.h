#pragma once

#include <cstdint>
#include <random>

namespace tarvo {

// The generator behind every random decision: 32-bit MT19937 with the
// standard seeding. Each chain owns its own, so a chain's stream depends on its
// seed alone, whichever thread runs it and whatever other chains do.
using Rng = std::mt19937;

// Uniform double in [0, 1) from exactly two outputs w1, w2:
// (w1 + w2 * 2^32) * 2^-64, clamped to 1 - 2^-53 when rounding reaches 1.
double uniform_random(Rng& rng);

// Uniform integer in [lo, hi] (requires lo <= hi) by Lemire's nearly
// divisionless multiply-and-reject method on 32-bit outputs.
int uniform_int(Rng& rng, int lo, int hi);

// Standard normal deviate by Marsaglia's polar method. No second deviate is
// cached between calls: every call starts from fresh draws.
double standard_normal(Rng& rng);

}  // namespace tarvo
