// Message translation on dispatch: periodic patches of fixed RAM places, and the swap of a message
// an argument register points at for a translated copy below the guest stack.
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/hooks/frame_hooks.h"
#include "core/bus/memory.h"
#include "mod_system/translate/text_xlate.h"
#include "mod_system/translate/xlate_state.h"
#include "runtime_code/code/tracking.h"

namespace QuenvarV4::xlate {

namespace {

// Watches the four argument registers at each guest dispatch for pointers to text in RAM. A
// candidate passes cheap first-byte tests, is scanned up to its terminator and hashed; the hash
// then feeds the capture list, the translation table, or both. A hit is converted to full-width
// Shift-JIS, written below the guest stack, and the register is pointed at the copy, so the
// original stays untouched. Separately, every 512th dispatch retries the fixed-place patches until
// the expected bytes have appeared in RAM. The tables and capture list are shared state guarded by
// a mutex, while the hot path reads atomics.
constexpr size_t kMaxMessage = 512;
// Covers the longest copy: 512 text bytes plus a two-byte terminator.
constexpr uint32_t kScratchSpan = 516;

// Tests address bits 23 to 28 and ignores the segment bits, so 0x00010000, 0x80010000 and
// 0xA0010000 all pass, while the scratchpad at 0x1F800000 does not.
bool in_ram(uint32_t a) { return (a & 0x1F800000u) == 0; }
// The mask folds the 8 MiB window onto the RAM actually present. Check in_ram first, since this
// alone would map any address to some byte.
uint8_t* ram_byte(uint32_t a) { return memory_get_ram_ptr() + (a & 0x7FFFFFu & g_psx_ram_mask); }
// The same byte from a RAM base fetched once: the dispatch scan reads many.
uint8_t ram_at(const uint8_t* ram, uint32_t a) { return ram[a & 0x7FFFFFu & g_psx_ram_mask]; }

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}
// Read from the environment once, at first use; later changes have no effect.
bool allow_nul() {
    static const bool on = env_flag("PSX_XLATE_ALLOW_NUL");
    return on;
}
bool little_endian_out() {
    static const bool on = env_flag("PSX_XLATE_LE");
    return on;
}

// Writes the bytes that lie in the 8 MiB window, then marks exactly those as text, not code.
void write_ram(uint32_t addr, const uint8_t* bytes, uint32_t n) {
    uint32_t run_start = 0, run = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = addr + i;
        const bool ok = (a & 0x1FFFFFFFu) < 0x800000u;
        if (ok) {
            if (run == 0) run_start = i;
            *ram_byte(a) = bytes[i];
            ++run;
        }
        // A run ends at a byte outside the window or at the last byte; without the second test the
        // final run would never be marked.
        if ((!ok || i + 1 == n) && run) {
            dirty_ram_text_bless((addr + run_start) & 0x1FFFFFFFu, bytes + run_start, run);
            run = 0;
        }
    }
}

// An empty source matches any place at once; patch_msg_inplace_locked skips such entries
// beforehand.
bool ram_matches(uint32_t addr, const std::vector<uint8_t>& src) {
    for (size_t i = 0; i < src.size(); ++i)
        if (!in_ram(addr + uint32_t(i)) || *ram_byte(addr + uint32_t(i)) != src[i]) return false;
    return true;
}

// UTF-8 as the translation files write it; a byte that does not start a character reads as a space.
template <typename F>
void each_code_point(const std::string& text, F&& f) {
    // E3 81 82 gives 0x3042. Four-byte characters are not decoded, so each of their bytes becomes
    // a space, as does the lead of a sequence cut off at the end.
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            f(uint32_t(b));
            i += 1;
        } else if (b >= 0xC0 && b <= 0xDF && i + 1 < n) {
            f(uint32_t(b & 0x1F) << 6 | (p[i + 1] & 0x3F));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
            f(uint32_t(b & 0x0F) << 12 | uint32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
            i += 3;
        } else {
            f(0x20u);
            i += 1;
        }
    }
}

// Digits and letters lie in unbroken runs, so 'B' is 0x8260 + 1 = 0x8261. Characters without an
// entry, such as '#', become the full-width space 0x8140.
uint16_t fw_sjis_for_ascii(uint32_t c) {
    if (c >= '0' && c <= '9') return uint16_t(0x824F + (c - '0'));
    if (c >= 'A' && c <= 'Z') return uint16_t(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return uint16_t(0x8281 + (c - 'a'));
    switch (c) {
        case '!': return 0x8149;
        case '"': return 0x8168;
        case '$': return 0x8190;
        case '%': return 0x8193;
        case '&': return 0x8195;
        case '\'': return 0x8166;
        case '(': return 0x8169;
        case ')': return 0x816A;
        case '*': return 0x8196;
        case '+': return 0x817B;
        case ',': return 0x8143;
        case '-': return 0x817C;
        case '.': return 0x8144;
        case '/': return 0x815E;
        case ':': return 0x8146;
        case ';': return 0x8147;
        case '<': return 0x8183;
        case '=': return 0x8181;
        case '>': return 0x8184;
        case '?': return 0x8148;
        case '@': return 0x8197;
        case '[': return 0x816D;
        case ']': return 0x816E;
        case '_': return 0x8151;
        default: return 0x8140;
    }
}

uint16_t full_width(uint32_t c) {
    // Full-width forms are first folded to ASCII: 0xFF21 less 0xFEE0 is 0x41, 'A', which becomes
    // 0x8260. Anything else beyond ASCII, accented letters included, ends as a space.
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    else if (c == 0x3000) c = 0x20;
    if (c >= 127) c = 0x20;
    return fw_sjis_for_ascii(c);
}

void push_le(std::vector<uint8_t>& out, uint16_t code) {
    out.push_back(uint8_t(code));
    out.push_back(uint8_t(code >> 8));
}

// The caller holds the state's mutex. Each pass recounts the labels still waiting, and once that
// count is 0 the dispatch stops calling.
void patch_glyph_labels_locked(State& s) {
    int32_t pending = 0;
    for (GlyphLabel& g : s.glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        // The label's bytes may not be loaded yet, so a mismatch only postpones the patch to a
        // later pass.
        if (!in_ram(g.addr) || !in_ram(g.addr + g.width - 1) || !ram_matches(g.addr, g.src)) {
            ++pending;
            continue;
        }
        // Rounded down to whole two-byte characters: a width of 9 leaves 8 bytes, four characters.
        // Longer text is cut and shorter text padded with full-width spaces, so no old glyph
        // remains within those bytes.
        const size_t limit = g.width & ~1u;
        std::vector<uint8_t> field;
        each_code_point(g.text, [&](uint32_t c) {
            if (field.size() + 2 <= limit) push_le(field, full_width(c));
        });
        while (field.size() + 2 <= limit) push_le(field, 0x8140);
        if (field.empty()) {
            ++pending;
            continue;
        }
        write_ram(g.addr, field.data(), uint32_t(field.size()));
        g.patched = true;
    }
    s.glyph_pending = pending;
}

// Overwrites a message where it lies, so the text must fit the source's length. Like the labels,
// it waits for the source bytes to appear and runs under the mutex.
void patch_msg_inplace_locked(State& s) {
    int32_t pending = 0;
    for (MsgInplace& m : s.msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty()) continue;
        const uint32_t last = m.ram_addr + uint32_t(m.src.size()) - 1;
        if (!in_ram(m.ram_addr) || !in_ram(last) || !ram_matches(m.ram_addr, m.src)) {
            ++pending;
            continue;
        }
        // Control codes also take two bytes here, so trimming two at a time never splits a
        // character or a code.
        std::vector<uint8_t> out;
        each_code_point(m.text, [&](uint32_t c) {
            if (c == 13) out.insert(out.end(), {0x10, 0xFC});
            else if (c == 12) out.insert(out.end(), {0x30, 0xFC});
            else if (c == 10) out.insert(out.end(), {0xFE, 0xFF});
            else push_le(out, full_width(c));
        });
        while (out.size() > m.src.size()) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
        // With a terminator the text is padded first: three characters in a 10-byte source take 6
        // bytes, gain two spaces, and the terminator lands right behind the old text. Without one,
        // shorter text leaves the rest of the source in RAM.
        if (m.term != kTermNone)
            while (out.size() + 2 <= m.src.size()) push_le(out, 0x8140);
        if (m.term == kTermNul) out.push_back(0x00);
        if (m.term == kTermFfff) out.insert(out.end(), {0xFF, 0xFF});
        write_ram(m.ram_addr, out.data(), uint32_t(out.size()));
        m.patched = true;
    }
    s.msg_inplace_pending = pending;
}

}  // namespace

// Turns a full-width space, stored low byte first as 40 81, into FF FF, which scan_message takes
// as the end of a message. The caller holds the mutex.
void msg_seps_patch_locked(State& s) {
    int32_t pending = 0;
    for (NulSep& sep : s.msg_seps) {
        if (sep.done) continue;
        if (!in_ram(sep.addr) || !in_ram(sep.addr + 1) || *ram_byte(sep.addr) != 0x40 || *ram_byte(sep.addr + 1) != 0x81) {
            ++pending;
            continue;
        }
        const uint8_t ff[2] = {0xFF, 0xFF};
        write_ram(sep.addr, ff, 2);
        sep.done = true;
    }
    s.msg_sep_pending = pending;
}

namespace {

// The Shift-JIS lead ranges share no value with printable(), whose upper range is the half-width
// katakana.
bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail_byte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool printable(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

struct Scan {
    uint8_t bytes[kMaxMessage];
    size_t len = 0;
    int dbl = 0, chars = 0;
    uint8_t term = kTermNul;
    bool low_control = false;  // a byte below 0x20 (not 0x0A or 0x10) outside two-byte characters
    int k = 0, kana = 0;       // for the Japanese test of capture
};

// Collects a message without its terminator. It ends at 00, at FF FF or where RAM ends; a single
// FF is kept as an ordinary byte. False means too long or too little text.
bool scan_message(const uint8_t* ram, uint32_t start, Scan& m) {
    uint32_t a = start;
    size_t scanned = 0;
    for (;;) {
        if (!in_ram(a)) break;
        const uint8_t b = ram_at(ram, a);
        if (b == 0x00) break;
        if (b == 0xFF && in_ram(a + 1) && ram_at(ram, a + 1) == 0xFF) {
            m.term = kTermFfff;
            break;
        }
        // Counts bytes, a pair as two. A pair starting at byte 511 brings the total to 512, which
        // still fits the buffer.
        if (++scanned > 511) return false;
        if (lead_byte(b) && in_ram(a + 1) && trail_byte(ram_at(ram, a + 1))) {
            const uint8_t t = ram_at(ram, a + 1);
            if (m.len + 2 > kMaxMessage) return false;
            m.bytes[m.len++] = b;
            m.bytes[m.len++] = t;
            ++m.dbl, ++m.chars;
            if ((b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) ++m.k;
            // Lead 0x82 with a trail from 0x4F covers full-width digits and letters as well as
            // hiragana.
            if (b == 0x83 || (b == 0x82 && t >= 0x4F)) ++m.kana;
            a += 2;
            ++scanned;
            continue;
        }
        if (m.len + 1 > kMaxMessage) return false;
        m.bytes[m.len++] = b;
        if (printable(b)) ++m.chars;
        if (b < 0x20 && b != 0x0A && b != 0x10) m.low_control = true;
        a += 1;
    }
    return m.dbl >= 2 || m.chars >= 3;
}

// A message starts here if the byte before it ends another, or if nothing in RAM lies before it.
// This keeps pointers into the middle of a text from being captured.
bool at_boundary(const uint8_t* ram, uint32_t s) {
    const uint32_t before = s - 1;
    if (!in_ram(before)) return true;
    const uint8_t b = ram_at(ram, before);
    return b == 0x00 || (b == 0xFF && in_ram(before - 1) && ram_at(ram, before - 1) == 0xFF);
}

void capture(State& s, const Scan& m, uint64_t hash, uint32_t addr, uint32_t pc, uint32_t ra) {
    if (m.len < 4) return;  // the caller saw the boundary
    // Keeps mostly Japanese text: at least 80% of the pairs must have kana or kanji leads, and
    // those pairs must fill half the bytes. With 10 pairs, 8 such leads pass, up to a length of 32
    // bytes.
    if (m.kana < 2 || m.dbl < 1 || 5 * m.k < 4 * m.dbl || size_t(4 * m.k) < m.len) return;
    std::lock_guard<std::mutex> lock(s.mtx);
    auto it = s.inv.find(hash);
    if (it != s.inv.end()) {
        ++it->second.count;
        it->second.addr = addr, it->second.pc = pc, it->second.ra = ra;
        return;
    }
    // A full list takes no new messages, but those already in it are still counted above.
    if (s.inv.size() >= kMaxCaptured) return;
    CapturedMessage c;
    c.hash = hash;
    // Only the first 96 bytes are stored; len keeps the full length.
    c.byte_count = uint8_t(m.len < 96 ? m.len : 96);
    std::memcpy(c.bytes, m.bytes, c.byte_count);
    c.len = uint16_t(m.len);
    c.term = m.term;
    c.addr = addr, c.pc = pc, c.ra = ra;
    c.frame = s_frame_count;
    c.count = 1;
    c.xl = s.table.count(hash) != 0;
    s.inv.emplace(hash, c);
}

bool replace(State& s, CPUState* cpu, int reg, const Scan& m, uint64_t hash) {
    // Copied under the lock, so the slower conversion runs without it and a table change cannot
    // pull the text away.
    TableEntry entry;
    {
        std::lock_guard<std::mutex> lock(s.mtx);
        auto it = s.table.find(hash);
        if (it == s.table.end()) return false;
        entry = it->second;
    }
    // A message ended by 00 that holds other control bytes may be plain data, so it is left alone
    // unless PSX_XLATE_ALLOW_NUL is set to 1.
    if (m.term != kTermFfff && !allow_nul() && m.low_control) return false;
    std::vector<uint8_t> out;
    const bool le = little_endian_out();
    each_code_point(entry.text, [&](uint32_t c) {
        if (c == 13 || c == 12 || c == 10) {
            out.push_back(uint8_t(c));
            return;
        }
        const uint16_t code = full_width(c);
        // The default order is high byte first: 'A' is written as 82 60, or as 60 82 with
        // PSX_XLATE_LE.
        if (le) push_le(out, code);
        else out.insert(out.end(), {uint8_t(code >> 8), uint8_t(code)});
    });
    if (out.empty()) return false;
    const uint8_t term = entry.term == kTermNul ? m.term : entry.term;
    if (term == kTermFfff) {
        std::vector<uint8_t> second;
        // Going byte by byte is sound because full_width gives only bytes of 0x40 and above, so
        // 10, 12 and 13 can only be control codes.
        for (uint8_t b : out) {
            if (b == 10) second.insert(second.end(), {0xFE, 0xFF});
            else if (b == 13) second.insert(second.end(), {0x10, 0xFC});
            else if (b == 12) second.insert(second.end(), {0x30, 0xFC});
            else second.push_back(b);
        }
        out.swap(second);
    }
    const uint32_t sp = cpu->gpr[29];
    // Aligned to 8 and well below the live stack: sp 0x801FFF04 gives 0x801FF600.
    const uint32_t d = (sp & ~7u) - 0x900u;
    // The lower limit on sp keeps the copy from falling below the start of RAM, and the last test
    // keeps its end inside the window. On refusal the register still points at the original.
    if (!in_ram(d) || sp < 0x80001000u || out.size() > kMaxMessage || ((d + uint32_t(out.size()) + 2) & 0x01800000u))
        return false;
    if (term == kTermFfff) out.insert(out.end(), {0xFF, 0xFF});
    else out.push_back(0x00);
    write_ram(d, out.data(), uint32_t(out.size()));
    // The ring remembers the last 32 copies, so that in_scratch_copy can recognise them.
    s.scratch_ring[s.scratch_pos.fetch_add(1) % 32] = d;
    cpu->gpr[reg] = d;
    ++s.hits;
    return true;
}

bool in_scratch_copy(const State& s, uint32_t addr) {
    // Only the slots written so far can hold a copy (none before the first replacement).
    const uint32_t used = s.scratch_pos.load(std::memory_order_relaxed);
    const uint32_t n = used < 32 ? used : 32;
    for (uint32_t i = 0; i < n; ++i) {
        // The unsigned difference tests both ends at once: an address below the copy wraps to a
        // huge value and fails.
        const uint32_t r = s.scratch_ring[i].load(std::memory_order_relaxed);
        if (r != 0 && addr - r < kScratchSpan) return true;
    }
    return false;
}

}  // namespace

}  // namespace QuenvarV4::xlate

using namespace QuenvarV4::xlate;

extern "C" void text_xlate_on_dispatch(CPUState* cpu, uint32_t address) {
    State& s = state();
    const bool capture_on = s.capture_on.load(std::memory_order_relaxed);
    const bool apply = s.apply_armed.load(std::memory_order_relaxed);
    if ((!capture_on && !apply) || !cpu || !memory_get_ram_ptr()) return;
    // Only this thread counts: a plain increment, no locked add on every dispatch.
    const uint64_t n = s.calls.load(std::memory_order_relaxed);
    s.calls.store(n + 1, std::memory_order_relaxed);
    // True on the first counted dispatch as well. The pending counts are tested before locking, so
    // finished tables cost no lock.
    if (apply && n % 512 == 0) {
        if (s.glyph_pending > 0) {
            std::lock_guard<std::mutex> lock(s.mtx);
            patch_glyph_labels_locked(s);
        }
        if (s.msg_inplace_pending > 0) {
            std::lock_guard<std::mutex> lock(s.mtx);
            patch_msg_inplace_locked(s);
        }
        if (s.msg_sep_pending > 0) {
            std::lock_guard<std::mutex> lock(s.mtx);
            msg_seps_patch_locked(s);
        }
    }
    const uint8_t* ram = memory_get_ram_ptr();
    // Registers 4 to 7 are a0 to a3, the first four call arguments.
    for (int reg = 4; reg <= 7; ++reg) {
        const uint32_t addr = cpu->gpr[reg];
        if (!in_ram(addr)) continue;
        const uint8_t first = ram_at(ram, addr);
        if (!printable(first) && !lead_byte(first)) continue;
        // Cheap tests before the scan: a message replaced must start with a pair the table holds,
        // one captured must start at a boundary.
        if (!in_ram(addr + 1)) continue;
        const uint32_t pair = uint32_t(first) << 8 | ram_at(ram, addr + 1);
        // One bit per possible two-byte start: pair 0x8260 is bit 32 of word 521. A set bit only
        // permits the scan; the hash lookup decides.
        const bool may_replace =
            apply && (s.lead_pairs[pair / 64].load(std::memory_order_relaxed) >> (pair % 64) & 1) != 0;
        const bool may_capture = capture_on && at_boundary(ram, addr);
        if (!may_replace && !may_capture) continue;
        // The game may pass a translated copy on to further calls; without this test the copy
        // would be treated as a new message.
        if (in_scratch_copy(s, addr)) continue;
        Scan m;
        if (!scan_message(ram, addr, m)) continue;
        // The terminator is not part of the hash, so the same text matches whether it ends in 00
        // or FF FF.
        const uint64_t hash = message_hash(m.bytes, m.len);
        if (may_capture) capture(s, m, hash, addr, address, cpu->gpr[31]);
        if (may_replace) replace(s, cpu, reg, m, hash);
    }
}
