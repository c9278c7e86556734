#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fit/sampling_rounds.h"
#include "results/sample_state.h"
#include "search/minimize.h"

namespace tarvo {

// Everything a caller asks of one fit besides the graph: model, schedule,
// start and flags. Built once (by the binding or a test) and read by the fit
// driver and every chain; a new fit option is one more field here.
struct FitRequest {
    std::string model = "tarvo";
    // How the weights enter: "counts" (parallel edges), or as covariates of
    // the simple graph, "geometric", "exponential" or "normal".
    std::string weight_model = "counts";
    // Start each chain with degree correction (0.5) or without (0).
    bool degree_correction = true;
    // Schedule: burn_sweeps sweeps, then samples_per_chain samples, each
    // recorded after `sweeps` sweeps and followed by thinning - 1 more.
    int sweeps = 100;
    int burn_sweeps = 100;
    int num_chains = 2;
    int samples_per_chain = 1;
    int thinning = 1;
    // Chain c is seeded with seed + c.
    int seed = 0;
    bool show_progress = false;
    // One label per node; empty lets each chain draw a random start.
    std::vector<int> initial_partition;
    // Start chain c, without an initial partition, from the partition and
    // parameters of a description-length search seeded with seed + c.
    bool search_start = false;
    // With search_start: what the restarts of chain 0's search found, when
    // an earlier search of the same graph, model and seed ran them (from one
    // group per node); chain 0's search takes them up (SearchOptions::earlier)
    // instead of running them again.
    RestartsFound earlier_search;
    // With search_start: partitions (one label in [0, num_nodes) per node)
    // that every chain's start search also searches from (SearchOptions::
    // starts), as tarvo.minimize does from its spectral starts.
    std::vector<std::vector<int>> search_starts;
    bool num_groups_fixed = false;
    // Sweeps include merge-split moves (not with num_groups_fixed).
    bool merge_split = false;
    // Merge-split proposals of groups above this size are thinned
    // (MCMC::merge_split_size_limit); 0 for none.
    int merge_split_size_limit = 0;
    // Splits of groups above this size are built by sequential allocation
    // (MCMC::sequential_split_size); 0 for none.
    int sequential_split_size = 0;
    // Share of the merge-split anchor pairs drawn along an edge whose second
    // node walks one edge further (MCMC::anchor_two_step_share); 0 for none.
    double anchor_two_step_share = 0.0;
    // Sweeps include guided node moves, three for each single-site move.
    bool guided_moves = false;
    // Each chain scales its guided moves by the share of edges inside its
    // groups, averaged over the burn-in sweeps (MCMC::tune_guided_moves); the
    // sampling sweeps keep it.
    bool tune_guided_moves = false;
    // The chains sum the block terms over the pairs of groups with edges and
    // a histogram of group sizes (MCMC::sparse_block_sums).
    bool sparse_block_sums = false;
    // Each burn-in sweep tunes the steps of the parameter moves; the
    // sampling sweeps keep the steps burn-in ended with.
    bool adapt_parameter_steps = false;
    // Each burn-in sweep tunes how many merge-split proposals a sweep makes
    // by their acceptance (MergeSplitRate); the sampling sweeps keep the rate
    // burn-in ended with.
    bool adapt_merge_split_rate = false;
    // At the end of burn-in, each chain lowers its split thinning when none
    // of its splits has been accepted (MCMC::tune_split_thinning); the
    // sampling sweeps keep it.
    bool tune_split_thinning = false;
    // Keep block counts per sample for the posterior predictive.
    bool store_posterior_predictive_data = false;
    // When set, sampling goes on in rounds: once every chain has recorded the
    // samples of a round (the first has samples_per_chain), called on the
    // calling thread with every chain's stored samples, it returns the next
    // round (RoundPlan: no more samples ends the sampling). What it throws
    // ends the fit like the progress callback. Unset: one round.
    std::function<RoundPlan(const std::vector<const std::vector<SampleState>*>&)> next_round;
    // When set, called on the calling thread about every 100 ms while it
    // waits for the chains, and once more after they have all finished, with
    // (warm-up sweeps done, their total, samples done, their total) over all
    // chains. What it throws ends the fit: the chains are stopped, every
    // thread ends, and the exception leaves fit_backend.
    std::function<void(int, int, int, int)> progress;
};

}  // namespace tarvo
