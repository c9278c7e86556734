#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo {

// The full sum of H_M, made by every parameter step that moves a block
// parameter and by every bookkeeping check, over shares kept from the last such
// sum: B(B+1)/2 shares at B groups, added in one fixed order (row r = 0, 1, ...:
// the within-group share of r, then the between-group shares of r and s for
// s = r + 1 up).
//
// A sheet keeps the between-group shares at one setting of density_out and
// concentration_out (compared by bits), each with the count e_rs it was
// evaluated at, and the group sizes of its last sum. A share is a function of
// its count, the two sizes and the setting alone, so a kept value has the bits
// of a new evaluation wherever the count and both sizes match, whatever moved
// in between: undone moves and relabelled groups included. Between two sums
// only the groups touched by accepted moves change, so a sum evaluates their
// rows and columns and reads the rest. Two sheets hold the two latest
// settings: a rejected parameter step returns to a sheet that is still
// complete, and a new setting takes the sheet used less recently, whose first
// sum evaluates every share without comparing. Beyond kMaxGroups groups the
// sheets would be too large to keep: every share is evaluated.
class BetweenShareSheets {
public:
    static constexpr int kMaxGroups = 1024;

    // The sum at B >= 1 groups. within(r) gives the within-group share of r,
    // between(e_rs, n_r, n_s) evaluates the between-group share of a count
    // and two sizes at the setting (density_out, concentration_out).
    template <typename Within, typename Between>
    double sum(int B, const std::vector<std::vector<int>>& edge_counts,
               const std::vector<int>& node_counts, double density_out,
               double concentration_out, Within&& within, Between&& between);

private:
    struct Sheet {
        std::uint64_t density_out_bits = 0;
        std::uint64_t concentration_out_bits = 0;
        bool holds_setting = false;
        // Groups covered by the last sum; shares of pairs below it match
        // `sizes` and their kept counts.
        int covered = 0;
        std::uint64_t last_used = 0;
        std::vector<int> sizes;
        std::vector<std::int32_t> counts;
        std::vector<double> values;
    };

    // Pairs r < s of a capacity of `capacity_` groups, row after row.
    std::ptrdiff_t row_base(int r) const {
        // Pair (r, s) at row_base(r) + s: row r starts at
        // r * capacity - r (r + 1) / 2 and begins with s = r + 1.
        const std::ptrdiff_t rr = r;
        return rr * capacity_ - rr * (rr + 1) / 2 - (rr + 1);
    }
    Sheet& sheet_for(double density_out, double concentration_out);
    void grow(int num_groups);

    Sheet sheets_[2];
    int capacity_ = 0;
    std::uint64_t clock_ = 0;
    // Per group: its size differs from the sheet's last sum (or it was not
    // covered), so every share of its row and column is evaluated.
    std::vector<unsigned char> resized_;
};

template <typename Within, typename Between>
double BetweenShareSheets::sum(int B, const std::vector<std::vector<int>>& edge_counts,
                               const std::vector<int>& node_counts, double density_out,
                               double concentration_out, Within&& within, Between&& between) {
    double h = 0.0;
    if (B > kMaxGroups) {
        for (int r = 0; r < B; ++r) {
            const int n_r = node_counts[r];
            const int* counts = edge_counts[r].data();
            h += within(r);
            for (int s = r + 1; s < B; ++s) {
                h += between(counts[s], n_r, node_counts[s]);
            }
        }
        return h;
    }
    if (B > capacity_) {
        grow(B);
    }
    Sheet& sheet = sheet_for(density_out, concentration_out);
    const int* sizes = node_counts.data();
    std::int32_t* kept_counts = sheet.counts.data();
    double* kept_values = sheet.values.data();
    // Each row's shares are brought up to date first and added afterwards, in
    // the same order, so that the running sum waits on nothing but its
    // additions.
    const bool new_setting = sheet.covered == 0;
    unsigned char* resized = resized_.data();
    if (!new_setting) {
        for (int g = 0; g < B; ++g) {
            resized[g] = g >= sheet.covered || sheet.sizes[g] != sizes[g];
        }
    }
    for (int r = 0; r < B; ++r) {
        const int n_r = sizes[r];
        const int* counts = edge_counts[r].data();
        const std::ptrdiff_t base = row_base(r);
        const double within_share = within(r);
        if (new_setting || resized[r] != 0) {
            for (int s = r + 1; s < B; ++s) {
                kept_counts[base + s] = counts[s];
                kept_values[base + s] = between(counts[s], n_r, sizes[s]);
            }
        } else {
            for (int s = r + 1; s < B; ++s) {
                if (resized[s] != 0 || kept_counts[base + s] != counts[s]) {
                    kept_counts[base + s] = counts[s];
                    kept_values[base + s] = between(counts[s], n_r, sizes[s]);
                }
            }
        }
        h += within_share;
        for (int s = r + 1; s < B; ++s) {
            h += kept_values[base + s];
        }
    }
    for (int g = 0; g < B; ++g) {
        sheet.sizes[g] = sizes[g];
    }
    sheet.covered = B;
    return h;
}

}  // namespace tarvo
