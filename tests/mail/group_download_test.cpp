#include "mail/group_download.h"

#include <gtest/gtest.h>

#include <vector>

namespace kz {
namespace {

// The first connection takes the groups in order; a second one that joins
// takes every other one of those left, from the first of them on. The
// order each connection files by is the order each was dealt.
TEST(GroupDealer, TheSecondTakesEveryOtherGroupOfThoseLeft) {
    struct Case {
        std::size_t count;
        std::size_t before_join;  // groups the first took before the second joined
        std::vector<std::size_t> first;
        std::vector<std::size_t> second;
    };
    const Case cases[] = {
        {8, 6, {0, 1, 2, 3, 4, 5, 7}, {6}},
        {12, 6, {0, 1, 2, 3, 4, 5, 7, 9, 11}, {6, 8, 10}},
        {7, 6, {0, 1, 2, 3, 4, 5}, {6}},
        {3, 0, {1}, {0, 2}},
        {6, 6, {0, 1, 2, 3, 4, 5}, {}},  // nothing left: no join
    };
    for (const auto& c : cases) {
        GroupDealer dealer(c.count);
        std::vector<std::size_t> first;
        for (std::size_t i = 0; i < c.before_join; ++i) first.push_back(*dealer.deal_first());
        const auto joined = dealer.join();
        EXPECT_EQ(joined.has_value(), !c.second.empty()) << c.count << " " << c.before_join;
        EXPECT_FALSE(dealer.join()) << "a second join";
        while (const auto g = dealer.deal_first()) first.push_back(*g);
        std::vector<std::size_t> second;
        for (std::size_t k = 0; dealer.second_group(k) < c.count; ++k) second.push_back(dealer.second_group(k));
        EXPECT_EQ(first, c.first) << c.count << " " << c.before_join;
        EXPECT_EQ(second, c.second) << c.count << " " << c.before_join;
        for (std::size_t k = 0; k < first.size(); ++k) EXPECT_EQ(dealer.first_group(k), first[k]);
        EXPECT_EQ(dealer.first_group(first.size()), c.count);
    }
}

TEST(GroupDealer, NoSecondJoinsOnceTheDealingIsClosed) {
    GroupDealer dealer(5);
    EXPECT_EQ(dealer.deal_first(), 0u);
    dealer.close();
    EXPECT_FALSE(dealer.join());
    EXPECT_EQ(dealer.second_group(0), 5u);
    for (std::size_t g = 1; g < 5; ++g) EXPECT_EQ(dealer.deal_first(), g);
    EXPECT_FALSE(dealer.deal_first());
}

}  // namespace
}  // namespace kz
