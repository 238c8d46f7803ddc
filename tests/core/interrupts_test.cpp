#include "core/irq/interrupts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_test_support.h"
#include "core/idle/idle_skip.h"
#include "core/generated/dispatch.h"
#include "core/traps.h"

namespace {

using core_test::FakeBios;
using core_test::GuestRam;

constexpr uint32_t kResume = 0x80010000u;
constexpr uint32_t kHandler = 0x80006000u;

struct HandlerView {
    int runs = 0;
    uint32_t epc = 0, sr = 0, cause = 0, k0 = 0;
    uint8_t in_exc = 0;
};
HandlerView g_h;
enum class Leave { Nowhere, Rfe } g_leave = Leave::Nowhere;
uint32_t g_ack_mask = 0xFFFFFFFF;   // bits the handler acknowledges (written as 0)

int handler(CPUState* c) {
    g_h.runs += 1;
    g_h.epc = c->cop0[PSX_COP0_EPC];
    g_h.sr = c->cop0[PSX_COP0_SR];
    g_h.cause = c->cop0[PSX_COP0_CAUSE];
    g_h.k0 = c->gpr[PSX_REG_K0];
    g_h.in_exc = in_exception;
    interrupts_write_stat(~g_ack_mask);
    c->gpr[PSX_REG_V0] = 0xBAD;  // clobbered by the handler
    if (g_leave == Leave::Rfe) {
        uint32_t& sr = c->cop0[PSX_COP0_SR];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);  // what the R3000's RFE does
        psx_rfe_mark_escape();
        c->pc = c->cop0[PSX_COP0_EPC];
    } else {
        c->pc = 0;
    }
    return 0;
}

template <class C>
bool pending_after(const C& c) { return (c.sources & ~c.ack) != 0; }

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::reset_clock();
        psx_devices_set_table(core_test::FakeDevices::table());
        core_test::FakeDevices::reset();
        GuestRam::clear();
        FakeBios::reset();
        FakeBios::add(kHandler & 0x1FFFFFFF, handler);
        FakeBios::add(0x1FC00180, handler);
        FakeBios::activate();
        interrupts_init();
        cpu = core_test::fresh_cpu();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        // The kernel's vector: lui k0, 0x8000 ; addiu k0, k0, 0x6000
        GuestRam::ww(0x80, 0x3C1A8000u);
        GuestRam::ww(0x84, 0x275A6000u);
        g_h = HandlerView{};
        g_leave = Leave::Nowhere;
        g_ack_mask = 0xFFFFFFFF;
        psx_next_service_cycle = ~0ull;
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_deactivate();
        psx_devices_set_table(nullptr);
    }
    void raise_vblank_enabled(uint32_t sr = 0x401) {
        interrupts_write_mask(1);
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
        cpu.cop0[PSX_COP0_SR] = sr;
    }
    CPUState cpu;
};

TEST_F(Interrupts, DeliveryAtBlockEndRunsTheHandlerWithTheResumePc) {
    raise_vblank_enabled();
    cpu.gpr[PSX_REG_V0] = 7;
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(g_h.runs, 1);
    EXPECT_EQ(g_h.epc, kResume);
    EXPECT_EQ(g_h.sr & 0x3F, 0x04u) << "IEc pushed to IEp, IEc clear";
    EXPECT_EQ(g_h.cause & 0x7C, 0u) << "exception code 0";
    EXPECT_EQ(g_h.cause & 0x400, 0x400u) << "IP2 mirrors the pending source";
    EXPECT_EQ(g_h.k0, kHandler) << "the vector's register holds the handler address";
    EXPECT_EQ(g_h.in_exc, 1);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u) << "no RFE: the mode stack is popped back";
    EXPECT_EQ(in_exception, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0u) << "acknowledged";
}

TEST_F(Interrupts, DeliveryPushesTheModeStackAndClearsTheExceptionCode) {
    // SR's mode pairs move up by one (the old pair falls off); CAUSE loses a stale exception code.
    // A handler that leaves without RFE is popped exactly as an RFE would pop: the old pair stays.
    struct Case { uint32_t sr; uint32_t in_handler; uint32_t after_pop; };
    const Case cases[] = {
        {0x00000401u, 0x00000404u, 0x00000401u},
        {0x0000043Du, 0x00000434u, 0x0000043Du},  // KUc, IEp/KUp, KUo set: bits 4-5 keep the pushed pair
        {0x10000409u, 0x10000424u, 0x10000429u},  // bits above the stack are kept
    };
    for (const Case& c : cases) {
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        g_h = HandlerView{};
        psx_advance_cycles(200);
        cpu.cop0[PSX_COP0_CAUSE] = 0x24;  // a BREAK's code left behind
        raise_vblank_enabled(c.sr);
        psx_check_interrupts_at(&cpu, kResume);
        ASSERT_EQ(g_h.runs, 1) << std::hex << c.sr;
        EXPECT_EQ(g_h.sr, c.in_handler) << std::hex << c.sr;
        EXPECT_EQ(g_h.cause, 0x400u) << std::hex << c.sr;
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.after_pop) << std::hex << c.sr;
        const uint32_t rfe = (c.in_handler & ~0xFu) | ((c.in_handler >> 2) & 0xF);
        EXPECT_EQ(c.after_pop, rfe) << "the pop and RFE agree, SR " << std::hex << c.sr;
    }
}

TEST_F(Interrupts, RfeReturnRestoresTheInterruptedRegisters) {
    raise_vblank_enabled();
    g_leave = Leave::Rfe;
    cpu.gpr[PSX_REG_V0] = 7;
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(g_h.runs, 1);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 7u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(in_exception, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Interrupts, MaskedByStatusRegisterTakesTheFastPath) {
    struct { uint32_t sr; } cases[] = {{0x400}, {0x001}, {0x000}};
    for (auto c : cases) {
        raise_vblank_enabled(c.sr);
        uint64_t fast_sr_before, fast_sr_after;
        psx_interrupt_check_path_diag(nullptr, &fast_sr_before, nullptr, nullptr, nullptr, nullptr);
        psx_check_interrupts_at(&cpu, kResume);
        psx_interrupt_check_path_diag(nullptr, &fast_sr_after, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(g_h.runs, 0) << std::hex << c.sr;
        EXPECT_EQ(fast_sr_after - fast_sr_before, 1u);
    }
}

TEST_F(Interrupts, HandlerAddressComesFromBevOrTheVectorWords) {
    raise_vblank_enabled(0x00400401);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_h.runs, 1) << "BEV: the ROM vector 0xBFC00180";
    EXPECT_NE(g_h.k0, kHandler);

    // A negative low half: lui k0, 0x8001 ; addiu k0, k0, -0x1000 -> 0x8000F000.
    FakeBios::add(0xF000, handler);
    GuestRam::ww(0x80, 0x3C1A8001u);
    GuestRam::ww(0x84, 0x275AF000u);
    psx_advance_cycles(200);
    raise_vblank_enabled();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_h.runs, 2);
    EXPECT_EQ(g_h.k0, 0x8000F000u);
}

TEST_F(Interrupts, CooldownFollowsWhatTheHandlerAcknowledged) {
    struct Case {
        uint32_t sources;      // raised and enabled
        uint32_t ack;          // acknowledged by the handler
        uint64_t cooldown;     // cycles before the next delivery may happen
    };
    const Case cases[] = {
        {0x01, 0x00, 8192},    // nothing acknowledged
        {0x81, 0x80, 0},       // only the controller-port source acknowledged
        {0x09, 0x08, 128},     // another source acknowledged, one still pending
    };
    for (const Case& c : cases) {
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        g_h = HandlerView{};
        g_ack_mask = c.ack;
        interrupts_write_mask(c.sources);
        for (uint32_t b = 0; b < 11; ++b)
            if (c.sources & (1u << b)) psx_irq_raise(b, 0);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        psx_check_interrupts_at(&cpu, kResume);
        ASSERT_EQ(g_h.runs, 1);
        uint64_t left = 0;
        psx_get_freeze_diag(nullptr, nullptr, nullptr, &left, nullptr, nullptr);
        EXPECT_EQ(left, c.cooldown) << std::hex << c.sources;
        if (c.cooldown) {
            psx_advance_cycles(static_cast<uint32_t>(c.cooldown - 1));
            psx_check_interrupts_at(&cpu, kResume);
            EXPECT_EQ(g_h.runs, 1) << "still cooling down";
            psx_advance_cycles(1);
        }
        if (pending_after(c)) {
            psx_check_interrupts_at(&cpu, kResume);
            EXPECT_EQ(g_h.runs, 2) << std::hex << c.sources;
        }
    }
}

TEST_F(Interrupts, DispatchEntryCheckRunsOncePerCycleAndPc) {
    raise_vblank_enabled();
    g_ack_mask = 0;  // leave it pending: the next checks meet the cooldown
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(g_h.runs, 1);
    const uint64_t before = psx_interrupt_total_checks();
    psx_check_interrupts_dispatch_entry(&cpu, 0x80020000u);
    psx_check_interrupts_dispatch_entry(&cpu, 0xA0020000u);  // same PC on the low 29 bits
    EXPECT_EQ(psx_interrupt_total_checks() - before, 1u);
    psx_check_interrupts_dispatch_entry(&cpu, 0x80020004u);
    EXPECT_EQ(psx_interrupt_total_checks() - before, 2u);
}

TEST_F(Interrupts, CauseIp2MirrorsStatAndMask) {
    psx_irq_raise(PSX_IRQ_SIO, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0u) << "bit 7 not enabled";
    interrupts_write_mask(0x80);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);
    interrupts_write_stat(~0x80u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
    interrupts_write_mask(0xFFFFFFFF);
    EXPECT_EQ(i_mask, 0x7FFu) << "I_MASK keeps bits 0-10 only";
}

TEST_F(Interrupts, ResumeAddressOutsideRamAndRomUsesTheSentinel) {
    raise_vblank_enabled();
    static uint32_t epc_seen;
    FakeBios::table.clear();
    FakeBios::add(kHandler & 0x1FFFFFFF, [](CPUState* c) {
        epc_seen = c->cop0[PSX_COP0_EPC];
        interrupts_write_stat(0);
        c->pc = 0;
        return 0;
    });
    cpu.gpr[PSX_REG_V0] = 5;
    psx_check_interrupts_at(&cpu, 0x1F801000u);  // an I/O address is no place to return to
    EXPECT_EQ(epc_seen, PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 5u) << "registers restored after a sentinel delivery";
}

}  // namespace

namespace {

TEST_F(Interrupts, DeliveryTestAnswersWithoutSideEffects) {
    struct Case {
        const char* name;
        uint32_t sr;
        uint32_t sources;
        uint8_t in_exc;
        int32_t nest;
        int expect;
    };
    const Case cases[] = {
        {"pending and enabled", 0x401, 1, 0, 0, 1},
        {"nothing pending", 0x401, 0, 0, 0, 0},
        {"IEc clear", 0x400, 1, 0, 0, 0},
        {"IM2 clear", 0x001, 1, 0, 0, 0},
        {"inside a nested handler", 0x401, 1, 1, 2, 0},
        {"inside a first-level handler", 0x401, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        interrupts_write_mask(0x7FF);
        if (c.sources) psx_irq_raise(PSX_IRQ_VBLANK, 0);
        cpu.cop0[PSX_COP0_SR] = c.sr;
        in_exception = c.in_exc;
        exception_nest_depth = c.nest;
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), c.expect) << c.name;
        EXPECT_EQ(g_h.runs, 0) << c.name;
        in_exception = 0;
        exception_nest_depth = 0;
    }
    g_psx_guest_time_frozen = 1;
    interrupts_write_mask(1);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0) << "frozen guest time";
    g_psx_guest_time_frozen = 0;
}

}  // namespace

namespace {

// What a check leaves that a program or the counts can see.
struct CheckMark {
    uint64_t cycles, batch, total_checks, fast_maintenance, inline_fast_none, last_cycle, skips, skipped;
    uint32_t last_pc, pc, epc, sr, cause, counter, stat;
    int32_t suppress;
    int handler_runs;
    bool operator==(const CheckMark&) const = default;
};

// The noted check against the full one, check by check, on a countdown loop at one pc whose passes
// charge their cycles to the batch or the count: the idle skip on (the detector notes each pass and
// skips the countdown when the next event lies far enough ahead), off or not yet decided, and the
// states where the check must not start with the note: a device interrupt pending (held back by SR,
// or taken by the handler), a software interrupt, a handler running, a deferred switch, the pollers'
// turn, a batch that reaches the next device service, a body's accumulator open, frozen time. Both
// roads must leave the same clock, counts, detector and CPU record.
TEST_F(Interrupts, TheNotedCheckTakesWhatTheFullCheckTakes) {
    struct Case {
        const char* name;
        int32_t idle;         // g_idle_skip_enabled
        uint64_t event;       // the devices' next event, 0 for none
        bool batched;         // the passes' cycles wait in the batch
        int raise_at;         // the pass whose check finds VBlank raised, -1 for none
        uint32_t sr;          // SR (0x401 lets the handler take VBlank)
        uint32_t cause;       // CAUSE's software interrupt bits
        uint8_t in_exc;
        int32_t defer;
        int32_t poller_in;    // checks before the pollers' turn, -1 to leave the count
        uint64_t service_at;  // the next device service, ~0 for none
        bool frozen, local_acc;
    };
    constexpr uint64_t kNone = ~0ull;
    const Case cases[] = {
        {"idle skip on, an event far ahead", 1, 20000, false, -1, 0, 0, 0, 0, -1, kNone, false, false},
        {"idle skip on, the passes batched", 1, 20000, true, -1, 0, 0, 0, 0, -1, kNone, false, false},
        {"idle skip on, no event", 1, 0, true, -1, 0, 0, 0, 0, -1, kNone, false, false},
        {"idle skip off", 0, 20000, true, -1, 0, 0, 0, 0, -1, kNone, false, false},
        {"idle skip undecided", -1, 20000, true, -1, 0, 0, 0, 0, -1, kNone, false, false},
        {"VBlank raised, SR holds it back", 1, 20000, true, 3, 0x400, 0, 0, 0, -1, kNone, false, false},
        {"VBlank raised and taken", 1, 20000, true, 3, 0x401, 0, 0, 0, -1, kNone, false, false},
        {"a software interrupt pending", 1, 20000, true, -1, 0x100, 0x100, 0, 0, -1, kNone, false, false},
        {"inside a handler", 1, 20000, true, -1, 0, 0, 1, 0, -1, kNone, false, false},
        {"a deferred switch", 1, 20000, true, -1, 0, 0, 0, 1, -1, kNone, false, false},
        {"the pollers' turn comes", 1, 0, true, -1, 0, 0, 0, 0, 2, kNone, false, false},
        {"the batch reaches the next service", 1, 20000, true, -1, 0, 0, 0, 0, -1, 70, false, false},
        {"a body's accumulator open", 1, 20000, false, -1, 0, 0, 0, 0, -1, kNone, false, true},
        {"time frozen", 1, 20000, true, -1, 0, 0, 0, 0, -1, kNone, true, false},
    };
    constexpr uint32_t kLoop = 0x80010100u, kPass = 20;
    for (const Case& c : cases) {
        auto run = [&](bool noted) {
            SetUp();
            core_test::FakeDevices::event_at = c.event;
            core_test::FakeDevices::answer_from_sync = true;
            g_idle_skip_enabled = c.idle;
            psx_idle_skip_reset_detector();
            const uint64_t skips0 = g_idle_skip_count, skipped0 = g_idle_skip_cycles, nones0 = g_psx_irq_inline_fast_none;
            interrupts_write_mask(1u << PSX_IRQ_VBLANK);
            cpu.cop0[PSX_COP0_SR] = c.sr;
            cpu.cop0[PSX_COP0_CAUSE] = c.cause;
            in_exception = c.in_exc;
            g_psx_irq_defer_switch_pending = c.defer;
            if (c.poller_in >= 0) g_psx_irq_fast_maintenance = PSX_IRQ_POLLER_PERIOD - 1 - uint32_t(c.poller_in);
            psx_next_service_cycle = c.service_at;
            g_psx_guest_time_frozen = c.frozen;
            uint32_t acc = 0;
            if (c.local_acc) g_psx_cyc_local_acc = &acc;
            psx_modes_changed();
            cpu.gpr[2] = 5000;
            std::vector<CheckMark> marks;
            for (int pass = 0; pass < 12; ++pass) {
                if (c.batched) g_psx_cyc_batch += kPass;
                else if (c.local_acc) acc += kPass;
                else psx_cycle_count += kPass;
                cpu.gpr[2] -= 1;
                if (pass == c.raise_at) psx_irq_raise(PSX_IRQ_VBLANK, 0);
                cpu.pc = kLoop;
                if (noted) psx_check_interrupts_noted_inline(&cpu, kLoop);
                else psx_check_interrupts_inline(&cpu, kLoop);
                marks.push_back({psx_cycle_count, g_psx_cyc_batch, psx_interrupt_total_checks(), g_psx_irq_fast_maintenance,
                                 g_psx_irq_inline_fast_none - nones0, psx_last_irq_check_cycle(), g_idle_skip_count - skips0,
                                 g_idle_skip_cycles - skipped0, psx_last_irq_check_pc(), cpu.pc, cpu.cop0[PSX_COP0_EPC],
                                 cpu.cop0[PSX_COP0_SR], cpu.cop0[PSX_COP0_CAUSE], cpu.gpr[2], i_stat,
                                 g_ls_suppress_record, g_h.runs});
            }
            g_psx_cyc_local_acc = nullptr;
            g_psx_guest_time_frozen = 0;
            in_exception = 0;
            g_psx_irq_defer_switch_pending = 0;
            g_idle_skip_enabled = 0;
            psx_modes_changed();
            return marks;
        };
        const std::vector<CheckMark> full = run(false), noted = run(true);
        ASSERT_EQ(full.size(), noted.size());
        for (size_t i = 0; i < full.size(); ++i) {
            const CheckMark &f = full[i], &n = noted[i];
            const std::string where = std::string(c.name) + ", check " + std::to_string(i);
            EXPECT_EQ(n.cycles, f.cycles) << where;
            EXPECT_EQ(n.batch, f.batch) << where;
            EXPECT_EQ(n.total_checks, f.total_checks) << where;
            EXPECT_EQ(n.fast_maintenance, f.fast_maintenance) << where;
            EXPECT_EQ(n.inline_fast_none, f.inline_fast_none) << where;
            EXPECT_EQ(n.last_cycle, f.last_cycle) << where;
            EXPECT_EQ(n.last_pc, f.last_pc) << where;
            EXPECT_EQ(n.skips, f.skips) << where;
            EXPECT_EQ(n.skipped, f.skipped) << where;
            EXPECT_EQ(n.counter, f.counter) << where;
            EXPECT_EQ(n.stat, f.stat) << where;
            EXPECT_EQ(n.suppress, f.suppress) << where;
            EXPECT_EQ(n.handler_runs, f.handler_runs) << where;
            EXPECT_TRUE(n == f) << where << ": the CPU record";
        }
        if (c.idle == 1 && c.event && !c.frozen && !c.local_acc && c.raise_at < 0 && !c.cause && !c.in_exc && !c.defer &&
            c.service_at == kNone) {
            EXPECT_GT(noted.back().skips, 0u) << c.name << ": the countdown was skipped";
        }
    }
}

}  // namespace
