#include "fit/model_settings.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace tarvo {

namespace {

struct NamedModel {
    const char* name;
    bool assortative;
    double variation_in;
    bool variation_in_fixed;
    double variation_out;
    bool variation_out_fixed;
    bool degree_correction_fixed;
};

constexpr double kDrawn = std::numeric_limits<double>::quiet_NaN();

// Several names select the same settings; only the degree_correction argument
// decides whether degree correction is in effect.
const NamedModel kModels[] = {
    {"tarvo", true, kDrawn, false, kDrawn, false, true},
    {"general_canonical", true, kDrawn, false, kDrawn, false, true},
    {"general_unified", true, kDrawn, false, kDrawn, false, true},
    {"simple_tarvo", true, 0.5, true, 0.5, true, true},
    {"general_tarvo", true, kDrawn, false, kDrawn, false, true},
    {"hybrid_tarvo", true, 0.5, true, 0.0, true, true},
    {"planted_partition", true, 0.0, true, 0.0, true, true},
    {"traditional_sbm", false, 0.5, true, 0.5, true, true},
    {"traditional_dcsbm", false, 0.5, true, 0.5, true, true},
    {"traditional_gdcsbm", false, 0.5, true, 0.5, true, false},
    {"microcanonical_sbm", false, 0.5, true, 0.5, true, true},
    {"microcanonical_dcsbm", false, 0.5, true, 0.5, true, true},
};

}  // namespace

ModelSettings model_settings(const std::string& model, bool degree_correction) {
    std::string key = model;
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const double dc = degree_correction ? 0.5 : 0.0;
    for (const NamedModel& m : kModels) {
        if (key == m.name) {
            return {m.assortative,   m.variation_in, m.variation_in_fixed,     m.variation_out,
                    m.variation_out_fixed, dc,       m.degree_correction_fixed};
        }
    }
    throw std::invalid_argument(
        "unknown model '" + model +
        "'. Accepted: tarvo, general_canonical, general_unified, simple_tarvo, general_tarvo, "
        "hybrid_tarvo, planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
        "microcanonical_SBM, microcanonical_DCSBM");
}

}  // namespace tarvo
