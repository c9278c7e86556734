#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace tarvo {

// Runs task(0), ..., task(count - 1) on up to `threads` threads (the calling
// thread among them) and returns the results in index order. Tasks are taken
// in index order from a shared counter, so which thread runs which task varies
// from call to call; a task must therefore depend on its index alone for the
// results to be the same for any number of threads. When tasks throw, the
// exception of the lowest index is rethrown once every thread has finished;
// the other tasks still run to their end unless they watch a stop flag.
template <typename Task>
auto parallel_runs(int count, int threads, const Task& task) -> std::vector<decltype(task(0))> {
    using Result = decltype(task(0));
    std::vector<std::optional<Result>> results(static_cast<std::size_t>(std::max(count, 0)));
    std::vector<std::exception_ptr> failures(results.size());
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
            try {
                results[static_cast<std::size_t>(k)].emplace(task(k));
            } catch (...) {
                failures[static_cast<std::size_t>(k)] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    const int helper_count = std::min(threads, count) - 1;
    for (int t = 0; t < helper_count; ++t) {
        helpers.emplace_back(work);
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    std::vector<Result> out;
    out.reserve(results.size());
    for (std::optional<Result>& result : results) {
        out.push_back(std::move(*result));
    }
    return out;
}

}  // namespace tarvo
