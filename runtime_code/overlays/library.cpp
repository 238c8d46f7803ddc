// The native library interface: POSIX loading, the callback table of interface version 30 and the
// services behind its first slots (probed calls, interrupt checks, cycle charges, bad entries).
#include "runtime_code/overlays/library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/timing/clock.h"
#include "core/generated/code_modes_live.h"
#include "core/hooks/code_store_hooks.h"
#include "core/timing/cpu_timing.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/traps.h"
#include "gte/gte.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/overlays/loader.h"
#include "runtime_code/precise_slice.h"

// Services of neighbours that this build may not link (the widescreen engine, PGXP, mods): their
// slots hold the address when they are there and null otherwise.
extern "C" {
void psx_ws_backdrop_x() __attribute__((weak));
void psx_ws_x_margin() __attribute__((weak));
void psx_ws_sprite_tag() __attribute__((weak));
void psx_ws_backdrop_value() __attribute__((weak));
void psx_ws_player_x_bound() __attribute__((weak));
void psx_ws_depth_bound() __attribute__((weak));
void psx_ws_plane_nx() __attribute__((weak));
void psx_ws_xclip_bound() __attribute__((weak));
void psx_ws_cull_keep_result() __attribute__((weak));
void psx_ws_aspect_cone_result() __attribute__((weak));
void psx_ws_angle_widen() __attribute__((weak));
void psx_ws_screen_x_bound() __attribute__((weak));
void psx_ws_masked_reject() __attribute__((weak));
void psx_ws_nclip_branch() __attribute__((weak));
void psx_ws_cull_scale() __attribute__((weak));
void psx_game_text_native_ok() __attribute__((weak));
void psx_mod_function_entry() __attribute__((weak));
void psx_mod_instruction() __attribute__((weak));
extern void* pgxp_hooks_table[] __attribute__((weak));
// This one is called from overlay_dispatch_call_probed itself, so the caller tests the address
// first; calling an unlinked weak function would jump to null.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t source, uint32_t phase) __attribute__((weak));
}

// While this is non-zero, ci_gate turns away both interrupt-check slots and counts the call as
// suppressed.
int32_t g_overlay_shadow_running = 0;

namespace {

// Static storage, so the pointer that overlay_loader_callbacks hands out stays valid for the whole
// process.
const void* s_callbacks[OVERLAY_CALLBACK_SLOTS];

// Interrupt-check state of slots 1 and 2.
int s_suppress = 0;
// With s_suppress set, a limit of 0 blocks every check and a limit of n lets each nth call
// through.
uint32_t s_rate_limit = 0, s_ci_calls = 0;
uint64_t s_suppressed = 0;
// Minimum distance between two checks in guest cycles; 0 turns the budget test off.
uint32_t s_budget = 0;
// All ones means that no check has been timed yet, so the next one passes the budget test whatever
// the cycle count is.
uint64_t s_last_check = ~0ull;
bool s_no_cdrom = false, s_defer_cdrom = false;
// Each call of ci_gate raises exactly one of these six, so their sum is the number of calls.
uint64_t s_skip_unit = 0, s_skip_suppressed = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_deliverable = 0, s_entered = 0;

// Bad-entry record.
bool s_bad_entry = false;
// Owner and pc of the latest bad entry stay readable after overlay_library_take_bad_entry has
// cleared the flag.
uint32_t s_bad_owner = 0, s_bad_pc = 0;
uint64_t s_bad_count = 0;

// Turns a function or data pointer into a table slot. A weak function that is not linked has a
// null address, so its slot becomes null without a special case.
template <typename T>
const void* addr(T* p) {
    return reinterpret_cast<const void*>(p);
}

void fill_callbacks() {
    // The position in this list is the slot number that a loaded library uses, so inserting or
    // reordering entries changes the interface. Slot 7 is held open with null, and some slots,
    // such as 9 to 11, hold addresses of variables instead of functions.
    const void* t[OVERLAY_CALLBACK_SLOTS] = {
        addr(overlay_dispatch_call_probed), addr(overlay_ci_wrapper), addr(overlay_ci_at_wrapper),
        addr(overlay_cpu_charge), addr(gte_execute), addr(psx_syscall), addr(psx_unknown_dispatch), nullptr,
        addr(psx_restore_state_escape), &g_psx_call_bail, &g_psx_bail_first, &g_psx_bail_resolved,
        addr(psx_ws_backdrop_x), addr(psx_ws_x_margin), addr(psx_ws_sprite_tag), addr(psx_ws_backdrop_value),
        addr(psx_native_bad_entry), addr(psx_cyc_load_word_slow), addr(psx_cyc_load_half_slow),
        addr(psx_cyc_load_byte), addr(psx_cyc_lwc2_read), addr(psx_icache_fetch_fn), addr(psx_muldiv_set),
        addr(psx_muldiv_stall), addr(psx_mult_latency_s), addr(psx_mult_latency_u), addr(psx_gte_stall),
        addr(psx_gte_read), addr(psx_slice_block_impl), addr(gte_read_data), addr(gte_read_ctrl),
        addr(gte_write_data), addr(gte_write_ctrl), addr(psx_rfe_mark_escape), addr(psx_ws_player_x_bound),
        addr(gte_precision_store_word), addr(psx_ws_depth_bound), addr(psx_ws_plane_nx), addr(psx_ws_xclip_bound),
        addr(psx_ws_cull_keep_result), addr(psx_ws_aspect_cone_result), addr(psx_ws_angle_widen),
        addr(psx_game_text_native_ok), pgxp_hooks_table, addr(psx_ws_screen_x_bound), addr(psx_mod_function_entry),
        &g_debug_last_store_pc, addr(psx_ws_masked_reject), addr(psx_ws_nclip_branch), addr(psx_ws_cull_scale),
        addr(gte_nclip_exact_sign), addr(psx_mod_instruction)};
    std::memcpy(s_callbacks, t, sizeof t);
}

// Steps 1 to 6 of the check: true when it goes on to the core's check.
bool ci_gate(CPUState* ctx) {
    // The tests run in a fixed order and the first that applies takes the count. This one comes
    // first, so a call inside a call unit advances neither the rate counter nor the budget clock.
    if (g_call_unit_depth > 0) {
        s_skip_unit += 1;
        return false;
    }
    if (g_overlay_shadow_running) {
        s_skip_suppressed += 1;
        return false;
    }
    if (s_suppress) {
        // With a limit of 3, calls 1 and 2 are skipped and call 3 goes on to the later tests. The
        // zero test must stay first, because it also prevents a modulo by zero.
        if (s_rate_limit == 0 || ++s_ci_calls % s_rate_limit != 0) {
            s_skip_suppressed += 1;
            s_suppressed += 1;
            return false;
        }
    }
    // Bit 2 is the CD-ROM interrupt. The equality means that the call is skipped when the CD-ROM
    // is the sole enabled source pending; with another one beside it the check goes on.
    if (s_no_cdrom && (i_stat & i_mask) == 4u) {
        s_skip_suppressed += 1;
        return false;
    }
    // With a budget of 1000 and a last check at cycle 5000, a call at 5600 is skipped and one at
    // 6000 passes. The clock restarts here, before the pending tests below, so a call that finds
    // nothing to deliver also begins a new interval.
    if (s_budget) {
        const uint64_t now = psx_get_cycle_count();
        if (s_last_check != ~0ull && now - s_last_check < s_budget) {
            s_skip_suppressed += 1;
            return false;
        }
        s_last_check = now;
    }
    if ((i_stat & i_mask) == 0) {
        s_skip_none += 1;
        return false;
    }
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // Bit 0 of the status register is the global interrupt enable and bit 10 is the mask bit of
    // the external interrupt line; without both the CPU would not take the interrupt.
    if (!(sr & 1) || !(sr & 0x400u)) {
        s_skip_sr += 1;
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        s_skip_deliverable += 1;
        return false;
    }
    s_entered += 1;
    return true;
}

// Runs the check with the CD-ROM bit hidden from i_stat and puts it back afterwards, so the
// interrupt stays pending for a later check. What was hidden is decided before the call, because
// the check may change i_stat. Both edits are announced through psx_modes_live_changed.
template <typename F>
void with_cdrom_deferral(F check) {
    const bool held = s_defer_cdrom && (i_stat & 4u);
    if (held) i_stat &= ~4u, psx_modes_live_changed();
    check();
    if (held) i_stat |= 4u, psx_modes_live_changed();
}

// Base 0 accepts decimal, 0x-prefixed and octal text. An unset or empty variable gives present =
// false, while text that is not a number still counts as present with the value 0.
uint32_t env_u32(const char* name, bool* present) {
    const char* v = std::getenv(name);
    *present = v && *v;
    return *present ? uint32_t(std::strtoul(v, nullptr, 0)) : 0;
}

}  // namespace

// Reads and clears in one step, so one bad entry is reported to one caller.
bool overlay_library_take_bad_entry() {
    const bool b = s_bad_entry;
    s_bad_entry = false;
    return b;
}

void overlay_library_reset_budget_clock() { s_last_check = ~0ull; }

void overlay_library_read_switches() {
    // Only the first character decides: an unset variable, an empty one and anything that begins
    // with 0 are off.
    const auto on = [](const char* n) {
        const char* v = std::getenv(n);
        return v && v[0] && v[0] != '0';
    };
    bool present = false;
    // Full suppression wins over the rate limit, which is not read when this switch is on.
    if (on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        overlay_loader_set_irq_suppress(1, 0);
        overlay_internal::msg("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const uint32_t n = env_u32("PSX_OVERLAY_IRQ_RATELIMIT", &present); present) {
        // A given 0 is raised to 1, since a limit of 0 would block every check instead of letting
        // every call through.
        overlay_loader_set_irq_suppress(1, n < 1 ? 1 : n);
        overlay_internal::msg("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s_rate_limit);
    }
    if (const uint32_t n = env_u32("PSX_OVERLAY_IRQ_BUDGET", &present); present) {
        s_budget = n;
        s_last_check = ~0ull;
        overlay_internal::msg("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", n);
    }
    if (on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_no_cdrom = true;
        overlay_internal::msg("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_defer_cdrom = true;
        overlay_internal::msg("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
}

extern "C" {

void* psx_overlay_posix_library_open(const char* path, char* message, size_t capacity) {
    ::dlerror();
    // RTLD_NOW makes a library with an unresolved symbol fail here and not in the middle of a
    // call. RTLD_LOCAL keeps the equally named exports of different libraries out of each other's
    // symbol lookup.
    void* h = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!h && message && capacity) {
        // With a null path dlopen did not run, so there is no error text and the fallback is used.
        const char* e = ::dlerror();
        std::snprintf(message, capacity, "%s", e ? e : "unknown dlopen error");
    }
    return h;
}

void* psx_overlay_posix_library_symbol(void* handle, const char* name) {
    return handle && name ? ::dlsym(handle, name) : nullptr;
}

void* psx_overlay_posix_library_entry(void* handle, uint32_t guest_address) {
    if (!handle) return nullptr;
    char name[32];
    // The name holds the full guest address with its segment bits in eight upper-case digits:
    // 0x8001ABCD becomes func_8001ABCD.
    std::snprintf(name, sizeof name, "func_%08X", guest_address);
    return ::dlsym(handle, name);
}

// A null handle gives 0, the same result as a successful close.
int psx_overlay_posix_library_close(void* handle) { return handle ? ::dlclose(handle) : 0; }

const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

const void* overlay_loader_callbacks(void) {
    fill_callbacks();
    return s_callbacks;
}

void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address) {
    if (dirty_ram_xprobe_call_note) dirty_ram_xprobe_call_note(ctx, target, ctx->pc, 0);
    // The previous phase is saved, not assumed, so nested calls each restore what they found.
    const uint32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = phase;
    // ctx->pc is read again, so the second note carries the pc that the call left behind.
    if (dirty_ram_xprobe_call_note) dirty_ram_xprobe_call_note(ctx, target, ctx->pc, 1);
}

void overlay_ci_wrapper(CPUState* ctx) {
    if (!ci_gate(ctx)) return;
    with_cdrom_deferral([&] { psx_check_interrupts(ctx); });
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc) {
    if (!ci_gate(ctx)) return;
    // Idle notes are held off when the check resumes at the caller's return address or inside the
    // overlay that is on top of the active ones. The variable is raised and lowered as a counter,
    // which lets such checks nest.
    const bool idle = resume_pc == ctx->gpr[PSX_REG_RA] || overlay_active_top_contains(resume_pc);
    if (idle) g_idle_note_suppress += 1;
    with_cdrom_deferral([&] { psx_check_interrupts_at(ctx, resume_pc); });
    if (idle) g_idle_note_suppress -= 1;
}

void overlay_cpu_charge(uint32_t n) {
    // The factor has 16 fraction bits, so 0x10000 means unscaled. With 0x8000, a charge of 3 gives
    // 1 cycle and carries half a cycle; the next charge of 3 then gives 2, so 6 cycles cost 3 in
    // all and nothing is lost to rounding.
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        const uint64_t t = uint64_t(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = uint32_t(t & 0xFFFFu);
        n = uint32_t(t >> 16);
        if (n == 0) return;
    }
    // Services the devices when the next service cycle is reached or is 0. The flag test keeps a
    // charge made during device service from entering it again.
    auto service_if_due = [] {
        if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
            psx_devices_service_to_now();
    };
    if (g_psx_cyc_batch) {
        // The batch is taken and cleared before it is added, so that device service started below
        // does not find the same cycles still waiting.
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        // The sum is formed in 64 bits. If it does not fit the 32-bit charge, the batch goes into
        // the cycle count on its own first and n follows separately.
        if (uint64_t(n) + batch <= 0xFFFFFFFFull) {
            n += batch;
        } else {
            psx_cycle_count += batch;
            service_if_due();
        }
    }
    if (n == 0) return;
    // In these modes the whole charge, with the batch already merged in, is left to the slow path.
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    service_if_due();
}

// Only records. A second bad entry before the flag is taken replaces owner and pc, while the count
// keeps both.
void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc) {
    s_bad_entry = true;
    s_bad_owner = owner;
    s_bad_pc = pc;
    s_bad_count += 1;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
    if (owner) *owner = s_bad_owner;
    if (pc) *pc = s_bad_pc;
    if (count) *count = s_bad_count;
}

void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit) {
    s_suppress = on != 0;
    s_rate_limit = rate_limit;
    // Restarting the call count makes the first check under a new limit n come at the nth call
    // from now.
    s_ci_calls = 0;
}

void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* suppressed) {
    if (on) *on = s_suppress;
    if (rate_limit) *rate_limit = s_rate_limit;
    if (suppressed) *suppressed = s_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* out6) {
    if (!out6) return;
    // The order is part of the interface: out6 needs room for six values and receives them in this
    // sequence.
    const uint64_t v[6] = {s_skip_unit, s_skip_suppressed, s_skip_none, s_skip_sr, s_skip_deliverable, s_entered};
    std::memcpy(out6, v, sizeof v);
}

int autocompile_toolchain_available(void) {
    // The search runs once per process, so a compiler installed or a PATH changed later is not
    // noticed.
    static const int v = [] {
        const char* path = std::getenv("PATH");
        if (!path) return 0;
        const std::string all(path);
        size_t start = 0;
        // For "/usr/bin:/bin", 13 characters long, the parts start at 0 and 9; after the last one
        // start becomes 14 and the loop ends.
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            const std::string dir = all.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || dir.size() > 479) continue;
            for (const char* name : {"gcc", "cc", "clang"}) {
                struct stat st;
                // The test is that the name exists; whether it can be executed is not looked at.
                if (::stat((dir + "/" + name).c_str(), &st) == 0) return 1;
            }
        }
        return 0;
    }();
    return v;
}

}  // extern "C"
