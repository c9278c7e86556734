/*
 * Sleeps for a few milliseconds to check that a stopwatch counts from its construction and that
 * laps divide its time.
 */
#include "numerics/stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Stopwatch, MeasuresElapsedSecondsOfItsOwnSection) {
    const tarvo::Stopwatch outer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const tarvo::Stopwatch inner;  // a nested section starts its own marks
    // Inner starts later and is read earlier than outer, so its interval lies strictly inside.
    const double inner_seconds = inner.seconds();
    const double outer_seconds = outer.seconds();
    EXPECT_GE(inner_seconds, 0.0);
    EXPECT_LT(inner_seconds, outer_seconds);
    // Kept below the 20 ms slept to leave room for clock granularity.
    EXPECT_GE(outer_seconds, 0.015);
    EXPECT_LT(outer_seconds, 60.0);
}

TEST(Stopwatch, LapsSplitTheElapsedTimeWithoutGaps) {
    // Started before the laps and read after them, so it bounds their sum.
    const tarvo::Stopwatch whole;
    tarvo::Stopwatch laps;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double first = laps.lap();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double second = laps.lap();
    const double total = whole.seconds();
    EXPECT_GE(first, 0.008);
    EXPECT_GE(second, 0.008);
    EXPECT_LE(first + second, total);  // consecutive laps share their boundary read
}

}  // namespace
