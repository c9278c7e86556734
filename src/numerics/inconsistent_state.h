#pragma once

#include <stdexcept>

namespace tarvo {

// Thrown when a value kept up to date step by step no longer matches its
// recomputation from scratch, when a rejected proposal could not be undone,
// or when a parameter left its domain. The object that threw can no longer be
// trusted, but nothing else is affected: the caller decides what to keep (a
// fit keeps the samples recorded before). The message begins with "Error:"
// and names the value and both numbers.
struct InconsistentState : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tarvo
