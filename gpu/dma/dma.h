// The DMA controller: seven channels, DPCR/DICR, completion timing in guest cycles, the GPU
// linked-list walk, its snapshot and diagnostics.
#pragma once

#include <cstdint>

extern "C" {

enum {
    DMA_CH_MDEC_IN = 0,
    DMA_CH_MDEC_OUT = 1,
    DMA_CH_GPU = 2,
    DMA_CH_CDROM = 3,
    DMA_CH_SPU = 4,
    DMA_CH_PIO = 5,
    DMA_CH_OTC = 6,
    DMA_CHANNELS = 7,
};

enum { DMA_SNAPSHOT_BYTES = 253, DMA_LL_NODE_LIMIT = 0x40000, DMA_MAX_TRANSFER_WORDS = 0x80000 };

// Execution context read by the bus to tell DMA writes from CPU stores.
extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t irq_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask);
uint32_t dma_cycles_to_internal_event(void);
// Channel 4 has moved its words and not yet completed: the SPU's transfer is busy.
bool dma_spu_transfer_active(void);
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);
bool dma_gpu_linked_list_active(void);
bool dma_cdrom_transfer_active(void);
int dma_host_cdrom_write(uint32_t guest_addr, const void* data, uint32_t length, int32_t tag);

// ---- the devices the channels move words to and from ----
// By default the devices' own functions when they are linked in (an absent device never has data or
// room); tests and tools install their own.
struct DmaDeviceOps {
    int (*mdec_write_ready)(void);
    int (*mdec_read_ready)(void);
    void (*mdec_write_word)(uint32_t word);
    uint32_t (*mdec_write_words)(const uint32_t* words, uint32_t count);
    uint32_t (*mdec_read_word)(void);
    void (*mdec_in_start)(uint32_t addr);
    void (*mdec_in_end)(uint32_t addr, uint32_t words);
    void (*mdec_out_start)(uint32_t addr);
    void (*mdec_out_end)(uint32_t addr, uint32_t words);
    int (*cdrom_ready)(void);
    uint32_t (*cdrom_read_word)(void);
    uint32_t (*cdrom_sector_words)(void);
    int32_t (*cdrom_setloc_lba)(void);
    void (*spu_write)(uint32_t word);
    uint32_t (*spu_read)(void);
    // The words each MDEC channel moves before the decoder's readiness may change (input: up to the
    // word that completes a command; output: until it is drained). Absent: a word at a time.
    uint32_t (*mdec_write_words_to_execute)(void);
    uint32_t (*mdec_read_words_waiting)(void);
    // The words channel 3 moves before the drive's readiness may change, asked without side effects
    // (cdrom_ready may load the drive's buffer). Absent: a word at a time.
    uint32_t (*cdrom_words_ready)(void);
};

DmaDeviceOps dma_linked_device_ops(void);
// Null returns to the linked devices.
void dma_set_device_ops(const DmaDeviceOps* ops);

// ---- GPU linked-list walk ----
struct GpuLinkedListWalk {
    uint8_t active;
    uint8_t phase;  // 1 header, 2 begin node, 3 payload; 0 idle
    uint8_t emit;
    uint8_t aborted;
    uint32_t start_addr;
    uint32_t node_addr;
    uint32_t next_addr;
    uint32_t node_words;
    uint32_t words_done;
    uint32_t wait;
    uint32_t nodes;
    uint32_t max_nodes;
    uint32_t words_read;
    int32_t ot_rank;
};

struct GpuLinkedListOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t addr);
    uint32_t (*read_word)(void* ctx, uint32_t addr);
    void (*observe_header)(void* ctx, uint32_t node_addr, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t node_addr, uint32_t payload_words);
    void (*emit_word)(void* ctx, uint32_t addr, uint32_t word);
    void (*complete)(void* ctx, int aborted);
};

void dma_gpu_ll_start(GpuLinkedListWalk* walk, uint32_t addr, uint32_t max_nodes);
void dma_gpu_ll_cancel(GpuLinkedListWalk* walk);
uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk* walk);
void dma_gpu_ll_advance(GpuLinkedListWalk* walk, uint32_t cycles, const GpuLinkedListOps* ops, void* ctx);
// The controller's own walker (read-only view for diagnostics and tests).
const GpuLinkedListWalk* dma_gpu_ll_state(void);

// ---- snapshot ----
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t* buffer);
int dma_snapshot_read(const uint8_t* buffer, uint32_t length);

// ---- diagnostics ----
struct DmaTraceRecord {
    uint64_t seq;
    uint32_t frame, kind;
    int32_t ch;
    uint32_t words, addr, value, mask, madr, bcr, chcr, dpcr, dicr_before, dicr_after, i_stat_before,
        i_stat_after, func, pc;
};

struct CdromDmaHistoryEntry {
    uint64_t seq;
    uint32_t frame_start, frame_end, start_addr, final_addr, requested_words, moved_words, bcr, chcr, dpcr,
        dicr_start, dicr_end, i_stat_start, i_stat_end, func, pc;
    int32_t lba, sector_size, sector_read_pos_start, sector_read_pos_end;
    uint8_t mode, sector_available_start, sector_available_end, completed, first_count, last_count;
    uint32_t first_words[16];
    uint32_t last_words[16];
};

struct GpuOtCancelRecord {
    uint32_t pc, chcr, nodes, words, cycles, polls;
};

struct GpuOtStats {
    uint64_t starts, starts_dropped, completes, cancels;
    uint32_t nodes_last, nodes_max, words_last, words_max;
    uint64_t cycles_last, cycles_max;
    uint8_t active;
    uint64_t reads_total, reads_in_walk;
    uint32_t initiator_pc;
    uint32_t cancel_ring_count;
    GpuOtCancelRecord cancel_ring[8];
};

struct GpuDmaHoldStats {
    uint64_t count, held_cycles, host_us, words, steps, exc_count, exc_held_cycles, exc_host_us;
};

struct GpuDmaHoldRecord {
    uint64_t seq, cycle;
    uint32_t held_cycles, words, steps, host_us, frame, kick_pc, madr;
    uint8_t in_exc, still_active;
};

struct DmaDebugChannel {
    uint32_t madr, bcr, chcr, active, remaining_words, cycles_accum;
};

struct DmaDebugState {
    uint32_t dpcr, dicr;
    DmaDebugChannel ch[DMA_CHANNELS];
};

void dma_debug_get_state(DmaDebugState* out);
uint64_t dma_debug_get_trace(const DmaTraceRecord** out);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryEntry** out);
void dma_debug_clear_cdrom_history(void);
void dma_debug_get_gpu_ot_stats(GpuOtStats* out);
void dma_debug_get_gpu_hold(GpuDmaHoldStats* stats, const GpuDmaHoldRecord** ring);
uint32_t cd_dma_log_get_total(void);
uint32_t cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size);

}  // extern "C"
