// State shared by the CD-ROM controller's files: the drive (reset by cdrom_init), the read and audio
// paths, and the timing, roster and diagnostic state that lives for the whole run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "cdrom/cdrom.h"

namespace cdrom_core {

// ---- fixed sizes and times (guest cycles) ----
constexpr int kFifoBytes = 16;
constexpr int kSectorBytes = 2340;  // whole sector without the sync pattern
constexpr int kUserBytes = 2048;
constexpr int kRawBytes = 2352;
constexpr int kRingSlots = 8;
constexpr uint32_t kPresentDelay = 5000;
constexpr uint32_t kHeldPresentDelay = 500;
constexpr uint32_t kMinDelay = 500;
constexpr uint32_t kShortDelay = 30000;
constexpr uint32_t kSingleSpeedSector = 451584;
constexpr uint32_t kDoubleSpeedSector = 225792;
constexpr uint32_t kNtscFrame = 564480;
constexpr uint32_t kFarSeek = 1806336;
constexpr uint32_t kNearSeek = 2048;
constexpr uint32_t kFarSeekSectors = 16;
constexpr uint32_t kInitDelay = 131072;
constexpr uint32_t kCommandBusyCycles = 2000;  // a queued command's transmission to the controller
constexpr uint32_t kGetIdDelay = 33868;
constexpr uint32_t kReadTocDelay = 30000000;
constexpr uint32_t kLidOpenCycles = 67737600;
constexpr uint32_t kVolumeUnity = 0x80000080u;
constexpr int kMaxCddaPerAdvance = 16;
constexpr int kMaxXaFrames = 9408;
constexpr int32_t kDelayClamp = 0x7FFFFFFF;

// Status bits.
enum : uint8_t {
    ST_ERROR = 0x01,
    ST_MOTOR = 0x02,
    ST_SEEK_ERROR = 0x04,
    ST_ID_ERROR = 0x08,
    ST_SHELL_OPEN = 0x10,
    ST_READING = 0x20,
    ST_SEEKING = 0x40,
    ST_PLAYING = 0x80,
};
// Mode bits.
enum : uint8_t {
    MODE_AUTO_PAUSE = 0x02,
    MODE_REPORT = 0x04,
    MODE_XA_FILTER = 0x08,
    MODE_WHOLE_SECTOR = 0x20,
    MODE_XA_ADPCM = 0x40,
    MODE_DOUBLE_SPEED = 0x80,
};
// Error bytes of INT5 replies.
enum : uint8_t {
    ERR_READ_FAILED = 0x04,
    ERR_SEEK_FAILED = 0x04,
    ERR_BAD_PARAMETER = 0x10,
    ERR_BAD_COMMAND = 0x20,
    ERR_NOT_READY = 0x80,
};

struct RingSlot {
    uint8_t data[kSectorBytes];
    int32_t size;
    int32_t loaded;
};

struct Pending {
    uint8_t cmd;
    uint32_t active;
    uint32_t word2;
    uint64_t due;
};

struct Queued {
    uint8_t cmd;
    uint8_t params[kFifoBytes];
    uint32_t count;
    uint32_t valid;
};

struct Lid {
    uint64_t close_at;
    uint8_t open;
    uint8_t shell_latch;
};

// Everything cdrom_init resets.
struct Drive {
    uint8_t index_reg, request_reg, irq_enable, irq_flag, stat_reg, mode_reg;
    uint8_t param_fifo[kFifoBytes];
    int32_t param_count;
    uint8_t response_fifo[kFifoBytes];
    int32_t response_read, response_count;
    Pending pending;
    Queued queued;
    uint64_t command_busy_due;  // the status register's busy bit until then: a queued command is being sent
    uint64_t seek_end_due;      // a seek whose completion a later command cancelled still ends then
    uint64_t irq_present_due;
    uint32_t intc_latched;
    uint32_t irq_generation, intc_latched_generation;
    Lid lid;
    uint32_t lid_irq_pending;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;
    uint32_t setloc_pending, setloc_seek_far;
    uint8_t filter_file, filter_channel, cd_muted;

    // read path
    uint32_t reading;
    uint8_t read_cmd;
    int32_t read_min, read_sec, read_sect;
    int32_t read_delay;
    uint64_t read_due;
    uint8_t pending_dataready, pending_dataready_stat;
    uint32_t pending_dataready_slot;
    uint64_t pending_present_due;
    uint32_t read_error_pending;  // an unreadable sector waits to be reported with INT5

    uint32_t ring_read, ring_write;
    int32_t fifo_size, fifo_pos;

    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_xa_file, last_xa_channel, last_xa_submode, last_xa_coding;

    // XA decoder
    int32_t xa_hist_l[2], xa_hist_r[2];
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    uint32_t xa_stream_active;
    uint32_t xa_data_end_pending;

    // CD-DA
    uint32_t cdda_playing;
    int32_t cdda_track, cdda_lba, cdda_delay;
    uint32_t cdda_data_end_pending;
    uint64_t cdda_sectors_played;

    // The big buffers last, so that the fields every device step looks at share a few cache lines.
    RingSlot ring[kRingSlots];
    uint8_t fifo[kSectorBytes];
    uint8_t last_sector[kSectorBytes];
};

extern Drive d;
extern void* iso_handle;

// Module-lifetime counters and settings (kept by cdrom_init).
extern uint64_t s_ring_dropped, s_int1_pended, s_int1_lost, s_dataready_fires, s_ring_starved;
extern int32_t g_disc_speed_divisor, g_game_divisor, g_instant_max_per_frame;
extern uint32_t s_accel_block_accum;
extern uint64_t s_accel_consumer_waits, s_accel_consumer_wait_cycles;
extern int32_t s_savestate_cd_boost_vblanks;
// The CD audio volume matrix being written and the one in force (kept by cdrom_init).
extern uint32_t cd_pending_vol, cd_decode_vol;

// Where decoded CD audio goes; the SPU's CD input by default (tests may redirect it).
extern void (*audio_sink)(const int16_t* frames, int32_t count);
extern void (*audio_reset)(void);

uint64_t now();
inline bool no_disc() { return iso_handle == nullptr || d.lid.open; }
inline int32_t msf_to_lba(int32_t m, int32_t s, int32_t f) { return m * 4500 + s * 75 + f - 150; }
void lba_to_bcd_msf(int32_t lba_plus_150, uint8_t out[3]);
inline uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }
inline uint32_t from_bcd(uint8_t b) { return b - (b >> 4) * 6u; }

// ---- ports (cdrom_ports.cpp) ----
void set_irq(uint8_t code);
void present_cdrom_irq();
void respond(std::initializer_list<uint8_t> bytes);
void response_clear();
void response_push(uint8_t b);
void stop_data_read();
void stop_cdda();
void reset_xa_stream();
void reset_xa_and_spu();
void open_lid();
void request_deadline_refresh();

// ---- reading (cdrom_read.cpp) ----
void start_read_stream(uint8_t command);
void read_tick(uint32_t elapsed);
void held_dataready_step();
void cdda_step(uint32_t elapsed);
void deliver_cdda_data_end();
void deliver_read_error();
int deliver_next_sector_now();
void load_data_fifo(bool force);
void empty_ring_and_fifo();
bool fifo_has_data();

// ---- XA audio (cdrom_xa.cpp) ----
// Decodes the 18 sound groups at raw offset 24 and resamples to 44.1 kHz stereo; returns frames.
// `trace_lba` >= 0 reports silent runs of the input to the audio trace under that LBA.
int xa_decode_sector(const uint8_t* raw, uint8_t coding, int32_t hist_l[2], int32_t hist_r[2], int16_t* out,
                     int32_t trace_lba);
void apply_volume(int16_t* frames, int count);
void xa_play_sector(const uint8_t* raw, int32_t lba, uint8_t file, uint8_t channel, uint8_t coding);

// ---- timing (cdrom_timing.cpp) ----
uint32_t divided_delay(uint32_t base);
uint32_t short_delay();
uint32_t read_period(bool first);
void add_next_period();
bool consumer_wait(uint32_t elapsed);
// Whether a sector the guest has not taken may hold the read back (what consumer_wait does).
bool read_may_wait_for_consumer();
extern int s_warm_route_active;
bool warm_route_blocked();
// The warm-route consumer wait holds the read countdown (left out of the deadline query).
inline bool warm_route_holds_read() { return s_warm_route_active && warm_route_blocked(); }
void warm_route_on_setloc(int32_t lba);
void warm_route_reset_tracking();
void warm_routes_clear();
void warm_route_count_sector();
void burst_note_sector();
void probe_note(int kind, uint32_t cycles);
enum ProbeKind { PROBE_READ = 0, PROBE_PAUSE, PROBE_SEEK, PROBE_MOTOR, PROBE_STOP, PROBE_KINDS };
void stream_started();
uint64_t timing_open(int32_t lba);
void timing_flag(uint64_t seq, uint8_t flag, uint64_t cycle);
extern int64_t s_cd_timing_pending_seq, s_cd_timing_irq_seq;
extern int64_t s_cd_timing_open_seq;

// ---- diagnostics (cdrom_diag.cpp) ----
void trace_cdrom(char kind, uint32_t argument, uint32_t value, uint8_t extra);
void record_command_history(char kind, uint8_t command, const uint8_t* params, int count);
void record_sector_history(const CdromSectorRecord& record);
void cd_bisect_cmd_log(const char* tag, uint8_t command, const uint8_t* params, int count);
void read_start_log(uint32_t first_period);
bool dma_trace_enabled();
void event(int32_t kind, uint32_t value, int32_t aux);
void event_plain(int32_t kind, uint32_t value);
uint32_t frame_now();
uint32_t cycles_until(uint64_t due);

}  // namespace cdrom_core
