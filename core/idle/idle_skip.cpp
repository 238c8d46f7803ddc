#include "core/idle/idle_skip.h"
#include "core/idle/idle_spin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/hooks/code_store_hooks.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "core/hooks/netplay_hooks.h"
#include "core/hooks/savestate_hooks.h"

extern "C" {
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_polls = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;
uint32_t g_idle_end_pc = 0;
uint64_t g_idle_end_stores = 0;
// The switches and the end words under hidden names, for the notes here: reached directly instead of
// through the global offset table (as psx_modes_generation_here). Every use in this file takes these.
extern int32_t idle_enabled_here __attribute__((alias("g_idle_skip_enabled"), visibility("hidden")));
extern int32_t idle_ext_here __attribute__((alias("g_idle_skip_ext"), visibility("hidden")));
extern uint32_t idle_end_pc_here __attribute__((alias("g_idle_end_pc"), visibility("hidden")));
extern uint64_t idle_end_stores_here __attribute__((alias("g_idle_end_stores"), visibility("hidden")));
extern int32_t g_ls_mode __attribute__((weak));  // lockstep shadow: 0 off, 1 record, 2 replay
}

#if defined(__x86_64__) && defined(__ELF__)
// psx_idle_end_restarts with the pc in eax. The pc is written whether or not it changed (the moves
// keep the compare's flags): where it matched, it is the same word.
asm(".pushsection .text\n"
    ".p2align 4\n"
    ".globl psx_gen_idle_end_restarts\n"
    ".type psx_gen_idle_end_restarts, @function\n"
    "psx_gen_idle_end_restarts:\n"
    "    cmp idle_end_pc_here(%rip), %eax\n"
    "    mov %eax, idle_end_pc_here(%rip)\n"
    "    mov g_guest_store_count(%rip), %rax\n"
    "    jne 1f\n"
    "    cmp idle_end_stores_here(%rip), %rax\n"
    "    je 2f\n"
    "1:  mov %rax, idle_end_stores_here(%rip)\n"
    "    or $1, %eax\n"
    "    ret\n"
    "2:  xor %eax, %eax\n"
    "    ret\n"
    ".size psx_gen_idle_end_restarts, . - psx_gen_idle_end_restarts\n"
    ".popsection\n");
#endif

namespace {

constexpr int kMaxEdges = 8;          // other check points one iteration may pass
constexpr uint32_t kStreakCap = 999999;
constexpr int kProgressNone = -1;     // no register changes between iterations
constexpr int kNotIdle = -2;
constexpr int kCounting = -3;         // several registers move by one a pass (s_count_mask)
constexpr int kMaxCounters = 4;

int32_t s_dummy_track = 0;
uint32_t s_no_store = 0xFFFFFFFFu;

void (*s_host_write)(uint32_t, uint32_t) = nullptr;
int32_t* s_track = &s_dummy_track;
uint32_t* s_last_addr = &s_no_store;
uint32_t* s_last_val = &s_no_store;
bool s_track_real = false;
// s_host_write && s_track_real: the store counter may be tracked (with g_idle_skip_ext of 1).
bool s_may_track = false;
uint32_t s_sites[PSX_IDLE_SKIP_MAX_SITES];
int s_site_count = 0;

// Detector state.
uint32_t s_pc = 0;
bool s_have_snap = false;
uint32_t s_gpr[32];
uint32_t s_hi = 0, s_lo = 0;
uint32_t s_quantum = 0;
int s_progress_reg = kNotIdle;
int s_progress_delta = 0;
int s_mem_progress = 0;
int64_t s_store_addr = -1;
uint32_t s_store_val = 0;
uint32_t s_streak = 0;
uint32_t s_edges = 0, s_iter_edges = 0;
// The lowest and highest check points of the iteration under way, and of the last whole one.
uint32_t s_edge_lo = 0, s_edge_hi = 0, s_iter_lo = 0, s_iter_hi = 0;
uint32_t s_count_mask = 0;
uint64_t s_last_cycle = 0, s_last_stores = 0, s_last_mmio = 0, s_last_quiet = 0;
// The devices' event steps at the last full note (psx_devices_event_steps).
uint64_t s_last_events = 0;
// Quiet reads (core/bus/io_decode.h) in the last iteration: a polling loop reads the same registers each time.
uint64_t s_iter_reads = 0;
// The pattern fields as restart leaves them (s_streak .. s_edge_hi): a restart behind another restart
// then moves only the watched pc and the counters. Whatever writes one of them clears it.
bool s_clean = false;
// Whether block ends counted in generated code since the last full end are notes (psx_idle_ends_arm).
bool s_ends_armed = false;
// What the last note found of notes_reach_detector's tests outside a handler: 1 all passed, 0 one
// failed, -1 the note left before it knew (psx_idle_ends_arm_behind_note).
int s_note_reached = -1;
// A skip the note found and has not applied yet (psx_idle_note_holding): what applying it needs.
struct HeldSkip {
    bool held;
    uint32_t pc, quantum, count_mask, v;
    int progress, delta, mem_progress;
    int64_t l;
    uint64_t k;
    bool polled;
};
HeldSkip s_held{};
bool s_hold = false;  // the note under way keeps its skip in s_held
void apply_skip(CPUState* cpu, uint32_t pc, uint32_t quantum, uint32_t count_mask, uint32_t v, int progress, int delta,
                int64_t l, uint64_t k, int mem_progress, bool polled);


int switch_from_env(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1' ? 1 : 0;
}

bool lockstep_on() { return &g_ls_mode && g_ls_mode != 0; }
bool lockstep_replay() { return g_ls_replay_active != 0 || (&g_ls_mode && g_ls_mode == 2); }

// The notes' tests of switches whose writers move the mode generation (core/generated/code_modes.h):
// lockstep, the self-check and netplay. Asked at every block end, they are reckoned once a
// generation; the switches that come and go within one (a call's bail, the precise slice, the notes'
// suppression), the store counter's and the idle skip's own switch (which a host or test may set
// between two notes) are read at each note.
struct Gate {
    uint64_t key = 0;     // kGateKept | the generation it was reckoned at
    bool replay = false;  // lockstep_replay()
    bool lockstep = false;  // lockstep_on() or a replay
    bool others = false;  // neither netplay nor the self-check runs
    bool open = false;    // no lockstep, no self-check
};
constexpr uint64_t kGateKept = uint64_t(1) << 32;
Gate s_gate;

__attribute__((noinline)) const Gate& reckon_gate(uint64_t key) {
    const bool replay = lockstep_replay();
    const bool lockstep = replay || lockstep_on();
    const bool selfcheck = psx_selfcheck_enabled() != 0;
    s_gate.replay = replay;
    s_gate.lockstep = lockstep;
    s_gate.others = !selfcheck && !psx_netplay_active();
    s_gate.open = !lockstep && !selfcheck;
    s_gate.key = key;
    return s_gate;
}

inline const Gate& gate() {
    const uint64_t key = kGateKept | psx_modes_generation_here;
    if (__builtin_expect(key == s_gate.key, 1)) return s_gate;
    return reckon_gate(key);
}

// The store counter is tracked at the notes (the extended skip and its tracker both set).
inline bool tracking_stores() { return idle_ext_here == 1 && s_may_track; }

// Whether a note now gets past its first tests to the detector (psx_idle_note_check_enabled), for a
// pc that is not 0, with the store counter not tracked.
inline bool notes_reach_detector_under(const Gate& g) {
    return !g.lockstep && !g_idle_note_suppress && !in_exception && !g_psx_call_bail && !g_precise_mode &&
           idle_ext_here >= 0 && !tracking_stores();
}
bool notes_reach_detector() { return notes_reach_detector_under(gate()); }

// Arms the ends behind the watched pc where `armed` holds (as the pc and store count stand), and
// disarms them where it does not.
inline int arm_watched(bool armed) {
    s_ends_armed = armed;
    if (!armed) return 0;
    idle_end_pc_here = s_pc;
    idle_end_stores_here = s_last_stores;
    return 1;
}

__attribute__((always_inline)) inline void clear_edges() {
    s_edges = 0;
    s_edge_lo = ~0u;
    s_edge_hi = 0;
}

__attribute__((always_inline)) inline void note_edge(uint32_t pc) {
    s_clean = false;
    ++s_edges;
    s_edge_lo = std::min(s_edge_lo, pc);
    s_edge_hi = std::max(s_edge_hi, pc);
}

void forget() {
    s_clean = false;
    s_pc = 0;
    s_streak = 0;
    s_have_snap = false;
    clear_edges();
}

void snapshot(const CPUState* cpu) {
    std::memcpy(s_gpr, cpu->gpr, sizeof s_gpr);
    s_hi = cpu->hi;
    s_lo = cpu->lo;
    s_have_snap = true;
}

__attribute__((always_inline)) inline void reset_pattern() {
    s_streak = 0;
    s_quantum = 0;
    s_progress_reg = kNotIdle;
    s_progress_delta = 0;
    s_mem_progress = 0;
    s_count_mask = 0;
}

__attribute__((always_inline)) inline void restart(uint32_t pc, uint64_t now, uint64_t stores) {
    s_pc = pc;
    if (!s_clean) {
        reset_pattern();
        s_have_snap = false;
        s_store_addr = -1;
        clear_edges();
        s_clean = true;
    }
    s_last_cycle = now;
    s_last_stores = stores;
    s_last_mmio = g_mmio_access_count;
    s_last_quiet = g_mmio_quiet_reads;
}

// The I/O accesses since the last reckoning, when every one of them read a quiet register (0 when
// there were none); -1 when another access came.
int64_t quiet_reads_since() {
    const uint64_t accesses = g_mmio_access_count - s_last_mmio;
    return accesses == g_mmio_quiet_reads - s_last_quiet ? int64_t(accesses) : -1;
}

// The registers r1..r31 that differ from the snapshot, one bit each: every check of a loop asks, so
// the whole file is compared four registers at a time.
uint32_t changed_registers(const CPUState* cpu) {
    uint32_t same = 0;
#if defined(__SSE2__)
#pragma GCC unroll 8
    for (int r = 0; r < 32; r += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cpu->gpr + r));
        const __m128i then = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_gpr + r));
        same |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, then)))) << r;
    }
#else
    for (int r = 0; r < 32; ++r) same |= uint32_t(cpu->gpr[r] == s_gpr[r]) << r;
#endif
    return ~same & ~1u;
}

// The registers that moved from the snapshot (`moved`) when all of them (at most kMaxCounters)
// moved by the same step of one up or one down: a spin that counts up, or keeps copies of its
// counter. 0 otherwise.
uint32_t counting_registers(const CPUState* cpu, uint32_t moved, int32_t* delta) {
    uint32_t mask = 0;
    int n = 0;
    uint32_t step = 0;
    for (uint32_t m = moved; m; m &= m - 1) {
        const int r = __builtin_ctz(m);
        const uint32_t d = cpu->gpr[r] - s_gpr[r];
        if ((d != 1 && d != 0xFFFFFFFFu) || (n && d != step) || ++n > kMaxCounters) return 0;
        step = d;
        mask |= 1u << r;
    }
    *delta = step == 1 ? 1 : -1;
    return mask;
}

bool is_site(uint32_t pc) {
    for (int i = 0; i < s_site_count; ++i)
        if (s_sites[i] == pc) return true;
    return false;
}

bool ram_word_address(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    return (addr & 3) == 0 && (p < 0x800000u || (p >= 0x1F800000u && p < 0x1F800400u));
}

}  // namespace

extern "C" {

int psx_idle_skip_is_enabled(void) {
    if (idle_enabled_here < 0) {
        idle_enabled_here = switch_from_env("PSX_IDLE_SKIP");
        psx_modes_changed();
    }
    // Asked at every interrupt check: when the switch is off, the answer needs no other module.
    if (idle_enabled_here == 0) return 0;
    return gate().others ? idle_enabled_here : 0;
}

void psx_idle_skip_set_host_writer(void (*writer)(uint32_t, uint32_t)) {
    s_host_write = writer;
    s_may_track = s_host_write && s_track_real;
}

void psx_idle_skip_set_store_tracker(int32_t* track, uint32_t* last_addr, uint32_t* last_value) {
    s_track_real = track != nullptr;
    s_may_track = s_host_write && s_track_real;
    s_track = track ? track : &s_dummy_track;
    s_last_addr = last_addr ? last_addr : &s_no_store;
    s_last_val = last_value ? last_value : &s_no_store;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count) {
    if (!sites || count < 0) count = 0;
    if (count > PSX_IDLE_SKIP_MAX_SITES) count = PSX_IDLE_SKIP_MAX_SITES;
    for (int i = 0; i < count; ++i) s_sites[i] = sites[i];
    s_site_count = count;
}

void psx_idle_skip_reset_detector(void) {
    s_clean = false;
    s_pc = 0;
    s_streak = 0;
    s_have_snap = false;
    s_progress_reg = kNotIdle;
    s_last_cycle = psx_get_cycle_count();
}

int psx_idle_ends_arm(void) {
    // An end that is no edge and not the watched pc (or a store came) is a fresh start; with no quiet
    // read since the last reckoning none is an edge, and counted ends make no I/O access.
    return arm_watched(psx_idle_skip_is_enabled() && notes_reach_detector() && quiet_reads_since() <= 0);
}

int psx_idle_ends_arm_behind_note(void) {
    // The note found the switch on and, but for the handler state, what notes_reach_detector asks.
    if (s_note_reached < 0 || in_exception) return psx_idle_ends_arm();
    return arm_watched(s_note_reached && quiet_reads_since() <= 0);
}

void psx_idle_ends_disarm(void) { s_ends_armed = false; }

void psx_idle_ends_settle(void) {
    if (!s_ends_armed) return;
    s_ends_armed = false;
    const uint64_t now = psx_get_cycle_count_inline();
    const uint32_t pc = idle_end_pc_here;
    if (pc == 0) {
        forget();
    } else {
        *s_track = 0;
        restart(pc, now, idle_end_stores_here);
    }
    psx_irq_note_check_point(pc, now);
}

namespace {
// The common pass behind a switch found on and a gate reckoned in this generation.
__attribute__((always_inline)) inline int note_common(uint32_t pc, uint64_t now, int arm) {
    // Nearly every note comes from a check point that is not the one watched, or behind a store: the
    // note only starts watching afresh there, or notes an edge of a polling loop, and finds both
    // before it looks at the registers. These are its tests for them where the store counter is not
    // tracked; every other case, and any note that would leave before it knows, takes the full note.
    if (!s_gate.open || (uint32_t(g_idle_note_suppress) | g_psx_call_bail | uint32_t(g_precise_mode)) != 0 || pc == 0 ||
        idle_ext_here < 0 || tracking_stores())
        return PSX_IDLE_NOTE_FULL;
    const int64_t reads = quiet_reads_since();
    const uint64_t stores = g_guest_store_count;
    if (reads > 0 && s_pc && pc != s_pc && s_edges < uint32_t(kMaxEdges) && stores == s_last_stores) {
        *s_track = 0;
        s_note_reached = 1;
        note_edge(pc);
        return PSX_IDLE_NOTE_EDGE;
    }
    if (pc == s_pc && stores == s_last_stores && reads >= 0) return PSX_IDLE_NOTE_FULL;
    *s_track = 0;
    s_note_reached = 1;
    restart(pc, now, stores);
    // What psx_idle_ends_arm_behind_note finds behind this note outside a handler.
    if (arm) {
        s_ends_armed = true;
        idle_end_pc_here = pc;
        idle_end_stores_here = stores;
    }
    return PSX_IDLE_NOTE_RESTARTED;
}

inline bool gate_kept() { return (kGateKept | psx_modes_generation_here) == s_gate.key; }

// The passes below once the generation moved: the gate reckoned, out of their way.
__attribute__((noinline)) int note_common_reckoning(uint32_t pc, uint64_t now, int arm) {
    gate();
    return note_common(pc, now, arm);
}

__attribute__((noinline)) int note_common_counted_reckoning(CPUState* cpu, uint32_t pc, uint64_t now, int arm) {
    gate();
    const int note = note_common(pc, now, arm);
    if (note == PSX_IDLE_NOTE_FULL) return note;
    return psx_irq_count_idle_note(cpu, pc, now, note);
}
}  // namespace

int psx_idle_note_common(uint32_t pc, uint64_t now, int arm) {
    if (idle_enabled_here <= 0) return PSX_IDLE_NOTE_FULL;
    if (__builtin_expect(!gate_kept(), 0)) return note_common_reckoning(pc, now, arm);
    return note_common(pc, now, arm);
}

void psx_idle_note_restarted_at(uint32_t pc, uint64_t now, uint64_t stores) {
    *s_track = 0;
    s_note_reached = 1;
    restart(pc, now, stores);
}

int psx_idle_ends_arm_at_entry(void) {
    // psx_idle_ends_arm with the switch on and the gate reckoned in this generation, its tests in line.
    if (__builtin_expect(idle_enabled_here <= 0 || !gate_kept(), 0)) return psx_idle_ends_arm();
    // notes_reach_detector_under(s_gate)'s tests, the flags taken in one test: this runs at every entry.
    return arm_watched(s_gate.others && !s_gate.lockstep &&
                       (uint32_t(g_idle_note_suppress) | g_psx_call_bail | uint32_t(g_precise_mode) | in_exception) == 0 &&
                       idle_ext_here >= 0 && !tracking_stores() && quiet_reads_since() <= 0);
}

int psx_idle_note_common_counted(CPUState* cpu, uint32_t pc, uint64_t now, int arm) {
    if (idle_enabled_here <= 0) return PSX_IDLE_NOTE_FULL;
    if (__builtin_expect(!gate_kept(), 0)) return note_common_counted_reckoning(cpu, pc, now, arm);
    const int note = note_common(pc, now, arm);
    if (note == PSX_IDLE_NOTE_FULL) return note;
    return psx_irq_count_idle_note(cpu, pc, now, note);
}

void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (psx_idle_skip_is_enabled()) psx_idle_note_check_enabled(cpu, pc);
}

void psx_idle_note_check_enabled(CPUState* cpu, uint32_t pc) {
    s_note_reached = -1;
    const Gate& g = gate();
    if (g.replay || g_idle_note_suppress) return;
    if (pc == 0 || g_psx_call_bail || g_precise_mode || g.lockstep) {
        forget();
        return;
    }
    if (idle_ext_here < 0) idle_ext_here = switch_from_env("PSX_IDLE_SKIP_EXT");
    s_clean = false;
    const bool tracking = tracking_stores();
    *s_track = tracking ? 1 : 0;
    s_note_reached = tracking ? 0 : 1;

    const bool at_site = tracking && is_site(s_pc ? s_pc : pc);
    if (at_site && s_pc && pc != s_pc && s_edges < uint32_t(kMaxEdges) && g_mmio_access_count == s_last_mmio) {
        note_edge(pc);
        return;
    }
    // A polling loop may pass other check points in an iteration (its read and its counter in two
    // blocks): a check elsewhere behind quiet reads alone, with no store, is one of its edges.
    const int64_t reads = quiet_reads_since();
    if (!at_site && s_pc && pc != s_pc && s_edges < uint32_t(kMaxEdges) && reads > 0 &&
        g_guest_store_count == s_last_stores) {
        note_edge(pc);
        return;
    }

    const uint64_t now = psx_get_cycle_count_inline();
    const uint64_t stores = g_guest_store_count;
    int64_t l = -1;
    uint32_t v = 0;
    if (stores != s_last_stores) {
        const uint32_t addr = *s_last_addr;
        if (!at_site || stores - s_last_stores != 1 || !ram_word_address(addr)) {
            restart(pc, now, stores);
            return;
        }
        l = addr;
        v = *s_last_val;
    }

    if (pc != s_pc || reads < 0 || (reads > 0 && l >= 0)) {
        restart(pc, now, stores);
        return;
    }
    if (!s_have_snap) {
        snapshot(cpu);
        s_store_addr = l;
        s_store_val = v;
        s_iter_edges = s_edges;
        s_iter_lo = s_edge_lo;
        s_iter_hi = s_edge_hi;
        s_iter_reads = uint64_t(reads);
        reset_pattern();
        clear_edges();
        s_last_cycle = now;
        s_last_stores = stores;
        s_last_mmio = g_mmio_access_count;
        s_last_quiet = g_mmio_quiet_reads;
        s_last_events = psx_devices_event_steps();
        return;
    }

    // The shape of this iteration against the last one.
    int progress = kProgressNone;
    int delta = 0;
    uint32_t count_mask = 0;
    if (cpu->hi != s_hi || cpu->lo != s_lo) {
        progress = kNotIdle;
    } else {
        const uint32_t moved = changed_registers(cpu);
        const int reg = moved ? __builtin_ctz(moved) : 0;
        if (moved && !(moved & (moved - 1)) && cpu->gpr[reg] == s_gpr[reg] - 1) progress = reg, delta = -1;
        else if (moved && (count_mask = counting_registers(cpu, moved, &delta)) != 0) progress = kCounting;
        else if (moved) progress = kNotIdle;
    }
    bool reset = false;
    int mem_progress = 0;
    if (l < 0) {
        if (s_store_addr != -1) progress = kNotIdle;
    } else if (l != s_store_addr || v < 2 || v != s_store_val - 1 || (progress >= 0 && cpu->gpr[progress] != v)) {
        reset = true;
    } else {
        mem_progress = 1;
    }
    const uint32_t quantum = uint32_t(now - s_last_cycle);
    if (progress == kNotIdle || quantum == 0 || quantum > PSX_IDLE_SKIP_MAX_QUANTUM) reset = true;

    bool skip = false;
    // A counted poll (a kernel's bounded wait on a port) is taken once one iteration repeated the
    // last, if its code then reads as a spin whose iterations run alike; every other loop after three
    // repeats. Never right after an iteration inside which a device event came: its reads may have
    // come before the event, and the next iteration's may not read alike.
    bool early = false;
    const uint64_t events = psx_devices_event_steps();
    const bool quiet_iteration = events == s_last_events;
    if (reset) {
        reset_pattern();
    } else if (quantum == s_quantum && progress == s_progress_reg && delta == s_progress_delta &&
               count_mask == s_count_mask && mem_progress == s_mem_progress && s_edges == s_iter_edges &&
               s_edge_lo == s_iter_lo && s_edge_hi == s_iter_hi && uint64_t(reads) == s_iter_reads) {
        if (s_streak > kStreakCap) {
            skip = quiet_iteration;
        } else {
            early = s_streak >= 1 && s_streak < 3 && reads > 0 && !mem_progress &&
                    (progress >= 0 || progress == kCounting);
            skip = (s_streak >= 3 || early) && quiet_iteration;
            ++s_streak;
        }
    } else {
        s_quantum = quantum;
        s_progress_reg = progress;
        s_progress_delta = delta;
        s_count_mask = count_mask;
        s_mem_progress = mem_progress;
        s_streak = 1;
    }
    const uint32_t iteration_edges = s_edges;
    const uint32_t iteration_lo = std::min(s_edge_lo, pc), iteration_hi = std::max(s_edge_hi, pc);
    const bool polled = reads > 0;
    s_store_addr = l;
    s_store_val = v;
    s_iter_edges = iteration_edges;
    s_iter_lo = s_edge_lo;
    s_iter_hi = s_edge_hi;
    s_iter_reads = uint64_t(reads);
    snapshot(cpu);
    clear_edges();
    s_last_cycle = now;
    s_last_stores = stores;
    s_last_mmio = g_mmio_access_count;
    s_last_quiet = g_mmio_quiet_reads;
    s_last_events = events;

    if (!skip) return;
    if (!mem_progress && !polled && iteration_edges) return;
    // A handler's waits are device polls (the kernel reads the pads from its VBlank handler, and an
    // empty port's byte never comes back): only those, whose skip stops short of any device event.
    if (in_exception && !polled) return;
    // The devices answer from the cycle they were last synced to, which a loop that touches no
    // device may have left far behind: the horizon counts from there.
    uint64_t horizon = devices_cycles_to_next_idle_event();
    const uint64_t ran = now > s_devices_synced_cycle ? now - s_devices_synced_cycle : 0;
    if (ran >= horizon) return;
    horizon -= ran;
    // A polling loop's reads give what they gave only while no device event comes: every skipped
    // iteration ends short of the next one.
    if (polled) horizon = std::min<uint64_t>(horizon, psx_devices_quiet_reads_hold());
    if (horizon <= quantum) return;
    uint64_t k = iteration_edges || polled ? (horizon - 1) / quantum : (horizon + quantum - 1) / quantum;
    if (progress >= 0) {
        const uint32_t r = cpu->gpr[progress];
        k = std::min<uint64_t>(k, r ? r - 1 : 0);
    }
    if (mem_progress) k = std::min<uint64_t>(k, v >= 2 ? v - 1 : 0);
    // A spin that counts up (or keeps copies of its counter) ends where its code compares it with a
    // limit: no skipped iteration may reach that comparison's turn.
    // A countdown by one is taken to end at zero when its code cannot be read or told apart, except
    // on an early take, which rests on the code.
    uint64_t alike = 0;
    const uint32_t spin_mask = progress == kCounting ? count_mask : progress >= 0 ? 1u << progress : 0;
    if (spin_mask) {
        if (psx_idle_spin_iterations_alike(cpu->gpr, pc, iteration_lo, iteration_hi, spin_mask,
                                           progress == kCounting ? delta : -1, &alike))
            k = std::min<uint64_t>(k, alike);
        else if (progress == kCounting || early)
            k = 0;
    }
    if (k == 0) return;
    const uint64_t cycles = k * quantum;
    if (cycles > PSX_IDLE_SKIP_MAX_CYCLES) return;
    if (__builtin_expect(s_hold, 0)) {
        s_held = HeldSkip{true, pc, quantum, count_mask, v, progress, delta, mem_progress, l, k, polled};
        return;
    }
    apply_skip(cpu, pc, quantum, count_mask, v, progress, delta, l, k, mem_progress, polled);
}

int psx_idle_note_holding(CPUState* cpu, uint32_t pc) {
    s_held.held = false;
    s_hold = true;
    psx_idle_note_check_enabled(cpu, pc);
    s_hold = false;
    return s_held.held ? 1 : 0;
}

void psx_idle_skip_take_held(CPUState* cpu) {
    if (!s_held.held) return;
    s_held.held = false;
    const HeldSkip& h = s_held;
    apply_skip(cpu, h.pc, h.quantum, h.count_mask, h.v, h.progress, h.delta, h.l, h.k, h.mem_progress, h.polled);
}

}  // extern "C"

namespace {
// The skip as the note applies it, the counts and the detector behind it.
__attribute__((always_inline)) inline void apply_skip(CPUState* cpu, uint32_t pc, uint32_t quantum, uint32_t count_mask,
                                                      uint32_t v, int progress, int delta, int64_t l, uint64_t k,
                                                      int mem_progress, bool polled) {
    const uint64_t cycles = k * quantum;
    if (progress >= 0) cpu->gpr[progress] -= uint32_t(k);
    if (progress == kCounting)
        for (int r = 1; r < 32; ++r)
            if (count_mask >> r & 1u) cpu->gpr[r] += uint32_t(k) * uint32_t(delta);
    if (mem_progress) s_host_write(uint32_t(l), v - uint32_t(k));
    g_idle_skip_count += 1;
    if (polled) g_idle_skip_polls += 1;
    g_idle_skip_cycles += cycles;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = quantum;
    psx_advance_cycles(uint32_t(cycles));

    s_streak = 0;
    snapshot(cpu);
    if (mem_progress) s_store_val = v - uint32_t(k);
    else s_store_addr = -1;
    s_last_cycle = psx_get_cycle_count();
    s_last_stores = g_guest_store_count;
    s_last_mmio = g_mmio_access_count;
    s_last_quiet = g_mmio_quiet_reads;
    s_last_events = psx_devices_event_steps();
}
}  // namespace
