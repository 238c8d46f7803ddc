// The render thread's command ring: one producer (the emulation thread) writes records in place into a
// byte ring, one consumer (the render thread) replays them in order through a callback. Frame markers
// bound how far the producer may run ahead; the producer can take the renderer's context back
// (acquire) and give it back (release). The ring knows nothing of OpenGL: the renderer supplies the
// callbacks.
#pragma once

#include <cstdint>

extern "C" {

// One record, 16-byte aligned in the buffer; the payload follows the header.
struct RenderThreadRecord {
    uint32_t size;  // header included, a multiple of 16
    uint16_t opcode;  // 0: padding or frame marker
    uint16_t flags;   // bit 15 of an opcode-0 record marks a frame end; otherwise the recorder's
    uint32_t payload_len;
    uint32_t seq;
};

enum {
    RT_FRAME_MARKER_FLAG = 0x8000,
    RT_MIN_RING_BYTES = 1 << 20,
    RT_WAKE_BYTES = 0x20000,
    RT_WAKE_RECORDS = 256,
    RT_SPIN_HINTS = 4096,
    RT_ACQUIRE_EVENTS = 64,
};

struct RenderThreadConfig {
    uint64_t ring_size;  // a power of two, at least 1 MiB
    int32_t frames_ahead;  // below 2 counts as 1
    void (*exec)(void* user, const RenderThreadRecord* header, const void* payload);
    void (*context)(void* user, int take);  // 1: make current on the calling thread, 0: release
    void* user;
    uint64_t (*tick)(void* user, uint64_t now_ns);  // next deadline or 0; optional
};

struct RenderThreadStats {
    uint64_t records;
    uint64_t bytes;
    uint64_t frames_produced;
    uint64_t frames_consumed;
    uint64_t acquires;
    uint64_t releases;
    uint64_t oversize;
    uint64_t frames_ahead_waits;
    uint64_t ring_full_waits;
    uint64_t frames_ahead_wait_ns;
    uint64_t ring_full_wait_ns;
    uint64_t acquire_ns;
    uint64_t render_busy_ns;
    uint64_t render_idle_ns;
    uint64_t high_water;
    int32_t frames_ahead_limit;
    int32_t running;
    int32_t held;
};

struct RenderThreadAcquireEvent {
    uint64_t frame;  // frames produced at the acquire
    uint64_t wait_ns;
    const char* reason;
};

int rt_start(const RenderThreadConfig* config);
void rt_stop(void);
int rt_running(void);
int rt_on_render_thread(void);
int rt_held(void);
void* rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_len);
void rt_cmd_commit(void);
void rt_frame_end(void);
int64_t rt_frames_ahead(void);
void rt_drain(void);
void rt_acquire(const char* reason);
void rt_release(void);
void rt_tick_at(uint64_t deadline_ns);
uint64_t rt_now_ns(void);
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);
void rt_get_stats(RenderThreadStats* out);
int rt_acquire_events(RenderThreadAcquireEvent* out, int capacity);

}  // extern "C"
