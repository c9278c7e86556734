/*
 * Compares what the progress reporter writes to stderr with exact text. print_progress_line is
 * checked one line at a time, and report_progress first on the test's own thread with counters
 * that no longer move, then on a second thread while the test advances them. The counters are the
 * only link between the reporter and the fit: totals are set before it starts, the done counts
 * grow, and the done flag tells it to leave.
 */
#include "fit/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using tarvo::print_progress_line;
using tarvo::ProgressCounters;
using tarvo::report_progress;

// One call of print_progress_line and the exact bytes it must write. The expected text opens with
// a carriage return, which puts each line over the previous one on a terminal, and has no newline.
struct LineCase {
    const char* id;
    const char* label;
    int count;
    int total;
    const char* expected;
};

class ProgressLine : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLine, WrittenByteForByte) {
    const LineCase& c = GetParam();
    testing::internal::CaptureStderr();
    print_progress_line(c.label, c.count, c.total);
    // GetCapturedStderr also ends the capture. GoogleTest allows one capture of a stream at a
    // time, so each CaptureStderr needs this counterpart before the next one starts.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLine,
    testing::Values(
        LineCase{"quarter", "Warmup:", 50, 200, "\rWarmup:        50 /    200 [ 25%]"},
        LineCase{"start", "Sampling:", 0, 12, "\rSampling:       0 /     12 [  0%]"},
        LineCase{"complete", "Sampling:", 12, 12, "\rSampling:      12 /     12 [100%]"},
        LineCase{"zero_total", "Warmup:", 0, 0, "\rWarmup:         0 /      0 [100%]"},
        LineCase{"negative_total", "Warmup:", 3, -1, "\rWarmup:         3 /     -1 [100%]"},
        LineCase{"one_third_truncated", "Sampling:", 1, 3, "\rSampling:       1 /      3 [ 33%]"},
        LineCase{"two_thirds_truncated", "Sampling:", 2, 3, "\rSampling:       2 /      3 [ 66%]"},
        LineCase{"just_below_full", "Sampling:", 999999, 1000000,
                 "\rSampling:  999999 / 1000000 [ 99%]"},
        LineCase{"seven_digits_in_full", "Warmup:", 1234567, 2000000,
                 "\rWarmup:    1234567 / 2000000 [ 61%]"},
        // count * 100 is formed in double: no int overflow.
        LineCase{"largest_counts", "Sampling:", INT_MAX, INT_MAX,
                 "\rSampling:  2147483647 / 2147483647 [100%]"},
        LineCase{"long_label", "A label longer", 1, 2, "\rA label longer     1 /      2 [ 50%]"}),
    [](const testing::TestParamInfo<LineCase>& param_info) {
        return std::string(param_info.param.id);
    });

// Builds the expected text of one progress line for the threaded test, independently of
// print_progress_line. The table above pins the same layout, so a change of format has to be made
// in both places.
std::string line(const char* label, int count, int total) {
    char buffer[128];
    // A total of zero or less counts as complete, which also avoids the division. The cast cuts
    // off the fraction: 7 of 1000 is 0.7 and shows as 0, and 100 appears only once count reaches
    // total.
    const int percent = total <= 0 ? 100 : static_cast<int>(count * 100.0 / total);
    // The widths are minimums: the label is padded to 11 characters and each number to 6, and
    // longer ones push the rest of the line to the right.
    std::snprintf(buffer, sizeof buffer, "\r%-11s%6d / %6d [%3d%%]", label, count, total, percent);
    return buffer;
}

struct ReportCase {
    const char* id;
    int warmup_total;
    int warmup_done;
    int sampling_total;
    int sampling_done;
    bool done;
    const char* expected;
};

class ProgressReport : public testing::TestWithParam<ReportCase> {};

// Each phase prints its opening line, one poll's line and the closing line at
// 100 percent with a newline; the poll leaves at once because the phase is
// complete or the fit is already done.
TEST_P(ProgressReport, PhasesOpenPollAndCloseAtFullPercent) {
    const ReportCase& c = GetParam();
    // Everything is set before the call because report_progress runs on this thread and nothing
    // can advance the counters meanwhile. A new case therefore needs each phase complete or done
    // set, or the call would keep waiting.
    ProgressCounters counters;
    counters.warmup_total = c.warmup_total;
    counters.warmup_done = c.warmup_done;
    counters.sampling_total = c.sampling_total;
    counters.sampling_done = c.sampling_done;
    counters.done = c.done;
    testing::internal::CaptureStderr();
    report_progress(counters);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, ProgressReport,
    testing::Values(
        ReportCase{"both_phases_complete", 4, 4, 6, 6, false,
                   "\rWarmup:         0 /      4 [  0%]"
                   "\rWarmup:         4 /      4 [100%]"
                   "\rWarmup:         4 /      4 [100%]\n"
                   "\rSampling:       0 /      6 [  0%]"
                   "\rSampling:       6 /      6 [100%]"
                   "\rSampling:       6 /      6 [100%]\n"},
        ReportCase{"no_burn_in_no_warmup_line", 0, 0, 3, 3, false,
                   "\rSampling:       0 /      3 [  0%]"
                   "\rSampling:       3 /      3 [100%]"
                   "\rSampling:       3 /      3 [100%]\n"},
        // Left because the fit is done: the closing lines still show the totals.
        ReportCase{"done_before_completion", 5, 2, 10, 0, true,
                   "\rWarmup:         0 /      5 [  0%]"
                   "\rWarmup:         2 /      5 [ 40%]"
                   "\rWarmup:         5 /      5 [100%]\n"
                   "\rSampling:       0 /     10 [  0%]"
                   "\rSampling:       0 /     10 [  0%]"
                   "\rSampling:      10 /     10 [100%]\n"}),
    [](const testing::TestParamInfo<ReportCase>& param_info) {
        return std::string(param_info.param.id);
    });

// The reporter follows the counters while they advance and stops within
// about one polling interval of `done`.
TEST(FitThreadsReporter, FollowsCountersAndLeavesSoonAfterDone) {
    ProgressCounters counters;
    counters.warmup_total = 2;
    counters.sampling_total = 1000;
    testing::internal::CaptureStderr();
    // std::thread copies its arguments, so std::ref is needed for the reporter to read the very
    // counters this test changes. They must outlive the thread, which the join below ensures.
    std::thread reporter(report_progress, std::ref(counters));
    counters.warmup_done.fetch_add(2);
    // 250 ms is longer than two polling intervals of 100 ms, so the reporter has time to print a
    // count before the next change.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    counters.sampling_done.fetch_add(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Taken just before the flag is set, so that the measured time covers the reporter's last wait
    // and its closing line.
    const auto stop = std::chrono::steady_clock::now();
    counters.done.store(true);
    // Joined before the capture is read, otherwise the closing line might still be missing from
    // the output.
    reporter.join();
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
    const std::string output = testing::internal::GetCapturedStderr();

    EXPECT_LT(waited, 0.35);  // one 100 ms interval plus scheduling slack
    // The warm-up finished before the first poll.
    const std::string warmup =
        line("Warmup:", 0, 2) + line("Warmup:", 2, 2) + line("Warmup:", 2, 2) + "\n";
    EXPECT_EQ(output.substr(0, warmup.size()), warmup);
    EXPECT_NE(output.find(line("Sampling:", 7, 1000)), std::string::npos) << output;
    const std::string closing = line("Sampling:", 1000, 1000) + "\n";
    // Stops the test when the output is too short: the unsigned subtraction below would wrap
    // around and substr would throw std::out_of_range.
    ASSERT_GE(output.size(), closing.size());
    EXPECT_EQ(output.substr(output.size() - closing.size()), closing);
    // One line per change of the counter: 0 opening, 0 first poll, 7, close.
    std::size_t sampling_lines = 0;
    for (std::size_t at = output.find("\rSampling:"); at != std::string::npos;
         at = output.find("\rSampling:", at + 1)) {
        ++sampling_lines;
    }
    // About five polls fit into the two waits, so a reporter that printed at each poll, changed or
    // not, would exceed four lines. It is an upper bound because the number of polls depends on
    // scheduling.
    EXPECT_LE(sampling_lines, 4u) << output;
}

}  // namespace
