// Command family: the two memory cards and the card traffic on the serial port (image status and
// bytes, sector-read summary, guest writes while card data moved, protocol hand-off events).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "debug/commands/card_txn_json.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "sio/memcard.h"
#include "sio/sio_diag.h"

namespace debug_server::cmd {
namespace {

constexpr size_t kPathEscapedMax = 1023;
constexpr size_t kReadSummaryBudget = 15871;
constexpr size_t kDataWritesBudget = 65024;
constexpr long kCardTraceMax = 65536;

void append_slot_status(ReplyBuilder& out, int slot) {
    const char* path = nullptr;
    uint8_t magic[2] = {0, 0};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    out.add("\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"", slot, bool_text(present != 0), bool_text(dirty != 0));
    json_escape_append(out.text, path, kPathEscapedMax);
    auto shown = [](uint8_t c) { return c >= 32 && c <= 126 ? static_cast<char>(c) : '?'; };
    // A shown magic byte can itself be a quote or a backslash: it goes through the same escaping.
    const char magic_text[3] = {shown(magic[0]), shown(magic[1]), 0};
    out.text += "\",\"magic\":\"";
    json_escape_append(out.text, magic_text, 4);
    out.add("\",\"magic_hex\":\"%02X%02X\"}", magic[0], magic[1]);
}

}  // namespace

void mc_status(int id, const char*) {
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,", id);
    append_slot_status(out, 0);
    out.text += ',';
    append_slot_status(out, 1);
    out.text += '}';
    out.send_line();
}

void card_buffer_dump(int id, const char* line) {
    const long slot = arg_long(line, "slot", 0);
    const long offset = arg_long(line, "offset", 0);
    long len = arg_long(line, "len", 256);
    if (slot != 0 && slot != 1) return send_error(id, "bad slot");
    if (offset < 0 || offset > MEMCARD_IMAGE_BYTES) return send_error(id, "bad offset");
    if (len < 1) return send_error(id, "bad len");
    len = std::min<long>(len, MEMCARD_IMAGE_BYTES - offset);
    static uint8_t bytes[MEMCARD_IMAGE_BYTES];
    const uint32_t copied = memcard_debug_read_buffer(static_cast<int>(slot), static_cast<uint32_t>(offset),
                                                      static_cast<uint32_t>(len), bytes);
    if (copied < 1) return send_error(id, "slot empty or read failed");
    ReplyBuilder out;
    out.text.reserve(copied * 2 + 128);
    out.add("{\"id\":%d,\"ok\":true,\"slot\":%ld,\"offset\":%ld,\"len\":%u,\"hex\":\"", id, slot, offset, copied);
    static const char kHex[] = "0123456789abcdef";
    for (uint32_t i = 0; i < copied; ++i) {
        out.text += kHex[bytes[i] >> 4];
        out.text += kHex[bytes[i] & 15];
    }
    out.text += "\"}";
    out.send_line();
}

void card_txn_dump(int id, const char* line) {
    const SioCardTxn* ring = nullptr;
    uint32_t head = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &head, &open);
    const long slot = std::clamp(arg_long(line, "slot", -1), -1L, static_cast<long>(INT_MAX));
    const long asked = std::max(arg_long(line, "count", 16), 1L);
    const uint32_t n = !ring ? 0 : static_cast<uint32_t>(std::min<long>({asked, static_cast<long>(closed), static_cast<long>(SIO_CARD_TXN_RING)}));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%ld,\"count\":%u,\"entries\":[", id, closed,
                          bool_text(open != 0), slot, n);
    int emitted = 0;
    auto emit = [&](const SioCardTxn* txn, bool live) {
        if (emitted++) debug_server_send_line(",");
        emit_card_txn_json(txn, live);
    };
    // The closed transactions before the write position, oldest first, then the one in progress.
    for (uint32_t i = 0; i < n; ++i) {
        const SioCardTxn& txn = ring[(head + SIO_CARD_TXN_RING - n + i) % SIO_CARD_TXN_RING];
        if (slot < 0 || txn.slot == slot) emit(&txn, false);
    }
    const SioCardTxn* live = sio_get_card_txn_live();
    if (live && (slot < 0 || live->slot == slot)) emit(live, true);
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void card_read_summary(int id, const char*) {
    const CardReadSummary* ring = nullptr;
    const uint32_t count = std::min(card_read_summary_get(&ring), SIO_READ_SUMMARY_RECORDS);
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%u,\"entries\":[", id, count, SIO_READ_SUMMARY_RECORDS);
    for (uint32_t i = 0; ring && i < count && out.text.size() <= kReadSummaryBudget; ++i) {
        const CardReadSummary& r = ring[i];
        out.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\",\"data_idx\":%u,"
                "\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"",
                i ? "," : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), r.slot, r.cmd, r.sector,
                r.checksum, r.data_idx, r.func, r.last_store_pc, r.dest);
        for (uint8_t b : r.data) out.add("%02X", b);
        out.text += "\"}";
    }
    out.text += "]}";
    out.send_line();
}

void card_read_summary_reset(int id, const char*) {
    ::card_read_summary_reset();
    send_ok(id);
}

void card_data_writes(int id, const char* line) {
    const CardDataWrite* ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t retained = card_data_writes_get(&ring, &total, &head);
    const long asked = std::max(arg_long(line, "count", 256), 1L);
    const uint32_t n = static_cast<uint32_t>(std::min<long>({asked, static_cast<long>(retained), static_cast<long>(SIO_DATA_WRITE_RING)}));
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
            static_cast<unsigned long long>(total), retained, n);
    for (uint32_t i = 0; ring && i < n && (i == 0 || out.text.size() < kDataWritesBudget); ++i) {
        const CardDataWrite& w = ring[(head + SIO_DATA_WRITE_RING - n + i) % SIO_DATA_WRITE_RING];
        out.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,\"mc_idx\":%u,"
                "\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                i ? "," : "", static_cast<unsigned long long>(w.seq), static_cast<unsigned long long>(w.cycle), w.addr, w.value, w.size,
                w.armed_state, w.armed_idx, w.armed_slot, w.last_store_pc, w.func);
    }
    out.text += "]}";
    out.send_line();
}

void card_data_writes_reset(int id, const char*) {
    ::card_data_writes_reset();
    send_ok(id);
}

void card_handoff(int id, const char* line) {
    uint32_t head = 0, total = 0;
    const SioHandoffRecord* ring = sio_get_card_handoff(&head, &total);
    const uint32_t cap = sio_card_handoff_cap();
    const long asked = arg_long(line, "count", 64);
    const long n = std::min<long>({asked, static_cast<long>(total), static_cast<long>(cap)});
    const uint32_t listed = n < 1 || !ring ? 0 : static_cast<uint32_t>(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%u,\"entries\":[", id, sio_card_handoff_armed(),
                          static_cast<int>(std::min<uint32_t>(total, INT_MAX)), listed);
    static const char* const kKinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (uint32_t i = 0; i < listed; ++i) {
        const SioHandoffRecord& r = ring[(head + cap - listed + i) % cap];
        debug_server_send_fmt("%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                              "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                              i ? "," : "", kKinds[r.kind <= 5 ? r.kind : 0], r.byte, r.i_mask, r.last_store_pc, r.func, r.ctrl, r.stat,
                              r.card_state, static_cast<unsigned long long>(r.cycle));
    }
    debug_server_send_line("]}");
}

void card_trace_dump(int id, const char* line) {
    // This system keeps no byte-level card trace: the reply is always the empty form.
    char scratch[32];
    const bool filtered = json_get_str(line, "addr_lo", scratch, sizeof scratch) || json_get_str(line, "addr_hi", scratch, sizeof scratch);
    const long count = std::min(arg_long(line, "count", 200), kCardTraceMax);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%ld,\"filtered\":%d,\"entries\":[]}", id, count, filtered ? 1 : 0);
}

}  // namespace debug_server::cmd
