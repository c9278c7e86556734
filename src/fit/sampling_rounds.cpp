/*
 * Holds the chains between rounds of sampling, with all shared state under one mutex. Chains sleep
 * in finish_round on wake_ until the round number moves or the gate closes; the caller sleeps on
 * arrived_ until the last chain comes in. The caller reads the stored samples while all wait, then
 * calls start_next or close.
 */
#include "fit/sampling_rounds.h"

#include <utility>

namespace tarvo {

SamplingRounds::SamplingRounds(int num_chains)
    : num_chains_(num_chains), stored_(static_cast<std::size_t>(num_chains), nullptr) {}

RoundPlan SamplingRounds::finish_round(int chain_id, const std::vector<SampleState>& samples) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
        return {};
    }
    stored_[static_cast<std::size_t>(chain_id)] = &samples;
    if (++waiting_ == num_chains_) {
        arrived_.notify_all();
    }
    const long long round = round_;
    // Compares round numbers because start_next has already reset waiting_ when a chain wakes; a
    // spurious wake-up finds the number unchanged and sleeps on.
    wake_.wait(lock, [this, round] { return closed_ || round_ != round; });
    return closed_ ? RoundPlan{} : plan_;
}

bool SamplingRounds::all_waiting() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && waiting_ == num_chains_;
}

void SamplingRounds::wait_for_all(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return closed_ || waiting_ == num_chains_; });
}

bool SamplingRounds::closed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void SamplingRounds::start_next(const RoundPlan& plan) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        plan_ = plan;
        waiting_ = 0;
        ++round_;
    }
    wake_.notify_all();
}

void SamplingRounds::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
    arrived_.notify_all();
}

void keep_every_second(std::vector<SampleState>& samples) {
    std::size_t kept = 0;
    for (std::size_t k = 1; k < samples.size(); k += 2) {
        // kept stays below k, so no unread sample is overwritten: of five, indices 1 and 3 move to
        // 0 and 1.
        samples[kept++] = std::move(samples[k]);
    }
    samples.resize(kept);
}

}  // namespace tarvo
