// Audio trace: per-tap counters and the audio event ring. Taps 0, 1 and 3 and all events are
// written on the emulation thread, tap 2 on the audio device's thread; totals and the ring head are
// published atomically for readers on other threads.
#include "spu/audio_trace.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "spu/pcm_levels.h"

namespace {

// Counts the frames that pass each tap and logs audio events in a ring whose newest entries
// replace the oldest. audio_trace_pcm measures a block and hands the result to
// audio_trace_pcm_levels, which adds it to the tap. audio_trace_event numbers each event, stamps
// it with the SPU-output total and the last noted frame, then updates the counters for its kind.
// Writers change the plain fields first and the atomic total or head last, with release order, so
// a reader that acquires the total or head sees the writes behind it.
struct Tap {
  std::atomic<uint64_t> total{0};
  uint64_t nonzero = 0;
  uint64_t audible = 0;
  int32_t peak = 0;
  uint32_t rate = 44100;
};

// Works as a modulo only because the ring size is a power of two (524288 = 2^19): event 524288
// lands in slot 0 again.
constexpr uint32_t kRingMask = AUDIO_TRACE_RING_ENTRIES - 1;
// Marks that no level has been reported; 0 cannot do so, being a real level of an empty queue.
constexpr uint32_t kLowWaterNone = 0xFFFFFFFFu;
constexpr int kAudibleAbove = AUDIO_TRACE_AUDIBLE_ABOVE;

Tap s_taps[AUDIO_TAP_COUNT];
AudioTraceEvent* s_events = nullptr;  // allocated by the first event
std::atomic<uint64_t> s_event_head{0};
std::atomic<uint32_t> s_noted_frame{0};
uint64_t s_pump_calls = 0, s_pump_skips = 0, s_underruns = 0, s_mute_events = 0, s_unmute_events = 0;
uint32_t s_queue_hiwater = 0;
uint32_t s_queue_lowater = kLowWaterNone;

bool tap_ok(int tap) { return tap >= 0 && tap < AUDIO_TAP_COUNT; }

}  // namespace

extern "C" {

// Returns the last noted frame and resets it to 0 in one step. The ring's memory and the tap rates
// stay; with the head at 0, old entries are out of readers' reach.
uint32_t audio_trace_init(void) {
  for (Tap& t : s_taps) {
    t.total.store(0, std::memory_order_relaxed);
    t.nonzero = t.audible = 0;
    t.peak = 0;
  }
  s_event_head.store(0, std::memory_order_release);
  s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
  s_queue_hiwater = 0;
  s_queue_lowater = kLowWaterNone;
  return s_noted_frame.exchange(0);
}

void audio_trace_note_frame(uint32_t frame) { s_noted_frame.store(frame, std::memory_order_relaxed); }

void audio_trace_pcm_levels(int tap, int count, uint64_t nonzero, uint64_t audible, int32_t peak) {
  if (!tap_ok(tap) || count <= 0) return;
  Tap& t = s_taps[tap];
  t.nonzero += nonzero;
  t.audible += audible;
  if (peak > t.peak) t.peak = peak;
  t.total.fetch_add(uint64_t(count), std::memory_order_release);
}

void audio_trace_pcm(int tap, const int16_t* frames, int count) {
  if (!frames || !tap_ok(tap) || count <= 0) return;
  const PcmLevels lv = pcm_levels(frames, count, kAudibleAbove);
  audio_trace_pcm_levels(tap, count, lv.nonzero, lv.above, lv.peak);
}

// If the ring cannot be allocated, the event's contents are dropped but the head and counters
// still advance, and the next event tries the allocation again.
void audio_trace_event(uint32_t kind, uint32_t a, uint32_t b) {
  if (!s_events) s_events = static_cast<AudioTraceEvent*>(std::calloc(AUDIO_TRACE_RING_ENTRIES, sizeof(AudioTraceEvent)));
  const uint64_t seq = s_event_head.load(std::memory_order_relaxed);
  if (s_events) {
    AudioTraceEvent& e = s_events[seq & kRingMask];
    e.seq = seq;
    e.smp = s_taps[AUDIO_TAP_SPU_OUT].total.load(std::memory_order_relaxed);
    e.frame = s_noted_frame.load(std::memory_order_relaxed);
    e.kind = uint16_t(kind);
    e.zero = 0;
    e.a = a;
    e.b = b;
  }
  // Must follow the field writes, or a reader could take the new head and copy an entry not yet
  // filled.
  s_event_head.store(seq + 1, std::memory_order_release);
  switch (kind) {
    case AUDIO_EV_RENDER:
      s_pump_calls++;
      // For this kind b is the queue level: 900, 300, 700 leave a high water of 900 and a low
      // water of 300.
      if (b > s_queue_hiwater) s_queue_hiwater = b;
      if (s_queue_lowater == kLowWaterNone || b < s_queue_lowater) s_queue_lowater = b;
      break;
    case AUDIO_EV_SKIP: s_pump_skips++; break;
    case AUDIO_EV_UNDERRUN: s_underruns++; break;
    case AUDIO_EV_MUTE: s_mute_events++; break;
    case AUDIO_EV_UNMUTE: s_unmute_events++; break;
    default: break;
  }
}

void audio_trace_get_stats(AudioTraceStats* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < AUDIO_TAP_COUNT; ++i) {
    out->total[i] = s_taps[i].total.load(std::memory_order_acquire);
    out->nonzero[i] = s_taps[i].nonzero;
    out->audible[i] = s_taps[i].audible;
    out->peak[i] = s_taps[i].peak;
  }
  out->pump_calls = s_pump_calls;
  out->pump_skips = s_pump_skips;
  out->underruns = s_underruns;
  out->queue_hiwater = s_queue_hiwater;
  out->queue_lowater = s_queue_lowater == kLowWaterNone ? 0 : s_queue_lowater;
  out->mutes = s_mute_events;
  out->unmutes = s_unmute_events;
  out->events = s_event_head.load(std::memory_order_acquire);
}

uint64_t audio_trace_tap_total(int tap) {
  return tap_ok(tap) ? s_taps[tap].total.load(std::memory_order_acquire) : 0;
}

uint64_t audio_trace_events_total(void) { return s_event_head.load(std::memory_order_acquire); }

// Copies the newest events, oldest first, and returns how many. With head 524290 and count 3 it
// copies events 524287 to 524289, from slots 524287, 0 and 1.
uint32_t audio_trace_events_get(AudioTraceEvent* dst, uint32_t count) {
  if (!dst || count == 0 || !s_events) return 0;
  const uint64_t head = s_event_head.load(std::memory_order_acquire);
  uint64_t n = count;
  if (n > head) n = head;
  if (n > AUDIO_TRACE_RING_ENTRIES) n = AUDIO_TRACE_RING_ENTRIES;
  for (uint64_t i = 0; i < n; ++i) dst[i] = s_events[(head - n + i) & kRingMask];
  return uint32_t(n);
}

void audio_trace_set_tap_rate(int tap, uint32_t rate) {
  if (tap_ok(tap) && rate != 0) s_taps[tap].rate = rate;
}

uint32_t audio_trace_tap_rate(int tap) { return tap_ok(tap) ? s_taps[tap].rate : 44100u; }

// No PCM is kept, so there is never anything to dump.
int audio_trace_dump_wav(int, const char*, uint32_t) { return -1; }

}  // extern "C"
