#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

// What one move kind did over the sweeps of one chain of a fit: the proposals
// of it the sweeps drew, those that changed the chain's state, and the seconds
// they took.
struct ChainMoveStatistics {
    int chain_id = 0;
    std::string move;
    double seconds = 0.0;
    std::int64_t proposed = 0;
    std::int64_t accepted = 0;
};

}  // namespace tarvo
