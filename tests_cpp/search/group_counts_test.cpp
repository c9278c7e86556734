#include "search/group_counts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using tarvo::GroupCounts;

// The table against an ordered map under random additions and removals: ids
// that collide in a small table, rows that grow to hundreds of entries and
// empty again (so the table grows and shrinks), and counts that return to 0
// in the middle of probe runs, which a wrong backward shift would lose.
TEST(GroupCounts, MatchesAMapUnderAdditionsAndRemovals) {
    for (const int ids : {3, 20, 700}) {
        std::mt19937 rng(static_cast<unsigned>(ids));
        std::uniform_int_distribution<int> id(0, ids - 1);
        GroupCounts counts;
        std::map<int, int> expected;
        const auto check = [&] {
            ASSERT_EQ(counts.size(), expected.size());
            std::map<int, int> walked;
            for (const auto& [group, count] : counts) {
                EXPECT_NE(count, 0);
                EXPECT_TRUE(walked.emplace(group, count).second) << "group " << group;
            }
            EXPECT_EQ(walked, expected);
            for (int g = 0; g < ids; ++g) {
                const auto found = expected.find(g);
                EXPECT_EQ(counts.count(g), found == expected.end() ? 0 : found->second);
            }
        };
        for (int step = 0; step < 4000; ++step) {
            const int g = id(rng);
            // Mostly additions at first, then mostly removals of whole counts.
            const bool remove = step > 2000 ? rng() % 4 != 0 : rng() % 4 == 0;
            const int delta = remove && expected.count(g) ? -expected[g] : 1 + static_cast<int>(rng() % 3);
            counts.add(g, delta);
            if ((expected[g] += delta) == 0) {
                expected.erase(g);
            }
            if (step % 97 == 0) {
                check();
            }
        }
        for (auto it = expected.begin(); it != expected.end();) {
            counts.add(it->first, -it->second);
            it = expected.erase(it);
        }
        check();
    }
}

}  // namespace
