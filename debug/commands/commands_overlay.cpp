// Command families: game code loaded at run time. A dump of every run of modified RAM pages, the
// overlay loader's status, candidates, native-call ring, shadow reports and fingerprint file, its
// interrupt-suppression, differential and event-granularity switches; native execution and its
// block list, the choice probe, the capture file, the cache rescan and background compilation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "common/checksum.h"
#include "core/generated/code_modes.h"
#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "runtime_code/overlays/autocompile.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/overlays/autocapture.h"
#include "runtime_code/overlays/capture.h"
#include "runtime_code/overlays/library.h"
#include "runtime_code/overlays/loader.h"
#include "runtime_code/overlays/shadow.h"

namespace debug_server::cmd {
namespace {

using ull = unsigned long long;

// The loader's listings are written into module buffers reused by every call.
char* listing_buffer(size_t bytes) {
    // Both statics live for the whole run, so a listing stays valid only until the next call that
    // asks for this buffer; a caller must send its text before anything else requests one.
    static std::unique_ptr<char[]> buffer;
    static size_t size = 0;
    // The block grows and never shrinks: after a 256 KiB request, an 8 KiB one reuses the larger
    // block. When growth fails, the old block is gone too and size returns to 0, so that the next
    // request tries to allocate again instead of handing out a null pointer as if it were big
    // enough.
    if (size < bytes) {
        // The nothrow form turns a failed allocation into a null pointer, which the callers test
        // before they write.
        buffer.reset(new (std::nothrow) char[bytes]);
        size = buffer ? bytes : 0;
    }
    return buffer.get();
}

// `{"id":..,"ok":true,"<key>":<listing>}`, the listing as the loader wrote it (or `fallback`).
void send_listing(int id, const char* key, int (*writer)(char*, size_t), size_t bytes, const char* fallback) {
    char* buf = listing_buffer(bytes);
    if (!buf) return send_error(id, "oom");
    // The block still holds the previous listing. Ending it at the first byte makes a writer that
    // produces nothing look empty, so old text is not sent under a new key.
    buf[0] = '\0';
    int n = writer(buf, bytes);
    // The listing is inserted without quotes or escaping, so the writer and the fallback must both
    // supply a complete JSON value. The fallback is used when the writer returns 0 or less, or
    // leaves the text empty.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, n > 0 && buf[0] ? buf : fallback);
}

}  // namespace

// Walks the dirty-page bitmap upward from "lo", joins neighbouring dirty pages into one region and
// writes each region to its own file. The reply is gathered in t and sent at the end, so an error
// part way replaces the whole list, though files already written stay on disk.
void overlay_dump(int id, const char* line) {
    // Start address when the client names none. It is shifted down to a 4 KiB page number below,
    // so 0x98000 and 0x98FFF both start at page 152.
    uint64_t lo = 0x98000;
    seq_arg(line, "lo", &lo);
    char dir[512];
    if (!client_path(id, line, "dir", "overlays", dir, sizeof dir)) return;
    if (!dir[0]) std::snprintf(dir, sizeof dir, "overlays");
    std::error_code ec;
    // The error_code overload keeps a failure from throwing. ec is not examined: a directory that
    // could not be made shows up as a failed open at the first dirty region.
    std::filesystem::create_directories(dir, ec);
    // Each bitmap word covers 32 pages. The bitmap and RAM may differ in length, so the walk stops
    // at whichever ends first.
    const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32;
    const uint32_t ram_pages = g_psx_ram_size / 4096;
    // One bit per page: page 152 is word 4, bit 24.
    auto dirty = [&](uint32_t page) { return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u; };
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
    int regions = 0;
    // The minimum is taken in 64 bits before narrowing. A huge "lo" therefore becomes the page
    // count and gives an empty list, where narrowing first could wrap it to a low page. The header
    // has no increment because both branches of the body advance page.
    for (uint32_t page = static_cast<uint32_t>(std::min<uint64_t>(lo >> 12, pages)); page < pages && page < ram_pages;) {
        if (!dirty(page)) {
            ++page;
            continue;
        }
        uint32_t first = page;
        while (page < pages && page < ram_pages && dirty(page)) ++page;
        // page now stands one past the run. With pages 152 to 154 dirty, first is 152 and page is
        // 155, which gives offset 0x98000 and size 0x3000.
        const uint32_t offset = first * 4096, size = (page - first) * 4096;
        // The checksum becomes the file name, so dumping unchanged content again overwrites the
        // same file, while changed content at the same address gets a new one. Two regions with
        // equal bytes are listed separately but share a file.
        const uint32_t crc = crc32_compute(g_psx_ram + offset, size);
        char name[16];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        std::string path = std::string(dir) + "/" + name;
        // A region listed is a region on disk: a file that cannot be written ends the dump with an error.
        FILE* f = std::fopen(path.c_str(), "wb");
        // A file that did not open skips the write, and a short write counts as a failure.
        const bool written = f && std::fwrite(g_psx_ram + offset, 1, size, f) == size;
        // An opened file is closed here even after a short write, because fclose is tested before
        // written. Its result matters as well, since buffered data may reach the disk only at that
        // point.
        if (!f || std::fclose(f) != 0 || !written) return send_error(id, "cannot write overlay region file");
        // Once the reply reaches 65408 bytes, further regions are still written to disk but no
        // longer listed. The counter advances only for listed regions, which keeps the comma logic
        // right.
        if (t.text.size() < 65536 - 128)
            t.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", regions++ ? "," : "", offset, size, crc, name);
    }
    t.add("]}");
    t.send_line();
}

// Queries the loader several times and appends each group to a single JSON object. The groups are
// read one after another, so counters in different groups need not belong to the same instant.
void overlay_loader_status(int id, const char*) {
    OverlayLoaderStatus st{};
    overlay_loader_get_status(&st);
    std::string cache_dir, last_msg;
    json_escape_append(cache_dir, st.cache_dir, 767);
    json_escape_append(last_msg, overlay_loader_last_msg(), 511);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%u,\"regions_checked\":%u,\"last_crc\":\"0x%08X\",\"file_found\":%d,"
          "\"cache_dir\":\"%s\",\"game_id\":\"%.63s\",\"last_msg\":\"%s\"",
          id, st.active, st.registered, st.regions_checked, st.last_crc, st.file_found, cache_dir.c_str(), st.game_id, last_msg.c_str());
    if (st.regions_checked) {
        t.add(",\"checked\":[");
        // The count may exceed the list: with 12 regions checked, "regions_checked" says 12 and
        // "checked" holds the first 8.
        for (uint32_t i = 0; i < std::min<uint32_t>(st.regions_checked, 8); ++i) t.add("%s\"0x%08X\"", i ? "," : "", st.checked[i]);
        t.add("]");
    }
    uint64_t loaded = 0, invalidations = 0, unregistered = 0, native = 0, interp = 0, stale = 0, loaded_again = 0, revalidations = 0;
    uint32_t write_pc = 0, write_addr = 0, write_size = 0;
    // The results are told apart by position alone, so the argument order here must match the
    // getter's parameters and not the order of the reply's keys.
    overlay_loader_get_counters(&loaded, &invalidations, &unregistered, &native, &interp, &stale, &write_pc, &write_addr, &write_size,
                                &loaded_again, &revalidations);
    t.add(",\"regions\":%llu,\"loads\":%llu,\"invalidations\":%llu,\"revalidations\":%llu,\"unregistered_funcs\":%llu,\"dispatch_native\":%llu,"
          "\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
          static_cast<ull>(loaded), static_cast<ull>(loaded), static_cast<ull>(invalidations), static_cast<ull>(revalidations),
          static_cast<ull>(unregistered), static_cast<ull>(native), static_cast<ull>(interp), static_cast<ull>(stale), write_pc, write_addr,
          write_size);
    uint32_t valid = 0, smc = 0, candidates = 0, crc = 0, crc2 = 0;
    uint64_t libraries = 0, rehashes = 0, misses = 0;
    // Go by the reply keys below and not by the names of these locals: candidates is sent as
    // "r0_fn_lo", the low 32 bits of libraries as "r0_fn_hi", and smc as
    // "r0_writes_since_invalid".
    overlay_loader_get_reload_debug(&valid, &smc, &candidates, &libraries, &crc, &rehashes, &misses, &crc2);
    t.add(",\"r0_valid\":%u,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\",\"r0_crc_live\":\"0x%08X\","
          "\"reval_attempts\":%llu,\"reval_crc_miss\":%llu,\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,\"range_links\":%u,"
          "\"range_index_overflow\":%d,\"lazy_manifests\":%u,\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
          "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
          valid, smc, candidates, static_cast<uint32_t>(libraries), crc, static_cast<ull>(rehashes), static_cast<ull>(misses), crc2,
          static_cast<ull>(overlay_loader_gen_fastpath()), st.range_links, st.range_index_overflow, st.lazy_manifests,
          st.lazy_manifest_overflow, static_cast<ull>(st.candidate_overflow), static_cast<ull>(overlay_loader_pair_aliases()),
          static_cast<ull>(overlay_loader_segment_alias_interp()), static_cast<ull>(overlay_loader_segment_native()));
    uint64_t d[6] = {};
    psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    // The six counters are matched to their keys by index. This piece also closes the object
    // opened in the first add, so new keys must go in before its final brace, and the two
    // image_warm values are constants.
    t.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,\"irq_skip_cooldown\":%llu,"
          "\"irq_skip_nested\":%llu,\"image_warm_loaded\":0,\"image_warm_pending\":0}",
          static_cast<ull>(d[0]), static_cast<ull>(d[1]), static_cast<ull>(d[2]), static_cast<ull>(d[3]), static_cast<ull>(d[4]),
          static_cast<ull>(d[5]));
    t.send_line();
}

void overlay_candidates(int id, const char* line) {
    // The lazy-manifest listing ("lazy") is not kept apart by this loader: both forms list the
    // candidates at the address.
    bool has_pc = false;
    // has_pc tells a missing "pc" from address 0. With a pc the loader lists the candidates at
    // that address, without one it lists them all through the other call.
    uint32_t pc = addr_arg(line, "pc", 0, &has_pc);
    constexpr size_t kBytes = 64 * 1024;
    char* buf = listing_buffer(kBytes);
    if (!buf) return send_error(id, "oom");
    buf[0] = '\0';
    int n = has_pc ? overlay_loader_dump_candidates_at(pc, buf, kBytes) : overlay_loader_dump_candidates(buf, kBytes);
    // The empty form is an array here, unlike the objects used for the ring and shadow listings,
    // so clients can iterate over it without a special case.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}", id, n > 0 && buf[0] ? buf : "[]");
}

void overlay_static_entries(int id, const char*) { send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)"); }

void overlay_native_ring(int id, const char*) {
    // This is the largest listing in the family. As the shared buffer does not shrink, the 2 MiB
    // stay allocated after the first successful request.
    constexpr size_t kBytes = 2 * 1024 * 1024;
    char* buf = listing_buffer(kBytes);
    if (!buf) return debug_server_send_line("oom");
    buf[0] = '\0';
    int n = overlay_loader_dump_native_ring(buf, kBytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, n > 0 && buf[0] ? buf : "{}");
}

void overlay_irq_suppress_on(int id, const char*) {
    // The second argument is the rate: plain suppression passes 0, while overlay_irq_ratelimit
    // passes at least 1.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}

void overlay_irq_suppress_off(int id, const char*) {
    int on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    // The count is fetched before the switch goes off, so the reply describes the period that is
    // ending whatever the setter does to the counter.
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id, static_cast<ull>(suppressed));
}

void overlay_irq_ratelimit(int id, const char* line) {
    // Zero and negative rates become 1, because 0 is what plain suppression passes. The upper
    // bound keeps the value within uint32_t. Setting a rate also turns suppression on.
    long n = std::clamp(arg_long(line, "n", 1), 1L, 0x7FFFFFFFL);
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%ld}", id, n);
}

void overlay_native_event_granularity(int id, const char* line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode)) return send_error(id, "missing mode (conservative|normal)");
    // Only the exact word "conservative" selects that mode; any other text, a misspelling
    // included, selects normal. The change is announced after the flag is stored, so code run by
    // the announcement sees the new value.
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0; psx_modes_changed();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id, g_event_step_conservative ? "conservative" : "normal");
}

void overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}", id);
}

void overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}", id);
}

void overlay_shadow_dump(int id, const char*) { send_listing(id, "shadow", overlay_loader_dump_shadow, 256 * 1024, "{}"); }
void overlay_shadow_detail(int id, const char*) { send_listing(id, "detail", overlay_loader_dump_shadow_detail, 8 * 1024, "{}"); }

void overlay_fp_dump(int id, const char* line) {
    char path[512];
    if (!client_path(id, line, "path", "overlay_fp.json", path, sizeof path)) return;
    if (!path[0]) std::snprintf(path, sizeof path, "overlay_fp.json");
    // A negative result is a failure; 0 is a success with no entries to write.
    int entries = overlay_loader_write_fp_file(path);
    if (entries < 0) return send_error(id, "overlay_fp file write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, json_escaped(path).c_str(), entries);
}

// ---- native execution and background compilation ----

void overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}", id);
}

void overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}", id);
}

// One command clears, adds and lists. Clearing comes first, so a request with both "clear" and
// "addr" leaves just the new address, and a request with neither is a plain query.
void overlay_native_block(int id, const char* line) {
    if (arg_long(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    bool has = false;
    uint32_t addr = addr_arg(line, "addr", 0, &has);
    // Dropping the top three bits turns the cached and uncached views of an address into one
    // physical address: 0x80098000 and 0xA0098000 both become 0x00098000.
    if (has) overlay_loader_native_block_add(addr & 0x1FFFFFFFu);
    uint32_t list[OVERLAY_NATIVE_BLOCK_CAP];
    int count = overlay_loader_native_block_list(list, OVERLAY_NATIVE_BLOCK_CAP);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count, static_cast<ull>(overlay_loader_native_block_hits()));
    // "count" is sent as the loader returned it, while the loop is also held to the array's
    // capacity so that it cannot read past list.
    for (int i = 0; i < std::min<int>(count, OVERLAY_NATIVE_BLOCK_CAP); ++i) t.add("%s\"0x%08X\"", i ? "," : "", list[i]);
    t.add("]}");
    t.send_line();
}

void overlay_cps_probe(int id, const char* line) {
    bool has = false;
    uint32_t addr = addr_arg(line, "addr", 0, &has);
    // Setting the probe is optional and happens before the read, so a request without "addr"
    // reports on the probe already in place.
    if (has) overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, chosen = 0;
    uint64_t count = 0;
    int ci = 0, nranges = 0, crc_matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &crc_matched, &outcome, &in_range);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,\"chosen_nranges\":%d,"
        "\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
        id, pc, static_cast<ull>(count), chosen, ci, nranges, in_range, crc_matched, outcome);
}

void overlay_capture_dump(int id, const char*) {
    // The file is written before the reply goes out; the number sent is the count of entries held,
    // not a result of the write.
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}", id, overlay_capture_count());
}

void autocompile_status(int id, const char*) {
    int enabled = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, write_attempts = 0, provider_attempts = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    int capture_active = 0, write_state = 0, write_pending = 0, provider_pending = 0;
    overlay_autocapture_get_gates(&capture_active, &write_state, &write_pending, &write_attempts, &provider_pending, &provider_attempts);
    // Read once and used twice, so that "wedged" and "ms_since_sample" in one reply agree.
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096];
    // A status that could not be produced becomes an empty object, which keeps the text after
    // "compile" valid JSON.
    if (autocompile_status_json(compile, sizeof compile) <= 0) std::snprintf(compile, sizeof compile, "{}");
    // "wedged" needs autocapture enabled and more than 30000 ms without a sample: 30000 gives 0,
    // 30001 gives 1, and a disabled autocapture gives 0 however long the gap.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,\"last_pressure\":%llu,"
        "\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,"
        "\"write_state\":%d,\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}",
        id, enabled, triggers, futile, backoff, static_cast<ull>(pressure), static_cast<ull>(overlay_autocapture_last_insns_delta()),
        enabled && since > 30000 ? 1 : 0, overlay_autocapture_gate_name(), static_cast<ull>(since), capture_active, write_state, write_pending,
        write_attempts, provider_pending, provider_attempts, compile);
}

void autocompile_run(int id, const char*) {
    const PsxCodeProvider* provider = code_provider_active();
    // Both the provider and its request hook may be absent, and either case reports 0 instead of
    // calling through null. The name is checked separately, so a provider without the hook can
    // still be reported by name.
    int started = provider && provider->request ? (provider->request() ? 1 : 0) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, started,
                          provider && provider->name ? provider->name : "none");
}

void overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    send_ok(id);
}

}  // namespace debug_server::cmd
