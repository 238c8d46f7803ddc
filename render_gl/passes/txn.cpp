// Render transactions: admission, the checkpoint of everything a pass may touch, the frozen guest
// clock with its watchdog, the callback under an abort point, the rollback with repair of host
// nesting counters, optional verification, fault accounting and statistics.
#include "render_gl/passes/txn.h"

#include <SDL.h>

#include <algorithm>
#include <csetjmp>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/hooks/bus_hooks.h"
#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/hooks/code_store_hooks.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/timing/guest_cycle_scale.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "core/hooks/mod_hooks.h"
#include "core/hooks/netplay_hooks.h"
#include "core/irq/root_counters.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu_snapshot.h"
#include "gte/gte.h"
#include "render_gl/passes/interp.h"
#include "render_gl/passes/gen.h"
#include "render_gl/passes/surface.h"
#include "render_gl/passes/stereo.h"
#include "render_gl/passes/txn_hooks.h"
#include "render_gl/passes/txn_internal.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/overlays/loader.h"
#include "savestate/rewind/rewind.h"
#include "savestate/selfcheck.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

// Constants of the state hash used by verification. The hash folds eight bytes per step where it
// can, so its values are meant to be compared with each other, before against after a transaction.
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull, kFnvPrime = 0x100000001B3ull;

// Everything a transaction puts back that fits in a fixed struct. Main RAM and the DMA state go to
// heap buffers beside it, the GPU keeps its own checkpoint, and the cycle counter is held by
// s_freeze. There is one instance, which is enough because transactions cannot nest. A field added
// here needs a line in both checkpoint_save and checkpoint_restore.
struct Checkpoint {
    CPUState cpu;
    uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
    uint32_t icache[PSX_ICACHE_WORDS];
    uint32_t i_stat, i_mask, since_vblank;
    uint16_t timer_values[3], timer_targets[3];
    uint32_t timer_modes[3], timer_toggles[3], timer_fractions[3];
    uint64_t stores, mmio;
    uint32_t last_store_pc, current_func;
    int32_t dispatch_depth;
    uint32_t call_bail;
    uint32_t dma_bytes, ram_bytes;
    int32_t call_unit_depth, dma_exec_depth, dma_ch, host_store_depth;
    uint32_t dma_madr, dma_bcr, dma_initiator;
    int32_t interp_active;
    uint32_t exec_phase;
    int32_t precise;
    uint32_t safe_resume;
    int32_t overlay_depth;
    uint32_t overlay_entry;
    void (*flush_hook)(void);
    ModFunctionEntryContext mod_entry;
    int32_t host_call_depth;
    GteRenderPose pose;
    GteRenderView view;
    uint32_t span[2];
};

Checkpoint s_ck;
// Kept from one transaction to the next and grown only when the size reported at the checkpoint
// exceeds the capacity, so a pass normally costs a copy and no allocation.
uint8_t* s_ram_copy = nullptr;
uint32_t s_ram_copy_cap = 0;
uint8_t* s_dma_copy = nullptr;
uint32_t s_dma_copy_cap = 0;

RenderPassStats s_stats{};
RenderPassAttempt s_attempt{};
// Identifies the current plan. It is part of the reuse test in render_transaction, so raising it
// makes the backups of the previous transaction ineligible for reuse. A session reset leaves it
// running.
uint64_t s_plan_serial = 0;
// Raised by a successful plan and lowered once a transaction has begun on the GL side. The first
// pass after a plan sees it set and asks the renderer for a new generation; the following passes
// of that plan do not.
int s_open_generation = 0;
uint32_t s_plan_period = 0;
int s_netplay_allowed = 0;
const RenderPassNetplay kNetplayCore = {psx_netplay_active, psx_netplay_is_resimulating, psx_netplay_local_view_shed,
                                        psx_netplay_local_view_clear};
// Replaceable table of session questions. netplay_says treats a null entry as "no", so a table may
// leave questions out.
const RenderPassNetplay* s_netplay = &kNetplayCore;
bool netplay_says(int (*answer)(void)) { return answer && answer() != 0; }
int s_nesting = 0;
int s_device_fault = 0;
jmp_buf s_abort;
// Nonzero just while the callback runs above the setjmp in render_transaction. A longjmp after
// that frame has moved on would be undefined behaviour, so abort_pass checks this flag first.
volatile int s_armed = 0;
CPUState* s_cpu = nullptr;
int s_local_scope = 0;
// Where the guest stood when the last transaction had been rolled back. If plan, cycle and store
// count are all the same at the next begin, the guest has not moved in between, and the renderer
// is told it may reuse its backups.
struct RestoreStamp {
    int valid;
    uint64_t plan, cycle, stores;
} s_restore{};
const char* s_ck_failure = nullptr;
PsxCycleSave s_freeze{};
uint64_t s_watchdog_limit = 0;
int s_blend_sent = -1;  // the frame driver's last blend choice
double s_ms_per_tick = 0.0;

// Moving average with a weight of one tenth for the new sample: an average of 2.0 ms and a sample
// of 3.0 ms give 2.1 ms. While the old value is still 0, the sample is taken as it is.
double ema(double old, double sample) { return old > 0 ? 0.9 * old + 0.1 * sample : sample; }

double ms_per_tick(void) {
    if (s_ms_per_tick == 0.0) {
        const uint64_t f = SDL_GetPerformanceFrequency();
        s_ms_per_tick = f ? 1000.0 / double(f) : 0.0;
    }
    return s_ms_per_tick;
}

// The environment is read once and the answer cached, so changing the variable later has no
// effect. Unset, empty, or any text starting with '0' means off.
bool verify_on(void) {
    static int v = -1;
    if (v < 0) {
        const char* e = std::getenv("PSX_RENDER_PASS_VERIFY");
        v = e && e[0] && e[0] != '0' ? 1 : 0;
    }
    return v == 1;
}

// Two tests are needed: the address of the hook variable can be null when the symbol is not linked
// in, and the pointer stored in it can be null as well.
void flush_hook(void) {
    if (&g_overlay_flush_pending_cycles && g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
}

void copy_failure(void) { s_stats.last_failure = s_attempt; }

void print_guest_context(const char* what, uint32_t read, bool with_read) {
    // s_cpu is set just around the callback, so this prints nothing outside of it.
    if (!s_cpu) return;
    const uint32_t pc = s_cpu->pc, fn = g_debug_current_func_addr, ra = s_cpu->gpr[31], last = g_debug_last_store_pc;
    if (with_read)
        std::fprintf(stderr, "quenvar: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     read, pc, fn, ra, last);
    else
        std::fprintf(stderr, "quenvar: render pass %s pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n", what, pc,
                     fn, ra, last);
}

// Leaves the callback through the abort point when one is armed.
void abort_pass(void) {
    // Returns normally when nothing is armed, so code after a call to this must still leave a
    // sensible state. The flag drops before the jump, which keeps a second fault from jumping
    // again.
    if (!s_armed) return;
    s_armed = 0;
    longjmp(s_abort, 1);
}

// Handed to the cycle freeze as its overrun handler. The counter and flag must be set before
// abort_pass, which does not come back when armed; render_transaction reads the flag afterwards to
// name the fault.
void watchdog_overrun(void) {
    ++s_stats.watchdog;
    s_stats.watchdog_flag = 1;
    if (s_stats.watchdog <= 4) print_guest_context("watchdog", 0, false);
    abort_pass();
}

// Steps that can fail come first, and the guest is only read here, so a false return needs no
// CPU-side rollback. s_ck_failure then names the step. The caller still has to close the GL half
// it has already begun.
bool checkpoint_save(CPUState* cpu) {
    s_ck_failure = nullptr;
    const uint32_t dma_bytes = dma_snapshot_bytes(), ram_bytes = memory_get_ram_bytes();
    if (s_ram_copy_cap < ram_bytes) {
        // The result goes through a temporary because a failed realloc leaves the old block alive;
        // s_ram_copy and its capacity then still describe that block.
        void* grown = std::realloc(s_ram_copy, ram_bytes);
        if (!grown) return s_ck_failure = "checkpoint_ram", false;
        s_ram_copy = static_cast<uint8_t*>(grown);
        s_ram_copy_cap = ram_bytes;
    }
    // The old contents are of no use, so this frees and allocates instead of copying through
    // realloc. A size of 0 still asks for one byte, so that a null pointer can mean failure and
    // nothing else. On failure the capacity goes to 0 to match the null pointer.
    if (!s_dma_copy || s_dma_copy_cap < dma_bytes) {
        std::free(s_dma_copy);
        s_dma_copy = static_cast<uint8_t*>(std::malloc(dma_bytes ? dma_bytes : 1));
        if (!s_dma_copy) return s_dma_copy_cap = 0, s_ck_failure = "checkpoint_dma", false;
        s_dma_copy_cap = dma_bytes;
    }
    if (!gpu_pass_checkpoint_save()) return s_ck_failure = "checkpoint_gpu", false;
    Checkpoint& c = s_ck;
    c.cpu = *cpu;
    std::memcpy(s_ram_copy, memory_get_ram_ptr(), ram_bytes);
    std::memcpy(c.scratchpad, memory_get_scratchpad_ptr(), sizeof c.scratchpad);
    std::memcpy(c.icache, g_psx_icache_tv, sizeof c.icache);
    c.i_stat = i_stat;
    c.i_mask = i_mask;
    c.since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(c.timer_values, c.timer_modes, c.timer_targets, c.timer_toggles, c.timer_fractions);
    dma_snapshot_write(s_dma_copy);
    c.dma_bytes = dma_bytes;
    c.ram_bytes = ram_bytes;
    c.stores = g_guest_store_count;
    c.mmio = g_mmio_access_count;
    c.last_store_pc = g_debug_last_store_pc;
    c.current_func = g_debug_current_func_addr;
    c.dispatch_depth = g_psx_dispatch_depth;
    c.call_bail = g_psx_call_bail;
    c.call_unit_depth = g_call_unit_depth;
    c.dma_exec_depth = g_dma_exec_depth;
    c.dma_ch = g_dma_cur_ch;
    c.host_store_depth = g_host_store_depth;
    c.dma_madr = g_dma_cur_madr;
    c.dma_bcr = g_dma_cur_bcr;
    c.dma_initiator = g_dma_initiator_pc;
    c.interp_active = g_dirty_interp_active;
    c.exec_phase = g_exec_phase;
    c.precise = g_precise_mode;
    c.safe_resume = g_dirty_safe_resume_pc;
    overlay_loader_native_nesting(&c.overlay_depth, &c.overlay_entry);
    // Saved because code that is aborted midway may leave its own hook installed;
    // checkpoint_restore puts this one back.
    c.flush_hook = &g_overlay_flush_pending_cycles ? g_overlay_flush_pending_cycles : nullptr;
    mod_runtime_function_entry_context_save(&c.mod_entry);
    c.host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&c.pose);
    gte_render_view_get(&c.view);
    dirty_ram_span_get(&c.span[0], &c.span[1]);
    // Opened after the last step that can fail, so a refused checkpoint leaves none open. The
    // matching rollback is the final step of checkpoint_restore.
    gte_precision_checkpoint_begin();
    return true;
}

// Needs a successful checkpoint_save before it, and runs after kept, discarded and aborted
// callbacks alike: the guest goes back in each case, and just the captured image can survive.
void checkpoint_restore(CPUState* cpu) {
    const Checkpoint& c = s_ck;
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy, c.dma_bytes);
    timers_set_snapshot(c.timer_values, c.timer_modes, c.timer_targets, c.timer_toggles, c.timer_fractions);
    interrupts_set_cycles_since_vblank(c.since_vblank);
    // Written after the timer and DMA state, so whatever restoring those does to the interrupt
    // registers, the checkpointed values are the ones that stay.
    i_stat = c.i_stat;
    i_mask = c.i_mask; psx_modes_live_changed();
    std::memcpy(memory_get_ram_ptr(), s_ram_copy, c.ram_bytes);
    std::memcpy(memory_get_scratchpad_ptr(), c.scratchpad, sizeof c.scratchpad);
    std::memcpy(g_psx_icache_tv, c.icache, sizeof c.icache);
    *cpu = c.cpu;
    // Has to follow the CPU copy, which would overwrite a Cause bit refreshed earlier, and the
    // restore of i_stat and i_mask.
    psx_irq_refresh_cause_ip2();
    // With the store count back at its old value, a pass leaves no trace in it. The reuse stamp
    // relies on this: a changed count then means the guest itself has stored something.
    g_guest_store_count = c.stores;
    g_mmio_access_count = c.mmio;
    g_debug_last_store_pc = c.last_store_pc;
    g_debug_current_func_addr = c.current_func;
    g_psx_dispatch_depth = c.dispatch_depth;
    g_psx_call_bail = c.call_bail;
    g_call_unit_depth = c.call_unit_depth;
    g_dma_exec_depth = c.dma_exec_depth; psx_modes_live_changed();
    g_host_store_depth = c.host_store_depth;
    g_dma_cur_ch = c.dma_ch;
    g_dma_cur_madr = c.dma_madr;
    g_dma_cur_bcr = c.dma_bcr;
    g_dma_initiator_pc = c.dma_initiator;
    g_dirty_interp_active = c.interp_active;
    g_exec_phase = c.exec_phase;
    g_precise_mode = c.precise;
    g_dirty_safe_resume_pc = c.safe_resume;
    overlay_loader_set_native_nesting(c.overlay_depth, c.overlay_entry);
    if (&g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles = c.flush_hook, psx_modes_changed();
    mod_runtime_function_entry_context_restore(&c.mod_entry);
    psx_snapshot_host_call_restore(c.host_call_depth);
    gte_render_pose_set(&c.pose);
    gte_render_view_set(&c.view);
    dirty_ram_span_set(c.span[0], c.span[1]);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

bool span_unchanged(void) {
    uint32_t lo = 0, hi = 0;
    dirty_ram_span_get(&lo, &hi);
    return lo == s_ck.span[0] && hi == s_ck.span[1];
}

int32_t overlay_depth_now(void) {
    int32_t depth = 0;
    overlay_loader_native_nesting(&depth, nullptr);
    return depth;
}

ModFunctionEntryContext mod_entry_now(void) {
    ModFunctionEntryContext now{};
    mod_runtime_function_entry_context_save(&now);
    return now;
}

// True when the callback has left each of these host counters, flags and hooks as the checkpoint
// found them. It is asked after a normal return with verification on; the restore resets the
// values in either case, so this serves to report unpaired enters and exits.
bool nesting_balanced(void) {
    const Checkpoint& c = s_ck;
    const ModFunctionEntryContext mod = mod_entry_now();
    return span_unchanged() && overlay_depth_now() == c.overlay_depth && mod.depth == c.mod_entry.depth &&
           mod.plugin == c.mod_entry.plugin && mod.context == c.mod_entry.context &&
           psx_snapshot_host_call_depth() == c.host_call_depth && g_call_unit_depth == c.call_unit_depth && g_dma_exec_depth == c.dma_exec_depth &&
           g_host_store_depth == c.host_store_depth && g_dirty_interp_active == c.interp_active &&
           g_exec_phase == c.exec_phase && g_precise_mode == c.precise &&
           (!&g_overlay_flush_pending_cycles || g_overlay_flush_pending_cycles == c.flush_hook);
}

// The items the abort left raised, joined by ", ": their count.
int nesting_describe(int32_t saved_deferral, char* out, size_t size) {
    // Must run before checkpoint_restore, which wipes out the differences it reports. Signed items
    // show current minus saved: a call unit depth of 3 against a saved 1 reads "call unit +2".
    const Checkpoint& c = s_ck;
    out[0] = '\0';
    size_t used = 0;
    int items = 0;
    auto add = [&](const char* fmt, auto... args) {
        char item[64];
        std::snprintf(item, sizeof item, fmt, args...);
        const int n = std::snprintf(out + used, size - used, "%s%s", items ? ", " : "", item);
        // snprintf returns the length it wanted, not what it wrote, so the sum is clamped. With
        // size 16, used 10 and a 9-character item, used becomes 15, which leaves room for the
        // terminator and keeps size - used from wrapping. Items that no longer fit still count.
        if (n > 0) used = std::min(size - 1, used + size_t(n));
        ++items;
    };
    if (g_psx_cyc_bb_defer != saved_deferral) add("cycle deferral %+d", g_psx_cyc_bb_defer - saved_deferral);
    if (g_call_unit_depth != c.call_unit_depth) add("call unit %+d", g_call_unit_depth - c.call_unit_depth);
    const int32_t overlay_depth = overlay_depth_now();
    if (overlay_depth != c.overlay_depth) add("shard stack %+d", overlay_depth - c.overlay_depth);
    if (&g_overlay_flush_pending_cycles && g_overlay_flush_pending_cycles != c.flush_hook) add("shard cycle hook");
    if (g_dma_exec_depth != c.dma_exec_depth) add("DMA depth %+d", g_dma_exec_depth - c.dma_exec_depth);
    if (g_host_store_depth != c.host_store_depth) add("host store depth %+d", g_host_store_depth - c.host_store_depth);
    if (g_dirty_interp_active != c.interp_active) add("interpreter flag");
    if (g_precise_mode != c.precise) add("precise flag");
    if (g_exec_phase != c.exec_phase) add("exec phase %d->%d", int(g_exec_phase), int(c.exec_phase));
    // s_cpu still points at the live CPU here, because render_transaction clears it after this
    // call.
    if (s_cpu && s_cpu->load_which != c.cpu.load_which) add("pending load");
    const ModFunctionEntryContext mod = mod_entry_now();
    if (mod.depth != c.mod_entry.depth) add("mod entries %+d", mod.depth - c.mod_entry.depth);
    if (mod.plugin != c.mod_entry.plugin) add("mod owner");
    if (mod.context != c.mod_entry.context) add("mod completion context");
    const int host_depth = psx_snapshot_host_call_depth();
    if (host_depth != c.host_call_depth)
        add("host adapter depth %u->%u", unsigned(c.host_call_depth), unsigned(host_depth));
    if (!span_unchanged()) add("guest span");
    return items;
}

template <typename T>
void fold(uint64_t& h, const T& v) {
    h = (h ^ uint64_t(v)) * kFnvPrime;
}
// Takes eight bytes at a time through memcpy, which has no alignment demands, then the rest
// singly: 20 bytes become two words and four single bytes. Splitting a block differently between
// calls therefore changes the hash.
void fold_bytes(uint64_t& h, const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        fold(h, w);
    }
    for (; i < n; ++i) fold(h, p[i]);
}
template <typename Bytes, typename Write>
void fold_device(uint64_t& h, Bytes bytes, Write write) {
    // A device that reports no bytes, or a buffer that cannot be allocated, adds nothing to the
    // hash. The buffer is zeroed so that bytes the writer leaves untouched hash the same each
    // time.
    const uint32_t n = bytes();
    if (n == 0) return;
    uint8_t* b = static_cast<uint8_t*>(std::calloc(n, 1));
    if (!b) return;
    write(b);
    fold_bytes(h, b, n);
    std::free(b);
}

// Counts a transaction rolled back for a fault. The limit is tested against the sum of leaked
// writes, watchdog overruns and device reads, so one pass with several leaked writes can use up
// several steps at once. Once set, the disabled flag holds until render_pass_reset_session clears
// the statistics.
void note_fault(const char* text) {
    ++s_stats.aborted;
    if (s_stats.aborted <= 4)
        std::fprintf(stderr, "quenvar: render pass rolled back (%s%s%s)\n", text,
                     s_stats.last_abort_detail[0] ? "; restored skipped exits: " : "", s_stats.last_abort_detail);
    // Cleared after use, so that a later fault without skipped exits does not repeat the old text.
    s_stats.last_abort_detail[0] = '\0';
    if (s_stats.vram_leaks + s_stats.watchdog + s_stats.device_reads >= RENDER_PASS_FAULTS_TO_DISABLE && !s_stats.disabled) {
        s_stats.disabled = 1;
        std::fprintf(stderr, "quenvar: render passes disabled for this session after %u faults\n",
                     unsigned(RENDER_PASS_FAULTS_TO_DISABLE));
    }
}

int status_class_of(int32_t kind) { return kind == RENDER_TXN_PASS ? 0 : kind == RENDER_TXN_LOCAL_VIEW ? 2 : 1; }

// Closes the GL half that the matching begin call opened. An eye or local view can fail while its
// image is being kept, which the result reports; a plain pass has no such answer and counts as
// ended.
bool transaction_end(int32_t kind, uint32_t alpha_q16, int keep) {
    if (kind == RENDER_TXN_LEFT_EYE || kind == RENDER_TXN_RIGHT_EYE) return gl_renderer_stereo_end(kind, keep) != 0;
    if (kind == RENDER_TXN_LOCAL_VIEW) return gl_renderer_local_view_end(keep) != 0;
    gl_renderer_pass_end(alpha_q16, keep);
    return true;
}

}  // namespace

namespace {

void device_read_fault(uint32_t address, uint32_t width) {
    // Outlives the jump and forces the image to be dropped, even if no abort point was armed and
    // the callback went on to return success.
    s_device_fault = 1;
    ++s_stats.device_reads;
    s_stats.last_device_read = address;
    s_stats.last_device_read_width = width;
    if (s_stats.device_reads <= 4) print_guest_context("device read", address, true);
    s_attempt.reason = "device_read";
    // The attempt is copied before abort_pass, since nothing after that call runs when the jump is
    // taken.
    copy_failure();
    abort_pass();
}

}  // namespace

extern "C" {

// ---- the bus guards (called only while a pass runs) ----

int render_pass_mmio_read_allowed(uint32_t address, uint32_t width) {
    // Drops the top three address bits, so the cached and uncached views of a register compare
    // equal: 0xBF801800 and 0x9F801800 both become 0x1F801800. The fault is recorded with this
    // reduced address.
    const uint32_t p = address & 0x1FFFFFFFu;
    if (!glr::txn_read_refused(p)) return 1;
    device_read_fault(p, width);
    return 0;
}

int render_pass_store_to(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, uint32_t width) {
    return glr::txn_store(target, address, value, width);
}

uint64_t render_pass_watchdog_cycles(void) {
    // Resolved on first use, with 0 meaning not yet read. The variable can lower the limit but not
    // raise it: the whole text must be a decimal number, at least the minimum and below the
    // default. Something like "5000x" is ignored, because parsing stops at the x.
    if (s_watchdog_limit == 0) {
        s_watchdog_limit = RENDER_PASS_WATCHDOG_CYCLES;
        const char* v = std::getenv("PSX_RENDER_PASS_WATCHDOG");
        char* end = nullptr;
        const unsigned long long n = v && v[0] ? std::strtoull(v, &end, 10) : 0;
        if (end && *end == '\0' && n >= RENDER_PASS_WATCHDOG_MIN && n < RENDER_PASS_WATCHDOG_CYCLES) {
            s_watchdog_limit = n;
            std::fprintf(stderr, "quenvar: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n", n);
        }
    }
    return s_watchdog_limit;
}

// Answers whether a transaction of this class could start now; the first obstacle found is the one
// returned. Class 0 is a pass, 1 a stereo eye, 2 a local view.
uint32_t render_pass_status_of_class(int cls) {
    if (s_stats.disabled) return RENDER_PASS_DISABLED;
    const bool netplay = netplay_says(s_netplay->active);
    // The netplay rule is reversed for local views: they need an active session, while passes and
    // eyes are refused during one unless a mod has allowed them.
    if (cls == 2 ? !netplay : (netplay && !s_netplay_allowed)) return RENDER_PASS_NOT_ALLOWED;
    if (netplay_says(s_netplay->resimulating) || psx_selfcheck_resim_active() ||
        psx_rewind_is_open() || (&g_ls_mode && g_ls_mode != 0) || g_ls_replay_active)
        return RENDER_PASS_NOT_ALLOWED;
    if (psx_presentation_fast_forward && psx_presentation_fast_forward()) return RENDER_PASS_PRESENTATION_SKIP;
    if (cls == 2 && netplay_says(s_netplay->local_view_shed)) return RENDER_PASS_PRESENTATION_SKIP;
    const uint32_t gl = cls == 2   ? gl_renderer_local_view_unavailable()
                        : cls == 1 ? gl_renderer_stereo_unavailable()
                                   : gl_renderer_pass_unavailable();
    if (gl) return gl;
    // s_nesting in this test is what keeps a callback from opening a second transaction, which
    // would overwrite the single checkpoint.
    if (s_nesting || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active())
        return RENDER_PASS_BUSY;
    return RENDER_PASS_OK;
}

// Runs one transaction: checks, GL begin, checkpoint, clock freeze, callback, GL end, restore,
// unfreeze, accounting. Returns 1 when the image was kept. A return of 0 may be a refusal, a
// callback that chose to discard, or a fault; s_attempt and the statistics tell them apart.
int render_transaction(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user,
                       int32_t kind) {
    const int cls = status_class_of(kind);
    s_attempt = RenderPassAttempt{};
    if (kind == RENDER_TXN_LOCAL_VIEW) ++s_stats.local_attempts;
    ++s_stats.pass_attempts;
    s_attempt.attempt = s_stats.pass_attempts;
    s_attempt.plan = s_plan_serial;
    s_attempt.guest_cycle = psx_get_cycle_count();
    if (request) {
        s_attempt.struct_size = request->struct_size;
        // The caller's struct is trusted just as far as the size it declares; below 16 bytes the
        // remaining fields are not read, and the request is refused further down.
        if (request->struct_size >= 16) {
            s_attempt.alpha_q16 = request->alpha_q16;
            s_attempt.rect[0] = request->x, s_attempt.rect[1] = request->y;
            s_attempt.rect[2] = request->w, s_attempt.rect[3] = request->h;
        }
    }
    if (!request || !cpu || !fn || request->struct_size < 16 || request->w == 0 || request->h == 0 ||
        (kind == RENDER_TXN_PASS && (request->alpha_q16 < 1 || request->alpha_q16 > 65535))) {
        ++s_stats.argument_refused;
        s_attempt.reason = "arguments";
        s_attempt.status = render_pass_status_of_class(cls);
        copy_failure();
        return 0;
    }
    const uint32_t status = render_pass_status_of_class(cls);
    if (status != 0) {
        ++s_stats.status_refused;
        s_attempt.reason = "status";
        s_attempt.status = status;
        copy_failure();
        return 0;
    }
    // Pending cycles must be booked before the clock is read. Otherwise the reuse test would
    // compare a stale count, and cycles the guest had already spent could land inside the frozen
    // span and be lost.
    flush_hook();
    s_attempt.guest_cycle = psx_get_cycle_count();
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const double tick_ms = ms_per_tick();
    const uint32_t alpha = kind == RENDER_TXN_PASS ? request->alpha_q16 : 0;
    // Example with a plan of two phases: the first pass has the open generation, so reuse is 0.
    // The second finds the same plan, cycle and store count in the stamp, so reuse is 1. A local
    // view does not reuse backups.
    const int new_generation = kind == RENDER_TXN_PASS && s_open_generation;
    const int reuse = kind != RENDER_TXN_LOCAL_VIEW && !new_generation && s_restore.valid &&
                      s_restore.plan == s_plan_serial && s_restore.cycle == psx_get_cycle_count() &&
                      s_restore.stores == g_guest_store_count;
    const int x = request->x, y = request->y, w = request->w, h = request->h;
    int begun = 0;
    if (kind == RENDER_TXN_LEFT_EYE || kind == RENDER_TXN_RIGHT_EYE) begun = gl_renderer_stereo_begin(x, y, w, h, reuse);
    else if (kind == RENDER_TXN_LOCAL_VIEW) begun = gl_renderer_local_view_begin(x, y, w, h);
    else begun = gl_renderer_pass_begin(x, y, w, h, new_generation, int(s_plan_period), reuse);
    // A refusal by the renderer comes before the checkpoint, so there is nothing to restore. The
    // open generation stays set for the next pass of the plan.
    if (!begun) {
        gl_renderer_pass_begin_diag(&s_attempt.gl);
        ++s_stats.begin_refused;
        s_attempt.reason = s_attempt.gl.reason ? s_attempt.gl.reason : "gl_begin";
        s_attempt.status = s_attempt.gl.status;
        copy_failure();
        return 0;
    }
    s_open_generation = 0;
    // Read after the begin call, so that the difference later covers just what happened from here
    // to the end of the callback.
    const uint32_t leaks_before = gl_renderer_pass_leaks();
    if (!checkpoint_save(cpu)) {
        gl_renderer_pass_begin_diag(&s_attempt.gl);
        ++s_stats.checkpoint_refused;
        s_attempt.status = render_pass_status_of_class(cls);
        // The GL half is already open and must be closed without keeping anything. The diagnosis
        // and status are read before that, while they still describe the failed attempt.
        transaction_end(kind, 0, 0);
        s_attempt.reason = s_ck_failure ? s_ck_failure : "checkpoint";
        copy_failure();
        return 0;
    }
    const uint64_t before = verify_on() ? render_pass_state_hash(cpu) : 0;
    const uint64_t t1 = SDL_GetPerformanceCounter();
    // Marks the transaction as running: guest spans and view changes are accepted from here on,
    // and any status request answers busy.
    s_nesting = 1;
    s_device_fault = 0;
    const uint64_t c0 = psx_get_cycle_count();
    if (kind == RENDER_TXN_LEFT_EYE || kind == RENDER_TXN_RIGHT_EYE) glr::stereo_note_eye_checkpoint(kind, c0, before);
    // From here guest cycles still advance and are counted against the watchdog, but
    // psx_cycle_freeze_end takes them back.
    psx_cycle_freeze_begin(&s_freeze, render_pass_watchdog_cycles(), watchdog_overrun);
    if (kind == RENDER_TXN_LOCAL_VIEW) {
        s_local_scope = 1;
        if (gpu_ws_set_local_view_scope) gpu_ws_set_local_view_scope(1);
    }
    // Nothing below holds an object with a destructor: the guards may longjmp back here.
    volatile int result = 0;
    // The direct call returns 0 and runs the callback; abort_pass arrives in the else branch.
    // Locals changed after this point and read after a jump must be volatile, as result is; the
    // others used later were set before and stay unchanged.
    if (setjmp(s_abort) == 0) {
        s_cpu = cpu;
        s_armed = 1;
        // The last argument is the phase for a pass, the kind number for other kinds that are not
        // negative, and 0 for the rest.
        result = fn(cpu, user, kind == RENDER_TXN_PASS ? alpha : kind >= 0 ? uint32_t(kind) : 0u);
        s_armed = 0;
        if (result == 0) ++s_stats.discarded;
        if (verify_on() && !nesting_balanced()) {
            ++s_stats.verify_mismatch;
            std::fprintf(stderr, "quenvar: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
            if (kind >= 0) result = 0;
        }
    } else {
        s_armed = 0;
        // The aborted code may have had cycles pending; booking them now puts them into
        // guest_cycles_last. This also has to happen before the restore replaces the hook.
        flush_hook();
        if (nesting_describe(s_freeze.defer_depth, s_stats.last_abort_detail, sizeof s_stats.last_abort_detail) > 0)
            ++s_stats.nesting_repairs;
        result = 0;
    }
    s_stats.guest_cycles_last = psx_get_cycle_count() - c0;
    if (kind == RENDER_TXN_LEFT_EYE || kind == RENDER_TXN_RIGHT_EYE) {
        // Read before checkpoint_restore puts the previous view back, as this is the last moment
        // the offset used for the eye can be seen.
        GteRenderView v{};
        gte_render_view_get(&v);
        glr::stereo_note_eye_view(kind, v.x, v.y, v.z);
    }
    const uint64_t t2 = SDL_GetPerformanceCounter();
    s_cpu = nullptr;
    const uint32_t leaks_after = gl_renderer_pass_leaks();
    // The image survives on three conditions: no leaked write, no device read fault, and a nonzero
    // callback result. If the leak count went from 3 to 5, vram_leaks grows by 2 and the image is
    // dropped whatever the callback returned.
    int keep = 0;
    if (leaks_after != leaks_before) s_stats.vram_leaks += leaks_after - leaks_before;
    else if (!s_device_fault) keep = result != 0;
    const bool ended = transaction_end(kind, keep ? alpha : 0, keep);
    bool success = keep && ended;
    if (keep && !ended && kind >= 0) glr::stereo_set_reason("eye_capture");
    const uint64_t t3 = SDL_GetPerformanceCounter();
    // Both the normal and the aborted path come through here, so the scope cannot stay raised
    // after a jump.
    if (s_local_scope) {
        s_local_scope = 0;
        if (gpu_ws_set_local_view_scope) gpu_ws_set_local_view_scope(0);
    }
    // The order matters: s_nesting drops after guest state and clock are both back, so no new
    // transaction can be accepted against a half-restored guest.
    checkpoint_restore(cpu);
    psx_cycle_freeze_end(&s_freeze);
    s_nesting = 0;
    const bool local_kept = kind == RENDER_TXN_LOCAL_VIEW && success;
    // Taken after the unfreeze, so it holds the cycle count from before the pass. A local view
    // that was kept marks the stamp invalid, which makes the next transaction take fresh backups.
    s_restore = RestoreStamp{local_kept ? 0 : 1, s_plan_serial, psx_get_cycle_count(), g_guest_store_count};
    const uint64_t t4 = SDL_GetPerformanceCounter();
    s_stats.avg_begin_ms = ema(s_stats.avg_begin_ms, double(t1 - t0) * tick_ms);
    s_stats.avg_guest_ms = ema(s_stats.avg_guest_ms, double(t2 - t1) * tick_ms);
    s_stats.avg_end_ms = ema(s_stats.avg_end_ms, double(t3 - t2) * tick_ms);
    s_stats.avg_restore_ms = ema(s_stats.avg_restore_ms, double(t4 - t3) * tick_ms);
    if (verify_on()) {
        const uint64_t after = render_pass_state_hash(cpu);
        ++s_stats.verify_checks;
        // Checks the CPU side by hash and VRAM through the renderer. For a kind that is not
        // negative a mismatch also withdraws the success; for the others it is counted and, up to
        // eight times, printed.
        if (after != before || !gl_renderer_pass_verify_vram()) {
            ++s_stats.verify_mismatch;
            if (kind >= 0) success = false, glr::stereo_set_reason("restore_verify");
            if (s_stats.verify_mismatch <= 8)
                std::fprintf(stderr, "quenvar: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             (unsigned long long)before, (unsigned long long)after);
        }
    }
    const uint64_t t5 = SDL_GetPerformanceCounter();
    s_stats.last_pass_ms = double(t5 - t0) * tick_ms;
    s_stats.avg_pass_ms = ema(s_stats.avg_pass_ms, s_stats.last_pass_ms);
    // Passed in raw performance counter ticks, unlike the averages above, which are in
    // milliseconds.
    if (kind == RENDER_TXN_PASS) gl_renderer_pass_note_cost(double(t5 - t0));
    if (local_kept) {
        ++s_stats.local_views;
        if (s_netplay->local_view_clear) s_netplay->local_view_clear();
        s_stats.watchdog_flag = 0;
        return 1;
    }
    // At most one fault is noted per transaction, with leaks ahead of the watchdog and the
    // watchdog ahead of device reads. A callback that merely returned 0 matches none of these and
    // does not count as a fault.
    if (success) {
        if (kind != RENDER_TXN_LOCAL_VIEW) ++s_stats.passes;
    } else if (leaks_after != leaks_before) {
        note_fault("VRAM write outside the pass rect");
    } else if (s_stats.watchdog_flag) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_fault) {
        note_fault("read from an uncheckpointed device");
    }
    s_stats.watchdog_flag = 0;
    if (kind == RENDER_TXN_PASS) gl_renderer_pass_service_presents();
    return success ? 1 : 0;
}

// Hash of guest and device state for comparing before and after a transaction. Any state added to
// the checkpoint should be folded in here too, or verification will not notice when it fails to
// come back. A null CPU yields the bare start value.
uint64_t render_pass_state_hash(CPUState* cpu) {
    uint64_t h = kFnvStart;
    if (!cpu) return h;
    fold_bytes(h, reinterpret_cast<const uint8_t*>(cpu->gpr), sizeof cpu->gpr);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(&cpu->hi), 8);
    // Reads 384 bytes from the start of cop0, as the line above reads 8 from hi, so the coverage
    // depends on the field order of CPUState.
    fold_bytes(h, reinterpret_cast<const uint8_t*>(cpu->cop0), 384);
    fold_bytes(h, memory_get_ram_ptr(), memory_get_ram_bytes());
    fold_bytes(h, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
    fold(h, render_pass_mod_arenas_hash());
    fold_bytes(h, reinterpret_cast<const uint8_t*>(g_psx_icache_tv), sizeof(uint32_t) * PSX_ICACHE_WORDS);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(&i_stat), 4);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(&i_mask), 4);
    const uint32_t since = interrupts_get_cycles_since_vblank();
    fold_bytes(h, reinterpret_cast<const uint8_t*>(&since), 4);
    fold(h, psx_get_cycle_count());
    uint32_t scale[3] = {};
    psx_guest_cycle_scale_snapshot(&scale[0], &scale[1], &scale[2]);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(scale), sizeof scale);
    uint16_t tv[3], tt[3];
    uint32_t tm[3], tg[3], tf[3];
    timers_get_snapshot(tv, tm, tt, tg, tf);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(tv), sizeof tv);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(tm), sizeof tm);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(tt), sizeof tt);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(tg), sizeof tg);
    fold_bytes(h, reinterpret_cast<const uint8_t*>(tf), sizeof tf);
    if (s_dma_copy) fold_device(h, dma_snapshot_bytes, dma_snapshot_write);
    fold(h, gpu_pass_state_hash());
    // checkpoint_save takes no copy of the CD, SPU, SIO and MDEC state. Folding it in is how
    // verification shows that a pass has disturbed one of these devices.
    fold_device(h, cdrom_snapshot_bytes, [](uint8_t* b) { cdrom_snapshot_write(b); });
    fold_device(h, spu_snapshot_bytes, spu_snapshot_write);
    fold_device(h, sio_snapshot_bytes, sio_snapshot_write);
    fold_device(h, mdec_snapshot_bytes, mdec_snapshot_write);
    return h;
}

int render_pass_in_transaction(void) { return s_nesting; }

int psx_mod_render_pass(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user) {
    return render_transaction(cpu, request, fn, user, RENDER_TXN_PASS);
}

uint32_t psx_mod_render_pass_status(void) { return render_pass_status_of_class(0); }

// Works inside a transaction only, where the checkpoint undoes whatever the span does. The
// instruction limit bounds a span that does not reach its stop address.
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop) {
    if (!s_nesting || !cpu) return 0;
    const int ok = dirty_ram_run_span(cpu, start, stop, RENDER_PASS_SPAN_INSTRUCTIONS);
    if (ok) ++s_stats.spans;
    else ++s_stats.span_failures;
    return ok ? 1 : 0;
}

int psx_mod_render_view(const void* pose_bytes) {
    if (!s_nesting || !pose_bytes) return 0;
    uint32_t size = 0;
    // Read through memcpy since the bytes may be unaligned. A larger struct than the known one is
    // accepted and its extra tail ignored; a smaller one is refused.
    std::memcpy(&size, pose_bytes, 4);
    if (size < sizeof(GteRenderPose)) return 0;
    GteRenderPose pose{};
    std::memcpy(&pose, pose_bytes, sizeof pose);
    // 4096 is 1.0 in the GTE's matrix format, so entries from -1.0 to 1.0 pass. Each check runs
    // before the pose is set, so a refused pose leaves the current one untouched.
    for (int32_t m : pose.m)
        if (m < -4096 || m > 4096) return 0;
    for (int32_t t : {pose.view_x, pose.view_y, pose.view_z})
        if (t < -65536 || t > 65536) return 0;
    if (pose.projection_override != 0 && pose.projection_override != 1) return 0;
    if (pose.divisor > 65535) return 0;
    // The scales matter just when the projection is overridden, so zero or negative values are
    // tolerated otherwise.
    if (pose.projection_override == 1 && (pose.x_scale <= 0 || pose.y_scale <= 0)) return 0;
    gte_render_pose_set(&pose);
    return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!s_nesting) return 0;
    const GteRenderView v{x, y, z};
    gte_render_view_set(&v);
    return 1;
}

int psx_mod_set_render_pass_netplay(int on) {
    s_netplay_allowed = on != 0 ? 1 : 0;
    return 1;
}
int render_pass_netplay_enabled(void) { return s_netplay_allowed; }

void render_pass_set_netplay(const RenderPassNetplay* session) { s_netplay = session ? session : &kNetplayCore; }

// Clearing the statistics also lifts the session's disabled flag, and clearing the stamp stops the
// first pass of the new session from reusing old backups. The checkpoint buffers, the plan serial
// and the netplay table stay.
void render_pass_reset_session(void) {
    s_netplay_allowed = 0;
    s_blend_sent = -1;
    s_stats = RenderPassStats{};
    std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
    s_open_generation = 0;
    s_device_fault = 0;
    s_restore = RestoreStamp{};
    s_attempt = RenderPassAttempt{};
    glr::stereo_reset_session();
    gl_renderer_pass_set_flip_shown(0);
}

void render_pass_get_stats(RenderPassStats* out) {
    if (!out) return;
    *out = s_stats;
    // Bounded by both constants, so neither array is overrun if their sizes differ.
    for (int i = 0; i < RENDER_PASS_DROP_CLASSES && i < PSX_RENDER_PASS_DROP_REASONS; ++i)
        out->dropped[i] = g_render_pass_dropped_writes[i];
}

// ---- planning entry points of the mod runtime ----

uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases_out, uint32_t capacity) {
    // Closed before anything can fail, so a refused plan does not leave the previous one's
    // generation open.
    s_open_generation = 0;
    if (offset > 8 || period < 1 || period > 8 || !phases_out || capacity == 0 || psx_mod_render_pass_status() != 0)
        return 0;
    uint32_t wanted = 0;
    const uint32_t n = gl_renderer_pass_plan(period, offset, phases_out, capacity, &wanted);
    s_stats.wanted += wanted;
    // No phases although some were wanted counts as a refusal by the renderer; none wanted is an
    // ordinary empty plan. In both cases the serial stays as it was.
    if (n == 0) {
        if (wanted > 0) ++s_stats.refused;
        return 0;
    }
    ++s_stats.plans;
    s_stats.planned += n;
    ++s_plan_serial;
    s_open_generation = 1;
    s_plan_period = period;
    return n;
}

int psx_mod_render_pass_frame(CPUState* cpu, const PsxRenderPassFrameRequest* request, PsxRenderPassFn fn,
                              void* user) {
    const uint32_t status = psx_mod_render_pass_status();
    // Passes the renderer refuses or that faulted off fall back to the change-adaptive blend.
    const int blend = status == 2 || status == 3 ? 1 : 2;
    // Sent on a change only; -1 stands for nothing sent yet. This comes before the argument check,
    // so the blend follows the status even when the request itself is unusable.
    if (blend != s_blend_sent) {
        if (psx_mod_set_frame_interpolation_blend) psx_mod_set_frame_interpolation_blend(uint32_t(blend));
        gl_renderer_set_interpolation_blend(blend);  // the setting alone would wait for the next switch-on
        s_blend_sent = blend;
    }
    if (!cpu || !request || !fn || request->struct_size < 20 || request->period == 0 || request->w == 0 ||
        request->h == 0)
        return 0;
    uint32_t phases[RENDER_PASS_PLAN_MAX];
    const uint32_t n = psx_mod_render_pass_plan(request->period, request->offset, phases, RENDER_PASS_PLAN_MAX);
    int kept = 0;
    // Each phase is its own transaction, and one that is refused or discarded does not stop the
    // next. The sum is the number of images kept.
    for (uint32_t i = 0; i < n; ++i) {
        const PsxRenderPassRequest r{16, phases[i], request->x, request->y, request->w, request->h};
        kept += psx_mod_render_pass(cpu, &r, fn, user);
    }
    return kept;
}

int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                      uint32_t flip_shown) {
    char value[16] = {};
    if (psx_mod_option_value) psx_mod_option_value(package, feature, option, value, sizeof value);
    uint32_t rate = 0;
    // "display", an empty value and anything unusable all give rate 0. "144" gives 144, while
    // "144Hz" fails because of its trailing text and "2000" because it exceeds 1000.
    if (std::strcmp(value, "display") != 0) {
        char* end = nullptr;
        const unsigned long n = value[0] >= '0' && value[0] <= '9' ? std::strtoul(value, &end, 10) : 0;
        rate = end && *end == '\0' && n <= 1000 ? uint32_t(n) : 0;
    }
    // Forgetting the last choice makes the next frame send its blend again, over the one set
    // below.
    s_blend_sent = -1;
    gl_renderer_set_interpolation_source(1);
    if (!psx_mod_set_render_pass_flip(flip_shown)) return 0;
    if (!psx_mod_set_frame_interpolation_blend || !psx_mod_set_frame_interpolation_blend(2)) return 0;
    if (!psx_mod_set_frame_interpolation || !psx_mod_set_frame_interpolation(rate)) return 0;
    return 1;
}

int psx_mod_set_render_pass_flip(uint32_t flip_shown) {
    if (flip_shown > 1) return 0;
    gl_renderer_pass_set_flip_shown(int(flip_shown));
    return 1;
}

uint64_t render_pass_plan_serial(void) { return s_plan_serial; }
// Makes the reuse test fail for the next transaction without a new plan being made.
void render_pass_bump_plan_serial(void) { ++s_plan_serial; }

}  // extern "C"
