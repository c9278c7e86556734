/*
 * Chooses and sizes the two sheets that sum reads its kept shares from. sum calls grow first when
 * the groups exceed the capacity, then sheet_for. Both mark a sheet whose shares cannot be reused
 * with covered = 0, which makes sum evaluate every share.
 */
#include "mcmc/between_share_sheets.h"

#include <algorithm>

#include "mcmc/remembered_share.h"

namespace tarvo {

BetweenShareSheets::Sheet& BetweenShareSheets::sheet_for(double density_out,
                                                         double concentration_out) {
    const std::uint64_t density_bits = bits_of(density_out);
    const std::uint64_t concentration_bits = bits_of(concentration_out);
    const auto holds = [&](const Sheet& sheet) {
        return sheet.holds_setting && sheet.density_out_bits == density_bits &&
               sheet.concentration_out_bits == concentration_bits;
    };
    Sheet* chosen = nullptr;
    if (holds(sheets_[0])) {
        chosen = &sheets_[0];
    } else if (holds(sheets_[1])) {
        chosen = &sheets_[1];
    } else {
        // The clock is raised before it is stored, so an unused sheet, still at 0, is taken before
        // a used one; a tie takes the first.
        chosen = sheets_[0].last_used <= sheets_[1].last_used ? &sheets_[0] : &sheets_[1];
        chosen->density_out_bits = density_bits;
        chosen->concentration_out_bits = concentration_bits;
        chosen->holds_setting = true;
        chosen->covered = 0;
    }
    chosen->last_used = ++clock_;
    return *chosen;
}

void BetweenShareSheets::grow(int num_groups) {
    // The spare eighth avoids a new allocation for each added group: 40 groups give 64, 100 give
    // 112 and 1000 give 1024.
    capacity_ = std::min(kMaxGroups, std::max(num_groups + num_groups / 8, 64));
    const std::size_t capacity = static_cast<std::size_t>(capacity_);
    for (Sheet& sheet : sheets_) {
        // Pair positions depend on the capacity: every share is evaluated anew.
        sheet.covered = 0;
        sheet.sizes.assign(capacity, 0);
        sheet.counts.assign(capacity * (capacity - 1) / 2, 0);
        sheet.values.assign(capacity * (capacity - 1) / 2, 0.0);
    }
    resized_.assign(capacity, 0);
}

}  // namespace tarvo
