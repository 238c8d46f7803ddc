// The resident event ring and its report: wrap-around, filters, the entry cap, escaping and the
// buffer rule; the ring is process-wide, so one test walks it from empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hooks/frame_hooks.h"
#include "mod_system/mod_runtime_debug.h"
#include "mod_system/resident/resident_pack.h"

namespace {

std::string events(uint64_t lo = 0, uint64_t hi = UINT64_MAX, uint32_t max = 10000) {
    std::vector<char> buffer(4 << 20);
    return psx_resident_events_json(buffer.data(), uint32_t(buffer.size()), lo, hi, max) ? std::string(buffer.data()) : "<none>";
}

// The seq numbers of the entries, in report order.
std::vector<uint64_t> seqs(const std::string& report) {
    std::vector<uint64_t> out;
    // The marker is 7 characters long, so the number starts at at + 7, and stoull stops at the
    // comma after it.
    for (size_t at = report.find("{\"seq\":"); at != std::string::npos; at = report.find("{\"seq\":", at + 1))
        out.push_back(std::stoull(report.substr(at + 7)));
    return out;
}

TEST(ResidentEvents, RingKeepsTheNewest8192AndReportsThemOldestFirst) {
    EXPECT_EQ(events(), "{\"total\":0,\"capacity\":8192,\"entries\":[]}");
    char op[64];
    for (int i = 0; i < 10000; ++i) {
        // Ten events share a frame, so event n lies in frame n / 10 and the frame filters below
        // can be worked out by hand: frame 500 holds events 5000 to 5009.
        s_frame_count = uint64_t(i / 10);
        std::snprintf(op, sizeof op, "read-%d", i);  // a stack buffer reused every time
        // File runs through -1, 0 and 1, and odd events pass 7 as served, which the report turns
        // into 1. Event 9999 thus shows file -1 and served 1.
        psx_resident_record(op, i % 3 - 1, uint32_t(i), 2048, i % 2 ? 7 : 0);
    }
    const std::string all = events();
    ASSERT_EQ(all.rfind("{\"total\":10000,\"capacity\":8192,\"entries\":[", 0), 0u) << all.substr(0, 80);
    const std::vector<uint64_t> numbers = seqs(all);
    ASSERT_EQ(numbers.size(), 8192u);
    // 10000 recorded less 8192 kept leaves 1808 as the oldest.
    EXPECT_EQ(numbers.front(), 1808u);
    EXPECT_EQ(numbers.back(), 9999u);
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1);
    // The op was copied at recording: each event keeps its own text.
    EXPECT_NE(all.find("\"op\":\"read-1808\",\"file\":1,\"lba\":1808,\"bytes\":2048,\"served\":0}"), std::string::npos);
    EXPECT_NE(all.find("\"op\":\"read-9999\",\"file\":-1,\"lba\":9999,\"bytes\":2048,\"served\":1}]}"), std::string::npos);

    struct Case {
        uint64_t lo, hi;
        uint32_t max;
        std::vector<uint64_t> expect;
    } cases[] = {
        {0, UINT64_MAX, 3, {9997, 9998, 9999}},
        {500, 500, 100, {5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009}},
        {500, 501, 2, {5018, 5019}},
        {10, 5, 100, {}},
        {0, 100, 100, {}},  // frames 0..100 were overwritten
    };
    // When more events match than max allows, the newest are kept, still oldest first: frames 500
    // and 501 hold 5000 to 5019, and max 2 gives 5018 and 5019. A range with lo above hi matches
    // nothing.
    for (const Case& c : cases) {
        const std::string report = events(c.lo, c.hi, c.max);
        EXPECT_EQ(seqs(report), c.expect) << c.lo << ".." << c.hi;
        // The total counts everything ever recorded, not what the filter matched.
        EXPECT_EQ(report.rfind("{\"total\":10000,", 0), 0u);
    }

    // A frame number no earlier event has, so a filter on it returns just the four events recorded
    // next.
    s_frame_count = 777777;
    const std::string long_op(100, 'x');
    for (const char* text : {static_cast<const char*>(nullptr), "", "tab\there \"q\" \\", long_op.c_str()})
        psx_resident_record(text, 0, 0, 0, 0);
    const std::string tail = events(777777, 777777);
    EXPECT_NE(tail.find("\"seq\":10000,\"frame\":777777,"), std::string::npos);
    EXPECT_NE(tail.find("\"seq\":10001,"), std::string::npos);
    EXPECT_EQ(seqs(tail).size(), 4u);
    EXPECT_NE(tail.find("\"op\":\"?\",\"file\":0"), std::string::npos);
    EXPECT_NE(tail.find("\"op\":\"tab\\u0009here \\\"q\\\" \\\\\""), std::string::npos) << tail;
    // The 100 characters are cut to 47; the closing quote in the search proves that no more
    // follow.
    EXPECT_NE(tail.find("\"op\":\"" + std::string(47, 'x') + "\""), std::string::npos);

    // The buffer must hold the text and its 0 byte; a short one is left untouched.
    std::vector<char> buffer(tail.size() + 1, '#');
    EXPECT_EQ(psx_resident_events_json(buffer.data(), uint32_t(tail.size()), 777777, 777777, 100), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(psx_resident_events_json(buffer.data(), uint32_t(tail.size() + 1), 777777, 777777, 100), 1);
    EXPECT_EQ(std::string(buffer.data()), tail);
    EXPECT_EQ(psx_resident_events_json(nullptr, 100, 0, 0, 1), 0);
}

TEST(ResidentEvents, StatusOfAnEmptyRegistryAndTheBufferRule) {
    char buffer[3] = {'#', '#', '#'};
    // The text "[]" needs 3 bytes with its 0 byte, so 2 is refused and 3 is enough. This holds
    // only while no pack has been recorded in the process.
    EXPECT_EQ(psx_resident_status_json(buffer, 2), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(psx_resident_status_json(buffer, 3), 1);
    EXPECT_STREQ(buffer, "[]");
}

}  // namespace
