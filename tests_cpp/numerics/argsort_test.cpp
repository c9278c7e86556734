/*
 * Checks an argsort that returns the indices of a vector from its largest value to its smallest.
 * Inputs without ties are compared with the one possible order, while inputs with ties go through
 * a helper that accepts any order among equal values.
 */
#include "numerics/argsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using tarvo::argsort;

// The result must be a permutation of 0 .. n-1 along which the values never
// increase; the order among equal values is free.
void expect_sorts_non_increasing(const std::vector<int>& values, const std::vector<int>& order) {
    // A wrong size ends the helper here, since the loop below indexes by position in order.
    ASSERT_EQ(order.size(), values.size());
    std::vector<int> sorted_indices = order;
    std::sort(sorted_indices.begin(), sorted_indices.end());
    std::vector<int> identity(values.size());
    std::iota(identity.begin(), identity.end(), 0);
    // Equality with 0 .. n-1 after sorting means that no index is missing or repeated.
    EXPECT_EQ(sorted_indices, identity);
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_GE(values[static_cast<std::size_t>(order[i - 1])],
                  values[static_cast<std::size_t>(order[i])])
            << "position " << i;
    }
}

TEST(Argsort, DistinctValuesHaveOneOrder) {
    const struct {
        std::vector<int> values;
        std::vector<int> expected;
    } cases[] = {
        {{}, {}},
        {{4}, {0}},
        {{3, 1, 2}, {0, 2, 1}},
        {{-5, 10, 0, 7}, {1, 3, 2, 0}},
        {{1, 2, 3, 4}, {3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size=" + std::to_string(c.values.size()));
        EXPECT_EQ(argsort(c.values), c.expected);
    }
}

TEST(Argsort, TiesInAnyOrder) {
    const std::vector<int> values = {2, 5, 2, 5, 9};
    const std::vector<int> order = argsort(values);
    expect_sorts_non_increasing(values, order);
    // The 9 at index 4 is the unique maximum, so the first place is fixed despite the ties behind
    // it.
    EXPECT_EQ(order[0], 4);

    std::mt19937 g(12);
    std::uniform_int_distribution<int> small(-3, 3);
    // With 500 draws from seven possible values, ties are certain.
    std::vector<int> many(500);
    for (int& v : many) {
        v = small(g);
    }
    expect_sorts_non_increasing(many, argsort(many));
}

}  // namespace
