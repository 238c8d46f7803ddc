// CPU/GPU VRAM coherence: the upload queue, packing the surface down to 16-bit words, read-back into the
// CPU copy, peeks, the whole-VRAM check, the authority modes, the 24-bit scan-out skip, the present-dirty
// blocks and the coherence event ring.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "gpu/gpu.h"
#include "gpu/software/renderer.h"
#include "render_gl/hd/hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/gen.h"
#include "render_gl/passes/stereo.h"
#include "render_gl/wide/wide.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/threads/rt_ring.h"

namespace glr {

// Each rectangle here is an inclusive bounding box, empty while valid is 0. s_pack_dirty is the
// region where the raw 16-bit texture lags behind the surface, and pack_flush consumes it.
// s_cpu_dirty is the region where the CPU copy lags behind, and ensure_cpu consumes it.
// s_d24_skip_fb gathers the area scanned out as 24-bit, which depth24_upload_policy blacks out
// when that mode ends.
DirtyRect s_pack_dirty{}, s_cpu_dirty{}, s_stencil_stale{}, s_d24_skip_fb{};
// Can be set while s_cpu_dirty is empty: mark_prim_dirty raises it even for a primitive clipped
// away entirely. ensure_cpu then reads back the whole VRAM.
int s_gpu_dirty = 0;
int s_cpu_auth_dual = 0, s_hd_native_authority = 0, s_depth24_skip_up = 0, s_present_d24 = 0;
uint8_t s_hd_authority_pending = 0;
UploadRect s_up_rects[UPLOAD_LIST_MAX];
int s_up_nrects = 0;
// One word per band of 16 rows and one bit per 16 pixel columns, so 32 words of 64 bits cover
// 1024x512.
uint64_t s_present_dirty[32];
uint64_t s_probe_dirty_marks = 0, s_probe_skip = 0, s_probe_swap = 0;
int s_force_present_remaining = 0;
int s_last_present_path = -1;
uint64_t s_coh_seq = 0;
// Slots: 0 flushes, 1 rectangles, 2 pixels, 3 ticks spent converting, 4 ticks spent filling the
// textures, 5 ticks spent drawing into the surface. They only advance while perf_diag_on() holds.
uint64_t s_rt_up_diag[6];
int s_pass_active = 0, s_fg_drawing = 0;

namespace {

uint8_t* s_coh_ring = nullptr;  // COH_RING_ENTRIES x 16 bytes, allocated at the first event
GLuint s_raw_pbo = 0;
int s_pbo_choice = -1;

// The environment is read once and the answer kept, so changing the variable while running has no
// effect. Unset, empty or starting with '0' means off.
bool perf_diag_on(void) {
    static int on = -1;
    if (on < 0) {
        const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG");
        on = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return on == 1;
}

uint64_t ticks(void) { return SDL_GetPerformanceCounter(); }

// The flag and the rectangle are dropped together; a rectangle left valid would widen the next
// read-back to an area that is already settled.
void clear_gpu_dirty_state(void) {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
}

// Converts one rectangle of the CPU copy to the surface's upload basis (k x 8) and writes both
// staging textures.
void stage_rect(const UploadRect& r) {
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    const uint64_t t0 = ticks();
    for (int y = 0; y < h; ++y) {
        const uint16_t* src = s_vram + (size_t)(r.y0 + y) * VRAM_W + r.x0;
        // Rows are packed tightly at w words, not at the VRAM pitch, which is why the first upload
        // below needs no row length.
        uint32_t* dst = s_conv + (size_t)y * w;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            // Each 5-bit channel moves to the top of its byte and bit 15 becomes the alpha byte.
            // 0x7FFF gives 0x00F8F8F8 and 0x8000 gives 0xFF000000.
            dst[x] = ((p & 0x1F) << 3) | (((p >> 5) & 0x1F) << 11) | (((p >> 10) & 0x1F) << 19) |
                     ((p & 0x8000) ? 0xFF000000u : 0u);
        }
    }
    const uint64_t t1 = ticks();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
    // The raw texture takes the words straight from the CPU copy, so GL must step by whole VRAM
    // rows and accept 2-byte alignment: a row may start at an odd word. Both settings go back to
    // their defaults afterwards, because the next tightly packed upload would otherwise skip
    // through its source.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, VRAM_W);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    s_vram + (size_t)r.y0 * VRAM_W + r.x0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (perf_diag_on()) {
        s_rt_up_diag[3] += t1 - t0;
        s_rt_up_diag[4] += ticks() - t1;
    }
}

// Two triangles covering (x0, y0)-(x1, y1) in VRAM pixels into the blit buffer.
void blit_quad(float x0, float y0, float x1, float y1) {
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Copies CPU words straight into the raw texture, leaving the surface alone. pack_flush uses it in
// place of packing when the CPU copy is the authority. The pixel buffer path is the default;
// PSX_GL_PBO_UPLOAD starting with '0' turns it off.
void raw_upload_from_cpu(const DirtyRect& r) {
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    if (s_pbo_choice < 0) {
        const char* v = std::getenv("PSX_GL_PBO_UPLOAD");
        s_pbo_choice = (v && v[0] == '0') ? 0 : 1;
    }
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, VRAM_W);
    const uint16_t* first = s_vram + (size_t)r.y0 * VRAM_W + r.x0;
    if (s_pbo_choice && !s_raw_pbo) p_glGenBuffers(1, &s_raw_pbo);
    if (s_pbo_choice && s_raw_pbo) {
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_raw_pbo);
        // The size ends at the last pixel of the last row instead of at h full rows, since a
        // rectangle on the bottom row with x0 above 0 would otherwise read past the end of VRAM.
        // With w 16 and h 2 it is 2048 + 32 = 2080 bytes.
        p_glBufferData(GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr)(h - 1) * 2048 + w * 2, first, GL_STREAM_DRAW);
        // While a buffer is bound to the unpack target, the pointer argument is an offset into it,
        // so nullptr means its start. The unbind that follows matters for the same reason:
        // stage_rect passes real memory addresses.
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, first);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Reads a rectangle of the raw texture (packed by the caller) into memory with the given row length.
void read_raw(int x, int y, int w, int h, uint16_t* dst, int row_length) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

bool on_render_thread(void) { return rt_on_render_thread() != 0; }

}  // namespace

// True when the surface holds the truth and the CPU copy has to be read back from it. Any one of
// the three modes hands that role to the CPU copy, and drawing then leaves s_cpu_dirty and
// s_gpu_dirty alone.
bool gpu_authority(void) { return !s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up; }

// The software renderer has to draw when the GL side is not up or 24-bit skipping is on. It also
// draws when the CPU copy is the authority, except during a pass or foreground drawing.
bool sw_must_draw(void) {
    if (s_raster_ok != 1 || s_depth24_skip_up) return true;
    return (s_hd_native_authority || s_cpu_auth_dual) && !s_pass_active && !s_fg_drawing;
}

// An entry is 16 bytes: the frame number in 0-3, the kind in 4, four 16-bit coordinates in 6-13
// and zeros elsewhere. Coordinates are cut to 16 bits, so -1 is stored as 65535. If the ring
// cannot be allocated, the event is dropped and the sequence number does not advance.
void coh_add(int kind, int x0, int y0, int x1, int y1) {
    if (!s_coh_ring) {
        s_coh_ring = static_cast<uint8_t*>(std::calloc(COH_RING_ENTRIES, 16));
        if (!s_coh_ring) return;
    }
    uint8_t* e = s_coh_ring + (s_coh_seq % COH_RING_ENTRIES) * 16;
    const uint32_t frame = (uint32_t)s_frame_count;
    const uint16_t c[4] = {(uint16_t)x0, (uint16_t)y0, (uint16_t)x1, (uint16_t)y1};
    std::memcpy(e, &frame, 4);
    e[4] = (uint8_t)kind;
    e[5] = 0;
    std::memcpy(e + 6, c, 8);
    e[14] = e[15] = 0;
    ++s_coh_seq;
}

int coh_read(uint64_t index, uint8_t* out16) {
    // Only the newest COH_RING_ENTRIES events still exist; an older index would return the entry
    // that has since taken its slot.
    if (!s_coh_ring || index >= s_coh_seq || s_coh_seq - index > COH_RING_ENTRIES) return 0;
    std::memcpy(out16, s_coh_ring + (index % COH_RING_ENTRIES) * 16, 16);
    return 1;
}

// Grows one bounding box, so it may cover pixels nobody touched: (0,0)-(15,15) plus
// (100,100)-(109,109) gives (0,0)-(109,109). Input is clamped to VRAM first, and a rectangle
// wholly outside changes nothing.
void rect_add(DirtyRect* r, int x0, int y0, int x1, int y1) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > VRAM_W - 1) x1 = VRAM_W - 1;
    if (y1 > VRAM_H - 1) y1 = VRAM_H - 1;
    if (x1 < x0 || y1 < y0) return;
    if (!r->valid) {
        *r = DirtyRect{x0, y0, x1, y1, 1};
        return;
    }
    if (x0 < r->x0) r->x0 = x0;
    if (y0 < r->y0) r->y0 = y0;
    if (x1 > r->x1) r->x1 = x1;
    if (y1 > r->y1) r->y1 = y1;
}

void present_dirty_rect(int x0, int y0, int x1, int y1, int mark) {
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > VRAM_W - 1 ? VRAM_W - 1 : x1;
    y1 = y1 > VRAM_H - 1 ? VRAM_H - 1 : y1;
    if (x1 < x0 || y1 < y0) return;
    if (mark) hold_note_change(x0, y0, x1, y1);
    const int c0 = x0 / 16, c1 = x1 / 16;
    // Sets bits c0 to c1 inclusive. For x 20 to 50, c0 is 1 and c1 is 3, which gives 0xF & ~1 =
    // 0xE. Clearing works on whole blocks too, so it also drops a block that the rectangle covers
    // only in part.
    const uint64_t cols = (~0ull >> (63 - c1)) & (~0ull << c0);
    for (int r = y0 / 16; r <= y1 / 16; ++r) {
        if (mark)
            s_present_dirty[r] |= cols;
        else
            s_present_dirty[r] &= ~cols;
    }
    if (mark) ++s_probe_dirty_marks;
}

void present_dirty_all(void) {
    for (uint64_t& w : s_present_dirty) w = ~0ull;
}

// Queues an inclusive rectangle for flush_cpu_upload, which reads the pixels from the CPU copy at
// flush time, not now. Merging therefore loses nothing, and a rectangle already covered by a
// queued one needs no entry.
void up_add(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || y1 < y0) return;
    // Clamped on all four sides: a rectangle reaching outside VRAM would make the upload read and
    // write outside the CPU copy and the textures.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > VRAM_W - 1) x1 = VRAM_W - 1;
    if (y1 > VRAM_H - 1) y1 = VRAM_H - 1;
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < s_up_nrects; ++i) {
        UploadRect& r = s_up_rects[i];
        if (x0 >= r.x0 && x1 <= r.x1 && y0 >= r.y0 && y1 <= r.y1) return;
        if (x0 <= r.x0 && x1 >= r.x1 && y0 <= r.y0 && y1 >= r.y1) {
            r = UploadRect{x0, y0, x1, y1, 1};
            return;
        }
        // Rectangles with the same rows are joined when they overlap or touch: the 1 lets x 0-15
        // and 16-31 become 0-31. The union is then exact, with no extra pixels. The next test does
        // the same for equal columns.
        if (y0 == r.y0 && y1 == r.y1 && r.x1 >= x0 - 1 && r.x0 <= x1 + 1) {
            r.x0 = x0 < r.x0 ? x0 : r.x0;
            r.x1 = x1 > r.x1 ? x1 : r.x1;
            return;
        }
        if (x0 == r.x0 && x1 == r.x1 && r.y1 >= y0 - 1 && r.y0 <= y1 + 1) {
            r.y0 = y0 < r.y0 ? y0 : r.y0;
            r.y1 = y1 > r.y1 ? y1 : r.y1;
            return;
        }
    }
    if (s_up_nrects == UPLOAD_LIST_MAX) {
        // With the list full and no renderer ready, flushing is impossible, so all entries
        // collapse into their bounding box. That box may upload more than was written, but it
        // drops no write. With the renderer up, the flush below empties the list instead.
        if (s_raster_ok != 1) {
            UploadRect b{x0, y0, x1, y1, 1};
            for (int i = 0; i < s_up_nrects; ++i) {
                const UploadRect& r = s_up_rects[i];
                b.x0 = r.x0 < b.x0 ? r.x0 : b.x0;
                b.y0 = r.y0 < b.y0 ? r.y0 : b.y0;
                b.x1 = r.x1 > b.x1 ? r.x1 : b.x1;
                b.y1 = r.y1 > b.y1 ? r.y1 : b.y1;
            }
            s_up_rects[0] = b;
            s_up_nrects = 1;
            return;
        }
        flush_cpu_upload();
    }
    s_up_rects[s_up_nrects++] = UploadRect{x0, y0, x1, y1, 1};
}

// Transfers wrap around VRAM's edges, so one may split into up to four rectangles. With x 1000 and
// w 100 in a 1024-wide VRAM, the first part is 1000-1023 and the wrapped part is 0-75.
void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // The second modulo brings a negative start into range, as % keeps the sign of its left
    // operand.
    x = ((x % VRAM_W) + VRAM_W) % VRAM_W;
    y = ((y % VRAM_H) + VRAM_H) % VRAM_H;
    if (w > VRAM_W) w = VRAM_W;
    if (h > VRAM_H) h = VRAM_H;
    const int xe = (x + w < VRAM_W ? x + w : VRAM_W) - 1, ye = (y + h < VRAM_H ? y + h : VRAM_H) - 1;
    const bool wrap_x = x + w > VRAM_W, wrap_y = y + h > VRAM_H;
    up_add(x, y, xe, ye);
    if (wrap_x) up_add(0, y, x + w - VRAM_W - 1, ye);
    if (wrap_y) {
        up_add(x, 0, xe, y + h - VRAM_H - 1);
        if (wrap_x) up_add(0, 0, x + w - VRAM_W - 1, y + h - VRAM_H - 1);
    }
}

namespace {

// The upload's draw state: the staging texture drawn into the surface, writing its stencil.
void upload_draw_state(void) {
    const int S = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, VRAM_W * S, VRAM_H * S);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glUniform1i(s_uBlitSrc, 0);
    p_glUniform1i(s_uBlitMaskset, 0);
    p_glUniform1f(s_uBlitSrcDiv, (float)S);
    p_glUniform2f(s_uBlitSrcOff, 0.0f, 0.0f);
    p_glBindVertexArray(s_blit_vao);
    glEnable(GL_STENCIL_TEST);
    // Only the mask bit is written; the bloom marks in stencil value 2 survive an upload.
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

}  // namespace

// Runs both upload passes with the state a real upload uses, but under an empty scissor and with a
// quad of no area, so surface and stencil stay as they were.
void upload_warm(void) {
    hold_known_writes(1);  // no pixel is written
    upload_draw_state();
    hold_known_writes(0);
    glScissor(0, 0, 0, 0);
    for (int pass = 1; pass <= 2; ++pass) {
        glStencilFunc(GL_ALWAYS, pass - 1, 0xFF);
        p_glUniform1i(s_uBlitStpPass, pass);
        blit_quad(0.0f, 0.0f, 0.0f, 0.0f);
    }
    gl_leave_clean();
}

void flush_cpu_upload(void) {
    if (s_up_nrects == 0 || s_raster_ok != 1) return;
    const bool diag = perf_diag_on();
    if (diag) ++s_rt_up_diag[0];
    // Batched primitives come before the queued rectangles, since gpu_geometry empties this queue
    // before it adds a primitive. Drawing them after the upload would paint old geometry over
    // newer pixels.
    flush_batches(2443, 2444);
    UploadRect list[UPLOAD_LIST_MAX];
    const int n = s_up_nrects;
    // The list is copied and emptied before any work, so the loops below run on a fixed set.
    std::memcpy(list, s_up_rects, sizeof(UploadRect) * (size_t)n);
    s_up_nrects = 0;
    for (int i = 0; i < n; ++i) {
        const UploadRect& r = list[i];
        coh_add(COH_UPLOAD, r.x0, r.y0, r.x1, r.y1);
        present_dirty_rect(r.x0, r.y0, r.x1, r.y1, 1);
        stage_rect(r);
        if (diag) {
            ++s_rt_up_diag[1];
            s_rt_up_diag[2] += (uint64_t)(r.x1 - r.x0 + 1) * (uint64_t)(r.y1 - r.y0 + 1);
        }
    }
    const uint64_t t0 = ticks();
    const int S = s_hr_scale;
    hold_known_writes(1);  // the rectangles were marked dirty above
    upload_draw_state();
    hold_known_writes(0);
    for (int i = 0; i < n; ++i) {
        const UploadRect& r = list[i];
        glScissor(r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S, (r.y1 - r.y0 + 1) * S);
        // The stencil reference is fixed within a draw, so the mask bit takes two passes: pass 1
        // writes 0 and pass 2 writes 1, and the uniform tells the program which one is running.
        for (int pass = 1; pass <= 2; ++pass) {
            glStencilFunc(GL_ALWAYS, pass - 1, 0xFF);
            p_glUniform1i(s_uBlitStpPass, pass);
            // Queue corners are inclusive while the quad's far edges are exclusive, hence the + 1.
            blit_quad((float)r.x0, (float)r.y0, (float)(r.x1 + 1), (float)(r.y1 + 1));
        }
    }
    gl_leave_clean();
    for (int i = 0; i < n; ++i) hiw_mirror_rect(list[i].x0, list[i].y0, list[i].x1 - list[i].x0 + 1, list[i].y1 - list[i].y0 + 1);
    if (diag) s_rt_up_diag[5] += ticks() - t0;
}

// Brings the raw texture up to date over s_pack_dirty. During foreground drawing it returns with
// the rectangle still valid, so the work is postponed and not lost.
void pack_flush(void) {
    if (s_raster_ok != 1 || !s_pack_dirty.valid || s_fg_drawing) return;
    const DirtyRect r = s_pack_dirty;
    coh_add(COH_PACK, r.x0, r.y0, r.x1, r.y1);
    s_pack_dirty.valid = 0;
    if (s_hd_native_authority) {
        raw_upload_from_cpu(r);
        return;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, VRAM_W, VRAM_H);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_pack_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    // The surface is read texel by texel, whatever its filters; read through nearest ones, it leaves the
    // batches' row-table sampler slot as the warm-up compiles them (gl_warm.cpp), not as the present left it.
    GLint min_filter = GL_NEAREST, mag_filter = GL_NEAREST;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glUniform1i(s_uPackHr, 0);
    p_glUniform1i(s_uPackScale, s_hr_scale);
    p_glBindVertexArray(s_empty_vao);
    // No vertex buffer is involved: the empty vertex array supplies no attributes, and the scissor
    // limits the single triangle to the dirty rectangle.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_leave_clean();
}

// Called with the texture page and palette a primitive is about to read, so that it does not
// sample words older than what was drawn there. A negative page_x skips the page test.
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    if (!s_pack_dirty.valid) return;
    const DirtyRect& d = s_pack_dirty;
    auto meets = [&](int x0, int y0, int x1e, int y1e) {  // exclusive right and bottom
        return x0 <= d.x1 && x1e - 1 >= d.x0 && y0 <= d.y1 && y1e - 1 >= d.y0;
    };
    bool hit = false;
    int site = 3148;
    if (page_x >= 0) {
        // Widths are in 16-bit words: 256 texels take 64 words at 4 bits, 128 at 8 bits and 256 at
        // 16 bits. The palette row below is 16 or 256 words, and the direct-colour depth has none.
        const int span = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        hit = meets(page_x, page_y, page_x + span, page_y + 256);
    }
    if (!hit && depth <= 1) {
        const int span = depth == 0 ? 16 : 256;
        hit = meets(clut_x, clut_y, clut_x + span, clut_y + 1);
        site = 3155;
    }
    if (!hit) return;
    flush_batches(site, site + 1);
    pack_flush();
}

void ensure_cpu(void) {
    if (s_raster_ok != 1 || !s_gpu_dirty || on_render_thread()) return;
    // In these modes the CPU copy stands as it is, so the pending state is discarded without
    // reading. Callers that switch such a mode on must therefore call ensure_cpu before setting
    // the flag.
    if (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up || psx_netplay_active()) {
        clear_gpu_dirty_state();
        return;
    }
    flush_batches(3186, 3187);
    // Queued CPU writes must reach the textures before the read-back, or older GPU words would
    // overwrite them in the CPU copy.
    flush_cpu_upload();
    pack_flush();
    const DirtyRect r = s_cpu_dirty.valid ? s_cpu_dirty : DirtyRect{0, 0, VRAM_W - 1, VRAM_H - 1, 1};
    read_raw(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, s_vram + (size_t)r.y0 * VRAM_W + r.x0, VRAM_W);
    clear_gpu_dirty_state();
    coh_add(COH_READBACK, r.x0, r.y0, r.x1, r.y1);
}

void depth24_mark_scanout_band(void) {
    if (on_render_thread() || !gpu_display_is_depth24()) return;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int x = ((info.x % VRAM_W) + VRAM_W) % VRAM_W, y = ((info.y % VRAM_H) + VRAM_H) % VRAM_H;
    // Three bytes per pixel, rounded up to 16-bit words: a width of 320 gives (960 + 1) / 2 = 480
    // words.
    int words = (info.width * 3 + 1) / 2;
    if (words < 8) words = 8;
    const int h = info.height < 1 ? 1 : info.height;
    rect_add(&s_d24_skip_fb, x, y, (x + words < VRAM_W ? x + words : VRAM_W) - 1, (y + h < VRAM_H ? y + h : VRAM_H) - 1);
}

// Acts only on a change of display depth. On entry it settles the CPU copy and drops the upload
// queue; on exit it blacks out the band that was scanned out as 24-bit, then lets queued uploads
// land on top.
void depth24_upload_policy(void) {
    if (s_raster_ok != 1) return;
    const bool d24 = on_render_thread() ? false : gpu_display_is_depth24() != 0;
    if (d24 && !s_depth24_skip_up) {
        // Must come before the flag is set: with s_depth24_skip_up at 1, ensure_cpu would throw
        // the GPU's pixels away instead of reading them back.
        ensure_cpu();
        s_up_nrects = 0;
        s_d24_skip_fb.valid = 0;
        s_depth24_skip_up = 1;
        return;
    }
    if (d24 || !s_depth24_skip_up) return;
    // Cleared first, so that gpu_authority() below can report the GPU as owner and the blacked-out
    // band gets marked for read-back.
    s_depth24_skip_up = 0;
    if (s_d24_skip_fb.valid) {
        const DirtyRect b = s_d24_skip_fb;
        const int S = s_hr_scale;
        flush_batches(5590, 5591);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glEnable(GL_SCISSOR_TEST);
        glScissor(b.x0 * S, b.y0 * S, (b.x1 - b.x0 + 1) * S, (b.y1 - b.y0 + 1) * S);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
        glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
        const GLuint zero[4] = {0, 0, 0, 0};
        // The raw texture holds unsigned integers, for which glClear's colour is not defined; the
        // integer clear is required.
        glClearBufferuiv(GL_COLOR, 0, zero);
        gl_leave_clean();
        rect_add(&s_pack_dirty, b.x0, b.y0, b.x1, b.y1);
        if (gpu_authority()) {
            rect_add(&s_cpu_dirty, b.x0, b.y0, b.x1, b.y1);
            s_gpu_dirty = 1;
        }
        present_dirty_rect(b.x0, b.y0, b.x1, b.y1, 1);
        s_d24_skip_fb.valid = 0;
    }
    flush_cpu_upload();
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
}

// Forgets all pending work without performing it, queued uploads included, and marks every present
// block as changed.
void coherence_reset(void) {
    s_pack_dirty = s_cpu_dirty = s_stencil_stale = DirtyRect{0, 0, 0, 0, 0};
    s_up_nrects = 0;
    s_gpu_dirty = 0;
    s_stencil_valid = 1;
    present_dirty_all();
    s_last_present_path = -1;
}

void coherence_release(void) {
    if (s_raw_pbo) p_glDeleteBuffers(1, &s_raw_pbo);
    s_raw_pbo = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_flush_cpu_uploads(void) {
    // While the render thread owns the renderer its next present flushes them in order.
    if (s_raster_ok != 1 || rth_elsewhere()) return;
    flush_batches(6851, 6852);
    flush_cpu_upload();
}

void gl_renderer_sync_cpu(void) {
    rth_guard("sync_cpu");
    ensure_cpu();
}

// Copies the surface's pixels into out as w by h tightly packed words, returning 0 if the box is
// not wholly inside VRAM. Adding the box to s_pack_dirty forces a fresh pack of it. While
// s_hd_native_authority is set, pack_flush refills from the CPU copy, so the caller gets the CPU's
// words.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    rth_guard("fbo_peek");
    if (s_raster_ok != 1 || !s_ctx || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > VRAM_W ||
        y + h > VRAM_H)
        return 0;
    flush_cpu_upload();
    flush_batches(3186, 3187);
    rect_add(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_add(COH_PEEK, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, out, 0);
    return 1;
}

int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out) { return gl_renderer_fbo_peek(x, y, w, h, out); }

void gl_renderer_invalidate_present(void) {
    rth_guard("invalidate_present");
    stereo_invalidate();  // after a load or rewind no pair or generation belongs to the frames to come
    pass_gen_empty();
    present_dirty_all();
    s_last_present_path = -1;
    s_force_present_remaining = 8;
    hold_drop();
}

// Rebuilds the surface and raw texture from the whole CPU copy. Older queue entries are dropped
// because the full rectangle covers them. A 24-bit display turns skipping back on only after that
// upload.
void gl_renderer_restage_vram_after_savestate(void) {
    rth_guard("restage_vram_after_savestate");
    gpu_hd_textures_restage();
    if (s_raster_ok == 1 && s_vram) {
        s_up_nrects = 0;
        s_d24_skip_fb.valid = 0;
        s_depth24_skip_up = 0;
        up_add(0, 0, VRAM_W - 1, VRAM_H - 1);
        flush_cpu_upload();
        if (!on_render_thread() && gpu_display_is_depth24()) {
            s_depth24_skip_up = 1;
            depth24_mark_scanout_band();
        }
        if (s_hd_native_authority || s_cpu_auth_dual) clear_gpu_dirty_state();
    }
}

void gl_renderer_set_cpu_auth_dual(int on) {
    rth_guard("set_cpu_auth_dual");
    s_cpu_auth_dual = on != 0;
    if (s_cpu_auth_dual) clear_gpu_dirty_state();
}

int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_set_hd_texture_mode(int on) {
    rth_guard("set_hd_texture_mode");
    const int want = on != 0;
    s_hd_authority_pending = 0;
    // The render thread's CPU upload is still open: it switches once the upload is in.
    if (want && !s_hd_native_authority && s_raster_ok == 1 && s_rth_a0_open) {
        s_hd_authority_pending = 1;
        return;
    }
    if (want == s_hd_native_authority) return;
    if (s_raster_ok != 1) {
        s_hd_native_authority = want;
        clear_gpu_dirty_state();
        if (want) gl_renderer_select_texture_bank(0);
        return;
    }
    flush_batches(6800, 6800);
    flush_cpu_upload();
    if (want) {
        // Has to run while s_hd_native_authority is still 0, for otherwise it would drop the GPU's
        // pixels unread and the CPU copy would become the authority with stale contents.
        ensure_cpu();
        s_hd_native_authority = 1;
        clear_gpu_dirty_state();
        gl_renderer_select_texture_bank(0);
    } else {
        // Going back, the surface is rebuilt from the CPU copy while that copy is still the
        // authority; only then does the GPU take over, with nothing pending.
        gl_renderer_restage_vram_after_savestate();
        s_hd_native_authority = 0;
        clear_gpu_dirty_state();
    }
}

void gl_renderer_note_present_depth24(int on) {
    rth_guard("note_present_depth24");
    s_present_d24 = on != 0;
}

// Compares the surface, packed to 16 bits, with the CPU copy and changes neither. Returns 0 on
// failure, otherwise 1 plus the number of samples kept. The box stays (VRAM_W, VRAM_H, -1, -1)
// when nothing differs. Both sample arrays need room for 16 values.
int gl_renderer_vram_diff(int* out_count, int* out_box, int* out_positions, uint16_t* out_values) {
    rth_guard("vram_diff");
    if (s_raster_ok != 1 || !s_ctx || !s_vram) return 0;
    uint16_t* gpu = static_cast<uint16_t*>(std::malloc((size_t)VRAM_W * VRAM_H * 2));
    if (!gpu) return 0;
    flush_cpu_upload();
    flush_batches(3186, 3187);
    rect_add(&s_pack_dirty, 0, 0, VRAM_W - 1, VRAM_H - 1);
    pack_flush();
    coh_add(COH_DIFF, 0, 0, VRAM_W - 1, VRAM_H - 1);
    read_raw(0, 0, VRAM_W, VRAM_H, gpu, 0);
    int count = 0, kept = 0;
    int box[4] = {VRAM_W, VRAM_H, -1, -1};
    for (int y = 0; y < VRAM_H; ++y)
        for (int x = 0; x < VRAM_W; ++x) {
            const uint16_t g = gpu[(size_t)y * VRAM_W + x], c = s_vram[(size_t)y * VRAM_W + x];
            if (g == c) continue;
            ++count;
            box[0] = x < box[0] ? x : box[0];
            box[1] = y < box[1] ? y : box[1];
            box[2] = x > box[2] ? x : box[2];
            box[3] = y > box[3] ? y : box[3];
            // Keeps mismatches 1, 978, 1955 and so on, up to eight, so the samples spread over a
            // large difference instead of crowding at its first row.
            if (count % 977 == 1 && kept < 8) {
                if (out_positions) {
                    out_positions[kept * 2] = x;
                    out_positions[kept * 2 + 1] = y;
                }
                if (out_values) {
                    out_values[kept * 2] = g;
                    out_values[kept * 2 + 1] = c;
                }
                ++kept;
            }
        }
    std::free(gpu);
    if (out_count) *out_count = count;
    if (out_box) std::memcpy(out_box, box, sizeof box);
    return 1 + kept;
}

uint64_t gl_renderer_coh_total(void) { return s_coh_seq; }
int gl_renderer_coh_get(uint64_t index, uint8_t* out16) { return out16 ? coh_read(index, out16) : 0; }

}  // extern "C"
