// DMA diagnostics: register trace, CD-ROM DMA history and log, ordering-table and hold statistics.
#include <cstring>
#include <memory>

#include "gpu/dma/internal.h"
#include "gpu/gpu_neighbours.h"

namespace dma_core {

namespace {

// Ring sizes in records. Sequence numbers and totals keep growing and are reduced modulo these
// sizes, so a full ring overwrites its oldest record: trace record 16384 lands in slot 0 again.
constexpr uint32_t kTraceRecords = 16384;
constexpr uint32_t kCdromHistory = 8192;
constexpr uint32_t kCdLogEntries = 65536;
constexpr uint32_t kHoldRing = 4096;

// One CD-ROM transfer into RAM: the sector number the caller gives, the first RAM address written
// and the length in bytes, not words.
struct CdDmaLogEntry {
    int32_t lba;
    uint32_t dest, size;
};

// The big rings are allocated when first written.
std::unique_ptr<DmaTraceRecord[]> dma_trace;
uint64_t dma_trace_seq = 0;
std::unique_ptr<CdromDmaHistoryEntry[]> cdrom_dma_history;
uint64_t cdrom_dma_history_seq = 0;
// The transfer in progress is collected here and reaches the ring only when cdrom_history_close
// copies it, so a running transfer is not in the ring yet.
CdromDmaHistoryEntry cdrom_dma_active_entry;
uint8_t cdrom_dma_history_active = 0;
std::unique_ptr<CdDmaLogEntry[]> cd_dma_log;
// Equals cd_dma_log_total modulo kCdLogEntries; cd_dma_log_get_entry relies on this when it turns
// an index into a slot.
uint32_t cd_dma_log_head = 0;
uint32_t cd_dma_log_total = 0;
GpuOtStats gpu_ot_stats;
uint64_t gpu_ot_start_cycle = 0;
uint32_t gpu_ot_polls_this_walk = 0;
GpuDmaHoldStats s_hold_stats;
std::unique_ptr<GpuDmaHoldRecord[]> s_hold_ring;

// Claims the next slot and fills in what every record kind shares. The slot is zeroed first
// because it may hold an overwritten record, and no kind sets all the fields.
DmaTraceRecord& next_trace() {
    if (!dma_trace) dma_trace.reset(new DmaTraceRecord[kTraceRecords]());
    DmaTraceRecord& r = dma_trace[dma_trace_seq % kTraceRecords];
    std::memset(&r, 0, sizeof(r));
    r.seq = dma_trace_seq++;
    r.frame = gpu_nb::frame_number();
    r.func = gpu_nb::current_func();
    r.pc = last_store_pc();
    r.dpcr = d.dpcr;
    return r;
}

// Copies the registers as they stand at the call. try_execute has already cleared the trigger bit
// when a start is traced, and complete_transfer has cleared both start and trigger, so CHCR here
// is not always the value the program wrote.
void fill_channel(DmaTraceRecord& r, int ch) {
    r.ch = ch;
    r.madr = d.channels[ch].madr;
    r.bcr = d.channels[ch].bcr;
    r.chcr = d.channels[ch].chcr;
}

// Takes the figures of the walk that is ending from the live walk record, so it must run before
// that record is cleared. Cancelled walks count towards the maxima too.
void end_stats() {
    const GpuLinkedListWalk& w = d.gpu_linked_list;
    gpu_ot_stats.nodes_last = w.nodes;
    gpu_ot_stats.words_last = w.words_read;
    gpu_ot_stats.cycles_last = cycle_count() - gpu_ot_start_cycle;
    if (w.nodes > gpu_ot_stats.nodes_max) gpu_ot_stats.nodes_max = w.nodes;
    if (w.words_read > gpu_ot_stats.words_max) gpu_ot_stats.words_max = w.words_read;
    if (gpu_ot_stats.cycles_last > gpu_ot_stats.cycles_max) gpu_ot_stats.cycles_max = gpu_ot_stats.cycles_last;
}

}  // namespace

void event(int32_t kind, uint32_t value, int32_t aux) { gpu_nb::event_aux(kind, value, aux); }

// Run by dma_init. It empties the trace and the CD-ROM history but keeps their buffers, so
// pointers already handed out stay valid. The ordering-table statistics, the hold statistics and
// the CD log carry on across it.
void diag_reset() {
    if (dma_trace) std::memset(dma_trace.get(), 0, sizeof(DmaTraceRecord) * kTraceRecords);
    dma_trace_seq = 0;
    if (cdrom_dma_history) std::memset(cdrom_dma_history.get(), 0, sizeof(CdromDmaHistoryEntry) * kCdromHistory);
    cdrom_dma_history_seq = 0;
    std::memset(&cdrom_dma_active_entry, 0, sizeof(cdrom_dma_active_entry));
    cdrom_dma_history_active = 0;
}

// Called after the new DICR is stored: the caller passes the state from before the write, and the
// state after it is read here. Channel -1 marks a record that belongs to no channel.
void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceRecord& r = next_trace();
    r.kind = 0x57;
    r.ch = -1;
    r.addr = 0x1F8010F4u;
    r.value = value;
    r.mask = mask;
    r.dicr_before = dicr_before;
    r.dicr_after = dicr_read_value();
    r.i_stat_before = istat_before;
    r.i_stat_after = istat();
}

void trace_start(int ch, uint32_t words) {
    DmaTraceRecord& r = next_trace();
    r.kind = 0x53;
    fill_channel(r, ch);
    r.words = words;
    // A start changes neither register, so before and after are the same.
    r.dicr_before = r.dicr_after = dicr_read_value();
    r.i_stat_before = r.i_stat_after = istat();
}

// Runs after the channel's flag is set and any interrupt is raised, so a difference between before
// and after shows what this completion changed.
void trace_complete(int ch, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceRecord& r = next_trace();
    r.kind = 0x43;
    fill_channel(r, ch);
    r.dicr_before = dicr_before;
    r.dicr_after = dicr_read_value();
    r.i_stat_before = istat_before;
    r.i_stat_after = istat();
}

// The drive's view of its data FIFO and last sector; false when no drive is linked in.
static bool cdrom_view(CdromDebugSnapshot* v) {
    if (!cdrom_debug_snapshot) return false;
    cdrom_debug_snapshot(v);
    return true;
}

void cdrom_history_open(uint32_t start_addr, uint32_t words) {
    CdromDmaHistoryEntry& e = cdrom_dma_active_entry;
    CdromDebugSnapshot v;
    const bool have_view = cdrom_view(&v);
    std::memset(&e, 0, sizeof(e));
    // The number is taken at the start of the transfer, and the close uses it to pick the slot.
    e.seq = cdrom_dma_history_seq++;
    e.frame_start = gpu_nb::frame_number();
    e.start_addr = e.final_addr = start_addr;
    e.requested_words = words;
    e.bcr = d.channels[DMA_CH_CDROM].bcr;
    e.chcr = d.channels[DMA_CH_CDROM].chcr;
    e.dpcr = d.dpcr;
    e.dicr_start = dicr_read_value();
    e.i_stat_start = istat();
    e.func = gpu_nb::current_func();
    e.pc = last_store_pc();
    // The seek target is only a fallback; when the drive can be inspected, the last sector it read
    // replaces it below.
    e.lba = dev->cdrom_setloc_lba ? dev->cdrom_setloc_lba() : -1;
    if (have_view) {
        e.lba = v.last_sector_lba;
        e.sector_size = int32_t(v.fifo_size > 0 ? v.fifo_size : v.last_sector_size);
        e.sector_read_pos_start = int32_t(v.fifo_pos);
        e.mode = v.last_sector_mode ? v.last_sector_mode : v.mode_reg;
        e.sector_available_start = uint8_t(v.fifo_has_data);
    }
    cdrom_dma_history_active = 1;
}

// Keeps the first 16 and the latest 16 words. After a 20-word transfer first_words holds words
// 0-15 and last_words holds words 4-19; up to 16 words, both hold the same.
void cdrom_history_word(uint32_t word) {
    if (!cdrom_dma_history_active) return;
    CdromDmaHistoryEntry& e = cdrom_dma_active_entry;
    if (e.first_count < 16) e.first_words[e.first_count++] = word;
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = word;
    } else {
        // The ranges overlap, so this has to be memmove and not memcpy.
        std::memmove(e.last_words, e.last_words + 1, sizeof(uint32_t) * 15);
        e.last_words[15] = word;
    }
    ++e.moved_words;
}

// Ends the open entry, for a finished transfer or a cancelled one. Without an open entry, for
// example after a clear in mid-transfer, it does nothing.
void cdrom_history_close(bool completed, uint32_t final_addr) {
    if (!cdrom_dma_history_active) return;
    CdromDmaHistoryEntry& e = cdrom_dma_active_entry;
    CdromDebugSnapshot v;
    if (cdrom_view(&v)) {
        e.sector_read_pos_end = int32_t(v.fifo_pos);
        e.sector_available_end = uint8_t(v.fifo_has_data);
    }
    e.frame_end = gpu_nb::frame_number();
    e.final_addr = final_addr;
    // The callers close the entry before complete_transfer runs, so these values do not yet show
    // this transfer's own completion flag or interrupt.
    e.dicr_end = dicr_read_value();
    e.i_stat_end = istat();
    e.completed = completed ? 1 : 0;
    if (!cdrom_dma_history) cdrom_dma_history.reset(new CdromDmaHistoryEntry[kCdromHistory]());
    cdrom_dma_history[e.seq % kCdromHistory] = e;
    cdrom_dma_history_active = 0;
}

void cd_dma_log_add(int32_t lba, uint32_t dest, uint32_t size) {
    if (!cd_dma_log) cd_dma_log.reset(new CdDmaLogEntry[kCdLogEntries]());
    cd_dma_log[cd_dma_log_head] = CdDmaLogEntry{lba, dest, size};
    cd_dma_log_head = (cd_dma_log_head + 1) % kCdLogEntries;
    ++cd_dma_log_total;
}

void ot_stats_start() {
    ++gpu_ot_stats.starts;
    gpu_ot_start_cycle = cycle_count();
    gpu_ot_polls_this_walk = 0;
}

void ot_stats_dropped() { ++gpu_ot_stats.starts_dropped; }

// Called for each read of the GPU channel's CHCR. Reads made during a walk are also counted per
// walk, and a cancel record keeps that count as its polls.
void ot_stats_chcr_read() {
    ++gpu_ot_stats.reads_total;
    if (d.gpu_linked_list.active) {
        ++gpu_ot_stats.reads_in_walk;
        ++gpu_ot_polls_this_walk;
    }
}

void ot_stats_end(bool cancel) {
    end_stats();
    if (!cancel) {
        ++gpu_ot_stats.completes;
        return;
    }
    ++gpu_ot_stats.cancels;
    const GpuLinkedListWalk& w = d.gpu_linked_list;
    // Holds the last eight cancels; the count is not wrapped, so the ninth cancel goes to slot 0.
    GpuOtCancelRecord& c = gpu_ot_stats.cancel_ring[gpu_ot_stats.cancel_ring_count % 8];
    c.pc = last_store_pc();
    c.chcr = d.channels[DMA_CH_GPU].chcr;
    c.nodes = w.nodes;
    c.words = w.words_read;
    c.cycles = gpu_ot_stats.cycles_last > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)gpu_ot_stats.cycles_last;
    c.polls = gpu_ot_polls_this_walk;
    ++gpu_ot_stats.cancel_ring_count;
}

void hold_record(uint64_t start_cycle, uint32_t held_cycles, uint32_t words, uint32_t steps, uint64_t host_us,
                 bool in_exc, bool still_active) {
    if (!s_hold_ring) s_hold_ring.reset(new GpuDmaHoldRecord[kHoldRing]());
    // The running count serves as both slot and sequence number, so it may only be raised after
    // the record has taken it.
    GpuDmaHoldRecord& r = s_hold_ring[s_hold_stats.count % kHoldRing];
    r.seq = s_hold_stats.count;
    r.cycle = start_cycle;
    r.held_cycles = held_cycles;
    r.words = words;
    r.steps = steps;
    // The record's field is 32 bits wide and saturates; the total below adds the full value.
    r.host_us = host_us > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)host_us;
    r.frame = gpu_nb::frame_number();
    r.kick_pc = last_store_pc();
    r.madr = d.channels[DMA_CH_GPU].madr;
    r.in_exc = in_exc;
    r.still_active = still_active;
    ++s_hold_stats.count;
    s_hold_stats.held_cycles += held_cycles;
    s_hold_stats.host_us += host_us;
    s_hold_stats.words += words;
    s_hold_stats.steps += steps;
    if (in_exc) {
        ++s_hold_stats.exc_count;
        s_hold_stats.exc_held_cycles += held_cycles;
        s_hold_stats.exc_host_us += host_us;
    }
}

}  // namespace dma_core

using namespace dma_core;

extern "C" {

void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    out->dpcr = d.dpcr;
    out->dicr = dicr_read_value();
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        DmaDebugChannel& c = out->ch[ch];
        c.madr = d.channels[ch].madr;
        c.bcr = d.channels[ch].bcr;
        c.chcr = d.channels[ch].chcr;
        // Only the two MDEC channels and the CD-ROM channel have an asynchronous record. The GPU's
        // list walk and delayed completions are looked at after it.
        const DmaAsyncTransfer* a = ch < 2 ? &d.mdec_async[ch] : (ch == DMA_CH_CDROM ? &d.cdrom_async : nullptr);
        if (a && a->active) {
            c.active = 1;
            c.remaining_words = a->remaining_words;
            c.cycles_accum = a->cycles_accum;
        } else if (ch == DMA_CH_GPU && d.gpu_linked_list.active) {
            c.active = 1;
            // Covers only the node being sent, not the rest of the list.
            c.remaining_words = d.gpu_linked_list.node_words - d.gpu_linked_list.words_done;
            c.cycles_accum = d.gpu_linked_list.wait;
        } else {
            // The words of a delayed completion have already moved and only its signal is
            // outstanding. Here remaining_words is the size of the whole transfer, and
            // cycles_accum counts down to the signal instead of up.
            c.active = d.delayed_complete[ch].pending;
            c.remaining_words = d.delayed_complete[ch].words;
            c.cycles_accum = d.delayed_complete[ch].cycles_left;
        }
    }
}

// Returns the number of records made since the last clear, which can exceed the ring; the newest
// is at (result - 1) % 16384. The buffer is allocated on request, so the caller gets a valid
// pointer even before the first record.
uint64_t dma_debug_get_trace(const DmaTraceRecord** out) {
    if (out) {
        if (!dma_trace) dma_trace.reset(new DmaTraceRecord[kTraceRecords]());
        *out = dma_trace.get();
    }
    return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
    if (dma_trace) std::memset(dma_trace.get(), 0, sizeof(DmaTraceRecord) * kTraceRecords);
    dma_trace_seq = 0;
}

// The result also counts a transfer that is still open, whose slot keeps its old contents until
// the close.
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryEntry** out) {
    if (out) {
        if (!cdrom_dma_history) cdrom_dma_history.reset(new CdromDmaHistoryEntry[kCdromHistory]());
        *out = cdrom_dma_history.get();
    }
    return cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history(void) {
    if (cdrom_dma_history) std::memset(cdrom_dma_history.get(), 0, sizeof(CdromDmaHistoryEntry) * kCdromHistory);
    std::memset(&cdrom_dma_active_entry, 0, sizeof(cdrom_dma_active_entry));
    cdrom_dma_history_seq = 0;
    cdrom_dma_history_active = 0;
}

void dma_debug_get_gpu_ot_stats(GpuOtStats* out) {
    if (!out) return;
    *out = gpu_ot_stats;
    // These two fields come from live state at the time of the call, not from the collected
    // statistics.
    out->initiator_pc = s_dma_ch_initiator_pc[DMA_CH_GPU];
    out->active = d.gpu_linked_list.active;
}

// The statistics are a copy, while the ring pointer refers to the live buffer and later holds
// change what it shows.
void dma_debug_get_gpu_hold(GpuDmaHoldStats* stats, const GpuDmaHoldRecord** ring) {
    if (stats) *stats = s_hold_stats;
    if (ring) {
        if (!s_hold_ring) s_hold_ring.reset(new GpuDmaHoldRecord[kHoldRing]());
        *ring = s_hold_ring.get();
    }
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

// The index counts from the first entry ever logged. With a total of 70000 the oldest one kept is
// 4464, so index 4463 fails and returns 4464, while index 66000 reads slot 464.
uint32_t cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size) {
    const uint32_t oldest = cd_dma_log_total > kCdLogEntries ? cd_dma_log_total - kCdLogEntries : 0;
    // With nothing logged every index fails here, before the unallocated buffer is touched. A
    // failure sets lba to -1, which no logged entry has because both callers log only non-negative
    // values; dest and size stay untouched.
    if (index >= cd_dma_log_total || index < oldest) {
        if (lba) *lba = -1;
        return oldest;
    }
    const CdDmaLogEntry& e = cd_dma_log[index % kCdLogEntries];
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
    return e.size;
}

}  // extern "C"
