// GPU register snapshot (288 bytes), render-pass checkpoint, state hash and the co-simulation text.
// All of them walk one field table, so the layouts cannot drift apart.
#include "gpu/gpu_snapshot.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen_hooks.h"

using namespace gpu_core;

namespace {

// Saves and restores the GPU registers by walking kFields, the table that fixes the order and
// width of the serialised values. emit writes those fields through a PstWriter and parse reads
// them back in the same order. A snapshot load parses into a copy, tests it with plausible, and
// only then replaces the live registers and brings video timing and the renderer into line. The
// render-pass checkpoint uses the same bytes plus a few values kept outside the table, and the
// state hash runs over them. The co-simulation text walks the table too, but leaves out the 24-bit
// display fields.
enum FieldKind : uint8_t { F32, F16, F_CMD_BUF, F_D24_HOLD };

// One serialised member: kind selects how many bytes are moved at offset, so it has to match the
// member's real width.
struct Field {
    const char* name;
    size_t offset;
    FieldKind kind;
};

// The label is made from the member name itself, so the text in the dump cannot differ from the
// field it describes.
#define F32_(n) {#n, offsetof(GpuRegs, n), F32}
#define F16_(n) {#n, offsetof(GpuRegs, n), F16}

// The order here is the byte layout, so moving an entry changes the snapshot and the hash.
// Swapping two entries of equal width keeps the total size, and the size test in gpu_snapshot_read
// would then still accept an older buffer.
constexpr Field kFields[] = {
    F32_(texpage_x), F32_(texpage_y), F32_(semi_transparency), F32_(texpage_colors), F32_(dither_enabled),
    F32_(draw_to_display), F32_(texture_disable), F32_(texture_window_value), F32_(set_mask_bit),
    F32_(check_mask_bit), F32_(interlace_field), F32_(reverse_flag), F32_(draw_area_left), F32_(draw_area_top),
    F32_(draw_area_right), F32_(draw_area_bottom), F32_(draw_offset_x), F32_(draw_offset_y), F32_(hres1),
    F32_(hres2), F32_(vres), F32_(video_mode), F32_(display_depth), F32_(vertical_interlace),
    F32_(display_disabled), F32_(irq1_flag), F32_(dma_direction), F32_(lcf), F32_(display_area_x),
    F32_(display_area_y), F32_(h_display_x1), F32_(h_display_x2), F32_(v_display_y1), F32_(v_display_y2),
    F32_(gpuread_latch), F32_(gp0_state), {"gp0_cmd_buf", offsetof(GpuRegs, gp0_cmd_buf), F_CMD_BUF},
    F32_(gp0_words_collected), F32_(gp0_words_needed), F32_(gp0_next_source_addr), F32_(gp0_cmd_source_addr),
    F16_(polyline_color), F32_(polyline_prev_x), F32_(polyline_prev_y), F16_(polyline_prev_c),
    F32_(polyline_semi_trans), F32_(polyline_has_prev), F16_(vram_write_x), F16_(vram_write_y),
    F16_(vram_write_w), F16_(vram_write_h), F16_(vram_write_col), F16_(vram_write_row),
    F32_(vram_write_remaining), F32_(vram_read_active), F16_(vram_read_x), F16_(vram_read_y), F16_(vram_read_w),
    F16_(vram_read_h), F16_(vram_read_col), F16_(vram_read_row), F32_(d24_upload_x1),
    {"d24_present_hold", offsetof(GpuRegs, d24_present_hold), F_D24_HOLD}, F32_(d24_prev_disp_h),
};

#undef F32_
#undef F16_

// Has to be at least the serialised size. If the table outgrows it, write_into returns 0, so
// checkpoint saves fail and the state hash becomes 0.
constexpr size_t kCheckpointBytes = 512;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kHashBasis = 0x51A7E0F6D3C2B1A9ull;  // this program's own basis

// Also used for the signed 32-bit members, whose bits pass through unchanged.
inline uint32_t& u32_at(GpuRegs& r, size_t off) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(&r) + off); }
inline uint16_t& u16_at(GpuRegs& r, size_t off) { return *reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(&r) + off); }

// Stops at the first write the PstWriter refuses and returns 0. The const_cast is there only
// because the accessors take a mutable reference; the registers are not modified.
int emit(PstWriter* w, const GpuRegs& regs) {
    GpuRegs& r = const_cast<GpuRegs&>(regs);
    for (const Field& f : kFields) {
        switch (f.kind) {
            case F32:
                if (!pst_w_u32(w, u32_at(r, f.offset))) return 0;
                break;
            case F16:
                if (!pst_w_u16(w, u16_at(r, f.offset))) return 0;
                break;
            case F_CMD_BUF:
                for (uint32_t word : r.gp0_cmd_buf)
                    if (!pst_w_u32(w, word)) return 0;
                break;
            case F_D24_HOLD: {
                // Packs two members into one word: the hold in bits 0 to 7, the skip flag in bit
                // 8, and bit 9 to say that bit 8 is meaningful. A hold of 3 with skip set gives
                // 0x303.
                const uint32_t v = ((uint32_t)r.d24_present_hold & 0xFF) | (r.d24_present_skip ? 0x100u : 0) | 0x200u;
                if (!pst_w_u32(w, v)) return 0;
                break;
            }
        }
    }
    return 1;
}

// Stores each value as it is read, so a failure part way leaves r half updated. The snapshot and
// checkpoint loaders therefore pass a staged copy.
int parse(PstWriter* rd, GpuRegs& r) {
    for (const Field& f : kFields) {
        switch (f.kind) {
            case F32:
                if (!pst_r_u32(rd, &u32_at(r, f.offset))) return 0;
                break;
            case F16:
                if (!pst_r_u16(rd, &u16_at(r, f.offset))) return 0;
                break;
            case F_CMD_BUF:
                for (uint32_t& word : r.gp0_cmd_buf)
                    if (!pst_r_u32(rd, &word)) return 0;
                break;
            case F_D24_HOLD: {
                uint32_t v;
                if (!pst_r_u32(rd, &v)) return 0;
                r.d24_present_hold = (int32_t)(v & 0xFF);
                // A word without bit 9 has no separate skip flag, so skip is inferred from the low
                // nine bits: 0x003 gives hold 3 and skip 1, while 0x203 gives hold 3 and skip 0.
                r.d24_present_skip = (v & 0x200) ? (int32_t)((v >> 8) & 1) : ((v & 0x1FF) != 0);
                break;
            }
        }
    }
    return 1;
}

inline bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Values the port state machine and the drawing code rely on; a snapshot outside them is refused.
// The drawing registers hold what their GP0 commands can set (an 11-bit signed offset, 10-bit area
// edges, 4-bit and 2-bit texture page fields); vertex arithmetic is sized for exactly those.
bool plausible(const GpuRegs& r) {
    if (!within(r.draw_offset_x, -1024, 1023) || !within(r.draw_offset_y, -1024, 1023)) return false;
    for (int32_t edge : {r.draw_area_left, r.draw_area_top, r.draw_area_right, r.draw_area_bottom})
        if (!within(edge, 0, 1023)) return false;
    if (!within(r.texpage_x, 0, 15) || !within(r.texpage_y, 0, 1) || !within(r.semi_transparency, 0, 3) ||
        !within(r.texpage_colors, 0, 3))
        return false;
    // A polyline's last vertex has the offset added: up to twice the 11-bit range.
    if (!within(r.polyline_prev_x, -2048, 2047) || !within(r.polyline_prev_y, -2048, 2047)) return false;
    // Relies on GP0_IDLE and GP0_POLYLINE_SHADED being the lowest and highest state values, so a
    // new state has to be numbered between them.
    if (r.gp0_state < GP0_IDLE || r.gp0_state > GP0_POLYLINE_SHADED) return false;
    if (r.gp0_words_collected < 0 || r.gp0_words_collected > kCmdBufWords) return false;
    if (r.gp0_words_needed < 0 || r.gp0_words_needed > kCmdBufWords) return false;
    // While collecting, at least one word must still be missing: 2 of 3 is accepted, 3 of 3 is
    // refused.
    if (r.gp0_state == GP0_COLLECTING && r.gp0_words_collected >= r.gp0_words_needed) return false;
    // The size matters only during a transfer; in other states zero is normal, since a reset
    // leaves it so.
    if (r.gp0_state == GP0_CPU_TO_VRAM &&
        (r.vram_write_w == 0 || r.vram_write_h == 0 || r.vram_write_w > 1024 || r.vram_write_h > 512))
        return false;
    if (r.vram_read_active && (r.vram_read_w == 0 || r.vram_read_h == 0 || r.vram_read_w > 1024 || r.vram_read_h > 512))
        return false;
    return true;
}

// A single saved render-pass state. A length of 0 means that nothing is saved, and the members
// after it hold state that the field table does not cover.
struct Checkpoint {
    uint8_t bytes[kCheckpointBytes];
    uint32_t length;
    int32_t poll_count;
    DrawOffsetStats doff;
    SplitTrace split;
};
Checkpoint s_checkpoint;

// Runs emit twice: first with null pointers, which only adds up the size, then into buf once the
// size is known to fit in cap. Returns the byte count, or 0 on failure.
uint32_t write_into(uint8_t* buf, size_t cap) {
    PstWriter sizing{nullptr, nullptr, 0};
    emit(&sizing, g);
    if (sizing.size > cap) return 0;
    PstWriter w{buf, buf + sizing.size, 0};
    return emit(&w, g) ? (uint32_t)sizing.size : 0;
}

}  // namespace

extern "C" {

uint32_t gpu_snapshot_bytes(void) {
    PstWriter sizing{nullptr, nullptr, 0};
    emit(&sizing, g);
    return (uint32_t)sizing.size;
}

int gpu_snap_emit(PstWriter* w) { return emit(w, g); }

int gpu_snap_parse(PstWriter* r) { return parse(r, g); }

// Only a null buffer is refused, so the caller must provide at least gpu_snapshot_bytes() bytes.
int gpu_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    const uint32_t size = gpu_snapshot_bytes();
    PstWriter w{buffer, buffer + size, 0};
    return emit(&w, g);
}

int gpu_snapshot_read(const uint8_t* buffer, uint32_t size) {
    if (!buffer || size != gpu_snapshot_bytes()) return 0;
    // Starting from the live registers keeps the members that are not in the table, such as
    // gpustat_poll_count, at their current values.
    GpuRegs staged = g;
    PstWriter r{const_cast<uint8_t*>(buffer), const_cast<uint8_t*>(buffer) + size, 0};
    if (!parse(&r, staged) || !plausible(staged)) return 0;
    g = staged;
    // From here on the registers are committed, and the state derived from them elsewhere has to
    // follow.
    gpu_nb::video_timing_set_pal(g.video_mode);
    ws_gpu_reset_hook();
    gr_set_draw_area(g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom);
    gr_set_dither(g.dither_enabled);
    // A snapshot taken in the middle of a CPU-to-VRAM transfer must leave the renderer's upload
    // open, because the remaining words are still to come.
    gr_vram_upload_set_open(g.gp0_state == GP0_CPU_TO_VRAM);
    ws_nw_sync_target();
    return 1;
}

uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
int gpu_cosim_snapshot_write(uint8_t* buffer) { return gpu_snapshot_write(buffer); }

void gpu_cosim_dump(char* buf, size_t size) {
    if (!buf || size < 2) return;
    size_t used = 0;
    buf[0] = '\0';
    auto append = [&](const char* fmt, auto... args) {
        if (used >= size - 1) return;
        const int n = std::snprintf(buf + used, size - used, fmt, args...);
        if (n < 0) return;
        // On truncation used stops at size - 1, the terminator's place, and later appends return
        // at once. With size 16, used 10 and n 9, used becomes 10 + 6 - 1 = 15.
        used += (size_t)n < size - used ? (size_t)n : size - used - 1;
    };
    for (const Field& f : kFields) {
        if (f.kind == F_D24_HOLD || std::strncmp(f.name, "d24_", 4) == 0) continue;
        switch (f.kind) {
            // Sign-extended to 64 bits before printing, so a draw offset of -1 appears as
            // ffffffffffffffff.
            case F32: append(" %s %llx", f.name, (unsigned long long)(int64_t)(int32_t)u32_at(g, f.offset)); break;
            case F16: append(" %s %llx", f.name, (unsigned long long)u16_at(g, f.offset)); break;
            case F_CMD_BUF:
                for (int i = 0; i < kCmdBufWords; ++i) append(" gp0_cmd_buf%d %08x", i, g.gp0_cmd_buf[i]);
                break;
            default: break;
        }
    }
    append("\n");
}

int gpu_pass_checkpoint_save(void) {
    const uint32_t n = write_into(s_checkpoint.bytes, kCheckpointBytes);
    if (n == 0) return 0;
    s_checkpoint.length = n;
    s_checkpoint.poll_count = g.gpustat_poll_count;
    s_checkpoint.doff = doff_this;
    s_checkpoint.split = split_trace_this;
    return 1;
}

// Works once per save: the length is cleared on success and also when parsing fails, in which case
// the live registers stay as they were.
int gpu_pass_checkpoint_restore(void) {
    if (s_checkpoint.length == 0) return 0;
    PstWriter r{s_checkpoint.bytes, s_checkpoint.bytes + s_checkpoint.length, 0};
    GpuRegs staged = g;
    if (!parse(&r, staged)) {
        s_checkpoint.length = 0;
        return 0;
    }
    g = staged;
    // Has to follow the assignment above, because staged carried the live poll count rather than
    // the saved one.
    g.gpustat_poll_count = s_checkpoint.poll_count;
    doff_this = s_checkpoint.doff;
    split_trace_this = s_checkpoint.split;
    gr_set_texture_window((uint32_t)g.texture_window_value);
    gr_set_draw_area(g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom);
    gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
    gr_set_mask_bits(g.set_mask_bit, g.check_mask_bit);
    gr_set_dither(g.dither_enabled);
    ws_nw_sync_target();
    s_checkpoint.length = 0;
    return 1;
}

// Hashes the serialised bytes in FNV-1a order, exclusive-or and then multiply. A result of 0 is
// also what a failed write returns.
uint64_t gpu_pass_state_hash(void) {
    uint8_t buf[kCheckpointBytes];
    const uint32_t n = write_into(buf, sizeof(buf));
    if (n == 0) return 0;
    uint64_t h = kHashBasis;
    for (uint32_t i = 0; i < n; ++i) {
        h ^= buf[i];
        h *= kFnvPrime;
    }
    // The poll count is not in the table, so it is folded in as a last step. The cast through
    // uint32_t keeps a negative count from spreading into the upper half.
    return (h ^ (uint64_t)(uint32_t)g.gpustat_poll_count) * kFnvPrime;
}

}  // extern "C"
