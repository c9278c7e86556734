/*
 * Turns raw generator outputs into uniform doubles, bounded integers and normal deviates. The
 * integer and normal draws may reject and redraw, so the number of outputs a call consumes can
 * vary. Changing the number or order of draws shifts everything later taken from the same
 * generator.
 */
#include "numerics/random.h"

#include <cmath>

namespace tarvo {

namespace {

constexpr double kTwoPow32 = 4294967296.0;
constexpr double kTwoPowMinus64 = 1.0 / (kTwoPow32 * kTwoPow32);
constexpr double kBelowOne = 0.9999999999999999;  // 1 - 2^-53

// The two-output conversion into [0, 1) shared by uniform and normal draws.
double canonical(Rng& rng) {
    const double w1 = static_cast<double>(rng());
    const double w2 = static_cast<double>(rng());
    double c = (w1 + w2 * kTwoPow32) * kTwoPowMinus64;
    if (c >= 1.0) {
        c = kBelowOne;
    }
    return c;
}

}  // namespace

double uniform_random(Rng& rng) {
    const double a = 0.0;
    const double b = 1.0;
    return (b - a) * canonical(rng) + a;
}

int uniform_int(Rng& rng, int lo, int hi) {
    // Computed in 64 bits because the full int range has 2^32 values, which would wrap to 0 in 32
    // bits.
    const std::uint64_t n =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - static_cast<std::int64_t>(lo)) + 1;
    std::uint32_t offset = 0;
    if (n == (std::uint64_t{1} << 32)) {
        offset = static_cast<std::uint32_t>(rng());
    } else {
        const std::uint32_t range = static_cast<std::uint32_t>(n);
        std::uint64_t product = static_cast<std::uint64_t>(rng()) * range;
        std::uint32_t low = static_cast<std::uint32_t>(product);
        if (low < range) {
            // Unsigned negation gives 2^32 - range, so this is 2^32 mod range, for example 4 when
            // range is 6. Redrawing low words below it leaves each result equally many products.
            const std::uint32_t threshold = static_cast<std::uint32_t>(-range) % range;
            while (low < threshold) {
                product = static_cast<std::uint64_t>(rng()) * range;
                low = static_cast<std::uint32_t>(product);
            }
        }
        offset = static_cast<std::uint32_t>(product >> 32);
    }
    return static_cast<int>(static_cast<std::int64_t>(lo) + offset);
}

double standard_normal(Rng& rng) {
    double x = 0.0;
    double y = 0.0;
    double r2 = 0.0;
    do {
        x = 2.0 * canonical(rng) - 1.0;
        y = 2.0 * canonical(rng) - 1.0;
        // The origin is redrawn as well, since log(r2) / r2 has no finite value there.
        r2 = y * y + x * x;
    } while (r2 > 1.0 || r2 == 0.0);
    return y * std::sqrt(-2.0 * std::log(r2) / r2);
}

}  // namespace tarvo
