#pragma once

#include <string>

namespace tarvo {

// The chain settings a model name selects (the MCMC constructor's arguments
// assortative ... degree_correction_fixed). A NaN variation makes each chain
// draw its own starting value.
struct ModelSettings {
    bool assortative;
    double variation_in;
    bool variation_in_fixed;
    double variation_out;
    bool variation_out_fixed;
    double degree_correction;
    bool degree_correction_fixed;
};

// Settings of the named model, matched without regard to letter case;
// `degree_correction` picks the starting degree-correction value (0.5 or 0).
// Throws std::invalid_argument listing the accepted names for an unknown one.
ModelSettings model_settings(const std::string& model, bool degree_correction);

}  // namespace tarvo
