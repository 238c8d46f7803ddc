// The overlay cache on disk: names, range manifests, the delay-slot rule and directory scans.
#include "runtime_code/overlays/cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/checksum.h"
#include "core/bus/memory.h"

namespace {

// Reads and checks the files of the overlay cache. File names are parsed first, and the directory
// scans hand on only entries whose names pass. A manifest goes from file bytes through a line
// parser to checks across its records, and the caller gets either the whole array or null. Two
// functions work on live RAM instead: one tests the delay-slot rule over a set of ranges, the
// other computes the CRC of such a set. No mutable state is kept here, so results depend on the
// arguments, the disk and g_psx_ram.
constexpr uint32_t kSegMask = 0xE0000000u;

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Expects a character that is_hex accepted. Or-ing 0x20 folds upper case to lower: 'B' (0x42)
// becomes 0x62, minus 'a' plus 10 gives 11.
uint32_t hex_val(char c) {
    return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
// The three values the top address bits may take: kuseg, kseg0 and kseg1, which show the same
// physical RAM.
bool valid_segment(uint32_t s) { return s == 0 || s == 0x80000000u || s == 0xA0000000u; }

// Reads a hex field of 1..max_digits digits after blanks; false on a missing or over-long field.
bool hex_field(const char*& p, const char* end, int max_digits, uint64_t& out) {
    while (p < end && is_blank(*p)) ++p;
    int n = 0;
    uint64_t v = 0;
    while (p < end && is_hex(*p)) {
        // The digit limit keeps the shift below from losing bits: 16 digits just fill v, and
        // callers that pass 8 can cast to 32 bits without loss.
        if (++n > max_digits) return false;
        v = v << 4 | hex_val(*p++);
    }
    if (n == 0) return false;
    // Written on success only, so a failed field leaves the caller's value as it was.
    out = v;
    return true;
}

bool only_blanks(const char* p, const char* end) {
    for (; p < end; ++p)
        if (!is_blank(*p)) return false;
    return true;
}

// entry_phys must already be physical, while start is masked here. The sums are 64-bit so they
// can't wrap. For start 0x1000 and len 8, an entry of 0x1006 is inside with need 1, but not with
// need 4, because 0x100A is past 0x1008.
bool inside(uint32_t entry_phys, uint32_t start, uint32_t len, uint32_t need) {
    const uint32_t s = start & 0x1FFFFFFFu;
    return entry_phys >= s && uint64_t(entry_phys) + need <= uint64_t(s) + len;
}

// True for the MIPS jumps and branches that have a delay slot: jr and jalr (op 0), the op 1
// branches, and j, jal, beq, bne, blez and bgtz (op 2 to 7). Coprocessor branches are tested
// separately.
bool is_control_transfer(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t fn = w & 63;
        return fn == 8 || fn == 9;
    }
    return op == 1 || (op >= 2 && op <= 7);
}

bool is_cop_branch(uint32_t w) {
    const uint32_t op = w >> 26;
    return op >= 16 && op <= 19 && ((w >> 21) & 31) == 8;
}

// Does no bounds check: callers must first prove that all four bytes at phys lie in RAM.
uint32_t ram_word(uint32_t phys) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + phys, 4);
    return w;
}

bool word_in_ranges(uint32_t phys, const uint32_t* starts, const uint32_t* lens, int count) {
    for (int i = 0; i < count; ++i)
        if (inside(phys, starts[i], lens[i], 4)) return true;
    return false;
}

}  // namespace

extern "C" {

// Accepts two or three groups of eight hex digits joined by '_' and followed by ".so": 8+1+8+3 =
// 20 characters, or 29 with the third group. The third group must be valid hex but isn't returned.
// The outputs are written only once the whole name has passed.
int psx_overlay_cache_name_parse(const char* name, uint32_t* first, uint32_t* second) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    if (n != 20 && n != 29) return 0;
    const size_t groups = n == 20 ? 2 : 3;
    uint32_t vals[3] = {0, 0, 0};
    for (size_t g = 0; g < groups; ++g) {
        for (size_t i = 0; i < 8; ++i) {
            const char c = name[g * 9 + i];
            if (!is_hex(c)) return 0;
            vals[g] = vals[g] << 4 | hex_val(c);
        }
        if (g + 1 < groups && name[g * 9 + 8] != '_') return 0;
    }
    // Each group takes nine characters with its separator, so the suffix starts at 17 for two
    // groups and at 26 for three.
    if (std::strcmp(name + groups * 9 - 1, ".so") != 0) return 0;
    if (first) *first = vals[0];
    if (second) *second = vals[1];
    return 1;
}

// Returns how many records were handed over, including the one at which the callback stopped the
// scan by returning non-zero. With a null callback it just counts. The record is a local, so a
// callback must copy what it wants to keep.
int psx_overlay_posix_scan_cache_dir(const char* directory, OverlayScanFn callback, void* data) {
    if (!directory) return 0;
    DIR* d = ::opendir(directory);
    if (!d) return 0;
    int handed = 0;
    while (const dirent* e = ::readdir(d)) {
        OverlayScanRecord rec{};
        if (!psx_overlay_cache_name_parse(e->d_name, &rec.first, &rec.second)) continue;
        const int len = std::snprintf(rec.path, sizeof rec.path, "%s/%s", directory, e->d_name);
        // snprintf returns the length it wanted, so an over-long path is skipped here and stat
        // never sees a truncated one.
        if (len < 0 || len > int(OVERLAY_PATH_MAX)) continue;
        struct stat st;
        if (::stat(rec.path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::memcpy(rec.name, e->d_name, std::strlen(e->d_name) + 1);  // 20 or 29 characters
        rec.mtime = int64_t(st.st_mtime);
        ++handed;
        if (callback && callback(&rec, data)) break;
    }
    ::closedir(d);
    return handed;
}

int psx_overlay_posix_find_other_cache_tag(const char* tier_path, const char* own_tag, char* out, size_t size) {
    if (!tier_path) return 0;
    DIR* d = ::opendir(tier_path);
    if (!d) return 0;
    int found = 0;
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "cg", 2) != 0 || (own_tag && std::strcmp(e->d_name, own_tag) == 0)) continue;
        char sub[OVERLAY_PATH_MAX + 1];
        const int len = std::snprintf(sub, sizeof sub, "%s/%s", tier_path, e->d_name);
        if (len < 0 || len > int(OVERLAY_PATH_MAX)) continue;
        // The callback stops at the first library, so this only asks whether the directory holds
        // at least one. A "cg" directory without any library file doesn't count as another tag.
        if (psx_overlay_posix_scan_cache_dir(sub, [](const OverlayScanRecord*, void*) { return 1; }, nullptr) > 0) {
            if (out && size) std::snprintf(out, size, "%s", e->d_name);
            found = 1;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Needs an existing path, as realpath resolves links on disk. The result is all or nothing: if it
// doesn't fit with its terminator, out stays untouched and 0 is returned.
int overlay_path_canonicalize(const char* path, char* out, size_t size) {
    if (!path || !*path) return 0;
    char* real = ::realpath(path, nullptr);
    if (!real) return 0;
    const size_t n = std::strlen(real);
    int ok = 0;
    if (out && n < size) {
        std::memcpy(out, real, n + 1);
        ok = 1;
    }
    std::free(real);
    return ok;
}

int man_structurally_valid(const OverlayManFunc* r) {
    if (!r || r->nranges < 1 || r->nranges > int(OVERLAY_MAX_RANGES)) return 0;
    const uint32_t ep = r->entry & 0x1FFFFFFFu;
    if (!valid_segment(r->entry & kSegMask) || ep >= OVERLAY_RAM_LIMIT || (ep & 3)) return 0;
    for (int i = 0; i < r->nranges; ++i) {
        const uint32_t s = r->starts[i], l = r->lens[i];
        // Ranges must be written as kseg0 addresses whatever segment the entry uses, aligned to
        // whole instructions and at least one instruction long.
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3) || l < 4 || (l & 3)) return 0;
        if (uint64_t(s & 0x1FFFFFFFu) + l > OVERLAY_RAM_LIMIT) return 0;
        for (int j = 0; j < i; ++j) {
            const uint64_t a0 = s, a1 = uint64_t(s) + l, b0 = r->starts[j], b1 = uint64_t(r->starts[j]) + r->lens[j];
            // Half-open intervals: ranges that merely touch pass, such as 0x80001000 with length
            // 0x10 beside one starting at 0x80001010.
            if (a0 < b1 && b0 < a1) return 0;
        }
    }
    // The entry's whole first instruction must lie in a single range.
    for (int i = 0; i < r->nranges; ++i)
        if (inside(ep, r->starts[i], r->lens[i], 4)) return 1;
    return 0;
}

// Returns 1 when every branch in the ranges has its delay slot covered by them too. With one range
// at 0x1000 of length 8, a jr at 0x1004 has its slot at 0x1008, so the answer is 0 unless another
// range covers that word.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, int count) {
    if (count < 1 || count > int(OVERLAY_MAX_RANGES) || !g_psx_ram || !starts || !lens) return 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu, l = lens[i];
        // All ranges are checked before any word is read, since the scan below calls ram_word
        // without further bounds checks.
        if ((s & 3) || l < 4 || (l & 3) || uint64_t(s) + l > OVERLAY_RAM_LIMIT || uint64_t(s) + l > g_psx_ram_size)
            return 0;
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        for (uint32_t a = s; a < s + lens[i]; a += 4) {
            const uint32_t w = ram_word(a), op = w >> 26;
            // Ops 20 to 23 are the branch-likely forms. These and coprocessor branches reject the
            // whole set, wherever their slots are.
            if ((op >= 20 && op <= 23) || is_cop_branch(w)) return 0;
            if (op == 1) {
                const uint32_t rt = (w >> 16) & 31;
                // Only bltz, bgez, bltzal and bgezal are accepted under op 1.
                if (rt != 0 && rt != 1 && rt != 16 && rt != 17) return 0;
            }
            if (!is_control_transfer(w)) continue;
            const uint32_t slot = a + 4;
            // The slot may be in a different range from the branch. Being in a checked range is
            // also what makes the read of it below stay within RAM.
            if (slot > 0x7FFFFCu || !word_in_ranges(slot, starts, lens, count)) return 0;
            const uint32_t sw = ram_word(slot);
            if (is_control_transfer(sw) || is_cop_branch(sw)) return 0;
        }
    }
    return 1;
}

// One CRC runs across all ranges in the order given, so the same ranges in another order give
// another value. A failure returns 0, which is also a possible CRC, so callers need ok to tell
// them apart.
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lens, int count, int* ok) {
    uint32_t crc = 0xFFFFFFFFu;
    int good = g_psx_ram != nullptr;
    for (int i = 0; i < count && good; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        if (uint64_t(s) + lens[i] > g_psx_ram_size) {
            good = 0;
            break;
        }
        crc = crc32_update(crc, g_psx_ram + s, lens[i]);
    }
    if (ok) *ok = good;
    return good ? ~crc : 0;
}

OverlayManFunc* parse_manifest_text(const char* text, size_t length, int* count, uint64_t* pair_id, int* has_pair,
                                    int* provenance, uint32_t* segment) {
    int c0 = 0, hp0 = 0, pv0 = 0;
    uint64_t pid0 = 0;
    uint32_t seg0 = 0x80000000u;
    // Null outputs are bound to locals, so the parser can write and read them freely; n is also
    // the live record counter.
    int& n = count ? *count : c0;
    uint64_t& pid = pair_id ? *pair_id : pid0;
    int& hp = has_pair ? *has_pair : hp0;
    int& prov = provenance ? *provenance : pv0;
    uint32_t& seg = segment ? *segment : seg0;
    n = 0;
    pid = 0;
    hp = 0;
    prov = 0;
    seg = 0x80000000u;

    size_t cap = OVERLAY_MAN_INITIAL_RECORDS;
    OverlayManFunc* recs = static_cast<OverlayManFunc*>(std::malloc(cap * sizeof(OverlayManFunc)));
    if (!recs) return nullptr;
    bool bad = false, seen_s = false, seen_prov = false;
    // An index rather than a pointer, because the realloc for a new F record may move the array.
    int cur = -1;
    static const char kProv[] = "# quenvar overlay provenance ";

    size_t pos = 0;
    while (pos < length && !bad) {
        size_t eol = pos;
        while (eol < length && text[eol] != '\n') ++eol;
        const char* line = text + pos;
        size_t len = eol - pos;
        pos = eol + 1;
        // Line errors: overlong, NUL, high bytes.
        const void* cr = std::memchr(line, '\r', len);
        const size_t before_cr = cr ? size_t(static_cast<const char*>(cr) - line) : len;
        // A line without a carriage return has before_cr equal to len, so it is held to the
        // shorter limit: 129 characters fail. Only text after a carriage return may use the room
        // up to the longer one.
        if (len > OVERLAY_MAN_MAX_LINE || before_cr > OVERLAY_MAN_FIRST_LINE) {
            bad = true;
            break;
        }
        for (size_t i = 0; i < len; ++i)
            if (line[i] == '\0' || static_cast<unsigned char>(line[i]) >= 0x80) bad = true;
        if (bad) break;
        // Provenance.
        size_t plen = len;
        if (plen && line[plen - 1] == '\r') --plen;
        if (plen >= sizeof kProv - 1 && std::memcmp(line, kProv, sizeof kProv - 1) == 0) {
            const char* v = line + sizeof kProv - 1;
            const size_t vl = plen - (sizeof kProv - 1);
            int p = -1;
            if (vl == 9 && std::memcmp(v, "hosted-v1", 9) == 0) p = 1;
            else if (vl == 9 && std::memcmp(v, "orphan-v1", 9) == 0) p = 2;
            // A second provenance line, or an unknown value, gives -1 but doesn't invalidate the
            // manifest.
            prov = seen_prov ? -1 : p;
            seen_prov = true;
            continue;
        }
        const char* p = line;
        const char* end = line + len;
        while (p < end && is_blank(*p)) ++p;
        if (p >= end) continue;
        const char kind = *p;
        // A record letter must stand alone, so comments and words such as "Foo" are skipped, not
        // treated as errors.
        if ((kind != 'S' && kind != 'P' && kind != 'F' && kind != 'R') || (p + 1 < end && !is_blank(p[1]))) continue;
        ++p;
        uint64_t a = 0, b = 0;
        switch (kind) {
        case 'S':
            // S may appear once and only before the first F, so the segment can't change after
            // entries have been checked against it.
            if (seen_s || cur >= 0 || !hex_field(p, end, 8, a) || !only_blanks(p, end) || !valid_segment(uint32_t(a)))
                bad = true;
            else {
                seen_s = true;
                seg = uint32_t(a);
            }
            break;
        case 'P':
            if (hp || !hex_field(p, end, 16, a) || !only_blanks(p, end)) bad = true;
            else {
                hp = 1;
                pid = a;
            }
            break;
        case 'F':
            // The entry must lie in the segment set by S, or in kseg0 when there was no S line.
            if (!hex_field(p, end, 8, a) || !hex_field(p, end, 8, b) || !only_blanks(p, end) ||
                (uint32_t(a) & kSegMask) != seg) {
                bad = true;
                break;
            }
            if (size_t(n) == cap) {
                OverlayManFunc* grown = static_cast<OverlayManFunc*>(std::realloc(recs, cap * 2 * sizeof(OverlayManFunc)));
                if (!grown) {
                    bad = true;
                    break;
                }
                recs = grown;
                cap *= 2;
            }
            cur = n++;
            recs[cur] = OverlayManFunc{};
            recs[cur].entry = uint32_t(a);
            recs[cur].crc = uint32_t(b);
            recs[cur].present = 1;
            break;
        case 'R':
            if (cur < 0) break;  // a range before any function is ignored
            if (!hex_field(p, end, 8, a) || !hex_field(p, end, 8, b) || !only_blanks(p, end) || b == 0 ||
                recs[cur].nranges >= int(OVERLAY_MAX_RANGES)) {
                bad = true;
                break;
            }
            recs[cur].starts[recs[cur].nranges] = uint32_t(a);
            recs[cur].lens[recs[cur].nranges] = uint32_t(b);
            recs[cur].nranges += 1;
            break;
        }
    }
    if (!bad && (n == 0 || !man_structurally_valid(&recs[n - 1]))) bad = true;
    for (int i = 0; i < n && !bad; ++i) {
        const OverlayManFunc& r = recs[i];
        if (r.nranges < 1) bad = true;
        const uint32_t ep = r.entry & 0x1FFFFFFFu;
        bool in = false;
        for (int k = 0; k < r.nranges && !bad; ++k) {
            const uint32_t s = r.starts[k] & 0x1FFFFFFFu;
            if (s >= OVERLAY_RAM_LIMIT || uint64_t(s) + r.lens[k] > OVERLAY_RAM_LIMIT) bad = true;
            if (inside(ep, r.starts[k], r.lens[k], 1)) in = true;
        }
        if (!in) bad = true;
        for (int j = 0; j < i && !bad; ++j)
            if ((recs[j].entry & 0x1FFFFFFFu) == ep) bad = true;
    }
    // Every error ends here: the array is freed and the count zeroed. The other outputs may still
    // hold values read before the error.
    if (bad) {
        std::free(recs);
        n = 0;
        return nullptr;
    }
    return recs;
}

OverlayManFunc* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* has_pair, int* provenance,
                               uint32_t* segment) {
    // Defaults are set before the file is opened, so they also hold when it can't be read.
    if (count) *count = 0;
    if (pair_id) *pair_id = 0;
    if (has_pair) *has_pair = 0;
    if (provenance) *provenance = 0;
    if (segment) *segment = 0x80000000u;
    if (!path) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    char* buf = nullptr;
    size_t len = 0, cap = 0;
    char chunk[4096];
    size_t got;
    bool ok = true;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (len + got > cap) {
            cap = (len + got) * 2;
            char* grown = static_cast<char*>(std::realloc(buf, cap));
            if (!grown) {
                ok = false;
                break;
            }
            buf = grown;
        }
        std::memcpy(buf + len, chunk, got);
        len += got;
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    // An empty file leaves buf null and is passed as "", which the parser rejects for having no
    // records. A read error discards even text that would have parsed.
    OverlayManFunc* r = ok ? parse_manifest_text(buf ? buf : "", len, count, pair_id, has_pair, provenance, segment) : nullptr;
    std::free(buf);
    return r;
}

void overlay_cache_tag(uint32_t config_hash, char* out, size_t size) {
    std::snprintf(out, size, "cg%d_%08x_gc%08x_f%u", int(OVERLAY_CG_VERSION), OVERLAY_CG_HASH, config_hash, 0u);
}

void overlay_tier_dir(const char* cache_dir, const char* game_id, const char* tier, uint32_t config_hash, char* out,
                      size_t size) {
    // The last path component repeats the format of overlay_cache_tag; the two must change
    // together, or tags would no longer match directory names.
    std::snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", cache_dir, game_id, tier, "linux-x64",
                  int(OVERLAY_CG_VERSION), OVERLAY_CG_HASH, config_hash, 0u);
}

// Looks only at the directory directly holding the library: for "x/seg-kseg1/a.so" it compares
// "seg-kseg1", ignoring case, and returns 0xA0000000. Any other name, or a path without a
// directory, means kseg0.
uint32_t overlay_dir_segment(const char* library_path) {
    if (!library_path) return 0x80000000u;
    const char* slash = std::strrchr(library_path, '/');
    if (!slash) return 0x80000000u;
    const char* start = slash;
    while (start > library_path && start[-1] != '/') --start;
    const size_t n = size_t(slash - start);
    if (n == 9 && strncasecmp(start, "seg-kuseg", 9) == 0) return 0;
    if (n == 9 && strncasecmp(start, "seg-kseg1", 9) == 0) return 0xA0000000u;
    return 0x80000000u;
}

}  // extern "C"
