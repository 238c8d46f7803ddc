/*
 * Renders the widened display into memory and saves it as a PNG, and also saves RGB pictures
 * supplied by the caller. write_wide_png checks the backend, the extra width and the display
 * before it allocates, converts the pixels and opens the file last, so an early failure leaves the
 * file untouched. Both functions answer null for success or a constant text that the caller need
 * not free.
 */
#include "debug/recorders/wide_png.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "debug/reports/report_file.h"
#include "host/present/png_writer.h"

extern "C" {
// Owned by the OpenGL renderer and the widescreen engine; absent in builds without them.
void gl_renderer_sync_cpu(void) __attribute__((weak));
int ws_nw_extra(void) __attribute__((weak));
int gpu_ws_netplay_local_viewport_width(void) __attribute__((weak));
int gpu_ws_netplay_local_viewport_base_x(void) __attribute__((weak));
}

extern "C" const char* write_wide_png(const char* path, unsigned* out_width, unsigned* out_height) {
    if (gl_renderer_sync_cpu) gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return "active backend has no wide compositor";
    int extra = ws_nw_extra ? ws_nw_extra() : 0;
    if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width == 0 || d.height == 0) return "display disabled";
    int scale = gr_scale() < 1 ? 1 : gr_scale();
    int vw = gpu_ws_netplay_local_viewport_width ? gpu_ws_netplay_local_viewport_width() : 0;
    int src_x = d.x, width = d.width + extra;
    // A local viewport replaces both the origin and the width. With width 320, extra 106 and scale
    // 2 the picture is 852 pixels wide; a viewport of 400 makes it 800.
    if (vw >= 1) {
        src_x = gpu_ws_netplay_local_viewport_base_x ? gpu_ws_netplay_local_viewport_base_x() : 0;
        width = vw;
    }
    size_t w = static_cast<size_t>(scale) * static_cast<size_t>(width);
    size_t h = static_cast<size_t>(scale) * static_cast<size_t>(d.height);
    // The trailing parentheses zero the pixels, so parts the renderer leaves alone come out black.
    // The nothrow form returns null instead of throwing through a C interface.
    std::unique_ptr<uint32_t[]> argb(new (std::nothrow) uint32_t[w * h]());
    if (!argb) return "alloc failed";
    // The second argument is the row length in bytes, four per pixel.
    if (gr_render_wide_display(argb.get(), static_cast<int>(w * 4), src_x, d.y, d.height) < 1)
        return "no wide surface for displayed buffer";
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[w * h * 3]);
    if (!rgb) return "alloc failed";
    // Alpha is dropped: 0xFF112233 becomes the bytes 11, 22, 33.
    for (size_t i = 0; i < w * h; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(argb[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(argb[i]);
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) return "cannot open file";
    int ok = png_write_rgb(f, rgb.get(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    std::fclose(f);
    if (!ok) return "png encode failed";
    if (out_width) *out_width = static_cast<unsigned>(w);
    if (out_height) *out_height = static_cast<unsigned>(h);
    return nullptr;
}

namespace debug_server {

const char* write_png_file(const char* path, const uint8_t* rgb, unsigned w, unsigned h) {
    debug_report::PendingFile f;
    if (!debug_report::open(f, path)) return "cannot open file";
    if (!png_write_rgb(f.file, rgb, w, h)) {
        debug_report::discard(f);
        return "png encode failed";
    }
    return debug_report::commit(f) ? nullptr : "png encode failed";
}

}  // namespace debug_server
