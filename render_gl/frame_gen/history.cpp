// Frame generation's recording on the render thread: the log of the frame being drawn, its
// triangles (with the GTE sources sent ahead of them), the raster state it started from, the shown
// buffers the draws land in, and the rotation of finished frames into a four-frame history.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render_gl/frame_gen/reproject.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/draw.h"
#include "render_gl/gl_internal.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/wide/wide.h"

namespace glr {

extern int s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;

// Slots are reused in place: the entry at s_fg_cur is recording, s_fg_newer and s_fg_older name
// the last two finished ones, and fg_rotate picks the next free slot. An index of -1 means none.
FgHistoryEntry s_fg_l[FG_HISTORY];
int s_fg_cur = 2, s_fg_newer = 1, s_fg_older = -1, s_fg_pa = -1, s_fg_pb = -1;
int s_fg_buf[FG_MAX_RECTS][4], s_fg_nbuf = 0, s_fg_cur_buf = -1;
bool s_fg_broken = false, s_fg_partial = false;
uint64_t s_fg_src_seen = 0;

extern bool s_fg_pending;

namespace {

// Starting capacities, in bytes for the log and in elements for the other two; the buffers double
// from there.
enum { LOG_FIRST = 1 << 20, OFFSETS_FIRST = 8192, RAW_FIRST = 4096 };

// Source and precise positions arrive in records of their own, ahead of their triangle. They wait
// here until the next triangle record uses them or drop_pending discards them.
FgSourceRecord s_fg_src;
bool s_fg_src_valid = false;
int32_t s_fg_precise[6];
bool s_fg_precise_valid = false;

FgRawPrim* s_raw = nullptr;
uint32_t s_raw_n = 0, s_raw_cap = 0;

// Opcodes outside this set never reach the log: fg_record hands them back to the plain replay
// before it looks for a frame change.
bool logged(uint16_t op) {
    return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
           op == 33 || op == 39 || op == 41;
}

bool is_draw(uint16_t op) { return (op >= 9 && op <= 17) || op == 28; }

}  // namespace

void fg_capture_state(int32_t* s) {
    const uint32_t tw = s_twin_word;
    // The order is the layout of FgHistoryEntry::start and has to stay at FG_START_WORDS values.
    // The texture window word is split into four 5-bit fields, so 0x421 becomes 1, 1, 1, 0.
    const int32_t words[FG_START_WORDS] = {
        s_semi_enabled, s_semi_mode, s_mask_set, s_mask_check, (int32_t)(tw & 31), (int32_t)((tw >> 5) & 31),
        (int32_t)((tw >> 10) & 31), (int32_t)((tw >> 15) & 31), s_mod_r, s_mod_g, s_mod_b, s_mod_raw,
        s_area_x1, s_area_y1, s_area_x2, s_area_y2, s_off_x, s_off_y,
        g_wide_cur ? 1 : 0, g_wide_cur ? g_wide_cur_base : -1, s_view_enabled, s_view_shift, s_view_pad_left,
        s_view_pad_right,
        s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full};
    std::memcpy(s, words, sizeof words);
}

namespace {

void drop_pending(void) {
    s_fg_src_valid = false;
    s_fg_precise_valid = false;
}

template <typename T>
bool grow(T** p, uint32_t* cap, uint64_t need, uint32_t first) {
    if (need <= *cap) return true;
    uint64_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    if (c > 0xFFFFFFFFull / sizeof(T)) return false;
    void* q = std::realloc(*p, (size_t)c * sizeof(T));
    if (!q) return false;
    *p = static_cast<T*>(q);
    *cap = (uint32_t)c;
    return true;
}

// Appends one record to the current entry's log; its index, or -1 when a buffer could not grow.
int64_t log_append(const RenderThreadRecord* h, const void* payload) {
    FgHistoryEntry& e = s_fg_l[s_fg_cur];
    // Payloads are rounded up to 4 bytes, 5 becoming 8, so each record starts on a 4-byte boundary
    // within the log.
    const uint64_t len = h->payload_len, padded = (len + 3) & ~3ull;
    const uint64_t need = e.log_used + sizeof(FgLogOp) + padded;
    if (need > e.log_cap) {
        uint64_t c = e.log_cap ? e.log_cap : (uint64_t)LOG_FIRST;
        while (c < need) c *= 2;
        void* q = std::realloc(e.log, (size_t)c);
        if (!q) return -1;
        e.log = static_cast<uint8_t*>(q);
        e.log_cap = c;
    }
    // Offsets are stored in 32 bits, so a record may not start beyond that range. Both buffers are
    // grown before anything is written; a failure therefore leaves log_used and op_count as they
    // were.
    if (e.log_used > 0xFFFFFFFFull || !grow(&e.offsets, &e.off_cap, (uint64_t)e.op_count + 1, OFFSETS_FIRST)) return -1;
    const FgLogOp op{h->opcode, h->flags, (uint32_t)len};
    e.offsets[e.op_count] = (uint32_t)e.log_used;
    std::memcpy(e.log + e.log_used, &op, sizeof op);
    if (len) std::memcpy(e.log + e.log_used + sizeof op, payload, (size_t)len);
    if (padded > len) std::memset(e.log + e.log_used + sizeof op + len, 0, (size_t)(padded - len));
    e.log_used = need;
    return e.op_count++;
}

// Masking u keeps the sign bits of a negative coordinate out of the half that holds v. For example
// u 3, v 2 gives 0x20003.
uint32_t tex_word(int u, int v) { return (uint32_t)(u & 0xFFFF) | ((uint32_t)v << 16); }

// The triangle of a draw record: its key words and vertex positions. False for other records.
bool draw_triangle(uint16_t op, const uint32_t* p, uint32_t len, uint32_t* key, float* xs, float* ys) {
    auto at = [&](int k) { return (int32_t)p[k]; };
    auto need = [&](uint32_t words) { return len >= words * 4; };
    switch (op) {
    case RTH_FLAT_TRI: {
        // Lengths are checked in 32-bit words before any payload word is read. The leading
        // constant of the hash differs for each kind of triangle, and vertex positions stay out of
        // it, so a triangle that only moves between frames keeps its key.
        if (!need(7)) return false;
        const uint32_t w[2] = {9, p[6] & 0xFFFF};
        *key = fg_hash(FG_HASH_BASIS, w, 2);
        for (int k = 0; k < 3; k++) xs[k] = (float)at(2 * k), ys[k] = (float)at(2 * k + 1);
        return true;
    }
    case RTH_GOURAUD_TRI: {
        if (!need(9)) return false;
        // Nothing but the kind goes into this key, so these triangles all share one draw_key;
        // fg_rotate later mixes in the drawing area.
        const uint32_t w[1] = {10};
        *key = fg_hash(FG_HASH_BASIS, w, 1);
        for (int k = 0; k < 3; k++) xs[k] = (float)at(3 * k), ys[k] = (float)at(3 * k + 1);
        return true;
    }
    case RTH_TEX_TRI: {
        if (!need(15)) return false;
        const uint32_t w[7] = {tex_word(at(2), at(3)), tex_word(at(6), at(7)), tex_word(at(10), at(11)), 11,
                               p[12] & 0xFFFF, p[13] & 0xFFFF, p[14] & 0xFFFF};
        *key = fg_hash(FG_HASH_BASIS, w, 7);
        for (int k = 0; k < 3; k++) xs[k] = (float)at(4 * k), ys[k] = (float)at(4 * k + 1);
        return true;
    }
    case RTH_SHADED_TEX_TRI: {
        if (!need(19)) return false;
        const uint32_t w[8] = {tex_word(at(2), at(3)), tex_word(at(7), at(8)), tex_word(at(12), at(13)), 12,
                               p[15], p[16], p[17], p[18]};
        *key = fg_hash(FG_HASH_BASIS, w, 8);
        for (int k = 0; k < 3; k++) xs[k] = (float)at(5 * k), ys[k] = (float)at(5 * k + 1);
        return true;
    }
    case RTH_PROJECTED: {
        // 24 doubles fill words 0 to 47, eight doubles per vertex, and the four key words follow
        // them. The doubles are copied out because the payload is addressed as 32-bit words.
        if (!need(52)) return false;
        double v[24];
        std::memcpy(v, p, sizeof v);
        uint32_t w[8];
        for (int k = 0; k < 3; k++) {
            // Texture coordinates enter the key in steps of a sixteenth: 2.53 times 16 is 40.48,
            // stored as 40. Tiny differences between frames thus mostly give the same key.
            const double u = std::floor(16 * v[k * 8 + 3]), t = std::floor(16 * v[k * 8 + 4]);
            // The range test also fails for NaN, so only values that fit are converted to int32_t;
            // the others count as 0.
            const int32_t iu = std::fabs(u) < 1e9 ? (int32_t)u : 0, it = std::fabs(t) < 1e9 ? (int32_t)t : 0;
            w[k] = tex_word(iu, it);
            const double sx = v[k * 8] / v[k * 8 + 2], sy = v[k * 8 + 1] / v[k * 8 + 2];
            xs[k] = (float)sx, ys[k] = (float)sy;
        }
        w[3] = 28;
        w[4] = p[48], w[5] = p[49], w[6] = p[50], w[7] = p[51];
        *key = fg_hash(FG_HASH_BASIS, w, 8);
        return true;
    }
    default: return false;
    }
}

void add_raw(uint16_t op, const uint32_t* p, uint32_t len, uint32_t op_index) {
    // Zeroed first, so a triangle without a matching source keeps an all-zero key, view and proj.
    FgRawPrim r{};
    if (!draw_triangle(op, p, len, &r.draw_key, r.sx, r.sy)) return;
    // Precise positions are 16.16 fixed point, 98304 meaning 1.5. They replace the record's own
    // positions before the source is compared, so the comparison uses the finer values.
    if (s_fg_precise_valid)
        for (int k = 0; k < 3; k++) r.sx[k] = s_fg_precise[2 * k] / 65536.0f, r.sy[k] = s_fg_precise[2 * k + 1] / 65536.0f;
    if (s_fg_src_valid) {
        // A pending source is accepted only if all three vertices lie within 1.5 pixels on both
        // axes. With a source x of 100, a vertex at 101.5 matches and one at 101.6 rejects the
        // whole source.
        bool near = true;
        for (int k = 0; k < 3; k++)
            near = near && std::fabs((double)s_fg_src.screen[2 * k] - r.sx[k]) <= 1.5 &&
                   std::fabs((double)s_fg_src.screen[2 * k + 1] - r.sy[k]) <= 1.5;
        if (near) {
            std::memcpy(r.key, s_fg_src.key, sizeof r.key);
            for (int k = 0; k < 9; k++) r.view[k] = (float)s_fg_src.view[k];
            for (int k = 0; k < 3; k++) r.proj[k] = (float)s_fg_src.proj[k];
        }
    }
    // The drawing area is copied per triangle because later records may change it before fg_rotate
    // reads it.
    r.area[0] = s_area_x1, r.area[1] = s_area_y1, r.area[2] = s_area_x2, r.area[3] = s_area_y2;
    r.op_index = op_index;
    if (grow(&s_raw, &s_raw_cap, (uint64_t)s_raw_n + 1, RAW_FIRST)) s_raw[s_raw_n++] = r;
}

int find_rect(int px, int py) {
    for (int i = 0; i < s_fg_nbuf; i++) {
        const int* b = s_fg_buf[i];
        // Right and bottom edges are exclusive: a rectangle at x 0 with width 320 contains 319 but
        // not 320. Where rectangles overlap, the lowest index wins.
        if (px >= b[0] && px < b[0] + b[2] && py >= b[1] && py < b[1] + b[3]) return i;
    }
    return -1;
}

// Only counts and the valid flag are reset; the log and offset buffers keep their capacity for the
// next frame.
void clear_entry(FgHistoryEntry& e) {
    e.log_used = 0;
    e.op_count = 0;
    fg_prims_reset(&e.prims);
    e.valid = 0;
}

}  // namespace

void fg_restart_current(void) {
    FgHistoryEntry& e = s_fg_l[s_fg_cur];
    clear_entry(e);
    rp_slot_forget(s_fg_cur);
    // The state has to be captured before the record that opens the frame is replayed; fg_record
    // ensures this by restarting before it returns.
    fg_capture_state(e.start);
    s_raw_n = 0;
    drop_pending();
}

void fg_history_reset(void) {
    for (FgHistoryEntry& e : s_fg_l) clear_entry(e);
    rp_slots_forget();
    s_fg_cur = 2, s_fg_newer = 1, s_fg_older = -1;
    s_fg_cur_buf = -1;
    s_fg_nbuf = 0;
    s_fg_broken = s_fg_partial = false;
    fg_flip_reset();
    // Comes last because it works on the slot that s_fg_cur was just set to.
    fg_restart_current();
}

void fg_history_free(void) {
    for (FgHistoryEntry& e : s_fg_l) {
        std::free(e.log);
        std::free(e.offsets);
        std::free(e.op_map);
        fg_prims_free(&e.prims);
        // Zeroing the pointers and capacities together lets the next recording allocate from
        // scratch.
        std::memset(&e, 0, sizeof e);
    }
    std::free(s_raw);
    s_raw = nullptr;
    s_raw_n = s_raw_cap = 0;
    fg_history_reset();
}

// The returned pointer leads into the entry's own log, so it holds only until that log grows, is
// restarted or is freed. An index past the end gives null and leaves op untouched.
const uint8_t* fg_log_record(const FgHistoryEntry& e, uint32_t index, FgLogOp* op) {
    if (index >= e.op_count) return nullptr;
    const uint8_t* at = e.log + e.offsets[index];
    std::memcpy(op, at, sizeof *op);
    return at + sizeof *op;
}

void fg_rotate(void) {
    FgHistoryEntry& e = s_fg_l[s_fg_cur];
    e.valid = 1;
    if (s_fg_cur_buf >= 0) std::memcpy(e.rect, s_fg_buf[s_fg_cur_buf], sizeof e.rect);
    e.wide_w = g_wide_w, e.wide_off = g_wide_off, e.out_scale = s_out_scale;
    fg_prims_reset(&e.prims);
    // Asks for at least one element, so an empty frame also gets a map.
    if (!grow(&e.op_map, &e.map_cap, e.op_count ? e.op_count : 1, 1)) {
        e.valid = 0;
    } else {
        for (uint32_t i = 0; i < e.op_count; i++) e.op_map[i] = -1;
        const int dx = e.rect[0], dy = e.rect[1], w = e.rect[2], h = e.rect[3];
        for (uint32_t i = 0; i < s_raw_n && e.valid; i++) {
            const FgRawPrim& r = s_raw[i];
            // Drops triangles whose drawing area misses the shown rectangle. Area corners are
            // inclusive: for a rectangle at x 0 with width 320, an area starting at 319 stays and
            // one starting at 320 goes.
            if (!(r.area[2] >= dx && r.area[0] < dx + w && r.area[3] >= dy && r.area[1] < dy + h)) continue;
            FgPrim p{};
            p.op_index = r.op_index;
            // Areas are made relative to the shown rectangle so that the same scene gets the same
            // keys in either buffer: a top edge of 240 in a buffer at y 240 becomes 0, just as in
            // a buffer at y 0.
            const uint32_t rel[4] = {(uint32_t)(r.area[0] - dx), (uint32_t)(r.area[1] - dy), (uint32_t)(r.area[2] - dx),
                                     (uint32_t)(r.area[3] - dy)};
            p.prim_key = fg_hash(r.draw_key, rel, 4);
            p.view_key = fg_hash(FG_HASH_BASIS, rel, 4);
            // The cast through int32_t restores negative offsets, which rel holds as large
            // unsigned values.
            for (int k = 0; k < 4; k++) p.area[k] = (float)(int32_t)rel[k];
            std::memcpy(p.key, r.key, sizeof p.key);
            for (int k = 0; k < 3; k++) p.sx[k] = r.sx[k] - (float)dx, p.sy[k] = r.sy[k] - (float)dy;
            std::memcpy(p.view, r.view, sizeof p.view);
            std::memcpy(p.proj, r.proj, sizeof p.proj);
            const uint32_t index = e.prims.count;
            // One primitive that cannot be stored invalidates the whole frame, rather than leaving
            // a history entry with gaps.
            if (!fg_prims_add(&e.prims, &p)) {
                e.valid = 0;
                break;
            }
            if (r.op_index < e.op_count) e.op_map[r.op_index] = (int32_t)index;
        }
    }
    // A frame that was being recorded when a break was applied still takes its place in the
    // history, but marked unusable.
    if (s_fg_partial) {
        e.valid = 0;
        s_fg_partial = false;
    }
    s_fg_older = s_fg_newer;
    s_fg_newer = s_fg_cur;
    // While an interval runs, its pair is spared as well, which can use up all four slots: newer
    // 2, older 1 and a pair of 0 and 3 leave none. Without the pair at most two are taken, so the
    // second search succeeds.
    auto free_index = [](bool spare_pair) {
        for (int i = 0; i < FG_HISTORY; i++)
            if (i != s_fg_older && i != s_fg_newer && !(spare_pair && (i == s_fg_pa || i == s_fg_pb))) return i;
        return -1;
    };
    int next = free_index(s_fg_pending);
    if (next < 0) {
        fg_present_real();  // ends the interval, so the pair is free again
        next = free_index(false);
    }
    s_fg_cur = next;
    fg_restart_current();
}

int fg_rect_note(int x, int y, int w, int h) {
    for (int i = 0; i < s_fg_nbuf; i++) {
        int* b = s_fg_buf[i];
        // Rectangles are identified by their corner alone; a new size at a known corner updates
        // the entry in place.
        if (b[0] == x && b[1] == y) {
            b[2] = w, b[3] = h;
            return i;
        }
    }
    if (s_fg_nbuf == FG_MAX_RECTS) {
        // Dropping the oldest rectangle shifts the index of each remaining one, so the current
        // buffer index no longer holds and is cleared.
        std::memmove(s_fg_buf[0], s_fg_buf[1], sizeof s_fg_buf[0] * (FG_MAX_RECTS - 1));
        --s_fg_nbuf;
        s_fg_cur_buf = -1;
    }
    int* b = s_fg_buf[s_fg_nbuf];
    b[0] = x, b[1] = y, b[2] = w, b[3] = h;
    return s_fg_nbuf++;
}

void fg_apply_break(void) {
    if (!s_fg_broken) return;
    s_fg_broken = false;
    // Finished frames from before the break are invalidated at once. The one being recorded cannot
    // be yet, since fg_rotate sets its valid flag, so s_fg_partial carries the message there.
    for (int i = 0; i < FG_HISTORY; i++)
        if (i != s_fg_cur) s_fg_l[i].valid = 0;
    s_fg_partial = true;
    fg_flip_reset();
}

void fg_note_break(void) {
    if (!s_fg_on.load(std::memory_order_relaxed)) return;
    // A running interval is ended right away, while the break itself is only flagged and takes
    // effect in fg_apply_break.
    if (s_fg_pending) fg_present_real();
    s_fg_broken = true;
}

bool fg_record(const RenderThreadRecord* h, const void* payload) {
    const uint16_t op = h->opcode;
    const uint32_t* p = static_cast<const uint32_t*>(payload);
    if (op == RTH_FG_SOURCE) {
        // A payload that is too short is ignored, yet the record still counts as taken.
        if (h->payload_len >= sizeof s_fg_src) {
            std::memcpy(&s_fg_src, payload, sizeof s_fg_src);
            s_fg_src_valid = true;
            ++s_fg_src_seen;
        }
        return true;
    }
    if (op == RTH_PRESENT_VRAM || op == RTH_PRESENT_WIDE) return fg_flip(op, payload);
    if (!logged(op)) return false;
    if (is_draw(op) || (op == RTH_FILL && h->payload_len >= 8)) {
        // A fill is located by its own corner, a draw by the top left corner of the drawing area
        // rather than by its vertices.
        const int px = op == RTH_FILL ? (int32_t)p[0] : s_area_x1, py = op == RTH_FILL ? (int32_t)p[1] : s_area_y1;
        const int target = find_rect(px, py);
        // Drawing into a different shown buffer is what ends a frame. With no buffer known yet,
        // the recording so far is discarded instead of rotated. Targets outside the shown
        // rectangles leave the frame running. This precedes log_append so that the triggering
        // record becomes the first of the new frame.
        if (target >= 0 && target != s_fg_cur_buf) {
            if (s_fg_cur_buf >= 0) fg_rotate();
            else fg_restart_current();
            s_fg_cur_buf = target;
        }
    }
    const int64_t index = log_append(h, payload);
    // 28 bytes are a flag word and six coordinates; a flag of 0 cancels the pending positions.
    if (op == RTH_PRECISE && h->payload_len >= 28) {
        s_fg_precise_valid = p[0] != 0;
        std::memcpy(s_fg_precise, p + 1, sizeof s_fg_precise);
    }
    if (op >= RTH_FLAT_TRI && op <= RTH_SHADED_TEX_TRI ? true : op == RTH_PROJECTED) {
        // Without a log index there is no record for the primitive to refer to, so none is added.
        // The pending data is dropped either way, so it cannot attach to a later triangle.
        if (index >= 0) add_raw(op, p, h->payload_len, (uint32_t)index);
        drop_pending();
    }
    return false;
}

}  // namespace glr
