#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "results/sample_state.h"

namespace tarvo {

// The next round of sampling, as a stopping rule sets it.
struct RoundPlan {
    // Samples each chain records in the round; 0 ends the sampling.
    int more_samples = 0;
    // Sweeps before each of them.
    int sweeps = 1;
    // Each chain first keeps only every second sample it has stored (the
    // second, the fourth, ...): with the sweeps between samples doubled at
    // the same time, the stored samples stay evenly spaced and their number
    // bounded however long the chains run.
    bool halve_stored = false;
};

// The gate between rounds of sampling. Each chain records the samples of a
// round and then waits here until the caller, having read every chain's
// stored samples, sets the next round or ends the sampling; the chains are
// idle only while the caller decides. A gate that is closed (the sampling
// ends, or the fit stops) lets every chain through with a plan of no samples.
class SamplingRounds {
public:
    explicit SamplingRounds(int num_chains);

    // Chain side, after a round: `samples` are all the chain has stored, and
    // stay unchanged and readable by the caller until this returns the next
    // round's plan (no samples when the gate closed).
    RoundPlan finish_round(int chain_id, const std::vector<SampleState>& samples);

    // Caller side: whether every chain waits at the gate, so that stored()
    // may be read.
    bool all_waiting() const;
    // Waits until every chain waits at the gate or `timeout` has passed, and
    // returns at once when the gate is closed.
    void wait_for_all(std::chrono::milliseconds timeout) const;
    bool closed() const;
    // Every chain's stored samples, in chain order; valid while all wait.
    const std::vector<const std::vector<SampleState>*>& stored() const { return stored_; }
    // Sets the next round and lets the chains go on.
    void start_next(const RoundPlan& plan);
    // Ends the sampling: waiting chains and any that arrive later go through
    // with no samples.
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable arrived_;
    int num_chains_;
    int waiting_ = 0;
    long long round_ = 0;
    bool closed_ = false;
    RoundPlan plan_;
    std::vector<const std::vector<SampleState>*> stored_;
};

// Keeps the second, fourth, ... of `samples`, in order.
void keep_every_second(std::vector<SampleState>& samples);

}  // namespace tarvo
