// Command family: the run-time code that runs guest code whose compiled form is no longer valid:
// its counters, per-address table and page bitmaps, the last code it could not run, and its three
// single-record logs (last block, control transfer, instruction), two of which can go to a file.
#include <cstdint>
#include <cstdio>

#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/watch.h"
#include "runtime_code/interpreter/interpreter.h"

namespace debug_server::cmd {
namespace {

// Reports the state of the code that runs changed guest code, as JSON replies or small files. The
// handlers read global counters, an address table and three logs that hold one record each. The
// put functions append one piece of JSON to a ReplyBuilder, and the handlers decide whether a
// piece is wanted and what surrounds it. Two shared paths carry most of the logs: target_log
// filters a record by its target and replies, and dump_file writes a record to the client's file.
// A log's sequence counter doubles as the test for whether its record exists, so it is checked
// before the record is printed.
void put_words(ReplyBuilder& t, const char* key, uint32_t (*word)(uint32_t), size_t limit) {
    t.add(",\"%s\":[", key);
    uint32_t n = dirty_ram_get_bitmap_word_count();
    // The limit applies to the whole reply text so far, not to this list. The first word is
    // written even when the text is already over it, so a nonempty bitmap yields at least one
    // word; after that the list just ends early.
    for (uint32_t i = 0; i < n && (i == 0 || t.text.size() <= limit); ++i) t.add("%s\"0x%08X\"", i ? "," : "", word(i));
    t.add("]");
}

// The log entries in reply form and file form; `file` selects the file's shorter key set and order.
void put_block(ReplyBuilder& t, const DirtyRamBlockLog& r, bool file) {
    t.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",",
          static_cast<unsigned long long>(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3);
    // Both branches write the same four registers; the position of sp is the difference, so a
    // reader that depends on key order must know which form it has.
    if (file) t.add("\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",", r.t0, r.t1, r.t2, r.sp);
    else t.add("\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",", r.sp, r.t0, r.t1, r.t2);
    t.add("\"frame\":%u}", r.frame);
}

void put_insn(ReplyBuilder& t, const DirtyRamInsnLog& r, bool file) {
    t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\",\"before_s0\":\"0x%08X\","
          "\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",",
          static_cast<unsigned long long>(r.seq), r.pc, r.insn, r.next_pc, r.target, r.before_s0, r.after_s0, r.sp, r.ra, r.v0, r.v1, r.a0,
          r.a1, r.a2, r.a3, r.t0, r.t1, r.t2);
    // The file form leaves out these seven values.
    if (!file)
        t.add("\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\","
              "\"task_submode\":\"0x%08X\",",
              r.at, r.k0, r.k1, r.current_tcb, r.task_ptr, r.task_mode, r.task_submode);
    t.add("\"frame\":%u,\"transferred\":%u}", r.frame, r.transferred);
}

// "[" + the log's record when it has one + "]" written to the client's file.
void dump_file(int id, const char* line, const char* fallback, uint64_t total, void (*put)(ReplyBuilder&)) {
    char path[512];
    // A false result ends the command without a reply from here, so client_path has to have
    // answered the client already.
    if (!client_path(id, line, "path", fallback, path, sizeof path)) return;
    // A path that comes back empty is replaced by the fallback, since fopen could not use it.
    if (!path[0]) std::snprintf(path, sizeof path, "%s", fallback);
    ReplyBuilder body;
    body.add("[");
    // With no record yet the file holds an empty list, which is still valid JSON.
    if (total) put(body);
    body.add("]\n");
    FILE* f = std::fopen(path, "w");
    if (!f) return send_error(id, "open failed");
    // The result is kept and not acted on at once, so that the file is closed on the failure path
    // too.
    bool written = std::fwrite(body.text.data(), 1, body.text.size(), f) == body.text.size();
    // fclose flushes the buffered text, so a full disk may show up here for the first time.
    // Success is reported after both checks.
    if (std::fclose(f) != 0 || !written) return send_error(id, "write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, json_escaped(path).c_str(), total ? 1 : 0);
}

}  // namespace

void dirty_ram_stats(int id, const char* line) {
    // Both bounds lose their top three bits, which maps the cached and uncached views of an
    // address to one physical address: 0x80010000 and 0xA0010000 both become 0x00010000. Table
    // addresses get the same mask below.
    uint32_t lo = addr_arg(line, "lo", 0) & 0x1FFFFFFFu, hi = addr_arg(line, "hi", 0xFFFFFFFFu) & 0x1FFFFFFFu;
    long skip = arg_long(line, "skip", 0);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,\"native_handoffs\":%llu,"
          "\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
          id, static_cast<unsigned long long>(g_dirty_ram_blocks_run), static_cast<unsigned long long>(g_dirty_ram_insns_run),
          static_cast<unsigned long long>(g_dirty_ram_aborts), static_cast<unsigned long long>(g_dirty_ram_guard_yields),
          static_cast<unsigned long long>(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap());
    long matching = 0, emitted = 0;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SLOTS; ++i) {
        const DirtyRamPcEntry& e = g_dirty_ram_pc_table[i];
        uint32_t phys = e.addr & 0x1FFFFFFFu;
        // Address 0 marks an unused slot. The upper bound is exclusive.
        if (e.addr == 0 || e.dispatches == 0 || phys < lo || phys >= hi) continue;
        // The counter goes up for each match, even when the entry is skipped or the text is full,
        // so per_pc_matching is the full number of matches. With 10 matches and a skip of 4, the
        // last 6 are listed if they fit; a client gets the next page by adding per_pc_emitted to
        // its skip.
        if (matching++ < skip || t.text.size() > 63487) continue;
        t.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
              emitted ? "," : "", e.addr, static_cast<unsigned long long>(e.dispatches), static_cast<unsigned long long>(e.insns),
              static_cast<unsigned long long>(e.fresh_entries), e.resident_crc, e.crc_valid, e.entry_ra);
        ++emitted;
    }
    // What was really skipped: 0 for a negative skip, and no more than the number of matches.
    long skipped = skip < 0 ? 0 : (matching < skip ? matching : skip);
    t.add("],\"per_pc_matching\":%ld,\"per_pc_skipped\":%ld,\"per_pc_emitted\":%ld", matching, skipped, emitted);
    // The table stops once the text passes 63487 characters and the word lists stop past 65471,
    // which leaves nearly 2000 characters for the members after the table.
    put_words(t, "dirty_bitmap_words", dirty_ram_get_bitmap_word, 65471);
    uint64_t mismatches = 0;
    // Zeroed first; the five places are range, length, mismatch address, live value and reference
    // value, in the order printed below.
    uint32_t last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, last);
    t.add(",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,\"text_exact_last_range\":\"0x%08X\","
          "\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\",\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u",
          static_cast<unsigned long long>(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(),
          static_cast<unsigned long long>(mismatches), last[0], last[1], last[2], last[3], last[4]);
    // Since the limit covers the text so far, a long list earlier in the reply shortens these two,
    // down to one word each.
    put_words(t, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word, 65471);
    put_words(t, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word, 65471);
    t.add("}");
    t.send_line();
}

void dirty_ram_unsupported(int id, const char*) {
    // Describes the last code that could not be run. Before the first such case the reason pointer
    // may be null and is sent as an empty string.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\","
        "\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}",
        id, static_cast<unsigned long long>(g_dirty_ram_aborts), static_cast<unsigned long long>(g_dirty_ram_unsupported_midblock),
        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
        g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn,
        g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
}

namespace {

// The block and flow logs: their one record is listed when it exists and its target is in range.
template <class Record>
void target_log(int id, const char* line, uint64_t total, const Record& r, void (*put)(ReplyBuilder&, const Record&)) {
    // The range includes target_lo and excludes target_hi. By default it covers the whole address
    // space except 0xFFFFFFFF itself.
    uint32_t lo = addr_arg(line, "target_lo", 0), hi = addr_arg(line, "target_hi", 0xFFFFFFFFu);
    bool show = total && r.target >= lo && r.target < hi;
    ReplyBuilder t;
    // "available" says that a record exists, "emitted" at the end says that it passed the filter.
    // An available 1 with an emitted 0 means the range excluded it.
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"entries\":[", id,
          static_cast<unsigned long long>(total), total ? 1 : 0, lo, hi);
    if (show) put(t, r);
    t.add("],\"emitted\":%d}", show ? 1 : 0);
    t.send_line();
}

void put_flow(ReplyBuilder& t, const DirtyRamFlowLog& r) {
    t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          static_cast<unsigned long long>(r.seq), r.pc, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.frame);
}

}  // namespace

void dirty_block_log(int id, const char* line) {
    // The template argument is spelled out because a lambda is not matched against a function
    // pointer parameter during deduction; once the type is known, it converts. dirty_flow_log
    // passes a real function and needs no argument.
    target_log<DirtyRamBlockLog>(id, line, g_dirty_ram_block_log_seq, g_dirty_ram_block_log,
                                 [](ReplyBuilder& t, const DirtyRamBlockLog& r) { put_block(t, r, false); });
}

void dirty_flow_log(int id, const char* line) { target_log(id, line, g_dirty_ram_flow_log_seq, g_dirty_ram_flow_log, put_flow); }

void dirty_insn_log(int id, const char* line) {
    uint32_t lo = addr_arg(line, "pc_lo", 0), hi = addr_arg(line, "pc_hi", 0xFFFFFFFFu);
    bool changed_only = arg_long(line, "changed_only", 0) != 0;
    uint64_t total = g_dirty_ram_insn_log_seq;
    // A reference to the live record, not a copy: the filter and the printing both read the
    // global.
    const DirtyRamInsnLog& r = g_dirty_ram_insn_log;
    // With changed_only set, an instruction that left s0 as it was is held back. Just s0 is
    // compared; changes in other registers do not count.
    bool show = total && r.pc >= lo && r.pc < hi && (!changed_only || r.before_s0 != r.after_s0);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"changed_only\":%d,\"entries\":[", id,
          static_cast<unsigned long long>(total), total ? 1 : 0, lo, hi, changed_only ? 1 : 0);
    if (show) put_insn(t, r, false);
    t.add("],\"emitted\":%d}", show ? 1 : 0);
    t.send_line();
}

void dirty_insn_dump_file(int id, const char* line) {
    // The lambda captures nothing and reads the global log itself, as dump_file takes a plain
    // function pointer.
    dump_file(id, line, "dirty_insn_log.json", g_dirty_ram_insn_log_seq, [](ReplyBuilder& t) { put_insn(t, g_dirty_ram_insn_log, true); });
}

void dirty_block_dump_file(int id, const char* line) {
    dump_file(id, line, "dirty_block_log.json", g_dirty_ram_block_log_seq, [](ReplyBuilder& t) { put_block(t, g_dirty_ram_block_log, true); });
}

}  // namespace debug_server::cmd
