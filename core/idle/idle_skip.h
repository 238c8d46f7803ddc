// Idle skip: a guest loop that only counts a register (or one RAM word) down while it waits for an
// interrupt, or polls I/O registers whose read changes nothing (core/bus/io_decode.h) while it waits for
// a device, is recognised at the block-end interrupt checks, and the guest clock jumps to the next
// event the guest could observe, the counter adjusted as if the skipped iterations had run. Off unless
// switched on; it stands aside under netplay, self-checks and lockstep replay.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"
#include "core/bus/memory.h"

extern "C" {

// -1 until decided (PSX_IDLE_SKIP on first use, or the start-up configuration writes 0 or 1).
extern int32_t g_idle_skip_enabled;
extern int32_t g_idle_skip_ext;  // RAM-counter loops ("PSX_IDLE_SKIP_EXT")

extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_polls;  // of them, skips over loops that read quiet I/O registers
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

constexpr int PSX_IDLE_SKIP_MAX_SITES = 16;
constexpr uint32_t PSX_IDLE_SKIP_MAX_QUANTUM = 0x8000;
constexpr uint32_t PSX_IDLE_SKIP_MAX_CYCLES = 1200000;

int psx_idle_skip_is_enabled(void);
void psx_idle_skip_set_host_writer(void (*writer)(uint32_t addr, uint32_t value));
void psx_idle_skip_set_store_tracker(int32_t* track, uint32_t* last_addr, uint32_t* last_value);
void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count);
// Called by the interrupt check with the resume pc when idle skipping is on and nothing is pending.
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
// The same for a caller that has just found psx_idle_skip_is_enabled() true.
void psx_idle_note_check_enabled(CPUState* cpu, uint32_t pc);
// psx_idle_note_check_enabled with a skip it finds held back: 1 where one waits, which
// psx_idle_skip_take_held then applies (the registers, the RAM word and the clock as the note would
// have moved them), 0 where the note is whole. Between the two nothing may reach the detector, the
// clock, the devices or the CPU's registers: a caller writes back only its own state there.
int psx_idle_note_holding(CPUState* cpu, uint32_t pc);
void psx_idle_skip_take_held(CPUState* cpu);
// The note's common passes alone, for a caller that has found netplay off, at the cycle `now`: where
// the switch is on and the note would only start watching afresh at `pc` (another check point than
// the watched one, or a store came since it was, or an I/O access that is no quiet read) or only
// note `pc` as an edge of a polling loop, with the store counter not tracked, it does that and says
// which; else PSX_IDLE_NOTE_FULL with nothing changed, and the caller asks psx_idle_skip_is_enabled
// and takes the full note. With `arm`, outside a handler, a restart arms the ends behind it too, as
// psx_idle_ends_arm_behind_note would (behind an edge it would not).
enum : int { PSX_IDLE_NOTE_FULL = 0, PSX_IDLE_NOTE_RESTARTED = 1, PSX_IDLE_NOTE_EDGE = 2 };
int psx_idle_note_common(uint32_t pc, uint64_t now, int arm);
// The same, and where it took the note (its answer is not PSX_IDLE_NOTE_FULL) the interrupt check's
// count of that quiet check at `pc` and `now` (psx_irq_count_idle_check) behind it: a block end's
// common pass in one call.
int psx_idle_note_common_counted(CPUState* cpu, uint32_t pc, uint64_t now, int arm);
// Notes a caller took as fresh starts on its own, behind a psx_idle_note_common that answered
// PSX_IDLE_NOTE_RESTARTED, with no I/O access and nothing else reaching the detector since: each was
// at another pc than the one before it, or behind a store. The detector as the last of them (at `pc`,
// cycle `now`, store count `stores`) leaves it.
void psx_idle_note_restarted_at(uint32_t pc, uint64_t now, uint64_t stores);
// Forgets the loop being watched (after a state restore).
void psx_idle_skip_reset_detector(void);

// Block ends that generated code counts in its body while the detector watches. At most ends the
// detector only starts watching afresh (the end's pc is not the one watched, or a store came since
// it was), and nothing reads its state until the body calls out: the body then notes each such end's
// pc and the store count in these two words instead (psx_idle_end_restarts), and the hand-over of the
// counted ends applies the last one (psx_idle_ends_settle). An end at the watched pc with no store
// since takes the full check, where the detector compares the iteration.
extern uint32_t g_idle_end_pc;
extern uint64_t g_idle_end_stores;
// After a full block end whose check found nothing to do but the note: true when the ends behind it
// may be counted so (the detector takes notes, tracks no store counter, and no quiet read since its
// last reckoning could make an end an edge of a polling loop); the two words then start from the
// watched pc and store count. Every full end re-arms or disarms.
int psx_idle_ends_arm(void);
// The same right behind a full end whose check found the switch on, took the note and nothing else
// ran since: what the note found is not asked again.
int psx_idle_ends_arm_behind_note(void);
// The same at a body's entry, where no full end came before (core/generated/rare.h): what
// psx_idle_ends_arm answers and arms, its common case in one pass.
int psx_idle_ends_arm_at_entry(void);
void psx_idle_ends_disarm(void);
// The counted ends handed over, the clock at the last of them: the detector and the interrupt
// check's last check point as the last end's note left them. Nothing when not armed.
void psx_idle_ends_settle(void);

}  // extern "C"

// A counted end at `pc` while armed: false when the detector must see it (the full check), else
// the end noted as a fresh start.
inline bool psx_idle_end_restarts(uint32_t pc) {
    const uint64_t stores = g_guest_store_count;
    if (pc == g_idle_end_pc && stores == g_idle_end_stores) return false;
    g_idle_end_pc = pc;
    g_idle_end_stores = stores;
    return true;
}
#if defined(__x86_64__) && defined(__ELF__)
// The same as a call for generated code's sites (tools/codegen/guest_abi.h), written in assembly
// (core/idle/idle_skip.cpp): the pc in eax, ZF clear when the end restarts; it changes eax and the
// flags only, so that a site costs its pc, the call and a jump.
extern "C" void psx_gen_idle_end_restarts(void);
#endif
