// Command families: the MMIO write and read traces with the read-trace range list, the GP1 trace,
// the capture-freeze frame, the MDEC state and event trace, the state that matters while a movie
// plays; the memory-card manager trace and the function-entry and exit traces with their filter.
// No recorder fills the trace rings in this build, so their dumps answer empty lists.
#include <algorithm>
#include <cstdint>
#include <string>
#include <memory>
#include <new>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "debug/commands/command_args.h"
#include "debug/commands/card_txn_json.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "debug/recorders/diag_rings.h"
#include "host/host_main.h"
#include "host/present/presenter_accel.h"
#include "sio/sio.h"

namespace debug_server::cmd {
namespace {

using debug_diag::Ring;

// The three trace dumps: the ring must exist and the reply buffer for `count` records be had.
void empty_trace_dump(int id, const char* line, Ring r, long fallback_count, const char* missing) {
    // A null records pointer marks a ring that was not set up, and it is tested first. A ring that
    // passes must have a capacity of at least 1, because std::clamp requires its upper bound not
    // to lie below its lower one.
    const debug_diag::RingInfo& info = debug_diag::ring(r);
    if (!info.records) return send_error(id, missing);
    long count = std::clamp(arg_long(line, "count", fallback_count), 1L, static_cast<long>(info.capacity));
    // Each record is allowed 512 bytes, plus 256 for the envelope, capped at 128 MiB. A count of
    // 65536 gives 33,554,688 bytes; the cap takes hold from a count of 262,144.
    size_t bytes = std::min<size_t>(static_cast<size_t>(count) * 512 + 256, size_t{128} << 20);
    // The nothrow form yields null instead of an exception, so a failed request becomes an "oom"
    // reply. The buffer only proves that the memory can be had: the reply below is formatted
    // without it and it is freed on return.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes]);
    if (!buffer) return send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

// One MDEC trace record, as the decoder's event copy delivers it.
struct MdecDebugEvent {
    // An array of these is handed straight to mdec_debug_copy_events, so the order and width of
    // the fields must match what that function writes. One 64-bit field and twelve 32-bit ones
    // make 56 bytes with no padding.
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected_halfwords, output_size, output_pos, macroblocks, blocks,
        stop_reason, underruns;
};

// Kinds are numbered from 1, so the table is indexed with kind - 1: 1 gives "reset" and 11 gives
// "read_underflow", while 0 and 12 fall to "unknown". A new kind needs both a table entry and a
// higher upper bound.
const char* mdec_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"reset",       "ctrl_write",   "cmd_begin",     "cmd_done",    "decode_done",    "dma_in_start",
                                         "dma_in_end",  "dma_out_start", "dma_out_end",  "output_drained", "read_underflow"};
    return kind >= 1 && kind <= 11 ? kNames[kind - 1] : "unknown";
}

// The function-dump arguments: sequence bounds, address bounds, and a count clamped to 1..2048.
struct FnDumpArgs {
    uint64_t seq_lo = 0, seq_hi = 0;
    uint32_t addr_lo = 0, addr_hi = 0xFFFFFFFFu;
    long count = 256;
};

// Expects a freshly constructed FnDumpArgs, since the sequence bounds are passed in with their
// defaults already set. A count of 0 becomes 1 and 5000 becomes 2048, which keeps the buffer size
// computed in fn_dump small and positive.
void fn_dump_parse(const char* line, FnDumpArgs* a) {
    seq_arg(line, "seq_lo", &a->seq_lo);
    seq_arg(line, "seq_hi", &a->seq_hi);
    a->addr_lo = addr_arg(line, "addr_lo", 0);
    a->addr_hi = addr_arg(line, "addr_hi", 0xFFFFFFFFu);
    a->count = std::clamp(arg_long(line, "count", 256), 1L, 2048L);
}

// Shared by the entry and exit dumps, which differ in the ring and the bytes allowed per record.
// Of the parsed arguments, count sizes the buffer and seq_lo is echoed back in the reply.
void fn_dump(int id, const char* line, Ring r, size_t record_bytes) {
    if (!debug_diag::ring_present(r)) return send_error(id, "not initialized");
    FnDumpArgs a;
    fn_dump_parse(line, &a);
    // The largest request is 2048 records of 640 bytes plus 256, or 1,310,976 bytes.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(a.count) * record_bytes + 256]);
    if (!buffer) return send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":%llu,\"seq_hi\":0,\"entries\":[],\"emitted\":0}", id,
                          static_cast<unsigned long long>(a.seq_lo));
}

}  // namespace

}  // namespace debug_server::cmd

namespace debug_server {
namespace {

// The argument is unsigned, so one upper test covers the range: 0 is "open", 6 is "abort_other",
// and 7 or more is "unknown". The bound must move together with the table.
const char* card_end_reason_name(uint8_t reason) {
    static const char* const kNames[] = {"open", "success", "abort_reselect", "abort_reset", "abort_slot", "abort_bad_cmd", "abort_other"};
    return reason <= 6 ? kNames[reason] : "unknown";
}

}  // namespace

// Sends one transaction as a JSON object in several pieces: the scalar fields with the object left
// open, the two byte arrays, then the closing brace. A null transaction sends nothing at all. No
// separator is sent around the object, so a caller that lists several must supply the commas.
void emit_card_txn_json(const SioCardTxn* txn, bool live) {
    if (!txn) return;
    debug_server_send_fmt(
        "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,\"start_byte_seq\":%u,\"end_byte_seq\":%u,"
        "\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\",\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,",
        txn->seq, txn->slot, txn->cmd, txn->sector, txn->count, txn->acks, txn->first_byte_seq, txn->last_byte_seq, txn->func_start,
        txn->func_end, card_end_reason_name(txn->end_reason), txn->end_state, bool_text(live));
    // The byte total can exceed what the record stores, so the arrays stop at SIO_CARD_TXN_BYTES
    // while the "bytes" field above still reports the full count.
    unsigned n = std::min<unsigned>(txn->count, SIO_CARD_TXN_BYTES);
    // Pass 0 writes "tx" from the sent bytes and pass 1 writes "rx" from the answered ones with a
    // leading comma. The scalar part already ended in a comma, so the first array must not add
    // another.
    for (int side = 0; side < 2; ++side) {
        const uint8_t* bytes = side ? txn->answered : txn->sent;
        ReplyBuilder t;
        t.add("%s\"%s\":[", side ? "," : "", side ? "rx" : "tx");
        for (unsigned i = 0; i < n; ++i) t.add("%s\"0x%02X\"", i ? "," : "", bytes[i]);
        t.add("]");
        t.send_line();
    }
    debug_server_send_line("}");
}

}  // namespace debug_server

namespace debug_server::cmd {

// ---- MMIO, read and GP1 traces ----

void mmio_dump(int id, const char* line) { empty_trace_dump(id, line, Ring::kMmioWrite, 65536, "mmio trace not initialized"); }
// The 65536 is only the count used when the request names none; the ring's capacity still limits
// it.
void rtrace_dump(int id, const char* line) { empty_trace_dump(id, line, Ring::kMmioRead, 65536, "rtrace not initialized"); }
void gp1_dump(int id, const char* line) { empty_trace_dump(id, line, Ring::kGp1, 4096, "gp1 trace not initialized"); }

void mmio_clear(int id, const char*) {
    debug_diag::ring_reset(Ring::kMmioWrite);
    send_ok(id);
}

// Only the recorded entries are reset here. The armed address ranges live in a separate list that
// this command does not touch.
void rtrace_clear(int id, const char*) {
    debug_diag::ring_reset(Ring::kMmioRead);
    send_ok(id);
}

// Appends one address range to the read-trace list and answers with its slot, which is the count
// before the addition. A full list is reported before the arguments are looked at, and nothing is
// stored unless both bounds were given.
void rtrace_arm(int id, const char* line) {
    debug_diag::RangeList& list = debug_diag::rtrace_ranges();
    if (list.count >= debug_diag::kRtraceMaxRanges) return send_error(id, "max ranges reached");
    bool has_lo = false, has_hi = false;
    // The mask drops the top three address bits, so the cached, uncached and physical views of a
    // location become one address: 0x80010000 and 0xA0010000 both turn into 0x00010000.
    uint32_t lo = addr_arg(line, "lo", 0, &has_lo) & 0x1FFFFFFFu;
    uint32_t hi = addr_arg(line, "hi", 0, &has_hi) & 0x1FFFFFFFu;
    // Presence is judged by the flags and not by the value, because 0 is a legitimate address.
    if (!has_lo) return send_error(id, "missing lo");
    if (!has_hi) return send_error(id, "missing hi");
    int slot = list.count++;
    list.ranges[slot] = {lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void rtrace_ranges(int id, const char*) {
    const debug_diag::RangeList& list = debug_diag::rtrace_ranges();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, list.count);
    for (int i = 0; i < list.count; ++i) {
        // The comma goes before every entry except the first, so an empty list closes as a valid
        // empty array.
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, list.ranges[i].lo, list.ranges[i].hi);
    }
    debug_server_send_line("]}");
}

void rtrace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d}", id,
                          debug_diag::ring(Ring::kMmioRead).capacity, debug_diag::rtrace_ranges().count);
}

void capture_freeze(int id, const char* line) {
    // This is a reference to the shared setting, so the assignment below takes effect at once.
    // With no frame argument, or a negative one, the command only reports the present state.
    uint32_t& frame = debug_diag::capture_freeze_frame();
    long v = 0;
    if (arg_int(line, "frame", &v) && v >= 0) frame = static_cast<uint32_t>(v);
    uint32_t cur = static_cast<uint32_t>(s_frame_count);
    // The unsigned subtraction folds two tests into one. Frame 0 wraps to 0xFFFFFFFF, which is
    // never below cur, so it reads as not frozen. Frame 100 becomes 99, which is below cur once
    // the current frame reaches 100.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id, frame, cur,
                          frame - 1u < cur ? 1 : 0);
}

// ---- MDEC and movies ----

void mdec_state(int id, const char*) {
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    // The arguments must stay in the order of the format string, and several reply names differ
    // from the fields behind them: decode_input_pos comes from consumed, decode_input_end from
    // given, and dma_out_words from words_read.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,\"output_pos\":%u,"
        "\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,"
        "\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
        "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, st.command, st.expected, st.received, st.out_len, st.out_pos, st.depth, st.is_signed, st.bit15, st.busy, st.zero, st.dma_in,
        st.dma_out, st.last_status, st.macroblocks, st.blocks_decoded, st.end_reason, st.consumed, st.given, st.dma_in_words, st.words_read,
        st.underflows, static_cast<unsigned long long>(mdec_debug_get_event_total()));
}

void mdec_trace(int id, const char* line) {
    uint64_t total = mdec_debug_get_event_total();
    // Sequence numbers are taken to reach back at most 4096 events. With a total of 5000 the
    // oldest is 904, and the default window on the next line is 4744 up to 5000.
    uint64_t oldest = total >= 4096 ? total - 4096 : 0;
    uint64_t seq_lo = total >= 256 ? total - 256 : 0, seq_hi = total;
    seq_arg(line, "seq_lo", &seq_lo);
    seq_arg(line, "seq_hi", &seq_hi);
    // The requested bounds are narrowed to that span only after parsing, so a request for 0 up to
    // 9999 with a total of 5000 answers 904 up to 5000, and the reply shows the bounds really
    // used.
    seq_lo = std::max(seq_lo, oldest);
    seq_hi = std::min(seq_hi, total);
    long count = std::clamp(arg_long(line, "count", 256), 1L, 4096L);
    std::unique_ptr<MdecDebugEvent[]> events(new (std::nothrow) MdecDebugEvent[static_cast<size_t>(count)]);
    if (!events) return send_error(id, "oom");
    // An empty or reversed window skips the copy and gives an empty list. The copy itself is told
    // only how many events to deliver, not which window is wanted.
    uint32_t copied = seq_lo < seq_hi ? mdec_debug_copy_events(events.get(), static_cast<uint32_t>(count)) : 0;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
          static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(seq_lo),
          static_cast<unsigned long long>(seq_hi));
    // Counts the events written, apart from the loop index. The comma depends on it: with the
    // index, a skipped first event would leave a comma at the head of the array.
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < copied; ++i) {
        const MdecDebugEvent& e = events[i];
        // The window is half open: seq_lo is included and seq_hi is not. Events outside it are
        // dropped here, so fewer than count may be emitted.
        if (e.seq < seq_lo || e.seq >= seq_hi) continue;
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\",\"input_count\":%u,"
              "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
              emitted ? "," : "", static_cast<unsigned long long>(e.seq), e.frame, mdec_kind_name(e.kind), e.value, e.command, e.input_count,
              e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason, e.underruns);
        ++emitted;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send_line();
}

void mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    send_ok(id);
}

void fmv_state(int id, const char*) {
    std::string path;
    // Backslashes and quotes in a path would break the JSON string, hence the escaping. A null
    // path is replaced by a visible marker before it gets there.
    json_escape_append(path, g_active_config_path ? g_active_config_path : "(null)", 1023);
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,\"fmv_skip_total_table\":\"0x%08X\","
        "\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,"
        "\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, path.c_str(), g_auto_skip_fmv, g_fmv_skip_no_xa_hold, g_fmv_skip_total_table, g_fmv_skip_movie_id, mdec_get_decode_count(),
        st.macroblocks, st.words_read, cdrom_xa_stream_active() ? 1 : 0, static_cast<unsigned long long>(cdrom_get_dataready_fires()),
        static_cast<unsigned long long>(g_cdrom_deliver_count), static_cast<unsigned>(sio_get_pad_buttons()));
}

// ---- memory-card manager and function traces ----

void card_mgr_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}

// Either bound may be given alone, and the other keeps its stored value. The filter is switched on
// in any case, so a bare call after fn_disable resumes with the old bounds.
void fn_filter_cmd(int id, const char* line) {
    debug_diag::FnFilter& f = debug_diag::fn_filter();
    bool has = false;
    uint32_t v = addr_arg(line, "lo", 0, &has);
    if (has) f.lo = v;
    // The has flag is used again here, so this lookup must write it even when hi is absent; a
    // value left over from lo would replace the stored bound with 0.
    v = addr_arg(line, "hi", 0, &has);
    if (has) f.hi = v;
    f.active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}", id, f.lo, f.hi);
}

void fn_disable(int id, const char*) {
    debug_diag::fn_filter().active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

// Both rings are reset together, so neither keeps records of calls whose other half is gone. The
// filter stays as it is.
void fn_clear(int id, const char*) {
    debug_diag::ring_reset(Ring::kFnEntry);
    debug_diag::ring_reset(Ring::kFnExit);
    send_ok(id);
}

void fn_stats(int id, const char*) {
    const debug_diag::FnFilter& f = debug_diag::fn_filter();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,\"stack_overflows\":0,\"tail_calls\":0,"
        "\"entry_capacity\":%u,\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":0,"
        "\"direct_no_cpu\":0,\"direct_filtered\":0}",
        id, debug_diag::ring(Ring::kFnEntry).capacity, debug_diag::ring(Ring::kFnExit).capacity, f.lo, f.hi, f.active);
}

void fn_entry_dump(int id, const char* line) { fn_dump(id, line, Ring::kFnEntry, 640); }
void fn_exit_dump(int id, const char* line) { fn_dump(id, line, Ring::kFnExit, 512); }

void fn_entry_tail(int id, const char* line) {
    if (!debug_diag::ring_present(Ring::kFnEntry)) return send_error(id, "not initialized");
    // The tail takes smaller counts than the full dumps, 1 to 256 with 64 by default, so its
    // buffer is at most 131,328 bytes.
    long count = std::clamp(arg_long(line, "count", 64), 1L, 256L);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(count) * 512 + 256]);
    if (!buffer) return send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}", id);
}

}  // namespace debug_server::cmd
