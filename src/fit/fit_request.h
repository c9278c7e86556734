#pragma once

#include <string>
#include <vector>

namespace tarvo {

// Everything a caller asks of one fit besides the graph: model, schedule,
// start and flags. Built once (by the binding or a test) and read by the fit
// driver and every chain; a new fit option is one more field here.
struct FitRequest {
    std::string model = "tarvo";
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
    bool num_groups_fixed = false;
    // Keep block counts per sample for the posterior predictive.
    bool store_posterior_predictive_data = false;
};

}  // namespace tarvo
