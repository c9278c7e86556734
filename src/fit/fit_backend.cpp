#include "fit/fit_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "fit/chain_runner.h"
#include "fit/model_settings.h"
#include "fit/neighbor_maps.h"
#include "fit/progress.h"
#include "fit/sampling_rounds.h"
#include "numerics/print.h"

namespace tarvo {

namespace {

constexpr auto kStopPollInterval = std::chrono::milliseconds(100);

bool fits_int(std::int64_t value) { return value <= std::numeric_limits<int>::max(); }

void validate_schedule(const FitRequest& r) {
    const std::pair<const char*, int> at_least_one[] = {{"sweeps", r.sweeps},
                                                        {"num_chains", r.num_chains},
                                                        {"samples_per_chain", r.samples_per_chain},
                                                        {"thinning", r.thinning}};
    for (const auto& [name, value] : at_least_one) {
        if (value < 1) {
            throw std::invalid_argument(std::string("invalid MCMC schedule parameters: ") + name +
                                        " must be at least 1, got " + std::to_string(value));
        }
    }
    if (r.burn_sweeps < 0) {
        throw std::invalid_argument(
            "invalid MCMC schedule parameters: burn_sweeps must be at least 0, got " +
            std::to_string(r.burn_sweeps));
    }
    if (r.merge_split_size_limit < 0) {
        throw std::invalid_argument("merge_split_size_limit must be at least 0 (0 for no limit), "
                                    "got " +
                                    std::to_string(r.merge_split_size_limit));
    }
    if (r.sequential_split_size < 0) {
        throw std::invalid_argument("sequential_split_size must be at least 0 (0 for none), got " +
                                    std::to_string(r.sequential_split_size));
    }
    if (!(r.anchor_two_step_share >= 0.0 && r.anchor_two_step_share <= 1.0)) {
        throw std::invalid_argument("anchor_two_step_share must be in [0, 1], got " +
                                    format_shortest(r.anchor_two_step_share));
    }
    // The progress totals are counted in int.
    const std::pair<const char*, int> per_chain[] = {{"burn_sweeps", r.burn_sweeps},
                                                     {"samples_per_chain", r.samples_per_chain}};
    for (const auto& [name, value] : per_chain) {
        const std::int64_t total = std::int64_t{value} * r.num_chains;
        if (!fits_int(total)) {
            throw std::invalid_argument(
                std::string("invalid MCMC schedule parameters: ") + name + " x num_chains = " +
                std::to_string(total) + " exceeds the progress counters' range (2**31 - 1)");
        }
    }
}

std::vector<double> weighted_degrees(const NeighborMaps& neighbors) {
    std::vector<double> degrees;
    degrees.reserve(neighbors.size());
    for (const auto& row : neighbors) {
        double degree = 0.0;
        for (const auto& [j, w] : row) {
            degree += w;
        }
        degrees.push_back(degree);
    }
    return degrees;
}

// Sets `done` and joins the reporter however the fit ends.
class ReporterThread {
public:
    ReporterThread(ProgressCounters& counters, bool start) : counters_(counters) {
        if (start) {
            thread_ = std::thread(report_progress, std::ref(counters_));
        }
    }
    ReporterThread(const ReporterThread&) = delete;
    ReporterThread& operator=(const ReporterThread&) = delete;
    ~ReporterThread() { stop(); }

    void stop() {
        counters_.done.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    ProgressCounters& counters_;
    std::thread thread_;
};

// Raises the stop flag and closes the gate between rounds when the call
// leaves. After a failure this makes the chains still running end at their
// next sweep or at the gate, so that the wait for them before the exception
// leaves is short; their samples are discarded anyway.
class StopChainsOnExit {
public:
    StopChainsOnExit(std::atomic<bool>& stop, SamplingRounds& rounds)
        : stop_(stop), rounds_(rounds) {}
    StopChainsOnExit(const StopChainsOnExit&) = delete;
    StopChainsOnExit& operator=(const StopChainsOnExit&) = delete;
    ~StopChainsOnExit() {
        stop_.store(true);
        rounds_.close();
    }

private:
    std::atomic<bool>& stop_;
    SamplingRounds& rounds_;
};

// The progress counters total the samples of all chains in an int.
void add_samples_to_total(ProgressCounters& progress, int more_samples, int num_chains) {
    const std::int64_t total =
        progress.sampling_total.load() + std::int64_t{more_samples} * num_chains;
    if (!fits_int(total)) {
        throw std::invalid_argument(
            "the rounds of sampling would total more samples than the progress counters hold "
            "(2**31 - 1)");
    }
    progress.sampling_total.store(static_cast<int>(total));
}

void check_round(const RoundPlan& plan) {
    if (plan.more_samples < 0 || plan.sweeps < 1) {
        throw std::invalid_argument("a round of sampling needs at least 0 samples and 1 sweep "
                                    "between them, got " +
                                    std::to_string(plan.more_samples) + " and " +
                                    std::to_string(plan.sweeps));
    }
}

}  // namespace

FitResult fit_backend(int num_nodes, const std::vector<Edge>& edges, const FitRequest& request,
                      const std::function<bool()>& should_stop) {
    if (num_nodes < 0) {
        throw std::invalid_argument("num_nodes must be non-negative");
    }
    validate_schedule(request);
    if (num_nodes == 0) {
        throw std::invalid_argument("num_nodes must be positive");
    }
    const ModelSettings settings = model_settings(request.model, request.degree_correction);
    const std::vector<int>& initial_partition = request.initial_partition;
    if (!initial_partition.empty() &&
        initial_partition.size() != static_cast<std::size_t>(num_nodes)) {
        std::ostringstream message;
        message << "initial_partition has " << initial_partition.size()
                << " labels but the graph has " << num_nodes << " nodes";
        throw std::invalid_argument(message.str());
    }
    check_restarts_found(request.earlier_search, num_nodes);
    check_start_partitions(request.search_starts, num_nodes);
    const WeightedGraph graph =
        build_weighted_graph(num_nodes, edges, weight_model_named(request.weight_model));
    const std::vector<double> training_degrees = weighted_degrees(graph.neighbors);

    const int num_chains = request.num_chains;
    const std::size_t chains = static_cast<std::size_t>(num_chains);
    std::vector<SampleState> samples;
    samples.reserve(chains * static_cast<std::size_t>(request.samples_per_chain));
    ProgressCounters progress;
    progress.warmup_total = request.burn_sweeps * num_chains;
    progress.sampling_total = request.samples_per_chain * num_chains;

    std::atomic<bool> stop{false};
    const ChainInputs inputs{request, num_nodes, settings, graph, &stop};
    // Slot c of each is written only by chain c, and read once its future is
    // ready.
    std::vector<std::optional<SampleState>> chain_starts(chains);
    std::vector<std::vector<ChainMoveStatistics>> chain_moves(chains);
    // Declared before the reporter and the stop guard so that, on any exit,
    // the chains are told to stop and the reporter is stopped first, and then
    // the futures wait for every chain thread.
    std::vector<std::future<std::vector<SampleState>>> futures;
    futures.reserve(chains);
    SamplingRounds rounds(num_chains);
    SamplingRounds* const gate = request.next_round ? &rounds : nullptr;
    const StopChainsOnExit stop_chains_on_exit(stop, rounds);
    ReporterThread reporter(progress, request.show_progress);
    for (int c = 0; c < num_chains; ++c) {
        futures.push_back(std::async(std::launch::async, run_chain, c, std::cref(inputs),
                                     std::ref(progress), &chain_starts[static_cast<std::size_t>(c)],
                                     &chain_moves[static_cast<std::size_t>(c)], gate));
    }
    // A progress callback that throws FitInterrupted asks the chains to stop,
    // like should_stop: the samples recorded so far are still collected.
    const auto report = [&request, &progress, &stop] {
        if (!request.progress) {
            return;
        }
        try {
            request.progress(progress.warmup_done.load(), progress.warmup_total,
                             progress.sampling_done.load(), progress.sampling_total);
        } catch (const FitInterrupted&) {
            stop.store(true);
        }
    };
    // Once every chain waits at the gate, the caller's rule sets the next
    // round or ends the sampling. A rule that throws stops the fit like the
    // progress callback, with its FitInterrupted or the error it threw.
    std::exception_ptr round_error;
    const auto next_round = [&] {
        if (stop.load()) {
            rounds.close();
            return;
        }
        if (!rounds.all_waiting()) {
            return;
        }
        try {
            const RoundPlan plan = request.next_round(rounds.stored());
            check_round(plan);
            if (plan.more_samples == 0) {
                rounds.close();
                return;
            }
            add_samples_to_total(progress, plan.more_samples, num_chains);
            rounds.start_next(plan);
        } catch (const FitInterrupted&) {
            stop.store(true);
            rounds.close();
        } catch (...) {
            round_error = std::current_exception();
            stop.store(true);
            rounds.close();
        }
    };
    std::vector<std::vector<SampleState>> per_chain(chains);
    // The message of the first chain that failed, if one did.
    std::string failure;
    for (std::size_t c = 0; c < chains; ++c) {
        // While rounds go on, the gate wakes this thread as soon as every
        // chain waits there, so that the chains idle no longer than the
        // rule takes.
        const auto ready = [&futures, c, gate] {
            if (gate != nullptr && !gate->closed()) {
                gate->wait_for_all(kStopPollInterval);
                return futures[c].wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }
            return futures[c].wait_for(kStopPollInterval) == std::future_status::ready;
        };
        if (should_stop || request.progress || gate != nullptr) {
            while (!ready()) {
                report();
                if (should_stop && !stop.load() && should_stop()) {
                    stop.store(true);
                }
                if (gate != nullptr) {
                    next_round();
                }
            }
        }
        try {
            per_chain[c] = futures[c].get();
        } catch (FitInterrupted& stopped) {
            // A stop asked for above or a chain's failure gets here (the
            // guard raises the flag only on the way out); the chain keeps
            // what it recorded.
            per_chain[c] = std::move(stopped.samples);
            if (failure.empty()) {
                failure = stopped.failure;
            }
        }
    }
    reporter.stop();
    if (round_error) {
        std::rethrow_exception(round_error);
    }
    if (!stop.load()) {
        report();
    }

    for (auto& chain_samples : per_chain) {
        for (SampleState& sample : chain_samples) {
            samples.push_back(std::move(sample));
        }
    }
    FitResult result(num_nodes, std::move(samples));
    for (std::optional<SampleState>& start : chain_starts) {
        if (start) {
            result.starts.push_back(std::move(*start));
        }
    }
    for (std::vector<ChainMoveStatistics>& moves : chain_moves) {
        std::move(moves.begin(), moves.end(), std::back_inserter(result.move_statistics));
    }
    result.set_training_degrees(training_degrees);
    result.weight_prior = graph.prior;
    if (stop.load()) {
        FitInterrupted interrupted = failure.empty() ? FitInterrupted() : FitInterrupted(failure);
        interrupted.partial_result = std::make_shared<const FitResult>(std::move(result));
        throw interrupted;
    }
    return result;
}

}  // namespace tarvo
