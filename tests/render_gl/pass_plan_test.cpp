// Render-pass planning as arithmetic: the phases a frame interval gets within a budget, the image cap
// of a generation, the cost model's cold and warm phases and re-warms, the choice of generation slots
// and of the images a present shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render_gl/passes/plan.h"

namespace {

// One source interval of a 60 Hz guest is 24000 ticks here (a 1.44 MHz counter): sixths stay exact.
constexpr double kSource = 24000.0;

RenderPassPlanRecord record(double next, double interval, double budget, double cost, uint32_t max = 16) {
    RenderPassPlanRecord r{};
    r.next_present = next;
    r.present_interval = interval;
    r.window_start = 1000000.0;
    r.span = kSource;
    r.cost = cost;
    r.budget = budget;
    r.max_count = max;
    return r;
}

std::vector<uint32_t> plan(const RenderPassPlanRecord& r, uint32_t* wanted = nullptr) {
    uint32_t out[RENDER_PASS_PLAN_MAX] = {};
    uint32_t w = 0;
    const uint32_t n = render_pass_plan_phases(&r, out, &w);
    if (wanted) *wanted = w;
    return std::vector<uint32_t>(out, out + n);
}

TEST(PassPlan, SixtyHertzAtOneTwentyGivesTheHalfPhase) {
    // Presents fall on the interval boundaries: the one at the window start is not a candidate, the
    // next one is half-way through.
    uint32_t wanted = 0;
    EXPECT_EQ(plan(record(1000000.0, kSource / 2, -1, 0), &wanted), (std::vector<uint32_t>{32768}));
    EXPECT_EQ(wanted, 1u);
    // A present long before the window is advanced by whole intervals to the first one after it.
    EXPECT_EQ(plan(record(1000000.0 - 7 * kSource / 2, kSource / 2, -1, 0)), (std::vector<uint32_t>{32768}));
}

TEST(PassPlan, CandidatesBudgetAndSpreading) {
    struct Case {
        const char* what;
        double next, interval, budget, cost;
        uint32_t max;
        std::vector<uint32_t> phases;
        uint32_t wanted;
    };
    const double start = 1000000.0, sixth = kSource / 6;
    const Case cases[] = {
        // f < 1/64 is skipped: a present 100 ticks into the window (f = 0.005) plans nothing there.
        {"almost at the start", start + 100, kSource, -1, 0, 16, {}, 0},
        // Candidates at 1/6 .. 5/6; two affordable: indices floor(0.5*5/2) = 1 and floor(1.5*5/2) = 3.
        {"5 candidates, 2 affordable", start + sixth, sixth, 2.0, 1.0, 16, {21845, 43691}, 5},
        {"5 candidates, all affordable", start + sixth, sixth, 100.0, 1.0, 16, {10923, 21845, 32768, 43691, 54613}, 5},
        {"the image cap bounds them", start + sixth, sixth, -1, 0, 2, {21845, 43691}, 5},
        // Cold (cost unknown): one pass to measure, none without credit.
        {"cold with credit", start + sixth, sixth, 5.0, 0, 16, {32768}, 5},
        {"cold without credit", start + sixth, sixth, 0.0, 0, 16, {}, 5},
        {"warm, budget below one pass", start + sixth, sixth, 0.5, 1.0, 16, {}, 5},
    };
    for (const Case& c : cases) {
        RenderPassPlanRecord r = record(c.next, c.interval, c.budget, c.cost, c.max);
        uint32_t wanted = 0;
        EXPECT_EQ(plan(r, &wanted), c.phases) << c.what;
        EXPECT_EQ(wanted, c.wanted) << c.what;
    }
    // The cold case picks the middle candidate: k = 0 of 1 over 5 is index floor(0.5 * 5) = 2.
}

TEST(PassPlan, RefusesRecordsThatCannotPlan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RenderPassPlanRecord bad[] = {record(1e6, 0, -1, 0), record(1e6, kSource / 2, -1, 0, 0), record(nan, 1, -1, 0)};
    bad[2].present_interval = kSource / 2;
    for (const RenderPassPlanRecord& r : bad) EXPECT_TRUE(plan(r).empty());
    uint32_t out[4];
    EXPECT_EQ(render_pass_plan_phases(nullptr, out, nullptr), 0u);
}

TEST(PassPlan, BudgetAndImageCap) {
    EXPECT_DOUBLE_EQ(render_pass_budget(300, 200, 10000, 0.8), 400.0);
    EXPECT_DOUBLE_EQ(render_pass_budget(30000, 0, 10000, 1.0), 10000.0) << "never more than the window";
    EXPECT_DOUBLE_EQ(render_pass_budget(-5, -5, 10000, 0.8), 0.0);
    EXPECT_DOUBLE_EQ(render_pass_budget(300, 200, 0, 0.8), 0.0);
    EXPECT_DOUBLE_EQ(render_pass_budget(300, 200, 100, 0), 0.0);
    // 2^28 / (1920 x 1080 x 12) = 10.8: ten images, so at most nine passes a plan.
    EXPECT_EQ(render_pass_image_cap(1920, 1080), 10u);
    EXPECT_EQ(render_pass_image_cap(640, 480), 17u);
    EXPECT_EQ(render_pass_image_cap(0, 480), 17u);
    EXPECT_EQ(render_pass_image_cap(8192, 8192), 0u);
}

TEST(PassCost, MedianOfThreeThenAQuarterOfEachSample) {
    RenderPassCostModel m{};
    for (double t : {3.0, 9.0}) render_pass_cost_add(&m, 0, t);
    EXPECT_EQ(render_pass_cost_estimate(&m), 0.0) << "cold";
    render_pass_cost_add(&m, 0, 4.0);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&m), 4.0);
    render_pass_cost_add(&m, 0, 8.0);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&m), 5.0);
    render_pass_cost_add(&m, 0, -1.0);
    render_pass_cost_add(&m, 0, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&m), 5.0) << "bad samples are ignored";
}

TEST(PassCost, PassesThatAllocatedAreSkippedEightTimesInARow) {
    RenderPassCostModel m{};
    for (int i = 0; i < 8; ++i) render_pass_cost_add(&m, 1, 100.0);
    EXPECT_EQ(m.samples, 0u);
    render_pass_cost_add(&m, 1, 100.0);
    EXPECT_EQ(m.samples, 1u) << "the ninth in a row is taken";
    EXPECT_EQ(m.skipped, 0u);
}

TEST(PassCost, AStaleEstimateIsRemeasuredAndTheNextRewarmWaitsLonger) {
    RenderPassCostModel m{};
    for (double t : {10.0, 10.0, 10.0}) render_pass_cost_add(&m, 0, t);
    for (int i = 0; i < 29; ++i) EXPECT_EQ(render_pass_cost_note_plan(&m), 0);
    EXPECT_EQ(render_pass_cost_note_plan(&m), 1) << "the 30th plan without a sample";
    EXPECT_EQ(render_pass_cost_estimate(&m), 0.0) << "cold again";
    for (double t : {9.0, 9.0, 9.0}) render_pass_cost_add(&m, 0, t);  // not clearly cheaper
    EXPECT_EQ(m.rewarm_interval, 60u);
    for (int i = 0; i < 59; ++i) EXPECT_EQ(render_pass_cost_note_plan(&m), 0);
    EXPECT_EQ(render_pass_cost_note_plan(&m), 1);
    for (double t : {6.0, 6.0, 6.0}) render_pass_cost_add(&m, 0, t);  // at most 0.75 of 9: back to 30
    EXPECT_EQ(m.rewarm_interval, 0u);
    EXPECT_DOUBLE_EQ(render_pass_ema(0, 4), 4.0);
    EXPECT_DOUBLE_EQ(render_pass_ema(8, 4), 7.0);
    EXPECT_DOUBLE_EQ(render_pass_ema(8, 0), 8.0);
}

TEST(PassGenerations, SlotChoice) {
    const uint64_t seq[3] = {5, 3, 4};
    EXPECT_EQ(render_pass_generation_write(0, 0u, seq, 3), 1) << "the lowest free slot that is not shown";
    EXPECT_EQ(render_pass_generation_write(0, 0b010u, seq, 3), 2);
    EXPECT_EQ(render_pass_generation_write(0, 0b111u, seq, 3), 1) << "all taken: the oldest not shown";
    EXPECT_EQ(render_pass_generation_write(1, 0b111u, seq, 3), 2);
    const uint64_t tie[3] = {7, 7, 7};
    EXPECT_EQ(render_pass_generation_oldest(0b110u, tie, 3), 1);
    EXPECT_EQ(render_pass_generation_oldest(0b101u, seq, 3), 2);
    EXPECT_EQ(render_pass_generation_oldest(0, seq, 3), -1);
    // Flip-shown 0 matches a frame at the same origin, 1 one at the other buffer; size and path must agree.
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 0, 640, 480, 0, 0, 0, 640, 480), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 0, 0, 0, 640, 480, 0, 0, 0, 640, 480), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 0, 0, 0, 640, 480, 0, 240, 0, 640, 480), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 0, 640, 480, 0, 0, 1, 640, 480), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 0, 0, 0, 640, 480, 0, 0, 0, 640, 482), 0);
}

TEST(PassGenerations, ImageSelection) {
    const uint32_t phases[3] = {0, 32768, 49152};
    struct Case {
        double f;
        int hold;
        uint32_t lo, hi;
        float weight;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0, 0.0f},
        {0.25, 0, 0, 1, 0.5f},
        {0.25, 1, 0, 0, 0.0f},
        {0.5 + 0.25 / 256 / 2, 0, 1, 1, 0.0f},   // within 1/256 of image 1: it alone
        {0.75 - 0.25 / 512, 0, 2, 2, 0.0f},       // within 1/256 of image 2
        {0.9, 0, 2, 2, 0.0f},                     // beyond the last phase
        {4.0, 0, 2, 2, 0.0f},
    };
    for (const Case& c : cases) {
        uint32_t lo = 99, hi = 99;
        float w = -1;
        ASSERT_EQ(render_pass_gen_select_mode(phases, 3, c.hold, &lo, &hi, &w, c.f), 1) << c.f;
        EXPECT_EQ(lo, c.lo) << c.f;
        EXPECT_EQ(hi, c.hi) << c.f;
        EXPECT_NEAR(w, c.weight, 1e-6) << c.f;
    }
    uint32_t lo, hi;
    float w;
    EXPECT_EQ(render_pass_gen_select_mode(phases, 3, 0, &lo, &hi, &w, 5.0), 0) << "f = 5 expires the generation";
    EXPECT_EQ(render_pass_gen_select(phases, 3, &lo, &hi, &w, std::nan("")), 0);
    EXPECT_EQ(render_pass_gen_select(phases, 0, &lo, &hi, &w, 0.5), 0);
    EXPECT_EQ(render_pass_select(phases, 3, &lo, &hi, &w, 5.0), 1) << "the variant without the f <= 4 test";
}

}  // namespace
