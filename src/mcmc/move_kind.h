#pragma once

namespace tarvo {

class MCMC;

// One row of a sweep's table of move kinds: the kind is chosen with
// probability weight / (sum of weights), `propose` makes one proposal of it
// and its seconds are added to the chain's member `timer`.
struct MoveKind {
    const char* name;
    double weight;
    void (MCMC::*propose)();
    double MCMC::*timer;
};

}  // namespace tarvo
