#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "fit/fit_request.h"
#include "fit/model_settings.h"
#include "fit/progress.h"
#include "fit/sampling_rounds.h"
#include "model/weighted_graph.h"
#include "results/chain_move_statistics.h"
#include "results/fit_result.h"
#include "results/sample_state.h"
#include "search/minimize.h"

namespace tarvo {

// What every chain of a fit reads; owned by the fit driver, which outlives
// all chains, and never written while they run.
struct ChainInputs {
    const FitRequest& request;
    int num_nodes;
    // The settings of request.model.
    ModelSettings settings;
    // The graph as the request's weight model reads it.
    const WeightedGraph& graph;
    // When set and raised, chains stop between sweeps with FitInterrupted; a
    // chain whose state became inconsistent raises it for the others.
    std::atomic<bool>* stop = nullptr;
};

// Thrown by a chain that saw the stop flag or whose state became
// inconsistent, and by fit_backend when its caller asked it to stop or a chain
// failed; always with the samples recorded before.
struct FitInterrupted : std::runtime_error {
    FitInterrupted() : std::runtime_error("the fit was interrupted") {}
    // A chain failed: `failure` is its InconsistentState message.
    explicit FitInterrupted(const std::string& message)
        : std::runtime_error(message), failure(message) {}
    // Empty when the fit was asked to stop.
    std::string failure;
    // From a chain: the samples it recorded, in order.
    std::vector<SampleState> samples;
    // From fit_backend: every chain's recorded samples, chain by chain, with
    // the training degrees (shared, so that copying the exception cannot fail).
    std::shared_ptr<const FitResult> partial_result;
};

// The model's settings in the terms of the description-length search.
SearchModel search_model(const ModelSettings& settings);

// The partition and parameters chain `chain_id` starts from when the request
// asks for a search start: the search seeded with the chain's seed, also from
// the request's search_starts (chain 0's taking up its earlier_search).
SearchResult searched_start(const ChainInputs& inputs, int chain_id);

// The seed of chain `chain_id`: seed + chain_id with 32-bit wrap-around.
int chain_seed(int seed, int chain_id);

// One chain of a fit: draws its starting partition and any unset variation
// from a generator seeded with its chain seed, builds its chain, runs the
// burn-in and then `samples_per_chain` rounds of `sweeps` sweeps, a recording
// and `thinning - 1` further sweeps, counting progress as it goes. Throws
// FitInterrupted between sweeps once `inputs.stop` is raised, and with the
// failure's message (after raising `inputs.stop`) when the chain's state
// becomes inconsistent. When `start` is
// given, the chain's state before its first sweep is recorded there (without
// group counts) as soon as the chain is built, so that it is kept however the
// chain ends; recording it draws no random number. When `moves` is given,
// the statistics of every move kind that joins the chain's sweeps are written
// there when the chain ends, stopped or not, once it was built. When
// `rounds` is given, the chain waits there after each round of samples for
// the next round's plan, and ends when a plan holds no samples.
std::vector<SampleState> run_chain(int chain_id, const ChainInputs& inputs,
                                   ProgressCounters& progress,
                                   std::optional<SampleState>* start = nullptr,
                                   std::vector<ChainMoveStatistics>* moves = nullptr,
                                   SamplingRounds* rounds = nullptr);

}  // namespace tarvo
