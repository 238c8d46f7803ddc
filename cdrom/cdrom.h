// The CD-ROM controller: registers 0x1F801800-0x1F801803, the command set, interrupt line 2, sector
// reading into the data FIFO and DMA channel 3, XA-ADPCM and CD-DA audio into the SPU's CD input,
// load acceleration, the disc roster, the state snapshot and the diagnostic rings.
#pragma once
#include <cstdint>

extern "C" {

// ---- lifecycle, registers, device timing ----
void cdrom_init(const char* path);
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
int cdrom_has_disc(void);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t elapsed);
int cdrom_event_counts_down(void);
// The cycles from now in which any step only counts the drive down (all: PSX_NO_EVENT, 0: none).
uint32_t cdrom_cycles_counting_down(void);
void cdrom_tick(void);

// ---- DMA channel 3 ----
// Whether a word can move now; under a running transfer a drained buffer takes the sector waiting
// in the ring first.
int cdrom_dma_ready(void);
// The words that can move from now before the drive's readiness may change, without touching its
// state (a sector waiting for a drained buffer counts whole); 1 at most while the drive moves at
// every service step (cdrom_event_counts_down is false). 0: none now.
uint32_t cdrom_dma_words_ready(void);
// The data FIFO's next word; past its data (a triggered transfer runs on), the byte the data port
// repeats past a sector's end, four times; 0 from an emptied FIFO.
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);

// ---- speed, acceleration, load queries ----
void cdrom_set_game_speed(int32_t divisor);
int32_t cdrom_notify_game_started(void);
void cdrom_set_speed(int32_t divisor);
int32_t cdrom_set_instant_rate(int32_t n);
int32_t cdrom_get_instant_rate(void);
int cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate);
int cdrom_warm_route_set_enabled(int flag);
int cdrom_warm_route_stats_json(char* buffer, int size);
uint64_t cdrom_get_dataready_fires(void);
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_delivered_lba(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_data_read_active(void);
int cdrom_load_in_progress(void);
void cdrom_accelerate_after_savestate(void);
int cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
void cdrom_resync_deadlines_after_restore(void);
void debug_force_cd_reinsert(void);

// ---- read bursts and timing records ----
struct CdBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_ms, last_ms;
    uint32_t sectors;
    uint32_t rate;
    uint32_t divisor;
};
int cdrom_get_bursts(CdBurst* out, int max);
uint64_t cdrom_get_burst_total(void);

enum : uint8_t {
    CD_TIMING_DATA = 0x01,
    CD_TIMING_DMA_REFILL = 0x02,
    CD_TIMING_PENDED = 0x04,
    CD_TIMING_LOST = 0x08,
    CD_TIMING_IRQ_ARMED = 0x10,
    CD_TIMING_INTC_SEEN = 0x20,
};
struct CdromTimingRecord {
    uint64_t seq, scheduled, fired, armed, exposed;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
};
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
void cdrom_timing_reset(void);
int cdrom_timing_stats_json(char* buffer, int size);

// ---- disc roster ----
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int n);
int cdrom_disc_selected(void);
int cdrom_disc_select(int n);
uint32_t cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);

// ---- snapshot ----
enum : uint32_t { CDROM_SNAPSHOT_BYTES = 23739, CDROM_SNAPSHOT_OLD_BYTES = 4935 };
uint32_t cdrom_snapshot_bytes(void);
int cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_validate(const uint8_t* data, uint32_t size);
int cdrom_snapshot_read(const uint8_t* data, uint32_t size);

// ---- diagnostics ----
struct CdromTraceRecord {
    uint64_t seq;
    uint32_t argument, value;
    uint32_t func, last_store_pc;
    uint32_t frame, i_stat;
    uint8_t kind, extra;
    uint8_t index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t fifo_has_data, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    uint32_t fifo_pos, fifo_size;
    uint32_t pending_cycles;
    int32_t read_delay;
};
static_assert(sizeof(CdromTraceRecord) == 64, "trace record layout");

struct CdromCommandRecord {
    uint64_t seq, cycle;
    uint32_t frame, func, last_store_pc, i_stat;
    uint8_t kind, command, param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect, read_min, read_sec, read_sect;
    uint8_t read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid, response_count;
    uint8_t response[16];
};
static_assert(sizeof(CdromCommandRecord) == 88, "command record layout");

struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    uint32_t size, frame;
    uint8_t mode, have_raw, raw_mode, xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t to_ring, xa_decoded, audio_sector;
    uint16_t sample_length;
    uint8_t sample[128];
};
static_assert(sizeof(CdromSectorRecord) == 160, "sector record layout");

struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect, pending_cmd, queued_cmd, queued_valid, queued_param_count;
    uint32_t disc_present, param_count, response_read, response_count, fifo_pos, fifo_has_data, fifo_size;
    uint32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    uint32_t present_cycles, pending_active, pending_cycles, pending_word2, disc_speed_divisor, i_stat;
    int32_t last_sector_lba;
    uint32_t last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint8_t reserved[16];
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
};

struct CdromLastSectorInfo {
    uint32_t fifo_has_data, fifo_pos, fifo_size;
    int32_t lba;
    uint32_t size, frame;
    uint8_t mode, have_raw;
};

uint64_t cdrom_debug_get_trace(CdromTraceRecord** out);
uint64_t cdrom_debug_get_command_history(CdromCommandRecord** out);
uint64_t cdrom_debug_get_sector_history(CdromSectorRecord** out);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
void cdrom_debug_snapshot(CdromDebugSnapshot* record);
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* destination,
                                      CdromLastSectorInfo* info);

}  // extern "C"
