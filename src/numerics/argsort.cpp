/*
 * Sorts positions instead of values: for {3, 9, 5} the index list 0, 1, 2 becomes 1, 2, 0.
 */
#include "numerics/argsort.h"

#include <algorithm>
#include <numeric>

namespace tarvo {

std::vector<int> argsort(const std::vector<int>& values) {
    std::vector<int> indices(values.size());
    std::iota(indices.begin(), indices.end(), 0);
    std::sort(indices.begin(), indices.end(), [&values](int a, int b) {
        return values[static_cast<std::size_t>(a)] > values[static_cast<std::size_t>(b)];
    });
    return indices;
}

}  // namespace tarvo
