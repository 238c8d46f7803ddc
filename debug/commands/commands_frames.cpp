// Command families: frame history and RAM windows; screenshots and the display ring; the parity,
// device, fingerprint and frame-access traces; the event ring.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/hooks/frame_hooks.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/recorders/device_trace.h"
#include "debug/recorders/event_ring.h"
#include "debug/recorders/frame_recording.h"
#include "debug/recorders/hot_hooks.h"
#include "debug/recorders/present_shot.h"
#include "debug/recorders/wide_png.h"
#include "debug/reports/report_file.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/osd/osd.h"
#include "host/present/png_writer.h"
#include "host/present/video_state.h"

extern "C" {
// Answers commands about recorded frames, pictures and traces. The frame commands look records up
// by number in ring buffers and report a frame that has been overwritten as missing. The picture
// commands get pixels from live VRAM, from the renderer or from a saved ring entry, reduce them to
// RGB bytes and write them to a path that client_path has settled. The trace commands clamp a
// count, size a buffer from it and print the records that pass their filters. An error reply ends
// a command, so a request gets either one error or one result.
void gl_renderer_sync_cpu(void) __attribute__((weak));
// These functions are weak: if nothing in the program defines one, its address is null. Each use
// therefore tests the pointer before the call.
void gl_renderer_render_thread_sync(const char* label) __attribute__((weak));
int ws_nw_extra(void) __attribute__((weak));
int ws_present_width(void) __attribute__((weak));
}

namespace debug_server::cmd {
namespace {

constexpr size_t kPathMax = 512;

// Returns zeroed memory, or null when there is not enough. It does not throw on exhaustion, so
// callers test the pointer and can answer the client with an error.
template <typename T>
std::unique_ptr<T[]> alloc(size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Does nothing when no renderer supplies the function. Commands that read VRAM on the CPU side
// call it first.
void sync_cpu_vram() {
    if (gl_renderer_sync_cpu) gl_renderer_sync_cpu();
}


// Drops the top byte and stores red, green, blue: 0xFF102030 becomes 10 20 30. The result is null
// if the allocation fails, and callers must test for that.
std::unique_ptr<uint8_t[]> argb_to_rgb(const uint32_t* argb, size_t n) {
    auto rgb = alloc<uint8_t>(n * 3);
    if (!rgb) return rgb;
    for (size_t i = 0; i < n; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(argb[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(argb[i]);
    }
    return rgb;
}

// The display description's picture through the GPU's display-pixel conversion.
const char* write_display_png(const char* path, const GpuDisplayInfo& d, unsigned w, unsigned h) {
    auto rgb = alloc<uint8_t>(static_cast<size_t>(w) * h * 3);
    if (!rgb) return "alloc failed";
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint32_t p = gpu_display_pixel_argb(&d, static_cast<int>(x), static_cast<int>(y));
            // Three bytes per pixel, rows without padding: in a picture 320 wide, pixel (2, 1)
            // starts at byte 966. The cast keeps the product in size_t.
            uint8_t* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
        }
    // Null means success and text means an error message, which is why callers write "if (const
    // char* err = ...)".
    return write_png_file(path, rgb.get(), w, h);
}

// The size test matters as well as the flag: the callers turn width and height into unsigned
// numbers and allocate from them.
bool display_visible(const GpuDisplayInfo& d) { return !d.disabled && d.width > 0 && d.height > 0; }

// The pointer test must stay before the call, since the function is weak.
bool wide_engaged() { return gr_wide_supported() && ws_nw_extra && ws_nw_extra() > 0; }

}  // namespace

// ---- frame history ----

void history(int id, const char*) {
    uint64_t count = debug_history_count();
    // Frames are numbered from 0, so the newest is count - 1 and the oldest held is count minus
    // the ring size, or 0 until the ring has filled. With a count of 0 both numbers are sent as 0,
    // so a client must look at count first.
    uint64_t oldest = count > DEBUG_FRAME_HISTORY ? count - DEBUG_FRAME_HISTORY : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          static_cast<unsigned long long>(count), static_cast<unsigned long long>(oldest),
                          static_cast<unsigned long long>(count ? count - 1 : 0));
}

void get_frame(int id, const char* line) {
    long f = -1;
    if (!arg_int(line, "frame", &f) || f < 0) return send_error(id, "missing frame");
    // Tells two failures apart: a record that does not match the request, and a frame that is not
    // held.
    int mismatch = 0;
    const FrameHistoryRecord* r = debug_frame_find(static_cast<uint64_t>(f), &mismatch);
    if (!r) return send_error(id, mismatch ? "frame record mismatch" : "frame not in buffer");
    auto buf = alloc<char>(8192);
    if (!buf) return send_error(id, "alloc failed");
    size_t pos = static_cast<size_t>(std::snprintf(
        buf.get(), 8192,
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
        "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,"
        "\"disabled\":%d},\"pad_buttons\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
        "\"total_dispatches\":%llu,\"last_func\":\"%s\",\"gpr\":",
        id, r->frame, r->verify, r->diff_count, r->sr, r->cause, r->epc, r->i_stat, r->i_mask, r->disp_x, r->disp_y, r->disp_w,
        r->disp_h, r->disp_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl, r->dispatch_count,
        static_cast<unsigned long long>(r->total_dispatches), r->last_func));
    // The printed head ends with the "gpr" key. This call appends the 32 registers as its value
    // and moves pos forward for the closing brace.
    append_word_array(buf.get(), 8192, &pos, r->gpr, 32);
    std::snprintf(buf.get() + pos, 8192 - pos, "}");
    debug_server_send_line(buf.get());
}

namespace {

// "start" and "end" of the range commands; false with the error sent.
bool frame_window(int id, const char* line, long* start, long* end) {
    // Negative numbers are refused here, so the subtraction below cannot overflow.
    if (!arg_int(line, "start", start) || !arg_int(line, "end", end) || *start < 0 || *end < 0) {
        send_error(id, "missing start/end");
        return false;
    }
    // Both ends are included, so a difference of 199 is 200 frames: 100 to 299 passes, 100 to 300
    // does not. An end before the start passes too and gives an empty list.
    if (*end - *start > 199) {
        send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

}  // namespace

namespace {

// One list entry per frame from "start" to "end": `row` writes a recorded frame, `missing` (a format
// given the separator and the frame number, which it may leave out) the rest.
template <typename Row>
void frame_rows(int id, const char* line, size_t cap, const char* key, Row row, const char* missing) {
    long start = 0, end = 0;
    if (!frame_window(id, line, &start, &end)) return;
    // The frame_window limit of 200 rows is what makes a fixed cap workable; the cap must grow if
    // that limit does.
    auto buf = alloc<char>(cap);
    if (!buf) return send_error(id, "alloc failed");
    size_t pos = static_cast<size_t>(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"%s\":[", id, key));
    // Counted from the start: a window ending at the largest number must not step past it.
    for (long k = 0; k <= end - start; ++k) {
        const long f = start + k;
        const FrameHistoryRecord* r = debug_frame_find(static_cast<uint64_t>(f), nullptr);
        const char* sep = f == start ? "" : ",";
        // The row function returns the length it wrote, which moves pos on. The missing format
        // gets the same two arguments, and printf ignores a frame number the format does not use.
        pos += r ? row(buf.get() + pos, cap - pos, sep, f, *r)
                 : static_cast<size_t>(std::snprintf(buf.get() + pos, cap - pos, missing, sep, f));
    }
    std::snprintf(buf.get() + pos, cap - pos, "]}");
    debug_server_send_line(buf.get());
}

}  // namespace

void frame_range(int id, const char* line) {
    // The cap is 200 rows of 256 characters plus 256 for the head and tail, 51456 in all.
    frame_rows(
        id, line, 51456, "frames",
        [](char* out, size_t cap, const char* sep, long f, const FrameHistoryRecord& r) {
            return static_cast<size_t>(std::snprintf(out, cap, "%s{\"frame\":%ld,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                                                     sep, f, r.verify, r.sr, r.i_stat, r.pad_buttons));
        },
        "%s{\"frame\":%ld,\"available\":false}");
}

void frame_timeseries(int id, const char* line) {
    // Same scheme with 320 characters a row: 200 * 320 + 256 = 64256. A frame that is not held
    // becomes null, so position k in the list still belongs to frame start + k.
    frame_rows(
        id, line, 64256, "ts",
        [](char* out, size_t cap, const char* sep, long f, const FrameHistoryRecord& r) {
            return static_cast<size_t>(std::snprintf(out, cap,
                                                     "%s{\"f\":%ld,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
                                                     sep, f, r.verify, r.sr, r.i_stat, r.i_mask, r.pad_buttons, r.dispatch_count));
        },
        "%snull");
}

void first_failure(int id, const char*) {
    uint64_t count = debug_history_count();
    uint64_t oldest = count > DEBUG_FRAME_HISTORY ? count - DEBUG_FRAME_HISTORY : 0;
    // Goes from the oldest held frame upwards, so the result is the earliest failure still in the
    // ring; one that has been overwritten is not found. Frames without a record are passed over. A
    // verify value of exactly 0 counts as a failure.
    for (uint64_t f = oldest; f < count; ++f) {
        const FrameHistoryRecord* r = debug_frame_find(f, nullptr);
        if (r && r->verify == 0)
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"diff_count\":%d}", id,
                                         static_cast<unsigned long long>(f), r->diff_count);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void read_frame_ram(int id, const char* line) {
    long f = -1;
    if (!arg_int(line, "frame", &f) || f < 0) return send_error(id, "missing frame");
    // Separates a history that does not exist from a frame that is merely not in it.
    if (!debug_frame_history()) return send_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    switch (hex_arg(line, "addr", &addr)) {
        case AddrArg::kMissing: return send_error(id, "missing addr");
        case AddrArg::kBad: return send_error(id, "bad addr");
        case AddrArg::kOk: break;
    }
    const FrameHistoryRecord* r = debug_frame_find(static_cast<uint64_t>(f), nullptr);
    if (!r) return send_error(id, "frame not in buffer");
    long len = arg_long(line, "len", 1);
    // 128 bytes is also what the hex buffer below is sized for.
    len = len < 1 ? 1 : (len > 128 ? 128 : len);
    for (unsigned w = 0; w < DEBUG_SNAPSHOT_WINDOWS; ++w) {
        // Widened to 64 bits so that the end of the range cannot wrap near the top of the address
        // space. The window addresses come from the frame's own record, not from the current
        // settings.
        uint64_t base = r->snapshot_addrs[w];
        // The requested bytes must lie wholly inside one window; a range that runs across two is
        // refused even if they touch. A base of 0 means the window was unused. Addresses are
        // compared as given, without folding mirrors.
        if (!base || base > addr || static_cast<uint64_t>(addr) + static_cast<uint64_t>(len) > base + DEBUG_SNAPSHOT_BYTES) continue;
        char hex[2 * 128 + 1];
        // Size 3 is two digits and the terminator; the next byte's digits overwrite that
        // terminator.
        for (long i = 0; i < len; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r->snapshot[w][addr - base + static_cast<uint64_t>(i)]);
        hex[2 * len] = '\0';
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"addr\":\"0x%08X\",\"len\":%ld,\"hex\":\"%s\"}", id, f, addr,
                                     len, hex);
    }
    send_error(id, "address not in any snapshot region for this frame");
}

void set_snapshot(int id, const char* line) {
    long slot = -1;
    // The bound is checked while the number is still signed, before the cast to unsigned.
    if (!arg_int(line, "slot", &slot) || slot < 0 || slot > 3) return send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    switch (hex_arg(line, "addr", &addr)) {
        case AddrArg::kMissing: return send_error(id, "missing addr");
        case AddrArg::kBad: return send_error(id, "bad addr");
        case AddrArg::kOk: break;
    }
    // The new address matters for frames recorded afterwards; frames already in the history keep
    // the addresses stored with them.
    debug_snapshot_set(static_cast<unsigned>(slot), addr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%ld,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void get_snapshots(int id, const char*) {
    char buf[512];
    size_t pos = static_cast<size_t>(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"snapshots\":[", id));
    // Lists the present settings, inactive windows included, so the position in the list equals
    // the slot number.
    for (unsigned s = 0; s < DEBUG_SNAPSHOT_WINDOWS; ++s)
        pos += static_cast<size_t>(std::snprintf(buf + pos, sizeof buf - pos, "%s{\"slot\":%u,\"addr\":\"0x%08X\",\"active\":%d}",
                                                 s ? "," : "", s, debug_snapshot_addr(s), debug_snapshot_active(s)));
    std::snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

// ---- screenshots ----

void screenshot_file(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_visible(d)) return send_error(id, "display disabled");
    // The picture is converted from VRAM on the CPU side, so that copy is brought up to date
    // first. In 24-bit mode the picture is taken without this sync.
    if (!d.depth24) sync_cpu_vram();
    // Limits the picture to 640 by 512, whatever size the display registers ask for, which also
    // bounds the allocation.
    unsigned w = static_cast<unsigned>(d.width > 640 ? 640 : d.width), h = static_cast<unsigned>(d.height > 512 ? 512 : d.height);
    char path[kPathMax];
    if (!client_path(id, line, "path", "psx_screenshot.png", path, sizeof path)) return;
    if (const char* err = write_display_png(path, d, w, h)) return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, json_escaped(path).c_str(), w, h);
}

void wide_shot(int id, const char* line) {
    char path[kPathMax];
    if (!client_path(id, line, "path", "psx_wide.png", path, sizeof path)) return;
    unsigned w = 0, h = 0;
    // Writes the file and fills in the size on success, so w and h are meaningful in the reply
    // alone.
    if (const char* err = write_wide_png(path, &w, &h)) return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, json_escaped(path).c_str(), w, h);
}

// Picks by the state at the time of the request: the wide picture when the backend supports it and
// extra width is in use, otherwise the plain display.
void screenshot(int id, const char* line) { wide_engaged() ? wide_shot(id, line) : screenshot_file(id, line); }

void screenshot_hires(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_visible(d)) return send_error(id, "display disabled");
    // The renderer's scaled surface is not used for 24-bit pictures; screenshot_file handles that
    // mode.
    if (d.depth24) return send_error(id, "24bpp scanout (unsupported)");
    // A backend may report a scale below 1; it is treated as 1 so that the sizes below do not
    // become 0.
    int s = gr_scale() < 1 ? 1 : gr_scale();
    int w = d.width > 640 ? 640 : d.width, h = d.height > 512 ? 512 : d.height;
    char path[kPathMax];
    if (!client_path(id, line, "path", "psx_screenshot_hires.png", path, sizeof path)) return;
    // A 320 by 240 display at scale 4 needs 1280 by 960, that is 1228800 pixels.
    size_t big = static_cast<size_t>(w) * s * static_cast<size_t>(h) * s;
    auto px = alloc<uint32_t>(big);
    if (!px) return send_error(id, "alloc failed");
    // No OpenGL renderer in this build: the backend renders the display area itself.
    int got_w = w * s, got_h = h * s;
    // The second argument is the row length in bytes, four per pixel. A result below the full
    // pixel count means the scaled picture was not delivered, and the same buffer is then used for
    // a picture at scale 1, which needs no more room.
    if (gr_render_display_hires(px.get(), got_w * 4, d.x, d.y, w, h) < static_cast<int>(big)) {
        if (gr_render_display(px.get(), w * 4, d.x, d.y, w, h) < w * h) return send_error(id, "no display surface");
        // From here on the sizes describe the smaller picture, so the file and the reply agree on
        // what was written.
        s = 1;
        got_w = w;
        got_h = h;
    }
    auto rgb = argb_to_rgb(px.get(), static_cast<size_t>(got_w) * got_h);
    if (!rgb) return send_error(id, "alloc failed");
    if (const char* err = write_png_file(path, rgb.get(), static_cast<unsigned>(got_w), static_cast<unsigned>(got_h)))
        return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, json_escaped(path).c_str(), got_w, got_h, s);
}

void screenshot_wide_hires(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Width is not tested, as the picture takes its width from the wide surface.
    if (d.disabled || d.height == 0) return send_error(id, "display disabled");
    int s = gr_scale() < 1 ? 1 : gr_scale();
    long base_x = arg_long(line, "base_x", d.x);
    char path[kPathMax];
    if (!client_path(id, line, "path", "psx_screenshot_wide_hires.png", path, sizeof path)) return;
    // A missing function or a negative width counts as 0, which leads to the default capacity
    // below.
    uint64_t pw = ws_present_width ? static_cast<uint64_t>(ws_present_width() > 0 ? ws_present_width() : 0) : 0;
    // Estimated pixels from the top of the surface to the bottom of the display, at full scale.
    // The first factor is cast so that the whole product is computed in 64 bits.
    uint64_t e = static_cast<uint64_t>(s) * s * pw * static_cast<uint64_t>(d.y + d.height);
    // The estimate is used when it is above 67108864 and below 268435456; outside that range the
    // default of 67108864 applies. Scale 16, width 1280 and a bottom row of 480 give 157286400,
    // which is used. Either way the capacity fits the int it is later cast to.
    size_t cap = (e >= 67108865ull && e <= 268435455ull) ? static_cast<size_t>(e) : 67108864u;
    auto px = alloc<uint32_t>(cap);
    if (!px) return send_error(id, "alloc failed");
    int sw = 0, sh = 0;
    if (gr_wide_dump_full(px.get(), static_cast<int>(cap), &sw, &sh, static_cast<int>(base_x)) <= 0)
        return send_error(id, "no wide surface (native-wide not engaged?)");
    // Cuts the visible band out of the full surface. At scale 2 with y 16 and height 240, it
    // starts at row 32 and has 480 rows.
    int first = s * d.y > 0 ? s * d.y : 0;
    int rows = s * d.height;
    // Clips the band to the surface. If the surface in that example had 500 rows, 468 would
    // remain. Without this the copy below would read rows the dump did not fill.
    if (first + rows > sh) rows = sh - first;
    if (rows <= 0 || sw <= 0) return send_error(id, "display band outside the surface");
    // The surface has sw pixels a row without gaps, so skipping first rows is a plain offset of
    // first * sw.
    auto rgb = argb_to_rgb(px.get() + static_cast<size_t>(first) * sw, static_cast<size_t>(sw) * rows);
    if (!rgb) return send_error(id, "alloc failed");
    if (const char* err = write_png_file(path, rgb.get(), static_cast<unsigned>(sw), static_cast<unsigned>(rows)))
        return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, json_escaped(path).c_str(), sw, rows, s);
}

void wide_full(int id, const char* line) {
    sync_cpu_vram();
    long base_x = arg_long(line, "base_x", 0);
    char path[kPathMax];
    if (!client_path(id, line, "path", "psx_wide_full.png", path, sizeof path)) return;
    // Room for 4194304 pixels, or 16 MiB. The capacity is passed along, so the backend knows how
    // much it may write.
    constexpr size_t kCap = 4194304;
    auto px = alloc<uint32_t>(kCap);
    if (!px) return send_error(id, "alloc failed");
    int sw = 0, sh = 0;
    // No crop follows: the whole surface is written, including parts outside the displayed area.
    if (gr_wide_dump_full(px.get(), static_cast<int>(kCap), &sw, &sh, static_cast<int>(base_x)) < 1 || sw <= 0 || sh <= 0)
        return send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    auto rgb = argb_to_rgb(px.get(), static_cast<size_t>(sw) * sh);
    if (!rgb) return send_error(id, "alloc failed");
    if (const char* err = write_png_file(path, rgb.get(), static_cast<unsigned>(sw), static_cast<unsigned>(sh))) return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, json_escaped(path).c_str(), sw, sh);
}

void dump_buffer(int id, const char* line) {
    sync_cpu_vram();
    long y = arg_long(line, "y", 0);
    char path[kPathMax];
    if (!client_path(id, line, "path", "psx_buffer.png", path, sizeof path)) return;
    GpuDisplayInfo d{};
    // VRAM rows wrap at 512: the row the number names, without int overflow on the way.
    d.y = static_cast<int32_t>(static_cast<unsigned long>(y) & 511u);
    // A made-up display description: 512 by 240 pixels from column 0, with the remaining fields
    // zero, so it is converted as a 16-bit picture whatever mode the real display is in.
    d.width = 512;
    d.height = 240;
    d.frame_height = 240;
    if (const char* err = write_display_png(path, d, 512, 240)) return send_error(id, err);
    // Returns the number as the client sent it. For y 600 the picture starts at row 88, but the
    // reply says 600.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%ld}", id, json_escaped(path).c_str(), y);
}

void present_shot(int id, const char* line) {
    char path[kPathMax];
    if (!client_path(id, line, "path", "psx_present_shot.png", path, sizeof path)) return;
    // Read before the request is made. Read afterwards, it might already count this picture, and a
    // client comparing it with a later present_shot_seq reply could miss the change.
    uint32_t seq = present_shot_seq();
    // The tests run from left to right, so no request is made for an empty path or in headless
    // mode. Success means the picture is staged, not that the file exists yet.
    if (!path[0] || g_headless || !present_shot_request(path))
        return send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id, json_escaped(path).c_str(), seq);
}

void present_shot_seq_cmd(int id, const char*) {
    // "wrote" tells whether the last picture was written successfully; together with the number it
    // lets a client wait for a staged picture.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%d}", id, present_shot_seq(), present_shot_last_ok() ? 1 : 0);
}

void host_osd_shot(int id, const char* line) {
    // This command has no default file name, so a missing path is refused before client_path is
    // called with a null fallback.
    if (!has_key(line, "path")) return send_error(id, "need path");
    char path[kPathMax];
    if (!client_path(id, line, "path", nullptr, path, sizeof path)) return;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    // All outputs are tested along with the result, since the size goes into an unsigned
    // multiplication next.
    if (!host_osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0) return send_error(id, "no host OSD text image");
    auto rgb = argb_to_rgb(px, static_cast<size_t>(w) * h);
    if (!rgb) return send_error(id, "alloc failed");
    if (write_png_file(path, rgb.get(), static_cast<unsigned>(w), static_cast<unsigned>(h))) return send_error(id, "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

namespace {

// The slot of "frame" with the common errors; null with the error sent.
const DisplayRingEntry* ring_slot(int id, const char* line, long* frame, char* path, size_t cap) {
    // Has to come before the ring is read, so that entries the render thread is still working on
    // are settled first.
    if (gl_renderer_render_thread_sync) gl_renderer_render_thread_sync("display_ring");
    if (!arg_int(line, "frame", frame) || *frame < 0) {
        send_error(id, "missing frame");
        return nullptr;
    }
    if (!has_key(line, "path")) {
        send_error(id, "missing path");
        return nullptr;
    }
    // client_path has sent its own error when it fails, which keeps the rule that null means the
    // client has been answered.
    if (!client_path(id, line, "path", nullptr, path, cap)) return nullptr;
    const DisplayRingEntry* ring = debug_display_ring();
    if (!ring) {
        send_error(id, "display ring not started");
        return nullptr;
    }
    const DisplayRingEntry& e = ring[static_cast<uint64_t>(*frame) % DEBUG_DISPLAY_RING];
    // Frames that are a multiple of the ring size apart share a slot, so the stored number must
    // match. Entries keep 32 bits, and the request is cut to the same width for the comparison.
    if (!e.valid || e.frame != static_cast<uint32_t>(*frame)) {
        send_error(id, "frame not in display ring");
        return nullptr;
    }
    // Points into the live ring. The caller must finish with it before the slot is reused.
    return &e;
}

}  // namespace

void display_ring_get(int id, const char* line) {
    long frame = 0;
    char path[kPathMax];
    const DisplayRingEntry* e = ring_slot(id, line, &frame, path, sizeof path);
    if (!e) return;
    // The description saved with the frame is used, not the current one, so size and colour depth
    // match the saved pixels.
    const GpuDisplayInfo& d = e->info;
    unsigned w = static_cast<unsigned>(d.width > 640 ? 640 : d.width), h = static_cast<unsigned>(d.height > 512 ? 512 : d.height);
    auto rgb = alloc<uint8_t>(static_cast<size_t>(w) * h * 3);
    if (!rgb) return send_error(id, "alloc failed");
    // The conversion reads live VRAM; the ring's copy stands in for it while converting.
    uint16_t* vram = gpu_get_vram();
    auto saved = alloc<uint16_t>(1024 * 512);
    // Every allocation is done before VRAM is touched, so no failure path can leave the ring's
    // copy in place of the real contents.
    if (!saved || !vram) return send_error(id, "alloc failed");
    std::memcpy(saved.get(), vram, 1024 * 512 * 2);
    // From here to the restore below, live VRAM holds the old frame. Nothing between may return
    // early, and no other thread may draw into or read VRAM meanwhile.
    std::memcpy(vram, e->pixels, 1024 * 512 * 2);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint32_t p = gpu_display_pixel_argb(&d, static_cast<int>(x), static_cast<int>(y));
            uint8_t* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
        }
    // Restored before the file is written, so a write error can return freely.
    std::memcpy(vram, saved.get(), 1024 * 512 * 2);
    if (const char* err = write_png_file(path, rgb.get(), w, h)) return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}", id, frame, json_escaped(path).c_str(),
                          w, h, d.depth24 ? 1 : 0);
}

void display_ring_aux(int id, const char* line) {
    long frame = 0;
    char path[kPathMax];
    const DisplayRingEntry* e = ring_slot(id, line, &frame, path, sizeof path);
    if (!e) return;
    auto bytes = alloc<uint8_t>(1024 * 512 * 2);
    if (!bytes) return send_error(id, "alloc failed");
    // Writes the saved VRAM as raw 16-bit words, low byte first whatever the host's byte order:
    // 0x7C1F becomes 1F 7C. The file is 1048576 bytes, 1024 pixels by 512 rows, without a header.
    for (size_t i = 0; i < 1024 * 512; ++i) {
        bytes[i * 2] = static_cast<uint8_t>(e->pixels[i]);
        bytes[i * 2 + 1] = static_cast<uint8_t>(e->pixels[i] >> 8);
    }
    if (!debug_report::write_whole(path, bytes.get(), 1024 * 512 * 2)) return send_error(id, "cannot open file");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"path\":\"%s\",\"vram_words\":%u}", id, frame, json_escaped(path).c_str(), 1024u * 512u);
}

void display_ring_stats(int id, const char*) {
    if (gl_renderer_render_thread_sync) gl_renderer_render_thread_sync("display_ring");
    const DisplayRingEntry* ring = debug_display_ring();
    unsigned valid = 0;
    uint32_t oldest = 0, newest = 0;
    // Slots are not in frame order once the ring has wrapped, so it looks at every slot. A ring
    // that has not been started skips the loop and reports zeros.
    for (uint32_t i = 0; ring && i < DEBUG_DISPLAY_RING; ++i) {
        if (!ring[i].valid) continue;
        // The first valid slot sets both ends, since 0 is a possible frame number and cannot stand
        // for "none yet".
        if (!valid || ring[i].frame < oldest) oldest = ring[i].frame;
        if (!valid || ring[i].frame > newest) newest = ring[i].frame;
        ++valid;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
                          DEBUG_DISPLAY_RING, valid, oldest, newest);
}

// ---- traces ----

void parity_ctl(int id, const char* line) {
    // Reset comes before arm, so one request can clear the trace and start it afresh. Without an
    // arm argument of 0 or 1 the state stays as it is, which makes a bare request a status query.
    if (arg_long(line, "reset", 0) != 0) parity_trace_reset();
    long arm = arg_long(line, "arm", -1);
    if (arm == 0 || arm == 1) parity_trace_arm(static_cast<int>(arm));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id, parity_trace_is_armed(),
                          parity_trace_is_frozen(), static_cast<unsigned long long>(parity_trace_total()));
}

namespace {

// An upper limit of 12 MiB for the text of one trace reply.
constexpr size_t kTraceText = 12582912;

void put_words(std::string& s, const char* key, const uint32_t* w, bool hex) {
    char tmp[32];
    s += ",\"";
    s += key;
    s += "\":[";
    for (unsigned i = 0; i < PARITY_WATCH_MAX; ++i) {
        // The flag picks quoted hexadecimal or plain decimal. The longest item has 13 characters,
        // well within tmp.
        std::snprintf(tmp, sizeof tmp, hex ? "%s\"0x%08X\"" : "%s%u", i ? "," : "", w[i]);
        s += tmp;
    }
    s += "]";
}

bool same_run(const ParityTraceRecord& a, const ParityTraceRecord& b) {
    // Two records belong to one run when both are of kind 0 and agree in epc, state and the
    // watched words. Sequence, frame, cycle, pc and the write details may differ and are lost when
    // a run is folded.
    return a.kind == 0 && b.kind == 0 && a.epc == b.epc && a.state == b.state && std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

}  // namespace

void parity_dump(int id, const char* line) {
    long count = arg_long(line, "count", static_cast<long>(PARITY_RING));
    count = count < 1 ? 1 : (count > static_cast<long>(PARITY_RING) ? static_cast<long>(PARITY_RING) : count);
    bool transitions = arg_long(line, "transitions", 0) != 0;
    auto entries = alloc<ParityTraceRecord>(static_cast<size_t>(count));
    std::string text;
    try {
        // A string throws when memory runs out, while alloc returns null; both cases end in the
        // same error reply. The reservation avoids many small growth steps, but larger dumps still
        // grow the text.
        text.reserve(1 << 16);
    } catch (...) {
        return send_error(id, "oom");
    }
    if (!entries) return send_error(id, "oom");
    unsigned got = parity_trace_get(entries.get(), static_cast<unsigned>(count));
    char head[256];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
                  static_cast<unsigned long long>(parity_trace_total()), parity_trace_is_armed(), parity_trace_is_frozen(), got);
    text = head;
    unsigned emitted = 0;
    // The margin leaves room for the entry in progress, whose parts are added without further
    // tests.
    for (unsigned i = 0; i < got && text.size() < kTraceText - 2047; ++i) {
        unsigned reps = 1;
        if (transitions)
            while (i + 1 < got && same_run(entries[i], entries[i + 1])) ++i, ++reps;
        const ParityTraceRecord& r = entries[i];
        char one[512];
        std::snprintf(one, sizeof one,
                      "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\","
                      "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\"",
                      emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.frame, static_cast<unsigned long long>(r.cycle), reps,
                      parity_kind_str(r.kind), r.cur_tcb, r.pc, r.ra, r.sp, r.epc, r.state, r.target);
        // This text leaves the object open; the arrays that follow add their own leading commas,
        // and the brace is closed at the end of the loop.
        text += one;
        put_words(text, "w", r.w, true);
        put_words(text, "wwpc", r.wwpc, true);
        text += ",\"wwcy\":[";
        for (unsigned k = 0; k < PARITY_WATCH_MAX; ++k) {
            std::snprintf(one, sizeof one, "%s%llu", k ? "," : "", static_cast<unsigned long long>(r.wwcy[k]));
            text += one;
        }
        text += "]";
        put_words(text, "wwf", r.wwf, false);
        put_words(text, "wwt", r.wwt, true);
        text += "}";
        ++emitted;
    }
    std::snprintf(head, sizeof head, "],\"emitted\":%u}\n", emitted);
    text += head;
    debug_server_send_line(text.c_str());
}

void devtrace_ctl(int id, const char* line) {
    // Same order as in parity_ctl: clear first, then arm or disarm if asked.
    if (arg_long(line, "reset", 0) != 0) device_trace_reset();
    long arm = arg_long(line, "arm", -1);
    if (arm == 0 || arm == 1) device_trace_arm(static_cast<int>(arm));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          static_cast<unsigned long long>(device_trace_total()));
}

void devtrace_dump(int id, const char* line) {
    long count = arg_long(line, "count", 65536);
    count = count < 1 ? 1 : (count > static_cast<long>(DEVICE_TRACE_RING) ? static_cast<long>(DEVICE_TRACE_RING) : count);
    char text[64];
    // The bounds arrive as text because they are 64-bit numbers. Base 0 accepts both decimal and a
    // 0x prefix. Without them the window runs from 0 up to the largest value.
    unsigned long long lo = json_get_str(line, "cyc_lo", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    unsigned long long hi = json_get_str(line, "cyc_hi", text, sizeof text) ? std::strtoull(text, nullptr, 0) : ~0ull;
    long src = arg_long(line, "src", -1);
    auto events = alloc<DeviceTraceRecord>(static_cast<size_t>(count));
    if (!events) return send_error(id, "oom");
    // The filters below work on what was fetched, so count limits the records examined, not the
    // matches. A narrow cycle window may need a larger count.
    unsigned got = device_trace_get(events.get(), static_cast<unsigned>(count));
    std::string out;
    char one[256];
    std::snprintf(one, sizeof one, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
                  static_cast<unsigned long long>(device_trace_total()), device_trace_is_armed(), got);
    out = one;
    unsigned emitted = 0;
    for (unsigned i = 0; i < got && out.size() < kTraceText - 255; ++i) {
        const DeviceTraceRecord& e = events[i];
        // cyc_lo is included and cyc_hi is not, so adjoining windows do not repeat an event. A
        // negative src accepts every source.
        if (e.cycle < lo || e.cycle >= hi || (src >= 0 && e.source != static_cast<uint32_t>(src))) continue;
        std::snprintf(one, sizeof one, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                      emitted ? "," : "", static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle), e.frame,
                      e.source, device_source_str(e.source), e.detail);
        out += one;
        ++emitted;
    }
    std::snprintf(one, sizeof one, "],\"emitted\":%u}\n", emitted);
    out += one;
    debug_server_send_line(out.c_str());
}

void frame_fingerprint(int id, const char* line) {
    // With this argument the command just sets the option and returns; the other arguments are
    // ignored.
    if (arg_long(line, "reset_on_load", 0) != 0) {
        debug_fp_set_reset_on_load(1);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    long count = arg_long(line, "count", 1024);
    count = count < 1 ? 1 : (count > static_cast<long>(DEBUG_FP_RING) ? static_cast<long>(DEBUG_FP_RING) : count);
    long lo = arg_long(line, "frame_lo", -1), hi = arg_long(line, "frame_hi", -1);
    // 320 characters per entry cover the longest one, about 284, and 512 cover the head and tail,
    // so the loop needs no size test.
    size_t cap = static_cast<size_t>(count) * 320 + 512;
    auto buf = alloc<char>(cap);
    if (!buf) return send_error(id, "oom");
    uint64_t total = debug_fp_total();
    uint32_t avail = total < DEBUG_FP_RING ? static_cast<uint32_t>(total) : DEBUG_FP_RING;
    size_t pos = static_cast<size_t>(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                                                   static_cast<unsigned long long>(total), avail));
    // Until the ring has filled, the oldest entry is in slot 0. Afterwards the head slot holds the
    // oldest, as it is the next to be overwritten.
    uint32_t start = total < DEBUG_FP_RING ? 0 : debug_fp_head();
    long printed = 0;
    // Goes from old to new and stops after count entries, so a small count shows the oldest
    // matches. To see recent frames, a client sets frame_lo.
    for (uint32_t k = 0; k < avail && printed < count; ++k) {
        const FingerprintEntry* e = debug_fp_entry((start + k) % DEBUG_FP_RING);
        // Both ends are included, and a negative bound means no limit on that side.
        if ((lo >= 0 && e->frame < static_cast<uint64_t>(lo)) || (hi >= 0 && e->frame > static_cast<uint64_t>(hi))) continue;
        pos += static_cast<size_t>(std::snprintf(
            buf.get() + pos, cap - pos,
            "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\",\"mmio\":\"0x%016llx\",\"mc\":%llu,"
            "\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
            printed ? "," : "", e->frame, static_cast<unsigned long long>(e->words[0]), static_cast<unsigned long long>(e->words[1]),
            static_cast<unsigned long long>(e->words[2]), static_cast<unsigned long long>(e->words[3]),
            static_cast<unsigned long long>(e->words[4]), static_cast<unsigned long long>(e->words[5]),
            static_cast<unsigned long long>(e->words[6]), static_cast<unsigned long long>(e->words[7]),
            static_cast<unsigned long long>(e->words[8]), static_cast<unsigned long long>(e->cycle)));
        ++printed;
    }
    std::snprintf(buf.get() + pos, cap - pos, "]}\n");
    debug_server_send_line(buf.get());
}

void record_frame(int id, const char* line) {
    long f = arg_long(line, "frame", -1);
    // Any negative number is turned into -1 before it is passed on. The reply reads the armed
    // frame back and does not repeat the argument.
    debug_frame_record_set(f < 0 ? -1 : f);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(debug_frame_record_frame()), static_cast<unsigned long long>(s_frame_count));
}

namespace {
const char* record_kind_name(unsigned k) {
    // The position in this list is the kind number; record_reads_dump relies on 3 being "mmior".
    // Numbers outside the list print as "?".
    static const char* const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return k < 5 ? kNames[k] : "?";
}
}  // namespace

void record_frame_dump(int id, const char* line) {
    long offset = arg_long(line, "offset", 0);
    if (offset < 0) offset = 0;
    long count = arg_long(line, "count", 1500);
    count = count < 1 ? 1 : (count > 4000 ? 4000 : count);
    long kind = arg_long(line, "kind", -1);
    // An entry is at most about 134 characters, so 160 each is enough for the unguarded loop.
    size_t cap = static_cast<size_t>(count) * 160 + 512;
    auto buf = alloc<char>(cap);
    if (!buf) return send_error(id, "oom");
    uint32_t total = debug_frame_record_count();
    size_t pos = static_cast<size_t>(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%ld,\"entries\":[",
                                                   id, static_cast<long long>(debug_frame_record_frame()), total,
                                                   debug_frame_record_overflow(), offset));
    long printed = 0;
    // The offset is a position in the raw record, before the kind filter. To continue, a client
    // takes the last "i" it received plus one, not offset plus the number of entries.
    for (uint32_t i = static_cast<uint32_t>(offset); i < total && printed < count; ++i) {
        const FrameRecordEntry* e = debug_frame_record_get(i);
        if (kind >= 0 && e->kind != kind) continue;
        pos += static_cast<size_t>(std::snprintf(buf.get() + pos, cap - pos,
                                                 "%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"cyc\":%llu}",
                                                 printed ? "," : "", i, record_kind_name(e->kind), e->addr, e->value, e->pc, e->ra,
                                                 static_cast<unsigned long long>(e->cycle)));
        ++printed;
    }
    std::snprintf(buf.get() + pos, cap - pos, "]}\n");
    debug_server_send_line(buf.get());
}

void record_reads_dump(int id, const char* line) {
    long offset = arg_long(line, "offset", 0);
    if (offset < 0) offset = 0;
    long count = arg_long(line, "count", 1500);
    count = count < 1 ? 1 : (count > 4000 ? 4000 : count);
    size_t cap = static_cast<size_t>(count) * 112 + 512;
    auto buf = alloc<char>(cap);
    if (!buf) return send_error(id, "oom");
    uint32_t total = debug_frame_record_count();
    size_t pos = static_cast<size_t>(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%ld,\"entries\":[", id,
                                                   static_cast<long long>(debug_frame_record_frame()), total, offset));
    long seen = 0, printed = 0;
    for (uint32_t i = 0; i < total && printed < count; ++i) {
        const FrameRecordEntry* e = debug_frame_record_get(i);
        // Keeps the device register reads, kind 3. Here the offset counts matching reads, because
        // seen moves on for them alone: with an offset of 2, the third such read is the first one
        // listed. The next page starts at offset plus the entries received.
        if (e->kind != 3 || seen++ < offset) continue;
        pos += static_cast<size_t>(std::snprintf(buf.get() + pos, cap - pos, "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                                                 printed ? "," : "", i, e->addr, e->value, e->pc));
        ++printed;
    }
    std::snprintf(buf.get() + pos, cap - pos, "]}\n");
    debug_server_send_line(buf.get());
}

// ---- event ring ----

void event_ring_dump(int id, const char* line) {
    char path[256];
    if (!client_path(id, line, "path", "event_ring.json", path, sizeof path)) return;
    // Returns the number of entries written, or a negative number if the file could not be opened;
    // 0 is a success with an empty ring.
    int n = event_ring_dump_file(path);
    if (n < 0) return send_error(id, "event_ring file open failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, json_escaped(path).c_str(), n);
}

void event_ring_tail(int id, const char* line) {
    long n = arg_long(line, "n", 64);
    n = n < 1 ? 1 : (n > 4000 ? 4000 : n);
    // 256 characters per entry plus 512; the capacity goes to the writer, which has to stay within
    // it. For the largest n, 4000, this is 1024512 bytes.
    size_t cap = static_cast<size_t>(n) * 256 + 512;
    auto buf = alloc<char>(cap);
    if (!buf) return send_error(id, "alloc failed");
    event_ring_dump_json(buf.get(), static_cast<int>(cap), static_cast<int>(n));
    // The ring text is inserted without quotes, so it must be a complete JSON value.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, buf.get());
}

void event_ring_clear_cmd(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

}  // namespace debug_server::cmd
