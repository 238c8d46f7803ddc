// CD-ROM diagnostics: the register-level trace ring, the command and sector histories, the debug
// record, the last-sector copy and the two diagnostic log lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cdrom/drive/internal.h"
#include "cdrom/drive/neighbours.h"
#include "cdrom/disc/iso_interface.h"

namespace cdrom_core {

namespace {

// A record goes to the slot given by its sequence number modulo the ring size, so in the trace
// ring number 65540 overwrites slot 4. The counters themselves don't wrap with the ring and tell
// how many records were made since the last clear.
constexpr uint64_t kTraceRing = 65536;
constexpr uint64_t kCommandRing = 8192;
constexpr uint64_t kSectorRing = 8192;

std::unique_ptr<CdromTraceRecord[]> s_trace;
uint64_t cdrom_trace_seq = 0;
std::unique_ptr<CdromCommandRecord[]> s_commands;
uint64_t command_history_seq = 0;
std::unique_ptr<CdromSectorRecord[]> s_sectors;
uint64_t sector_history_seq = 0;

// Allocates a ring on first use, so a run that records nothing and asks for nothing pays no memory
// for it. The parentheses after new zero the array, and slots not yet written read as zeros.
template <typename T>
T* ring_of(std::unique_ptr<T[]>& ring, uint64_t size) {
    if (!ring) ring.reset(new T[size]());
    return ring.get();
}

// A switch read once: set when present, not empty and not starting with '0'.
bool env_switch(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != 0 && v[0] != '0';
}

// Writes bytes as "01,ff", or "-" when there are none. A list too long for the buffer is cut after
// a whole byte: 64 characters take 21 bytes, which make 62 characters.
void hex_list(char* out, size_t size, const uint8_t* bytes, int count) {
    if (count <= 0 || !bytes) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t used = 0;
    out[0] = 0;
    // An entry needs up to three characters and a terminator; stopping early keeps snprintf from
    // cutting one short and making used run past the real text.
    for (int i = 0; i < count && used + 4 < size; ++i)
        used += size_t(std::snprintf(out + used, size - used, i ? ",%02x" : "%02x", bytes[i]));
}

// The due time means something only while a command is pending, hence the plain 0 otherwise.
uint32_t pending_cycles() { return d.pending.active ? cycles_until(d.pending.due) : 0; }

}  // namespace

uint32_t frame_now() { return cdrom_nb::frame(); }
void event(int32_t kind, uint32_t value, int32_t aux) { event_ring_record_aux(kind, value, aux); }
void event_plain(int32_t kind, uint32_t value) { event_ring_record(kind, value); }

bool dma_trace_enabled() {
    // Read on the first call and then kept, so later changes to the environment have no effect.
    static const bool on = env_switch("PSX_CD_DMA_TRACE");
    return on;
}

// Records one event with the drive and interrupt state at the time of the call, so the place of
// the call decides whether the record shows the state before or after a register change. The slot
// isn't cleared first: a field added to the record must be set here too, or it keeps the value
// from one lap earlier.
void trace_cdrom(char kind, uint32_t argument, uint32_t value, uint8_t extra) {
    CdromTraceRecord& r = ring_of(s_trace, kTraceRing)[cdrom_trace_seq % kTraceRing];
    r.seq = cdrom_trace_seq++;
    r.argument = argument;
    r.value = value;
    r.func = cdrom_nb::current_func();
    r.last_store_pc = cdrom_nb::last_store_pc();
    r.frame = frame_now();
    r.i_stat = cdrom_nb::irq_status();
    r.kind = uint8_t(kind);
    r.extra = extra;
    r.index_reg = d.index_reg;
    r.stat_reg = d.stat_reg;
    r.irq_enable = d.irq_enable;
    r.irq_flag = d.irq_flag;
    r.param_count = uint8_t(d.param_count);
    r.response_read = uint8_t(d.response_read);
    r.response_count = uint8_t(d.response_count);
    r.fifo_has_data = fifo_has_data() ? 1 : 0;
    r.request_reg = d.request_reg;
    r.mode_reg = d.mode_reg;
    r.pending_cmd = d.pending.cmd;
    r.pending_active = uint8_t(d.pending.active);
    r.reading = uint8_t(d.reading);
    r.read_cmd = d.read_cmd;
    r.fifo_pos = uint32_t(d.fifo_pos);
    r.fifo_size = uint32_t(d.fifo_size);
    r.pending_cycles = pending_cycles();
    r.read_delay = d.read_delay;
}

void record_command_history(char kind, uint8_t command, const uint8_t* params, int count) {
    CdromCommandRecord& r = ring_of(s_commands, kCommandRing)[command_history_seq % kCommandRing];
    // Clearing the slot first leaves zeros in the parameter bytes that this command doesn't use.
    r = CdromCommandRecord{};
    r.seq = command_history_seq++;
    r.cycle = now();
    r.frame = frame_now();
    r.func = cdrom_nb::current_func();
    r.last_store_pc = cdrom_nb::last_store_pc();
    r.i_stat = cdrom_nb::irq_status();
    r.kind = uint8_t(kind);
    r.command = command;
    // Limited before the cast and the copy: a negative count becomes 0 and a large one kFifoBytes,
    // so the copy below stays within the FIFO size.
    r.param_count = uint8_t(count > kFifoBytes ? kFifoBytes : (count < 0 ? 0 : count));
    if (params) std::memcpy(r.params, params, r.param_count);
    r.stat_reg = d.stat_reg;
    r.request_reg = d.request_reg;
    r.irq_enable = d.irq_enable;
    r.irq_flag = d.irq_flag;
    r.mode_reg = d.mode_reg;
    r.seek_min = d.seek_min;
    r.seek_sec = d.seek_sec;
    r.seek_sect = d.seek_sect;
    r.read_min = uint8_t(d.read_min);
    r.read_sec = uint8_t(d.read_sec);
    r.read_sect = uint8_t(d.read_sect);
    r.read_cmd = d.read_cmd;
    r.reading = uint8_t(d.reading);
    r.pending_cmd = d.pending.cmd;
    r.pending_active = uint8_t(d.pending.active);
    r.queued_cmd = d.queued.cmd;
    r.queued_valid = uint8_t(d.queued.valid);
    r.response_count = uint8_t(d.response_count);
    // Copies a fixed number of bytes whatever the response length, so response_count, not the
    // content, tells how many belong to the response.
    std::memcpy(r.response, d.response_fifo, sizeof r.response);
}

void record_sector_history(const CdromSectorRecord& record) {
    CdromSectorRecord& r = ring_of(s_sectors, kSectorRing)[sector_history_seq % kSectorRing];
    r = record;
    // Set after the copy, because the assignment above brings along whatever seq the caller had.
    r.seq = sector_history_seq++;
}

// Prints one line with the command, its parameters, the current response and the drive state. It
// does nothing unless bisecting is active, so callers can leave the call in place.
void cd_bisect_cmd_log(const char* tag, uint8_t command, const uint8_t* params, int count) {
    if (!cdrom_nb::bisect_active()) return;
    char plist[64], rlist[64];
    hex_list(plist, sizeof plist, params, count);
    hex_list(rlist, sizeof rlist, d.response_fifo, d.response_count);
    const int32_t seek_lba = msf_to_lba(d.seek_min, d.seek_sec, d.seek_sect);
    // These stay at 0 and -1 in the line for commands that ask for no track data or when there is
    // no disc handle.
    int tracks = 0, td_lba = -1;
    // 0x13 is GetTN and 0x14 is GetTD. Both are looked up in the CD-DA view of the disc, so tracks
    // supplied by the mod runtime show up in the log.
    if (command == 0x13 && iso_handle) tracks = iso_cdda_track_count(iso_handle);
    if (command == 0x14 && iso_handle && params) {
        const uint8_t t = count > 0 ? params[0] : 0;
        // The track parameter is BCD, so 0x12 means track 12. Track 0, 0xAA or a missing parameter
        // gives the end of the disc instead.
        td_lba = int((t == 0 || t == 0xAA) ? iso_cdda_sector_count(iso_handle)
                                          : iso_cdda_track_start_lba(iso_handle, int(from_bcd(t))));
    }
    std::fprintf(stderr,
                 "quenvar: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, cdrom_nb::sim_tick(), (unsigned long long)now(), interrupts_get_cycles_since_vblank(), command,
                 count, plist, d.stat_reg, d.response_count, rlist, d.irq_flag, d.mode_reg, int(d.reading),
                 int(d.pending.active), int(pending_cycles()), d.pending.active ? d.pending.cmd : 0, d.seek_min,
                 d.seek_sec, d.seek_sect, seek_lba, d.read_min, d.read_sec, d.read_sect, tracks, td_lba,
                 cdrom_nb::resimulating());
    // Pushes the line out at once, so it isn't lost if the process stops soon after.
    std::fflush(stderr);
}

void read_start_log(uint32_t first_period) {
    // Unlike the command log, this one depends on an environment switch, read on the first call
    // and then kept.
    static const bool on = env_switch("PSX_RB_CD_BISECT");
    if (!on) return;
    std::fprintf(stderr,
                 "quenvar: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)now(), interrupts_get_cycles_since_vblank(), int(first_period), d.mode_reg,
                 g_disc_speed_divisor, d.read_cmd, msf_to_lba(d.read_min, d.read_sec, d.read_sect), d.read_min,
                 d.read_sec, d.read_sect, d.irq_flag, int(d.irq_present_due ? cycles_until(d.irq_present_due) : 0));
}

}  // namespace cdrom_core

using namespace cdrom_core;

extern "C" {

// Returns the number of records made since the last clear, not the number held. After 70000
// records the ring holds the last 65536, the oldest in slot 4464. With a null out only the count
// is returned and no ring is allocated.
uint64_t cdrom_debug_get_trace(CdromTraceRecord** out) {
    // The ring is neither moved nor freed while the program runs, so the pointer stays good, but
    // later events keep changing what it points to.
    if (out) *out = ring_of(s_trace, kTraceRing);
    return cdrom_trace_seq;
}

uint64_t cdrom_debug_get_command_history(CdromCommandRecord** out) {
    if (out) *out = ring_of(s_commands, kCommandRing);
    return command_history_seq;
}

uint64_t cdrom_debug_get_sector_history(CdromSectorRecord** out) {
    if (out) *out = ring_of(s_sectors, kSectorRing);
    return sector_history_seq;
}

// Zeroes the ring without freeing it, so pointers already handed out still work. Numbering
// restarts at 0, so a reader that remembers the last sequence number it saw must expect it to
// drop.
void cdrom_debug_clear_trace(void) {
    if (s_trace) std::memset(s_trace.get(), 0, sizeof(CdromTraceRecord) * kTraceRing);
    cdrom_trace_seq = 0;
}

void cdrom_debug_clear_command_history(void) {
    if (s_commands) std::memset(s_commands.get(), 0, sizeof(CdromCommandRecord) * kCommandRing);
    command_history_seq = 0;
}

void cdrom_debug_clear_sector_history(void) {
    if (s_sectors) std::memset(s_sectors.get(), 0, sizeof(CdromSectorRecord) * kSectorRing);
    sector_history_seq = 0;
}

void cdrom_debug_snapshot(CdromDebugSnapshot* r) {
    if (!r) return;
    // Zeroed first, so that padding and fields not set below hold no leftovers of the caller's
    // memory.
    std::memset(r, 0, sizeof *r);
    // Ties the snapshot to the trace ring: records with lower numbers were made before it.
    r->trace_seq = cdrom_trace_seq;
    r->index_reg = d.index_reg;
    r->stat_reg = d.stat_reg;
    r->request_reg = d.request_reg;
    r->irq_enable = d.irq_enable;
    r->irq_flag = d.irq_flag;
    r->mode_reg = d.mode_reg;
    r->seek_min = d.seek_min;
    r->seek_sec = d.seek_sec;
    r->seek_sect = d.seek_sect;
    r->pending_cmd = d.pending.cmd;
    r->queued_cmd = d.queued.cmd;
    r->queued_valid = uint8_t(d.queued.valid);
    r->queued_param_count = uint8_t(d.queued.count);
    r->disc_present = uint32_t(cdrom_has_disc());
    r->param_count = uint32_t(d.param_count);
    r->response_read = uint32_t(d.response_read);
    r->response_count = uint32_t(d.response_count);
    r->fifo_pos = uint32_t(d.fifo_pos);
    r->fifo_has_data = fifo_has_data() ? 1 : 0;
    r->fifo_size = uint32_t(d.fifo_size);
    r->reading = d.reading;
    r->read_min = uint32_t(d.read_min);
    r->read_sec = uint32_t(d.read_sec);
    r->read_sect = uint32_t(d.read_sect);
    r->read_cmd = d.read_cmd;
    r->filter_file = d.filter_file;
    r->filter_channel = d.filter_channel;
    r->cd_muted = d.cd_muted;
    r->read_delay = d.read_delay;
    // 0 when no presentation is scheduled, as in read_start_log.
    r->present_cycles = d.irq_present_due ? cycles_until(d.irq_present_due) : 0;
    r->pending_active = d.pending.active;
    r->pending_cycles = pending_cycles();
    r->pending_word2 = d.pending.word2;
    r->disc_speed_divisor = uint32_t(g_disc_speed_divisor);
    r->i_stat = cdrom_nb::irq_status();
    r->last_sector_lba = d.last_sector_lba;
    r->last_sector_size = uint32_t(d.last_sector_size);
    r->last_sector_frame = d.last_sector_frame;
    r->last_sector_mode = d.last_sector_mode;
    r->last_sector_have_raw = d.last_sector_have_raw;
    r->int1_pended = s_int1_pended;
    r->int1_lost = s_int1_lost;
    r->ring_starved = s_ring_starved;
    r->ring_dropped = s_ring_dropped;
    r->accel_consumer_waits = s_accel_consumer_waits;
    r->accel_consumer_wait_cycles = s_accel_consumer_wait_cycles;
    r->pending_dataready = d.pending_dataready;
}

// Copies part of the last sector and returns the number of bytes copied. info is filled even when
// nothing is copied, so passing a null destination is a way to ask for the details alone.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* destination,
                                      CdromLastSectorInfo* info) {
    if (info) {
        info->fifo_has_data = fifo_has_data() ? 1 : 0;
        info->fifo_pos = uint32_t(d.fifo_pos);
        info->fifo_size = uint32_t(d.fifo_size);
        info->lba = d.last_sector_lba;
        info->size = uint32_t(d.last_sector_size);
        info->frame = d.last_sector_frame;
        info->mode = d.last_sector_mode;
        info->have_raw = d.last_sector_have_raw;
    }
    // The size is tested for being positive before it is cast; as an unsigned number a negative
    // size would look huge and let any offset through.
    if (!destination || d.last_sector_size <= 0 || offset >= uint32_t(d.last_sector_size)) return 0;
    const uint32_t left = uint32_t(d.last_sector_size) - offset;
    // Comparing with what is left avoids offset + length, which could wrap. With a size of 2340,
    // offset 2300 and length 100, 40 bytes are copied.
    const uint32_t n = length < left ? length : left;
    std::memcpy(destination, d.last_sector + offset, n);
    return n;
}

}  // extern "C"
