// The whole machine under translated game code: a guest program with its own exception vector runs
// with VBlank, timer and DMA interrupts, ordering-table and GPU list DMA and stores into its own code
// pages. At every VBlank the CPU record (all but the six bus callbacks, whose addresses vary), the
// clock and all of RAM must equal a stored run, so any change to the translated code or its runtime
// helpers that moves a cycle, a credit, a register or a byte shows up at the first VBlank after it.
// QUENVAR_GOLDEN_PRINT=1 prints the table below from the current build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bios/backend.h"
#include "core/bus/plain_store.h"
#include "core/timing/clock.h"
#include "core/hooks/frame_hooks.h"
#include "core/cpu_state.h"
#include "core/generated/dispatch_loop.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "debug/recorders/device_trace.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "guest_harness.h"

namespace {

struct Stamp {
    uint64_t cycle;
    uint64_t record;
    uint64_t ram;
};

// Stored from the build before the translator's speed work; see QUENVAR_GOLDEN_PRINT above.
constexpr Stamp kGolden[] = {
#include "irq_dma_run_golden.inc"
};

uint64_t fnv(uint64_t h, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

uint64_t ram_hash() {
    uint64_t h = 1469598103934665603ull;
    const uint32_t n = memory_get_ram_bytes();
    for (uint32_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, g_psx_ram + i, 8);
        h = (h ^ w) * 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

CPUState s_cpu;
std::vector<Stamp> s_seen;

void on_vblank() {
    const CPUState& c = s_cpu;
    uint64_t h = 1469598103934665603ull;
    h = fnv(h, &c, offsetof(CPUState, read_word));
    h = fnv(h, &c.muldiv_ready, sizeof(CPUState) - offsetof(CPUState, muldiv_ready));
    h = fnv(h, &i_stat, 4);
    h = fnv(h, &i_mask, 4);
    s_seen.push_back({psx_get_cycle_count(), h, ram_hash()});
    if (std::getenv("QUENVAR_GOLDEN_DUMP") && s_seen.size() == 1) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&c);
        for (size_t i = 0; i < sizeof c; ++i) std::printf("%03zx %02x\n", i, b[i]);
    }
}

// Boots the program on the machine and runs it to its end, `vblank` called at every VBlank.
void run_program(guest_harness::Machine& m, void (*vblank)()) {
    m.boot(IRQ_DMA_RUN_EXE);
    s_cpu = m.cpu;
    memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&s_cpu.cop0[PSX_COP0_CAUSE]);
    interrupts_vblank_init();
    timers_init();
    gr_set_backend(GR_KIND_SOFTWARE);
    gpu_init();
    dma_init();
    ASSERT_TRUE(psx_bios_activate(&guest_harness::kNoBios));
    s_cpu.pc = guest_harness::symbol(IRQ_DMA_RUN_SYMBOLS, "_start");
    s_cpu.cop0[PSX_COP0_SR] = 0;
    gpu_set_vblank_callback(vblank);
    psx_scheduler_run(&s_cpu);
    gpu_set_vblank_callback(nullptr);
    psx_bios_deactivate();
}

TEST(IrqDmaRun, RecordAndRamAtEveryVBlankMatchTheStoredRun) {
    guest_harness::Machine m;
    s_seen.clear();
    run_program(m, on_vblank);
    // No observer was armed, so stores never had to leave the plain path for one.
    EXPECT_EQ(g_psx_ram_store_observed_always, 0);

    // The program saw its frames, its timer and DMA interrupts and nothing else.
    const uint32_t vblanks = m.ram_word(guest_harness::symbol(IRQ_DMA_RUN_SYMBOLS, "g_vblanks"));
    EXPECT_EQ(vblanks, 24u);
    EXPECT_GT(m.ram_word(guest_harness::symbol(IRQ_DMA_RUN_SYMBOLS, "g_timer_irqs")), 100u);
    EXPECT_GT(m.ram_word(guest_harness::symbol(IRQ_DMA_RUN_SYMBOLS, "g_dma_irqs")), 10u);
    EXPECT_EQ(m.ram_word(guest_harness::symbol(IRQ_DMA_RUN_SYMBOLS, "g_other_irqs")), 0u);
    ASSERT_GE(s_seen.size(), size_t(vblanks));

    if (std::getenv("QUENVAR_GOLDEN_PRINT")) {
        for (const Stamp& s : s_seen)
            std::printf("    {%lluull, 0x%016llxull, 0x%016llxull},\n", (unsigned long long)s.cycle,
                        (unsigned long long)s.record, (unsigned long long)s.ram);
        return;
    }
    ASSERT_EQ(s_seen.size(), std::size(kGolden));
    for (size_t i = 0; i < s_seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "VBlank " << i + 1);
        ASSERT_EQ(s_seen[i].cycle, kGolden[i].cycle);
        ASSERT_EQ(s_seen[i].record, kGolden[i].record);
        ASSERT_EQ(s_seen[i].ram, kGolden[i].ram);
    }
}

void count_frame() { s_frame_count += 1; }

// The guest instruction at a writer's address is a word store inside [first, end).
void expect_store_in(uint32_t pc, uint32_t first, uint32_t end, const char* what) {
    EXPECT_GE(pc, first) << what;
    EXPECT_LT(pc, end) << what;
    EXPECT_EQ(psx_read_word(pc) >> 26, 0x2Bu) << what << ": 0x" << std::hex << pc << " is not a word store";
}

// The parity trace's watched words get their last writers: a translated store's own PC, and for
// words the ordering-table DMA writes, the PC of the store that started the DMA; each with its frame.
TEST(IrqDmaRun, ArmedParityTraceRecordsTheLastWritersOfItsWords) {
    const std::string sym = IRQ_DMA_RUN_SYMBOLS;
    const uint32_t data_a = guest_harness::symbol(sym, "data_a"), ot = guest_harness::symbol(sym, "ot");
    const uint32_t watches[3] = {data_a + 5 * 4, ot + 10 * 4, 0x80100004u};
    parity_trace_config(0, 0, 0, 0, watches, 3);
    parity_trace_reset();
    parity_trace_arm(1);
    ASSERT_EQ(parity_trace_is_armed(), 1);
    s_frame_count = 0;
    guest_harness::Machine m;
    run_program(m, count_frame);
    parity_trace_record(0, 0, 0, 0, 0, parity_rw_cb, &s_cpu);
    ParityTraceRecord r{};
    ASSERT_EQ(parity_trace_get(&r, 1), 1u);
    parity_trace_arm(0);
    const uint32_t frames = uint32_t(s_frame_count);
    s_frame_count = 0;

    // work_fill's store loop writes data_a every frame through translated code.
    expect_store_in(r.wwpc[0], guest_harness::symbol(sym, "work_fill"), guest_harness::symbol(sym, "work_copy"),
                    "data_a[5]");
    EXPECT_GE(r.wwf[0], frames - 2) << "written in one of the last frames";
    EXPECT_LE(r.wwf[0], frames);
    // The ordering-table clear (channel 6) is started by a store to its CHCR in _start's frame loop.
    expect_store_in(r.wwpc[1], guest_harness::symbol(sym, "_start"), guest_harness::symbol(sym, "code_page_words"),
                    "ot[10]");
    EXPECT_NE(r.wwpc[1], r.wwpc[0]);
    EXPECT_GE(r.wwf[1], frames - 2);
    // The program's last store, after its frame loop.
    expect_store_in(r.wwpc[2], guest_harness::symbol(sym, "_start"), guest_harness::symbol(sym, "code_page_words"),
                    "0x80100004");
    EXPECT_EQ(r.w[2], m.ram_word(0x80100004u));
    EXPECT_EQ(r.wwf[2], frames);
    EXPECT_GT(r.wwcy[2], r.wwcy[1]);
}

}  // namespace
