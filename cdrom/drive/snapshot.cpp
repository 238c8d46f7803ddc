// The CD-ROM controller's section of the machine-state snapshot: one field visitor serves sizing,
// writing and reading; deadlines travel as cycles from the moment of writing.
#include <cstring>

#include "cdrom/drive/internal.h"
#include "gpu/pst_writer.h"

namespace cdrom_core {

namespace {

// Saves and restores the drive state d as one flat section. fields() alone defines the order; run
// with a Writer that has no buffer it measures, with a buffer it writes, and with a Reader it
// parses. Values that cannot be stored as they live pass through Derived. Reading validates first,
// then fills and repairs a staged copy, and replaces d only at the end, so a rejected section
// leaves the drive untouched. An older, shorter layout without the ring is told apart by its size.
constexpr uint32_t kReservedBytes = 16;
// The held delay is stored plus one, so its largest value is one more than the delay itself.
constexpr uint32_t kHeldPresentMax = kHeldPresentDelay + 1;
constexpr uint8_t kMagic[4] = {'C', 'D', 'F', '2'};
constexpr uint32_t kMagicOffset = CDROM_SNAPSHOT_OLD_BYTES;
// Skips the magic (4 bytes), the three ring indices (12) and the held delay (4). It must follow
// any change fields() makes there.
constexpr uint32_t kRingOffset = kMagicOffset + 20;
// One slot's data followed by its loaded and size words.
constexpr uint32_t kSlotStride = kSectorBytes + 8;

// The values that are not stored as they live: deadlines as delays, flags derived on writing.
struct Derived {
    int32_t present_delay = 0;
    int32_t pending_delay = 0;
    uint32_t fifo_has_data = 0;
    uint32_t frame_zero = 0;
    uint8_t reserved[kReservedBytes] = {};
    uint8_t magic[4] = {};
    // 0 is no deadline, 1 is due now, and n + 1 is n cycles to go.
    uint32_t held_present = 0;
    int32_t divisor = 1, game_divisor = 1, instant = 32;
};

// Once ok is false it stays false and later fields write nothing, so callers need to test it only
// after the whole visit.
struct Writer {
    PstWriter w;
    bool ok = true;
    void u8(uint8_t& v) { ok = ok && pst_w_u8(&w, v); }
    void i32(int32_t& v) { ok = ok && pst_w_i32(&w, v); }
    void u32(uint32_t& v) { ok = ok && pst_w_u32(&w, v); }
    void u64(uint64_t& v) { ok = ok && pst_w_u64(&w, v); }
    void bytes(uint8_t* p, uint32_t n) {
        // No cursor means a sizing pass: the bytes are counted and nothing is copied.
        if (w.cursor) {
            if (!ok || w.end - w.cursor < int64_t(n)) {
                ok = false;
                return;
            }
            std::memcpy(w.cursor, p, n);
            w.cursor += n;
        }
        w.size += n;
    }
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    // A field that does not fit fails the reader for good and leaves its target unchanged.
    bool take(void* out, uint32_t n) {
        if (!ok || end - p < int64_t(n)) return ok = false;
        std::memcpy(out, p, n);
        p += n;
        return true;
    }
    void u8(uint8_t& v) { take(&v, 1); }
    void i32(int32_t& v) { take(&v, 4); }
    void u32(uint32_t& v) { take(&v, 4); }
    void u64(uint64_t& v) { take(&v, 8); }
    void bytes(uint8_t* out, uint32_t n) { take(out, n); }
};

// Visits every field in the section's order; stops after the old layout when `old_only`.
template <typename Io>
void fields(Io& io, Drive& s, Derived& x, bool old_only) {
    io.u8(s.index_reg);
    io.u8(s.stat_reg);
    io.u8(s.request_reg);
    io.u8(s.irq_enable);
    io.u8(s.irq_flag);
    io.u32(s.intc_latched);
    io.u32(s.irq_generation);
    io.u32(s.intc_latched_generation);
    io.i32(x.present_delay);
    io.bytes(s.param_fifo, kFifoBytes);
    io.i32(s.param_count);
    io.bytes(s.response_fifo, kFifoBytes);
    io.i32(s.response_read);
    io.i32(s.response_count);
    io.bytes(s.fifo, kSectorBytes);
    io.i32(s.fifo_pos);
    io.u32(x.fifo_has_data);
    io.i32(s.fifo_size);
    io.bytes(s.last_sector, kSectorBytes);
    io.i32(s.last_sector_lba);
    io.i32(s.last_sector_size);
    io.bytes(x.reserved, kReservedBytes);
    io.u32(x.frame_zero);
    io.u8(s.last_sector_mode);
    io.u8(s.last_sector_have_raw);
    io.u8(s.last_sector_raw_mode);
    io.u8(s.last_xa_file);
    io.u8(s.last_xa_channel);
    io.u8(s.last_xa_submode);
    io.u8(s.last_xa_coding);
    io.u8(s.seek_min);
    io.u8(s.seek_sec);
    io.u8(s.seek_sect);
    io.i32(s.setloc_lba);
    io.u32(s.setloc_seek_far);
    io.u32(s.reading);
    io.i32(s.read_min);
    io.i32(s.read_sec);
    io.i32(s.read_sect);
    io.u8(s.mode_reg);
    io.u8(s.read_cmd);
    io.i32(s.read_delay);
    io.u8(s.filter_file);
    io.u8(s.filter_channel);
    io.u8(s.cd_muted);
    io.u32(s.cdda_playing);
    io.i32(s.cdda_track);
    io.i32(s.cdda_lba);
    io.i32(s.cdda_delay);
    io.u32(s.cdda_data_end_pending);
    io.u32(s.xa_data_end_pending);
    io.u64(s.cdda_sectors_played);
    io.i32(s.xa_hist_l[0]);
    io.i32(s.xa_hist_l[1]);
    io.i32(s.xa_hist_r[0]);
    io.i32(s.xa_hist_r[1]);
    io.u8(s.xa_stream_file);
    io.u8(s.xa_stream_channel);
    io.u8(s.xa_stream_coding);
    io.u32(s.xa_stream_active);
    io.i32(x.divisor);
    io.i32(x.game_divisor);
    io.i32(x.instant);
    io.u8(s.pending.cmd);
    io.u32(s.pending.active);
    io.i32(x.pending_delay);
    io.u32(s.pending.word2);
    io.u8(s.queued.cmd);
    io.bytes(s.queued.params, kFifoBytes);
    io.u32(s.queued.count);
    io.u32(s.queued.valid);
    io.u8(s.pending_dataready);
    io.u8(s.pending_dataready_stat);
    if (old_only) return;
    io.bytes(x.magic, 4);
    io.u32(s.ring_read);
    io.u32(s.ring_write);
    io.u32(s.pending_dataready_slot);
    io.u32(x.held_present);
    for (RingSlot& slot : s.ring) {
        io.bytes(slot.data, kSectorBytes);
        // loaded comes before size; cdrom_snapshot_validate reads the two at these same offsets.
        io.i32(slot.loaded);
        io.i32(slot.size);
    }
}

// Byte 0 carries the pending read error, bytes 4 to 7 the busy time and 8 to 11 the seek end; the
// rest are written as zero.
constexpr uint32_t kBusyAt = 4, kSeekEndAt = 8;  // offsets in the reserved bytes

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int32_t delay_to(uint64_t due) { return due ? int32_t(cycles_until(due)) : 0; }

// Turns live state into storable values. Absolute deadlines mean nothing once the clock differs,
// so each becomes a distance from now().
Derived derive_for_writing() {
    Derived x;
    x.present_delay = delay_to(d.irq_present_due);
    x.pending_delay = d.pending.active ? delay_to(d.pending.due) : 0;
    x.fifo_has_data = fifo_has_data() ? 1 : 0;
    x.reserved[0] = uint8_t(d.read_error_pending ? 1 : 0);
    // The busy bit's and a dropped seek answer's ends, as cycles from now (the seek's plus one: 0 is none).
    put_le32(x.reserved + kBusyAt, d.command_busy_due > now() ? cycles_until(d.command_busy_due) : 0);
    put_le32(x.reserved + kSeekEndAt, d.seek_end_due ? cycles_until(d.seek_end_due) + 1 : 0);
    std::memcpy(x.magic, kMagic, 4);
    // With 500 cycles left this stores 501, and reading gives now + 501 - 1. A deadline already
    // passed becomes 1, which keeps it distinct from none.
    if (d.pending_present_due == 0) x.held_present = 0;
    else if (d.pending_present_due <= now()) x.held_present = 1;
    else x.held_present = cycles_until(d.pending_present_due) + 1;
    x.divisor = g_disc_speed_divisor;
    x.game_divisor = g_game_divisor;
    x.instant = g_instant_max_per_frame;
    return x;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The read position is the seek target's three bytes moved on sector by sector, and every LBA the
// drive keeps is one such position (the CD-DA one from 0): beyond these, the position arithmetic
// would overflow. Countdowns run down to 0 and are refilled there; the XA decoder's history holds
// decoded 16-bit samples.
constexpr int32_t kPositionPartMax = 0xFF;
constexpr int32_t kLbaMin = -150;
// Works out to 1166730: 255 minutes, 255 seconds and 255 frames, less the 150-frame offset.
constexpr int32_t kLbaMax = kPositionPartMax * 4500 + kPositionPartMax * 75 + kPositionPartMax - 150;

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Rejects values that later arithmetic relies on. All of them lie in the part both layouts share,
// so the check serves either one.
bool drive_fields_ok(const Drive& s) {
    for (int32_t part : {s.read_min, s.read_sec, s.read_sect})
        if (!within(part, 0, kPositionPartMax)) return false;
    if (!within(s.setloc_lba, kLbaMin, kLbaMax) || !within(s.last_sector_lba, kLbaMin, kLbaMax) ||
        !within(s.cdda_lba, 0, kLbaMax))
        return false;
    // Play starts at the target and steps one sector on before it can stop: the target, and the
    // position of a play under way, must leave that step room.
    if (s.setloc_lba == kLbaMax || (s.cdda_playing && s.cdda_lba == kLbaMax)) return false;
    if (s.read_delay < 0 || s.cdda_delay < 0) return false;
    for (int32_t h : {s.xa_hist_l[0], s.xa_hist_l[1], s.xa_hist_r[0], s.xa_hist_r[1]})
        if (!within(h, -32768, 32767)) return false;
    return true;
}

uint32_t section_size(bool old_only) {
    Writer io{{nullptr, nullptr, 0}};
    Derived x;
    fields(io, d, x, old_only);
    return uint32_t(io.w.size);
}

}  // namespace

}  // namespace cdrom_core

using namespace cdrom_core;

extern "C" {

uint32_t cdrom_snapshot_bytes(void) { return section_size(false); }

// Takes no length: the buffer must have room for cdrom_snapshot_bytes() bytes. Returns 1 only if
// each field fitted.
int cdrom_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    const uint32_t size = section_size(false);
    Writer io{{buffer, buffer + size, 0}};
    Derived x = derive_for_writing();
    fields(io, d, x, false);
    return io.ok ? 1 : 0;
}

// Checks a section without touching the drive. The raw ring checks come first, then a full parse
// into a scratch Drive. That scratch is static, so calls must not overlap.
int cdrom_snapshot_validate(const uint8_t* data, uint32_t size) {
    if (!data) return 0;
    const bool old_layout = size == CDROM_SNAPSHOT_OLD_BYTES;
    if (!old_layout) {
        // The size is compared first; only a full-length section is long enough to hold the magic
        // at this offset.
        if (size != CDROM_SNAPSHOT_BYTES || std::memcmp(data + kMagicOffset, kMagic, 4) != 0) return 0;
        // The ring has eight slots, so an index above 7 is refused.
        if (le32(data + kMagicOffset + 4) > 7 || le32(data + kMagicOffset + 8) > 7 ||
            le32(data + kMagicOffset + 12) > 7)
            return 0;
        if (le32(data + kMagicOffset + 16) > kHeldPresentMax) return 0;
        for (uint32_t k = 0; k < uint32_t(kRingSlots); ++k) {
            const uint8_t* slot = data + kRingOffset + kSlotStride * k;
            const int32_t loaded = int32_t(le32(slot + kSectorBytes));
            const int32_t sz = int32_t(le32(slot + kSectorBytes + 4));
            // load_data_fifo copies size bytes into the FIFO without a check of its own, so a size
            // beyond a sector must be stopped here.
            if (sz < 0 || sz > kSectorBytes || loaded < 0 || loaded > sz) return 0;
        }
    }
    static Drive parsed;
    Derived x;
    Reader io{data, data + size};
    fields(io, parsed, x, old_layout);
    return io.ok && drive_fields_ok(parsed) ? 1 : 0;
}

int cdrom_snapshot_read(const uint8_t* data, uint32_t size) {
    if (!cdrom_snapshot_validate(data, size)) return 0;
    const bool old_layout = size == CDROM_SNAPSHOT_OLD_BYTES;
    static Drive staged;
    // Starts from the live drive, so members that fields() does not visit keep their present
    // values unless set below.
    staged = d;
    Derived x;
    Reader io{data, data + size};
    fields(io, staged, x, old_layout);
    if (!io.ok) return 0;
    Drive& s = staged;
    const uint64_t t = now();

    // These counts are repaired rather than refused. Each size is settled before the position
    // bounded by it: a bad fifo_size becomes 0, and then any fifo_pos above 0 does too.
    if (s.fifo_size < 0 || s.fifo_size > kSectorBytes) s.fifo_size = 0;
    if (s.fifo_pos < 0 || s.fifo_pos > s.fifo_size) s.fifo_pos = 0;
    if (s.param_count < 0 || s.param_count > kFifoBytes) s.param_count = 0;
    if (s.response_count < 0 || s.response_count > kFifoBytes) s.response_count = 0;
    if (s.response_read < 0 || s.response_read > s.response_count) s.response_read = s.response_count;
    if (s.last_sector_size < 0 || s.last_sector_size > kSectorBytes) s.last_sector_size = 0;
    if (s.queued.count > uint32_t(kFifoBytes)) s.queued.count = kFifoBytes;
    if (old_layout) {
        // The older layout has no ring: the FIFO's sector becomes slot 0.
        for (RingSlot& slot : s.ring) slot.size = slot.loaded = 0;
        std::memcpy(s.ring[0].data, s.fifo, kSectorBytes);
        s.ring[0].size = s.fifo_size;
        s.ring[0].loaded = s.fifo_pos;
        s.ring_read = s.ring_write = s.pending_dataready_slot = 0;
        x.held_present = 0;
    }
    s.last_sector_frame = x.frame_zero;
    s.read_error_pending = old_layout ? 0 : (x.reserved[0] & 1);
    uint32_t busy = old_layout ? 0 : le32(x.reserved + kBusyAt);
    // Limits the busy time to what a command can take, so a stored value cannot hold the drive
    // busy for longer.
    if (busy > kCommandBusyCycles) busy = kCommandBusyCycles;
    const uint32_t seek_end = old_layout ? 0 : le32(x.reserved + kSeekEndAt);
    s.command_busy_due = busy ? t + busy : 0;
    // Stored plus one: 0 is no seek end, and a value above kDelayClamp is dropped as none.
    s.seek_end_due = seek_end && seek_end <= uint32_t(kDelayClamp) ? t + seek_end - 1 : 0;
    // A stored 1 means due now, which is t itself. At t = 0 that would read as no deadline, so 1
    // is used instead; the held INT1 below gets the same treatment.
    if (s.seek_end_due == 0 && seek_end == 1) s.seek_end_due = t ? t : 1;
    s.setloc_pending = 0;
    s.irq_present_due = x.present_delay > 0 ? t + uint32_t(x.present_delay) : 0;
    s.pending.due = s.pending.active ? t + uint32_t(x.pending_delay > 0 ? x.pending_delay : 0) : 0;
    // read_due goes with the countdown in read_delay and is rebuilt from it, as only the countdown
    // is stored.
    s.read_due = s.reading && s.read_delay > 0 ? t + uint32_t(s.read_delay) : 0;
    s.pending_present_due = x.held_present == 0 ? 0 : t + x.held_present - 1;
    if (s.pending_present_due == 0 && x.held_present == 1) s.pending_present_due = t ? t : 1;
    // The lid is not stored. It starts from its defaults and is rebuilt from the status bits:
    // shell open sets the latch, and the error bit with it means the lid is still open and closes
    // after kLidOpenCycles.
    s.lid = Lid{};
    s.lid_irq_pending = 0;
    if (iso_handle && (s.stat_reg & ST_SHELL_OPEN)) {
        s.lid.shell_latch = 1;
        if (s.stat_reg & ST_ERROR) {
            s.lid.open = 1;
            s.lid.close_at = t + kLidOpenCycles;
        }
    }
    // The only point where the live drive changes; each failing return lies above it.
    d = s;
    g_disc_speed_divisor = x.divisor;
    g_game_divisor = x.game_divisor;
    // Kept within 1 to 4096, so a stored 0 becomes 1.
    g_instant_max_per_frame = x.instant < 1 ? 1 : (x.instant > 4096 ? 4096 : x.instant);
    // The deadlines in d have just been replaced, so anything scheduled from the old ones must be
    // worked out again.
    request_deadline_refresh();
    return 1;
}

}  // extern "C"
