#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/model_parameters.h"

namespace tarvo {

// concentration_of_variation, remembered. The parameter fits of a search
// bracket each variation by golden-section searches over the same interval,
// so the same few variations come back fit after fit, and each costs an
// iterative solve of about fifty log-gamma evaluations. A direct-mapped table:
// a variation evicts the one in its slot. A remembered value is the one the
// solve returned, so a search finds the same bits with or without the memo.
// One per search; not shared between threads.
class ConcentrationMemo {
public:
    ConcentrationMemo() { variations_.fill(kEmpty); }

    double operator()(double variation) {
        const std::size_t slot = slot_of(variation);
        if (!(variations_[slot] == variation)) {
            variations_[slot] = variation;
            concentrations_[slot] = concentration_of_variation(variation);
        }
        return concentrations_[slot];
    }

private:
    static constexpr std::size_t kSlotBits = 10;
    // No variation in [0, 1] equals it; -0.0 equals 0.0, whose concentration
    // is the same.
    static constexpr double kEmpty = -1.0;

    static std::size_t slot_of(double variation) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &variation, sizeof bits);
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }

    std::array<double, std::size_t{1} << kSlotBits> variations_{};
    std::array<double, std::size_t{1} << kSlotBits> concentrations_{};
};

}  // namespace tarvo
