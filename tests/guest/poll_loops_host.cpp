// A guest program waits on one device register at a time (the pad port's status, a DMA channel's
// CHCR, DICR, GPUSTAT, the drive's status, I_STAT), as kernels and games do. Whichever way it runs
// (translated or interpreted, the idle skip on or off) each wait ends at the same cycle with the same
// value and the same number of spins, and translated code stays in its body while it polls.
#include "cdrom/cdrom.h"
#include "cdrom/temp_dir.h"
#include "core/device_service.h"
#include "core/generated/rare.h"
#include "core/idle/idle_skip.h"
#include "core/irq/root_counters.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "guest_harness.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u;
constexpr int kResultWords = 64;
constexpr uint32_t kAckViewCase = 6;  // entered at joy_ack_entry
constexpr uint32_t kPointerCase = 7;  // entered at pointer_entry, the register's address at kParams + 12
constexpr uint32_t kCardCase = 8;     // entered at card_entry
constexpr uint32_t kGpuStat = 0x1F801814u;

struct Outcome {
    uint64_t cycles = 0;
    uint32_t i_stat = 0;
    uint32_t results[kResultWords] = {};
    uint64_t finished = 0;  // blocks the finisher completed (translated runs)
    uint64_t skips = 0;
};

Outcome run(uint32_t which, uint32_t shape, uint32_t repeats, bool translated, bool idle_skip) {
    guest_harness::Machine m;
    m.boot(POLL_LOOPS_EXE, translated);
    Outcome r;
    if (::testing::Test::HasFatalFailure()) return r;
    // Both cards in their slots, fresh for every run.
    cdrom_test::TempDir cards;
    memcard_init(cards.path().string().c_str());
    sio_init();
    sio_set_pad_connected(0, 1);
    dma_init();
    timers_init();
    gpu_init();
    spu_init();
    cdrom_init(nullptr);
    psx_devices_reset_deadlines();
    g_idle_skip_enabled = idle_skip ? 1 : 0;
    psx_idle_skip_reset_detector();
    m.set_ram_word(kParams, which);
    m.set_ram_word(kParams + 4, repeats);
    m.set_ram_word(kParams + 8, shape);
    m.set_ram_word(kParams + 12, kGpuStat);
    const uint64_t finished = g_psx_gen_finish_runs, skips = g_idle_skip_count;
    const char* entry = which == kAckViewCase   ? "joy_ack_entry"
                        : which == kPointerCase ? "pointer_entry"
                        : which == kCardCase    ? "card_entry"
                                                : "_start";
    const uint32_t start = guest_harness::symbol(POLL_LOOPS_SYMBOLS, entry);
    if (translated) m.call(start);
    else m.interpret(start);
    r.cycles = psx_get_cycle_count();
    r.i_stat = i_stat;
    for (int i = 0; i < kResultWords; ++i) r.results[i] = m.ram_word(kResults + 4 * i);
    r.finished = g_psx_gen_finish_runs - finished;
    r.skips = g_idle_skip_count - skips;
    g_idle_skip_enabled = 0;
    return r;
}

// FNV-1a over the result words and I_STAT: what a run left, in one word.
uint64_t digest(const Outcome& o) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto add = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) h = (h ^ ((w >> (8 * i)) & 0xFFu)) * 0x100000001B3ull;
    };
    for (uint32_t w : o.results) add(w);
    add(o.i_stat);
    return h;
}

// What each wait gave before the read path was made leaner (interpreted, idle skip off): a change in
// when a device read syncs the devices moves these cycles. QUENVAR_GOLDEN_PRINT=1 prints the rows.
struct Golden {
    uint32_t which, shape;
    uint64_t cycles, digest;
};
constexpr Golden kGolden[] = {
#include "poll_loops_golden.inc"
};

struct Case {
    const char* name;
    uint32_t which;
    uint32_t notes;  // results words each repeat writes
    bool skipped;    // the idle skip takes its waits in every shape
};

constexpr Case kCases[] = {
    {"JOY_STAT around pad byte exchanges", 0, 27, true},
    {"DMA CHCR of a timed and an instant transfer", 1, 9, true},
    {"DICR's channel flag", 2, 6, true},
    {"GPUSTAT's field bit and ready bit", 3, 6, false},
    {"the drive's status, then its interrupt flag", 4, 18, true},
    {"I_STAT for timer and VBlank interrupts", 5, 12, false},
    {"JOY_STAT while the acknowledge shows for two reads, then at the bound of an empty port", kAckViewCase, 18,
     true},
    {"GPUSTAT's bits through a pointer read from RAM", kPointerCase, 6, false},
    {"JOY_STAT around a memory card's byte exchanges", kCardCase, 27, true},
};

constexpr const char* kShapes[] = {"spin counted up", "spin counted down", "no bound"};

TEST(PollLoops, EveryWayOfRunningEndsEachWaitAtTheSameCycleWithTheSameValue) {
    uint64_t skips = 0;
    for (const Case& c : kCases) {
        for (uint32_t shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE(std::string(c.name) + ", " + kShapes[shape]);
            const Outcome base = run(c.which, shape, 2, false, false);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            if (std::getenv("QUENVAR_GOLDEN_PRINT"))
                std::printf("    {%u, %u, %llu, 0x%016llxull},\n", c.which, shape,
                            static_cast<unsigned long long>(base.cycles), static_cast<unsigned long long>(digest(base)));
            bool pinned = false;
            for (const Golden& g : kGolden) {
                if (g.which != c.which || g.shape != shape) continue;
                pinned = true;
                EXPECT_EQ(base.cycles, g.cycles) << "cycles as before";
                EXPECT_EQ(digest(base), g.digest) << "values and spins as before";
            }
            EXPECT_TRUE(pinned || std::getenv("QUENVAR_GOLDEN_PRINT")) << "no golden row";
            ASSERT_EQ(base.results[63], 2 * c.notes) << "every wait was noted";
            // Each wait ended at its event, not at the spin bound.
            for (uint32_t i = 0; i < 2 * c.notes; i += 3) EXPECT_LT(base.results[i], 0x40000u) << "wait " << i / 3;
            const struct {
                const char* how;
                bool translated, idle_skip;
            } ways[] = {{"interpreted, idle skip on", false, true},
                        {"translated, idle skip off", true, false},
                        {"translated, idle skip on", true, true}};
            for (const auto& w : ways) {
                SCOPED_TRACE(w.how);
                const Outcome other = run(c.which, shape, 2, w.translated, w.idle_skip);
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
                EXPECT_EQ(other.cycles, base.cycles);
                EXPECT_EQ(other.i_stat, base.i_stat);
                for (int i = 0; i < kResultWords; ++i) EXPECT_EQ(other.results[i], base.results[i]) << "word " << i;
                skips += other.skips;
                // Spins counted up end at a limit the skip reads from their code; the pad port's
                // status is skipped over once no acknowledge is left on view.
                if (w.idle_skip && c.skipped) {
                    EXPECT_GT(other.skips, 0u) << "the wait was skipped";
                }
            }
        }
    }
    EXPECT_GT(skips, 0u) << "some waits were skipped, so the comparison with the skip off means something";
}

// However many passes a wait makes, the translated body finishes no more blocks for it: its loads of
// the register return into the body, also through a pointer the code reads from RAM. Twice the waits
// cost the finisher nothing more.
TEST(PollLoops, TranslatedWaitsStayInTheBody) {
    for (const Case& c : kCases) {
        for (uint32_t shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE(std::string(c.name) + ", " + kShapes[shape]);
            for (bool idle_skip : {false, true}) {
                SCOPED_TRACE(idle_skip ? "idle skip on" : "idle skip off");
                const Outcome once = run(c.which, shape, 1, true, idle_skip);
                const Outcome twice = run(c.which, shape, 2, true, idle_skip);
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
                EXPECT_LE(twice.finished, once.finished + 1);
            }
        }
    }
}

}  // namespace
