// A renderer table that records every call as a line of text and keeps VRAM reads and writes on the
// array it was initialised with. Tests install it with gr_install_table.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"

namespace rec {

// Provides renderer tables whose drawing and state-setting operations append a line of text to a
// shared log, so that tests can compare rendering as strings. A test calls install, which puts a
// table in place, resets the GPU and empties the log; the gr_* forwards then reach the functions
// here, and the test reads the log whole or by prefix. The log, the VRAM pointer and the draw area
// are function-local statics shared by every source file of a program, so a test clears the log
// itself between steps. Single-pixel reads and writes go straight to the VRAM array and are not
// logged.
inline std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}
// Returns a reference so that init can repoint it. It is null until init has run, and the pixel
// functions need it set.
inline uint16_t*& vram() {
    static uint16_t* v = nullptr;
    return v;
}
// Holds x1, y1, x2, y2 in that order, as set_area stores them and get_area hands them back.
inline int* area() {
    static int a[4] = {0, 0, 0, 0};
    return a;
}

// Takes printf arguments, whose types must match the format. A line longer than 255 characters is
// cut, not overrun.
inline void log(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    calls().emplace_back(buf);
}

// Calls whose text starts with the prefix.
inline std::vector<std::string> with_prefix(const std::string& prefix) {
    // The lines are copied, so the result stays valid after the log is cleared.
    std::vector<std::string> out;
    for (const auto& c : calls())
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

inline void init(uint16_t* v) {
    // The array is borrowed, not copied, and must live as long as pixels are read or written
    // through this table.
    vram() = v;
    log("init");
}
inline void set_scale(int f) { log("set_scale %d", f); }
// Stays 1 whatever set_scale was given, since a requested scale is only logged. The texture filter
// below likewise stays 0.
inline int scale() { return 1; }
inline void set_texture_filter(int on) { log("set_texture_filter %d", on); }
inline int texture_filter() { return 0; }
inline void set_semi(int e, int m) { log("semi %d %d", e, m); }
inline void set_mask(int s, int c) { log("mask %d %d", s, c); }
// Pads to five hex digits, so a window of 0 reads 00000; a larger value is not cut.
inline void set_tw(uint32_t w) { log("texture_window %05X", w); }
inline void set_mod(int r, int g, int b, int raw) { log("modulation %d %d %d %d", r, g, b, raw); }
// Logs the flag alone; the six coordinates do not show up in a test's expected text.
inline void set_precise(int v, int, int, int, int, int, int) { log("precise %d", v); }
// Three decimals keep the text predictable: 0.25 reads 0.250.
inline void set_persp(int v, float a, float b, float c) { log("perspective %d %.3f %.3f %.3f", v, a, b, c); }
inline void set_dither(int on) { log("dither %d", on); }
inline void fill(int x, int y, int w, int h, uint16_t c) { log("fill %d %d %d %d %04X", x, y, w, h, c); }
inline void copy(int sx, int sy, int dx, int dy, int w, int h) { log("copy %d %d %d %d %d %d", sx, sy, dx, dy, w, h); }
inline void flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    log("flat_tri %d,%d %d,%d %d,%d %04X", x0, y0, x1, y1, x2, y2, c);
}
inline void gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    log("gouraud_tri %d,%d,%04X %d,%d,%04X %d,%d,%04X", x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
inline void tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                    uint16_t cx, uint16_t cy, uint16_t tp) {
    log("tex_tri %d,%d,%d,%d %d,%d,%d,%d %d,%d,%d,%d clut %d,%d page %03X", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2,
        u2, v2, cx, cy, tp);
}
inline void shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                           int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t tp, int raw) {
    log("shaded_tex_tri %d,%d,%d,%d,%06X %d,%d,%d,%d,%06X %d,%d,%d,%d,%06X clut %d,%d page %03X raw %d", x0, y0, u0,
        v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
inline void flat_rect(int x, int y, int w, int h, uint16_t c) { log("flat_rect %d %d %d %d %04X", x, y, w, h, c); }
inline void tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    log("tex_rect %d %d %d %d uv %d,%d clut %d,%d page %03X", x, y, w, h, u, v, cx, cy, tp);
}
inline void tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                            uint16_t tp) {
    log("tex_rect_scaled %d %d %d %d uv %d,%d-%d,%d clut %d,%d page %03X", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
inline void line(int x0, int y0, int x1, int y1, uint16_t c) { log("line %d,%d %d,%d %04X", x0, y0, x1, y1, c); }
inline void shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    log("shaded_line %d,%d,%04X %d,%d,%04X", x0, y0, c0, x1, y1, c1);
}
// Serves both display slots. It writes no pixels and returns 0.
inline int render_display(uint32_t*, int, int, int, int, int) { return 0; }
// Coordinates wrap at 1024 by 512, as in vram_read. x 1027, y 4 lands on index 4 * 1024 + 3 =
// 4099, the same pixel as x 3, and x -1 lands on column 1023.
inline void vram_write(int x, int y, uint16_t c) { vram()[(y & 511) * 1024 + (x & 1023)] = c; }
inline uint16_t vram_read(int x, int y) { return vram()[(y & 511) * 1024 + (x & 1023)]; }
inline void transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    // Only the first pixel is logged, and the size test keeps an empty transfer from reading the
    // source at all.
    log("transfer_in %d %d %d %d first %04X", x, y, w, h, w * h > 0 ? src[0] : 0);
}
// Leaves the destination as it was, so a caller must not expect pixels from it.
inline void transfer_out(int, int, int, int, uint16_t*) {}
inline void set_area(int x1, int y1, int x2, int y2) {
    area()[0] = x1;
    area()[1] = y1;
    area()[2] = x2;
    area()[3] = y2;
    log("draw_area %d %d %d %d", x1, y1, x2, y2);
}
inline void get_area(int* x1, int* y1, int* x2, int* y2) {
    *x1 = area()[0];
    *y1 = area()[1];
    *x2 = area()[2];
    *y2 = area()[3];
}
inline void set_offset(int x, int y) { log("draw_offset %d %d", x, y); }
inline void upload_open(int open) { log("upload_open %d", open); }
// The colour parameter is 16 bits wide, so a caller's 0x18001 is logged as 8001.
inline void wide_clear_margins(int fb, int y, int h, uint16_t c, int f) { log("wide_clear_margins %d %d %d %04X %d", fb, y, h, c, f); }

// A table with the software backend's shape (slots 12 and 41-43 empty) and one with every slot.
inline const GrBackend& table() {
    // Filled by position, so the entries must follow the member order of GrBackend. The null after
    // set_persp is slot 12, and the eleven at the end are slots 33 to 43, wide operations
    // included.
    static const GrBackend t = {
        "recording", init, set_scale, scale, set_texture_filter, texture_filter, set_semi, set_mask, set_tw, set_mod,
        set_precise, set_persp, nullptr, fill, copy, flat_tri, gouraud_tri, tex_tri, shaded_tex_tri, flat_rect,
        tex_rect, tex_rect_scaled, line, shaded_line, render_display, render_display, vram_write, vram_read,
        transfer_in, transfer_out, set_area, get_area, set_offset, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return t;
}

inline const GrBackend& table_with_upload_open() {
    static GrBackend t = [] {
        // Starts from a copy, so the plain table keeps its empty slots and tests can compare both
        // behaviours.
        GrBackend b = table();
        b.set_dither = set_dither;
        b.vram_upload_open = upload_open;
        b.wide_clear_margins = wide_clear_margins;
        return b;
    }();
    return t;
}

// Installs the table, resets the GPU (VRAM cleared) and forgets the reset's calls.
inline void install(const GrBackend& t = table()) {
    // The table goes in before the reset so that the reset's renderer calls, init among them,
    // arrive here and set the VRAM pointer. The log is cleared last, or those calls would precede
    // the test's own. Only the address is passed, so the table must outlive its use.
    gr_install_table(&t, GR_KIND_SOFTWARE);
    gpu_init();
    calls().clear();
}

}  // namespace rec
