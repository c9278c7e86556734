#pragma once

#include <cstdint>
#include <vector>

namespace tarvo {

class BlockState;
struct ModelPoint;

// The parameter-dependent terms of a fixed partition (the block term H_M and
// the degree term), tallied by the values their shares depend on: within-
// group shares by (edges, size), between-group shares by (edges, the two
// sizes) with the empty pairs counted from the size histogram, group degree
// shares by (edge ends, size) and node shares by degree. Setting parameters
// evaluates these terms many times for one partition; each evaluation then
// costs one share per distinct key instead of one per group pair.
class TermTally {
public:
    explicit TermTally(const BlockState& state);

    // H_M, and its two halves: the within-group shares (which depend on the
    // point only through density_in and concentration_in) and the
    // between-group shares (density_out and concentration_out).
    double block_term(const ModelPoint& point) const;
    double within_term(const ModelPoint& point) const;
    double between_term(const ModelPoint& point) const;
    double degree_term(const ModelPoint& point) const;

private:
    struct Within {
        int edges;
        int size;
        std::int64_t count;
    };
    struct Between {
        int edges;
        int size_a;
        int size_b;
        std::int64_t count;
    };
    std::vector<Within> within_;
    std::vector<Between> between_;
    std::vector<Within> groups_;  // (edge ends, size) of each group
    std::vector<std::pair<int, std::int64_t>> degrees_;
};

}  // namespace tarvo
