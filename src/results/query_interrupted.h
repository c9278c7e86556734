#pragma once

// Stopping a long query of a FitResult from outside (Ctrl-C in Python).

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace tarvo {

// Thrown by a long query of a FitResult when its `should_stop` answers true.
struct QueryInterrupted : std::runtime_error {
    QueryInterrupted() : std::runtime_error("the query was interrupted") {}
};

// Asks `should_stop` (when set) once per kStepsBetweenAsks steps of work, about
// a millisecond, and throws QueryInterrupted when it answers true. Counting is
// an addition and a comparison, so a hot loop may report every step it takes;
// asking may take a lock, so it is kept rare.
class StopAsker {
public:
    static constexpr std::size_t kStepsBetweenAsks = std::size_t{1} << 18;

    explicit StopAsker(const std::function<bool()>& should_stop) : should_stop_(should_stop) {}

    void after(std::size_t steps) {
        steps_ += steps;
        if (steps_ >= kStepsBetweenAsks) {
            steps_ = 0;
            if (should_stop_ && should_stop_()) {
                throw QueryInterrupted();
            }
        }
    }

private:
    const std::function<bool()>& should_stop_;
    std::size_t steps_ = 0;
};

}  // namespace tarvo
