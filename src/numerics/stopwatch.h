#pragma once

#include <chrono>

namespace tarvo {

// Wall-clock seconds since construction, from the system clock's nanosecond
// ticks. Each timed section owns its own stopwatch, so nested sections never
// disturb each other's marks.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::system_clock::now()) {}
    // A stopwatch that has not read the clock; lap() starts it.
    struct Unstarted {};
    explicit Stopwatch(Unstarted) : start_() {}

    double seconds() const { return seconds_until(std::chrono::system_clock::now()); }

    // Seconds since construction or the previous lap; the same clock read
    // starts the next lap.
    double lap() {
        const auto now = std::chrono::system_clock::now();
        const double elapsed = seconds_until(now);
        start_ = now;
        return elapsed;
    }

private:
    double seconds_until(std::chrono::system_clock::time_point end) const {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start_).count();
        return static_cast<double>(ns) / 1e9;
    }

    std::chrono::system_clock::time_point start_;
};

}  // namespace tarvo
