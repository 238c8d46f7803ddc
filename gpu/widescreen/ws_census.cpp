// Census ring: fixed 24-byte records, allocated once on the first record, never freed.
#include "gpu/widescreen/ws_census.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gpu/gpu_internal.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/sites/tags.h"

namespace {

// Keeps the latest draw commands in memory and writes a chosen range of frames out as CSV.
// census_note fills one slot from the command buffer and the drawing registers, then advances
// ws_census_seq, a running total whose low bits pick the slot. gpu_ws_census_dump works back from
// the same total to the oldest record still held. s_on and s_alloc_failed together decide whether
// anything is recorded.
constexpr uint32_t kCensusRecords = 2097152;  // a power of two: the ring index is a mask

struct CensusRecord {
    uint32_t frame, source;
    // x and y are the first vertex before the draw offset is added; cam_x and cam_y hold that
    // offset separately.
    int16_t cam_x, cam_y, x, y, x_min, x_max, base_x;
    uint8_t opcode, tagged;
};
static_assert(sizeof(CensusRecord) == 24, "census records are 24 bytes");

CensusRecord* s_ring = nullptr;
bool s_on = true;
bool s_alloc_failed = false;
uint64_t ws_census_seq = 0;

int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

namespace ws {

void census_note(uint8_t opcode) {
    if (!s_on) return;
    if (!s_ring) {
        if (s_alloc_failed) return;
        // This takes 48 MiB (2,097,152 records of 24 bytes). A failure is remembered, so the
        // attempt is not repeated for every primitive and gpu_ws_census_set reports 0 from then
        // on.
        s_ring = static_cast<CensusRecord*>(std::calloc(kCensusRecords, sizeof(CensusRecord)));
        if (!s_ring) {
            s_alloc_failed = true;
            s_on = false;
            return;
        }
    }
    const gpu_core::GpuRegs& g = gpu_core::g;
    int32_t x_min = 0, x_max = 0;
    prim_sx_extent(opcode, &x_min, &x_max);
    int32_t x = 0, y = 0;
    gpu_core::parse_vertex(g.gp0_cmd_buf[1], &x, &y);
    CensusRecord& r = s_ring[ws_census_seq & (kCensusRecords - 1)];
    r.frame = frame();
    r.source = g.gp0_cmd_source_addr;
    r.cam_x = clamp16(g.draw_offset_x);
    r.cam_y = clamp16(g.draw_offset_y);
    r.x = clamp16(x);
    r.y = clamp16(y);
    r.x_min = clamp16(x_min);
    r.x_max = clamp16(x_max);
    r.base_x = clamp16(ws_disp_x());
    r.opcode = opcode;
    r.tagged = psx_ws_prim_is_tagged() ? 1 : 0;
    ++ws_census_seq;
}

}  // namespace ws

extern "C" {

int gpu_ws_census_set(int on) {
    s_on = on != 0 && !s_alloc_failed;
    return s_on ? 1 : 0;
}

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
    if (!s_ring) return 0;
    if (!path || !*path) return -1;
    // Written beside the target and renamed over it, so a failed dump leaves no half file.
    const std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return -1;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    // Once the ring has wrapped, the oldest record is one ring length back: with a total of
    // 2,097,155 the walk starts at record 3 in slot 3 and ends with slots 0 to 2.
    const uint64_t first = ws_census_seq > kCensusRecords ? ws_census_seq - kCensusRecords : 0;
    int lines = 0;
    for (uint64_t s = first; s < ws_census_seq; ++s) {
        const CensusRecord& r = s_ring[s & (kCensusRecords - 1)];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.source, r.cam_x, r.cam_y, r.x, r.y,
                     r.x_min, r.x_max, r.base_x, unsigned(r.opcode), unsigned(r.tagged));
        ++lines;
    }
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    // fclose comes first in the condition so that the file is closed even when the flush failed,
    // and before it is renamed or removed.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return -1;
    }
    return lines;
}

}  // extern "C"
