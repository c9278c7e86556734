#pragma once

#include <vector>

namespace tarvo {

// Indices 0 .. n-1 ordered by non-increasing value; ties in no fixed order.
std::vector<int> argsort(const std::vector<int>& values);

}  // namespace tarvo
