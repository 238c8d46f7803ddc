// GPU diagnostics: traffic counters, upload and read histories, the shaded-quad capture and the
// perspective-texture correction switch.
#include "gpu/gpu_diag.h"

#include <cstring>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gpu_guest_context.h"

using namespace gpu_core;

namespace {

// Keeps small fixed records of image uploads, image reads and shaded quads for debugging, and
// returns them through C getters together with counters and drawing state held elsewhere. An
// upload or read is recorded in stages: an open call stamps an entry and selects it as the capture
// slot, and later calls append words to that slot until it is closed. Uploads fill a table that
// stops when full, so it holds the earliest ones; reads go round a ring, so it holds the latest
// ones. Quads are stored only between arming and fetching.
constexpr int kA0Entries = 128;
constexpr int kC0Entries = 256;
constexpr int kSqCapRecords = 32;
constexpr int kStackWords = 10;

struct A0Entry {
    uint16_t x, y, w, h;
    uint32_t words[4];
    // Counts every word offered, so it can pass 4 while words keeps just the first four.
    uint32_t count;
    uint32_t func;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[kStackWords];
};
// 8 bytes of rectangle, 16 of words, 8 for count and func, 24 of registers, 4 for frame and 40 of
// stack.
static_assert(sizeof(A0Entry) == 100, "upload history entry is 100 bytes");

struct C0Entry {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1;
    uint32_t values[4];
    uint32_t count;
    uint32_t frame;
};
static_assert(sizeof(C0Entry) == 44, "read history entry is 44 bytes");

A0Entry a0_history[kA0Entries];
// Also the index of the next free entry; it only grows and stops at kA0Entries.
int a0_history_count = 0;
// Entry now receiving words, or -1 when none is open or the table was full.
int a0_capture_slot = -1;

C0Entry c0_history_fwd[kC0Entries];
// Reads opened in total, not capped at the ring size; the slot is this value modulo kC0Entries.
uint64_t c0_history_count_fwd = 0;
int c0_capture_slot_fwd = -1;

bool sq_cap_armed = false;
int sq_cap_count = 0;
GpuShadedQuadRecord sq_cap_buf[kSqCapRecords];

bool s_texture_correction_enabled = false;

// Clears a history entry and stamps what every entry records: the rectangle, the guest function, the
// frame and the guest's stack and s1 registers; the full register context is returned for the rest.
template <class Entry>
GpuGuestContext stamp_entry(Entry& e, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // Ring slots are reused, so without this the old count would carry on and the new values would
    // not be stored.
    std::memset(&e, 0, sizeof(e));
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    e.func = gpu_nb::current_func();
    GpuGuestContext c;
    gpu_guest_context(&c);
    e.sp = c.sp;
    e.s1 = c.s1;
    e.frame = gpu_nb::frame_number();
    return c;
}

}  // namespace

namespace gpu_core {

// The index order is fixed by gpu_texture_correction_stats: attempts, corrected, off, no source,
// no depth.
uint64_t s_texcorr[5];

void diag_upload_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // Deselecting before the full check makes words of an unrecorded upload get dropped instead of
    // being added to the previous entry.
    a0_capture_slot = -1;
    if (a0_history_count >= kA0Entries) return;
    A0Entry& e = a0_history[a0_history_count];
    const GpuGuestContext c = stamp_entry(e, x, y, w, h);
    e.ra = c.ra;
    e.s2 = c.s2;
    e.a0 = c.a0;
    e.a1 = c.a1;
    // Without a valid context the stack words stay zero from the clear.
    if (c.valid)
        for (int i = 0; i < kStackWords; ++i) e.stack[i] = gpu_guest_ram_word(c.sp + 4u * (uint32_t)i);
    a0_capture_slot = a0_history_count++;
}

void diag_upload_word(uint32_t word) {
    if (a0_capture_slot < 0) return;
    A0Entry& e = a0_history[a0_capture_slot];
    // A six-word upload ends with its first four words stored and a count of 6.
    if (e.count < 4) e.words[e.count] = word;
    ++e.count;
}

void diag_upload_close() { a0_capture_slot = -1; }

void diag_read_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // The 257th read has index 256, which maps to slot 0 and replaces the oldest entry.
    const int slot = (int)(c0_history_count_fwd % kC0Entries);
    stamp_entry(c0_history_fwd[slot], x, y, w, h);
    ++c0_history_count_fwd;
    c0_capture_slot_fwd = slot;
}

void diag_read_value(uint32_t value, bool ended) {
    if (c0_capture_slot_fwd < 0) return;
    C0Entry& e = c0_history_fwd[c0_capture_slot_fwd];
    if (e.count < 4) e.values[e.count] = value;
    ++e.count;
    // Closing comes after the store, so the final value is still recorded.
    if (ended) c0_capture_slot_fwd = -1;
}

void diag_shaded_quad(const int32_t* xs, const int32_t* ys, const uint32_t* colors) {
    // Once 32 records are held, further quads are ignored until the capture is armed again.
    if (!sq_cap_armed || sq_cap_count >= kSqCapRecords) return;
    GpuShadedQuadRecord& r = sq_cap_buf[sq_cap_count++];
    for (int i = 0; i < 4; ++i) {
        r.x[i] = xs[i];
        r.y[i] = ys[i];
        // Only the low 24 bits are kept; the top byte is dropped.
        r.color[i] = colors[i] & 0xFFFFFF;
    }
}

bool texture_correction_enabled() { return s_texture_correction_enabled; }

}  // namespace gpu_core

extern "C" {

uint64_t gpu_get_gp0_count(void) { return counters.gp0_write_count; }

void gpu_get_draw_offset_stats(int32_t* min_y, int32_t* max_y, int32_t* count) {
    if (min_y) *min_y = doff_last.min_y;
    if (max_y) *max_y = doff_last.max_y;
    if (count) *count = doff_last.count;
}

void gpu_get_split_screen(uint8_t* left_age, uint8_t* right_age, uint16_t* width, uint16_t* height) {
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
    if (width) *width = split_recent_display_w;
    if (height) *height = split_recent_display_h;
}

// All five pointers are written unconditionally, so the caller must supply each one.
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    *nop = counters.nop;
    *fill = counters.fill;
    *draw = counters.draw;
    *env = counters.env;
    *copy = counters.copy;
}

uint32_t gpu_get_opcode_count(uint32_t opcode) { return counters.gp0_opcode_count[opcode & 0xFF]; }

void gpu_get_draw_area(int* left, int* top, int* right, int* bottom, int* off_x, int* off_y) {
    if (left) *left = g.draw_area_left;
    if (top) *top = g.draw_area_top;
    if (right) *right = g.draw_area_right;
    if (bottom) *bottom = g.draw_area_bottom;
    if (off_x) *off_x = g.draw_offset_x;
    if (off_y) *off_y = g.draw_offset_y;
}

int gpu_get_a0_count(void) { return a0_history_count; }

// Index 0 is the oldest upload. An index out of range returns 0 and leaves the outputs untouched.
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* word0, uint32_t* word1, uint32_t* count) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Entry& e = a0_history[i];
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (w) *w = e.w;
    if (h) *h = e.h;
    if (word0) *word0 = e.words[0];
    if (word1) *word1 = e.words[1];
    if (count) *count = e.count;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack10) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Entry& e = a0_history[i];
    if (func) *func = e.func;
    if (sp) *sp = e.sp;
    if (ra) *ra = e.ra;
    if (s1) *s1 = e.s1;
    // The caller's buffer must have room for kStackWords words, 40 bytes.
    if (stack10) std::memcpy(stack10, e.stack, sizeof(e.stack));
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Entry& e = a0_history[i];
    if (s2) *s2 = e.s2;
    if (a0) *a0 = e.a0;
    if (a1) *a1 = e.a1;
    if (frame) *frame = e.frame;
    return 1;
}

uint64_t gpu_get_c0_total(void) { return c0_history_count_fwd; }

int gpu_get_c0_count(void) {
    return c0_history_count_fwd < (uint64_t)kC0Entries ? (int)c0_history_count_fwd : kC0Entries;
}

// Maps an age index, 0 being the oldest read kept, to its ring slot. After 300 reads, index 0
// gives (300 + 0) % 256 = 44, the oldest survivor, and index 255 gives 555 % 256 = 43, the newest.
static const C0Entry* c0_entry(int i) {
    if (i < 0 || i >= gpu_get_c0_count()) return nullptr;
    const uint64_t t = c0_history_count_fwd;
    const uint64_t slot = t <= (uint64_t)kC0Entries ? (uint64_t)i : (t + (uint64_t)i) % kC0Entries;
    return &c0_history_fwd[slot];
}

int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp, uint32_t* s1,
                       uint32_t* value0, uint32_t* value1, uint32_t* count) {
    const C0Entry* e = c0_entry(i);
    if (!e) return 0;
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (w) *w = e->w;
    if (h) *h = e->h;
    if (func) *func = e->func;
    if (sp) *sp = e->sp;
    if (s1) *s1 = e->s1;
    if (value0) *value0 = e->values[0];
    if (value1) *value1 = e->values[1];
    if (count) *count = e->count;
    return 1;
}

// Returns 0 for an index out of range, which looks the same as an entry stamped in frame 0.
uint32_t gpu_get_c0_frame(int i) {
    const C0Entry* e = c0_entry(i);
    return e ? e->frame : 0;
}

void gpu_arm_shaded_quad_capture(void) {
    sq_cap_armed = true;
    // Restarting the count makes new quads overwrite the previous capture.
    sq_cap_count = 0;
}

int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records) {
    // Fetching ends the capture, so the returned records, which are the static buffer itself and
    // not a copy, stay unchanged until it is armed again.
    sq_cap_armed = false;
    if (records) *records = sq_cap_buf;
    return sq_cap_count;
}

void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on != 0;
    texture_correction_sync_pgxp(s_texture_correction_enabled);
}

int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled ? 1 : 0; }

void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth) {
    if (attempts) *attempts = s_texcorr[0];
    if (corrected) *corrected = s_texcorr[1];
    if (off) *off = s_texcorr[2];
    if (no_source) *no_source = s_texcorr[3];
    if (no_depth) *no_depth = s_texcorr[4];
}

}  // extern "C"
