/*
 * Runs a description-length search on a second thread while the calling thread polls it, so that
 * both callbacks run on the caller's thread. The two threads share three local atomics, handed
 * over as pointers in the options: one carries the stop request in, the others carry progress out.
 */
#include "fit/minimize_backend.h"

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>

#include "fit/chain_runner.h"
#include "fit/model_settings.h"
#include "fit/neighbor_maps.h"

namespace tarvo {

SearchResult minimize_backend(int num_nodes, const std::vector<Edge>& edges, const std::string& model,
                              bool degree_correction, const std::string& weight_model,
                              SearchOptions options, const std::function<bool()>& should_stop,
                              const std::function<void(int, double)>& report,
                              RestartsFound* by_restarts) {
    if (num_nodes <= 0) {
        throw std::invalid_argument("num_nodes must be positive");
    }
    if (options.num_groups < 0 || options.num_groups > num_nodes) {
        throw std::invalid_argument("num_groups must lie in [1, number of nodes], or be 0 to search");
    }
    if (options.threads < 1) {
        throw std::invalid_argument("threads must be at least 1");
    }
    if (options.restarts < 0) {
        throw std::invalid_argument("restarts must be at least 0 (0 for the default)");
    }
    const SearchModel search = search_model(model_settings(model, degree_correction));
    const SearchGraph graph = build_search_graph(num_nodes, edges, weight_model_named(weight_model));

    std::atomic<bool> stop{false};
    // Until the search writes these, a report shows num_nodes groups and an infinite best.
    std::atomic<int> level_groups{num_nodes};
    std::atomic<double> best{std::numeric_limits<double>::infinity()};
    options.stop = &stop;
    options.progress_num_groups = &level_groups;
    options.progress_best = &best;

    // Declared after the graph and atomics it borrows: if a callback throws, the future's
    // destructor waits for the search before they go.
    std::future<SearchResult> running = std::async(std::launch::async, [&] {
        return minimize_description_length(graph, search, options, by_restarts);
    });
    while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // Testing the flag first means should_stop is not asked again after answering true.
        if (!stop.load() && should_stop && should_stop()) {
            stop.store(true);
        }
        if (report && !stop.load()) {
            report(level_groups.load(), best.load());
        }
    }
    // Rethrows here whatever the search threw.
    return running.get();
}

}  // namespace tarvo
