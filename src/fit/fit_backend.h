#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fit/fit_request.h"
#include "results/fit_result.h"

namespace tarvo {

// Runs a complete fit: checks the request, builds the neighbour maps (a
// self-loop at twice its weight) and training degrees from `edges`, runs
// `request.num_chains` chains on threads of their own (chain c
// seeded with seed + c), optionally reporting progress on standard error, and returns
// every chain's samples, chain by chain, with each chain's starting state. Invalid requests throw
// std::invalid_argument before any thread starts. A chain whose state becomes
// inconsistent stops every chain, and the call throws FitInterrupted with that
// failure's message and the samples recorded so far (below); any other
// failing chain's exception (the lowest-numbered one) is rethrown after every
// thread has ended.
//
// While it waits for the chains, the calling thread asks `should_stop` about
// every 100 ms; once it answers true, the chains stop between sweeps and the
// call throws FitInterrupted (chain_runner.h) after every thread has ended,
// holding as its partial_result the samples every chain had recorded and the
// starts of the chains that got as far as building their state. It
// likewise calls `request.progress`, when set, with the chains' counters.
FitResult fit_backend(int num_nodes, const std::vector<Edge>& edges, const FitRequest& request,
                      const std::function<bool()>& should_stop = {});

}  // namespace tarvo
