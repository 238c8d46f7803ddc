#include "core/fntrace.h"

#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/generated/dispatch.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "core/hooks/frame_hooks.h"
#include "core/hooks/mod_hooks.h"
#include "core/hooks/code_store_hooks.h"
#include "core/hooks/savestate_hooks.h"

extern "C" {

PsxDispatchTailEntry g_disp_tail[PSX_DISPATCH_TAIL_SIZE];
uint64_t g_disp_tail_seq = 0;
PsxStackDomainEntry g_spdom_ring[PSX_SPDOM_RING_SIZE];
uint64_t g_spdom_seq = 0;
PsxFnTraceEntry* g_fntrace_ring = nullptr;
uint64_t g_fntrace_seq = 0;
uint32_t g_insn_log_frozen = 0;

// Linked in with their owners: the game's text checks and the CD-ROM's speed switch.
int psx_game_address_in_text(uint32_t addr) __attribute__((weak));
int psx_game_text_native_ok(uint32_t addr) __attribute__((weak));
uint32_t cdrom_notify_game_started(void) __attribute__((weak));

}  // extern "C"

namespace {

uint32_t s_game_entry_phys = 0;
int32_t s_game_started = 0;
uint32_t s_spdom_prev_sp = 0;
uint64_t s_seen_flattened = 0;

uint32_t s_armed[PSX_FNTRACE_MAX_ARMED];
uint32_t s_armed_count = 0;
bool s_record_all = false;
int s_record_all_env = -1;  // PSX_FNTRACE_ALL, once read
// Nothing for the rare part of the hook to do but the bail and low-page checks: the game has started
// (or no entry is known), the environment switch was read and no entry is traced. Set again by every
// writer of those.
bool s_quiet = false;
// fntrace_game_start_pending's answer, asked at every dispatch the store's memo answers; set again by
// every writer of what it depends on (with s_quiet).
bool s_start_pending = false;

bool record_all_from_env() {
    static int v = [] {
        const char* e = std::getenv("PSX_FNTRACE_ALL");
        return (e && *e && e[0] != '0') ? 1 : 0;
    }();
    return v != 0;
}

bool is_armed(uint32_t target) {
    for (uint32_t i = 0; i < s_armed_count; ++i)
        if (s_armed[i] == target) return true;
    return false;
}

void trace_entry(CPUState* cpu, uint32_t target) {
    if (!g_fntrace_ring) {
        g_fntrace_ring = static_cast<PsxFnTraceEntry*>(std::calloc(PSX_FNTRACE_RING_SIZE, sizeof(PsxFnTraceEntry)));
        if (!g_fntrace_ring) return;
    }
    g_fntrace_ring[g_fntrace_seq & (PSX_FNTRACE_RING_SIZE - 1)] = {
        static_cast<uint32_t>(s_frame_count), target, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5], cpu->gpr[6],
        cpu->gpr[7], cpu->gpr[19], cpu->gpr[29]};
    g_fntrace_seq += 1;
}

// Whether any entry is traced: by arming, or by PSX_FNTRACE_ALL (read at the first dispatch).
inline bool tracing_on() { return s_record_all || s_armed_count != 0 || s_record_all_env > 0; }

void refresh_quiet() {
    s_start_pending = !s_game_started && s_game_entry_phys;
    s_quiet = !s_start_pending && s_record_all_env >= 0 && !tracing_on();
}

__attribute__((noinline)) void note_stack_domain(CPUState* cpu, uint32_t target, uint32_t sp) {
    if (s_spdom_prev_sp != 0) {
        const uint32_t cell = cpu->read_word(0x108);
        g_spdom_ring[g_spdom_seq & (PSX_SPDOM_RING_SIZE - 1)] = {
            g_spdom_seq, psx_get_cycle_count(), s_spdom_prev_sp, sp, target, cpu->gpr[31],
            cell ? cpu->read_word(cell) : 0, static_cast<uint32_t>(s_frame_count)};
        g_spdom_seq += 1;
    }
}

__attribute__((noinline)) void record_rare(CPUState* cpu, uint32_t target, bool low) {
    if (s_record_all_env < 0) {
        s_record_all_env = record_all_from_env() ? 1 : 0;
        refresh_quiet();
    }
    if (g_psx_bail_flattened != s_seen_flattened) {
        s_seen_flattened = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, cpu->gpr[29], target, cpu->gpr[31]);
    }

    if (!s_game_started && s_game_entry_phys) fntrace_maybe_mark_game_started(cpu, target);

    const bool frozen_before = g_insn_log_frozen != 0;
    if (low) g_insn_log_frozen = 1;
    if (!frozen_before && (s_record_all || s_record_all_env > 0 || (s_armed_count && is_armed(target))))
        trace_entry(cpu, target);
}

}  // namespace

extern "C" {

uint32_t g_psx_mod_dispatch_work = 0;

}  // extern "C"

namespace {

inline void note_tail(CPUState* cpu, uint32_t target) {
    g_disp_tail[g_disp_tail_seq & (PSX_DISPATCH_TAIL_SIZE - 1)] = {psx_get_cycle_count_inline(), target, cpu->gpr[31],
                                                                    cpu->gpr[29]};
    g_disp_tail_seq += 1;
}

// A dispatch with more to do than its tail entry, in the order it does it.
__attribute__((noinline)) void record_with_work(CPUState* cpu, uint32_t target, uint32_t mod_work) {
    if (mod_work & PSX_MOD_DISPATCH_EXE_WRITES) mod_runtime_on_dispatch(target);

    note_tail(cpu, target);

    const uint32_t sp = cpu->gpr[29];
    if ((sp ^ s_spdom_prev_sp) >> 16) note_stack_domain(cpu, target, sp);
    s_spdom_prev_sp = sp;

    if (mod_work & PSX_MOD_DISPATCH_XLATE) text_xlate_on_dispatch(cpu, target);

    const bool low = (target & 0x1FFFFFFF) < 0x40;
    if (g_psx_bail_flattened != s_seen_flattened || low || !s_quiet) record_rare(cpu, target, low);
}

}  // namespace

extern "C" {

// Nearly every dispatch only leaves its tail entry and its stack pointer: one test finds that (no
// mod hook with work, the stack in the same 64 KiB, nothing for the rare part); the rest goes out
// of line.
void fntrace_record(CPUState* cpu, uint32_t target) {
    const uint32_t mod_work = __atomic_load_n(&g_psx_mod_dispatch_work, __ATOMIC_RELAXED);
    const uint32_t sp = cpu->gpr[29];
    const bool low = (target & 0x1FFFFFFF) < 0x40;
    if (__builtin_expect(mod_work != 0 || ((sp ^ s_spdom_prev_sp) >> 16) != 0 || g_psx_bail_flattened != s_seen_flattened ||
                             low || !s_quiet,
                         0)) {
        record_with_work(cpu, target, mod_work);
        return;
    }
    note_tail(cpu, target);
    s_spdom_prev_sp = sp;
}

void fntrace_set_game_range(uint32_t entry, uint32_t) {
    s_game_entry_phys = entry & 0x1FFFFFFF;
    s_game_started = 0;
    refresh_quiet();
}

int fntrace_is_game_started(void) { return s_game_started ? 1 : 0; }

void fntrace_restore_game_started(int32_t started) {
    s_game_started = started ? 1 : 0;
    refresh_quiet();
}
void fntrace_set_game_started(int started) {
    s_game_started = started ? 1 : 0;
    refresh_quiet();
}

void fntrace_mark_game_started(CPUState* cpu) {
    s_game_started = 1;
    refresh_quiet();
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    if (cdrom_notify_game_started) cdrom_notify_game_started();
    boot_state_trigger_capture(cpu);
}

int fntrace_game_start_pending(void) { return s_start_pending ? 1 : 0; }

void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target) {
    if (s_game_started || !s_game_entry_phys) return;
    bool qualifies = (target & 0x1FFFFFFF) == s_game_entry_phys;
    if (!qualifies && dirty_ram_text_image_registered() && psx_game_address_in_text && psx_game_text_native_ok)
        qualifies = psx_game_address_in_text(target) && psx_game_text_native_ok(target);
    if (qualifies) fntrace_mark_game_started(cpu);
}

void fntrace_arm(uint32_t addr) {
    if (addr == 0) {
        fntrace_arm_clear();
        return;
    }
    if (addr == 0xFFFFFFFFu) {
        s_record_all = true;
        refresh_quiet();
        return;
    }
    if (is_armed(addr) || s_armed_count >= PSX_FNTRACE_MAX_ARMED) return;
    s_armed[s_armed_count++] = addr;
    refresh_quiet();
}

void fntrace_arm_clear(void) {
    std::memset(s_armed, 0, sizeof s_armed);
    s_armed_count = 0;
    s_record_all = false;
    refresh_quiet();
}

void fntrace_clear(void) { g_fntrace_seq = 0; }
uint32_t fntrace_arm_count(void) { return s_armed_count; }
uint32_t fntrace_arm_get(unsigned i) { return i < s_armed_count ? s_armed[i] : 0; }
int fntrace_record_all(void) { return s_record_all ? 1 : 0; }

// The starvation watchdog and pc sampler have nothing to check in this build, so the paused
// loops' heartbeat has nothing to feed either.
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_watchdog_heartbeat(void) {}

}  // extern "C"
