#pragma once

#include <chrono>

namespace tarvo {

// Wall-clock seconds since construction, from the system clock's nanosecond
// ticks. Each timed section owns its own stopwatch, so nested sections never
// disturb each other's marks.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::system_clock::now()) {}

    double seconds() const {
        const auto end = std::chrono::system_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start_).count();
        return static_cast<double>(ns) / 1e9;
    }

private:
    std::chrono::system_clock::time_point start_;
};

}  // namespace tarvo
