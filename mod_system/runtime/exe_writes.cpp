// The guarded writes into the main executable: settled at the first dispatch to the game's entry
// point, put back after a save-state load.
#include <cstdio>
#include <map>

#include "core/bus/memory.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "runtime_code/code/tracking.h"

namespace QuenvarV4 {

namespace {

// Patches the main executable in guest memory, testing the bytes found there before the first
// write. mod_runtime_on_dispatch does this when the guest reaches the entry address, and
// mod_runtime_on_savestate_loaded writes again because a restore brings back memory as it was
// saved. Both go through apply_all_main_writes. They share two flags in the runtime state:
// exe_writes_applied ends the wait for the entry, and exe_writes_rejected bars writing after a
// restore.
void apply_main_write(const ModResolution::Write& w) {
    const uint32_t address = uint32_t(w.address);
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); ++i) psx_host_write_byte(address + uint32_t(i), w.replace[i]);
        dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, uint32_t(w.replace.size()));
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields) {
        const uint32_t start = address + uint32_t(f.offset);
        for (size_t i = 0; i < f.replace.size(); ++i) psx_host_write_byte(start + uint32_t(i), f.replace[i]);
        dirty_ram_mark_executable_range(start & 0x1FFFFFFFu, uint32_t(f.replace.size()));
    }
}

bool apply_all_main_writes(const ModResolution& plan) {
    bool any = false;
    for (const ModResolution::Write& w : plan.writes)
        if (w.target == ModPatchTarget::main_exe) {
            apply_main_write(w);
            any = true;
        }
    return any;
}

}  // namespace

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

// The mask drops the segment bits, so an entry_pc of 0x00010000 is met by a dispatch to 0x80010000
// or 0xA0010000 alike. The other two tests make later passes through the entry return at once.
void mod_runtime_on_dispatch(uint32_t guest_address) {
    RuntimeMods& m = state();
    if (!m.initialized || m.exe_writes_applied || (guest_address & 0x1FFFFFFFu) != m.entry_pc) return;
    const ModResolution& plan = m.committed;
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        // Every guard is compared before the first byte is written, so a mismatch in the last
        // write still leaves memory untouched.
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t address = uint32_t(w.address) + uint32_t(i);
            if (uint8_t(psx_read_byte(address)) != w.expected[i]) {
                std::fprintf(stderr,
                             "quenvar: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                             plan.fingerprint.c_str(), address);
                // Set although nothing was written: it stops the guard from being tried again at
                // the next dispatch to the entry.
                m.exe_writes_applied = true;
                m.exe_writes_rejected = true;
                refresh_dispatch_work(m);
                return;
            }
        }
    }
    m.exe_writes_applied = true;
    refresh_dispatch_work(m);
    if (plan.writes.empty()) return;
    apply_all_main_writes(plan);
    std::printf("quenvar: applied mod plan %s\n", plan.fingerprint.c_str());
    std::fflush(stdout);
}

void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& m = state();
    if (!m.initialized || !m.committed.ok || m.netplay_view_active) return;
    const ModResolution& plan = m.committed;
    // A plan its guard refused at the entry stays refused for this run: nothing is written unguarded.
    if (m.exe_writes_rejected) return;
    if (!m.exe_writes_applied) {
        // Final value of each patched byte. Where writes overlap the later one wins, as it does
        // when they are applied in the same order.
        std::map<uint32_t, uint8_t> patched;
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            const uint32_t base = uint32_t(w.address);
            if (w.fields.empty())
                for (size_t i = 0; i < w.replace.size(); ++i) patched[base + uint32_t(i)] = w.replace[i];
            for (const ModResolution::Write::Field& f : w.fields)
                for (size_t i = 0; i < f.replace.size(); ++i) patched[base + uint32_t(f.offset) + uint32_t(i)] = f.replace[i];
        }
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            for (size_t i = 0; i < w.expected.size(); ++i) {
                const uint32_t address = uint32_t(w.address) + uint32_t(i);
                const uint8_t now = uint8_t(psx_read_byte(address));
                const auto it = patched.find(address);
                // The state may have been saved with or without the patch in memory, so either
                // byte passes. With expected 0x10 and replacement 0x20, both 0x10 and 0x20 are
                // accepted and 0x30 refuses the plan.
                if (now == w.expected[i] || (it != patched.end() && it->second == now)) continue;
                std::fprintf(stderr,
                             "quenvar: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                             plan.fingerprint.c_str(), address);
                return;
            }
        }
    }
    const bool any = apply_all_main_writes(plan);
    m.exe_writes_applied = true;
    refresh_dispatch_work(m);
    for (const ModResolution::Plugin& p : plan.plugins) {
        // Names the plugin for the length of its callback. This loop runs even if the plan has no
        // executable writes; any decides just the message.
        m.current_plugin = &p;
        mod_invoke_savestate_plugin(p.id);
        m.current_plugin = nullptr;
    }
    if (any) std::printf("quenvar: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}

}  // extern "C"
