/*
 * Draws the progress of a fit on standard error by polling atomic counters. report_progress runs
 * report_phase for the warm-up, if there is one, and then for the sampling, so the second line
 * starts only after the first has been closed. Each redraw goes through print_progress_line, whose
 * leading carriage return overwrites the line before.
 */
#include "fit/progress.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace tarvo {

namespace {

// The total is read again at every redraw: rounds of sampling raise it.
void report_phase(const char* label, const std::atomic<int>& done_count,
                  const std::atomic<int>& total_count, const std::atomic<bool>& fit_done) {
    print_progress_line(label, 0, total_count.load());
    // No count is -1, so the first pass always redraws.
    int last = -1;
    int last_total = -1;
    while (true) {
        // sleep_for resumes after a signal for the time that remains.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int count = done_count.load();
        const int total = total_count.load();
        if (count != last || total != last_total) {
            print_progress_line(label, count, total);
        }
        // Tested after the redraw; a fit that stops early also leaves here, and the closing line
        // still shows the full total.
        if (count >= total || fit_done.load()) {
            break;
        }
        last = count;
        last_total = total;
    }
    const int total = total_count.load();
    print_progress_line(label, total, total);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void print_progress_line(const char* label, int count, int total) {
    // 100.0 makes the product a double, so a large count cannot overflow int; 2 of 3 gives 66.
    const int percent = total <= 0 ? 100 : static_cast<int>(count * 100.0 / total);
    char line[128];
    const int length = std::snprintf(line, sizeof line, "\r%-11s%6d / %6d [%3d%%]", label, count, total, percent);
    if (length > 0) {
        std::fwrite(line, 1, static_cast<std::size_t>(length), stderr);
    }
    std::fflush(stderr);
}

void report_progress(ProgressCounters& counters) {
    if (counters.warmup_total > 0) {
        report_phase("Warmup:", counters.warmup_done, counters.warmup_total, counters.done);
    }
    report_phase("Sampling:", counters.sampling_done, counters.sampling_total, counters.done);
}

}  // namespace tarvo
