#pragma once

#include <atomic>

namespace tarvo {

// Progress of one fit, shared by the fit driver, its chains and the reporter.
// Chains only increment the counters; only the fit driver sets `done`.
struct ProgressCounters {
    std::atomic<int> warmup_total{0};
    std::atomic<int> warmup_done{0};
    // Grows as rounds of sampling are added.
    std::atomic<int> sampling_total{0};
    std::atomic<int> sampling_done{0};
    std::atomic<bool> done{false};
};

// Writes "\r<label><count> / <total> [<percent>%]" to standard error in one
// piece and flushes; no newline. The label is padded to 11 characters, the
// numbers to 6 and the percentage (truncated; 100 for total <= 0) to 3.
void print_progress_line(const char* label, int count, int total);

// Body of the reporter thread: redraws a warm-up line (when there is burn-in)
// and then a sampling line every 100 ms until each phase completes or the fit
// is done, closing each phase at 100 percent with a newline.
void report_progress(ProgressCounters& counters);

}  // namespace tarvo
