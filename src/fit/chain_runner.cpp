/*
 * Runs one chain of a fit from its start to its recorded samples. The start is searched, given or
 * random; burn-in sweeps with optional tuning follow, then sampling in rounds that can be
 * extended. A stop flag shared by the chains is checked before each sweep, and both a stop and an
 * inconsistent state leave run_chain's loops as a FitInterrupted that carries the samples so far.
 * The MCMC object, the samples and the random generator are local to the call, while the stop
 * flag, progress counters and rounds object come from outside.
 */
#include "fit/chain_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "mcmc/mcmc.h"
#include "numerics/inconsistent_state.h"
#include "numerics/random.h"
#include "search/minimize.h"

namespace tarvo {

namespace {

// Labels renumbered 0, 1, 2, ... in order of first appearance.
std::vector<int> relabelled_by_first_appearance(const std::vector<int>& labels, int* num_groups) {
    std::vector<int> partition(labels);
    std::unordered_map<int, int> new_label;
    for (int& label : partition) {
        // The map's size is read before the insertion, so a new label gets the next free number,
        // and emplace leaves a label already seen as it was. Labels 7, 3, 7, 5 become 0, 1, 0, 2
        // with 3 groups, so no number is skipped.
        const auto [entry, inserted] = new_label.emplace(label, static_cast<int>(new_label.size()));
        label = entry->second;
    }
    *num_groups = static_cast<int>(new_label.size());
    return partition;
}

// K = max(1, floor(sqrt(N))) groups whose sizes differ by at most one, in a
// random order.
std::vector<int> random_balanced_partition(int num_nodes, Rng& rng, int* num_groups) {
    // For 10 nodes the root is about 3.16, so k is 3 and the remainders below give sizes 4, 3 and
    // 3. The lower bound keeps k at 1 when there are no nodes.
    const int k = std::max(1, static_cast<int>(std::floor(std::sqrt(static_cast<double>(num_nodes)))));
    std::vector<int> partition(static_cast<std::size_t>(num_nodes));
    for (int i = 0; i < num_nodes; ++i) {
        partition[i] = i % k;
    }
    std::shuffle(partition.begin(), partition.end(), rng);
    *num_groups = k;
    return partition;
}

// One sweep at inverse temperature 1, unless the fit has been asked to stop.
void sweep(MCMC& chain, const ChainInputs& inputs) {
    // A null flag means the fit cannot be stopped. Relaxed order is enough because the flag hands
    // over no other data; a stop takes effect between sweeps.
    if (inputs.stop != nullptr && inputs.stop->load(std::memory_order_relaxed)) {
        throw FitInterrupted();
    }
    chain.MCMC_sweep(1.0);
}

SampleState record(const MCMC& chain, int chain_id, bool with_counts) {
    SampleState s;
    s.chain_id = chain_id;
    s.partition = chain.partition;
    s.num_groups = chain.num_groups;
    s.density_in = chain.density_in;
    s.density_out = chain.density_out;
    s.variation_in = chain.variation_in;
    s.variation_out = chain.variation_out;
    s.degree_correction = chain.degree_correction;
    s.H_b = chain.H_b;
    s.H_M = chain.H_M;
    s.H_k = chain.H_k;
    s.H_A_G_k_M_b = chain.H_A_G_k_M_b;
    s.H_W_b = chain.H_W_b;
    s.H_A_G_b = chain.H_A_G_b;
    s.description_length = chain.H_A_b;
    // The counts are optional because they grow with the groups: edge_counts alone is B x B
    // numbers for each sample.
    if (with_counts) {
        s.node_counts = chain.node_counts;
        s.edge_counts = chain.edge_counts;
        s.weight_sums = chain.weight_sums;
    }
    s.concentration_in = chain.concentration_in;
    s.concentration_out = chain.concentration_out;
    s.degree_correction_concentration = chain.degree_correction_concentration;
    return s;
}

// The statistics of the kinds that join the chain's sweeps, in their order.
std::vector<ChainMoveStatistics> move_statistics(const MCMC& chain, int chain_id) {
    std::vector<ChainMoveStatistics> rows;
    for (const MoveKind* kind : kMoveTable) {
        if (kind->joins(chain)) {
            // The table holds a pointer to a member, so this picks the kind's own counters out of
            // this chain.
            const MoveStatistics& statistics = chain.*kind->statistics;
            rows.push_back({chain_id, kind->name, statistics.seconds, statistics.proposed,
                            statistics.accepted});
        }
    }
    return rows;
}

}  // namespace

SearchModel search_model(const ModelSettings& settings) {
    SearchModel model;
    model.assortative = settings.assortative;
    model.variation_in_fixed = settings.variation_in_fixed;
    model.variation_out_fixed = settings.variation_out_fixed;
    model.degree_correction_fixed = settings.degree_correction_fixed;
    // A variation the chains would draw starts the search in the middle.
    const auto start = [](double value) { return std::isnan(value) ? 0.5 : value; };
    // A value that was set is kept even when it is not fixed: 0.2 starts at 0.2, while NaN starts
    // at 0.5.
    model.start.variation_in = start(settings.variation_in);
    model.start.variation_out = start(settings.variation_out);
    model.start.degree_correction = start(settings.degree_correction);
    return model;
}

int chain_seed(int seed, int chain_id) {
    // Adding as unsigned lets a large seed wrap where signed addition would overflow: seed
    // 2147483647 with chain 1 gives -2147483648. Neighbouring seeds overlap, as seed 5 with chain
    // 2 equals seed 7 with chain 0.
    const std::uint32_t wrapped = static_cast<std::uint32_t>(seed) + static_cast<std::uint32_t>(chain_id);
    return static_cast<int>(wrapped);
}

SearchResult searched_start(const ChainInputs& inputs, int chain_id) {
    SearchOptions options;
    options.seed = chain_seed(inputs.request.seed, chain_id);
    options.stop = inputs.stop;
    options.starts = inputs.request.search_starts;
    // Only the first chain takes up the earlier search; the others search from their own seeds
    // alone.
    if (chain_id == 0) {
        options.earlier = inputs.request.earlier_search;
    }
    // Translated so that callers see one kind of interruption. No sample exists yet, so this one
    // carries none.
    try {
        return minimize_description_length(inputs.graph, search_model(inputs.settings), options);
    } catch (const SearchInterrupted&) {
        throw FitInterrupted();
    }
}

std::vector<SampleState> run_chain(int chain_id, const ChainInputs& inputs,
                                   ProgressCounters& progress, std::optional<SampleState>* start,
                                   std::vector<ChainMoveStatistics>* moves,
                                   SamplingRounds* rounds) {
    const int seed = chain_seed(inputs.request.seed, chain_id);
    // This generator serves only the random start below; the chain is given the seed itself.
    Rng rng(static_cast<std::uint32_t>(seed));

    const FitRequest& request = inputs.request;
    // A copy, because the start fills in parameters here while the inputs stay constant.
    ModelSettings settings = inputs.settings;
    int num_groups = 0;
    std::vector<int> partition;
    // Negative densities: derived from the starting partition.
    double density_in = -1.0;
    double density_out = -1.0;
    // A given initial partition takes precedence over the search.
    if (request.search_start && request.initial_partition.empty()) {
        SearchResult found = searched_start(inputs, chain_id);
        partition = std::move(found.partition);
        num_groups = found.num_groups;
        settings.variation_in = found.point.variation_in;
        settings.variation_out = found.point.variation_out;
        settings.degree_correction = found.point.degree_correction;
        density_in = found.point.density_in;
        density_out = found.point.density_out;
    } else {
        partition = request.initial_partition.empty()
                        ? random_balanced_partition(inputs.num_nodes, rng, &num_groups)
                        : relabelled_by_first_appearance(request.initial_partition, &num_groups);
        // Only values left as NaN are drawn, in this fixed order and after any shuffle, so
        // reordering these steps would change the start a seed produces.
        for (double* value :
             {&settings.variation_in, &settings.variation_out, &settings.degree_correction}) {
            if (std::isnan(*value)) {
                *value = uniform_random(rng);
            }
        }
    }

    MCMC chain(inputs.graph.neighbors, std::move(partition), num_groups, request.num_groups_fixed,
               settings.assortative, settings.variation_in, settings.variation_in_fixed,
               settings.variation_out, settings.variation_out_fixed, settings.degree_correction,
               settings.degree_correction_fixed, seed, density_in, density_out);
    if (inputs.graph.prior.covariates()) {
        chain.attach_weights(inputs.graph.covariates, inputs.graph.prior);
    }
    chain.merge_split = request.merge_split;
    chain.guided_moves = request.guided_moves;
    chain.sparse_block_sums = request.sparse_block_sums;
    chain.merge_split_size_limit = request.merge_split_size_limit;
    chain.sequential_split_size = request.sequential_split_size;
    chain.anchor_two_step_share = request.anchor_two_step_share;
    chain.time_updates = false;  // a fit reports no update timers
    // Recorded before the first sweep and without counts.
    if (start != nullptr) {
        *start = record(chain, chain_id, false);
    }

    const auto report_moves = [&chain, chain_id, moves] {
        if (moves != nullptr) {
            *moves = move_statistics(chain, chain_id);
        }
    };
    // Declared outside the try block, like report_moves, so that the handlers can still reach the
    // samples.
    std::vector<SampleState> samples;
    samples.reserve(static_cast<std::size_t>(request.samples_per_chain));
    try {
        for (int k = 0; k < request.burn_sweeps; ++k) {
            sweep(chain, inputs);
            // Tuning happens only during burn-in. Adapting the moves while sampling could shift
            // the distribution the samples come from.
            if (request.adapt_parameter_steps) {
                chain.parameter_steps.adapt();
            }
            if (request.adapt_merge_split_rate) {
                chain.adapt_merge_split_rate();
            }
            // Runs once, after the last burn-in sweep: with 100 sweeps that is k = 99, and with
            // none it does not run.
            if (request.tune_split_thinning && k + 1 == request.burn_sweeps) {
                chain.tune_split_thinning();
            }
            if (request.tune_guided_moves) {
                chain.tune_guided_moves();
            }
            progress.warmup_done.fetch_add(1, std::memory_order_relaxed);
        }
        RoundPlan round{request.samples_per_chain, request.sweeps, false};
        while (round.more_samples > 0) {
            // Thinning the stored samples comes before the round adds its own, so the new ones are
            // all kept.
            if (round.halve_stored) {
                keep_every_second(samples);
            }
            for (int k = 0; k < round.more_samples; ++k) {
                for (int k_sweep = 0; k_sweep < round.sweeps; ++k_sweep) {
                    sweep(chain, inputs);
                }
                samples.push_back(record(chain, chain_id, request.store_posterior_predictive_data));
                progress.sampling_done.fetch_add(1, std::memory_order_relaxed);
                // With round.sweeps 2 and thinning 3, two sweeps precede a sample and two follow
                // it, so samples lie four sweeps apart. A thinning of 1 adds none.
                for (int k_sweep = 1; k_sweep < request.thinning; ++k_sweep) {
                    sweep(chain, inputs);
                }
            }
            // A plan that asks for no more samples ends the loop.
            round = rounds == nullptr ? RoundPlan{} : rounds->finish_round(chain_id, samples);
        }
    } catch (FitInterrupted& stopped) {
        // A stopped chain hands over what it recorded.
        stopped.samples = std::move(samples);
        // The exception was caught by reference, so the bare throw below passes on the same object
        // with the samples inside it.
        report_moves();
        throw;
    } catch (const InconsistentState& failure) {
        // This chain can go no further; the others are stopped too, and what
        // every chain recorded is kept.
        if (inputs.stop != nullptr) {
            // The other chains notice this before their next sweep and leave through the handler
            // above.
            inputs.stop->store(true);
        }
        // Keeps the failure's text, which an ordinary stop does not have.
        FitInterrupted failed(failure.what());
        failed.samples = std::move(samples);
        report_moves();
        throw failed;
    }
    report_moves();
    return samples;
}

}  // namespace tarvo
