// The guest's frame clock: counts cycles since the last VBlank, raises one VBlank per frame period
// that has passed (held back during memory-card transfers and never inside a runtime-started
// handler), follows the video standard, and pumps audio at SPU sample boundaries.
#include "core/timing/video_timing.h"
#include "core/generated/code_modes.h"
#include "core/hooks/bus_hooks.h"

#include <cstdlib>
#include <cstring>

extern "C" {
uint32_t g_psx_vblank_cycles = PSX_NTSC_VBLANK_CYCLES;
uint32_t g_psx_hblank_cycles = PSX_NTSC_HBLANK_CYCLES;
uint32_t g_psx_lines_per_frame = PSX_NTSC_LINES_PER_FRAME;
uint64_t g_vblank_raise_count = 0;
uint32_t cycles_since_vblank = 0;
uint64_t last_sio_progress_cycle = 0;
}

namespace {

int s_pal = 0;
uint32_t s_generation = 0;
uint32_t last_sio_seq_seen = 0;
void (*s_midframe_audio_pump)(void) = nullptr;

int s_spu_events_mode = -1;  // -1 until the environment is read
SpuSampleEventDiag s_spu_diag;

constexpr int32_t kEventVblankDue = 10;
constexpr int32_t kEventVblankNext = 9;
constexpr int32_t kEventVblankRaised = 3;
constexpr uint32_t kEventValueVblank = 16;
constexpr uint32_t kSpuCtrlIrqEnable = 1u << 6;

uint64_t now() { return bus_nb::cycle_count(); }

bool spu_events_on() {
  if (s_spu_events_mode < 0) {
    const char* v = std::getenv("PSX_SPU_SAMPLE_EVENTS");
    s_spu_events_mode = (v && std::strcmp(v, "0") == 0) ? 0 : 1;
  }
  return s_spu_events_mode == 1;
}

void raise_vblank() {
  bus_nb::irq_set_stat(bus_nb::irq_stat() | 1u);
  bus_nb::irq_refresh();
  bus_nb::device_trace(0, 0);
  g_vblank_raise_count++;
  bus_nb::event(kEventVblankRaised, 0);
  // The host answers a VBlank (presenting, hotkeys, recorders): the mode word's rare inputs may move.
  psx_modes_changed();
}

}  // namespace

// The presenter's frame count when the host is linked, else the VBlanks raised.
uint64_t bus_frame_count() { return bus_nb::has_frame_counter() ? bus_nb::frame_counter() : g_vblank_raise_count; }

extern "C" {

void interrupts_advance_cycles(uint32_t cycles) {
  cycles_since_vblank += cycles;
  interrupts_service_scheduled_events();
}

void interrupts_service_scheduled_events(void) {
  const uint32_t seq = bus_nb::sio_seq();
  if (seq != last_sio_seq_seen) {
    last_sio_seq_seen = seq;
    last_sio_progress_cycle = now();
  }
  if (bus_nb::in_exception()) return;
  while (cycles_since_vblank >= g_psx_vblank_cycles) {
    if (bus_nb::card_transfer_active() &&
        now() - last_sio_progress_cycle < uint64_t(PSX_CARD_HOLD_FRAMES) * g_psx_vblank_cycles)
      return;
    cycles_since_vblank -= g_psx_vblank_cycles;
    bus_nb::reset_dispatch_count();
    const uint64_t cyc = now();
    bus_nb::event_aux(kEventVblankDue, kEventValueVblank, int32_t(uint32_t(cyc)));
    bus_nb::event_aux(kEventVblankNext, kEventValueVblank,
                      int32_t(uint32_t(cyc + (g_psx_vblank_cycles - cycles_since_vblank))));
    raise_vblank();
    bus_nb::kernel_tty_drain();
    bus_nb::kernel_tty_feed();
    bus_nb::vblank_tick();
    bus_nb::guest_cycle_scale_vblank();
    if (s_midframe_audio_pump) s_midframe_audio_pump();
  }
}

// An overdue VBlank is no event while a handler runs: it cannot be raised before the handler returns,
// and leaving the handler reckons the deadline again. Held for a card transfer, it comes when the
// hold lapses, or when the transfer ends (at a port event or a register write, both of which reckon
// the deadline again). Naming it as due would service the devices at every cycle of the card's
// polls. Progress not yet noted is due at once: the next service notes it, as it always did.
uint32_t interrupts_cycles_to_vblank(void) {
  if (cycles_since_vblank < g_psx_vblank_cycles) return g_psx_vblank_cycles - cycles_since_vblank;
  if (bus_nb::in_exception()) return 0xFFFFFFFFu;
  if (!bus_nb::card_transfer_active() || bus_nb::sio_seq() != last_sio_seq_seen) return 0;
  const uint64_t hold_end = last_sio_progress_cycle + uint64_t(PSX_CARD_HOLD_FRAMES) * g_psx_vblank_cycles;
  const uint64_t t = now();
  if (t >= hold_end) return 0;
  return hold_end - t > 0xFFFFFFFEull ? 0xFFFFFFFEu : uint32_t(hold_end - t);
}

uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t value) { cycles_since_vblank = value; }

void interrupts_vblank_init(void) {
  cycles_since_vblank = 0;
  g_vblank_raise_count = 0;
  last_sio_seq_seen = bus_nb::sio_seq();
  last_sio_progress_cycle = now();
}

void interrupts_vblank_resync_after_restore(void) {
  last_sio_seq_seen = bus_nb::sio_seq();
  last_sio_progress_cycle = now();
}


int psx_video_timing_set_pal(int pal) {
  const int want = pal ? 1 : 0;
  if (want == s_pal) return 0;
  s_pal = want;
  g_psx_vblank_cycles = want ? PSX_PAL_VBLANK_CYCLES : PSX_NTSC_VBLANK_CYCLES;
  g_psx_hblank_cycles = want ? PSX_PAL_HBLANK_CYCLES : PSX_NTSC_HBLANK_CYCLES;
  g_psx_lines_per_frame = want ? PSX_PAL_LINES_PER_FRAME : PSX_NTSC_LINES_PER_FRAME;
  s_generation++;
  return 1;
}

int psx_video_timing_is_pal(void) { return s_pal; }
uint32_t psx_video_timing_generation(void) { return s_generation; }

void psx_set_midframe_audio_pump(void (*pump)(void)) { s_midframe_audio_pump = pump; }

uint32_t psx_spu_sample_event_cycles_to_next(void) {
  s_spu_diag.queries++;
  if (!spu_events_on()) {
    s_spu_diag.rejected_mode++;
    return 0xFFFFFFFFu;
  }
  if (!s_midframe_audio_pump) {
    s_spu_diag.rejected_no_pump++;
    return 0xFFFFFFFFu;
  }
  if (!(bus_nb::spu_ctrl() & kSpuCtrlIrqEnable)) {
    s_spu_diag.rejected_ctrl++;
    return 0xFFFFFFFFu;
  }
  const uint32_t phase = uint32_t(now() % PSX_SPU_SAMPLE_CYCLES);
  const uint32_t delta = PSX_SPU_SAMPLE_CYCLES - phase;
  s_spu_diag.enabled_queries++;
  s_spu_diag.last_query_phase = phase;
  s_spu_diag.last_query_delta = delta;
  return delta;
}

void psx_spu_sample_event_service(void) {
  s_spu_diag.service_checks++;
  if (!spu_events_on() || !s_midframe_audio_pump) return;
  const uint64_t cyc = now();
  const bool raw_boundary = bus_nb::raw_cycle_count() % PSX_SPU_SAMPLE_CYCLES == 0;
  const bool boundary = cyc % PSX_SPU_SAMPLE_CYCLES == 0;
  if (raw_boundary) s_spu_diag.raw_boundaries++;
  if (raw_boundary && !boundary) s_spu_diag.deferred_mismatches++;
  if (!(bus_nb::spu_ctrl() & kSpuCtrlIrqEnable)) return;
  s_spu_diag.enabled_services++;
  s_spu_diag.last_service_phase = uint32_t(cyc % PSX_SPU_SAMPLE_CYCLES);
  if (boundary) {
    s_spu_diag.pumps++;
    s_midframe_audio_pump();
  }
}

const SpuSampleEventDiag* psx_spu_sample_event_diag(void) { return &s_spu_diag; }

}  // extern "C"
