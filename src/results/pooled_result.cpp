/*
 * Joins several fits of one graph into a single result. A first pass compares each part with the
 * first one and adds up the sizes, so a mismatch throws before any state is moved and each list is
 * allocated once. A second pass moves the states over part by part and shifts their chain ids by
 * the number of chains already taken. The parts are consumed on the way, but the node count,
 * training degrees and weight prior of the first stay in place and are read at the end.
 */
#include "results/pooled_result.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tarvo {

namespace {

void check_same_graph(const FitResult& first, const FitResult& part, std::size_t index) {
    if (part.num_nodes != first.num_nodes) {
        std::ostringstream message;
        message << "cannot pool results of different graphs: result " << index << " has "
                << part.num_nodes << " nodes, result 0 has " << first.num_nodes;
        throw std::invalid_argument(message.str());
    }
    const WeightPrior& a = first.weight_prior;
    const WeightPrior& b = part.weight_prior;
    if (a.model != b.model || a.offset != b.offset || a.scale != b.scale || a.shape != b.shape ||
        a.rate != b.rate || a.precision != b.precision) {
        std::ostringstream message;
        message << "cannot pool results that read the weights differently: result " << index
                << " read them as " << weight_model_name(b.model) << ", result 0 as "
                << weight_model_name(a.model);
        throw std::invalid_argument(message.str());
    }
    // The degrees, like the prior's numbers above, are compared exactly and without a tolerance.
    if (part.training_degrees != first.training_degrees) {
        std::ostringstream message;
        message << "cannot pool results of different graphs: the training degrees of result "
                << index << " differ from those of result 0";
        throw std::invalid_argument(message.str());
    }
}

}  // namespace

FitResult pooled_result(std::vector<FitResult> parts) {
    if (parts.empty()) {
        throw std::invalid_argument("pooling needs at least one result");
    }
    std::size_t total_samples = 0;
    std::size_t total_starts = 0;
    std::size_t total_moves = 0;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        check_same_graph(parts.front(), parts[index], index);
        total_samples += parts[index].samples.size();
        total_starts += parts[index].starts.size();
        total_moves += parts[index].move_statistics.size();
    }
    std::vector<SampleState> samples;
    std::vector<SampleState> starts;
    std::vector<ChainMoveStatistics> moves;
    samples.reserve(total_samples);
    starts.reserve(total_starts);
    moves.reserve(total_moves);
    // Counted wide so that no chain id can overflow on the way.
    std::int64_t first_chain = 0;
    for (FitResult& part : parts) {
        // One more than the largest chain id in any of the three lists of this part. The lists
        // share one shift, so first_chain may only advance after all of them are moved. Parts with
        // chains 0 to 3 and 0 to 1 come out as 0 to 3 and 4 to 5; a part without states takes no
        // ids.
        std::int64_t num_chains = 0;
        const auto move_renumbered = [&](auto& from, auto& to) {
            for (auto& state : from) {
                // Must read the id before it is overwritten below: a shifted id would already
                // contain first_chain, and adding the count to first_chain would then leave gaps.
                num_chains = std::max(num_chains, std::int64_t{state.chain_id} + 1);
                const std::int64_t chain_id = std::int64_t{state.chain_id} + first_chain;
                if (state.chain_id < 0 || chain_id > std::numeric_limits<int>::max()) {
                    throw std::invalid_argument("cannot pool results: a chain id is out of range");
                }
                state.chain_id = static_cast<int>(chain_id);
                to.push_back(std::move(state));
            }
        };
        move_renumbered(part.samples, samples);
        move_renumbered(part.starts, starts);
        move_renumbered(part.move_statistics, moves);
        first_chain += num_chains;
    }
    FitResult pooled(parts.front().num_nodes, std::move(samples));
    pooled.starts = std::move(starts);
    pooled.move_statistics = std::move(moves);
    pooled.set_training_degrees(parts.front().training_degrees);
    pooled.weight_prior = parts.front().weight_prior;
    return pooled;
}

}  // namespace tarvo
