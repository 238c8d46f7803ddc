// Frame-generation sources: for every screen position projected this frame, up to two source
// records (a hash of call site and vertex, the camera-space position, the projection distance), so
// that frame generation can follow a drawn vertex back to the geometry that made it.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gte/gte.h"
#include "gte/gte_arith.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_hooks.h"

namespace Quenvar::GTE {

// Keeps two heap tables: a grid with one cell per screen position and a ring of source records.
// fgsrc_note stores a record under a rising sequence number and enters that number in the cell;
// gte_fg_source_lookup goes from the screen word to the cell and on to the records, dropping those
// the ring has since overwritten. Neither does anything unless gte_fg_source_set has allocated
// both tables.
bool s_fgsrc_on = false;

namespace {

constexpr size_t kCellCount = static_cast<size_t>(kScreenCells) * kScreenCells;
constexpr uint32_t kRingSize = 0x20000;
constexpr uint32_t kMaxAgeFrames = 4;
constexpr int32_t kCameraTolerance = 2;

struct SourceCell {
    uint32_t first, second;
    uint32_t stamp;   // frame stamp x 2, bit 0 = conflicting
};
static_assert(sizeof(SourceCell) == 12);

struct SourceRecord {
    uint32_t seq, hash, site;
    int32_t cam_x, cam_y, cam_z;
    uint32_t h_eff;
};
static_assert(sizeof(SourceRecord) == 28);

SourceCell* s_cells = nullptr;
SourceRecord* s_ring = nullptr;
uint32_t s_fgsrc_seq = 0;

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

inline bool on_screen(int32_t x, int32_t y) { return x >= -1024 && x <= 1023 && y >= -1024 && y <= 1023; }

inline SourceCell& cell_at(int32_t sx, int32_t sy) {
    return s_cells[static_cast<size_t>(sy + 1024) * kScreenCells + static_cast<size_t>(sx + 1024)];
}

// The slot's own number tells whether the record survives: 5 and 0x20005 share slot 5, so once
// 0x20005 is written live(5) gives null. Number 0 means none, which also rules out zeroed slots.
inline const SourceRecord* live(uint32_t seq) {
    const SourceRecord& r = s_ring[seq & (kRingSize - 1)];
    return (seq != 0 && r.seq == seq) ? &r : nullptr;
}

inline bool near(const SourceRecord& a, const SourceRecord& b) {
    return std::abs(a.cam_x - b.cam_x) <= kCameraTolerance && std::abs(a.cam_y - b.cam_y) <= kCameraTolerance &&
           std::abs(a.cam_z - b.cam_z) <= kCameraTolerance;
}

uint32_t fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void free_tables() {
    std::free(s_cells);
    std::free(s_ring);
    s_cells = nullptr;
    s_ring = nullptr;
    s_fgsrc_on = false;
    gte_plain_road_update();
}

}  // namespace

void fgsrc_note(const GTEState& s, uint32_t screen_word, uint32_t site, const int16_t* v) {
    if (!s_cells || !s_ring) return;
    const int32_t sx = sxy_x(screen_word), sy = sxy_y(screen_word);
    if (!on_screen(sx, sy)) return;

    // Laid out low byte first whatever the host's order, each coordinate zero-extended: -1 goes in
    // as FF FF 00 00.
    uint8_t bytes[16];
    put_le32(bytes + 0, site);
    put_le32(bytes + 4, static_cast<uint16_t>(v[0]));
    put_le32(bytes + 8, static_cast<uint16_t>(v[1]));
    put_le32(bytes + 12, static_cast<uint16_t>(v[2]));
    uint32_t hash = fnv1a(bytes, sizeof(bytes));
    if (hash == 0) hash = 1;

    if (++s_fgsrc_seq == 0) s_fgsrc_seq = 1;
    const uint32_t seq = s_fgsrc_seq;
    const int64_t t[3] = {s.trx, s.try_, s.trz};
    int32_t cam[3];
    for (int i = 0; i < 3; ++i) {
        // Summed in 64 bits in units of 1/4096: translation 100, matrix element 0x1000 and
        // coordinate 50 give 409600 + 204800 = 614400, and the shift leaves 150.
        const int64_t sum = t[i] * 0x1000 + static_cast<int64_t>(s.rt[3 * i]) * v[0] +
                            static_cast<int64_t>(s.rt[3 * i + 1]) * v[1] + static_cast<int64_t>(s.rt[3 * i + 2]) * v[2];
        cam[i] = static_cast<int32_t>(sum >> 12);
    }
    SourceRecord& rec = s_ring[seq & (kRingSize - 1)];
    rec = SourceRecord{seq, hash, site, cam[0], cam[1], cam[2], gte_h_scaled(s)};

    SourceCell& c = cell_at(sx, sy);
    // One is added so that frame 0 does not match a zeroed cell; the mask leaves room for the
    // conflict bit below.
    const uint32_t stamp = (frame_now() + 1) & 0x7FFFFFFFu;
    if ((c.stamp >> 1) != stamp) {
        c = SourceCell{seq, 0, stamp * 2};
        return;
    }
    // Sources at nearly the same camera position share one place, held by the smaller hash
    // whichever came first.
    if (const SourceRecord* first = live(c.first); first && near(*first, rec)) {
        if (hash < first->hash) c.first = seq;
        return;
    }
    if (c.second != 0) {
        const SourceRecord* second = live(c.second);
        // A third distinct position, or a second one already gone from the ring, marks the cell
        // conflicting until a note in another frame replaces it.
        if (!second || !near(*second, rec)) {
            c.stamp |= 1;
            return;
        }
        if (hash < second->hash) c.second = seq;
        return;
    }
    c.second = seq;
}

}  // namespace Quenvar::GTE

using namespace Quenvar::GTE;

extern "C" {

int gte_fg_source_set(int on) {
    if (!on) {
        free_tables();
        return 0;
    }
    if (!s_cells) s_cells = static_cast<SourceCell*>(std::calloc(kCellCount, sizeof(SourceCell)));
    if (!s_ring) s_ring = static_cast<SourceRecord*>(std::calloc(kRingSize, sizeof(SourceRecord)));
    if (!s_cells || !s_ring) {
        free_tables();
        return 0;
    }
    s_fgsrc_on = true;
    gte_plain_road_update();
    return 1;
}

int gte_fg_source_enabled(void) { return s_fgsrc_on ? 1 : 0; }

int gte_fg_source_lookup(uint32_t screen_word, GteFgSource* out) {
    if (!s_cells || !s_ring) return 0;
    const int32_t sx = sxy_x(screen_word), sy = sxy_y(screen_word);
    if (!on_screen(sx, sy)) return 0;
    const SourceCell& c = cell_at(sx, sy);
    if (c.first == 0 || (c.stamp & 1)) return 0;
    // The stamp runs one ahead, so this is the age modulo 2^31: a note from frame 10 has stamp 11,
    // giving 4 in frame 14 (accepted) and 5 in frame 15 (refused).
    if (((frame_now() - (c.stamp >> 1) + 1) & 0x7FFFFFFFu) > kMaxAgeFrames) return 0;
    int n = 0;
    for (uint32_t seq : {c.first, c.second}) {
        if (const SourceRecord* r = live(seq)) {
            // Results are packed: if the first record is overwritten, the second lands in out[0].
            // A non-null out needs room for two.
            if (out) out[n] = GteFgSource{r->hash, r->site, r->cam_x, r->cam_y, r->cam_z, r->h_eff};
            ++n;
        }
    }
    return n;
}

}  // extern "C"
