// The mode word a body's calls read back (psx_gen_modes) keeps what it can from the last full
// reckoning: each input changed between two reads must show in the second one, whether it is read at
// every call or kept until its writer calls psx_modes_changed; and every writer in the tree must call it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus/plain_store.h"
#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/timing/guest_cycle_scale.h"
#include "core/idle/idle_skip.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "tests/core/bus_fixture.h"

namespace {

class ModeWord : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        cpu = CPUState{};
        cpu.write_word = psx_write_word;
        cpu.write_half = psx_write_half;
        cpu.write_byte = psx_write_byte;
        interrupts_init();
        i_mask = 1u << PSX_IRQ_VBLANK;
        old_idle = g_idle_skip_enabled;
        old_icache = g_psx_icache_active;
        old_delay = g_psx_load_delay;
        old_proof = g_psx_poll_proof;
        g_idle_skip_enabled = 0;
        g_psx_icache_active = 1;
        g_psx_precise_slice = 0;
        g_psx_load_delay = 1;
        g_psx_poll_proof = 0;
        g_psx_cyc_bb_defer = 1;  // inside a body
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);  // as the machine has it: the bus watches the CPU's SR
        psx_modes_changed();
    }
    void TearDown() override {
        g_psx_cyc_bb_defer = 0;
        g_idle_skip_enabled = old_idle;
        g_psx_icache_active = old_icache;
        g_psx_load_delay = old_delay;
        g_psx_poll_proof = old_proof;
        i_mask = 0;
        i_stat = 0;
        psx_modes_changed();
        memory_set_sr_ptr(&sr_);
        BusTest::TearDown();
    }
    CPUState cpu{};
    int32_t old_idle = 0, old_icache = 0, old_delay = 0, old_proof = 0;
};

struct Env {
    CPUState* cpu;
    uint32_t* bus_sr;
    PsxCycleSave* save;
};

struct Case {
    const char* what;
    void (*change)(Env&);
    void (*undo)(Env&);
};

uint32_t* s_acc = nullptr;
void plain_word(uint32_t, uint32_t) {}

// Each input changes as its writers change it: the live ones through the runtime's own calls or
// ending with psx_modes_live_changed, SR and CAUSE as guest code writes them (directly, no call),
// the store tracker and a body's depth as their writers do (neither moves the generation), and
// those kept until the generation moves ending with psx_modes_changed.
const Case kInputs[] = {
        {"an interrupt raised and enabled", [](Env&) { psx_irq_raise(PSX_IRQ_VBLANK, 0); },
         [](Env&) { interrupts_write_stat(0); }},
        {"a raised line unmasked",
         [](Env&) { psx_irq_raise(PSX_IRQ_TIMER0, 0); interrupts_write_mask(i_mask | 1u << PSX_IRQ_TIMER0); },
         [](Env&) { interrupts_write_mask(1u << PSX_IRQ_VBLANK); interrupts_write_stat(0); }},
        {"a software interrupt armed by SR and CAUSE writes",
         [](Env& e) { e.cpu->cop0[PSX_COP0_SR] |= 0x100u; e.cpu->cop0[PSX_COP0_CAUSE] |= 0x100u; },
         [](Env& e) { e.cpu->cop0[PSX_COP0_SR] &= ~0x100u; e.cpu->cop0[PSX_COP0_CAUSE] &= ~0x100u; }},
        {"the cache isolated", [](Env& e) { *e.bus_sr |= 0x10000u; }, [](Env& e) { *e.bus_sr &= ~0x10000u; }},
        {"the device service running", [](Env&) { psx_in_device_service = 1; psx_modes_live_changed(); },
         [](Env&) { psx_in_device_service = 0; psx_modes_live_changed(); }},
        {"a body's accumulator open", [](Env&) { g_psx_cyc_local_acc = s_acc; psx_modes_live_changed(); },
         [](Env&) { g_psx_cyc_local_acc = nullptr; psx_modes_live_changed(); }},
        {"the interrupt lines written as a savestate restores them",
         [](Env&) { i_stat = 1u << PSX_IRQ_VBLANK; psx_modes_live_changed(); },
         [](Env&) { i_stat = 0; psx_modes_live_changed(); }},
        {"no body running", [](Env&) { g_psx_cyc_bb_defer = 0; }, [](Env&) { g_psx_cyc_bb_defer = 1; }},
        {"the idle detector tracking stores", [](Env&) { g_psx_track_last_store = 1; }, [](Env&) { g_psx_track_last_store = 0; }},
        {"a render pass begun", [](Env& e) { ASSERT_TRUE(psx_cycle_freeze_begin(e.save, 1000, nullptr)); },
         [](Env& e) { psx_cycle_freeze_end(e.save); }},
        {"the guest clock scaled", [](Env&) { psx_guest_cycle_scale_set(2); }, [](Env&) { psx_guest_cycle_scale_set(1); }},
        {"stepping made conservative", [](Env&) { g_event_step_conservative = 1; psx_modes_changed(); },
         [](Env&) { g_event_step_conservative = 0; psx_modes_changed(); }},
        {"a handler running", [](Env&) { in_exception = 1; psx_modes_changed(); },
         [](Env&) { in_exception = 0; psx_modes_changed(); }},
        {"a thread switch deferred", [](Env&) { g_psx_irq_defer_switch_pending = 1; psx_modes_changed(); },
         [](Env&) { g_psx_irq_defer_switch_pending = 0; psx_modes_changed(); }},
        {"the idle skip switched on", [](Env&) { g_idle_skip_enabled = 1; psx_modes_changed(); },
         [](Env&) { g_idle_skip_enabled = 0; psx_modes_changed(); }},
        {"the cache model off", [](Env&) { g_psx_icache_active = 0; psx_modes_changed(); },
         [](Env&) { g_psx_icache_active = 1; psx_modes_changed(); }},
        {"the precise slice armed", [](Env&) { g_psx_precise_slice = 1; psx_modes_changed(); },
         [](Env&) { g_psx_precise_slice = 0; psx_modes_changed(); }},
        {"the poll proof armed", [](Env&) { g_psx_poll_proof = 64; psx_modes_changed(); },
         [](Env&) { g_psx_poll_proof = 0; psx_modes_changed(); }},
};

// Reads the word through `read` after each case's change and after its undo; `read` must agree
// with the full reckoning each time.
void expect_every_change_seen(CPUState& cpu, uint32_t* bus_sr, uint32_t (*read)(const CPUState*), const Case* cases,
                              size_t count) {
    PsxCycleSave save{};
    uint32_t acc = 0;
    s_acc = &acc;
    Env env{&cpu, bus_sr, &save};
    const uint32_t all = PSX_MODE_BATCH | PSX_MODE_END | PSX_MODE_STORE | PSX_MODE_LOAD | PSX_MODE_LOAD_BYTE | PSX_MODE_QUIET |
                         PSX_MODE_ICACHE | PSX_MODE_GAME_START;
    ASSERT_EQ(psx_generated_modes(&cpu), all) << "every inline road open at the start";
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const uint32_t before = psx_generated_modes(&cpu);
        ASSERT_EQ(read(&cpu), before) << c.what << ": read back unchanged";
        c.change(env);
        const uint32_t read_back = read(&cpu);
        const uint32_t full = psx_generated_modes(&cpu);
        EXPECT_EQ(read_back, full) << c.what;
        EXPECT_NE(full, before) << c.what << ": the case changes the word";
        EXPECT_EQ(read(&cpu), full) << c.what << ": read back again";
        c.undo(env);
        EXPECT_EQ(read(&cpu), before) << c.what << ": undone";
        EXPECT_EQ(psx_generated_modes(&cpu), before) << c.what << ": undone, in full";
    }
}

TEST_F(ModeWord, EveryInputChangedBetweenTwoReadsShowsInTheSecond) {
    expect_every_change_seen(cpu, &cpu.cop0[PSX_COP0_SR], psx_gen_modes, kInputs, std::size(kInputs));
    // A transfer in flight closes the byte road where the DMA controller is linked in.
    if (&g_dma_exec_depth) {
        psx_generated_modes(&cpu);
        ++g_dma_exec_depth; psx_modes_live_changed();
        EXPECT_EQ(psx_gen_modes(&cpu), psx_generated_modes(&cpu));
        EXPECT_EQ(psx_gen_modes(&cpu) & PSX_MODE_LOAD_BYTE, 0u);
        --g_dma_exec_depth; psx_modes_live_changed();
        EXPECT_NE(psx_gen_modes(&cpu) & PSX_MODE_LOAD_BYTE, 0u);
    }
}

// Where the bus watches an SR apart from the CPU's (a test rig, a second CPU), its isolation bit
// changes with no write the CPU's word could compare: every read still sees it.
TEST_F(ModeWord, AnSrWatchedApartFromTheCpusIsSeenAtEveryRead) {
    memory_set_sr_ptr(&sr_);
    expect_every_change_seen(cpu, &sr_, psx_gen_modes, kInputs, std::size(kInputs));
    expect_every_change_seen(cpu, &sr_, psx_gen_entry_modes, kInputs, std::size(kInputs));
}

// Reads of the word with nothing changed in between give the same word, including after a body's
// entry and exit and a change undone by live writers alone (which keep the rare and steady bits).
TEST_F(ModeWord, ReadsWithNothingChangedAgree) {
    const uint32_t full = psx_generated_modes(&cpu);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(psx_gen_modes(&cpu), full);
    g_psx_cyc_bb_defer += 1;
    EXPECT_EQ(psx_gen_entry_modes(&cpu), full) << "a nested entry";
    g_psx_cyc_bb_defer -= 1;
    EXPECT_EQ(psx_gen_modes(&cpu), full) << "back in the outer body";
    psx_modes_live_changed();
    EXPECT_EQ(psx_gen_modes(&cpu), full) << "a live writer with nothing changed";
    // A kept input changed and a live writer afterwards: the rare bits are reckoned again, not kept.
    g_psx_load_delay = 0;
    psx_modes_changed();
    psx_modes_live_changed();
    EXPECT_EQ(psx_gen_modes(&cpu) & PSX_MODE_LOAD, 0u);
    g_psx_load_delay = 1;
    psx_modes_changed();
    EXPECT_EQ(psx_gen_modes(&cpu), full);
}

// A body's entry reads the kept word as well: each input changed between two entries shows at the
// second, and so does a store callback swapped on the same CPU, which no writer's call announces.
TEST_F(ModeWord, EveryInputChangedBetweenTwoEntriesShowsAtTheSecond) {
    expect_every_change_seen(cpu, &cpu.cop0[PSX_COP0_SR], psx_gen_entry_modes, kInputs, std::size(kInputs));
    const Case callbacks[] = {
        {"the word store observed", [](Env& e) { e.cpu->write_word = plain_word; }, [](Env& e) { e.cpu->write_word = psx_write_word; }},
        {"the halfword store observed", [](Env& e) { e.cpu->write_half = plain_word; }, [](Env& e) { e.cpu->write_half = psx_write_half; }},
        {"the byte store observed", [](Env& e) { e.cpu->write_byte = plain_word; }, [](Env& e) { e.cpu->write_byte = psx_write_byte; }},
    };
    expect_every_change_seen(cpu, &cpu.cop0[PSX_COP0_SR], psx_gen_entry_modes, callbacks, std::size(callbacks));
    // Another CPU's entry reckons its own word.
    CPUState other = cpu;
    other.write_word = plain_word;
    EXPECT_EQ(psx_gen_entry_modes(&cpu) & PSX_MODE_STORE, uint32_t(PSX_MODE_STORE));
    EXPECT_EQ(psx_gen_entry_modes(&other) & PSX_MODE_STORE, 0u);
    EXPECT_EQ(psx_gen_entry_modes(&cpu) & PSX_MODE_STORE, uint32_t(PSX_MODE_STORE));
}

// Every line of the tree outside the tests that writes one of `names` (an assignment, compound
// assignment, increment or decrement of the global itself, not a member of the same name nor what a
// pointer of that name points at; the definition that starts it aside) calls `call` on that line or
// the two after it. Returns those that do not.
std::vector<std::string> writers_without(const std::vector<std::string>& names, const std::string& call) {
    std::string alt;
    for (const std::string& k : names) alt += (alt.empty() ? "" : "|") + k;
    const std::regex write("(^|[^\\w.>*])(" + alt + ")\\s*(=[^=]|\\+=|-=|\\|=|&=|\\^=|\\+\\+|--)|(\\+\\+|--)\\s*(" + alt + ")\\b");
    const std::regex definition("^\\s*(static\\s+)?(const\\s+)?(u?int(8|16|32|64)_t|int|bool|unsigned|char)\\s*\\*?&?\\s*(" + alt +
                                ")\\s*(=|;)");
    namespace fs = std::filesystem;
    const fs::path root = QUENVAR_SOURCE_DIR;
    std::vector<std::string> forgotten;
    size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string top = fs::relative(p, root).begin()->string();
        // Build trees (any folder holding a CMakeCache.txt, build-asan/ as much as build/) change under
        // the running suite and hold no code of ours.
        if (it->is_directory() && (top == "tests" || top[0] == '.' || fs::exists(p / "CMakeCache.txt"))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = p.extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
        std::ifstream in(p);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        files += 1;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string code = lines[i].substr(0, lines[i].find("//"));
            if (!std::regex_search(code, write) || std::regex_search(code, definition)) continue;
            bool moved = false;
            for (size_t j = i; j < lines.size() && j <= i + 2 && !moved; ++j) moved = lines[j].find(call) != std::string::npos;
            if (!moved) forgotten.push_back(fs::relative(p, root).string() + ":" + std::to_string(i + 1) + ": " + lines[i]);
        }
    }
    EXPECT_GT(files, 100u) << "the source tree was found";
    return forgotten;
}

std::string listed(const std::vector<std::string>& lines) {
    std::ostringstream list;
    for (const std::string& f : lines) list << f << "\n";
    return list.str();
}

// The inputs the read-back word keeps until the generation moves, those of the rare bits and those the
// idle detector's notes keep (core/idle/idle_skip.cpp): every writer calls psx_modes_changed. A writer that forgets leaves generated code on a road that is closed.
TEST(ModeWordWriters, EveryWriterOfAKeptInputMovesTheGeneration) {
    const std::vector<std::string> kept = {
        "g_psx_gcs_recip_q16", "g_ls_replay_active", "g_event_step_conservative", "g_psx_guest_time_frozen",
        "in_exception", "g_psx_irq_defer_switch_pending", "g_idle_skip_enabled", "g_psx_icache_active",
        "g_psx_precise_slice", "g_psx_poll_proof", "g_overlay_flush_pending_cycles", "g_psx_render_pass_active",
        "g_ls_mode", "g_ds_recording", "g_psx_ram_store_observed_always", "g_card_data_watch_armed",
        "g_parity_trace_armed", "g_ram_read_watch_active", "g_psx_load_delay", "g_selfcheck_on",
        "g_loader_active",
    };
    const std::vector<std::string> forgotten = writers_without(kept, "psx_modes_changed()");
    EXPECT_TRUE(forgotten.empty()) << "writers that leave the generation as it was:\n" << listed(forgotten);
}

// The live inputs the read-back word keeps as well (core/generated/code_modes_live.h): every writer calls
// psx_modes_live_changed, or a body's call reads back a word that a service, an interrupt line or a
// transfer has changed since.
TEST(ModeWordWriters, EveryWriterOfALiveInputCountsALiveMove) {
    const std::vector<std::string> live = {
        "psx_in_device_service", "g_psx_cyc_local_acc", "i_stat", "i_mask", "g_dma_exec_depth", "g_psx_bus_sr_ptr", "s_sr_ptr",
    };
    const std::vector<std::string> forgotten = writers_without(live, "psx_modes_live_changed()");
    EXPECT_TRUE(forgotten.empty()) << "writers that leave the live count as it was:\n" << listed(forgotten);
}

}  // namespace
