#include "core/generated/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/core_test_support.h"
#include "core/generated/code_modes.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/rare.h"
#include "core/generated/game_dispatch.h"
#include "core/fntrace.h"
#include "core/irq/interrupts.h"
#include "runtime_code/code/tracking.h"
#include "tests/core/bus_fixture.h"

namespace {

using core_test::FakeBios;
using core_test::GuestRam;

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::reset_clock();
        psx_devices_set_table(core_test::FakeDevices::table());
        core_test::FakeDevices::reset();
        GuestRam::clear();
        FakeBios::reset();
        FakeBios::activate();
        interrupts_init();
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
    }
    void TearDown() override {
        psx_bios_deactivate();
        psx_devices_set_table(nullptr);
    }
};

// ---- a recursive guest function: f(n) = n ? f(n - 1) : 0, with its return address on the guest stack ----
constexpr uint32_t kRecurse = 0xBFC01000u;
constexpr uint32_t kRecurseResume = 0xBFC01010u;
uintptr_t g_frame_at_depth_1 = 0, g_frame_deepest = 0;
int g_max_dispatch_depth = 0;
uint32_t g_calls = 0;

int recurse_body(CPUState* c) {
    volatile int marker = 0;
    const uintptr_t frame = reinterpret_cast<uintptr_t>(&marker);
    if (g_psx_dispatch_depth > g_max_dispatch_depth) g_max_dispatch_depth = g_psx_dispatch_depth;
    if (c->pc == kRecurseResume) {  // behind the call: pop r31 and return
        c->pc = 0;
        c->gpr[31] = c->read_word(c->gpr[29]);
        c->gpr[29] += 4;
        c->pc = c->gpr[31];
        return 0;
    }
    g_calls += 1;
    if (g_calls == 1) g_frame_at_depth_1 = frame;
    g_frame_deepest = frame;
    if (c->gpr[4] == 0) {
        c->pc = c->gpr[31];
        return 0;
    }
    c->gpr[4] -= 1;
    c->gpr[29] -= 4;
    c->write_word(c->gpr[29], c->gpr[31]);
    c->gpr[31] = kRecurseResume;
    c->pc = kRecurse;  // the call: back to the dispatcher
    return 0;
}

// Continuation stub: presets pc to the continuation and enters the function.
int recurse_cont(CPUState* c) {
    c->pc = kRecurseResume;
    return recurse_body(c);
}

TEST_F(Dispatch, DeepGuestRecursionKeepsTheHostStackFlat) {
    FakeBios::add(kRecurse & 0x1FFFFFFF, recurse_body);
    FakeBios::add(kRecurseResume & 0x1FFFFFFF, recurse_cont);
    CPUState cpu = core_test::fresh_cpu();
    const uint32_t sp0 = cpu.gpr[29];
    cpu.gpr[4] = 100000;
    cpu.gpr[31] = 0;
    g_calls = 0;
    g_max_dispatch_depth = 0;
    psx_dispatch(&cpu, kRecurse);
    EXPECT_EQ(g_calls, 100001u);
    EXPECT_EQ(g_frame_deepest, g_frame_at_depth_1) << "the host frame of the deepest call is the first one's";
    EXPECT_EQ(g_max_dispatch_depth, 1);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(cpu.gpr[29], sp0);
    EXPECT_EQ(cpu.pc, 0u);
}

int leaf_returns_42(CPUState* c) {
    c->gpr[2] = 42;
    c->pc = c->gpr[31];
    return 0;
}

TEST_F(Dispatch, CallOfANormalFunctionEndsWithPcZeroAndDepthBack) {
    FakeBios::add(0x1FC02000, leaf_returns_42);
    CPUState cpu = core_test::fresh_cpu();
    const uint32_t ret = 0x80001234u;
    cpu.gpr[31] = ret;
    psx_dispatch_call(&cpu, 0xBFC02000u, ret);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// A body's entry keeps the mode word while no writer moved its generation. A host that sets a kept
// input between two runs without a writer's call still has it seen from the next run's first body on.
uint32_t g_entry_modes = 0;
int body_reads_its_entry(CPUState* c) {
    g_entry_modes = uint32_t(psx_gen_enter(c)) & PSX_MODE_BITS;
    g_psx_cyc_bb_defer -= 1;
    c->pc = c->gpr[31];
    return 0;
}

TEST_F(Dispatch, AKeptInputSetBetweenRunsIsSeenByTheNextRunsFirstEntry) {
    FakeBios::add(0x1FC02100, body_reads_its_entry);
    CPUState cpu = core_test::fresh_cpu();
    const int32_t old_delay = g_psx_load_delay;
    g_psx_load_delay = 1;
    psx_modes_changed();
    const uint32_t ret = 0x80001234u;
    cpu.gpr[31] = ret;
    psx_dispatch_call(&cpu, 0xBFC02100u, ret);
    ASSERT_NE(g_entry_modes & PSX_MODE_LOAD, 0u) << "the load road open in the first run";
    g_psx_load_delay = 0;  // no psx_modes_changed: the host's own write
    cpu.gpr[31] = ret;
    psx_dispatch_call(&cpu, 0xBFC02100u, ret);
    EXPECT_EQ(g_entry_modes & PSX_MODE_LOAD, 0u) << "the second run's entry saw the load-delay model off";
    g_psx_load_delay = old_delay;
    psx_modes_changed();
}

// ---- a broken call contract raised in a nested loop ----
int g_landed = 0;
uint64_t g_bails_seen_nested = 0;
int broken_callee(CPUState* c) {
    c->gpr[29] -= 16;  // leaves with another stack pointer and nowhere to go
    c->pc = 0;
    return 0;
}
int caller_makes_host_call(CPUState* c) {
    c->gpr[31] = 0x80005000u;
    psx_dispatch_call(c, 0xBFC04000u, 0x80005000u);
    g_bails_seen_nested = g_psx_call_bail;
    return 0;  // leaves pc as the unwinding set it
}
int landing(CPUState* c) {
    g_landed += 1;
    c->pc = 0;
    return 0;
}

TEST_F(Dispatch, BrokenCallContractBailsToTheOutermostLoopWhichContinuesAtRa) {
    FakeBios::add(0x1FC03000, caller_makes_host_call);
    FakeBios::add(0x1FC04000, broken_callee);
    FakeBios::add(0x00005000, landing);
    CPUState cpu = core_test::fresh_cpu();
    g_landed = 0;
    const uint64_t first = g_psx_bail_first, flattened = g_psx_bail_flattened;
    psx_dispatch(&cpu, 0xBFC03000u);
    EXPECT_EQ(g_bails_seen_nested, 1u) << "the nested loop handed the bail outward";
    EXPECT_EQ(g_landed, 1);
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_flattened - flattened, 1u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatch, WrongReturnAddressWithSameStackAlsoBails) {
    FakeBios::add(0x1FC04100, [](CPUState* c) { c->gpr[31] = 0x80005000u; c->pc = 0; return 0; });
    // The landing place goes back to the call's return address, which ends the call.
    FakeBios::add(0x00005000, [](CPUState* c) { g_landed += 1; c->pc = 0x80007000u; return 0; });
    CPUState cpu = core_test::fresh_cpu();
    g_landed = 0;
    cpu.gpr[31] = 0x80007000u;
    psx_dispatch_call(&cpu, 0xBFC04100u, 0x80007000u);
    EXPECT_EQ(g_landed, 1) << "outermost loop went on at r31";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// ---- vector stubs ----
uint32_t g_target_t0 = 0;
int stub_target(CPUState* c) {
    g_target_t0 = c->gpr[8];
    c->pc = 0;
    return 0;
}

void write_stub(uint32_t p, bool lui_form) {
    if (lui_form) {
        GuestRam::ww(p, 0x3C088001u);       // lui t0, 0x8001
        GuestRam::ww(p + 4, 0x25089230u);   // addiu t0, t0, -0x6DD0
        GuestRam::ww(p + 8, 0x01000008u);   // jr t0
        GuestRam::ww(p + 12, 0);
    } else {
        GuestRam::ww(p, 0x24080230u);       // addiu t0, zero, 0x230
        GuestRam::ww(p + 4, 0x01000008u);
        GuestRam::ww(p + 8, 0);
        GuestRam::ww(p + 12, 0);
    }
}

TEST_F(Dispatch, VectorStubsJumpWithT0AndChargeTheirInstructions) {
    // cycles: the instruction steps alone (cache model off), then with the cache model on from a
    // cold cache: a cached stub misses once on its first word (7) and hits on the rest of the line;
    // an uncached (KSEG1) stub pays 4 per fetched word.
    struct Case { uint32_t vec; bool lui_form; uint64_t steps; uint64_t with_cache; };
    const Case cases[] = {
        {0xA0, true, 4, 4 + 7},           {0xB0, false, 3, 3 + 7},
        {0xC0, true, 4, 4 + 7},           {0x800000B0u, true, 4, 4 + 7},
        {0xA00000A0u, true, 4, 4 + 4 * 4}, {0xA00000C0u, false, 3, 3 + 3 * 4},
    };
    FakeBios::add(0x00009230, stub_target);
    FakeBios::add(0x00000230, stub_target);
    for (const bool cache_on : {false, true}) {
        for (const Case& c : cases) {
            GuestRam::clear();
            const uint32_t p = c.vec & 0x1FFFFFFF;
            write_stub(p, c.lui_form);
            const uint32_t target = c.lui_form ? 0x80009230u : 0x230u;
            if (cache_on) {
                psx_icache_reset();
                g_psx_icache_active = 1;
            } else {
                g_psx_icache_active = 0;
            }
            CPUState cpu = core_test::fresh_cpu();
            g_target_t0 = 0;
            const uint64_t before = psx_get_cycle_count();
            psx_dispatch(&cpu, c.vec);
            EXPECT_EQ(g_target_t0, target) << std::hex << c.vec;
            EXPECT_EQ(cpu.gpr[8], target);
            EXPECT_EQ(psx_get_cycle_count() - before, cache_on ? c.with_cache : c.steps)
                << std::hex << c.vec << " cache " << cache_on;
        }
    }
    g_psx_icache_active = -1;
}

TEST_F(Dispatch, VectorStubStepsNameT0) {
    // The stub's first step names t0 (which it writes), so a credit held by t0 is spent once and
    // then thrown away: the remaining steps each charge a cycle.
    g_psx_icache_active = 0;
    FakeBios::add(0x00009230, stub_target);
    FakeBios::add(0x00000230, stub_target);
    for (const bool lui_form : {true, false}) {
        GuestRam::clear();
        write_stub(0xA0, lui_form);
        CPUState cpu = core_test::fresh_cpu();
        cpu.read_absorb_which = 8;
        cpu.read_absorb[8] = 5;
        const uint64_t before = psx_get_cycle_count();
        psx_dispatch(&cpu, 0xA0);
        EXPECT_EQ(cpu.read_absorb[8], 0) << "lui form " << lui_form;
        EXPECT_EQ(psx_get_cycle_count() - before, lui_form ? 3u : 2u) << "lui form " << lui_form;
    }
    g_psx_icache_active = -1;
}

TEST_F(Dispatch, NoActiveBackendRunsNothing) {
    FakeBios::add(0x1FC02000, leaf_returns_42);
    psx_bios_deactivate();
    CPUState cpu = core_test::fresh_cpu();
    cpu.pc = 0x1234;
    psx_dispatch(&cpu, 0xBFC02000u);
    psx_dispatch_call(&cpu, 0xBFC02000u, 0x80001000u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(cpu.pc, 0x1234u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// Guest memory over a synthetic ROM; compiled kernel and game code runs only while RAM matches what it
// was translated from.
void memory_over_synthetic_rom() {
    const std::string rom = bus_test_write_file("dispatch_rom", PSX_BIOS_ROM_BYTES);
    memory_init(rom.c_str());
    std::remove(rom.c_str());
}

TEST_F(Dispatch, KernelCopyInRomFoldsToItsRamKey) {
    memory_over_synthetic_rom();
    static const PsxBiosKernelBody body = {0x540, 0x540, 0x560};
    FakeBios::image.kbless_ram_lo = 0x500;
    FakeBios::image.kbless_ram_hi = 0x600;
    FakeBios::image.kbless_rom_off = 0x1E4D4;
    FakeBios::backend.kernel_bodies = &body;
    FakeBios::backend.kernel_body_count = 1;
    FakeBios::activate();
    psx_kernel_bless_reset_for_boot();
    std::memcpy(g_psx_ram + 0x540, memory_get_bios_ptr() + 0x1E514, 0x20);
    FakeBios::layout = {0x500, 0x100, 0x1E4D4, 0, 0, 0};
    static uint32_t seen_key;
    FakeBios::add(0x540, [](CPUState* c) { seen_key = g_debug_current_func_addr; c->pc = 0; return 0; });
    CPUState cpu = core_test::fresh_cpu();
    seen_key = 0;
    psx_dispatch(&cpu, 0xBFC00000u + 0x1E4D4 + 0x40);  // the ROM copy of RAM 0x540
    EXPECT_EQ(seen_key, 0x540u);
    seen_key = 0;
    psx_dispatch(&cpu, 0x80000540u);
    EXPECT_EQ(seen_key, 0x540u);
    FakeBios::image.kbless_ram_lo = FakeBios::image.kbless_ram_hi = FakeBios::image.kbless_rom_off = 0;
    FakeBios::backend.kernel_bodies = nullptr;
    FakeBios::backend.kernel_body_count = 0;
}

// ---- the game lookup ----
int g_game_calls = 0;
uint32_t g_game_pc_on_entry = 0;
int game_fn(CPUState* c) {
    g_game_calls += 1;
    g_game_pc_on_entry = c->pc;
    c->pc = 0;
    return 0;
}

TEST_F(Dispatch, GameLookupMatchesExactAddressesOnly) {
    const PsxGameDispatchRecord records[] = {
        {0x80010000u, 0, 0, 1, game_fn},
        {0x80010010u, 0x80010010u, 0, 1, game_fn},  // a resume point of the same function
    };
    const PsxCodeRange ranges[] = {{0x80010000u, 0x40}};
    uint16_t index[0x41] = {};
    index[0] = 1;
    index[4] = 2;
    const PsxGameLayout layout = {0x10000, 0x100, 0x10000, 0x1FFFF};
    memory_over_synthetic_rom();
    dirty_ram_register_text_image(0x10000, new uint8_t[0x40](), 0x40);  // equal to the zeroed RAM
    CPUState cpu = core_test::fresh_cpu();

    struct { uint32_t addr; int found; uint32_t pc_on_entry; } cases[] = {
        {0x80010000u, 1, 0}, {0x80010010u, 1, 0x80010010u}, {0xA0010000u, 0, 0},
        {0x00010000u, 0, 0}, {0x80010002u, 0, 0}, {0x80010004u, 0, 0}, {0x80020000u, 0, 0}};
    for (auto& c : cases) {
        g_game_calls = 0;
        g_game_pc_on_entry = 0xFFFFFFFF;
        EXPECT_EQ(psx_game_dispatch_lookup(&cpu, c.addr, records, index, ranges, layout), c.found) << std::hex << c.addr;
        EXPECT_EQ(g_game_calls, c.found);
        if (c.found) {
            EXPECT_EQ(g_game_pc_on_entry, c.pc_on_entry);
        }
    }
    // A game with 65,535 records or more carries a 32-bit index.
    std::vector<PsxGameDispatchRecord> many(70000, PsxGameDispatchRecord{0x80010040u, 0, 0, 1, game_fn});
    many[69999] = {0x80010000u, 0, 0, 1, game_fn};
    uint32_t wide[0x41] = {};
    wide[0] = 70000;
    g_game_calls = 0;
    EXPECT_EQ(psx_game_dispatch_lookup(&cpu, 0x80010000u, many.data(), wide, ranges, layout), 1);
    EXPECT_EQ(g_game_calls, 1);
    EXPECT_EQ(psx_game_dispatch_lookup(&cpu, 0x80010004u, many.data(), wide, ranges, layout), 0);
    EXPECT_TRUE(psx_game_address_in_text_of(0x800107FCu, layout));
    EXPECT_FALSE(psx_game_address_in_text_of(0x80020000u, layout));
}

// ---- the BIOS table's search and its memo ----
int table_fn(CPUState*) { return 0; }

// What the search must answer, by a plain walk over the table.
const PsxBiosDispatchRecord* walk_for(const std::vector<PsxBiosDispatchRecord>& t, uint32_t key) {
    for (const PsxBiosDispatchRecord& r : t)
        if (r.key == key) return &r;
    return nullptr;
}

// Every key asked twice (the second answer comes from the memo), in and between the records, below the
// first and past the last; then the same storage changes under the memo: a key that was missing is
// added, one that was found is taken out, and a second table is asked the same keys.
TEST_F(Dispatch, TableSearchAnswersFollowTheTableAsItIsNow) {
    std::vector<PsxBiosDispatchRecord> t;
    t.reserve(16);
    for (uint32_t k : {0x500u, 0x540u, 0x1000u, 0x2AD4u, 0x1FC00280u, 0x1FC0A500u}) t.push_back({k, 0, table_fn});
    const uint32_t keys[] = {0x0u,    0x4FCu,  0x500u,  0x504u,     0x540u,      0x1000u,     0x2AD0u,
                             0x2AD4u, 0x10000u, 0x1FFFFCu, 0x1FC00280u, 0x1FC0A500u, 0x1FC0A504u, 0xFFFFFFFCu};
    const auto ask_all = [&](const std::vector<PsxBiosDispatchRecord>& table, const char* when) {
        for (int round = 0; round < 2; ++round)
            for (uint32_t k : keys)
                EXPECT_EQ(psx_dispatch_detail::search(table.data(), uint32_t(table.size()), k), walk_for(table, k))
                    << when << " key " << std::hex << k << " round " << round;
    };
    ask_all(t, "first");
    const PsxBiosDispatchRecord* storage = t.data();
    t.insert(t.begin() + 4, PsxBiosDispatchRecord{0x10000u, 0, table_fn});  // asked before as a miss
    t.erase(t.begin() + 1);                                                  // 0x540, found before
    ASSERT_EQ(t.data(), storage);  // the memo sees the same table pointer
    ask_all(t, "changed");
    std::vector<PsxBiosDispatchRecord> other = {{0x504u, 0, table_fn}, {0x2AD0u, 0, table_fn}};
    ask_all(other, "other table");
    ask_all(t, "back");
    EXPECT_EQ(psx_dispatch_detail::search(nullptr, 0, 0x500u), nullptr);
}

// The common road's key (game RAM first) is the table's key for every address, under both RAM sizes
// and layouts with and without a kernel, a shell, or a kernel copy whose ROM address wraps into the RAM
// window; a few keys are also written out by hand.
TEST_F(Dispatch, TheRoadsKeyIsTheTableKeyOfEveryAddress) {
    const PsxBiosLayout layouts[] = {
        {0x500, 0x46A0, 0x1E4D4, 0x30000, 0x13D44, 0xA500},  // a kernel copy and a shell
        {0x500, 0x100, 0x1E4D4, 0, 0, 0},                    // no shell
        {0, 0, 0, 0x30000, 0x13D44, 0xA500},                 // no kernel
        {0, 0, 0, 0, 0, 0},                                  // neither
        {0x500, 0x1000, 0xE0500000u, 0x30000, 0x100, 0},     // the kernel's ROM address wraps to 0x100000
    };
    const uint32_t addrs[] = {0x0u,       0x500u,      0x540u,      0x10000u,    0x2FFFCu,    0x30000u,   0x43D40u,
                              0x43D44u,   0x80000u,    0x100000u,   0x100FFCu,   0x101000u,   0x1FFFFCu,  0x200000u,
                              0x230000u,  0x243D40u,   0x300540u,   0x7FFFFCu,   0x800000u,   0x1F800000u, 0x1F801810u,
                              0x1FC00000u, 0x1FC1E4D4u, 0x1FC1E9D4u, 0x1FC22B70u, 0x1FC0A500u, 0x1FC7FFFCu};
    const uint32_t saved_mask = g_psx_ram_mask;
    for (uint32_t mask : {0x1FFFFFu, 0x7FFFFFu}) {
        g_psx_ram_mask = mask;
        for (const PsxBiosLayout& L : layouts)
            for (uint32_t P : addrs)
                EXPECT_EQ(psx_dispatch_detail::road_key(P, L, psx_dispatch_detail::ram_keys_plain(L)),
                          psx_dispatch_detail::table_key(P, L))
                    << std::hex << "mask " << mask << " kernel rom off " << L.kernel_rom_off << " shell len "
                    << L.shell_len << " address " << P;
    }
    const PsxBiosLayout& full = layouts[0];
    const bool plain = psx_dispatch_detail::ram_keys_plain(full);
    g_psx_ram_mask = 0x1FFFFFu;
    EXPECT_EQ(psx_dispatch_detail::road_key(0x10000u, full, plain), 0x10000u) << "game RAM keys as itself";
    EXPECT_EQ(psx_dispatch_detail::road_key(0x210000u, full, plain), 0x10000u) << "its mirror under 2 MiB";
    EXPECT_EQ(psx_dispatch_detail::road_key(0x230010u, full, plain), 0x1FC0A510u) << "the shell's mirror keys as its ROM copy";
    EXPECT_EQ(psx_dispatch_detail::road_key(0x1FC1E514u, full, plain), 0x540u) << "the kernel's ROM copy keys as its RAM";
    g_psx_ram_mask = 0x7FFFFFu;
    EXPECT_EQ(psx_dispatch_detail::road_key(0x230010u, full, plain), 0x230010u) << "no mirror under 8 MiB";
    EXPECT_FALSE(psx_dispatch_detail::ram_keys_plain(layouts[4]));
    g_psx_ram_mask = saved_mask;
}

// The kept misses answer the road to the store without reckoning the key again only for the layout and
// RAM mask they were reckoned under. Misses are kept under each layout and mask as the full road keeps
// them, then the road is asked under every layout and mask in another order (each twice: the first
// ask may bring a kept miss up to date, the second answers from it), and after the table gained a
// record of a kept miss's key: its answers are those of the full reckoning each time.
TEST_F(Dispatch, TheRoadToTheStoreFollowsTheLayoutTheRamMaskAndTheTable) {
    using namespace psx_dispatch_detail;
    const PsxBiosLayout layouts[] = {
        {0x500, 0x100, 0x1E4D4, 0, 0, 0},                  // no shell
        {0x500, 0x100, 0x1E4D4, 0x30000, 0x13D44, 0xA500},  // a shell over 0x30000
        {0x500, 0x1000, 0xE0500000u, 0, 0, 0},              // the kernel's ROM address wraps to 0x100000
    };
    std::vector<PsxBiosDispatchRecord> table = {{0x540u, 0, table_fn}, {0x10000u, 0, table_fn}, {0x1FC0A510u, 0, table_fn}};
    const uint32_t addrs[] = {0x80010000u, 0x80010040u, 0x80030010u, 0x80100040u, 0x80210040u, 0x80230020u, 0x80300540u};
    const uint32_t masks[] = {0x1FFFFFu, 0x7FFFFFu};
    const uint32_t saved_mask = g_psx_ram_mask;
    fntrace_set_game_started(0);
    const auto full_road = [&](uint32_t A, const PsxBiosLayout& L) {
        const uint32_t P = A & 0x1FFFFFFFu;
        return in_shell_ram(P, L) ? fntrace_is_game_started() != 0
                                  : kept_miss(A, table.data(), uint32_t(table.size()), table_key(P, L));
    };
    for (uint32_t mask : masks)
        for (const PsxBiosLayout& L : layouts) {
            g_psx_ram_mask = mask;
            const uint64_t gen = layout_generation(L);
            for (uint32_t A : addrs) {
                const uint32_t P = A & 0x1FFFFFFFu, K = table_key(P, L);
                const uint32_t pos = lower_bound(table.data(), uint32_t(table.size()), K);
                if (!in_shell_ram(P, L) && (pos == table.size() || table[pos].key != K)) keep_miss(A, K, pos, mask, gen);
            }
        }
    const auto ask_all = [&](const char* when) {
        for (int l = 2; l >= 0; --l)
            for (uint32_t mask : masks) {
                g_psx_ram_mask = mask;
                const PsxBiosLayout& L = layouts[l];
                const uint64_t gen = layout_generation(L);
                for (int round = 0; round < 2; ++round)
                    for (uint32_t A : addrs) {
                        const bool want = full_road(A, L);
                        EXPECT_EQ(road_to_store(A, A & 0x1FFFFFFFu, table.data(), uint32_t(table.size()), L,
                                                ram_keys_plain(L), gen),
                                  want)
                            << when << std::hex << ": layout " << l << " mask " << mask << " address " << A << " round "
                            << round;
                    }
            }
    };
    ask_all("kept");
    table.insert(table.begin() + 1, PsxBiosDispatchRecord{0x10040u, 0, table_fn});
    ask_all("with a record of 0x10040");
    g_psx_ram_mask = saved_mask;
}

}  // namespace
