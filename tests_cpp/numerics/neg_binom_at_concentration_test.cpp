/*
 * Checks that NegBinomAtConcentration, which is set to one concentration and then asked for many
 * counts and means, reproduces log_neg_binom bit for bit. The caller supplies the logs of the mean
 * and of the mean plus the floored concentration, and may do so only where uses_logs accepts the
 * mean.
 */
#include "numerics/neg_binom_at_concentration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "numerics/same_bits.h"
#include "numerics/log_neg_binom.h"

namespace {

using namespace tarvo;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Concentrations across the floor, ordinary values and the Poisson switch.
const double kConcentrations[] = {0.0, 1e-13, 0.3, 1.0, 2.7, 1e6, 1e12, 2e12, kInf};
// Counts inside and beyond the kept range.
const int kCounts[] = {0, 1, 2, 7, 100, NegBinomAtConcentration::kCachedCounts - 1,
                       NegBinomAtConcentration::kCachedCounts + 3};

TEST(NegBinomAtConcentration, SameBitsAsLogNegBinom) {
    // One object serves all concentrations, so a value kept from the previous r that outlived
    // set_concentration would show up as a mismatch.
    NegBinomAtConcentration terms;
    for (const double r : kConcentrations) {
        terms.set_concentration(r);
        for (const double mean : {1e-9, 0.4, 3.0, 250.0}) {
            // The skip below is allowed only beyond the Poisson switch; without this assertion, a
            // uses_logs that refused too much would quietly empty the test.
            ASSERT_TRUE(terms.uses_logs(mean) || r > kNegBinomPoissonSwitch);
            if (!terms.uses_logs(mean)) {
                continue;
            }
            const double log_mean = std::log(mean);
            // The floored concentration belongs here, not r: at r = 0 the two differ.
            const double log_mean_plus_r = std::log(mean + terms.floored_concentration());
            for (const int k : kCounts) {
                SCOPED_TRACE("r=" + std::to_string(r) + " mean=" + std::to_string(mean) +
                             " k=" + std::to_string(k));
                // Twice: the first call fills the kept values, the second reads them.
                expect_same_bits(terms.log_pmf(k, log_mean, log_mean_plus_r),
                                 log_neg_binom(k, mean, r));
                expect_same_bits(terms.log_pmf(k, log_mean, log_mean_plus_r),
                                 log_neg_binom(k, mean, r));
            }
        }
        EXPECT_FALSE(terms.uses_logs(0.0));
        EXPECT_FALSE(terms.uses_logs(kInf));
        EXPECT_FALSE(terms.uses_logs(std::nan("")));
    }
}

}  // namespace
