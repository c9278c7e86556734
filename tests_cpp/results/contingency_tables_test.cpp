/*
 * Exercises the overlap tables between a fixed set of sampled partitions and a candidate partition
 * that is built by placing and removing one node at a time. After each change the tables' rows are
 * compared with a fresh recount from the nodes' current groups, together with the group sizes and
 * the list of nonempty groups. An error in an incremental update therefore shows at the step that
 * makes it.
 */
#include "results/contingency_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "results/label_groups.h"

namespace {

using tarvo::ContingencyTables;
using tarvo::LabelGroups;

// Every row of every sample, as {(sample, sample group, candidate group): overlap},
// from the tables' entries and from the placed nodes themselves.
using Cells = std::map<std::tuple<std::size_t, int, int>, int>;

Cells cells_in_tables(const ContingencyTables& tables, const std::vector<LabelGroups>& samples) {
    Cells cells;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        for (int k = 0; k < static_cast<int>(samples[s].num_groups()); ++k) {
            for (auto cell = tables.row_begin(s, k); cell != tables.row_end(s, k); ++cell) {
                // A cell that drops to zero has to leave its row: the recount has no zero cells,
                // so a leftover would make the two maps differ.
                EXPECT_GT(cell->overlap, 0);
                EXPECT_TRUE(cells.emplace(std::make_tuple(s, k, cell->group), cell->overlap).second)
                    << "group " << cell->group << " twice in a row";
            }
        }
    }
    return cells;
}

// A negative group marks a node that is not placed; it adds to no cell.
Cells cells_counted(const ContingencyTables& tables, const std::vector<LabelGroups>& samples) {
    Cells cells;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        for (int i = 0; i < tables.num_nodes(); ++i) {
            if (tables.group_of(i) >= 0) {
                ++cells[{s, samples[s].group_of[static_cast<std::size_t>(i)], tables.group_of(i)}];
            }
        }
    }
    return cells;
}

void expect_consistent(const ContingencyTables& tables, const std::vector<LabelGroups>& samples) {
    EXPECT_EQ(cells_in_tables(tables, samples), cells_counted(tables, samples));
    std::map<int, int> sizes;
    for (int i = 0; i < tables.num_nodes(); ++i) {
        if (tables.group_of(i) >= 0) {
            ++sizes[tables.group_of(i)];
        }
    }
    // The set and the list having equal sizes rules out duplicates in the list. Equal size to the
    // recount, plus membership of each counted group below, then makes the two collections equal.
    const std::set<int> nonempty(tables.nonempty_groups().begin(), tables.nonempty_groups().end());
    EXPECT_EQ(nonempty.size(), tables.nonempty_groups().size());
    EXPECT_EQ(nonempty.size(), sizes.size());
    for (const auto& [group, size] : sizes) {
        EXPECT_EQ(tables.size_of(group), size);
        EXPECT_EQ(nonempty.count(group), 1u);
    }
    // Must hold in each state reached, including the one with no node placed.
    EXPECT_EQ(tables.size_of(tables.empty_group()), 0);
}

TEST(ContingencyTables, StayEqualToCountsAfterEveryPlacementAndRemoval) {
    const int n = 9;
    std::mt19937 rng(5);
    std::vector<LabelGroups> samples;
    // One shared group, a few groups, and up to as many groups as nodes give rows of very
    // different lengths.
    for (int labels_used : {1, 3, 9}) {
        std::vector<int> labels(n);
        for (int& label : labels) {
            label = std::uniform_int_distribution<int>(0, labels_used - 1)(rng);
        }
        samples.push_back(tarvo::label_groups(labels, n, samples.size()));
    }
    ContingencyTables tables(samples, n);
    expect_consistent(tables, samples);
    for (int step = 0; step < 300; ++step) {
        const int i = std::uniform_int_distribution<int>(0, n - 1)(rng);
        // A placed node is removed and an unplaced one is placed, so the walk keeps both
        // operations going and never places a node twice.
        if (tables.group_of(i) >= 0) {
            tables.unplace(i);
        } else {
            // About one placement in four opens a new group. The empty list must also take this
            // path: its size() - 1 would wrap around and the index would fall outside the list.
            const bool fresh = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
            const auto& nonempty = tables.nonempty_groups();
            const int g = fresh || nonempty.empty()
                              ? tables.empty_group()
                              : nonempty[std::uniform_int_distribution<std::size_t>(
                                    0, nonempty.size() - 1)(rng)];
            // g is a plain int copied out beforehand, so it stays valid even if placing the node
            // changes the list that nonempty refers to.
            tables.place(i, g);
        }
        expect_consistent(tables, samples);
    }
    // Clearing is tested on whatever state the 300 steps left.
    tables.clear();
    EXPECT_TRUE(tables.nonempty_groups().empty());
    expect_consistent(tables, samples);
}

TEST(ContingencyTables, RefuseNoSamplesAndSamplesOfAnotherLength) {
    EXPECT_THROW(ContingencyTables({}, 3), std::invalid_argument);
    const std::vector<LabelGroups> short_sample{tarvo::label_groups({0, 1}, 2, 0)};
    EXPECT_THROW(ContingencyTables(short_sample, 3), std::invalid_argument);
}

}  // namespace
