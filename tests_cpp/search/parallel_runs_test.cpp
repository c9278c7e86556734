#include "search/parallel_runs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The results come back in index order whichever thread ran each task, and
// with no tasks there are no results.
TEST(ParallelRuns, ResultsInIndexOrderForAnyNumberOfThreads) {
    for (const int threads : {1, 2, 5, 64}) {
        for (const int count : {0, 1, 7, 100}) {
            const auto square = [](int k) { return static_cast<long>(k) * k; };
            const std::vector<long> squares = tarvo::parallel_runs(count, threads, square);
            ASSERT_EQ(squares.size(), static_cast<std::size_t>(count));
            for (int k = 0; k < count; ++k) {
                EXPECT_EQ(squares[k], static_cast<long>(k) * k) << threads << " threads";
            }
        }
    }
}

// Of several failing tasks, the one with the lowest index is reported, after
// every task has run.
TEST(ParallelRuns, RethrowsTheFailureOfTheLowestIndex) {
    for (const int threads : {1, 3}) {
        std::vector<int> ran(20, 0);
        try {
            tarvo::parallel_runs(20, threads, [&ran](int k) {
                ran[k] = 1;
                if (k == 4 || k == 11) {
                    throw std::runtime_error("task " + std::to_string(k));
                }
                return k;
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "task 4");
        }
        EXPECT_EQ(ran, std::vector<int>(20, 1));
    }
}

}  // namespace
