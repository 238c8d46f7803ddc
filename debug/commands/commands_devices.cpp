// Command families: interrupts, root counters and video timing; the DMA controller; the phase sampler
// and the profile fragments.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/timing/clock.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/irq/root_counters.h"
#include "core/timing/video_timing.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/recorders/phase_sampler.h"
#include "debug/server/debug_server.h"
#include "gpu/dma/dma.h"
#include "host/present/pacing/latency_ring.h"
#include "sio/sio.h"

// Answers debug-client commands about interrupts, timers, DMA and profiling with one JSON line per
// request. A handler takes the request id and the raw request line, clamps the arguments it uses,
// collects counters or a snapshot from the module that owns them, and echoes the id in its reply.
// Short replies with a fixed shape go out through debug_server_send_fmt. Lists are built first in
// a buffer or string, with a running write position and in most cases a size guard, and then go
// out through debug_server_send_line. The profiling handlers share one helper that turns sample
// counts into fractions.
extern "C" uint32_t cdrom_cycles_to_irq(uint32_t mask);

namespace debug_server::cmd {

void irq_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    // Without a CPU state the register reads as 0, so IEc, IM2 and BEV are reported as 0 too.
    // Register 12 of cop0 is the status register: bit 0 is the current interrupt enable, bit 10
    // the mask bit for the hardware interrupt line, bit 22 the boot exception vector select. For
    // example, 0x00400401 reports 1 for all three.
    uint32_t sr = cpu ? cpu->cop0[12] : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"IEc\":%d,"
        "\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
        id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1u), static_cast<int>((sr >> 10) & 1u),
        static_cast<int>((sr >> 22) & 1u), dma_get_dpcr(), dma_get_dicr());
}

// The two VBlank numbers are counts, not rates: a client gets a rate by asking twice and dividing
// the difference by the time or frames in between.
void vblank_rate(int id, const char*) {
    // The poll-hack VBlank and the draw-offset statistics do not exist in this build.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,\"doff_min\":%d,\"doff_max\":%d,"
        "\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_cycles\":%u,\"lines_per_frame\":%u,"
        "\"video_standard_changes\":%u}",
        id, static_cast<unsigned long long>(g_vblank_raise_count), static_cast<unsigned long long>(g_vblank_deliver_count), 0ull, 0, 0, 0u,
        psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles, g_psx_lines_per_frame,
        psx_video_timing_generation());
}

void cycles_to_next_event_cmd(int id, const char*) {
    // One copy of the mask goes to the four sources and into the reply, so the per-source cycle
    // counts belong to the i_mask value printed beside them.
    uint32_t mask = i_mask;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,"
        "\"dma\":%u,\"sio\":%u}",
        id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask),
        sio_cycles_to_irq(mask));
}

void timers_state(int id, const char*) {
    uint16_t values[3], targets[3];
    uint32_t modes[3], toggles[3], fractions[3];
    // The snapshot call fills five arrays at once. The toggles are taken because the call delivers
    // them, but they are not part of the reply.
    timers_get_snapshot(values, modes, targets, toggles, fractions);
    char buf[1024];
    size_t pos = static_cast<size_t>(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"timers\":[", id));
    for (int ch = 0; ch < 3; ++ch)
        pos += static_cast<size_t>(std::snprintf(buf + pos, sizeof buf - pos,
                                                 "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                                                 ch ? "," : "", ch, values[ch], modes[ch] & 0xFFFFu, targets[ch], 4 + ch, fractions[ch]));
    std::snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

void dma_state(int id, const char*) {
    // Both structures are zeroed before the calls, so a field that a call leaves alone prints as 0
    // and not as stack contents.
    DmaDebugState st{};
    dma_debug_get_state(&st);
    GpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    char buf[4096];
    size_t pos = static_cast<size_t>(
        std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, st.dpcr, st.dicr));
    // snprintf returns the length it wanted to write, not what fitted, so pos could run past the
    // buffer and make sizeof buf - pos wrap to a huge size. Stopping at 3904 leaves 192 bytes,
    // more than the longest channel entry of about 143 characters.
    for (int ch = 0; ch < DMA_CHANNELS && pos < 3904; ++ch) {
        const DmaDebugChannel& c = st.ch[ch];
        pos += static_cast<size_t>(std::snprintf(
            buf + pos, sizeof buf - pos,
            "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,\"remaining_words\":%u,\"cycles_accum\":%u}",
            ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.active, c.remaining_words, c.cycles_accum));
    }
    pos += static_cast<size_t>(std::snprintf(
        buf + pos, sizeof buf - pos,
        "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,\"nodes_max\":%u,"
        "\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u},\"gpu_ot_chcr\":{\"reads_total\":%llu,"
        "\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
        static_cast<unsigned long long>(ot.starts), static_cast<unsigned long long>(ot.starts_dropped),
        static_cast<unsigned long long>(ot.completes), static_cast<unsigned long long>(ot.cancels), ot.nodes_last, ot.nodes_max,
        ot.words_last, ot.words_max, static_cast<unsigned long long>(ot.cycles_last), static_cast<unsigned long long>(ot.cycles_max),
        static_cast<unsigned>(ot.active), static_cast<unsigned long long>(ot.reads_total), static_cast<unsigned long long>(ot.reads_in_walk),
        ot.cancel_ring_count, ot.initiator_pc));
    // cancel_ring_count counts cancels since the start and can exceed the eight slots, so the
    // number of records to list is capped at 8.
    uint32_t n = std::min<uint32_t>(ot.cancel_ring_count, 8);
    for (uint32_t i = 0; i < n && pos < 3904; ++i) {
        // Lists the kept cancels from oldest to newest. With a count of 11, n is 8 and the slots
        // run 3, 4, 5, 6, 7, 0, 1, 2: cancel number 3 is the oldest still held and number 10 the
        // newest. With a count of 2 the slots are 0 and 1.
        const GpuOtCancelRecord& r = ot.cancel_ring[(ot.cancel_ring_count - n + i) % 8];
        pos += static_cast<size_t>(std::snprintf(buf + pos, sizeof buf - pos,
                                                 "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                                                 i ? "," : "", r.pc, r.chcr, r.nodes, r.words, r.cycles, r.polls));
    }
    std::snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

void dma_trace_dump(int id, const char* line) {
    long count = arg_long(line, "count", 256);
    // The clamp also protects the budget below: a count of 0 would make count * 512 - 256 wrap
    // around as an unsigned number.
    count = count < 1 ? 1 : (count > 16384 ? 16384 : count);
    const DmaTraceRecord* ring = nullptr;
    uint64_t total = dma_debug_get_trace(&ring);
    constexpr uint64_t kRing = 16384;
    // Sequence numbers start at 0 and a record sits in slot seq % 16384. After 20000 records the
    // oldest one still held is 3616.
    uint64_t oldest = total > kRing ? total - kRing : 0;
    // Takes the last count records, but starts no earlier than the oldest one held. With a total
    // of 20000 and a count of 256, the dump covers 19744 to 19999. Both subtractions are guarded
    // because the values are unsigned.
    uint64_t first = std::max<uint64_t>(oldest, total > static_cast<uint64_t>(count) ? total - static_cast<uint64_t>(count) : 0);
    // A soft limit on the reply text: it is tested before an entry is added, so the text can pass
    // it by one entry. For a count of 256 it is 130816 characters.
    size_t budget = static_cast<size_t>(count) * 512 - 256;
    std::string out;
    char one[768];
    std::snprintf(one, sizeof one, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                  static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest));
    out = one;
    int emitted = 0;
    // A null ring gives an empty list with a valid reply. Records go out in ascending sequence
    // order, and the loop may end on the budget before it reaches the newest one.
    for (uint64_t s = first; ring && s < total && out.size() < budget; ++s) {
        const DmaTraceRecord& r = ring[s % kRing];
        // A slot whose stored number differs holds some other record than the one wanted, so it is
        // left out. This is why the separator depends on emitted and not on s.
        if (r.seq != s) continue;
        const char* kind = r.kind == 'W' ? "write" : r.kind == 'S' ? "start" : r.kind == 'C' ? "complete" : "unknown";
        std::snprintf(one, sizeof one,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\","
                      "\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\","
                      "\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                      emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.frame, kind, static_cast<unsigned>(r.ch), r.words, r.madr,
                      r.bcr, r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.i_stat_before, r.i_stat_after, r.func, r.pc);
        out += one;
        ++emitted;
    }
    std::snprintf(one, sizeof one, "],\"emitted\":%d}", emitted);
    out += one;
    debug_server_send_line(out.c_str());
}

void dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    send_ok(id);
}

// ---- profiling ----

namespace {

// Milliseconds from the monotonic clock, which does not jump when the wall clock is set. The value
// has no fixed starting date and is useful for differences and for matching sampler seconds.
uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A whole of 0 gives 0.0, so a reply made before the first sample holds a number and not a NaN,
// which JSON cannot carry.
double share(uint64_t part, uint64_t whole) { return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0; }

}  // namespace

void phase_profile(int id, const char* line) {
    long window = arg_long(line, "window", 10);
    window = window < 1 ? 1 : (window > 62 ? 62 : window);
    // Starts at the last finished second. The current one is still filling, and counting it would
    // make the window shorter than window_s says.
    uint64_t now = monotonic_ms() / 1000u - 1;
    uint64_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    for (long k = 0; k < window; ++k) {
        uint64_t second = now - static_cast<uint64_t>(k);
        const PhaseBucket* b = phase_bucket(static_cast<unsigned>(second % PHASE_BUCKETS));
        // Buckets are reused in a circle, so the slot for a second may still hold an older one,
        // for instance when no samples arrived. Its own second field decides; the comparison works
        // only while the sampler numbers seconds from the same clock.
        if (b->second != second) continue;
        total += b->total;
        interp += b->interp;
        native += b->native;
        stat += b->stat;
        gpu += b->gpu;
        exc += b->in_exception;
    }
    uint64_t known = interp + native + stat + gpu;
    // Samples outside the four named phases. With 1000 samples, of which 300 interp, 400 native,
    // 100 static and 50 gpu, other is 150. If the parts add up to more than the total, it is held
    // at 0 to avoid unsigned wraparound. Exception samples are counted separately and are not
    // subtracted, so exc_share can overlap the other shares.
    uint64_t other = total > known ? total - known : 0;
    // These totals do not depend on the window, unlike the sums above.
    PhaseTotals t = phase_totals();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%ld,\"samples\":%llu,\"interp_samples\":%llu,\"interp_share\":%.4f,\"native_samples\":%llu,"
        "\"native_share\":%.4f,\"static_samples\":%llu,\"static_share\":%.4f,\"gpu_samples\":%llu,\"gpu_share\":%.4f,\"other_samples\":%llu,"
        "\"other_share\":%.4f,\"exc_samples\":%llu,\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, static_cast<unsigned long long>(total), static_cast<unsigned long long>(interp), share(interp, total),
        static_cast<unsigned long long>(native), share(native, total), static_cast<unsigned long long>(stat), share(stat, total),
        static_cast<unsigned long long>(gpu), share(gpu, total), static_cast<unsigned long long>(other), share(other, total),
        static_cast<unsigned long long>(exc), share(exc, total), static_cast<unsigned long long>(t.all),
        static_cast<unsigned long long>(t.interp));
}

void phase_hot(int id, const char* line) {
    long top = arg_long(line, "top", 20);
    // The upper bound of 64 is also the size of kept, so the two must change together.
    top = top < 1 ? 1 : (top > 64 ? 64 : top);
    char set[16] = "native";
    json_get_str(line, "set", set, sizeof set);
    // Just the first letter counts: a name starting with a lower-case s selects the static table,
    // whatever else selects the native one. The reply names the table that was used.
    int which = set[0] == 's' ? 1 : 0;
    const uint32_t* addrs = nullptr;
    const uint64_t* counts = nullptr;
    uint64_t drops = 0;
    phase_hot_table(which, &addrs, &counts, &drops);
    PhaseTotals t = phase_totals();
    uint64_t set_total = which ? t.stat : t.native;
    uint32_t kept[64];
    int n = 0;
    // Finds the largest counts in one pass by insertion into a short list sorted from high to low.
    // With top 2 and counts 5, 9, 7 in slot order, the list goes 5, then 9 5, then 9 7.
    for (uint32_t slot = 0; slot < PHASE_HOT_SLOTS; ++slot) {
        if (!addrs[slot]) continue;
        // When the list is full, a slot must beat the smallest kept count. An equal count does not
        // displace it, so on a tie the lower slot stays.
        if (n == top && counts[slot] <= counts[kept[n - 1]]) continue;
        // While there is room the new slot starts behind the last one; in a full list it starts on
        // the last place and so drops the smallest entry.
        int at = n < top ? n : n - 1;
        while (at > 0 && counts[kept[at - 1]] < counts[slot]) {
            kept[at] = kept[at - 1];
            --at;
        }
        kept[at] = slot;
        if (n < top) ++n;
    }
    char buf[4096];
    size_t pos = static_cast<size_t>(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
                                                   id, which ? "static" : "native", static_cast<unsigned long long>(set_total),
                                                   static_cast<unsigned long long>(drops)));
    // The guard can end the list before n entries when addresses and counts print long. The 96
    // bytes left at 4000 hold one more entry of up to 68 characters.
    for (int i = 0; i < n && pos < 4000; ++i)
        pos += static_cast<size_t>(std::snprintf(buf + pos, sizeof buf - pos, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                                                 i ? "," : "", addrs[kept[i]], static_cast<unsigned long long>(counts[kept[i]]),
                                                 share(counts[kept[i]], set_total)));
    std::snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

// The sample counts and the list are constants here; the support flag, sequence number and image
// base are the live values.
void host_profile(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":0,\"unbinned\":0,\"top\":[]}", id,
                          host_sampler_supported(), static_cast<unsigned long long>(host_sampler_seq()),
                          static_cast<unsigned long long>(host_sampler_image_base()));
}

void starv_ring(int id, const char*) {
    // The starvation ring has no entries in this build.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}", id);
}

void latency(int id, const char* line) {
    // The static buffers keep 18 KB off the stack, but two calls at the same time would overwrite
    // each other's text.
    static char summary[2048];
    static char frames[16384];
    long window = arg_long(line, "window", 240), raw = arg_long(line, "raw", 0), count = arg_long(line, "count", 120);
    latency_ring_summary_json(summary, sizeof summary, static_cast<int>(window));
    // Without a nonzero raw argument the reply ends here and the per-frame dump is not produced.
    // Both texts are inserted without quotes, so they must be complete JSON values.
    if (!raw) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
    latency_ring_dump_json(frames, sizeof frames, static_cast<int>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames);
}

void stack_profile(int id, const char*) {
    // Static for its size, with the same limit as in latency: one call at a time. The text goes in
    // as a bare JSON value.
    static char buf[24576];
    stack_profile_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, buf);
}

void ce_profile(int id, const char*) {
    // A constant reply in which the id is the one variable part. The cur_frame value is the
    // largest 32-bit unsigned number.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
        "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}",
        id);
}

}  // namespace debug_server::cmd
