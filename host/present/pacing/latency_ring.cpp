// Latency ring: slot = frame number mod 4096, each slot holding the frame that owns it so readers skip
// reused slots. Stamps are relaxed atomics: the render thread may write the swap stamps.
#include "host/present/pacing/latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <SDL2/SDL.h>

namespace {

// A stamp of 0 means that the phase has not been reached in this frame.
struct Slot {
    std::atomic<uint64_t> stamp[4];  // input, paced, swap_begin, swap_end
    std::atomic<uint64_t> frame;
};

Slot s_slots[LATENCY_RING_FRAMES];
// Counts the frames begun, so the newest frame is s_head - 1 and 0 means none yet.
std::atomic<uint64_t> s_head{0};
char s_backend[LATENCY_BACKEND_MAX + 1] = "?";
int s_present_mode = 1;
// Shared work space for the summary, kept off the stack because of its size; only one summary may
// run at a time.
double s_scratch[LATENCY_RING_FRAMES];

uint64_t default_counter() { return SDL_GetPerformanceCounter(); }
uint64_t default_frequency() { return SDL_GetPerformanceFrequency(); }
uint64_t (*s_counter)() = default_counter;
uint64_t (*s_frequency)() = default_frequency;

// Appends formatted text, never past the buffer; returns the length the whole text would have.
struct Out {
    char* buf;
    size_t size;
    size_t len = 0;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        // Once the buffer is full the room is 0 and vsnprintf merely measures, so len goes on
        // counting while nothing more is written.
        const size_t room = len < size ? size - len : 0;
        const int n = std::vsnprintf(room ? buf + len : nullptr, room, fmt, ap);
        va_end(ap);
        if (n > 0) len += (size_t)n;
    }
    // What really lies in the buffer, without the terminator: a size of 16 and a len of 40 give
    // 15.
    size_t written() const { return size ? std::min(len, size - 1) : 0; }
};

// Frame 5000 lives in slot 904. When frame 9096 begins it takes the same slot, and from then on
// this is false for 5000.
bool slot_holds(uint64_t n) { return s_slots[n % LATENCY_RING_FRAMES].frame.load(std::memory_order_relaxed) == n; }
uint64_t stamp(uint64_t n, int i) { return s_slots[n % LATENCY_RING_FRAMES].stamp[i].load(std::memory_order_relaxed); }

}  // namespace

extern "C" {

// The later stamps are cleared first, so values from 4096 frames earlier cannot pass for this
// frame's. The head is raised last with release order, which pairs with the acquire loads
// elsewhere: whoever sees the new head also sees the prepared slot.
void latency_ring_frame_begin(void) {
    const uint64_t n = s_head.load(std::memory_order_relaxed);
    Slot& s = s_slots[n % LATENCY_RING_FRAMES];
    for (int i = 1; i < 4; ++i) s.stamp[i].store(0, std::memory_order_relaxed);
    s.frame.store(n, std::memory_order_relaxed);
    s.stamp[0].store(s_counter(), std::memory_order_relaxed);
    s_head.store(n + 1, std::memory_order_release);
}

void latency_ring_mark(int phase) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    // Phase 0 is refused because the input stamp belongs to frame_begin and restamp_input.
    if (head == 0 || phase < 1 || phase > 3) return;
    s_slots[(head - 1) % LATENCY_RING_FRAMES].stamp[phase].store(s_counter(), std::memory_order_relaxed);
}

// Moves the start of the newest frame to the present moment, so the input figures count from when
// input was taken rather than from the start of the frame. Frame periods use the same stamp and
// shift with it.
void latency_ring_restamp_input(void) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    if (head == 0) return;
    s_slots[(head - 1) % LATENCY_RING_FRAMES].stamp[0].store(s_counter(), std::memory_order_relaxed);
}

void latency_ring_set_backend(const char* name) {
    if (!name) return;
    std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

int latency_ring_summary_json(char* buffer, size_t size, int window) {
    if (window <= 0) window = 240;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    Out o{buffer, size};
    o.put("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
          (unsigned long long)head);
    const uint64_t f = s_frequency();
    // Microseconds per tick, for example 0.1 at 10 MHz. A zero frequency is treated as one tick a
    // second to avoid dividing by zero.
    const double us = f ? 1000000.0 / (double)f : 1000000.0;
    const uint64_t first = head > (uint64_t)window ? head - (uint64_t)window : 0;
    static const char* const kNames[4] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
    for (int m = 0; m < 4; ++m) {
        int n = 0;
        // The window may exceed the ring: slot_holds passes over the overwritten frames, and the
        // bound on n protects s_scratch.
        for (uint64_t fr = first; fr < head && n < LATENCY_RING_FRAMES; ++fr) {
            if (!slot_holds(fr)) continue;
            uint64_t a = 0, b = 0;
            switch (m) {
                case 0:
                    // A period needs the previous frame too, which frame 0 lacks and the oldest
                    // frame may have lost to reuse.
                    if (fr < 1 || !slot_holds(fr - 1)) continue;
                    a = stamp(fr - 1, 0), b = stamp(fr, 0);
                    break;
                case 1: a = stamp(fr, 0), b = stamp(fr, 2); break;
                case 2: a = stamp(fr, 2), b = stamp(fr, 3); break;
                default: a = stamp(fr, 0), b = stamp(fr, 1); break;
            }
            // Drops samples with a missing stamp or reversed order, such as a frame whose input
            // was restamped after pacing. The sample count n can therefore differ between the four
            // figures.
            if (!a || !b || b < a) continue;
            s_scratch[n++] = (double)(b - a) * us;
        }
        std::sort(s_scratch, s_scratch + n);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += s_scratch[i];
        const double mean = n ? sum / n : 0, mn = n ? s_scratch[0] : 0, mx = n ? s_scratch[n - 1] : 0;
        // Picks a sorted sample without interpolating: with 240 samples these are indexes 120 and
        // 228. The factor stays below 1, so the index never reaches n.
        const double p50 = n ? s_scratch[(int)(n * 0.5)] : 0, p95 = n ? s_scratch[(int)(n * 0.95)] : 0;
        o.put("%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
              m ? "," : "", kNames[m], mean, mn, mx, p50, p95, n);
    }
    o.put("}");
    return (int)o.written();
}

int latency_ring_dump_json(char* buffer, size_t size, int window) {
    if (window <= 0) window = 120;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    Out o{buffer, size};
    o.put("[");
    const uint64_t f = s_frequency();
    const double us = f ? 1000000.0 / (double)f : 1000000.0;
    const uint64_t first = head > (uint64_t)window ? head - (uint64_t)window : 0;
    bool any = false;
    uint64_t base = 0;
    for (uint64_t fr = first; fr < head; ++fr) {
        if (!slot_holds(fr)) continue;
        // All times are relative to the input stamp of the first listed frame, so that one reads
        // 0.0. A phase not reached is written as -1.0.
        if (!any) base = stamp(fr, 0);
        double t[4];
        for (int i = 0; i < 4; ++i) {
            const uint64_t s = stamp(fr, i);
            t[i] = s ? ((double)s - (double)base) * us : -1.0;
        }
        o.put("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", any ? "," : "",
              (unsigned long long)fr, t[0], t[1], t[2], t[3]);
        any = true;
        // Frames are listed oldest first, so when fewer than 128 bytes remain it is the newest
        // ones that are left out.
        if (o.len + 128 > size) break;
    }
    o.put("]");
    return (int)o.written();
}

void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t (*frequency)(void)) {
    s_counter = counter ? counter : default_counter;
    s_frequency = frequency ? frequency : default_frequency;
}

void latency_ring_reset(void) {
    for (auto& s : s_slots) {
        for (auto& st : s.stamp) st.store(0);
        // No frame reaches this number, so every slot counts as empty. A replaced clock stays in
        // place.
        s.frame.store(~0ull);
    }
    s_head.store(0);
    std::snprintf(s_backend, sizeof s_backend, "?");
    s_present_mode = 1;
}

}  // extern "C"
