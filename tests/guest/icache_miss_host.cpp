// A loop that loses its instruction-cache lines on every pass (it calls, through a pointer, a
// function whose lines take its own) runs translated with the interpreter's cycles and values and
// sees the timer's interrupt at the same passes, and its misses do not send it out of its body.
#include "core/device_service.h"
#include "core/generated/rare.h"
#include "core/irq/root_counters.h"
#include "guest_harness.h"

namespace {

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u;
constexpr int kResultWords = 64;
constexpr uint32_t kPasses = 400;

uint32_t sym(const char* name) { return guest_harness::symbol(ICACHE_MISS_SYMBOLS, name); }

struct Outcome {
    uint64_t cycles = 0;
    uint32_t results[kResultWords] = {};
    uint64_t finished = 0;  // blocks the finisher completed
};

Outcome run(const char* callee, bool translated) {
    guest_harness::Machine m;
    m.boot(ICACHE_MISS_EXE, translated);
    Outcome r;
    if (::testing::Test::HasFatalFailure()) return r;
    timers_init();
    psx_devices_reset_deadlines();
    m.set_ram_word(kParams, sym(callee));
    m.set_ram_word(kParams + 4, kPasses);
    for (int i = 0; i < kResultWords; ++i) m.set_ram_word(kResults + 4 * i, 0);
    const uint64_t finished = g_psx_gen_finish_runs, c0 = psx_get_cycle_count();
    if (translated) m.call(sym("_start"));
    else m.interpret(sym("_start"));
    r.cycles = psx_get_cycle_count() - c0;
    for (int i = 0; i < kResultWords; ++i) r.results[i] = m.ram_word(kResults + 4 * i);
    r.finished = g_psx_gen_finish_runs - finished;
    return r;
}

TEST(IcacheMiss, LoopThatLosesItsLinesRunsAsInterpretedAndStaysInItsBody) {
    Outcome translated[2], interpreted[2];
    const char* callees[2] = {"far_fn", "near_fn"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(callees[i]);
        translated[i] = run(callees[i], true);
        interpreted[i] = run(callees[i], false);
        EXPECT_EQ(translated[i].cycles, interpreted[i].cycles);
        for (int w = 0; w < kResultWords; ++w) EXPECT_EQ(translated[i].results[w], interpreted[i].results[w]) << "word " << w;
        // The timer's interrupt came up many times, at passes both ways saw alike.
        EXPECT_GT(translated[i].results[63], 10u);
        EXPECT_LE(translated[i].finished, 1u);
    }
    // Calling the far function costs the loop line fills on every pass: at least three 7-cycle
    // fills more a pass than calling the near one.
    EXPECT_GT(interpreted[0].cycles, interpreted[1].cycles + 3u * 7u * kPasses);
}

}  // namespace
