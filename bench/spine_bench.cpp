// Execution-spine throughput: the batched cycle charge inside a generated body, the block-end
// interrupt check with nothing pending, and one guest call plus return through the dispatch loop
// over a table as large as a BIOS's. Each is set against one out-of-line host call of similar work
// and printed as a ratio (lower is better) next to the budget it should stay under.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/generated/code_modes.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch_loop.h"
#include "core/irq/interrupts.h"

namespace {

constexpr double kChargeBudget = 3.0;     // a batched charge may cost this many plain calls
constexpr double kCheckBudget = 6.0;      // the fast interrupt check
constexpr double kCallReturnBudget = 60.0; // a guest call and return: two loop steps and lookups
constexpr uint64_t kIterations = 20'000'000;
constexpr uint64_t kCalls = 2'000'000;
constexpr uint32_t kTableSize = 3990;

template <typename Body>
double seconds(Body body) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

volatile uint64_t g_sink;
uint64_t g_plain_counter;
__attribute__((noinline)) void plain_add(uint32_t n) { g_plain_counter += n; }

std::vector<PsxBiosDispatchRecord> g_table;
constexpr PsxBiosLayout kLayout = {0x500, 0x46A0, 0x1E4D4, 0x30000, 0x13D44, 0xA500};
uint64_t g_calls_left;

uint32_t zero_read(uint32_t) { return 0; }
void zero_write(uint32_t, uint32_t) {}

// Caller: calls the leaf until the count runs out, continuing behind each call.
int caller(CPUState* c) {
    if (g_calls_left == 0) {
        c->pc = 0;
        return 0;
    }
    g_calls_left -= 1;
    c->gpr[PSX_REG_RA] = 0xBFC04000u;  // the caller itself again, as its return point
    c->pc = 0xBFC08000u;
    return 0;
}
int leaf(CPUState* c) {
    c->pc = c->gpr[PSX_REG_RA];
    return 0;
}
void dispatch(CPUState* c, uint32_t a) { psx_bios_dispatch_loop(c, a, 0, g_table.data(), uint32_t(g_table.size()), kLayout); }
void dispatch_call(CPUState* c, uint32_t a, uint32_t r) {
    psx_bios_dispatch_loop(c, a, r, g_table.data(), uint32_t(g_table.size()), kLayout);
}

__attribute__((noinline)) int plain_indirect(PsxGuestFn fn, CPUState* c) { return fn(c); }

}  // namespace

int main() {
    psx_cycles_reset_for_boot();
    g_psx_icache_active = 0; psx_modes_changed();

    // Batched charges inside a body.
    const double plain = seconds([] {
        for (uint64_t i = 0; i < kIterations; i++) plain_add(1);
        g_sink = g_plain_counter;
    });
    g_psx_cyc_bb_defer = 1;
    const double charge = seconds([] {
        for (uint64_t i = 0; i < kIterations; i++) {
            psx_cyc_charge(1);
            if ((i & 15) == 15) psx_cyc_batch_flush();
        }
    });
    g_psx_cyc_bb_defer = 0;

    CPUState cpu;
    psx_cpu_state_reset(&cpu);
    psx_cpu_state_set_callbacks(&cpu, zero_read, zero_write, zero_read, zero_write, zero_read, zero_write);
    interrupts_init();
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    const double check = seconds([&] {
        for (uint64_t i = 0; i < kIterations; i++) psx_check_interrupts_at(&cpu, 0x80010000u + uint32_t(i & 0xFF) * 4);
    });

    // A table of BIOS size with the two functions somewhere inside it.
    for (uint32_t i = 0; i < kTableSize; i++) g_table.push_back({0x1FC00000u + 0x40 * i, 0, leaf});
    g_table[256] = {0x1FC04000u, 0, caller};
    g_table[512] = {0x1FC08000u, 0, leaf};
    static PsxBiosImage image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, PSX_BIOS_IMAGE_SIZE, 0, 0, "", "BENCH", 0};
    static PsxBiosBackend backend = {&image, dispatch, dispatch_call, nullptr, 0, nullptr, 0, 0};
    psx_bios_activate(&backend);
    g_calls_left = kCalls;
    const double loop = seconds([&] { psx_dispatch(&cpu, 0xBFC04000u); });
    const double indirect = seconds([&] {
        int acc = 0;
        for (uint64_t i = 0; i < kCalls; i++) acc += plain_indirect(leaf, &cpu);
        g_sink = uint64_t(acc);
    });

    const double plain_ns = plain / double(kIterations) * 1e9;
    const double charge_ratio = charge / plain;
    const double check_ratio = check / plain;
    const double call_ratio = (loop / double(kCalls)) / (indirect / double(kCalls));
    std::printf("spine: plain out-of-line call %.2f ns\n", plain_ns);
    std::printf("spine: batched charge       ratio %.2f (budget %.1f) %s\n", charge_ratio, kChargeBudget,
                charge_ratio <= kChargeBudget ? "ok" : "OVER");
    std::printf("spine: fast interrupt check ratio %.2f (budget %.1f) %s\n", check_ratio, kCheckBudget,
                check_ratio <= kCheckBudget ? "ok" : "OVER");
    std::printf("spine: guest call + return  ratio %.2f (budget %.1f) %s, %.1f ns each\n", call_ratio,
                kCallReturnBudget, call_ratio <= kCallReturnBudget ? "ok" : "OVER", loop / double(kCalls) * 1e9);
    return 0;
}
