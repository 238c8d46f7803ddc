// The determinism self-check. Phases: 0 off, 1 waiting for a window, 2 armed (snapshot at the next
// usable check point), 3 recording, 4 waiting for a reload, 5 replaying. Each window replays its
// frames after `prime` warm-up passes three times: pass 1 against the recording (restore drift),
// pass 2 against pass 1 ("cold") and pass 3 against pass 2 ("warm", the verdict).
// Reloads resume the guest by a non-local jump: no frame on that path holds an object with a
// destructor.
#include "savestate/selfcheck.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/generated/code_modes.h"
#include "core/timing/clock.h"
#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "core/guest_threads.h"
#include "core/idle/idle_skip.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/hooks/netplay_hooks.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "gpu/gpu.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/overlays/loader.h"
#include "savestate/snapshot/digests.h"
#include "savestate/savestate_polls.h"
#include "savestate/slots/slots.h"
#include "savestate/snapshot/snapshot.h"
#include "sio/sio.h"
#include "spu/spu_cd_audio.h"

using namespace savestate_detail;

namespace {

// Checks that the emulated machine replays identically by snapshotting it, recording a span of
// frames and running that span again from the snapshot. The frame-end call drives the phases, the
// poll takes the snapshot at a point where the guest can resume, and the flush after a present
// performs the reloads. One heap object holds the state, and its frame counter keeps rising across
// reloads although the guest's own frame count is wound back. Pads noted while recording are fed
// back during replay, and digests of the machine parts are compared frame by frame. An aborted
// window counts as neither passed nor failed.
struct PadRow {
    uint16_t buttons;
    uint8_t axis[4];
    uint8_t type;
    uint8_t valid;
};
static_assert(sizeof(PadRow) == 8);

// One frame's pad input together with the digests of the machine after it. Comparisons cover
// digests only, so the pads never cause a mismatch by themselves.
struct Record {
    PadRow pads[SELFCHECK_PAD_SLOTS];
    uint32_t core[NETPLAY_CORE_PARTS];
    uint32_t av, aux, cd, spad, dma;
    uint32_t sio[NETPLAY_SIO_PARTS];
};
static_assert(sizeof(Record) == 132);

// What a counted pass left at one frame. Pass 1 fills it and pass 2 overwrites it after comparing,
// so pass 3 finds pass 2's values here.
struct Replay {
    Record rec;
    uint32_t gpr[32];
    uint64_t cycles;
    uint32_t csv, pc;
};

// The machine straight after the reload of pass 1, before any frame has run. Passes 2 and 3 are
// held against it, which separates a bad restore from a divergence during replay.
struct PostLoad {
    Record rec;
    uint32_t gpr[32];
    uint32_t pc;
    uint64_t cycles, frame;
};

struct Selfcheck {
    SelfcheckSettings set;
    CPUState* cpu = nullptr;
    uint32_t bios_checksum = 0, entry_pc = 0;
    int phase = 0;
    // Frame ends counted since the start; reloading does not rewind it, so deadlines and window
    // starts keep their meaning during replays.
    uint32_t boundary = 0, next_window = SELFCHECK_FIRST_WINDOW, window = 0, deadline = 0;
    uint8_t* snap = nullptr;
    size_t snap_len = 0;
    // Two values kept beside the snapshot and put back by hand after each load: the cycles since
    // vblank and the host frame count.
    uint32_t snap_boundary = 0, snap_csv = 0;
    uint64_t snap_frame = 0;
    bool load_after_present = false, warming = false;
    // Warm-up replays still to run, the counted pass (1 to 3 once its load is done), and the next
    // frame to replay.
    uint32_t prime_left = 0, pass = 0, index = 0;
    Record recording[SELFCHECK_MAX_SPAN];
    Replay replay[SELFCHECK_MAX_SPAN];
    PadRow staged[SELFCHECK_PAD_SLOTS];
    PostLoad post_load;
    // For each comparison, the number of differing frames in this window and the index of the
    // first.
    uint32_t cold = 0, cold_first = 0, warm = 0, warm_first = 0, drift = 0, drift_first = 0;
    char drift_parts[SELFCHECK_PARTS_TEXT + 1] = {};
    uint32_t passed = 0, failed = 0;
    // Synthetic input.
    uint16_t mash_word = 0xFFFF;
    uint32_t mash_state = 0, mash_hold = 0, mash_edges = 0;
    // Signed and wider than the frame counter, so -1 matches no boundary and the first request
    // always draws a word.
    int64_t mash_boundary = -1;
};
Selfcheck* sc = nullptr;  // allocated when the check is switched on

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return (v && v[0]) ? v : nullptr;
}

// The fallback covers only an unset variable. Text without digits parses as 0, so an interval of
// "abc" ends up at the lower limit of 120, not the default 600.
uint32_t read_unsigned(const char* text, uint32_t fallback) {
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : fallback;
}

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void set_freeze(int on) { overlay_loader_set_load_freeze(on); }

void free_snap() {
    std::free(sc->snap);
    sc->snap = nullptr;
    sc->snap_len = 0;
}

// The interval runs from the end of the last window, not from its start: ending at boundary 1000
// with interval 600 makes 1600 the earliest next start.
void to_waiting() {
    sc->phase = 1;
    sc->next_window = sc->boundary + sc->set.interval;
}

// The way out for an attempt that cannot go on. It gives up the snapshot and lifts the overlay
// freeze before waiting again, and leaves the pass and fail totals untouched.
void cancel(const char* reason) {
    std::fprintf(stderr, "quenvar: selfcheck win#%u aborted (%s)\n", sc->window, reason);
    free_snap();
    set_freeze(0);
    sc->load_after_present = false;
    sc->warming = false;
    to_waiting();
}

void capture_digests(Record& r) {
    CPUState copy = *sc->cpu;
    // The program counter is cleared in a copy so that it cannot affect the cpu digest, and the
    // live CPU state stays as it is. The counter is logged, and compared on its own after a
    // reload.
    copy.pc = 0;
    netplay_core_digest_parts(&copy, r.core);
    r.av = netplay_av_digest();
    r.aux = netplay_aux_digest();
    r.cd = netplay_cdrom_digest();
    r.spad = netplay_spad_digest();
    r.dma = netplay_dma_digest();
    netplay_sio_digest_parts(r.sio);
}

void apply_rows(const Record& r) {
    for (int slot = 0; slot < int(SELFCHECK_PAD_SLOTS); ++slot) {
        const PadRow& row = r.pads[slot];
        // A slot that noted no pad in that frame is left as it stands instead of being forced to a
        // neutral word.
        if (!row.valid) continue;
        PsxNetPad pad{row.buttons, {row.axis[0], row.axis[1], row.axis[2], row.axis[3]}, uint8_t(row.type > 3 ? 0 : row.type),
                      1};
        psx_pad_apply_to_sio(slot, &pad);
    }
}

// The names of the parts that differ, joined by ","; the number of them.
int diff_parts(const Record& a, const Record& b, char* text) {
    // The two value lists and the name list must keep the same order and length, because one index
    // runs through all three. The core digest at index 6 is only logged and is not compared here.
    const uint32_t va[] = {a.core[0], a.core[1], a.core[2], a.core[3], a.core[4], a.av,     a.aux,
                           a.cd,      a.spad,    a.dma,     a.sio[0],  a.sio[1],  a.sio[2], a.sio[3]};
    const uint32_t vb[] = {b.core[0], b.core[1], b.core[2], b.core[3], b.core[4], b.av,     b.aux,
                           b.cd,      b.spad,    b.dma,     b.sio[0],  b.sio[1],  b.sio[2], b.sio[3]};
    static const char* const kNames[] = {"cpu", "clk", "tim",  "ram",  "dirty", "av",   "aux",
                                         "cd",  "spad", "dma", "sioR", "sioP",  "sioM", "sioT"};
    int n = 0;
    size_t len = 0;
    text[0] = 0;
    for (int i = 0; i < 14; ++i) {
        if (va[i] == vb[i]) continue;
        const int w = std::snprintf(text + len, SELFCHECK_PARTS_TEXT + 1 - len, "%s%s", n ? "," : "", kNames[i]);
        // snprintf returns the length it wanted, not what it wrote. The cap keeps the offset
        // inside the buffer once the text is cut, while the count still covers the remaining
        // parts. The buffer must hold SELFCHECK_PARTS_TEXT + 1 characters.
        if (w > 0) len = std::min<size_t>(SELFCHECK_PARTS_TEXT, len + size_t(w));
        ++n;
    }
    return n;
}

void dump_gpr_diff(const uint32_t* gprs, const CPUState* cpu, const char* label) {
    char text[512];
    size_t len = 0;
    int n = 0;
    text[0] = 0;
    for (int i = 0; i < 32; ++i) {
        if (gprs[i] == cpu->gpr[i]) continue;
        // Only the first 12 differing registers are printed, but n counts them all. An entry takes
        // at most 22 characters with its space, so twelve need 264 of the 512.
        if (n < 12 && len < sizeof text)
            len += size_t(std::snprintf(text + len, sizeof text - len, "%sr%d=%08x/%08x", n ? " " : "", i, gprs[i],
                                        cpu->gpr[i]));
        ++n;
    }
    if (n > 12 && len < sizeof text) std::snprintf(text + len, sizeof text - len, " ...");
    std::fprintf(stderr, "quenvar: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? "" : "(none)", text);
}

void report() {
    const uint32_t span = sc->set.span;
    char drift[256];
    if (sc->drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", sc->drift, span,
                      sc->drift_first, sc->drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    // Only the warm comparison decides the verdict. Cold mismatches and restore drift are printed
    // beside it, so a window with both can still pass.
    if (sc->warm) {
        ++sc->failed;
        std::fprintf(stderr,
                     "quenvar: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                     "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     sc->window, sc->warm, span, sc->warm_first, sc->cold, span, sc->cold_first, drift, sc->passed,
                     sc->failed);
    } else {
        ++sc->passed;
        std::fprintf(stderr,
                     "quenvar: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     sc->window, span, span, sc->cold, span, drift, sc->passed, sc->failed);
    }
    if (sc->set.mash) std::fprintf(stderr, " mash_edges=%u", sc->mash_edges);
    std::fprintf(stderr, "\n");
    set_freeze(0);
}

// The load does not happen here: it waits for the flush call after a present. If none comes before
// the deadline, the frame-end call aborts the window.
void reload_later() {
    sc->phase = 4;
    sc->load_after_present = true;
    sc->deadline = sc->boundary + SELFCHECK_ARM_FRAMES;
}

bool usable_pc(uint32_t pc) {
    // Refuses null, misaligned addresses and the exception vectors, as well as anything the
    // dispatcher cannot enter, since the guest must be able to restart at this address.
    if (!pc || (pc & 3) || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u || !psx_is_dispatchable(pc))
        return false;
    // Masking drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x10000. Outside
    // the 0xBFC ROM range, the address must lie in RAM above its first 4 KB.
    const uint32_t phys = pc & 0x1FFFFFFCu;
    return (pc >> 20) == 0xBFC || (phys >= 0x1000 && phys < memory_get_ram_bytes());
}

void take_snapshot(CPUState* cpu, uint32_t hint) {
    // Tried in order, the poll's own hint first. If none is usable the phase stays 2, so the next
    // poll tries again.
    const uint32_t candidates[] = {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (usable_pc(c)) {
            pc = c;
            break;
        }
    if (!pc) return;  // the arm deadline applies
    // The chosen address goes into a copy: the running guest keeps its own program counter, and
    // only the snapshot resumes at the picked one.
    CPUState copy = *cpu;
    copy.pc = pc;
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(&copy, sc->bios_checksum, sc->entry_pc, &data, &len)) {
        cancel("snap save failed");
        return;
    }
    // Any older buffer is freed only after the new save has succeeded; from here the window owns
    // the new one until it ends or is cancelled.
    free_snap();
    sc->snap = data;
    sc->snap_len = len;
    sc->snap_boundary = sc->boundary;
    sc->snap_csv = interrupts_get_cycles_since_vblank();
    sc->snap_frame = s_frame_count;
    sc->phase = 3;
    std::fprintf(stderr, "quenvar: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 sc->window, sc->boundary, pc, len, sc->set.span, sc->snap_csv, (unsigned long long)sc->snap_frame,
                 pc != hint ? " (picked)" : "");
}

// Runs before the load and before the pass number rises, so it shows the state being left behind,
// and the first counted reload prints pass=0.
void print_load_counters(const char* via) {
    uint64_t kb[16] = {};
    psx_kernel_bless_stats(kb);
    std::fprintf(stderr,
                 "quenvar: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                 "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 sc->window, int(sc->pass), via, sc->cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                 (unsigned long long)psx_last_irq_check_cycle(), (unsigned long long)psx_interrupt_total_checks(),
                 psx_interrupt_fast_maintenance(), 0u, 0ull, 0ull, 0, 0, int(g_idle_skip_enabled),
                 int(overlay_loader_registered_count()), dirty_ram_text_diverged_pages(), (unsigned long long)kb[1],
                 (unsigned long long)kb[2]);
}

// Compares the machine right after a reload with pass 1's.
void post_load_compare(const PostLoad& now) {
    // A difference here is only logged; it does not enter the verdict. Registers are compared
    // separately when the digests agree, and the program counter in either case.
    const PostLoad& first = sc->post_load;
    char parts[SELFCHECK_PARTS_TEXT + 1];
    const int n = diff_parts(first.rec, now.rec, parts);
    const uint32_t* a = first.rec.core;
    const uint32_t* b = now.rec.core;
    std::fprintf(stderr,
                 "quenvar: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 sc->window, int(sc->pass), now.pc, sc->set.span, n ? "MISMATCH" : "MATCH", n ? parts : "-", a[6], b[6],
                 a[3], b[3], a[0], b[0], a[1], b[1], (unsigned long long)first.cycles, (unsigned long long)now.cycles,
                 (unsigned long long)first.frame, (unsigned long long)now.frame, int(overlay_loader_registered_count()),
                 overlay_loader_load_frozen());
    char label[64];
    if (n) {
        std::snprintf(label, sizeof label, "win#%u post_load", sc->window);
        dump_gpr_diff(first.gpr, sc->cpu, label);
    } else if (std::memcmp(first.gpr, now.gpr, sizeof first.gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", sc->window);
        dump_gpr_diff(first.gpr, sc->cpu, label);
    }
    if (first.pc != now.pc)
        std::fprintf(stderr, "quenvar: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", sc->window, first.pc, now.pc);
}

void do_load(CPUState* cpu, const char* via) {
    if (!cpu) {
        cancel("load with null cpu");
        return;
    }
    if (!sc->snap) {
        cancel("no snap blob");
        return;
    }
    sc->load_after_present = false;
    print_load_counters(via);
    // A failed load returns normally to the caller after cancelling; only a successful one goes on
    // to the resume at the end.
    if (!boot_state_load_buffer(sc->snap, sc->snap_len, sc->bios_checksum, sc->entry_pc, cpu)) {
        cancel("snap load failed");
        return;
    }
    // Clocks and interrupts are first brought in line with the restored CPU, then the saved vblank
    // position is written over whatever that resync left. Replays thus start at the same point
    // within the frame as the recording.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    interrupts_set_cycles_since_vblank(sc->snap_csv);
    s_frame_count = sc->snap_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    sc->index = 0;
    sc->phase = 5;
    if (sc->warming) {
        std::fprintf(stderr, "quenvar: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", sc->window,
                     cpu->pc, sc->set.span, via);
    } else {
        // The totals are cleared at the first counted pass only, because passes 2 and 3 add to the
        // same window's result. Warm-up replays skip this branch and are not numbered.
        if (sc->pass == 0) sc->cold = sc->warm = sc->drift = 0;
        ++sc->pass;
        PostLoad now{};
        capture_digests(now.rec);
        std::memcpy(now.gpr, cpu->gpr, sizeof now.gpr);
        now.pc = cpu->pc;
        now.cycles = psx_cycle_count;
        now.frame = s_frame_count;
        if (sc->pass == 1) {
            sc->post_load = now;
            const uint32_t* c = now.rec.core;
            std::fprintf(stderr,
                         "quenvar: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                         "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                         sc->window, now.pc, sc->set.span, c[6], c[3], c[0], c[1], (unsigned long long)now.cycles,
                         (unsigned long long)now.frame, int(overlay_loader_registered_count()),
                         overlay_loader_load_frozen());
        } else {
            post_load_compare(now);
        }
    }
    // Control leaves through this jump, so everything the replay needs, phase and index included,
    // must be set before it.
    psx_scheduler_resume_at(cpu->pc);
}

void selfcheck_poll(CPUState* cpu, uint32_t hint) {
    if (!sc || !cpu || psx_netplay_active()) return;
    if (sc->phase == 2) take_snapshot(cpu, hint);
    else if (sc->phase == 4 && !sc->load_after_present) do_load(cpu, "poll");
}

// One replayed frame: pass 1 stores it, pass 2 compares with pass 1 (cold), pass 3 with pass 2 (warm).
void replay_frame() {
    const uint32_t i = sc->index;
    Record fresh{};
    // The recorded input goes in before the digests are taken, so they describe the machine with
    // that frame's pads applied.
    apply_rows(sc->recording[i]);
    capture_digests(fresh);
    char parts[SELFCHECK_PARTS_TEXT + 1];
    char label[64];
    Replay& stored = sc->replay[i];
    if (sc->warming) {
        if (++sc->index < sc->set.span) return;
        // With prime 2, two whole spans run uncompared; the second brings the count to 0 and ends
        // warming. Three counted passes follow, which makes five reloads for the window.
        if (--sc->prime_left > 0) {
            std::fprintf(stderr, "quenvar: selfcheck win#%u ambient-prime pass done (%u left)\n", sc->window,
                         sc->prime_left);
        } else {
            std::fprintf(stderr, "quenvar: selfcheck win#%u ambient-prime done — starting counted resims\n", sc->window);
            sc->warming = false;
            sc->pass = 0;
        }
        reload_later();
        return;
    }
    if (sc->pass == 1) {
        std::memcpy(fresh.pads, sc->recording[i].pads, sizeof fresh.pads);
        stored.rec = fresh;
        std::memcpy(stored.gpr, sc->cpu->gpr, sizeof stored.gpr);
        stored.cycles = psx_cycle_count;
        stored.csv = interrupts_get_cycles_since_vblank();
        stored.pc = sc->cpu->pc;
        // The counter rises only when parts differ, since the second operand is skipped otherwise.
        // Its old value of 0 marks the first drifting frame, whose index and parts are kept for
        // the report.
        if (diff_parts(sc->recording[i], fresh, parts) && sc->drift++ == 0) {
            sc->drift_first = i;
            std::snprintf(sc->drift_parts, sizeof sc->drift_parts, "%s", parts);
        }
    } else if (sc->pass == 2) {
        if (diff_parts(stored.rec, fresh, parts) && sc->cold++ == 0) {
            sc->cold_first = i;
            std::fprintf(stderr, "quenvar: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", sc->window, i,
                         parts, stored.pc, sc->cpu->pc);
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", sc->window, i);
            dump_gpr_diff(stored.gpr, sc->cpu, label);
            interrupts_log_last_vblank_irqctx(label);
        }
        // Pass 2 becomes the reference for pass 3. This must come after the comparison and the
        // register dump, which still need pass 1's values.
        stored.rec = fresh;
        std::memcpy(stored.gpr, sc->cpu->gpr, sizeof stored.gpr);
        stored.cycles = psx_cycle_count;
        stored.csv = interrupts_get_cycles_since_vblank();
        stored.pc = sc->cpu->pc;
    } else if (diff_parts(stored.rec, fresh, parts)) {
        const uint32_t* a = stored.rec.core;
        const uint32_t* b = fresh.core;
        const uint32_t csv = interrupts_get_cycles_since_vblank();
        std::fprintf(stderr,
                     "quenvar: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                     "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                     "host_f=%llu raw_pc=%08x/%08x\n",
                     sc->window, i, parts, a[6], b[6], a[3], b[3], a[0], b[0], a[1], b[1], stored.rec.av, fresh.av,
                     stored.rec.cd, fresh.cd, stored.rec.sio[3], fresh.sio[3], (unsigned long long)stored.cycles,
                     (unsigned long long)psx_cycle_count, (long long)(psx_cycle_count - stored.cycles), stored.csv, csv,
                     (unsigned long long)s_frame_count, stored.pc, sc->cpu->pc);
        // Each diverging frame is logged above, but the longer register and interrupt dump is made
        // only for the first.
        if (sc->warm++ == 0) {
            sc->warm_first = i;
            std::snprintf(label, sizeof label, "win#%u idx=%u", sc->window, i);
            dump_gpr_diff(stored.gpr, sc->cpu, label);
            interrupts_log_last_vblank_irqctx(label);
        }
    }
    if (++sc->index < sc->set.span) return;
    if (sc->pass == 1 && sc->set.fault) {
        // Alters one stored digest and not the machine. With span 32 it hits index 16, where pass
        // 2 then sees a ram mismatch if the frames otherwise agree.
        const uint32_t at = sc->set.span / 2;
        sc->replay[at].rec.core[3] ^= 1u;
        std::fprintf(stderr, "quenvar: selfcheck win#%u fault injected idx=%u\n", sc->window, at);
    }
    if (sc->pass < 3) {
        reload_later();
        return;
    }
    report();
    free_snap();
    to_waiting();
}

// These shifts turn only 0 into 0, where the sequence would stick, hence the fixed replacement.
// From 1 the next values are 270369 and 67634689.
uint32_t xorshift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

}  // namespace

namespace savestate_detail {

// Looks at the first character only, so "0" and "01" mean off while other non-empty text means on.
bool selfcheck_switch_on(const char* value) { return value && value[0] && value[0] != '0'; }

SelfcheckSettings selfcheck_settings(const char* interval, const char* span, const char* fault, const char* prime,
                                     const char* mash, const char* mash_rate, const char* mash_seed) {
    SelfcheckSettings s;
    // Out-of-range values are moved to the nearest limit instead of being refused: an interval of
    // 50 becomes 120, and a prime of 9 becomes 4.
    s.interval = clamp(read_unsigned(interval, 600), 120, 1000000);
    s.span = clamp(read_unsigned(span, 32), 4, SELFCHECK_MAX_SPAN);
    s.fault = read_unsigned(fault, 0) != 0;
    s.prime = clamp(read_unsigned(prime, 1), 0, 4);
    s.mash = read_unsigned(mash, 0) != 0;
    s.mash_rate = clamp(read_unsigned(mash_rate, 75), 1, 100);
    s.mash_seed = read_unsigned(mash_seed, 12648430);
    if (s.mash_seed == 0) s.mash_seed = 1;
    return s;
}

bool selfcheck_start(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const SelfcheckSettings& settings,
                     uint32_t first_window) {
    // Reloads restart the guest through the scheduler's resume call, so without this scheduler the
    // check refuses to start and changes nothing.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "quenvar: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return false;
    }
    selfcheck_stop();
    sc = new Selfcheck();
    sc->set = settings;
    sc->cpu = cpu;
    sc->bios_checksum = bios_checksum;
    sc->entry_pc = entry_pc;
    sc->mash_state = settings.mash_seed;
    sc->phase = 1;
    sc->next_window = first_window;
    if (g_idle_skip_enabled) {
        g_idle_skip_enabled = 0; psx_modes_changed();
        std::fprintf(stderr, "quenvar: selfcheck — idle_skip forced off\n");
    }
    g_selfcheck_on = 1; psx_modes_changed();
    // The poll hook is installed last, when the state it reads is complete.
    g_selfcheck_poll_impl = selfcheck_poll;
    std::fprintf(stderr, "quenvar: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 settings.interval, settings.span, settings.fault ? 1 : 0, settings.prime, settings.mash ? 1 : 0,
                 settings.mash_rate, settings.mash_seed);
    return true;
}

// Calling it with nothing running does nothing. It frees the snapshot along with the state, so
// callers must not touch sc afterwards.
void selfcheck_stop() {
    if (!sc) return;
    std::free(sc->snap);
    delete sc;
    sc = nullptr;
    g_selfcheck_on = 0; psx_modes_changed();
    g_selfcheck_poll_impl = nullptr;
}

uint32_t selfcheck_windows_passed() { return sc ? sc->passed : 0; }
uint32_t selfcheck_windows_failed() { return sc ? sc->failed : 0; }

}  // namespace savestate_detail

extern "C" {

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!selfcheck_switch_on(env_value("PSX_RB_SELFCHECK"))) return;
    const SelfcheckSettings s = selfcheck_settings(
        env_value("PSX_RB_SELFCHECK_INTERVAL"), env_value("PSX_RB_SELFCHECK_SPAN"), env_value("PSX_RB_SELFCHECK_FAULT"),
        env_value("PSX_RB_SELFCHECK_PRIME"), env_value("PSX_RB_SELFCHECK_MASH"), env_value("PSX_RB_SELFCHECK_MASH_RATE"),
        env_value("PSX_RB_SELFCHECK_MASH_SEED"));
    selfcheck_start(cpu, bios_checksum, entry_pc, s, SELFCHECK_FIRST_WINDOW);
}

// These four queries compare with >=, so the phase numbers must stay in order: presents are
// deferred from arming on, live input is locked from recording on, and recorded input takes over
// from the first reload.
int psx_selfcheck_defer_present(void) { return sc && sc->phase >= 2 ? 1 : 0; }
int psx_selfcheck_resim_active(void) { return sc && sc->phase >= 3 ? 1 : 0; }
int psx_selfcheck_replay_input(void) { return sc && sc->phase >= 4 ? 1 : 0; }
int psx_selfcheck_input_locked(void) { return sc && sc->phase >= 3 ? 1 : 0; }

void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2, uint8_t axis3,
                            int type) {
    // Phase 2 counts as well: the snapshot falls partway through a frame, and pads noted earlier
    // in that frame belong to recorded frame 0.
    if (!sc || (sc->phase != 2 && sc->phase != 3) || slot < 0 || slot >= int(SELFCHECK_PAD_SLOTS)) return;
    sc->staged[slot] = PadRow{buttons, {axis0, axis1, axis2, axis3}, uint8_t(type), 1};
}

int psx_selfcheck_mash_override(uint16_t* out_word) {
    if (!sc || !sc->set.mash || sc->phase < 1 || sc->phase > 3) return 0;
    // A new word is drawn at most once per frame, so several requests within a frame get the same
    // answer.
    if (sc->mash_boundary != int64_t(sc->boundary)) {
        sc->mash_boundary = sc->boundary;
        const uint16_t before = sc->mash_word;
        if (sc->mash_hold > 0) {
            --sc->mash_hold;
        } else {
            static const int kButtons[12] = {4, 6, 7, 5, 12, 13, 14, 15, 10, 11, 8, 9};
            const uint32_t a = xorshift(sc->mash_state);
            // Releases the buttons in the share of draws above the rate: at 75, remainders 75 to
            // 99 do. The release lasts for this frame plus 0 to 2 more.
            if (a % 100 >= sc->set.mash_rate) {
                sc->mash_word = 0xFFFF;
                sc->mash_state = xorshift(a);
                sc->mash_hold = sc->mash_state % 3;
            } else {
                const uint32_t b = xorshift(a);
                // Presses one to three buttons, fewer if a draw repeats. Seed 1 gives 270369 (69,
                // below 75), then 67634689, so n is 2; the next draws pick indexes 9 and 11, that
                // is bits 11 and 9. Inverted, the active-low word is 0xF5FF, held for two further
                // frames.
                const uint32_t n = b % 3 + 1;
                uint32_t e = b, bits = 0;
                for (uint32_t k = 0; k < n; ++k) {
                    e = xorshift(e);
                    bits |= 1u << kButtons[e % 12];
                }
                const uint32_t f = xorshift(e);
                if (f % 100 < 8) bits |= 1u << 3;
                sc->mash_word = uint16_t(~bits);
                sc->mash_state = xorshift(f);
                sc->mash_hold = sc->mash_state % 3 + 1;
            }
        }
        if (sc->mash_word != before) ++sc->mash_edges;
    }
    if (out_word) *out_word = sc->mash_word;
    return 1;
}

void psx_selfcheck_finish_frame(int busy) {
    if (!sc || sc->phase == 0) return;
    if (psx_netplay_active()) {
        std::fprintf(stderr, "quenvar: selfcheck off (netplay active)\n");
        // The freeze is lifted here because selfcheck_stop does not do it. The state is gone after
        // that call, hence the immediate return.
        set_freeze(0);
        selfcheck_stop();
        return;
    }
    if (sc->phase == 5) psx_scheduler_top_level_resume_clear();
    ++sc->boundary;
    switch (sc->phase) {
        case 1:
            // A window that is due but blocked is not skipped: the test is repeated at each frame
            // end until all conditions hold.
            if (busy || sc->boundary < sc->next_window || !fntrace_is_game_started() || gpu_display_is_depth24() ||
                savestate_pending())
                break;
            ++sc->window;
            std::memset(sc->staged, 0, sizeof sc->staged);
            // Overlay loading stays frozen from arming until the report or a cancel, so the
            // recording and its replays run under the same setting.
            set_freeze(1);
            sc->phase = 2;
            sc->deadline = sc->boundary + SELFCHECK_ARM_FRAMES;
            break;
        case 2:
            // No snapshot was taken in the frame just ended, so its pads are discarded; frame 0
            // must hold only input from the snapshot's own frame.
            std::memset(sc->staged, 0, sizeof sc->staged);
            if (sc->boundary > sc->deadline) cancel("no BB-edge save opportunity");
            break;
        case 3: {
            if (savestate_pending()) {
                cancel("user savestate during record");
                break;
            }
            // The boundary has already risen for this frame. With a snapshot at boundary 700 and
            // span 32, the end at 701 fills index 0, and the end at 732 fills index 31 and asks
            // for the first reload.
            const uint32_t i = sc->boundary - 1 - sc->snap_boundary;
            if (i < sc->set.span) {
                std::memcpy(sc->recording[i].pads, sc->staged, sizeof sc->staged);
                capture_digests(sc->recording[i]);
            }
            std::memset(sc->staged, 0, sizeof sc->staged);
            if (sc->boundary - sc->snap_boundary >= sc->set.span) {
                sc->pass = 0;
                sc->prime_left = sc->set.prime;
                // With prime 0 the first reload is already counted pass 1.
                sc->warming = sc->set.prime > 0;
                reload_later();
            }
            break;
        }
        case 4:
            if (sc->boundary > sc->deadline) cancel("no BB-edge load opportunity");
            break;
        case 5:
            if (savestate_pending()) {
                cancel("user savestate during replay");
                break;
            }
            if (sc->index >= sc->set.span) {
                to_waiting();
                break;
            }
            replay_frame();
            break;
    }
}

void psx_selfcheck_flush_load(void) {
    // Uses the CPU pointer given at the start, as no poll supplies one here. When the load
    // succeeds, control resumes in the guest instead of returning to the presenter.
    if (sc && sc->phase == 4 && sc->load_after_present && !psx_netplay_active()) do_load(sc->cpu, "present");
}

}  // extern "C"
