#include "fit/model_settings.h"

#include <cctype>
#include <limits>
#include <stdexcept>
#include <string>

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

// Length of the UTF-8 sequence that starts at `at`, or 0 when the bytes there
// are not one (by its lead and continuation bytes).
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
        length = 1;
    } else if ((lead >> 5) == 0x6) {
        length = 2;
    } else if ((lead >> 4) == 0xe) {
        length = 3;
    } else if ((lead >> 3) == 0x1e) {
        length = 4;
    }
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) >> 6) != 0x2) {
            return 0;
        }
    }
    return length;
}

// The name as given, except that bytes which are not UTF-8 show as \xNN, so
// that the message stays text whatever bytes the caller passed.
std::string printable(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t length = utf8_sequence_length(name, at);
        if (length > 0) {
            shown.append(name, at, length);
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(name[at++]);
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xf];
    }
    return shown;
}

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
        "unknown model '" + printable(model) +
        "'. Accepted: tarvo, general_canonical, general_unified, simple_tarvo, general_tarvo, "
        "hybrid_tarvo, planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
        "microcanonical_SBM, microcanonical_DCSBM");
}

}  // namespace tarvo
