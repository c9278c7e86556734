/*
 * Checks that BlockShareCache returns the very bits of block_within_share and block_between_share.
 * A single cache lives through all parameter rows, each set with set_parameters before the
 * queries, so a share kept from an earlier row would show up as a mismatch.
 */
#include "mcmc/block_share_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "mcmc/shares.h"
#include "numerics/same_bits.h"

namespace {

using namespace tarvo;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BlockShareCache, SameBitsAsTheSharesAcrossParameterChanges) {
    struct Parameters {
        double density_in, concentration_in, density_out, concentration_out;
    };
    // The second row changes only density_out and the third only density_in, so each side must be
    // renewed without the other changing. The last row repeats the first, after other settings
    // have been in use.
    const Parameters parameters[] = {
        {0.3, 1.5, 0.01, 0.7},  {0.3, 1.5, 0.02, 0.7}, {0.5, 1.5, 0.02, 0.7},
        {0.5, 2e12, 0.02, 0.0}, {0.0, 0.3, 0.0, 1.0},  {kInf, 0.3, 1e-300, 3.0},
        {0.3, 1.5, 0.01, 0.7},
    };
    BlockShareCache cache;
    for (const Parameters& p : parameters) {
        cache.set_parameters(p.density_in, p.concentration_in, p.density_out, p.concentration_out);
        // Sizes that collide in the table and sizes that repeat.
        for (const int n_r : {0, 1, 3, 4096, 3, 70000}) {
            for (const int n_s : {1, 3, 5000}) {
                // The counts include 0 and a negative one: the cache has to agree with the direct
                // functions there too.
                for (const int count : {0, 1, 2, 3, 8, 5000, -2}) {
                    SCOPED_TRACE("n_r=" + std::to_string(n_r) + " n_s=" + std::to_string(n_s) +
                                 " count=" + std::to_string(count));
                    expect_same_bits(cache.within(count, n_r),
                                     block_within_share(count, n_r, p.density_in,
                                                        p.concentration_in));
                    expect_same_bits(cache.between(count, n_r, n_s),
                                     block_between_share(count, n_r, n_s, p.density_out,
                                                         p.concentration_out));
                }
            }
        }
    }
}

}  // namespace
