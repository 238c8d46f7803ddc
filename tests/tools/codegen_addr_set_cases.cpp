// A function's address sets against std::set doing the same inserts: single words in any order,
// ranges that append, interleave or overlap, and equality with a std::set.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tools/codegen/addr_set.h"

using namespace QuenvarV4::codegen;

namespace {

TEST(CodegenAddrSet, InsertsAsASetDoes) {
    const std::vector<std::vector<uint32_t>> orders = {
        {0x10, 0x14, 0x18, 0x1C},        // upwards, as code is walked
        {0x1C, 0x18, 0x14, 0x10},        // downwards
        {0x18, 0x10, 0x18, 0x1C, 0x10},  // repeats
        {0x20, 0x08, 0x14, 0x00, 0xFFFFFFFC, 0x14},
    };
    for (const auto& order : orders) {
        AddrSet s;
        std::set<uint32_t> ref;
        for (uint32_t a : order) EXPECT_EQ(s.insert(a), ref.insert(a).second) << a;
        EXPECT_TRUE(s == ref);
        for (uint32_t a : {0x00u, 0x04u, 0x10u, 0x1Cu, 0xFFFFFFFCu}) EXPECT_EQ(s.count(a), ref.count(a)) << a;
        EXPECT_EQ(*s.rbegin(), *ref.rbegin());
    }
}

TEST(CodegenAddrSet, RangesMergeIntoOneSortedSet) {
    const struct {
        std::vector<uint32_t> first, second;
    } cases[] = {
        {{0, 4, 8}, {12, 16}},          // behind the end (a shared body's next entry)
        {{12, 16}, {0, 4, 8}},          // in front
        {{0, 8, 16}, {4, 12, 20}},      // interleaved
        {{0, 4, 8, 12}, {4, 8, 100}},   // overlapping
        {{}, {8, 4, 4, 0}},             // into an empty set, unsorted with a repeat
        {{4, 8}, {}},                   // nothing
    };
    for (const auto& c : cases) {
        AddrSet s;
        std::set<uint32_t> ref;
        for (uint32_t a : c.first) s.insert(a), ref.insert(a);
        s.insert(c.second.begin(), c.second.end());
        ref.insert(c.second.begin(), c.second.end());
        EXPECT_TRUE(s == ref) << c.first.size() << " + " << c.second.size();
        EXPECT_EQ(s.size(), ref.size());
    }
    EXPECT_FALSE((AddrSet{0, 4} == std::set<uint32_t>{0, 8}));
    EXPECT_FALSE((AddrSet{0, 4} == std::set<uint32_t>{0}));
}

}  // namespace
