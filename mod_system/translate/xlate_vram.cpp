// VRAM glyph patches, applied when the game uploads a rectangle covering one, and the translator's
// diagnostics for the debug server.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "debug/server/json_text.h"
#include "gpu/gr_backend.h"
#include "mod_system/translate/text_xlate.h"
#include "mod_system/translate/xlate_state.h"

namespace QuenvarV4::xlate {

// A patch is compared in full before its first pixel is written, so VRAM that holds other graphics
// is left alone. Once written, the pixels no longer equal a differing source, and the patch waits
// until the source is uploaded again. Patches run in vector order, so one that overlaps a later
// one can change what the later one compares.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
    int applied = 0;
    for (VramPatch& p : state().vram_patches) {
        // The patch must lie wholly inside the upload: for x 0 and w 64, a patch at x 60 with w 8
        // ends at 68 and is skipped.
        if (!force && (p.x < x || p.y < y || p.x + p.w > x + w || p.y + p.h > y + h)) continue;
        bool same = true;
        for (int r = 0; r < p.h && same; ++r)
            for (int c = 0; c < p.w && same; ++c) same = gr_vram_read(p.x + c, p.y + r) == p.src[size_t(r * p.w + c)];
        if (!same) continue;
        for (int r = 0; r < p.h; ++r)
            for (int c = 0; c < p.w; ++c) gr_vram_write(p.x + c, p.y + r, p.en[size_t(r * p.w + c)]);
        ++p.applied;
        ++applied;
    }
    return applied;
}

namespace {

// Appends like snprintf at the end of what is written so far and returns what it asked for, so
// the caller's total tells how long the whole text would be.
struct Writer {
    // The size must be at least 1, because add() computes size - 1; text_xlate_debug_json turns a
    // zero size away before building a Writer.
    char* buffer;
    size_t size;
    size_t total = 0;
    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        // Once the text has outgrown the buffer, writing is pinned to the last byte, where only a
        // terminator fits, while total keeps growing: with size 16 and total 20, at is 15.
        const size_t at = total < size ? total : size - 1;
        const int n = std::vsnprintf(buffer + at, size - at, fmt, ap);
        va_end(ap);
        if (n > 0) total += size_t(n);
    }
    // Comparing size with reserve first keeps the unsigned subtraction from wrapping. With size
    // 4096 and reserve 160, a row may start while total is at most 3936.
    bool room_for(size_t reserve) const { return size > reserve && total <= size - reserve; }
};

// Walks the vectors and the maps' sizes, so it relies on the mutex held by text_xlate_debug_json.
void stats(Writer& w) {
    State& s = state();
    size_t glyph_patched = 0, inplace_patched = 0;
    unsigned long long vram_applied = 0;
    for (const GlyphLabel& g : s.glyph_labels) glyph_patched += g.patched;
    for (const MsgInplace& m : s.msg_inplace) inplace_patched += m.patched;
    for (const VramPatch& p : s.vram_patches) vram_applied += p.applied;
    w.add("{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,"
          "\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
          "\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
          debug_server::json_escaped(s.lang.c_str()).c_str(), s.apply_armed ? "true" : "false", s.capture_on ? "true" : "false",
          s.table.size(), s.inv.size(), (unsigned long long)s.calls.load(), (unsigned long long)s.hits.load(),
          s.glyph_labels.size(), glyph_patched, s.glyph_pending.load(), s.vram_patches.size(), vram_applied,
          s.msg_inplace.size(), inplace_patched, s.msg_inplace_pending.load());
}

void capture_list(Writer& w, bool untranslated_only) {
    w.add("[");
    bool first = true;
    for (const auto& [hash, m] : state().inv) {
        if (untranslated_only && m.xl) continue;
        // The reserve covers one whole entry, up to 192 hex digits for the 96 stored bytes plus
        // its fields, and the closing bracket, so a full buffer shortens the list but leaves valid
        // JSON.
        if (!w.room_for(512)) break;
        w.add("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
              "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
              first ? "" : ",", (unsigned long long)hash, m.addr, m.pc, m.ra, unsigned(m.len),
              (unsigned long long)m.count, m.term == kTermFfff ? "ffff" : "nul", m.xl ? "true" : "false");
        // The room check above guarantees a size over 512, so size - 4 cannot wrap.
        for (uint8_t i = 0; i < m.byte_count && w.total < w.size - 4; ++i) w.add("%02x", m.bytes[i]);
        w.add("\"}");
        first = false;
    }
    w.add("]");
}

}  // namespace

}  // namespace QuenvarV4::xlate

using namespace QuenvarV4;
using namespace QuenvarV4::xlate;

extern "C" {

void text_xlate_vram_upload(int x, int y, int w, int h) {
    State& s = state();
    // Both gates are read before locking, so an upload with nothing to patch never waits for the
    // mutex. Relaxed order is enough because the patches themselves are read under the lock.
    if (s.vram_patch_n.load(std::memory_order_relaxed) <= 0 || !s.apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(s.mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}

int text_xlate_debug_json(const char* command, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mtx);
    Writer w{buffer, size};
    buffer[0] = '\0';
    const std::string cmd = command ? command : "stats";
    if (cmd == "reload") {
        // The mutex is already held here and is not recursive, so the loader must not lock it
        // again.
        load_tables_locked();
        w.add("{\"reloaded\":true,\"entries\":%zu}", s.table.size());
    } else if (cmd == "stats") {
        stats(w);
    } else if (cmd == "vpatch") {
        // Forcing skips only the rectangle test; the source pixels must still match, so the zero
        // rectangle is harmless.
        const int now = s.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        w.add("{\"applied_now\":%d,\"patches\":[", now);
        bool first = true;
        for (const VramPatch& p : s.vram_patches) {
            if (!w.room_for(160)) break;
            w.add("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
                  (unsigned long long)p.applied);
            first = false;
        }
        w.add("]}");
    } else if (cmd == "glyph") {
        w.add("[");
        bool first = true;
        for (const GlyphLabel& g : s.glyph_labels) {
            if (!w.room_for(256)) break;
            // The translator's text goes through the JSON escaper: a quote in it must not end the string.
            w.add("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}", first ? "" : ",", g.addr, g.width,
                  g.patched ? "true" : "false", debug_server::json_escaped(g.text.c_str()).c_str());
            first = false;
        }
        w.add("]");
    } else {
        capture_list(w, cmd == "todo");
    }
    return int(w.total);
}

}  // extern "C"
