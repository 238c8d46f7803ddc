#include <gtest/gtest.h>

#include <algorithm>

#include "config/site_records.h"

using namespace QuenvarV4;

TEST(CanonicalOrder, PatchesSortByPhysicalAddressThenWords) {
    std::vector<RecompilerPatch> patches = {
        {"hi", 0x00012348, 0, 0, ""},
        {"kseg0", 0x80012340, 0, 0, ""},  // masked 0x12340: before 0x12348 despite the larger full address
        {"b", 0x00012000, 2, 1, ""},
        {"a", 0x00012000, 1, 9, ""},
    };
    sort_canonical(patches);
    std::vector<std::string> ids;
    for (const auto& p : patches) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "kseg0", "hi"}));
}

TEST(CanonicalOrder, KeepSitesCompareFullAddresses) {
    std::vector<WidescreenCullKeepSite> keep = {{0x80000010, 0, 0}, {0x00000020, 0, 1}, {0x00000020, 0, 0}};
    sort_canonical(keep);
    EXPECT_EQ(keep, (std::vector<WidescreenCullKeepSite>{{0x20, 0, 0}, {0x20, 0, 1}, {0x80000010, 0, 0}}));
}

TEST(CanonicalOrder, OtherListsAndEmptyLists) {
    std::vector<WidescreenMaskedRejectSite> reject = {{0x00000030, 0, 1}, {0xA0000010, 0, 2}};
    sort_canonical(reject);
    EXPECT_EQ(reject.front().address, 0xA0000010u);

    std::vector<WidescreenCullScaleSite> scale = {{0x80000000, 0, 1, -5}, {0x00000010, 0, 0, 7}};
    sort_canonical(scale);
    EXPECT_EQ(scale.front().address, 0x10u);

    std::vector<WidescreenAspectConeSite> cone = {{8, 2}, {8, 1}, {4, 9}};
    sort_canonical(cone);
    EXPECT_EQ(cone[0].address, 4u);
    EXPECT_EQ(cone[1].expected, 1u);

    std::vector<WidescreenSignedBoundSite> bounds;
    sort_canonical(bounds);
    EXPECT_TRUE(bounds.empty());

    // Any permutation of a list gives the same canonical sequence.
    std::vector<WidescreenAngleSite> angles = {{3, 1}, {1, 5}, {2, 2}, {1, 4}};
    std::vector<WidescreenAngleSite> reference = angles;
    sort_canonical(reference);
    auto by_value = [](auto& a, auto& b) { return a.address * 16 + a.expected < b.address * 16 + b.expected; };
    std::sort(angles.begin(), angles.end(), by_value);
    do {
        auto copy = angles;
        sort_canonical(copy);
        EXPECT_EQ(copy, reference);
    } while (std::next_permutation(angles.begin(), angles.end(), by_value));
}
