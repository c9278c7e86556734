/*
 * Checks that a cache of block shares returns the same bits as computing the shares directly, both
 * within one group and between two. Exact equality is asked for, so a cached value that differs
 * only by rounding fails.
 */
#include "model/block_share_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mcmc/block_parameters.h"
#include "model/shares.h"
#include "numerics/same_bits.h"

namespace {

using namespace tarvo;

TEST(BlockShareCache, SameBitsAsTheSharesAcrossParameterChanges) {
    // One cache outlives every parameter set, so a value left over from the previous set would
    // show up as a mismatch after set_parameters.
    BlockShareCache cache;
    for (const tarvo_test::BlockParameters& p : tarvo_test::kBlockParameters) {
        cache.set_parameters(p.density_in, p.concentration_in, p.density_out, p.concentration_out);
        // Sizes that collide in the table and sizes that repeat.
        for (const int n_r : {0, 1, 3, 4096, 3, 70000}) {
            for (const int n_s : {1, 3, 5000}) {
                // Odd counts and the negative -2 must also agree with the direct functions, bit
                // for bit.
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
