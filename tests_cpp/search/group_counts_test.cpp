#include "search/group_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace {

// Group ids as they are, and (size, count) keys of partner profiles, whose
// high half varies slowly and low half fast.
int key_of(int id, int) { return id; }
std::uint64_t key_of(int id, std::uint64_t) {
    return (static_cast<std::uint64_t>(id / 5) << 32) | static_cast<std::uint64_t>(id % 5 + 1);
}

template <typename Key>
class FlatCountsTest : public testing::Test {};
using Keys = testing::Types<int, std::uint64_t>;
TYPED_TEST_SUITE(FlatCountsTest, Keys);

// The table against an ordered map under random additions and removals: keys
// that collide in a small table, rows that grow to hundreds of entries and
// empty again (so the table grows and shrinks), and counts that return to 0
// in the middle of probe runs, which a wrong backward shift would lose.
TYPED_TEST(FlatCountsTest, MatchesAMapUnderAdditionsAndRemovals) {
    using Key = TypeParam;
    for (const int ids : {3, 20, 700}) {
        std::mt19937 rng(static_cast<unsigned>(ids));
        std::uniform_int_distribution<int> draw(0, ids - 1);
        const auto id = [&](std::mt19937& r) { return key_of(draw(r), Key{}); };
        tarvo::FlatCounts<Key> counts;
        std::map<Key, int> expected;
        const auto check = [&] {
            ASSERT_EQ(counts.size(), expected.size());
            std::map<Key, int> walked;
            for (const auto& [key, count] : counts) {
                EXPECT_NE(count, 0);
                EXPECT_TRUE(walked.emplace(key, count).second) << "key " << key;
            }
            EXPECT_EQ(walked, expected);
            for (int g = 0; g < ids; ++g) {
                const Key key = key_of(g, Key{});
                const auto found = expected.find(key);
                EXPECT_EQ(counts.count(key), found == expected.end() ? 0 : found->second);
            }
        };
        for (int step = 0; step < 4000; ++step) {
            const Key g = id(rng);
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
