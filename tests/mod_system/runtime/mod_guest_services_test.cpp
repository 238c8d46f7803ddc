// What the guest side meets: the executable writes at the entry dispatch and after a save-state
// load, the hook tables in plan then registration order, live option changes, feature changes
// during play, feature lists of netplay offers and the mod counters.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/bus_fixture.h"
#include "core/fntrace.h"
#include "core/hooks/mod_hooks.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/runtime/mod_counters.h"
#include "runtime_fixture.h"

using namespace QuenvarV4;

namespace {

// The address whose dispatch counts as the program's entry in these tests. It is a KSEG0 address;
// 0xA0010000 reaches the same RAM through KSEG1.
constexpr uint32_t kEntry = 0x80010000u;

// Adds emulated memory to the runtime fixture, so that plans can be committed and their effect
// read back from guest RAM.
class GuestServicesTest : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        bios_ = bus_test_write_file("modbios", PSX_BIOS_ROM_BYTES);
        psx_ram_reset_size_request();
        memory_init(bios_.c_str());
        memory_set_sr_ptr(&sr_);
        // Each of the first 64 bytes holds its own offset, so the stock value follows from the
        // address: kEntry + 18 holds 18. The expected bytes in the plans below rely on this.
        for (uint32_t i = 0; i < 64; ++i) psx_write_byte(kEntry + i, i);
    }
    void TearDown() override {
        // The status register is a member of the fixture, so memory must let go of the pointer
        // before the object is destroyed.
        memory_set_sr_ptr(nullptr);
        std::remove(bios_.c_str());
        ModRuntimeTest::TearDown();
    }
    // Describes one write to the main executable. The expected bytes are the guard compared with
    // RAM, and the replacement may be empty when the test fills in separate fields instead.
    static ModResolution::Write exe_write(uint32_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
        ModResolution::Write w;
        w.target = ModPatchTarget::main_exe;
        w.address = address;
        w.expected = std::move(expected);
        w.replace = std::move(replace);
        return w;
    }
    // Commits the given plan through next_plan and then activates its plugins. The second step is
    // needed for hooks: a commit alone leaves their tables empty. A failed ASSERT returns only
    // from this helper, so the calling test carries on.
    void commit(const ModResolution& plan) {
        next_plan = plan;
        std::string error;
        ASSERT_TRUE(mod_runtime_commit("", &error, true)) << error;
        mod_runtime_activate_plugins();
    }
    std::vector<uint8_t> ram(uint32_t address, uint32_t n) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(uint8_t(psx_read_byte(address + i)));
        return out;
    }
    std::string bios_;
    uint32_t sr_ = 0;
};

TEST_F(GuestServicesTest, GuardedWritesGoInAtTheEntryThroughAnyMirrorWithFieldsOnly) {
    ModResolution plan = ok_plan('7');
    plan.writes = {exe_write(kEntry + 4, {4, 5, 6, 7}, {0xA4, 0xA5, 0xA6, 0xA7}),
                   exe_write(kEntry + 8, {8, 9, 10, 11}, {})};
    // Field offsets count from the start of the write. Offset 0 becomes 0xB8 and offset 3 becomes
    // 0xBB, while the two bytes between keep 9 and 10, although the guard covers all four.
    plan.writes[1].fields = {{0, {0xB8}}, {3, {0xBB}}};
    commit(plan);
    mod_runtime_on_dispatch(kEntry + 0x100);  // not the entry
    EXPECT_EQ(ram(kEntry + 4, 4), (std::vector<uint8_t>{4, 5, 6, 7}));
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(0xA0010000u);  // the entry through KSEG1
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "quenvar: applied mod plan " + std::string(64, '7') + "\n");
    EXPECT_EQ(ram(kEntry + 4, 8), (std::vector<uint8_t>{0xA4, 0xA5, 0xA6, 0xA7, 0xB8, 9, 10, 0xBB}));
    // Settled: a later dispatch to the entry (a soft reset) writes nothing again.
    psx_write_byte(kEntry + 4, 0x55);
    // The byte was changed by hand after the writes went in. If the plan were applied again it
    // would read 0xA4, or the guard would complain.
    mod_runtime_on_dispatch(kEntry);
    EXPECT_EQ(psx_read_byte(kEntry + 4), 0x55u);
}

// The dispatch trace calls the runtime only while the entry is still to come: a plan committed at
// run time gets its writes at the next dispatch of the entry, whether an earlier plan went in or
// was refused, and nothing is asked of the runtime once the entry has passed.
TEST_F(GuestServicesTest, APlanCommittedAtRunTimeGetsItsWritesThroughTheDispatchTrace) {
    CPUState cpu{};
    struct Plan {
        char fingerprint;
        uint8_t expected;  // the guard: 0 matches the stock byte at the entry, 0xEE refuses
        uint8_t replace;
    } plans[] = {{'a', 0, 0xC1}, {'b', 0xEE, 0xC2}, {'c', 0xC1, 0xC3}};
    // The rows build on each other through the byte at the entry. Plan a expects 0 and leaves
    // 0xC1; b expects 0xEE, finds 0xC1 and is refused; c expects 0xC1 and leaves 0xC3. Reordering
    // them changes which guards match.
    for (const Plan& p : plans) {
        ModResolution plan = ok_plan(p.fingerprint);
        plan.writes = {exe_write(kEntry, {p.expected}, {p.replace})};
        const uint8_t before = uint8_t(psx_read_byte(kEntry));
        commit(plan);
        // The commit must raise this bit, because the trace looks at it to decide whether the
        // runtime is called at all.
        EXPECT_TRUE(g_psx_mod_dispatch_work & PSX_MOD_DISPATCH_EXE_WRITES) << p.fingerprint;
        fntrace_record(&cpu, kEntry + 0x40);  // another function: nothing yet
        EXPECT_EQ(uint8_t(psx_read_byte(kEntry)), before) << p.fingerprint;
        // An applied plan reports on stdout and a refused one on stderr, so both are captured
        // whichever way the row goes.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        fntrace_record(&cpu, kEntry);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        const bool refused = p.expected != before;
        EXPECT_EQ(uint8_t(psx_read_byte(kEntry)), refused ? before : p.replace) << p.fingerprint;
        // A refusal settles the plan just as success does, so the bit drops in both cases.
        EXPECT_FALSE(g_psx_mod_dispatch_work & PSX_MOD_DISPATCH_EXE_WRITES) << p.fingerprint << ": settled";
    }
}

// Every line of the mod system that writes one of the gates the dispatch hooks look at refreshes
// their bit (core/hooks/mod_hooks.h) on that line or the two after it: a writer that forgets leaves a
// mod's writes or a translation table unseen by the dispatch, or the hook called for nothing.
TEST(DispatchWork, EveryWriterOfADispatchGateRefreshesTheBit) {
    // Matches an assignment or an atomic store to one of the four gates. The character after the
    // equals sign must not be another one, so a comparison such as "capture_on == x" does not
    // count as a write.
    const std::regex write("(\\bexe_writes_applied|\\bm\\.initialized|\\bcapture_on|\\bapply_armed)\\s*(=[^=]|\\.store\\b)");
    // Lines that begin with a bool type are declarations, whose initial value is not a change of
    // the gate. They are left out.
    const std::regex member("^\\s*(const\\s+)?(bool|std::atomic<bool>)\\s");
    namespace fs = std::filesystem;
    std::vector<std::string> forgotten;
    size_t writes = 0;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(QUENVAR_SOURCE_DIR) / "mod_system")) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(e.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Text after a double slash is dropped so that a gate named in a comment is not
            // counted. Without one, find gives npos and the whole line stays.
            const std::string code = lines[i].substr(0, lines[i].find("//"));
            if (!std::regex_search(code, write) || std::regex_search(code, member)) continue;
            writes += 1;
            bool refreshed = false;
            // Looks at the writing line and at most two after it, stopping early at the end of the
            // file. A new writer must keep its refresh call within that distance.
            for (size_t j = i; j < lines.size() && j <= i + 2 && !refreshed; ++j)
                refreshed = lines[j].find("refresh_dispatch_work(") != std::string::npos;
            if (!refreshed) forgotten.push_back(e.path().filename().string() + ":" + std::to_string(i + 1) + ": " + lines[i]);
        }
    }
    // Without this check a wrong source folder or renamed gates would find no writers, and the
    // test would pass without having looked at anything.
    EXPECT_GT(writes, 0u) << "the mod system's sources were found";
    std::string list;
    for (const std::string& f : forgotten) list += f + "\n";
    EXPECT_TRUE(forgotten.empty()) << "gate writers that leave the dispatch bit as it was:\n" << list;
}

TEST_F(GuestServicesTest, ABadLastGuardWritesNothingAndAStateLoadAfterTheRejectionWritesNothingEither) {
    ModResolution plan = ok_plan('8');
    // The first write matches RAM and the second fails at its third byte: kEntry + 18 holds 18,
    // not 99, hence 0x80010012 in the message. As the first write's bytes stay stock too, the
    // guards are all checked before anything is written.
    plan.writes = {exe_write(kEntry, {0, 1, 2}, {0xF0, 0xF1, 0xF2}), exe_write(kEntry + 16, {16, 17, 99, 19}, {1, 1, 1, 1})};
    commit(plan);
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kEntry);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "quenvar: mod plan " + std::string(64, '8') +
                       " rejected at 0x80010012 (expected-byte guard failed; booting unmodified)\n");
    EXPECT_EQ(ram(kEntry, 3), (std::vector<uint8_t>{0, 1, 2}));
    testing::internal::CaptureStdout();
    // The plan was settled by its rejection, so the load neither tries it again nor prints
    // anything.
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ram(kEntry, 3), (std::vector<uint8_t>{0, 1, 2}));
}

TEST_F(GuestServicesTest, AStateSavedAfterTheWritesAndLoadedBeforeTheEntryPassesTheRestoreGuard) {
    ModResolution plan = ok_plan('9');
    plan.writes = {exe_write(kEntry, {0, 1, 2, 3}, {0xD0, 0xD1, 0xD2, 0xD3})};
    commit(plan);
    // The loaded RAM already holds the patched bytes, partly (the state was taken mid-write).
    psx_write_byte(kEntry, 0xD0);
    psx_write_byte(kEntry + 1, 0xD1);
    testing::internal::CaptureStdout();
    // RAM now holds 0xD0, 0xD1, 2, 3: two patched bytes followed by two stock ones. The restore
    // guard accepts either value byte by byte, where the entry guard would refuse at the first
    // byte.
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quenvar: reapplied mod plan " + std::string(64, '9') + " after savestate restore\n");
    EXPECT_EQ(ram(kEntry, 4), (std::vector<uint8_t>{0xD0, 0xD1, 0xD2, 0xD3}));
    EXPECT_TRUE(state().exe_writes_applied);
    // A state whose bytes are neither stock nor patched is refused and stays pending.
    commit(plan);
    // RAM still holds the four patched bytes from the first half, so only this one is foreign. The
    // refusal therefore names kEntry + 2.
    psx_write_byte(kEntry + 2, 0x77);
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rejected after savestate restore at 0x80010002"),
              std::string::npos);
    // Unlike a rejection at the entry, this one leaves the writes pending, so the plan can still
    // go in later.
    EXPECT_FALSE(state().exe_writes_applied);
    EXPECT_EQ(psx_read_byte(kEntry + 3), 0xD3u);  // nothing written
}

// Every callback below appends to this list, so its order is the order in which the hooks ran.
// Tests clear it before the calls they check.
std::vector<std::string> g_calls;
// At 0 hook_a1 finishes the guest function itself; at -1 it only records its call.
int g_finish_at = -1;
// Reads the current plugin without a null check, so it may run only from inside a hook call, where
// the runtime has set it.
void hook_a1(CPUState* cpu, uint32_t) {
    g_calls.push_back("a1:" + state().current_plugin->id);
    if (g_finish_at == 0) {
        EXPECT_EQ(psx_mod_finish_function(cpu), 1);
    }
}
void hook_a2(CPUState*, uint32_t) { g_calls.push_back("a2"); }
void hook_b1(CPUState*, uint32_t) { g_calls.push_back("b1:" + state().current_plugin->id); }
// Returns 0 so that the guest function still runs. The entry call in the test gives 0 as well when
// no callback finishes the function.
int filter_b(CPUState*, uint32_t) {
    g_calls.push_back("filter");
    return 0;
}
void instruction_hook(CPUState*, uint32_t) { g_calls.push_back("insn"); }
// Register 2 is v0, where a MIPS function leaves its result, so the caller sees 1234 as the return
// value.
void guest_function(CPUState* cpu, uint32_t) { cpu->gpr[2] = 1234; }

// Registration happens during static initialization, before any test starts. Using &= instead of
// && makes each call run even if an earlier one failed, and the test asserts the combined result.
// Being registered is not enough to run: the plugin must also be in the committed plan.
const bool registered = [] {
    bool ok = true;
    ok &= psx_mod_register_function_entry_plugin("hooks.a", 0x80020000u, hook_a1) == 1;
    ok &= psx_mod_register_function_entry_plugin("hooks.a", 0x80020100u, hook_a2) == 1;
    ok &= psx_mod_register_function_entry_plugin("hooks.b", 0x80020000u, hook_b1) == 1;
    ok &= psx_mod_register_function_filter_plugin("hooks.c", 0x80020000u, filter_b) == 1;
    ok &= psx_mod_register_instruction_plugin("hooks.b", 0x80030000u, 0x24020007u, instruction_hook) == 1;
    ok &= psx_mod_register_guest_function_plugin("hooks.b", 0x8F000000u, guest_function) == 1;
    return ok;
}();

TEST_F(GuestServicesTest, HooksRunInPlanOrderThenRegistrationOrderAndKseg0HooksFireOnKseg1) {
    ASSERT_TRUE(registered);
    ModResolution plan = ok_plan();
    // The plan puts hooks.b before hooks.a, the reverse of their registration, so the order of the
    // calls shows which of the two rules comes first.
    plan.plugins = {{"hooks.b", "p", "b"}, {"hooks.a", "p", "a"}, {"hooks.c", "p", "c"}};
    commit(plan);
    // The count covers every address and includes filters: two entry hooks of hooks.a, one of
    // hooks.b and the filter of hooks.c.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 4u);
    EXPECT_EQ(g_psx_mod_instruction_hooks, 1u);
    CPUState cpu{};
    // Register 31 is ra, the return address. Finishing a function moves pc there, which the later
    // checks compare with 0x80012345.
    cpu.gpr[31] = 0x80012345u;
    cpu.pc = 0x80020000u;
    g_calls.clear();
    g_finish_at = -1;
    // The hooks were registered at the KSEG0 address and are called here through KSEG1. Nothing
    // finishes the function, so the result is 0 and pc stays where it was.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0xA0020000u), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b1:hooks.b", "a1:hooks.a", "filter"}));
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_EQ(state().current_plugin, nullptr);  // the context is put back
    // An entry callback that finishes the function ends the walk and returns to the caller.
    g_calls.clear();
    g_finish_at = 0;
    // The same function reached through its low, unsegmented address. hook_a1 finishes it, so the
    // filter after it is not called, the result is 1 and pc becomes the return address.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x00020000u), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b1:hooks.b", "a1:hooks.a"}));
    EXPECT_EQ(cpu.pc, 0x80012345u);
    // The walk ended early, and the active state must be cleared on that path too, or the finish
    // call below would be accepted outside a hook.
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    g_finish_at = -1;
    // Outside a hook, finishing is refused.
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0);

    // An instruction hook fires only when the fetched word and the word in memory are the expected one.
    g_calls.clear();
    // Of the three calls only the second fires. The first fetches a different word while memory is
    // right, and the third fetches the right word after memory was cleared. The second also shows
    // that a KSEG1 address finds a KSEG0 hook.
    psx_write_word(0x80030000u, 0x24020007u);
    psx_mod_instruction(&cpu, 0x80030000u, 0x24020008u);
    psx_mod_instruction(&cpu, 0xA0030000u, 0x24020007u);
    psx_write_word(0x80030000u, 0);
    psx_mod_instruction(&cpu, 0x80030000u, 0x24020007u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"insn"}));
    // A guest function replaces the call and returns to the caller.
    cpu.pc = 0x8F000000u;
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000000u), 1);
    EXPECT_EQ(cpu.gpr[2], 1234u);
    EXPECT_EQ(cpu.pc, 0x80012345u);
    // A new plan empties the tables until the next activation.
    next_plan = ok_plan();
    std::string error;
    // Calls the commit directly instead of the helper, because the helper would also activate the
    // plugins and fill the tables again.
    ASSERT_TRUE(mod_runtime_commit("", &error, true));
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80020000u), 0);
}

uint32_t g_seen_word = 0;
// Tries everything a host output hook must not achieve: a memory write, a register change and
// finishing the function. It also stores the word it read, since reading must still work.
void host_output_entry(CPUState* cpu, uint32_t) {
    g_seen_word = cpu->read_word(0x80040000u);
    cpu->write_word(0x80040000u, 0xDEADBEEFu);
    cpu->gpr[2] = 99;
    g_calls.push_back(psx_mod_finish_function(cpu) ? "finished" : "refused");
}
// Three plugins share one address, so the test can tell which of them are let through. The &&
// chain stops at the first registration that fails.
const bool host_output_registered =
    psx_mod_register_function_entry_plugin("hooks.observer", 0x80050000u, host_output_entry) == 1 &&
    psx_mod_register_function_entry_plugin("hooks.plain", 0x80050000u, hook_a2) == 1 &&
    psx_mod_register_function_filter_plugin("hooks.filter", 0x80050000u, filter_b) == 1;

TEST_F(GuestServicesTest, InAnOwnViewSessionOnlyHostOutputHooksRunAndOnACopyThatCannotWrite) {
    ASSERT_TRUE(host_output_registered);
    ModResolution plan = ok_plan();
    ModResolution::Plugin observer{"hooks.observer", "p", "o"};
    observer.netplay_host_output = true;
    // Only the observer carries the host output flag. hooks.b is in the plan for its guest
    // function, which would otherwise be absent and make the last check pass for the wrong reason.
    plan.plugins = {observer, {"hooks.plain", "p", "x"}, {"hooks.filter", "p", "f"}, {"hooks.b", "p", "b"}};
    commit(plan);
    state().netplay_view_active = true;
    psx_write_word(0x80040000u, 0x12345678u);
    CPUState cpu{};
    // These are the real memory functions. If the hook were given this record, its write would
    // reach RAM, so the unchanged word below proves that it got a different one.
    cpu.read_word = psx_read_word;
    cpu.write_word = psx_write_word;
    cpu.gpr[31] = 0x80012345u;
    cpu.pc = 0x80050000u;
    g_calls.clear();
    // The hook's attempt to finish is refused, so the function goes on as if no hook had run.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80050000u), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"refused"})) << "neither the unscoped hook nor the filter ran";
    EXPECT_EQ(g_seen_word, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x80040000u), 0x12345678u) << "the write was dropped";
    EXPECT_EQ(cpu.gpr[2], 0u) << "the real CPU record is untouched";
    EXPECT_EQ(cpu.pc, 0x80050000u);
    cpu.pc = 0x8F000000u;
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000000u), 0) << "guest functions are skipped";
    state().netplay_view_active = false;
}

// The answer the callback gives: 1 takes the new value, 0 declines it.
int g_accept = 1;
std::vector<std::string> g_changes;
// Records the option, its value and the feature it was called for, as in "scale=2@hud". The
// feature comes from the current plugin, which the runtime must have set before the call.
int option_changed(const char* option, const char* value) {
    g_changes.push_back(std::string(option) + "=" + value + "@" + state().current_plugin->feature_id);
    return g_accept;
}
const bool option_plugin = psx_mod_register_option_changed_plugin("opts.live", option_changed) == 1;

TEST_F(GuestServicesTest, LiveOptionChangesAreRefusedInNetplayAndUndoneWhenNoPluginTakesThem) {
    ASSERT_TRUE(option_plugin);
    ModResolution plan = ok_plan();
    // Both features have a plugin, but hooks.b registered no option callback, so "other" cannot
    // change while running.
    plan.plugins = {{"opts.live", "p", "hud"}, {"hooks.b", "p", "other"}};
    commit(plan);
    char value[8];
    EXPECT_EQ(psx_mod_option_live_capable("p", "hud"), 1);
    EXPECT_EQ(psx_mod_option_live_capable("p", "other"), 0);
    mod_runtime_set_netplay_active_for_tests(1);
    // Netplay gives -1, distinct from the 0 of a declined change, and the callback is not even
    // asked.
    EXPECT_EQ(psx_mod_set_option_live("p", "hud", "scale", "2"), -1);
    EXPECT_TRUE(g_changes.empty());
    mod_runtime_set_netplay_active_for_tests(0);
    g_accept = 1;
    EXPECT_EQ(psx_mod_set_option_live("p", "hud", "scale", "2"), 1);
    EXPECT_EQ(g_changes, (std::vector<std::string>{"scale=2@hud"}));
    EXPECT_EQ(psx_mod_option_value("p", "hud", "scale", value, sizeof value), 1);
    EXPECT_STREQ(value, "2");
    g_accept = 0;
    // The callback is asked and declines, so the value must fall back to what was in force before.
    EXPECT_EQ(psx_mod_set_option_live("p", "hud", "scale", "3"), 0);
    EXPECT_EQ(psx_mod_option_value("p", "hud", "scale", value, sizeof value), 1);
    EXPECT_STREQ(value, "2");  // the earlier accepted override, not the new value
    EXPECT_EQ(psx_mod_set_option_live("p", "other", "scale", "3"), 0);  // no callback for that feature
    // Exactly size - 1 characters fit; one more gives 0 and an empty buffer.
    g_accept = 1;
    EXPECT_EQ(psx_mod_set_option_live("p", "hud", "tint", "1234567"), 1);
    // Seven characters and the terminator fill the 8 bytes exactly. With a size of 7 the text is
    // not cut short: the call fails and the buffer is emptied.
    EXPECT_EQ(psx_mod_option_value("p", "hud", "tint", value, 8), 1);
    EXPECT_EQ(psx_mod_option_value("p", "hud", "tint", value, 7), 0);
    EXPECT_STREQ(value, "");
    // The list is global and this test expects it empty near its start, so leaving entries behind
    // would break a repeated run in the same process.
    g_changes.clear();
}

// Two features, of which only "hud" has an option: an integer from 1 to 4 that starts at 1.
// "music" serves as a plain switch for the tests that check whether a selection is restored.
ModPackage hud_package() {
    ModPackage p;
    p.id = "demo.hud";
    p.name = "Hud";
    p.version = "1.0.0";
    p.format_version = 3;
    ModTarget t;
    t.game_id = "*";
    p.targets = {t};
    for (const char* id : {"hud", "music"}) {
        ModFeature f;
        f.id = id;
        f.name = id;
        p.features.push_back(f);
    }
    ModOption scale;
    scale.feature = "hud";
    scale.id = "scale";
    scale.label = "Scale";
    scale.type = ModOptionType::integer;
    scale.min = 1;
    scale.max = 4;
    scale.default_value = "1";
    p.options = {scale};
    return p;
}

TEST_F(GuestServicesTest, FeatureListsApplyTheFirstTokenOfAFeatureAndChangesDuringPlayKeepThePlan) {
    state().packages.catalog["demo.hud"]["1.0.0"] = hud_package();
    ModPackageManager& manager = state().packages;
    // Each list is applied to "hud" only. Of two tokens with options the first wins, giving 2, but
    // a bare "hud" before them does not use up the turn, giving 3. A trailing plus sign is
    // tolerated while a leading one is malformed and changes nothing. Options under "music" leave
    // "hud" at 1.
    struct Case {
        const char* list;
        bool ok;
        std::string scale;
        std::string error;
    } cases[] = {
        {"hud=scale~2,hud=scale~3", true, "2", ""},
        {"hud,hud=scale~3", true, "3", ""},
        {"hud=scale~4+", true, "4", ""},
        {"hud=+scale~2", false, "1", "demo.hud/hud: malformed option in netplay mod plan"},
        {"music=scale~2", true, "1", ""},
    };
    for (const Case& c : cases) {
        // Puts the option back to 1 before each row, so a row that should change nothing cannot
        // pass on the value left by the row before.
        ASSERT_TRUE(manager.set_feature_option("demo.hud", "hud", "scale", "1", nullptr));
        std::string error;
        EXPECT_EQ(feat_csv_apply_options(manager, "demo.hud", "hud", c.list, &error), c.ok) << c.list;
        EXPECT_EQ(error, c.error) << c.list;
        EXPECT_EQ(manager.feature_option_value("demo.hud", "hud", "scale"), c.scale) << c.list;
    }
    // An empty list does not restrict anything, so it wants every feature.
    EXPECT_TRUE(feat_csv_wants("", "anything"));
    EXPECT_TRUE(feat_csv_wants("a,b,", "b"));
    EXPECT_TRUE(feat_csv_wants("a,,b", ""));  // the empty token names an empty feature id
    // Only the part before the equals sign names a feature, so the option "x" does not match.
    EXPECT_FALSE(feat_csv_wants("hud=x~1", "x"));

    // A change during play updates the selection and the preview, never the running plan.
    commit(ok_plan('5'));
    EXPECT_EQ(psx_mod_feature_enable("demo.hud", "hud", 1), 1);
    EXPECT_TRUE(manager.feature_enabled("demo.hud", "hud"));
    EXPECT_TRUE(state().error.empty());
    EXPECT_EQ(psx_mod_feature_enable("demo.none", "hud", 1), 0);
    EXPECT_FALSE(state().error.empty());
    EXPECT_EQ(psx_mod_feature_set_option("demo.hud", "hud", "scale", "9"), 0);  // out of range
    // The refused 9 lies outside 1 to 4 and is not clamped to 4; the old value stays.
    EXPECT_EQ(manager.feature_option_value("demo.hud", "hud", "scale"), "1");
    EXPECT_EQ(psx_mod_feature_set_option("demo.hud", "hud", "scale", "3"), 1);
    EXPECT_EQ(manager.feature_option_value("demo.hud", "hud", "scale"), "3");
    // The enabled feature and the new option value would belong to a different plan, yet the
    // running one keeps the fingerprint it was committed with.
    EXPECT_EQ(mod_runtime_fingerprint(), std::string(64, '5'));
}

TEST_F(GuestServicesTest, TheDirectLanCommitRestoresTheSelectionWhenItCannotProveThePlan) {
    state().packages.catalog["demo.hud"]["1.0.0"] = hud_package();
    // Turning "music" on gives the selection a recognizable state, since the checks below ask
    // whether it comes back.
    ASSERT_TRUE(state().packages.set_feature_enabled("demo.hud", "music", true, nullptr));
    mod_runtime_set_session_plan_fp("previous");
    ModResolution unverified = ok_plan('6');
    // Only the id is set, so the resource has no verified size and the commit refuses the plan for
    // netplay although it resolved.
    ModResolution::Resource folder_resource;
    folder_resource.id = "folder";
    unverified.resources = {folder_resource};
    // The commit itself refuses the unverified resource: the selection and fingerprint come back.
    next_plan = unverified;
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay("", &error));
    EXPECT_NE(error.find("netplay requires a verified size"), std::string::npos) << error;
    // The earlier fingerprint must survive the failed attempt, and not be cleared or replaced by
    // that of the refused plan.
    EXPECT_EQ(mod_runtime_session_plan_fp(), "previous");
    EXPECT_TRUE(state().packages.feature_enabled("demo.hud", "music"));
    // A proven plan becomes the session's fingerprint, and ending netplay gives the selection back.
    mod_runtime_set_session_plan_fp("");
    next_plan = ok_plan('6');
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay("", &error)) << error;
    EXPECT_EQ(mod_runtime_session_plan_fp(), std::string(64, '6'));
    // Changes the selection while the session runs, so that the restore after netplay has
    // something to undo. The state saved at the commit wins over this change.
    ASSERT_TRUE(state().packages.set_feature_enabled("demo.hud", "music", false, nullptr));
    mod_runtime_end_netplay();
    EXPECT_TRUE(state().packages.feature_enabled("demo.hud", "music"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_FALSE(state().committed.ok);  // the netplay plan is cleared
}

TEST_F(GuestServicesTest, ALanPlanWithoutAPortableFingerprintFailsAndLeavesTheSessionVanilla) {
    state().packages.catalog["demo.hud"]["1.0.0"] = hud_package();
    ASSERT_TRUE(state().packages.set_feature_enabled("demo.hud", "music", true, nullptr));
    // The plan resolves with this disc but not without one: it proves nothing to a peer.
    mod_runtime_set_resolver_for_tests([](const ModPackageManager&, const std::string&, const std::string&,
                                          const std::string& disc_fp, bool) {
        // With a disc fingerprint the plan resolves, and without one it turns into an empty plan
        // with an error. This makes the result depend on the local disc, which a peer cannot
        // confirm.
        ModResolution p = ok_plan('4');
        if (disc_fp.empty()) {
            p = ModResolution();
            p.errors = {"needs the disc"};
        }
        return p;
    });
    // The disc has to exist as a file here, because the resolver above succeeds only when it is
    // handed a disc fingerprint.
    const std::filesystem::path disc = folder.dir() / "lan.bin";
    write_bytes(disc, patterned_bytes(2352, 2));
    mod_runtime_set_session_plan_fp("");
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay(disc, &error));
    EXPECT_EQ(error, "LAN mods did not produce a verified content fingerprint.");
    // The plan did resolve for the local disc, so it must be taken back explicitly once the
    // portable check fails.
    EXPECT_FALSE(state().committed.ok) << "nothing of the refused plan stays in force";
    EXPECT_TRUE(state().packages.feature_enabled("demo.hud", "music"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}

TEST(ModCounters, ThePluginsCountersAreListedInOrderAndTheOverflowSumsTheRest) {
    // Null arrays with a capacity of 0 ask only for the number of counters. Counters may exist
    // already, so the later checks are relative to this.
    const int before = mod_counters_snapshot(nullptr, nullptr, nullptr, 0, nullptr);
    psx_mod_counter_add("test.plugin.hits", 2);
    psx_mod_counter_add("test.plugin.hits", 3);
    // An empty name has no counter to go to. Its 5 must not land in the overflow either, which is
    // checked to be exactly 7 at the end.
    psx_mod_counter_add("", 5);
    const char* names[kModCounterCapacity];
    uint64_t counts[kModCounterCapacity], stamps[kModCounterCapacity], overflow = 0;
    const int n = mod_counters_snapshot(names, counts, stamps, kModCounterCapacity, &overflow);
    ASSERT_GE(n, before + 1);
    int at = -1;
    // Searches by name instead of assuming a position, since other counters may come first.
    for (int i = 0; i < n; ++i)
        if (std::string(names[i]) == "test.plugin.hits") at = i;
    ASSERT_GE(at, 0);
    EXPECT_EQ(counts[at], 5u);
    // Runs from n to the capacity inclusive, one name more than there are free slots. With 3
    // counters and a capacity of 5, for example, i takes 3, 4 and 5: two names fill the table and
    // the third adds its 7 to the overflow.
    for (int i = n; i < kModCounterCapacity + 1; ++i) psx_mod_counter_add(("test.fill." + std::to_string(i)).c_str(), 7);
    EXPECT_EQ(mod_counters_snapshot(names, counts, stamps, kModCounterCapacity, &overflow), kModCounterCapacity);
    EXPECT_EQ(overflow, 7u);
}

}  // namespace
