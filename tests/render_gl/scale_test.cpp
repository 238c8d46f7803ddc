// The internal-scale decision: requests, GPU limits, memory budgets and the high-resolution-window mode.
#include <gtest/gtest.h>

#include <string>

#include "render_gl/scale/scale.h"

using namespace glr;

// Environment settings are passed in as strings, so no row depends on the variables of the process
// running the test.
TEST(GlScale, DecisionTable) {
    struct Case {
        const char* name;
        // gpu_max 0 means the GPU's limit is unknown; the 3072 row then takes its limit from
        // max_env alone.
        int request, gpu_max;
        // Null stands for an unset variable. For hiw_env, null lets the window step in when the
        // full surface falls short of the request, "0" forbids it and "1" forces it.
        const char *max_env, *budget_env, *hiw_env;
        // With hiw 1, hr stays 1 and only out carries the scale; with hiw 0 the two are equal. In
        // the clamp messages reason 1 goes with the texture limit, 2 with the memory budget and 4
        // with the ceiling.
        int hr, out, hiw, reason;
        const char* message;
    };
    // The texture-limit rows fit one scale step per 1024 texels: 4096 gives 4x, 3072 gives 3x and
    // 1024 leaves 1x.
    const Case cases[] = {
        {"1x prints nothing", 1, 16384, nullptr, nullptr, nullptr, 1, 1, 0, 0, ""},
        {"4x fits", 4, 16384, nullptr, nullptr, nullptr, 4, 4, 0, 0, ""},
        {"40 hits the ceiling", 40, 65536, nullptr, "0", "0", 32, 32, 0, 4,
         "quenvar: GL internal scale 40x clamped to 32x (ceiling ; GPU max texture 65536, budget 0 MiB)\n"},
        {"D 4096: full stops at 4, window at 8", 8, 4096, nullptr, nullptr, nullptr, 1, 8, 1, 0,
         "quenvar: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 4096, budget 2048 "
         "MiB); keeping VRAM at 1x and the displayed area at 8x (high-resolution window)\n"},
        {"window switched off", 8, 4096, nullptr, nullptr, "0", 4, 4, 0, 1,
         "quenvar: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, budget 2048 MiB)\n"},
        {"window forced where it equals F", 4, 16384, nullptr, nullptr, "1", 1, 4, 1, 0,
         "quenvar: GL internal scale 4x: the full-VRAM surface stops at 4x here (GPU max texture 16384, budget 2048 "
         "MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"},
        {"64 MiB budget", 8, 65536, nullptr, "64", nullptr, 1, 7, 1, 1,
         "quenvar: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 65536, budget 64 "
         "MiB); keeping VRAM at 1x and the displayed area at 7x (high-resolution window)\n"},
        {"64 MiB budget, no window", 8, 65536, nullptr, "64", "0", 4, 4, 0, 2,
         "quenvar: GL internal scale 8x clamped to 4x (memory budget ; GPU max texture 65536, budget 64 MiB)\n"},
        {"a budget with a letter is the default", 4, 16384, nullptr, "64x", nullptr, 4, 4, 0, 0, ""},
        {"budget 0 removes the budget", 32, 65536, nullptr, "0", "0", 32, 32, 0, 0, ""},
        {"PSX_GL_MAX_DIM lowers the limit", 4, 16384, "2048", nullptr, "0", 2, 2, 0, 1,
         "quenvar: GL internal scale 4x clamped to 2x (texture limit ; GPU max texture 2048, budget 2048 MiB)\n"},
        {"PSX_GL_MAX_DIM above the GPU's is ignored", 4, 4096, "8192", nullptr, nullptr, 4, 4, 0, 0, ""},
        {"PSX_GL_MAX_DIM without a known limit", 4, 0, "3072", nullptr, "0", 3, 3, 0, 1,
         "quenvar: GL internal scale 4x clamped to 3x (texture limit ; GPU max texture 3072, budget 2048 MiB)\n"},
        {"nothing fits above 1x", 2, 1024, nullptr, nullptr, "0", 1, 1, 0, 1,
         "quenvar: GL internal scale 2x clamped to 1x (texture limit ; GPU max texture 1024, budget 2048 MiB)\n"},
    };
    for (const Case& c : cases) {
        // The braces fill ScaleRequest by position, and the last three values share a type, so
        // swapping two would still compile and test the wrong setting.
        const ScaleDecision d = decide_scale(ScaleRequest{c.request, c.gpu_max, c.max_env, c.budget_env, c.hiw_env});
        EXPECT_EQ(d.hr_scale, c.hr) << c.name;
        EXPECT_EQ(d.out_scale, c.out) << c.name;
        EXPECT_EQ(d.hiw, c.hiw) << c.name;
        EXPECT_EQ(d.reason, c.reason) << c.name;
        // The whole text is compared, including spacing and the final newline.
        EXPECT_EQ(d.message, std::string(c.message)) << c.name;
    }
}

TEST(GlScale, BudgetParsing) {
    struct Case {
        const char* text;
        unsigned long long bytes;
    };
    // Values are MiB shifted to bytes, so "64" gives 67108864; unset, empty or malformed text
    // gives the default 2048 MiB. 16777217 is still accepted, but one more digit, 167772170, falls
    // back to the default.
    const Case cases[] = {{nullptr, 2147483648ull},  {"", 2147483648ull},     {"64", 64ull << 20},
                          {"0", 0},                  {"12a", 2147483648ull},  {"-5", 2147483648ull},
                          {"16777216", 16777216ull << 20}, {"16777217", 16777217ull << 20},
                          {"167772170", 2147483648ull}};
    for (const Case& c : cases) EXPECT_EQ(parse_vram_budget(c.text), c.bytes) << (c.text ? c.text : "(unset)");
}

TEST(GlScale, SampleShift) {
    // Both values equal half a surface pixel less 1/64: 0.5 - 0.015625 here, and 0.125 - 0.015625
    // at 4x.
    EXPECT_FLOAT_EQ(sample_shift(1), 0.484375f);
    EXPECT_FLOAT_EQ(sample_shift(4), 0.109375f);
}
