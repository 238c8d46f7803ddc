// CD-ROM controller registers, the command set with first and second responses, the interrupt path
// with its presentation delay, the one-slot command queue and the lid.
#include <cstring>

#include "cdrom/drive/internal.h"
#include "cdrom/drive/neighbours.h"
#include "cdrom/disc/iso_interface.h"

namespace cdrom_core {

// Guest register writes drive a command controller built on this single state block. A command
// runs at once through exec_command or waits in the one-slot queue, and its reply goes out through
// respond and set_irq. Slower commands leave a second reply in pending, which process_pending
// sends once its time has come and the previous interrupt is acknowledged. cdrom_advance moves all
// of this with elapsed cycles, and cdrom_cycles_to_irq tells the device service how long it may
// wait. irq_flag being zero is the gate that keeps one reply from overwriting another.
Drive d;
void* iso_handle = nullptr;
// Volume register writes collect in the first word. The second changes only when the apply bit is
// written, so a half-written matrix is never in force.
uint32_t cd_pending_vol = kVolumeUnity, cd_decode_vol = kVolumeUnity;

uint64_t now() { return cdrom_nb::cycle(); }

// The argument already includes the 150-sector lead, so callers add it to an LBA themselves. LBA
// 4500 is passed as 4650, which gives 01:02:00. Negative input becomes 00:00:00, and minutes wrap
// at 100 to stay within two BCD digits.
void lba_to_bcd_msf(int32_t abs_sectors, uint8_t out[3]) {
    const uint32_t a = abs_sectors < 0 ? 0u : uint32_t(abs_sectors);
    out[0] = bcd((a / 4500) % 100);
    out[1] = bcd((a / 75) % 60);
    out[2] = bcd(a % 75);
}

// A due time that is now or past gives 0. Longer waits are capped at kDelayClamp, so the result
// also fits a signed 32-bit delay.
uint32_t cycles_until(uint64_t due) {
    const uint64_t t = now();
    if (due <= t) return 0;
    const uint64_t left = due - t;
    return left > uint64_t(kDelayClamp) ? uint32_t(kDelayClamp) : uint32_t(left);
}

void response_clear() {
    d.response_read = 0;
    d.response_count = 0;
}

// The FIFO holds 16 bytes; a push into a full one is dropped.
void response_push(uint8_t b) {
    if (d.response_count <= 15) d.response_fifo[d.response_count++] = b;
}

// Replaces whatever the guest had not yet read of the previous response. It raises nothing by
// itself: set_irq has to follow for the guest to be interrupted.
void respond(std::initializer_list<uint8_t> bytes) {
    response_clear();
    for (uint8_t b : bytes) response_push(b);
    d.irq_generation++;
}

// Records the interrupt code without raising it. The code replaces the old one rather than being
// merged with it, and clearing the latch lets present_cdrom_irq raise it once kPresentDelay has
// passed.
void set_irq(uint8_t code) {
    d.irq_generation++;
    d.irq_flag = code;
    d.intc_latched = 0;
    d.irq_present_due = now() + kPresentDelay;
    trace_cdrom('I', 0, code, 0);
    event(10, 19, code);
}

// Raises the interrupt line at most once per code: the latch blocks repeats until set_irq or an
// acknowledge clears it. A code the guest has masked stays in irq_flag unlatched, so enabling it
// later still lets a following call present it. A due time of 0 means no delay applies.
void present_cdrom_irq() {
    if (d.irq_present_due != 0 && now() < d.irq_present_due) return;
    if ((d.irq_flag & d.irq_enable & 7) == 0 || d.intc_latched) return;
    cdrom_nb::irq_raise();
    d.intc_latched = 1;
    d.intc_latched_generation = d.irq_generation;
    event_plain(3, 2);
    trace_cdrom('F', 0, d.irq_flag, 0);
    // Code 1 is data-ready, the only one tied to a sector timing record; a negative sequence
    // number means that no record is waiting.
    if ((d.irq_flag & 7) == 1 && s_cd_timing_irq_seq >= 0)
        timing_flag(uint64_t(s_cd_timing_irq_seq), CD_TIMING_INTC_SEEN, now());
}

// Stops the countdown and drops a data-ready still held for the guest. The status bits, the sector
// ring and the read position are left alone, so callers adjust stat_reg themselves.
void stop_data_read() {
    d.reading = 0;
    d.read_cmd = 0;
    d.read_delay = 0;
    d.read_due = 0;
    d.pending_dataready = 0;
    d.pending_present_due = 0;
}

// Also cancels an undelivered end-of-track report. The status byte is the caller's to update.
void stop_cdda() {
    d.cdda_playing = 0;
    d.cdda_track = 0;
    d.cdda_delay = 0;
    d.cdda_data_end_pending = 0;
}

// ADPCM predicts each sample from the previous ones, so history left from one stream would distort
// the start of the next.
void reset_xa_stream() {
    d.xa_hist_l[0] = d.xa_hist_l[1] = d.xa_hist_r[0] = d.xa_hist_r[1] = 0;
    d.xa_stream_file = d.xa_stream_channel = d.xa_stream_coding = 0xFF;
    d.xa_stream_active = 0;
}

void reset_xa_and_spu() {
    reset_xa_stream();
    if (audio_reset) audio_reset();
}

void request_deadline_refresh() { cdrom_nb::refresh_deadline(); }

namespace {

// The lid report needs a free interrupt flag, so it stays pending while another code is
// unacknowledged. acknowledge and lid_step both retry it.
void present_lid_open_irq_if_ready() {
    if (!d.lid_irq_pending || d.irq_flag != 0) return;
    d.lid_irq_pending = 0;
    d.stat_reg = 0x11;
    respond({0x11, 0x08});
    set_irq(5);
    present_cdrom_irq();
}

// The lid cannot close before its opening has been reported, even when close_at has passed;
// otherwise the guest could miss the swap.
void lid_step() {
    present_lid_open_irq_if_ready();
    if (!d.lid_irq_pending && d.lid.open && now() >= d.lid.close_at) {
        d.lid.open = 0;
        d.lid.close_at = 0;
        // Drops the error, reading, seeking and playing bits but keeps shell-open set until a
        // Getstat has reported it. With a disc in, 0x11 becomes 0x12 with shell-open added, that
        // is 0x12.
        d.stat_reg = uint8_t((d.stat_reg & 0x1E) | ST_SHELL_OPEN | (iso_handle ? ST_MOTOR : 0));
        trace_cdrom('w', 0, iso_handle ? 1 : 0, 0);
    }
    present_cdrom_irq();
}

// There is one slot for a second response. exec_command cancels an older one before any command
// gets here, so nothing live is overwritten.
void schedule_second(uint8_t cmd, uint32_t delay) {
    d.pending.cmd = cmd;
    d.pending.active = 1;
    d.pending.word2 = 1;
    d.pending.due = now() + delay;
}

// Must run before stop_data_read, which clears the reading flag tested here. The time grows with
// the distance from the disc's start: at LBA 45000 it is 425960 + 1124584 = 1550544 cycles in
// double speed and twice that in single speed. An idle drive pauses in 5000.
uint32_t pause_delay() {
    int32_t lba;
    if (d.reading) lba = msf_to_lba(d.read_min, d.read_sec, d.read_sect);
    else if (d.stat_reg & (ST_READING | ST_PLAYING)) lba = d.last_sector_lba;
    else return 5000;
    if (lba < 0) lba = 0;
    // The product is taken in 64 bits because it passes 32 bits from about LBA 100831 on.
    uint32_t delay = uint32_t(uint64_t(lba) * 42596 / 4500) + 1124584;
    if (!(d.mode_reg & MODE_DOUBLE_SPEED)) delay *= 2;
    return delay;
}

uint32_t seek_delay() { return divided_delay(d.setloc_seek_far ? kFarSeek : kNearSeek); }

// The low digit is checked on its own, and the comparison with max bounds the high one. Against
// 0x59, 0x5A fails on its low digit and 0x60 fails on the comparison.
bool bcd_ok(uint8_t v, uint8_t max) { return (v & 0x0F) <= 9 && v <= max; }

// Only stores the target; the head moves with a later seek, read or play. All three bytes are
// checked before any is stored, so a rejected position leaves the old target whole.
void cmd_setloc(const uint8_t* p, int n) {
    if (n < 3) {
        respond({d.stat_reg});
        set_irq(3);
        return;
    }
    if (!bcd_ok(p[0], 0x99) || !bcd_ok(p[1], 0x59) || !bcd_ok(p[2], 0x74)) {
        respond({uint8_t(d.stat_reg | ST_ERROR), ERR_BAD_PARAMETER});
        set_irq(5);
        return;
    }
    // Taken before the fields are overwritten: it stands in for the head position while no sector
    // has been read.
    const int32_t prev_seek = msf_to_lba(d.seek_min, d.seek_sec, d.seek_sect);
    d.seek_min = uint8_t(from_bcd(p[0]));
    d.seek_sec = uint8_t(from_bcd(p[1]));
    d.seek_sect = uint8_t(from_bcd(p[2]));
    const int32_t target = msf_to_lba(d.seek_min, d.seek_sec, d.seek_sect);
    d.setloc_lba = target;
    d.setloc_pending = 1;
    const int32_t from = d.last_sector_lba >= 0 ? d.last_sector_lba : prev_seek;
    const int64_t diff = int64_t(target) - int64_t(from);
    // A distance of exactly 16 sectors still counts as near. From LBA 1000, a target of 1016 is
    // near and 1017 is far. seek_delay picks its base time from this flag.
    d.setloc_seek_far = (diff > int64_t(kFarSeekSectors) || diff < -int64_t(kFarSeekSectors)) ? 1 : 0;
    warm_route_on_setloc(target);
    respond({d.stat_reg});
    set_irq(3);
}

// A nonzero parameter names the track in BCD; without one, play starts at the Setloc position and
// the track is looked up from it. An explicit track that is out of range or not audio is refused
// with INT5 before any running read is stopped.
void cmd_play(const uint8_t* p, int n) {
    if (no_disc()) {
        respond({uint8_t(d.stat_reg | ST_ERROR)});
        set_irq(5);
        return;
    }
    const int count = iso_cdda_track_count(iso_handle);
    int track = 0;
    int32_t start = 0;
    const bool explicit_track = n > 0 && p[0] != 0;
    if (explicit_track) {
        track = int(from_bcd(p[0]));
        start = int32_t(iso_cdda_track_start_lba(iso_handle, track));
    } else {
        // Here -1 means no Setloc yet, and the seek fields take over. After a reset they give 0 -
        // 150 = -150, which the next line lifts to 0. A real target of -1 takes the same way to
        // the same result.
        start = d.setloc_lba != -1 ? d.setloc_lba : msf_to_lba(d.seek_min, d.seek_sec, d.seek_sect);
        if (start < 0) start = 0;
        // A position before the first track's pregap belongs to no track and leaves track at 0,
        // which fails the range test below.
        if (count >= 1 && uint32_t(start) >= iso_cdda_track_pregap_lba(iso_handle, 1)) {
            for (int t = 1; t <= count; ++t) {
                const bool last = t == count;
                // A track runs from its own pregap up to the next track's pregap; the last one has
                // no upper bound.
                if (iso_cdda_track_pregap_lba(iso_handle, t) <= uint32_t(start) &&
                    (last || iso_cdda_track_pregap_lba(iso_handle, t + 1) > uint32_t(start))) {
                    track = t;
                    break;
                }
            }
        }
    }
    if (track >= 1 && track <= count && iso_cdda_track_is_audio(iso_handle, track)) {
        stop_data_read();
        if (audio_reset) audio_reset();
        d.cdda_data_end_pending = 0;
        d.cdda_playing = 1;
        d.cdda_track = track;
        d.cdda_lba = start;
        // The first sector is due one full single-speed period after the command, whatever
        // mode_reg says about speed.
        d.cdda_delay = int32_t(kSingleSpeedSector);
    } else if (explicit_track) {
        respond({uint8_t(d.stat_reg | ST_ERROR), ERR_BAD_PARAMETER});
        set_irq(5);
        return;
    } else {
        stop_data_read();
        d.cdda_data_end_pending = 0;
    }
    // Clears reading and seeking, then sets motor and playing: 0x22 becomes 0x82.
    d.stat_reg = uint8_t((d.stat_reg & 0x1D) | 0x82);
    respond({d.stat_reg});
    set_irq(3);
}

// A read command during a running read is answered without a restart, so the stream is not
// disturbed. Only a pending Setloc to a different position starts the stream anew.
void cmd_read(uint8_t cmd) {
    if (no_disc()) {
        respond({uint8_t(d.stat_reg | ST_ERROR)});
        set_irq(5);
        return;
    }
    const bool at_target = d.read_min == d.seek_min && d.read_sec == d.seek_sec && d.read_sect == d.seek_sect;
    if (!d.reading || (d.setloc_pending && !at_target)) start_read_stream(cmd);
    else d.setloc_pending = 0;
    respond({d.stat_reg});
    set_irq(3);
}

// The first response reports seeking; process_pending sends the completion after seek_delay.
void cmd_seek(uint8_t cmd) {
    if (no_disc()) {
        respond({uint8_t(d.stat_reg | ST_ERROR | ST_SEEK_ERROR)});
        set_irq(5);
        return;
    }
    stop_data_read();
    reset_xa_and_spu();
    stop_cdda();
    // The read position jumps to the target now, not at completion. GetlocP therefore reports the
    // target during the seek, and process_pending tests this position against the disc's end.
    d.read_min = d.seek_min;
    d.read_sec = d.seek_sec;
    d.read_sect = d.seek_sect;
    // exec_command may just have set this for a seek that the present one cancels. Left in place,
    // it would clear the seeking bit in the middle of the new seek.
    d.seek_end_due = 0;
    d.stat_reg = uint8_t((d.stat_reg & 0x3F) | ST_SEEKING);
    respond({d.stat_reg});
    set_irq(3);
    const uint32_t delay = seek_delay();
    probe_note(PROBE_SEEK, delay);
    schedule_second(cmd, delay);
}

void cmd_getloc_l() {
    // Before any sector was read there is no header to report.
    if (d.last_sector_lba < 0) {
        respond({uint8_t(d.stat_reg | ST_ERROR), ERR_NOT_READY});
        set_irq(5);
        return;
    }
    const int32_t lba = d.last_sector_lba >= 0 ? d.last_sector_lba : msf_to_lba(d.read_min, d.read_sec, d.read_sect);
    uint8_t t[3];
    // The header time includes the 150-sector lead: LBA 16 is reported as 00:02:16.
    lba_to_bcd_msf(lba + 150, t);
    const uint8_t mode = d.last_sector_raw_mode ? d.last_sector_raw_mode : 2;
    respond({t[0], t[1], t[2], mode, d.last_xa_file, d.last_xa_channel, d.last_xa_submode, d.last_xa_coding});
    set_irq(3);
}

// While a track plays, the position and the track-relative time come from the play state.
// Otherwise the read position is reported as lying in track 1 with a start of 0.
void cmd_getloc_p() {
    int32_t pos, track_start;
    uint8_t track;
    if (d.cdda_playing) {
        pos = d.cdda_lba;
        track = uint8_t(d.cdda_track);
        track_start = int32_t(iso_cdda_track_start_lba(iso_handle, d.cdda_track));
    } else {
        pos = msf_to_lba(d.read_min, d.read_sec, d.read_sect);
        track = 1;
        track_start = 0;
    }
    uint8_t rel[3], abs[3];
    const int32_t r = pos - track_start;
    // Inside a pregap the position lies before the track start, and the relative time is held at
    // zero.
    lba_to_bcd_msf(r < 0 ? 0 : r, rel);
    lba_to_bcd_msf(pos + 150, abs);
    respond({bcd(track % 100u), 0x01, rel[0], rel[1], rel[2], abs[0], abs[1], abs[2]});
    set_irq(3);
}

// Bytes 4-7 of GetID: the licence region of the disc's licence sector, "SCEA" when it names none.
void region_letters(uint8_t out[4]) {
    out[0] = 'S';
    out[1] = 'C';
    out[2] = 'E';
    out[3] = 'A';
    uint8_t sector[kUserBytes];
    if (!iso_handle || !iso_read_sector(iso_handle, 4, sector, sizeof sector)) return;
    const char* text = reinterpret_cast<const char*>(sector);
    // The sector is raw bytes without a guaranteed terminator, so the search compares at each
    // offset and stops where the word would run past the end. For a six-letter word the last
    // offset tried is 2042.
    auto has = [&](const char* word) {
        const size_t n = std::strlen(word);
        for (size_t i = 0; i + n <= sizeof sector; ++i)
            if (std::memcmp(text + i, word, n) == 0) return true;
        return false;
    };
    if (has("Europe")) out[3] = 'E';
    else if (has("Inc.")) out[3] = 'I';
}

// Runs one command to its first response. It cancels an unsent second response, copies the
// parameters, lets the command's case reply, then empties the parameter FIFO so the next command
// starts clean. Callers make sure that irq_flag is 0, since set_irq would overwrite an
// unacknowledged code.
void exec_command(uint8_t cmd) {
    trace_cdrom('C', 0, cmd, 0);
    d.command_busy_due = 0;  // the command is with the controller: its answer comes now
    event(9, 17, cmd);
    if (d.pending.active) {
        trace_cdrom('X', 0, d.pending.cmd, 0);
        d.pending.active = 0;
        // The head still arrives when the seek's answer is dropped: its status shows that.
        if (d.pending.cmd == 0x15 || d.pending.cmd == 0x16) d.seek_end_due = d.pending.due;
    }
    uint8_t p[kFifoBytes];
    const int n = d.param_count > kFifoBytes ? kFifoBytes : (d.param_count < 0 ? 0 : d.param_count);
    std::memcpy(p, d.param_fifo, kFifoBytes);
    response_clear();

    switch (cmd) {
        case 0x01:  // Getstat
            if (!d.lid.open && iso_handle) d.stat_reg |= ST_MOTOR;
            else d.stat_reg |= ST_SHELL_OPEN;
            respond({d.stat_reg});
            set_irq(3);
            // The response above already carried shell-open. Clearing the bit only after the reply
            // lets the guest see it at least once after the lid has closed.
            if (!d.lid.open && d.lid.shell_latch) {
                d.lid.shell_latch = 0;
                d.stat_reg &= uint8_t(~ST_SHELL_OPEN);
            }
            break;
        case 0x02: cmd_setloc(p, n); break;
        case 0x03: cmd_play(p, n); break;
        case 0x06:
        case 0x1B: cmd_read(cmd); break;
        case 0x07:  // MotorOn
            // Starting a motor that already turns is an error, not a repeat, and schedules no
            // second response.
            if (d.stat_reg & ST_MOTOR) {
                respond({uint8_t(d.stat_reg | ST_ERROR), ERR_BAD_COMMAND});
                set_irq(5);
            } else {
                respond({d.stat_reg});
                set_irq(3);
                const uint32_t delay = short_delay();
                probe_note(PROBE_MOTOR, delay);
                schedule_second(cmd, delay);
            }
            break;
        case 0x08: {  // Stop
            stop_data_read();
            stop_cdda();
            d.stat_reg &= uint8_t(~ST_PLAYING);
            reset_xa_and_spu();
            // Reading, seeking and playing end with the first response; the motor bit stays until
            // the second.
            d.stat_reg &= 0x1F;
            respond({d.stat_reg});
            set_irq(3);
            const uint32_t delay = short_delay();
            probe_note(PROBE_STOP, delay);
            schedule_second(cmd, delay);
            break;
        }
        case 0x09: {  // Pause
            // Worked out first because the stops below erase the read state it depends on.
            const uint32_t delay = pause_delay();
            stop_data_read();
            stop_cdda();
            reset_xa_and_spu();
            // Clears playing and reading in one mask.
            d.stat_reg &= 0x5F;
            respond({d.stat_reg});
            set_irq(3);
            probe_note(PROBE_PAUSE, delay);
            schedule_second(cmd, delay);
            break;
        }
        case 0x0A:  // Init
            stop_data_read();
            stop_cdda();
            reset_xa_and_spu();
            d.stat_reg = no_disc() ? ST_SHELL_OPEN : ST_MOTOR;
            d.last_sector_lba = -1;  // the header GetlocL reports comes with the next sector read
            respond({d.stat_reg});
            set_irq(3);
            schedule_second(cmd, kInitDelay);
            break;
        case 0x0B:
        case 0x0C:  // Mute, Demute
            d.cd_muted = cmd == 0x0B ? 1 : 0;
            respond({d.stat_reg});
            set_irq(3);
            break;
        case 0x0D:  // Setfilter
            if (n >= 2) {
                d.filter_file = p[0];
                d.filter_channel = p[1];
                // Decoder history from the old file and channel must not carry over to the newly
                // selected stream.
                reset_xa_stream();
            }
            respond({d.stat_reg});
            set_irq(3);
            break;
        case 0x0E:  // Setmode
            if (n < 1) {
                respond({d.stat_reg});
                break;
            }
            d.mode_reg = p[0];
            // Turning XA playback off also discards the decoder state and resets the audio output.
            if (!(d.mode_reg & MODE_XA_ADPCM)) reset_xa_and_spu();
            respond({d.stat_reg});
            set_irq(3);
            break;
        case 0x0F:  // Getparam
            respond({d.stat_reg, d.mode_reg, 0x00, d.filter_file, d.filter_channel});
            set_irq(3);
            break;
        case 0x10: cmd_getloc_l(); break;
        case 0x11: cmd_getloc_p(); break;
        case 0x13: {  // GetTN
            int last = iso_handle ? iso_cdda_track_count(iso_handle) : 1;
            // With no disc, or no tracks listed, the last track is still reported as 1.
            if (last < 1) last = 1;
            respond({d.stat_reg, 0x01, bcd(uint32_t(last) % 100u)});
            set_irq(3);
            break;
        }
        case 0x14: {  // GetTD
            if (no_disc()) {
                respond({uint8_t(d.stat_reg | ST_ERROR), ERR_NOT_READY});
                set_irq(5);
                break;
            }
            const uint8_t t = n > 0 ? p[0] : 0;
            // Track 0 and 0xAA both ask for the end of the disc, taken from its sector count.
            const uint32_t lba = (t == 0 || t == 0xAA) ? iso_cdda_sector_count(iso_handle)
                                                      : iso_cdda_track_start_lba(iso_handle, int(from_bcd(t)));
            uint8_t msf[3];
            lba_to_bcd_msf(int32_t(lba) + 150, msf);
            // Only minutes and seconds are returned. A track at LBA 4500 gives 4650 sectors,
            // reported as 01 and 02, and the remaining frames are dropped.
            respond({d.stat_reg, msf[0], msf[1]});
            set_irq(3);
            break;
        }
        case 0x15:
        case 0x16: cmd_seek(cmd); break;
        case 0x19:  // Test
            if (n > 0 && p[0] == 0x20) respond({0x94, 0x09, 0x19, 0xC0});
            else respond({d.stat_reg});
            set_irq(3);
            break;
        case 0x1A:  // GetID
            respond({d.stat_reg});
            set_irq(3);
            // This reply only confirms the command; the disc's identity comes with the second
            // response, built in process_pending.
            schedule_second(cmd, kGetIdDelay);
            break;
        case 0x1E:  // ReadTOC
            respond({d.stat_reg});
            set_irq(3);
            schedule_second(cmd, kReadTocDelay);
            break;
        default:
            respond({uint8_t(d.stat_reg | ST_ERROR)});
            set_irq(5);
            break;
    }

    // Parameters are used up even by commands that ignore them. The history calls below use the
    // local copy p.
    d.param_count = 0;
    if (d.irq_flag && (d.irq_flag & d.irq_enable & 7) == 0) trace_cdrom('f', 0, d.irq_flag, 0);
    present_cdrom_irq();
    record_command_history('C', cmd, p, n);
    cd_bisect_cmd_log("ISSUE", cmd, p, n);
}

// Sends the second response when two things hold: its time has come and the first response has
// been acknowledged. A late acknowledge therefore delays it without losing it.
void process_pending() {
    if (!d.pending.active || now() < d.pending.due || d.irq_flag != 0) return;
    const uint8_t cmd = d.pending.cmd;
    // Cleared before the switch, so the slot is already free while the response is built.
    d.pending.active = 0;
    response_clear();
    switch (cmd) {
        case 0x07:
            d.stat_reg |= ST_MOTOR;
            respond({d.stat_reg});
            set_irq(2);
            break;
        case 0x08:
            // Unlike the first response, this mask also drops the motor bit, as the disc has now
            // stopped.
            d.stat_reg &= 0x1D;
            respond({d.stat_reg});
            set_irq(2);
            break;
        case 0x09:
            d.stat_reg &= 0xDF;
            respond({d.stat_reg});
            set_irq(2);
            break;
        case 0x15:
        case 0x16: {
            // The head is on the target, not reading: the status shows the motor alone. A target
            // past the disc's last sector cannot be reached.
            d.stat_reg &= uint8_t(~(ST_SEEKING | ST_READING));
            d.setloc_pending = 0;
            d.setloc_seek_far = 0;
            const uint32_t sectors = iso_handle ? iso_cdda_sector_count(iso_handle) : 0;
            // A sector count of 0 means the length is unknown, and the seek then succeeds. On a
            // disc of 300000 sectors, LBA 299999 is reachable and 300000 gives the seek error.
            if (sectors != 0 && msf_to_lba(d.read_min, d.read_sec, d.read_sect) >= int32_t(sectors)) {
                respond({uint8_t(d.stat_reg | ST_SEEK_ERROR), ERR_SEEK_FAILED});
                set_irq(5);
            } else {
                respond({d.stat_reg});
                set_irq(2);
            }
            break;
        }
        case 0x1A:
            if (no_disc()) {
                respond({uint8_t(d.stat_reg | ST_ID_ERROR), ERR_NOT_READY});
                set_irq(5);
            } else {
                uint8_t r[4];
                region_letters(r);
                respond({d.stat_reg, 0x00, 0x20, 0x00, r[0], r[1], r[2], r[3]});
                set_irq(2);
            }
            break;
        case 0x06:
        case 0x1B:
            if (d.reading) deliver_next_sector_now();
            break;
        default:  // Init, ReadTOC
            respond({d.stat_reg});
            set_irq(2);
            break;
    }
    present_cdrom_irq();
    cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}

// Starts the waiting command once the guest has acknowledged the earlier interrupt, with the
// parameters saved when it was written.
void run_queued_if_idle() {
    if (!d.queued.valid || d.irq_flag != 0) return;
    const uint8_t cmd = d.queued.cmd;
    std::memcpy(d.param_fifo, d.queued.params, kFifoBytes);
    d.param_count = int32_t(d.queued.count > kFifoBytes ? kFifoBytes : d.queued.count);
    // Freed before execution, so the slot can be used again at once.
    d.queued.valid = 0;
    exec_command(cmd);
}

// There is one slot, so a second command queued before the first has run replaces it. The
// parameters move along with the command, which frees the FIFO for the guest.
void queue_command(uint8_t cmd) {
    d.queued.cmd = cmd;
    std::memcpy(d.queued.params, d.param_fifo, kFifoBytes);
    d.queued.count = uint32_t(d.param_count < 0 ? 0 : (d.param_count > kFifoBytes ? kFifoBytes : d.param_count));
    d.queued.valid = 1;
    d.param_count = 0;
    trace_cdrom('Q', 0, cmd, 0);
    record_command_history('Q', cmd, d.queued.params, int(d.queued.count));
    cd_bisect_cmd_log("QUEUE", cmd, d.queued.params, int(d.queued.count));
}

// Frees the interrupt flag and lets whatever was waiting go next, in a fixed order: the lid
// report, the second response, then the queued command. Each checks that irq_flag is 0, so one
// that raises a new code holds back those after it.
void acknowledge(uint8_t value) {
    const uint8_t old = d.irq_flag;
    // Bits written as 1 clear the matching low five flag bits, while the top three are kept. A
    // flag of 3 acknowledged with 0x07 becomes 0.
    d.irq_flag = uint8_t(d.irq_flag & (uint8_t(~value) | 0xE0));
    if ((old & 0x1F) && !(d.irq_flag & 0x1F)) {
        d.intc_latched = 0;
        present_lid_open_irq_if_ready();
    }
    // Bit 6 empties the parameter FIFO. This has to come before run_queued_if_idle, which refills
    // it from the queued command.
    if (value & 0x40) d.param_count = 0;
    // Arms the held data-ready a short time after the acknowledge. A time already set is kept, so
    // repeated acknowledges do not push it back.
    if (d.pending_dataready && d.pending_present_due == 0) d.pending_present_due = now() + kHeldPresentDelay;
    process_pending();
    run_queued_if_idle();
}

}  // namespace

// Nothing waits to be raised, answered or delivered: only a running read has a deadline.
inline bool quiet() {
    // The flags are joined with bitwise OR so that one test covers them all. A raised interrupt
    // counts as quiet once latched, since only the guest can move it on. The busy bit is left out
    // because busy_horizon accounts for it.
    return !(d.lid.open | d.lid_irq_pending | d.pending.active | d.queued.valid | d.pending_dataready |
             d.cdda_playing | d.cdda_data_end_pending | d.xa_data_end_pending | d.read_error_pending) &&
           d.seek_end_due == 0 && (d.irq_flag == 0 || d.intc_latched);
}

namespace {

// Ends a cancelled seek silently: the status bit drops, but no response or interrupt is sent.
void seek_end_step() {
    if (d.seek_end_due == 0 || now() < d.seek_end_due) return;
    d.seek_end_due = 0;
    d.stat_reg &= uint8_t(~ST_SEEKING);
}

// Cycles to the end of the busy bit, which the status register shows without any other event.
uint32_t busy_horizon() { return d.command_busy_due > now() ? cycles_until(d.command_busy_due) : 0xFFFFFFFFu; }

}  // namespace

namespace {

// Combines the bank number with the FIFO states. An idle controller in bank 0 reads 0x18:
// parameter FIFO empty and with room.
uint8_t status_byte() {
    uint8_t v = d.index_reg & 3;
    if (d.param_count == 0) v |= 0x08;
    if (d.param_count <= 15) v |= 0x10;
    if (d.response_read < d.response_count) v |= 0x20;
    if (d.request_reg & 0x80) {
        // Counts polls that find sectors in the ring while the data FIFO is empty.
        if (fifo_has_data()) v |= 0x40;
        else if (d.ring_read != d.ring_write) s_ring_starved++;
    }
    if (now() < d.command_busy_due) v |= 0x80;
    return v;
}

// Yields data only while the guest's request bit is set. An empty FIFO gives 0 and does not move
// the position.
uint8_t data_byte() {
    if (!(d.request_reg & 0x80)) return 0;
    if (!fifo_has_data()) {
        if (d.ring_read != d.ring_write) s_ring_starved++;
        return 0;
    }
    return d.fifo[d.fifo_pos++];
}

}  // namespace

// Stops all activity and starts the timed opening, which lasts 120 times kNtscFrame. The lid
// report is marked pending first, so it goes out now or after the next acknowledge.
void open_lid() {
    stop_data_read();
    stop_cdda();
    reset_xa_and_spu();
    d.stat_reg = 0x11;
    d.pending_dataready = 0;
    d.lid.close_at = now() + kLidOpenCycles;
    d.lid.open = 1;
    d.lid.shell_latch = 1;
    d.lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
    trace_cdrom('O', 0, kLidOpenCycles, 0);
}

}  // namespace cdrom_core

using namespace cdrom_core;

extern "C" {

// Resets the drive but keeps the volume words and the module-lifetime counters. A null path keeps
// the disc that is already open; any other path closes it before opening the new one.
void cdrom_init(const char* path) {
    std::memset(&d, 0, sizeof d);
    g_disc_speed_divisor = 1;
    d.irq_enable = 0x1F;
    // Zero is a real sector number, so the cleared block needs -1 here to say that no sector has
    // been read.
    d.last_sector_lba = -1;
    d.setloc_lba = -1;
    stop_data_read();
    stop_cdda();
    reset_xa_and_spu();
    warm_routes_clear();
    cdrom_debug_clear_sector_history();
    if (path) {
        if (iso_handle) iso_close(iso_handle);
        iso_handle = iso_open(path);
    }
    d.stat_reg = iso_handle ? ST_MOTOR : ST_SHELL_OPEN;
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    trace_cdrom('N', 0, iso_handle ? 1 : 0, 0);
}

int cdrom_has_disc(void) { return iso_handle && !d.lid.open ? 1 : 0; }

// The low two address bits pick the register. Reading register 1 or 2 takes a byte from its FIFO,
// so a repeated read is not neutral.
uint32_t cdrom_read(uint32_t address) {
    uint32_t v = 0;
    switch (address & 3u) {
        case 0: v = status_byte(); break;
        case 1: v = d.response_read < d.response_count ? d.response_fifo[d.response_read++] : 0; break;
        case 2: v = data_byte(); break;
        // Odd banks show the interrupt flag with the top three bits set, so code 3 reads as 0xE3;
        // even banks show the enable mask.
        case 3: v = (d.index_reg & 1) ? (d.irq_flag | 0xE0u) : d.irq_enable; break;
    }
    trace_cdrom('R', address, v, 1);
    return v;
}

void cdrom_write(uint32_t address, uint32_t value) {
    trace_cdrom('W', address, value, 1);
    const uint8_t v = uint8_t(value);
    const uint32_t bank = d.index_reg;
    switch (address & 3u) {
        // Selecting a bank schedules nothing, so it returns without refreshing the deadline.
        case 0: d.index_reg = v & 3; return;
        case 1:
            if (bank == 0) {
                // The controller answers a command it takes at once, the busy bit long gone by then; one
                // written under a raised interrupt is still sent (the busy bit), then waits in the queue.
                if (d.irq_flag == 0) {
                    exec_command(v);
                } else {
                    queue_command(v);
                    d.command_busy_due = now() + kCommandBusyCycles;
                }
            } else if (bank == 3) {
                cd_pending_vol = (cd_pending_vol & 0x00FFFFFFu) | (uint32_t(v) << 24);
            }
            break;
        case 2:
            if (bank == 0) {
                if (d.param_count <= 15) d.param_fifo[d.param_count++] = v;
            } else if (bank == 1) {
                // A code already waiting under the old mask is not raised here. It keeps quiet()
                // false, so the next advance presents it.
                d.irq_enable = v & 0x1F;
            } else if (bank == 2) {
                cd_pending_vol = (cd_pending_vol & 0xFFFFFF00u) | v;
            } else {
                cd_pending_vol = (cd_pending_vol & 0xFF00FFFFu) | (uint32_t(v) << 16);
            }
            break;
        case 3:
            if (bank == 0) {
                d.request_reg = v;
                // Setting the request bit loads the data FIFO; clearing it throws away whatever
                // the guest had not read.
                if (v & 0x80) {
                    load_data_fifo(true);
                } else {
                    d.fifo_size = 0;
                    d.fifo_pos = 0;
                }
            } else if (bank == 1) {
                acknowledge(v);
            } else if (bank == 2) {
                cd_pending_vol = (cd_pending_vol & 0xFFFF00FFu) | (uint32_t(v) << 8);
            } else if (v & 0x20) {
                // Puts all four collected volume bytes in force together.
                cd_decode_vol = cd_pending_vol;
            }
            break;
    }
    request_deadline_refresh();
}

// Returns the cycles until the drive next needs a step, or 0xFFFFFFFF for no known event. Stepping
// later than this would delay an interrupt or a status change the guest could see.
uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    if (!(mask & (1u << PSX_IRQ_CDROM))) return 0xFFFFFFFFu;
    const uint32_t busy = busy_horizon();
    if (quiet()) {
        if (d.reading && d.read_delay > 0 && !warm_route_holds_read() && uint32_t(d.read_delay) < busy)
            return uint32_t(d.read_delay);
        return busy;
    }
    uint32_t best = busy;
    auto take = [&](uint32_t v) {
        if (v < best) best = v;
    };
    // Once presented, a raised interrupt needs nothing more until the guest acknowledges it; counting
    // it as due would make the device service step one cycle at a time for as long as it stays raised.
    if ((d.irq_flag & d.irq_enable & 0x1F) && !d.intc_latched)
        take(d.irq_present_due ? cycles_until(d.irq_present_due) : 0);
    // A second response or held data-ready that has come due waits for the acknowledge, not for time.
    if (d.pending.active) {
        const uint32_t left = cycles_until(d.pending.due);
        // If it is overdue with a code still raised, it is left out: acknowledge will run it, and
        // a 0 here would have the service step for nothing.
        if (left > 0 || d.irq_flag == 0) take(left);
    }
    if (d.pending_dataready && d.irq_flag == 0 && d.pending_present_due == 0) take(0);  // restored unarmed
    if (d.pending_dataready && d.pending_present_due) {
        const uint32_t left = cycles_until(d.pending_present_due);
        if (left > 0 || d.irq_flag == 0) take(left);
    }
    if (d.reading && d.read_delay > 0 && !warm_route_holds_read()) take(uint32_t(d.read_delay));
    if (d.seek_end_due) take(cycles_until(d.seek_end_due));
    return best;
}

namespace {

// A read whose next sector a raised one may hold back, or that has come due: its step is more
// than a countdown.
inline bool read_may_hold() {
    return d.reading && (d.read_delay <= 0 || s_warm_route_active || (d.irq_flag != 0 && read_may_wait_for_consumer()));
}

// A lid, a queued command and deliveries held for the acknowledge move the drive between its events.
inline uint32_t moves_between_events() {
    return d.lid.open | d.lid_irq_pending | d.queued.valid | d.pending_dataready | d.cdda_data_end_pending |
           d.xa_data_end_pending | d.read_error_pending;
}

}  // namespace

// True while stepping the drive moves nothing but its countdowns to cycles that cdrom_cycles_to_irq
// names: its answer then holds until an access or a transfer touches it. A waiting second response,
// an interrupt on its way to the controller and a read's next sector fall on cycles it names; a read
// that a raised sector may hold back, a playing track, a lid, a queued command and deliveries held
// for the acknowledge do not.
int cdrom_event_counts_down(void) {
    // Tested before quiet(), which ignores a running read.
    if (read_may_hold()) return 0;
    if (quiet()) return 1;
    return !(moves_between_events() | d.cdda_playing);
}

// Audio play moves the drive only at its sector boundaries (a sector's samples, its report, the
// track's end): short of the next one, a step of any length only counts its delay down. The tests
// are those of cdrom_event_counts_down, each made once: the service asks both at every reckoning.
uint32_t cdrom_cycles_counting_down(void) {
    if (read_may_hold()) return 0;
    // The all-ones value means that a step of any length only counts delays down.
    if (quiet()) return 0xFFFFFFFFu;
    const uint32_t moving = moves_between_events();
    if (!(moving | d.cdda_playing)) return 0xFFFFFFFFu;
    // A command's answer on its way or a seek that ends on its own moves the drive before the sector.
    if (!d.cdda_playing || d.cdda_delay < 1 || d.seek_end_due != 0 || (moving | d.pending.active)) return 0;
    return uint32_t(d.cdda_delay);
}

void cdrom_advance(uint32_t elapsed) {
    // The device service calls this at nearly every register access of a polling guest: between
    // events only the read countdown moves, without the full round of steps below.
    if (quiet()) {
        if (!d.reading) return;
        // Strictly greater, so the step that uses up the delay takes the full round and read_tick
        // sees it. A delay of 500 less 400 leaves 100 here, while 500 elapsed goes on below. The
        // 64-bit comparison keeps a large elapsed value from turning negative.
        if (d.irq_flag == 0 && int64_t(d.read_delay) > int64_t(elapsed)) {
            d.read_delay -= int32_t(elapsed);
            return;
        }
    }
    lid_step();
    seek_end_step();
    // Runs before the queued command, because exec_command cancels a second response that has not
    // been sent.
    process_pending();
    run_queued_if_idle();
    held_dataready_step();
    read_tick(elapsed);
    cdda_step(elapsed);
    deliver_cdda_data_end();
    deliver_read_error();
    lid_step();
}

void cdrom_tick(void) { cdrom_advance(33868); }

}  // extern "C"
