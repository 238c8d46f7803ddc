// Command families: the function-entry trace, unknown dispatches, BIOS calls, the guest's TTY, the
// BIOS image and its high-level calls; the cycle watch and the PC probe table.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/bios/backend.h"
#include "core/bios/hle.h"
#include "core/fntrace.h"
#include "core/bus/memory.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "debug/recorders/hot_hooks.h"

namespace debug_server::cmd {

using Text = ReplyBuilder;

void fntrace_arm_cmd(int id, const char* line) {
    bool present = false;
    uint32_t target = addr_arg(line, "target", 0, &present);
    if (!present) return send_error(id, "missing target");
    if (target == 0) {
        fntrace_arm_clear();
        return send_ok(id);
    }
    fntrace_arm(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

void fntrace_arm_clear_cmd(int id, const char*) {
    fntrace_arm_clear();
    send_ok(id);
}

void fntrace_armed(int id, const char*) {
    Text t;
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, fntrace_arm_count());
    for (uint32_t i = 0; i < fntrace_arm_count(); ++i) t.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    t.add("]}");
    debug_server_send_line(t.text.c_str());
}

void fntrace_clear_cmd(int id, const char*) {
    fntrace_clear();
    send_ok(id);
}

void fntrace_dump(int id, const char* line) {
    uint32_t lo = addr_arg(line, "target_lo", 0), hi = addr_arg(line, "target_hi", 0xFFFFFFFFu);
    uint64_t seq_lo = 0, seq_hi = 0;
    bool window = seq_arg(line, "seq_lo", &seq_lo);
    window = seq_arg(line, "seq_hi", &seq_hi) || window;
    long count = arg_long(line, "count", 256);
    count = count < 1 ? 1 : (count > static_cast<long>(PSX_FNTRACE_RING_SIZE) ? static_cast<long>(PSX_FNTRACE_RING_SIZE) : count);
    uint64_t total = g_fntrace_seq;
    uint64_t available = std::min<uint64_t>(total, PSX_FNTRACE_RING_SIZE);
    uint64_t wlo = 0, whi = 0;
    if (window) {
        whi = (seq_hi >= 1 && seq_hi <= total) ? seq_hi : total;
        wlo = std::min(std::max(total - available, seq_lo), whi);
    }
    Text t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
          "\"armed\":%u,\"entries\":[",
          id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available), static_cast<unsigned long long>(wlo),
          static_cast<unsigned long long>(whi), lo, hi, fntrace_arm_count());
    int emitted = 0;
    auto show = [&](uint64_t s) {
        const PsxFnTraceEntry& e = g_fntrace_ring[s % PSX_FNTRACE_RING_SIZE];
        if (e.target < lo || e.target >= hi) return;
        t.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
              "\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              emitted ? "," : "", static_cast<unsigned long long>(s), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
        ++emitted;
    };
    if (g_fntrace_ring) {
        if (window) {
            for (uint64_t s = wlo; s < whi && emitted < count && t.text.size() <= 4193024; ++s) show(s);
        } else {
            for (uint64_t k = 0; k < available && emitted < count && t.text.size() <= 4193024; ++k) show(total - 1 - k);
        }
    }
    t.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(t.text.c_str());
}

void unknown_dispatch_log(int id, const char* line) {
    long tail = 0;
    uint64_t total = crash_trace_unknown_seq_get();
    Text t;
    if (arg_int(line, "tail", &tail) && tail > 0) {
        uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(tail), uint64_t{DEBUG_UNKNOWN_RING}, total});
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
              static_cast<int>(debug_unknown_unique_count()), static_cast<unsigned long long>(n));
        for (uint64_t k = 0; k < n && t.text.size() <= 2096896; ++k) {
            UnknownDispatchRecord r{};
            crash_trace_unknown_get(&r, static_cast<unsigned>(total - n + k));
            t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
                  k ? "," : "", static_cast<unsigned long long>(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
        }
        t.add("]}");
        return debug_server_send_line(t.text.c_str());
    }
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, static_cast<unsigned long long>(total),
          static_cast<int>(debug_unknown_unique_count()));
    debug_unknown_summary([&](int i, uint32_t phys, uint64_t count) {
        if (t.text.size() > 2096992) return false;
        t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", phys, static_cast<unsigned long long>(count));
        return true;
    });
    t.add("]}");
    debug_server_send_line(t.text.c_str());
}

void bioscall_dump(int id, const char* line) {
    long tail = arg_long(line, "tail", 0), index = arg_long(line, "index", -1);
    char text[32];
    bool table_filter = json_get_str(line, "table", text, sizeof text) != nullptr;
    uint32_t table = table_filter ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0;
    uint64_t total = debug_bioscall_seq();
    Text t;
    auto passes = [&](uint32_t tb, uint32_t ix) { return (index < 0 || ix == static_cast<uint32_t>(index)) && (!table_filter || tb == table); };
    if (tail > 0) {
        uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(tail), uint64_t{DEBUG_BIOSCALL_RING}, total});
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(n));
        int shown = 0;
        for (uint64_t s = total - n; s < total && t.text.size() <= 2096640; ++s) {
            BiosCallRecord r{};
            if (!debug_bioscall_get(s, &r) || !passes(r.table, r.index)) continue;
            t.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                  "\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                  shown++ ? "," : "", static_cast<unsigned long long>(r.seq), r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3, r.ra,
                  r.current_func, r.in_exception, r.frame);
        }
        t.add("]}");
        return debug_server_send_line(t.text.c_str());
    }
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, static_cast<unsigned long long>(total),
          static_cast<int>(debug_bioscall_unique_count()));
    int shown = 0;
    for (uint32_t slot = 0; slot < DEBUG_BIOSCALL_UNIQUE && t.text.size() <= 2096896; ++slot) {
        uint32_t tb = 0, ix = 0;
        uint64_t count = 0;
        if (!debug_bioscall_unique_get(slot, &tb, &ix, &count) || !passes(tb, ix)) continue;
        t.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", shown++ ? "," : "", tb, ix, static_cast<unsigned long long>(count));
    }
    t.add("]}");
    debug_server_send_line(t.text.c_str());
}

void guest_tty_dump(int id, const char* line) {
    long tail = arg_long(line, "tail", 4096);
    tail = tail < 1 ? 0 : (tail > 65536 ? 65536 : tail);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[65536]);
    if (!bytes) return send_error(id, "oom");
    uint64_t total = 0;
    uint64_t got = tail ? psx_guest_tty_snapshot(bytes.get(), static_cast<uint64_t>(tail), &total) : psx_guest_tty_snapshot(bytes.get(), 0, &total);
    if (got > static_cast<uint64_t>(tail)) got = static_cast<uint64_t>(tail);
    std::string hex;
    hex.reserve(got * 2);
    static const char kHex[] = "0123456789abcdef";
    for (uint64_t i = 0; i < got; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 15];
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"%s\"}", id, static_cast<unsigned long long>(total),
                          static_cast<unsigned long long>(got), hex.c_str());
}

void bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios_image;
    uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\","
        "\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
        "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}",
        id, b.image_id ? b.image_id : "", b.sha256 ? b.sha256 : "", b.crc32, b.size, static_cast<int>(b.bundled), b.kbless_ram_lo,
        b.kbless_ram_hi, b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded,
        b.image_wordsum == loaded ? 1 : 0);
}

void hle_dump(int id, const char* line) {
    long tail = arg_long(line, "tail", 0), fn = arg_long(line, "fn", -1), route = arg_long(line, "route", -1);
    uint64_t total = psx_hle_ring_seq();
    if (tail <= 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}", id,
                                     psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
                                     static_cast<unsigned long long>(total));
    constexpr uint64_t kRing = 16384;
    uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(tail), kRing, total});
    uint64_t start = total - n;
    long since = -1;
    if (arg_int(line, "since", &since) && since >= 0) {
        start = static_cast<uint64_t>(since);
        if (start + kRing < total) start = total - kRing;
    }
    Text t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
          static_cast<unsigned long long>(start));
    int shown = 0, truncated = 0;
    for (uint64_t s = start; s < total; ++s) {
        if (t.text.size() > 8388096) {
            truncated = 1;
            break;
        }
        const PsxHleCallRecord* r = psx_hle_ring_entry(s);
        if (!r || (fn >= 0 && r->fn != static_cast<uint32_t>(fn)) || (route >= 0 && r->handled != route)) continue;
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
              shown++ ? "," : "", static_cast<unsigned long long>(r->seq), static_cast<unsigned long long>(r->first_cycle),
              static_cast<unsigned long long>(r->last_cycle), r->vector, r->fn, r->a0, r->a1, r->a2, r->a3, r->ra, r->result, r->repeat, r->tcb,
              r->in_exception, r->handled);
    }
    t.add("],\"truncated\":%d}", truncated);
    debug_server_send_line(t.text.c_str());
}

// ---- cycle watch and PC probes ----

void cyc_watch(int id, const char* line) {
    bool present = false;
    uint32_t pc = addr_arg(line, "pc", 0, &present);
    if (!present) return send_error(id, "cyc_watch requires pc");
    uint32_t end = addr_arg(line, "end", 0);
    long n = arg_long(line, "n", 16);
    n = n < 1 ? 1 : (n > 1024 ? 1024 : n);
    debug_cyc_watch_arm(pc, end, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\","
                          "\"region\":%d,\"max_hits\":%ld}",
                          id, pc, pc & 0x1FFFFFFFu, end, end & 0x1FFFFFFFu, (end & 0x1FFFFFFFu) ? 1 : 0, n);
}

void cyc_watch_dump(int id, const char*) {
    uint32_t anchor = 0, end = 0, limit = 0, hits = 0;
    int armed = debug_cyc_watch_state(&anchor, &end, &limit, &hits, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\","
                          "\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, anchor, anchor & 0x1FFFFFFFu, end, end & 0x1FFFFFFFu, (end & 0x1FFFFFFFu) ? 1 : 0, armed, limit, hits);
    for (uint32_t i = 0; i < hits; ++i) {
        const CycleWatchHit* h = debug_cyc_watch_hit(i);
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", h->index, h->phys,
                              static_cast<unsigned long long>(h->cycles));
    }
    debug_server_send_line("]}");
}

void cyc_watch_clear(int id, const char*) {
    debug_cyc_watch_clear();
    send_ok(id);
}

void pc_probe_arm_cmd(int id, const char* line) {
    long n = arg_long(line, "n", 32);
    n = n < 1 ? 1 : (n > 64 ? 64 : n);
    pc_probe_clear();
    pc_probe_set_armed(0, static_cast<int>(n));
    long kv = 0;
    bool has_kv = arg_int(line, "kv_intro", &kv);
    char pcs[512];
    bool has_pcs = json_get_str(line, "pcs", pcs, sizeof pcs) != nullptr;
    if (has_kv) {
        switch (kv) {
            case 0: break;
            case 2: pc_probe_arm_kv_intro_ot_defaults(); break;
            case 3: pc_probe_arm_kv_intro_wood_defaults(); break;
            case 4: pc_probe_arm_kv_intro_depth_defaults(); break;
            case 5: pc_probe_arm_kv_intro_wood_dl_defaults(); break;
            default: pc_probe_arm_kv_intro_defaults(); break;
        }
    }
    if (has_pcs) pc_probe_parse_list(pcs);
    if (pc_probe_count() == 0) return send_error(id, "pc_probe_arm needs pcs=... and/or kv_intro=1..5");
    pc_probe_set_armed(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%d,\"kv_intro\":%ld}", id, pc_probe_count(),
                          pc_probe_sample_max(), has_kv ? kv : 0);
}

void pc_probe_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%d,\"samples_n\":0,\"slots\":[", id, pc_probe_armed(),
                          pc_probe_count(), pc_probe_sample_max());
    for (int i = 0; i < pc_probe_count(); ++i) {
        const PcProbeSlot* p = pc_probe_slot(i);
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\","
                              "\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
                              "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              i ? "," : "", p->phys, static_cast<unsigned long long>(p->samples), p->t0_zero, p->t0_nonzero, p->t0, p->fp,
                              p->v0, p->mode, p->depth, p->ot_base, p->ot_index, p->frame);
    }
    debug_server_send_line("],\"samples\":[");
    debug_server_send_line("]}");
}

void pc_probe_clear_cmd(int id, const char*) {
    int keep = pc_probe_sample_max();
    pc_probe_clear();
    pc_probe_set_armed(0, keep);
    send_ok(id);
}

}  // namespace debug_server::cmd
