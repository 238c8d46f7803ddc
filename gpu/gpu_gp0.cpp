// GP0: the port state machine, command assembly, and the non-drawing commands (fills, copies,
// transfers, environment).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gr_backend.h"
#include "gpu/vram_dirty.h"
#include "gpu/widescreen_hooks.h"

namespace gpu_core {

namespace {

constexpr uint32_t kExecPhaseGpu = 4;
// Must be negative, since callers recognise a polyline by a count below zero, and must fit the
// table's int8_t.
constexpr int kPolyline = -1;

// Staging area for one upload, packed row after row. It holds all of VRAM because a transfer can
// be as large as 1024 by 512. It is shared, so each commit overwrites the previous contents.
uint16_t vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// Words per command (including the command word); -1 open-ended polyline. Every byte is a command:
// those the console does nothing with (03-1E, E0, E7-FF) take their one word.
constexpr int word_count(uint8_t c) {
    if (c <= 0x01) return 1;
    if (c == 0x02) return 3;
    if (c <= 0x1F) return 1;
    if (c < 0x40) {
        const bool quad = c & 0x08, tex = c & 0x04, shaded = c & 0x10;
        const int verts = quad ? 4 : 3;
        // The first colour is part of the command word, so shading adds one word fewer than there
        // are vertices. 0x2C gives 1 + 4 * 2 = 9, and 0x3C gives 1 + 4 * 2 + 3 = 12, the longest
        // fixed length.
        return 1 + verts * (1 + (tex ? 1 : 0)) + (shaded ? verts - 1 : 0);
    }
    if (c < 0x60) {
        if (c & 0x08) return kPolyline;
        return (c & 0x10) ? 4 : 3;
    }
    if (c < 0x80) {
        const int size = (c >> 3) & 3;  // 0 given size, 1 dot, 2 8x8, 3 16x16
        // Command and position make two words, to which a texture word and a size word may be
        // added: 0x64 takes 4, 0x7C takes 3 and 0x68 takes 2.
        return 2 + ((c & 0x04) ? 1 : 0) + (size == 0 ? 1 : 0);
    }
    if (c < 0xA0) return 4;
    if (c < 0xE0) return 3;
    return 1;
}

// Filled at compile time, so finding a length while words stream in is a single array read.
struct WordCountTable {
    int8_t n[256];
    constexpr WordCountTable() : n() {
        for (int i = 0; i < 256; ++i) n[i] = (int8_t)word_count((uint8_t)i);
    }
};
constexpr WordCountTable kWordCounts;

inline void note_row(uint32_t row) {
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((int)row);
}

// One uploaded pixel; returns false when the rectangle is complete.
inline bool upload_pixel(uint16_t pixel) {
    // Uploads wrap at the edges of VRAM: a column that would be 1026 lands in column 2.
    const uint32_t x = ((uint32_t)g.vram_write_x + g.vram_write_col) & 1023u;
    const uint32_t y = ((uint32_t)g.vram_write_y + g.vram_write_row) & 511u;
    bool skip = false;
    // With mask checking on, a pixel whose stored bit 15 is set is left alone. The cursor below
    // still advances, so the pixels after it keep their places.
    if (g.check_mask_bit) skip = (gr_vram_read((int)x, (int)y) & 0x8000) != 0;
    if (!skip) {
        vram[y * GPU_VRAM_WIDTH + x] = g.set_mask_bit ? (uint16_t)(pixel | 0x8000) : pixel;
        note_row(y);
    }
    if (++g.vram_write_col >= g.vram_write_w) {
        g.vram_write_col = 0;
        if (++g.vram_write_row >= g.vram_write_h) return false;
    }
    return true;
}

// Each word holds two pixels, low half first. When the pixel count is odd the last word's low half
// completes the rectangle and its high half is discarded. The returns keep the commit from running
// twice for one upload.
void upload_word(uint32_t word) {
    diag_upload_word(word);
    if (!upload_pixel((uint16_t)word)) {
        gp0_commit_cpu_to_vram();
        return;
    }
    if (!upload_pixel((uint16_t)(word >> 16))) {
        gp0_commit_cpu_to_vram();
        return;
    }
    if (--g.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

inline int abs32(int v) { return v < 0 ? -v : v; }

void polyline_flat(uint32_t word) {
    // The end marker is recognised by the top four bits of each half, so 0x55555555 matches, and
    // so does any word of the form 0x5xxx5xxx. It counts only after two vertices; before that the
    // same word is taken as a position.
    if ((word & 0xF000F000u) == 0x50005000u && g.polyline_has_prev >= 2) {
        g.gp0_state = GP0_IDLE;
        return;
    }
    int32_t x, y;
    parse_vertex(word, &x, &y);
    x += g.draw_offset_x;
    y += g.draw_offset_y;
    if (g.polyline_has_prev > 0 && abs32(x - g.polyline_prev_x) <= 1023 && abs32(y - g.polyline_prev_y) <= 511)
        gr_draw_line(g.polyline_prev_x, g.polyline_prev_y, x, y, g.polyline_color);
    // An oversized segment is not drawn, but its end point still becomes the start of the next
    // one. The vertex count stops at 2 because nothing beyond "at least two" is needed.
    g.polyline_prev_x = x;
    g.polyline_prev_y = y;
    if (g.polyline_has_prev < 2) ++g.polyline_has_prev;
}

// Colours and vertices alternate, and polyline_has_prev says which comes next: 0 first vertex, 1
// colour, 2 vertex that draws a segment, 3 colour or end marker. A line of two points thus runs
// vertex, colour, vertex, marker. The marker is accepted only in a colour's place and after at
// least one full segment.
void polyline_shaded(uint32_t word) {
    switch (g.polyline_has_prev) {
        case 0: {
            int32_t x, y;
            parse_vertex(word, &x, &y);
            g.polyline_prev_x = x + g.draw_offset_x;
            g.polyline_prev_y = y + g.draw_offset_y;
            g.polyline_prev_c = g.polyline_color;
            g.polyline_has_prev = 1;
            break;
        }
        case 1:
            g.polyline_color = color15(word);
            g.polyline_has_prev = 2;
            break;
        case 2: {
            int32_t x, y;
            parse_vertex(word, &x, &y);
            x += g.draw_offset_x;
            y += g.draw_offset_y;
            if (abs32(x - g.polyline_prev_x) <= 1023 && abs32(y - g.polyline_prev_y) <= 511)
                gr_draw_shaded_line(g.polyline_prev_x, g.polyline_prev_y, g.polyline_prev_c, x, y, g.polyline_color);
            g.polyline_prev_x = x;
            g.polyline_prev_y = y;
            // The end colour becomes the next segment's start colour before a new colour word
            // overwrites polyline_color.
            g.polyline_prev_c = g.polyline_color;
            g.polyline_has_prev = 3;
            break;
        }
        default:
            if ((word & 0xF000F000u) == 0x50005000u) {
                g.gp0_state = GP0_IDLE;
            } else {
                g.polyline_color = color15(word);
                g.polyline_has_prev = 2;
            }
            break;
    }
}

void start_command(uint32_t word) {
    const uint8_t cmd = (uint8_t)(word >> 24);
    const int n = kWordCounts.n[cmd];
    // Latched at the first word, because gp0_next_source_addr can move on with each later word
    // while drawing code needs the address of the command itself.
    g.gp0_cmd_source_addr = g.gp0_next_source_addr;
    // A polyline has no known length, so it bypasses the command buffer and gp0_execute_command.
    // That is why its draw and opcode counts are added here.
    if (n < 0) {
        g.polyline_semi_trans = (word >> 25) & 1;
        g.polyline_color = g.polyline_prev_c = color15(word);
        g.polyline_has_prev = 0;
        gr_set_semi_transparency(g.polyline_semi_trans, g.semi_transparency);
        g.gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_FLAT;
        ++counters.draw;
        ++counters.gp0_opcode_count[cmd];
        return;
    }
    g.gp0_cmd_buf[0] = word;
    // One-word commands run at once and the state is not changed first, so the port stays idle
    // unless the executor itself changes it.
    if (n == 1) {
        g.gp0_words_collected = g.gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    g.gp0_state = GP0_COLLECTING;
    g.gp0_words_collected = 1;
    g.gp0_words_needed = n;
}

// ---- executors ----

// A VRAM transfer's position and size words; a size of 0 stands for the whole width (1024) or height (512).
struct TransferRect {
    uint32_t x, y, w, h;
};

TransferRect transfer_rect(uint32_t position, uint32_t size) {
    TransferRect r{position & 0x3FF, (position >> 16) & 0x1FF, size & 0x3FF, (size >> 16) & 0x1FF};
    if (r.w == 0) r.w = 1024;
    if (r.h == 0) r.h = 512;
    return r;
}

void exec_fill_rect() {
    const uint32_t w1 = g.gp0_cmd_buf[1], w2 = g.gp0_cmd_buf[2];
    // Fills work in 16-pixel columns: x rounds down and the width rounds up, so x 0x13 becomes
    // 0x10 and width 17 becomes 32. A size of 0 stays 0 here, unlike in transfer_rect.
    const int x = (int)(w1 & 0x3F0);
    const int y = (int)((w1 >> 16) & 0x1FF);
    const int w = (int)(((w2 & 0x3FF) + 15) & ~15u);
    const int h = (int)((w2 >> 16) & 0x1FF);
    gr_fill_rect(x, y, w, h, color15(g.gp0_cmd_buf[0]));
    if (ws_mode == 2) ws_nw_fill_clear(x, y, h, color15(g.gp0_cmd_buf[0]));
    gpu_nb::timeline(gpu_nb::TL_FILL, y << 16 | x, h << 16 | w);
}

void exec_copy() {
    // The size is the fourth word; the third is the destination, which is masked to VRAM's range
    // like the source.
    const TransferRect src = transfer_rect(g.gp0_cmd_buf[1], g.gp0_cmd_buf[3]);
    const uint32_t d = g.gp0_cmd_buf[2];
    gr_copy_rect((int)src.x, (int)src.y, (int)(d & 0x3FF), (int)((d >> 16) & 0x1FF), (int)src.w, (int)src.h);
}

void exec_upload_start() {
    const TransferRect r = transfer_rect(g.gp0_cmd_buf[1], g.gp0_cmd_buf[2]);
    g.vram_write_x = (uint16_t)r.x;
    g.vram_write_y = (uint16_t)r.y;
    g.vram_write_w = (uint16_t)r.w;
    g.vram_write_h = (uint16_t)r.h;
    // The backend is told of the rectangle before the first pixel is written to it.
    gr_vram_upload_begin(g.vram_write_x, g.vram_write_y, (int)r.w, (int)r.h);
    diag_upload_open(g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h);
    g.vram_write_col = g.vram_write_row = 0;
    // Rounds up to whole words: 3 pixels need 2 words.
    g.vram_write_remaining = (r.w * r.h + 1) / 2;
    // From here on GP0 words are pixels, not commands, until gp0_commit_cpu_to_vram returns the
    // port to idle.
    g.gp0_state = GP0_CPU_TO_VRAM;
}

void exec_read_start() {
    const TransferRect r = transfer_rect(g.gp0_cmd_buf[1], g.gp0_cmd_buf[2]);
    g.vram_read_x = (uint16_t)r.x;
    g.vram_read_y = (uint16_t)r.y;
    g.vram_read_w = (uint16_t)r.w;
    g.vram_read_h = (uint16_t)r.h;
    diag_read_open(g.vram_read_x, g.vram_read_y, g.vram_read_w, g.vram_read_h);
    // Only the read cursor and its active flag are set. The GP0 state is left alone, so the port
    // can go on accepting commands.
    g.vram_read_col = g.vram_read_row = 0;
    g.vram_read_active = 1;
}

void exec_draw_mode(uint32_t w) {
    g.texpage_x = (int32_t)(w & 0xF);
    g.texpage_y = (int32_t)((w >> 4) & 1);
    g.semi_transparency = (int32_t)((w >> 5) & 3);
    g.texpage_colors = (int32_t)((w >> 7) & 3);
    g.dither_enabled = (int32_t)((w >> 9) & 1);
    gr_set_dither(g.dither_enabled);
    g.draw_to_display = (int32_t)((w >> 10) & 1);
    // Bit 11 sets the disable flag only while the allow bit is held in the same field. The allow
    // bit itself is carried over unchanged, and a previous disable flag is replaced.
    const int32_t allowed = g.texture_disable & kTextureDisableAllowed;
    g.texture_disable = allowed | (allowed && (w >> 11) & 1 ? 1 : 0);
}

// GP0 1F: the GPU's interrupt, held in GPUSTAT bit 24 until GP1 02 acknowledges it.
void exec_irq_request() {
    // The flag acts as a latch: a second request while the first is unacknowledged raises no new
    // interrupt.
    if (g.irq1_flag) return;
    g.irq1_flag = 1;
    gpu_nb::irq_raise(1, 0);
}

void exec_draw_area(uint32_t w, bool top_left) {
    if (top_left) {
        g.draw_area_left = (int32_t)(w & 0x3FF);
        g.draw_area_top = (int32_t)((w >> 10) & 0x3FF);
    } else {
        g.draw_area_right = (int32_t)(w & 0x3FF);
        g.draw_area_bottom = (int32_t)((w >> 10) & 0x3FF);
    }
    // The two corners arrive as separate commands, so after the first one the area pairs a new
    // corner with an old one. The hooks and the backend see that mixed state too.
    split_trace_note_draw_area();
    gr_set_draw_area(g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom);
    ws_nw_sync_target();
    if (top_left) gpu_nb::timeline(gpu_nb::TL_DRAW_AREA, g.draw_area_left, g.draw_area_top);
}

void exec_draw_offset(uint32_t w) {
    g.draw_offset_x = sext11(w);
    g.draw_offset_y = sext11(w >> 11);
    // Gathers the range of y offsets and the number of offset commands for the statistics.
    if (g.draw_offset_y < doff_this.min_y) doff_this.min_y = g.draw_offset_y;
    if (g.draw_offset_y > doff_this.max_y) doff_this.max_y = g.draw_offset_y;
    ++doff_this.count;
    gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
}

}  // namespace

[[noreturn]] void fatal_command(const char* fmt, uint32_t command, uint32_t word) {
    char text[kFatalTextBytes];
    // The format may consume at most two unsigned values, command then word. Longer text is cut to
    // the buffer size.
    std::snprintf(text, sizeof(text), fmt, (unsigned)command, (unsigned)word);
    gpu_nb::fatal(text);
}

void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *y = sext11(word >> 16);
    bool wide_x = false;
    if (g_bg2d_host_size != 0) {
        // Wide packets use all 16 bits of x as a signed value, while y keeps 11 bits in every
        // case. A low half of 0x0500 is 1280 when wide but -768 as an 11-bit coordinate.
        wide_x = ws_bg2d_host_packet() != 0 ||
                 (ws_mode == 2 && !gpu_ws_present_native_43() && ws_tagged_world_primitive());
    }
    *x = wide_x ? (int32_t)(int16_t)(word & 0xFFFF) : sext11(word);
}

void gp0_commit_cpu_to_vram() {
    const uint32_t x = g.vram_write_x, y = g.vram_write_y, w = g.vram_write_w, h = g.vram_write_h;
    uint16_t* dst = vram_write_pixels;
    // The rectangle is read back from vram with the same wrapping as the upload. Pixels skipped by
    // the mask test therefore reach the backend with their old values, and the backend gets one
    // contiguous block.
    for (uint32_t r = 0; r < h; ++r) {
        const uint16_t* row = vram + ((y + r) & 511u) * GPU_VRAM_WIDTH;
        for (uint32_t c = 0; c < w; ++c) *dst++ = row[(x + c) & 1023u];
    }
    gr_vram_upload_commit((int)x, (int)y, (int)w, (int)h, vram_write_pixels);
    // In 24-bit display mode, uploads at least 256 wide extend the recorded right edge, clamped to
    // 1024. Nothing is recorded while the present hold is still counting.
    if ((g.display_depth & 1) && w >= 256 && g.d24_present_hold <= 0) {
        const int32_t right = (int32_t)(x + w < 1024 ? x + w : 1024);
        if (right > g.d24_upload_x1) g.d24_upload_x1 = right;
    }
    g.gp0_state = GP0_IDLE;
    g.vram_write_remaining = 0;
    diag_upload_close();
    gpu_nb::text_xlate_upload((int)x, (int)y, (int)w, (int)h);
}

void split_trace_note_draw_area() {
    if (g.display_depth & 1 || g.display_disabled) return;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    const int w = di.width, h = di.height;
    // Split screens are looked for only on an even width of at least 256, a height of at least 128
    // and a display lying wholly within VRAM.
    if (w < 256 || (w & 1) || h <= 127 || di.x + w > 1024 || di.y + h > 512) return;
    const int left = g.draw_area_left, right = g.draw_area_right;
    if (!(right > left) || !(g.draw_area_bottom > g.draw_area_top)) return;
    const int t = w < 288 ? 8 : w / 32;
    const int mid = di.x + w / 2;
    // A new display size discards both marks, since halves seen at the old size say nothing about
    // the new one.
    if (split_trace_this.display_w != (uint16_t)w || split_trace_this.display_h != (uint16_t)h) {
        split_trace_this.left_seen = split_trace_this.right_seen = 0;
        split_trace_this.display_w = (uint16_t)w;
        split_trace_this.display_h = (uint16_t)h;
    }
    // For a 320-wide display at x 0 the tolerance is 10 and the middle 160. The left half needs a
    // left edge up to 10 and a right edge of 149 to 169; the right half needs a left edge of 150
    // to 170 and a right edge of at least 309.
    if (left <= di.x + t && right >= mid - 1 - t && right <= mid + t - 1) split_trace_this.left_seen = 1;
    if (left >= mid - t && left <= mid + t && right >= di.x + w - 1 - t) split_trace_this.right_seen = 1;
}

void gp0_execute_command() {
    const uint8_t cmd = (uint8_t)(g.gp0_cmd_buf[0] >> 24);
    ++counters.gp0_opcode_count[cmd];
    // Most packets are drawing commands with the widescreen engine off: no packet view, no shared UI
    // copy, straight to the draw.
    if (cmd >= 0x20 && cmd <= 0x7F && ws_mode == 0 && g_bg2d_host_size == 0) {
        ++counters.draw;
        // start_command diverts polylines before they get this far, so one arriving here means the
        // buffer was filled some other way.
        if (kWordCounts.n[cmd] < 0)
            fatal_command("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", cmd, g.gp0_cmd_buf[0]);
        gp0_dispatch_draw(cmd);
        return;
    }
    // Runs before the command is counted by class or dispatched, so the drawing hooks can rely on
    // the view of the current packet.
    if (ws_mode == 2 || g_bg2d_host_size != 0) ws_gp0_packet_view(cmd);
    if (cmd <= 0x01)
        ++counters.nop;
    else if (cmd == 0x02)
        ++counters.fill;
    else if (cmd >= 0x80 && cmd <= 0xDF)
        ++counters.copy;
    else if (cmd >= 0xE1 && cmd <= 0xE6)
        ++counters.env;
    else if (cmd >= 0x20 && cmd <= 0x7F)
        ++counters.draw;
    // A shared UI item is dispatched twice, with ws_shared_ui_copy telling the hooks which copy is
    // being drawn. It must return to -1 afterwards, or later packets would look like a second
    // copy. The counters above are outside the loop, so the item counts once.
    if (ws_mode == 1 && ws_gp0_shared_ui_item(cmd)) {
        for (int copy = 0; copy < 2; ++copy) {
            ws_shared_ui_copy = copy;
            gp0_dispatch_command(cmd);
        }
        ws_shared_ui_copy = -1;
        return;
    }
    gp0_dispatch_command(cmd);
}

// Does no counting of its own, which lets the caller run the same buffered command twice.
void gp0_dispatch_command(uint8_t cmd) {
    const uint32_t w0 = g.gp0_cmd_buf[0];
    if (cmd >= 0x20 && cmd <= 0x7F) {
        const int n = kWordCounts.n[cmd];
        if (n < 0) fatal_command("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", cmd, w0);
        gp0_dispatch_draw(cmd);
        return;
    }
    switch (cmd) {
        case 0x02: exec_fill_rect(); return;
        case 0x1F: exec_irq_request(); return;
        case 0xE1: exec_draw_mode(w0); return;
        case 0xE2:
            g.texture_window_value = (int32_t)(w0 & 0xFFFFF);
            gr_set_texture_window((uint32_t)g.texture_window_value);
            return;
        case 0xE3: exec_draw_area(w0, true); return;
        case 0xE4: exec_draw_area(w0, false); return;
        case 0xE5: exec_draw_offset(w0); return;
        case 0xE6:
            // Both bits are kept here as well as in the backend because upload_pixel applies them
            // itself.
            g.set_mask_bit = (int32_t)(w0 & 1);
            g.check_mask_bit = (int32_t)((w0 >> 1) & 1);
            gr_set_mask_bits(g.set_mask_bit, g.check_mask_bit);
            return;
        default: break;
    }
    if (cmd >= 0x80 && cmd <= 0x9F)
        exec_copy();
    else if (cmd >= 0xA0 && cmd <= 0xBF)
        exec_upload_start();
    else if (cmd >= 0xC0 && cmd <= 0xDF)
        exec_read_start();
    // 00-01, 03-1E, E0, E7-FF: nothing
}

namespace {
// A GP0 word past the collecting fast path: a command's first or last word, upload data, polylines.
__attribute__((noinline)) void gp0_write_word(uint32_t word) {
    const uint32_t prev_phase = gpu_nb::exec_phase_swap(kExecPhaseGpu);
    switch (g.gp0_state) {
        case GP0_COLLECTING:
            // The mask keeps the index inside the buffer and relies on kCmdBufWords being a power
            // of two.
            g.gp0_cmd_buf[g.gp0_words_collected & (kCmdBufWords - 1)] = word;
            if (++g.gp0_words_collected >= g.gp0_words_needed) {
                // The port goes idle before the command runs, not after: an upload command sets
                // GP0_CPU_TO_VRAM while executing, and a later reset would lose it.
                g.gp0_state = GP0_IDLE;
                gp0_execute_command();
            }
            break;
        case GP0_CPU_TO_VRAM: upload_word(word); break;
        case GP0_POLYLINE_FLAT: polyline_flat(word); break;
        case GP0_POLYLINE_SHADED: polyline_shaded(word); break;
        default: start_command(word); break;
    }
    gpu_nb::exec_phase_restore(prev_phase);
}
}  // namespace

}  // namespace gpu_core

namespace gpu_nb {
[[noreturn]] void fatal(const char* text) {
    psx_fatal_halt(text);
}
}  // namespace gpu_nb

using namespace gpu_core;

extern "C" {

// Returns -1 for polylines, so a caller must not use the result as a length without checking it.
int gp0_command_word_count(uint8_t command) { return kWordCounts.n[command]; }
int gpu_gp0_command_word_count(uint32_t command) { return kWordCounts.n[command & 0xFF]; }

// Set this before writing a word: start_command copies it as the address of the command that word
// opens.
void gpu_set_gp0_source(uint32_t guest_addr) { g.gp0_next_source_addr = guest_addr; }

void gpu_write_gp0(uint32_t word) {
    ++counters.gp0_write_count;
    // A command's parameter word that does not complete it is only stored: it calls nothing, so it
    // needs no phase mark and no saved registers (most words of a display list are these).
    if (g.gp0_state == GP0_COLLECTING && g.gp0_words_collected + 1 < g.gp0_words_needed) {
        // Skips the word that would complete the command, which has to go through gp0_write_word
        // to be executed.
        g.gp0_cmd_buf[g.gp0_words_collected++ & (kCmdBufWords - 1)] = word;
        return;
    }
    gp0_write_word(word);
}

// A whole command found in the run (or the rest of the one being collected) goes to the buffer at
// once and executes, with the same counts, source addresses and state the word-by-word path leaves.
uint32_t gpu_write_gp0_run(const uint32_t* words, uint32_t count, uint32_t first_addr) {
    // Returns how many words were consumed, so the caller must advance by that amount and call
    // again until the run is used up.
    if (count == 0) return 0;
    uint32_t have = 0, need = 0;
    if (g.gp0_state == GP0_IDLE) {
        const int n = kWordCounts.n[words[0] >> 24];
        if (n > 1) need = (uint32_t)n;
    } else if (g.gp0_state == GP0_COLLECTING) {
        have = (uint32_t)g.gp0_words_collected;
        need = (uint32_t)g.gp0_words_needed;
    }
    // One-word commands, polylines and upload data leave need at 0 and go through the single-word
    // path, as does a command whose end lies beyond this run.
    if (need <= have || need - have > count || need > (uint32_t)kCmdBufWords) {
        g.gp0_next_source_addr = first_addr;
        gpu_write_gp0(words[0]);
        return 1;
    }
    const uint32_t take = need - have;
    // A command begun in an earlier run keeps the address latched then; first_addr would point
    // into its middle.
    if (have == 0) g.gp0_cmd_source_addr = first_addr;
    std::memcpy(&g.gp0_cmd_buf[have], words, take * sizeof(uint32_t));
    counters.gp0_write_count += take;
    g.gp0_words_collected = g.gp0_words_needed = (int32_t)need;
    // Leaves the address of the last word taken: 9 words from 0x1000 end at 0x1020.
    g.gp0_next_source_addr = first_addr + 4 * (take - 1);
    g.gp0_state = GP0_IDLE;
    const uint32_t prev_phase = gpu_nb::exec_phase_swap(kExecPhaseGpu);
    gp0_execute_command();
    gpu_nb::exec_phase_restore(prev_phase);
    return take;
}

uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    // Coordinates outside VRAM read as 0 and do not wrap, unlike uploads.
    if (x < GPU_VRAM_WIDTH && y < GPU_VRAM_HEIGHT) return gr_vram_read((int)x, (int)y);
    return 0;
}

// The ring functions keep no history: they report an empty ring and write no words to the dump
// buffer. The maximum of 12 equals the longest fixed-length command in the table. Either pointer
// of the frame span may be null.
void gpu_gp0_ring_set_frozen(int) {}
uint32_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_dump_frame(uint32_t*, uint32_t) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
    if (first) *first = 0;
    if (last) *last = 0;
}

}  // extern "C"
