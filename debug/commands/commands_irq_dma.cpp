// Command families: exception statistics per source, the interrupt-context ring, the watched
// kernel word's store ring, the interrupt-mask write trace and a one-shot freeze diagnosis; the
// CD-ROM DMA history and the GPU DMA holds.
#include <algorithm>
#include <cstdint>

#include "core/timing/clock.h"
#include "core/hooks/code_store_hooks.h"
#include "core/generated/dispatch.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "core/traps.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/dma/dma.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"
#include "runtime_code/precise_slice.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace debug_server::cmd {
namespace {

using ull = unsigned long long;

}  // namespace

// Reports running totals, not a window: a client that wants a rate has to ask twice and subtract,
// using "cycle" or "frame" as the time base.
void irq_exc_stats(int id, const char*) {
    // The position in this table is the index into both per-source arrays below, so names, array
    // order and the loop bound of 12 have to change together.
    static const char* const kSources[12] = {"vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1", "spu", "lightpen", "sw"};
    uint64_t deliveries = 0;
    // Called for the delivery total alone; the returned ring pointer is not used here.
    psx_irqctx_ring(&deliveries);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,\"exc_cycles\":%llu,\"src\":{", id,
          static_cast<ull>(psx_get_cycle_count()), static_cast<ull>(s_frame_count), static_cast<ull>(deliveries),
          static_cast<ull>(g_exc_exits_total), static_cast<ull>(g_exc_cycles_total));
    for (int k = 0; k < 12; ++k)
        t.add("%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", k ? "," : "", kSources[k], static_cast<ull>(g_exc_src_deliveries[k]),
              static_cast<ull>(g_exc_src_cycles[k]));
    t.add("}}");
    t.send_line();
}

// Takes the last records of the ring and then applies the frame filter to them. A narrow frame
// range can therefore give fewer entries than count, even if older matching records are still in
// the ring.
void irqctx_ring(int id, const char* line) {
    long frame_lo = arg_long(line, "frame_lo", -1), frame_hi = arg_long(line, "frame_hi", -1);
    long count = 128;
    // Clamping comes before the cast to unsigned below, where a negative count would turn into a
    // huge one. A count of 0 gives 1.
    if (arg_int(line, "count", &count)) count = std::clamp(count, 1L, 4096L);
    uint64_t total = 0;
    const IrqCtxRecord* ring = psx_irqctx_ring(&total);
    // Limited by the request, by what has been recorded and by what the ring can hold. A null ring
    // gives 0, which makes the loop below run no times and the reply carry an empty list.
    uint64_t n = ring ? std::min<uint64_t>({static_cast<uint64_t>(count), total, PSX_IRQCTX_RING_SIZE}) : 0;
    // A limit on the reply's text, 480 characters for each candidate record. It is tested before
    // an entry is added, so the text can pass it by one entry.
    size_t budget = static_cast<size_t>(n) * 480;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    int emitted = 0;
    // Runs from old to new, so when the budget ends the loop it is the newest records that are
    // left out. With total 10000 and count 128 the sequence numbers are 9872 to 9999; n is at most
    // total, so the subtraction cannot wrap.
    for (uint64_t s = total - n; s < total && t.text.size() < budget; ++s) {
        const IrqCtxRecord& r = ring[s % PSX_IRQCTX_RING_SIZE];
        if (!frame_in(r.frame, frame_lo, frame_hi)) continue;
        // Several JSON names differ from the fields behind them: "d44" is watched_word, "take_pc"
        // is candidate, "same_thread" is restore_decision, "redirects" is restores and "pump_site"
        // is site_kind.
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,\"dma_depth\":%d,\"sr\":\"0x%08X\","
              "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,"
              "\"same_thread\":%u,\"restored\":%u,\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
              "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,\"exit_cycle\":%llu}",
              emitted ? "," : "", static_cast<ull>(r.seq), static_cast<ull>(r.cycle_entry), r.frame, r.vblank_pending, r.watched_word,
              r.cdrom_dma_active, r.dma_depth, r.sr, r.istat, r.imask, r.candidate, r.epc, r.exit_pc, static_cast<uint32_t>(r.exit_reason),
              r.restore_decision, r.restored, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved, r.ra_exit, r.ra_saved, r.restores, r.sp_entry,
              r.site_kind, static_cast<ull>(r.cycle_exit));
        // Also decides the comma: the filter may skip the first records, so the loop position
        // cannot tell whether an entry has been written yet.
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send_line();
}

// Takes no arguments: it offers everything the ring still holds, oldest first, until the text
// limit is reached.
void d44_ring(int id, const char*) {
    uint64_t total = g_d44_seq;
    uint64_t n = std::min<uint64_t>(total, PSX_D44_RING_RECORDS);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    // Once the text has 7936 characters no further entry is begun, which drops the newest ones.
    // "total" still gives the full number of recorded stores, so a client can compare it with the
    // last "seq" it received.
    for (uint64_t s = total - n; s < total && t.text.size() < 7936; ++s) {
        const D44Record& r = g_d44_ring[s % PSX_D44_RING_RECORDS];
        // With no filter in this loop, the first position is also the first entry written, so
        // comparing s with the start is enough for the comma.
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,\"dma_ch\":%d,"
              "\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
              s == total - n ? "" : ",", static_cast<ull>(r.seq), r.frame, r.old_value, r.new_value, r.store_pc, r.dma_depth, r.dma_channel,
              r.dma_madr, r.dma_bcr);
    }
    t.add("]}");
    t.send_line();
}

// Sends its reply in pieces as it goes, where the other ring commands here collect the text first.
// No return may come between the header and the closing line, or the client is left with
// unfinished JSON.
void imask_trace(int id, const char* line) {
    long count = arg_long(line, "count", 64);
    bool only_b7c = arg_long(line, "only_b7c", 0) != 0;
    uint32_t next = 0;
    uint64_t total = 0;
    const ImaskTraceRecord* ring = memory_get_imask_trace(&next, &total);
    uint64_t n = 0;
    if (total && ring) {
        uint64_t want = count < 0 ? 0 : static_cast<uint64_t>(count);
        // Once something has been recorded at least one entry is considered, even for a count of 0
        // or less. The inner minimum keeps n from passing the number of recorded writes, the upper
        // bound from passing the ring.
        n = std::clamp<uint64_t>(std::min(want, total), 1, PSX_IMASK_TRACE_RECORDS);
    }
    // "count" is n, taken before the only_b7c filter, so it can be larger than the number of
    // entries that follow.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%lld,\"bit7_clears\":%lld,\"total\":%lld,\"count\":%lld,\"entries\":[", id,
                          static_cast<long long>(memory_get_imask_bit7_set_count()),
                          static_cast<long long>(memory_get_imask_bit7_clear_count()), static_cast<long long>(total),
                          static_cast<long long>(n));
    bool first = true;
    for (uint64_t i = 0; i < n; ++i) {
        // The newest record sits just before next, and the walk ends there. Adding the ring size
        // first keeps the unsigned subtraction from wrapping: with next 2 and n 5 it starts three
        // slots before the end of the ring and finishes at slot 1.
        const ImaskTraceRecord& r = ring[(next + PSX_IMASK_TRACE_RECORDS - n + i) % PSX_IMASK_TRACE_RECORDS];
        if (only_b7c && !r.bit7_cleared) continue;
        // The separator goes out ahead of an entry and not after it, because a later record may be
        // filtered away and leave a trailing comma.
        if (!first) debug_server_send_line(",");
        first = false;
        debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                              r.old_mask, r.new_mask, r.func_addr, r.store_pc, r.width, r.bit7_set ? 1 : 0, r.bit7_cleared ? 1 : 0,
                              r.in_exception ? 1 : 0);
    }
    debug_server_send_line("]}");
}

// Gathers counters and last-seen values from several modules into one flat object. It only reads
// them, and each part of the text but the last ends in a comma, so a new part has to go before the
// one that closes the object.
void freeze_check(int id, const char* line) {
    // The window is clamped and echoed in the reply; it does not limit anything gathered here.
    long window = std::clamp(arg_long(line, "window", 256), 1L, 65536L);
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0, in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int32_t sio_pending = 0, sio_countdown = 0;
    uint32_t sio_stat = 0, sio_ctrl = 0;
    int card_busy = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_busy);
    uint32_t irq_index = 0;
    const SioIrqRecord* irq_ring = nullptr;
    // Only the returned total goes into the reply; the ring pointer and index are filled because
    // the call takes them.
    uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_index);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,\"dispatch_count\":%u,"
          "\"in_exception\":%d,\"post_exception_cooldown\":%lld,\"exception_entries\":%llu,\"exception_reentry_blocks\":%llu,",
          id, g_debug_current_func_addr, g_debug_last_store_pc, static_cast<ull>(checks), dispatches, static_cast<int>(in_exc),
          static_cast<long long>(cooldown), static_cast<ull>(entries), static_cast<ull>(reentry));
    // The two serial registers are cut to 16 bits so that they print as exactly four hex digits.
    t.add("\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,"
          "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",",
          sio_pending, sio_countdown, sio_stat & 0xFFFFu, sio_ctrl & 0xFFFFu, card_busy, i_stat, i_mask, g_async_rfe_resume_pc,
          g_dirty_safe_resume_pc);
    // The interpreter keeps no count of asynchronous return-from-exception arms: 0.
    t.add("\"async_rfe_set\":0,\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
          "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,",
          static_cast<ull>(g_async_rfe_fire_count), static_cast<ull>(g_sentinel_reach_dirty), static_cast<ull>(g_sentinel_reach_traps),
          static_cast<uint32_t>(g_sentinel_reach_async), static_cast<ull>(g_dirty_ram_blocks_run), static_cast<ull>(g_dirty_ram_insns_run),
          static_cast<ull>(g_dirty_ram_aborts), static_cast<ull>(g_dirty_ram_guard_yields));
    // The two counters are running totals, while the slice_last values describe a single slice and
    // are overwritten rather than summed.
    t.add("\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\",\"slice_first_insn\":\"0x%08X\","
          "\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,",
          static_cast<ull>(g_slice_fired), static_cast<ull>(g_slice_irq_taken), g_slice_last_block, g_slice_last_first_pc,
          g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable);
    // The members written as literal zeros, here and in "recent_func_min" to "recent_total", are
    // constants of the reply, so a 0 there is not a measurement.
    t.add("\"fn_entry_total\":0,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,\"tx_writes\":%d,"
          "\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":0,\"window\":%ld,"
          "\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\",\"recent_total\":0,",
          sio_irq_total, sio_get_seq(), static_cast<int>(sio_get_mc_max_state()), static_cast<int>(sio_get_mc_abort_count()),
          static_cast<int>(sio_get_mc_read_done()), static_cast<int>(sio_get_tx_writes()), static_cast<ull>(psx_get_cycle_count()),
          static_cast<ull>(s_frame_count), window);
    // "hist" is likewise a constant, an empty list, and this part closes the object.
    t.add("\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\","
          "\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,"
          "\"hist\":[]}",
          static_cast<ull>(g_pczero_count), g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe,
          static_cast<ull>(g_nestgate_depth), static_cast<ull>(g_nestgate_rfepend), static_cast<ull>(g_nestgate_escreason),
          static_cast<ull>(g_nestgate_iec));
    t.send_line();
}

// ---- DMA ----

void dma_cdrom_history(int id, const char* line) {
    constexpr uint64_t kRing = 8192;
    long count = std::clamp(arg_long(line, "count", 256), 1L, 8192L);
    long frame_lo = arg_long(line, "frame_lo", -1), frame_hi = arg_long(line, "frame_hi", -1);
    bool newest = arg_long(line, "newest", 0) != 0;
    const CdromDmaHistoryEntry* ring = nullptr;
    uint64_t total = dma_debug_get_cdrom_history(&ring);
    // The lowest sequence number not yet overwritten: a total of 10000 gives 10000 - 8192 = 1808,
    // and a total up to 8192 gives 0.
    uint64_t oldest = total > kRing ? total - kRing : 0, k = static_cast<uint64_t>(count);
    // The test k < total comes first so that total - k cannot wrap. With total 10000 and count 256
    // the scan starts at 9744 when newest is set and at 1808 otherwise; a count of 8192 starts at
    // 1808 either way.
    uint64_t start = newest && k < total && oldest < total - k ? total - k : oldest;
    // Count is at least 1, so this cannot go below zero: 1 gives 256 characters, enough for the
    // header and the start of one entry, and 256 gives 294016.
    size_t budget = static_cast<size_t>(count) * 1152 - 896;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<ull>(total), static_cast<ull>(oldest));
    int emitted = 0;
    // Without newest, records that fail the filter do not use up count, and the scan goes on until
    // enough have matched. With newest, the filter works inside the last count records, so fewer
    // may come out.
    for (uint64_t s = start; ring && s < total && emitted < count && t.text.size() < budget; ++s) {
        const CdromDmaHistoryEntry& r = ring[s % kRing];
        // A slot counts only if it holds the sequence number expected there; a record with another
        // number is passed over.
        if (r.seq != s || !frame_in(r.frame_start, frame_lo, frame_hi)) continue;
        t.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\",\"requested_words\":%u,"
              "\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\","
              "\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,"
              "\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
              "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
              emitted ? "," : "", static_cast<ull>(r.seq), r.frame_start, r.frame_end, r.start_addr, r.final_addr, r.requested_words,
              r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.i_stat_start, r.i_stat_end, r.func, r.pc, r.lba, r.sector_size,
              r.sector_read_pos_start, r.sector_read_pos_end, r.mode, r.sector_available_start, r.sector_available_end, r.completed);
        // A quoted word such as "0x00000000" with its comma takes 13 characters, so this holds the
        // 16 words allowed below plus 32 for the brackets and the end of the string.
        char words[16 * 13 + 32];
        size_t pos = 0;
        // The recorded count is capped at 16, the number the buffer is sized for.
        append_word_array(words, sizeof words, &pos, r.first_words, std::min<unsigned>(r.first_count, 16));
        t.add("%s,\"last_words\":", words);
        // The buffer is reused, so the write position has to go back to the start, or the second
        // list would follow the first.
        pos = 0;
        append_word_array(words, sizeof words, &pos, r.last_words, std::min<unsigned>(r.last_count, 16));
        t.add("%s}", words);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send_line();
}

// Gives the totals alone; the ring pointer is fetched because the call fills both, and
// dma_hold_ring prints the records.
void dma_hold_stats(int id, const char*) {
    GpuDmaHoldStats st{};
    const GpuDmaHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&st, &ring);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,\"words\":%llu,\"steps\":%llu,"
        "\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu}",
        id, static_cast<ull>(s_frame_count), static_cast<ull>(st.count), static_cast<ull>(st.held_cycles), static_cast<ull>(st.host_us),
        static_cast<ull>(st.words), static_cast<ull>(st.steps), static_cast<ull>(st.exc_count), static_cast<ull>(st.exc_held_cycles),
        static_cast<ull>(st.exc_host_us));
}

// The total comes from the same call that hands out the ring, and the last n of those records are
// then filtered by frame.
void dma_hold_ring(int id, const char* line) {
    constexpr uint64_t kRing = 4096;
    long count = arg_long(line, "count", 256);
    long frame_lo = arg_long(line, "frame_lo", -1), frame_hi = arg_long(line, "frame_hi", -1);
    GpuDmaHoldStats st{};
    const GpuDmaHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&st, &ring);
    uint64_t total = st.count;
    // The lower limit of 1 is applied before the cast, so a negative count cannot become a huge
    // unsigned one. No upper clamp is needed, since the ring size is part of the minimum.
    uint64_t n = ring ? std::min<uint64_t>({static_cast<uint64_t>(std::max(count, 1L)), total, kRing}) : 0;
    size_t budget = static_cast<size_t>(n) * 260;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    int emitted = 0;
    // With total 5000 and count 256 this runs from 4744 to 4999, and 4744 is found in slot 648. A
    // spent budget cuts off the newest records, as the walk goes from old to new.
    for (uint64_t s = total - n; s < total && t.text.size() + 4 < budget; ++s) {
        const GpuDmaHoldRecord& r = ring[s % kRing];
        if (!frame_in(r.frame, frame_lo, frame_hi)) continue;
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,\"kick_pc\":\"0x%08X\","
              "\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
              emitted ? "," : "", static_cast<ull>(r.seq), static_cast<ull>(r.cycle), r.frame, r.held_cycles, r.words, r.steps, r.host_us,
              r.kick_pc, r.madr, r.in_exc, r.still_active);
        ++emitted;
    }
    // Lets a client tell how many entries were written after the filter and the text limit,
    // without counting them.
    t.add("],\"emitted\":%d}", emitted);
    t.send_line();
}

}  // namespace debug_server::cmd
