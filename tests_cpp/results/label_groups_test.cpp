/*
 * Checks how a flat vector of labels becomes groups: a table of literal cases pins the numbering,
 * node order and offsets, and a separate test pins the error for a length mismatch.
 */
#include "results/label_groups.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarvo::LabelGroups;

struct GroupsCase {
    const char* id;
    std::vector<int> labels;
    std::vector<int> group_of;
    std::vector<int> order;
    // Offsets into order, with one closing entry: for order {0, 2, 1, 4, 3} and starts {0, 2, 4,
    // 5}, group 1 is order[2] and order[3], nodes 1 and 4.
    std::vector<std::size_t> starts;
};

class LabelGroupsOf : public testing::TestWithParam<GroupsCase> {};

// Groups numbered by first appearance, members in node order.
TEST_P(LabelGroupsOf, NumbersGroupsByFirstAppearance) {
    const GroupsCase& c = GetParam();
    const LabelGroups groups =
        tarvo::label_groups(c.labels, static_cast<int>(c.labels.size()), 0);
    EXPECT_EQ(groups.group_of, c.group_of);
    EXPECT_EQ(groups.order, c.order);
    EXPECT_EQ(groups.starts, c.starts);
    // The closing entry is not a group, so the empty case, whose starts is {0}, must report zero
    // groups.
    EXPECT_EQ(groups.num_groups(), c.starts.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, LabelGroupsOf,
    testing::Values(GroupsCase{"contiguous", {0, 1, 0, 2, 1}, {0, 1, 0, 2, 1}, {0, 2, 1, 4, 3}, {0, 2, 4, 5}},
                    GroupsCase{"renumbered", {2, 2, 0, 2}, {0, 0, 1, 0}, {0, 1, 3, 2}, {0, 3, 4}},
                    // Labels beyond [0, N), negative ones included, take the map.
                    GroupsCase{"outside_range", {7, -1, 7}, {0, 1, 0}, {0, 2, 1}, {0, 2, 3}},
                    GroupsCase{"empty", {}, {}, {}, {0}}),
    [](const testing::TestParamInfo<GroupsCase>& param_info) {
        return std::string(param_info.param.id);
    });

TEST(LabelGroups, RefusesAPartitionOfAnotherLength) {
    try {
        tarvo::label_groups({0, 1}, 3, 4);
        // Without this line, a call that throws nothing would let the test pass.
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "sample 4 has 2 labels for 3 nodes");
    }
}

}  // namespace
