#pragma once

#include <functional>
#include <optional>

#include <pybind11/pybind11.h>

namespace tarvo::bindings {

// The should_stop of native work that runs without the interpreter lock: it
// takes the lock briefly and runs Python's signal handlers. When one raises
// (KeyboardInterrupt on Ctrl-C) the error is kept in `raised`, to be raised
// again once the work has stopped, and the answer is true, as it is from then
// on without asking again.
inline std::function<bool()> signal_poll(std::optional<pybind11::error_already_set>& raised) {
    return [&raised] {
        pybind11::gil_scoped_acquire acquire;
        if (raised.has_value()) {
            return true;
        }
        if (PyErr_CheckSignals() == 0) {
            return false;
        }
        raised.emplace();
        return true;
    };
}

}  // namespace tarvo::bindings
