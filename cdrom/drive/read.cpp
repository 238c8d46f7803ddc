// CD-ROM reading: the read stream, sector fetches into the 8-slot ring, the held data-ready, the
// data FIFO with DMA channel 3, and CD-DA playback into the SPU's CD input.
#include <cstdlib>
#include <cstring>

#include "cdrom/drive/internal.h"
#include "cdrom/drive/neighbours.h"
#include "cdrom/disc/iso_interface.h"

namespace cdrom_core {

// Streams sectors from the disc image to the guest. read_tick counts down to the next sector and
// fetch_next routes it: data into the ring, XA audio to the decoder. A data sector is announced
// with INT1, either at once or, while an earlier interrupt is still flagged, through one held
// announcement that held_dataready_step delivers later. Announcing points d.ring_read at the
// sector, and load_data_fifo copies it into the FIFO that the cdrom_dma_* functions drain. CD-DA
// has its own countdown in cdda_step and bypasses the ring. Everything works on the shared drive
// state d.
uint64_t s_ring_dropped = 0, s_int1_pended = 0, s_int1_lost = 0, s_dataready_fires = 0, s_ring_starved = 0;

namespace {

// FETCH_NOT_DATA is a sector that was read but kept out of the ring, so it raises no INT1; only
// FETCH_FAILED makes fetch_next stop the read.
enum FetchResult { FETCH_NOT_DATA = 0, FETCH_DATA = 1, FETCH_FAILED = -1 };

// Steps a binary minute:second:frame position, so 0:01:74 becomes 0:02:00. A frame already past
// 74, which a seek target may hold, also wraps to 0 on the next step.
void advance_position() {
    if (++d.read_sect >= 75) {
        d.read_sect = 0;
        if (++d.read_sec >= 60) {
            d.read_sec = 0;
            d.read_min++;
        }
    }
}

// Fills the slot after d.ring_write and makes it the newest. The mode register in force at the
// fetch decides the slot's size, so a later mode change does not alter sectors already in the
// ring.
void put_in_ring(const uint8_t* raw, bool have_raw, const uint8_t* user, int32_t lba) {
    const uint32_t slot_index = (d.ring_write + 1) % kRingSlots;
    RingSlot& slot = d.ring[slot_index];
    // The slot still holds a sector that was never fully moved to the FIFO: the ring has wrapped
    // onto it and that sector is gone.
    if (slot.size > 0 && slot.loaded < slot.size) s_ring_dropped++;
    if (!(d.mode_reg & MODE_WHOLE_SECTOR)) {
        std::memcpy(slot.data, user, kUserBytes);
        slot.size = kUserBytes;
    } else if (have_raw) {
        // Skips the 12 sync bytes; the guest's whole sector starts at the header.
        std::memcpy(slot.data, raw + 12, kSectorBytes);
        slot.size = kSectorBytes;
    } else {
        // A cooked-only image: header synthesised from the position, no subheader, no error codes.
        uint8_t msf[3];
        lba_to_bcd_msf(lba + 150, msf);
        std::memset(slot.data, 0, 12);
        slot.data[0] = msf[0];
        slot.data[1] = msf[1];
        slot.data[2] = msf[2];
        slot.data[3] = 0x02;
        std::memcpy(slot.data + 12, user, kUserBytes);
        slot.size = 12 + kUserBytes;
    }
    // Zero marks the sector as not yet taken; load_data_fifo raises it to the slot's size.
    slot.loaded = 0;
    d.ring_write = slot_index;
    std::memcpy(d.last_sector, slot.data, size_t(slot.size));
    // last_sector is always filled to kSectorBytes, so a short sector must not leave the tail of a
    // longer one behind it.
    if (slot.size < kSectorBytes) std::memset(d.last_sector + slot.size, 0, size_t(kSectorBytes - slot.size));
    d.last_sector_size = slot.size;
    burst_note_sector();
    warm_route_count_sector();
}

// Fetches the sector at the given binary MSF and routes it: data to the ring, XA audio to the SPU.
int read_sector_at(int32_t minute, int32_t second, int32_t frame) {
    const int32_t lba = msf_to_lba(minute, second, frame);
    static uint8_t raw[kRawBytes];
    uint8_t user_buf[kUserBytes];
    // A Mode 2 sector's data follows 12 bytes of sync, 4 of header and 8 of subheader.
    const uint8_t* user = raw + 24;
    bool have_raw = false, readable = true;
    if (iso_handle && lba >= 0 && iso_read_raw_sector(iso_handle, uint32_t(lba), raw, sizeof raw)) {
        have_raw = true;
    } else {
        user = user_buf;
        if (!iso_handle || lba < 0 || !iso_read_sector(iso_handle, uint32_t(lba), user_buf, sizeof user_buf)) {
            std::memset(user_buf, 0, sizeof user_buf);
            // With no image at all the sector counts as readable zeros and the stream goes on;
            // with an image, a failed read or a negative LBA is an error.
            readable = iso_handle == nullptr;
        }
    }
    const uint8_t header_mode = have_raw ? raw[15] : 0;
    if (have_raw && header_mode == 1) user = raw + 16;  // Mode 1 has no subheader before its data
    uint8_t file = 0, channel = 0, submode = 0, coding = 0;
    if (have_raw && header_mode == 2) {
        file = raw[16];
        channel = raw[17];
        submode = raw[18];
        coding = raw[19];
    }
    // Both the audio bit (0x04) and the real-time bit (0x40) must be set; audio alone is treated
    // as data.
    const bool audio = (submode & 0x44) == 0x44;
    const bool filter = (d.mode_reg & MODE_XA_FILTER) != 0;
    const bool matches = file == d.filter_file && channel == d.filter_channel;
    bool to_ring = readable, decoded = false;
    if (!readable) {
        // The image cannot give this sector: the drive reports a read error rather than zeros.
    } else if (header_mode == 2 && (d.mode_reg & MODE_XA_ADPCM) && !d.cd_muted && audio) {
        if (filter && !matches) {
            to_ring = false;
            trace_cdrom('a', 0, file, uint8_t(channel));
        } else if (coding & 0x38) {
            trace_cdrom('X', 1, coding, 0);
            to_ring = !filter;
        } else {
            xa_play_sector(raw, lba, file, channel, coding);
            to_ring = false;
            decoded = true;
        }
    } else if (header_mode == 2 && filter && audio) {
        to_ring = false;
    }
    // End of file (0x80) on an audio sector. The end is only noted here; read_tick or
    // deliver_cdda_data_end turns it into INT4 once the interrupt flag is clear.
    if (readable && (submode & 0x84) == 0x84 && (!filter || matches)) {
        d.xa_data_end_pending = 1;
        if (d.mode_reg & MODE_AUTO_PAUSE) stop_data_read();
    }
    if (to_ring) {
        put_in_ring(raw, have_raw, user, lba);
    } else {
        std::memcpy(d.last_sector, user, kUserBytes);
        std::memset(d.last_sector + kUserBytes, 0, kSectorBytes - kUserBytes);
        d.last_sector_size = kUserBytes;
    }
    d.last_sector_lba = lba;
    d.last_sector_frame = frame_now();
    d.last_sector_mode = d.mode_reg;
    d.last_sector_have_raw = have_raw ? 1 : 0;
    d.last_sector_raw_mode = header_mode;
    d.last_xa_file = file;
    d.last_xa_channel = channel;
    d.last_xa_submode = submode;
    d.last_xa_coding = coding;

    CdromSectorRecord rec{};
    rec.lba = lba;
    // put_in_ring has just moved d.ring_write, so it names this very sector's slot.
    rec.size = uint32_t(to_ring ? d.ring[d.ring_write].size : kUserBytes);
    rec.frame = d.last_sector_frame;
    rec.mode = d.mode_reg;
    rec.have_raw = d.last_sector_have_raw;
    rec.raw_mode = header_mode;
    rec.xa_file = file;
    rec.xa_channel = channel;
    rec.xa_submode = submode;
    rec.xa_coding = coding;
    rec.to_ring = to_ring ? 1 : 0;
    rec.xa_decoded = decoded ? 1 : 0;
    rec.audio_sector = audio ? 1 : 0;
    rec.sample_length = 128;
    std::memcpy(rec.sample, d.last_sector, 128);
    record_sector_history(rec);
    trace_cdrom('S', 0, uint32_t(lba), 0);
    if (!to_ring)
        trace_cdrom('s', 0, channel | (uint32_t(file) << 8) | (uint32_t(submode) << 16) | (uint32_t(coding) << 24), 0);
    if (!readable) return FETCH_FAILED;
    return to_ring ? FETCH_DATA : FETCH_NOT_DATA;
}

// Fetches the sector at the read position and moves on; a failed fetch stops the read.
int fetch_next() {
    const int r = read_sector_at(d.read_min, d.read_sec, d.read_sect);
    // The position moves even after a failure, but the read is then stopped, and
    // deliver_read_error reports it when no interrupt is flagged.
    advance_position();
    if (r == FETCH_FAILED) {
        stop_data_read();
        d.stat_reg &= uint8_t(~ST_READING);
        d.read_error_pending = 1;
    }
    return r;
}

// Jumps d.ring_read straight to the newest slot, so older sectors not yet taken are passed over.
// The caller must still call present_cdrom_irq.
void announce_sector(uint8_t stat) {
    respond({stat});
    d.ring_read = d.ring_write;
    load_data_fifo(false);
    set_irq(1);
    s_dataready_fires++;
}

}  // namespace

bool fifo_has_data() { return d.fifo_size > 0 && d.fifo_pos < d.fifo_size; }

// Copies the current slot into the FIFO, but only when the guest has asked for data (request bit
// 0x80) and the FIFO is drained; a partly read sector is never overwritten. Without force a slot
// is loaded just once, while force lets the same sector be loaded again.
void load_data_fifo(bool force) {
    if (!(d.request_reg & 0x80) || fifo_has_data()) return;
    RingSlot& slot = d.ring[d.ring_read % kRingSlots];
    if (slot.size <= 0) return;
    if (!force && slot.loaded >= slot.size) return;
    std::memcpy(d.fifo, slot.data, size_t(slot.size));
    d.fifo_size = slot.size;
    d.fifo_pos = 0;
    slot.loaded = slot.size;
}

// Also drops the guest's data request, so nothing loads until bit 0x80 is set again. The first
// sector afterwards lands in slot 1, because put_in_ring steps before it writes.
void empty_ring_and_fifo() {
    d.fifo_size = 0;
    d.fifo_pos = 0;
    for (RingSlot& s : d.ring) {
        s.size = 0;
        s.loaded = 0;
    }
    d.request_reg &= 0x7F;
    d.ring_read = d.ring_write = 0;
}

// Starts a read at the seek target. CD-DA, the ring and any held INT1 or read error are cleared
// first, so nothing from an earlier stream can be announced as part of this one.
void start_read_stream(uint8_t command) {
    stop_cdda();
    d.stat_reg &= uint8_t(~ST_PLAYING);
    empty_ring_and_fifo();
    d.pending_dataready = 0;
    d.pending_present_due = 0;
    d.read_error_pending = 0;
    if (d.mode_reg & MODE_XA_ADPCM) reset_xa_and_spu();
    d.setloc_pending = 0;
    d.read_min = d.seek_min;
    d.read_sec = d.seek_sec;
    d.read_sect = d.seek_sect;
    d.read_cmd = command;
    const uint32_t period = read_period(true);
    d.read_delay = int32_t(period);
    d.read_due = now() + period;
    probe_note(PROBE_READ, period);
    stream_started();
    d.reading = 1;
    d.stat_reg = uint8_t((d.stat_reg & ~ST_SEEKING) | ST_READING);  // a seek under way ends in the read
    d.seek_end_due = 0;
    event(9, 18, int32_t(period));
    read_start_log(period);
}

// Delivers the held INT1 once the guest has cleared the previous interrupt and the optional
// presentation time has passed; a pending_present_due of 0 means no wait. The status byte is the
// one saved at the fetch, and ring_read goes to the saved slot, so response and data belong to the
// same sector.
void held_dataready_step() {
    if (!d.pending_dataready || d.irq_flag != 0) return;
    if (d.pending_present_due != 0 && now() < d.pending_present_due) return;
    d.pending_present_due = 0;
    d.pending_dataready = 0;
    respond({d.pending_dataready_stat});
    d.ring_read = d.pending_dataready_slot % kRingSlots;
    load_data_fifo(false);
    set_irq(1);
    if (s_cd_timing_pending_seq >= 0) {
        timing_flag(uint64_t(s_cd_timing_pending_seq), CD_TIMING_IRQ_ARMED, now());
        s_cd_timing_irq_seq = s_cd_timing_pending_seq;
        s_cd_timing_pending_seq = -1;
    }
    s_dataready_fires++;
    present_cdrom_irq();
}

// Fetches and announces without waiting for the countdown; returns 1 only for a data sector. It
// tests neither d.reading nor d.irq_flag, and leaves present_cdrom_irq to its caller.
int deliver_next_sector_now() {
    const int r = fetch_next();
    if (r != FETCH_DATA) return 0;
    announce_sector(d.stat_reg);
    return 1;
}

// Fetches at most one sector per call, when the countdown reaches 0. What follows depends on
// whether the guest still has an interrupt flagged.
void read_tick(uint32_t elapsed) {
    if (!d.reading) return;
    if (consumer_wait(elapsed)) return;
    // Clamped while still unsigned, so a huge elapsed value cannot turn negative in the cast and
    // lengthen the delay.
    d.read_delay -= int32_t(elapsed > uint32_t(kDelayClamp) ? kDelayClamp : elapsed);
    if (d.read_delay >= 1) return;
    const uint64_t seq = timing_open(msf_to_lba(d.read_min, d.read_sec, d.read_sect));
    if (d.irq_flag != 0) {
        // A running DMA flows on into the new sector only once it has taken the current one; moving on
        // before that would skip a sector the guest has not seen.
        const RingSlot& current = d.ring[d.ring_read % kRingSlots];
        if (cdrom_nb::dma_active() && !fifo_has_data() && current.loaded >= current.size) {
            if (fetch_next() == FETCH_DATA) {
                d.ring_read = d.ring_write;
                load_data_fifo(false);
                timing_flag(seq, CD_TIMING_DATA | CD_TIMING_DMA_REFILL, 0);
            }
        } else if (fetch_next() == FETCH_DATA) {
            timing_flag(seq, CD_TIMING_DATA | CD_TIMING_PENDED, 0);
            // Only one INT1 can be held. A second sector replaces it: the older one stays in the
            // ring but is never announced, and counts as lost.
            if (d.pending_dataready) {
                s_int1_lost++;
                trace_cdrom('P', 0, uint32_t(d.last_sector_lba), 0);
                if (s_cd_timing_pending_seq >= 0) timing_flag(uint64_t(s_cd_timing_pending_seq), CD_TIMING_LOST, 0);
            }
            d.pending_dataready = 1;
            d.pending_dataready_stat = d.stat_reg;
            d.pending_dataready_slot = d.ring_write;
            d.pending_present_due = 0;
            s_cd_timing_pending_seq = int64_t(seq);
            s_int1_pended++;
        }
    } else {
        // With unread bytes left, load_data_fifo refuses the new sector; ring_read still moves on,
        // and the slot can load once the FIFO has drained.
        if (fifo_has_data()) trace_cdrom('O', 0, uint32_t(d.fifo_pos), 0);
        const int r = fetch_next();
        // The end of an XA file takes the place of INT1 for this sector, as one interrupt carries
        // one response.
        if (d.xa_data_end_pending) {
            d.xa_data_end_pending = 0;
            respond({d.stat_reg});
            set_irq(4);
        } else if (r == FETCH_DATA) {
            timing_flag(seq, CD_TIMING_DATA | CD_TIMING_IRQ_ARMED, now());
            s_cd_timing_irq_seq = int64_t(seq);
            announce_sector(d.stat_reg);
        }
        present_cdrom_irq();
    }
    s_accel_block_accum = 0;
    // The fetch may have stopped the read through auto-pause or an error; then no further sector
    // is scheduled.
    if (d.reading) add_next_period();
}

// Sends the INT4 for the end of CD-DA play or of an XA file. The interrupt flag is tested again
// for the second, so it waits if the first is still flagged.
void deliver_cdda_data_end() {
    if (d.cdda_data_end_pending && d.irq_flag == 0) {
        d.cdda_data_end_pending = 0;
        respond({d.stat_reg});
        set_irq(4);
        present_cdrom_irq();
    }
    if (d.xa_data_end_pending && d.irq_flag == 0) {
        d.xa_data_end_pending = 0;
        respond({d.stat_reg});
        set_irq(4);
        present_cdrom_irq();
    }
}

// The error bit goes into the response only; d.stat_reg itself is left as it was.
void deliver_read_error() {
    if (!d.read_error_pending || d.irq_flag != 0) return;
    d.read_error_pending = 0;
    respond({uint8_t(d.stat_reg | ST_ERROR), ERR_READ_FAILED});
    set_irq(5);
    present_cdrom_irq();
}

// ---- CD-DA ----

namespace {

// The track ends where the next one's pregap begins, or at the end of the disc for the last track.
// With that pregap at 5000, LBA 4999 still belongs to the track and 5000 does not. An end of 0
// counts as finished.
bool track_continues(int32_t track, int32_t lba) {
    const int count = iso_cdda_track_count(iso_handle);
    const uint32_t end =
        track >= count ? iso_cdda_sector_count(iso_handle) : iso_cdda_track_pregap_lba(iso_handle, track + 1);
    return end != 0 && uint32_t(lba) < end;
}

// Reports on frames 0, 10 to 70 of each second, and is skipped, not held, while an interrupt is
// flagged. Frames 0, 20, 40 and 60 give absolute time, the others time within the track, marked by
// bit 7 of the seconds. LBA 4380 is absolute 4530, frame 30, so it sends track time.
void cdda_report(const int16_t* samples) {
    const int32_t abs = d.cdda_lba + 150;
    if (!(d.mode_reg & MODE_REPORT) || d.irq_flag != 0 || (abs % 75) % 10 != 0) return;
    int peak = 0;
    for (int i = 0; i < 588; ++i) {
        // Left channel only. The absolute value of -32768 is 32768, hence the clamp to 0x7FFF
        // below.
        const int v = std::abs(int(samples[2 * i]));
        if (v > peak) peak = v;
    }
    if (peak > 0x7FFF) peak = 0x7FFF;
    const int32_t track_start = int32_t(iso_cdda_track_start_lba(iso_handle, d.cdda_track));
    const uint8_t index = d.cdda_lba >= track_start ? 1 : 0;
    uint8_t t[3];
    if (((abs % 75) / 10) % 2 == 0) {
        lba_to_bcd_msf(abs, t);
    } else {
        const int32_t rel = d.cdda_lba - track_start;
        // Inside the pregap the track time is negative and is sent as a count down to the track
        // start.
        lba_to_bcd_msf(rel < 0 ? -rel : rel, t);
        t[1] |= 0x80;
    }
    respond({d.stat_reg, bcd(uint32_t(d.cdda_track) % 100u), index, t[0], t[1], t[2], uint8_t(peak), uint8_t(peak >> 8)});
    set_irq(1);
    present_cdrom_irq();
}

void play_one_cdda_sector() {
    uint8_t raw[kRawBytes];
    // An unreadable sector plays as silence and the position still moves on.
    if (!iso_handle || d.cdda_lba < 0 || !iso_read_cdda_sector(iso_handle, uint32_t(d.cdda_lba), raw, sizeof raw))
        std::memset(raw, 0, sizeof raw);
    int16_t samples[588 * 2];
    for (int i = 0; i < 588 * 2; ++i) samples[i] = int16_t(uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8)));
    // Must come before muting and volume, so the reported peak is that of the disc's own samples.
    cdda_report(samples);
    if (d.cd_muted) std::memset(samples, 0, sizeof samples);
    apply_volume(samples, 588);
    if (audio_sink) audio_sink(samples, 588);
    d.cdda_sectors_played++;
    trace_cdrom('d', 0, uint32_t(d.cdda_lba), uint8_t(d.cdda_track));
    // Added rather than assigned: an overshoot carried as a negative delay shortens the wait for
    // the next sector and keeps the average rate.
    d.cdda_delay += int32_t(kSingleSpeedSector);
    d.cdda_lba++;
    if (track_continues(d.cdda_track, d.cdda_lba)) return;
    const int count = iso_cdda_track_count(iso_handle);
    const bool last = d.cdda_track >= count;
    // Play stops at the track's end with auto-pause, after the last track, or before a data track;
    // otherwise it runs on into the next one.
    if ((d.mode_reg & MODE_AUTO_PAUSE) || last || !iso_cdda_track_is_audio(iso_handle, d.cdda_track + 1)) {
        d.cdda_playing = 0;
        d.cdda_track = 0;
        d.cdda_delay = 0;
        d.stat_reg &= uint8_t(~ST_PLAYING);
        d.cdda_data_end_pending = 1;
    } else {
        d.cdda_track++;
    }
}

}  // namespace

// Plays each sector that has fallen due, up to kMaxCddaPerAdvance. With 100 cycles left and 250
// elapsed the delay becomes -150, one sector plays, and the next is due 150 cycles early.
void cdda_step(uint32_t elapsed) {
    if (!d.cdda_playing) return;
    const int32_t old = d.cdda_delay;
    d.cdda_delay -= int32_t(elapsed > uint32_t(kDelayClamp) ? kDelayClamp : elapsed);
    if (int64_t(elapsed) < int64_t(old)) return;
    int produced = 0;
    while (d.cdda_playing && produced < kMaxCddaPerAdvance) {
        play_one_cdda_sector();
        ++produced;
        if (d.cdda_delay >= 1) break;
    }
    // The limit was reached with sectors still owed: the backlog is dropped and the countdown
    // restarts at a full sector.
    if (d.cdda_playing && d.cdda_delay < 1) d.cdda_delay = int32_t(kSingleSpeedSector);
}

}  // namespace cdrom_core

using namespace cdrom_core;

extern "C" {

// A running transfer that ran the buffer dry flows on into the sector the ring moved to meanwhile:
// taking its first word loads it.
int cdrom_dma_ready(void) {
    // Not a pure query: it may load the next slot into the FIFO. cdrom_dma_read never loads one
    // itself.
    if (!(d.request_reg & 0x80)) return 0;
    if (cdrom_nb::dma_active() && !fifo_has_data()) {
        const RingSlot& slot = d.ring[d.ring_read % kRingSlots];
        if (slot.size > 0 && slot.loaded < slot.size) load_data_fifo(false);
    }
    return d.fifo_size - d.fifo_pos >= 4 ? 1 : 0;
}

// Gives the count cdrom_dma_ready would allow but loads nothing: when the FIFO is dry it predicts
// the size of the waiting slot.
uint32_t cdrom_dma_words_ready(void) {
    if (!(d.request_reg & 0x80)) return 0;
    uint32_t words = 0;
    if (d.fifo_size - d.fifo_pos >= 4) {
        words = uint32_t(d.fifo_size - d.fifo_pos) / 4;
    } else if (!fifo_has_data() && cdrom_nb::dma_active()) {
        const RingSlot& slot = d.ring[d.ring_read % kRingSlots];
        if (slot.size > 0 && slot.loaded < slot.size) words = uint32_t(slot.size) / 4;
    }
    // A drive that does more than count down moves at every service step: a word at a time then.
    if (words > 1 && !cdrom_event_counts_down()) words = 1;
    return words;
}

// A transfer that outruns the buffer reads what the data port gives past a sector's end: the byte 8
// from the end of a 2048-byte sector (4 from the end of a whole one) over and over. A buffer that was
// emptied, or never filled, gives zeros.
uint32_t cdrom_dma_read(void) {
    uint32_t w = 0;
    if (!(d.request_reg & 0x80)) return 0;
    if (d.fifo_size - d.fifo_pos >= 4) {
        std::memcpy(&w, d.fifo + d.fifo_pos, 4);
        d.fifo_pos += 4;
    } else {
        // For 2048 bytes this is index 2040. An empty FIFO gives -8, and so a pad of zero.
        const int32_t at = d.fifo_size - (d.fifo_size == kSectorBytes ? 4 : 8);
        const uint8_t pad = at >= 0 ? d.fifo[at] : 0;
        // One to three bytes left over go out first, low byte first, and the pad fills the rest of
        // the word.
        for (int i = 0; i < 4; ++i) w |= uint32_t(d.fifo_pos < d.fifo_size ? d.fifo[d.fifo_pos++] : pad) << (8 * i);
        if (dma_trace_enabled()) trace_cdrom('D', 0, w, 4);
        return w;
    }
    if (dma_trace_enabled()) trace_cdrom('D', 0, w, 4);
    // Drained while newer sectors wait in the ring: the transfer stands until the read moves on.
    const RingSlot& slot = d.ring[d.ring_read % kRingSlots];
    if (!fifo_has_data() && d.ring_read != d.ring_write && slot.loaded >= slot.size) s_ring_starved++;
    return w;
}

// Rounds up to whole words, 2048 bytes giving 512. It uses the size of the sector in the FIFO,
// even if already drained, and the mode register only when the FIFO holds none.
uint32_t cdrom_dma_sector_word_count(void) {
    const uint32_t bytes = d.fifo_size > 0 ? uint32_t(d.fifo_size)
                                           : ((d.mode_reg & MODE_WHOLE_SECTOR) ? uint32_t(kSectorBytes) : uint32_t(kUserBytes));
    return (bytes + 3) / 4;
}

}  // extern "C"
