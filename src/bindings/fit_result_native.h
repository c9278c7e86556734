#pragma once

#include <utility>

#include "results/fit_result.h"

namespace tarvo::bindings {

// The binding's own type for results handed to Python, so that the Python
// class owns its FitResult outright.
struct FitResultNative : FitResult {
    explicit FitResultNative(FitResult&& result) : FitResult(std::move(result)) {}
};

}  // namespace tarvo::bindings
