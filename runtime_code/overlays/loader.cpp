// The overlay loader: cache index, lazy manifest index, region loads and candidates.
#include "runtime_code/overlays/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/bus/memory.h"
#include "core/generated/code_modes.h"
#include "core/hooks/native_library_hooks.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/code/data_shards.h"
#include "runtime_code/env_switch.h"
#include "runtime_code/overlays/library.h"

extern "C" {
// Netplay's re-simulation flag, when netplay is linked.
int psx_netplay_resimulating(void) __attribute__((weak));
}

namespace overlay_internal {
// A candidate is known by its index here, which chains, page links and the range cache all store.
// Entries are therefore appended and not moved; forget_earlier_start empties the table as a whole.
OverlayCandidate g_cands[OVERLAY_CAND_CAP];
int g_cand_count = 0;
uint32_t g_valid_count = 0;
bool g_loader_active = false;
// Both counters are moved through bump, which skips 0 when they wrap.
uint32_t g_loader_gen = 1, g_watch_gen = 1;
uint32_t g_last_crc = 0;
// Indexed by the dll number of a candidate, which load_one_dll hands out.
OverlayFlushFn g_flush[OVERLAY_MAX_LOADED];
}  // namespace overlay_internal

using namespace overlay_internal;

namespace {

constexpr uint32_t kEntryMul = 31153u, kRangeMul = 14769u;
// Number of 4 KiB pages in the RAM that the page indexes cover.
constexpr uint32_t kPages = OVERLAY_RAM_LIMIT / 4096;

// One library file of the cache, known from its name and manifest whether or not it is loaded.
struct IndexEntry {
    uint32_t region, name_value, seg;
    int64_t mtime;
    // func_count is what the manifest lists and lazy_count what was indexed from it. A file whose
    // two counts differ is not taken for a complete match.
    int32_t func_count, lazy_count;
    // tier is 2 for gcc and 1 for tcc, and the higher one is preferred. failed takes the file out
    // of further load attempts.
    uint8_t tier, accepted, failed;
    // suppressed marks a file whose candidates did not fit the table; it stays set until the index
    // is dropped by a new start.
    int32_t resident, suppressed;
    // memo_loaded answers entry_loaded as long as memo_loaded_count still equals s_loaded_count.
    int32_t memo_loaded_count, memo_loaded;
    char path[OVERLAY_PATH_MAX + 1];
};

// One function of a manifest, kept so that RAM can be compared with it before its library is
// opened. file is an index into s_index, so these entries must be rebuilt whenever that array is
// reordered.
struct LazyEntry {
    int32_t file;
    OverlayManFunc rec;
    // Sum of the page generations at the time state was worked out; a different sum makes state
    // out of date.
    uint32_t gen;
    uint8_t state;  // 0xFF unknown, 0 matches, 1 differs
    // Two chains run through each entry: next_hash joins those with the same address hash,
    // next_file those of the same library. Both end with -1.
    int32_t next_hash, next_file;
};

// A node of a page list. item is a lazy entry or a candidate, depending on the list, and next is a
// node index or -1.
struct Link {
    int32_t item, next;
};

// A loaded library and manifest pair, kept to recognise a second copy. It owns recs, which
// forget_earlier_start frees.
struct Pair {
    uint64_t id;
    OverlayManFunc* recs;
    int count;
    uint8_t tier;
    int provenance;
};

// A remembered answer of find_by_range. It counts only while gen equals s_range_gen, and cand may
// be -1 for a search that found nothing.
struct RangeCacheEntry {
    uint32_t key, gen;
    int32_t cand;
};

char s_cache_dir[512];
char s_game_id[64];
uint32_t s_config_hash = 0;
// Filled at the first publication after a start and reused while s_canon_done is set.
char s_canon_root[OVERLAY_PATH_MAX + 1];
bool s_canon_done = false;
char s_msg[OVERLAY_MSG_SIZE];
bool s_frozen = false;
bool s_region_found_ever = false;

IndexEntry s_index[OVERLAY_CACHE_IDX_CAP];
int s_index_count = 0;

LazyEntry s_lazy[OVERLAY_LAZY_CAP];
int s_lazy_count = 0;
bool s_lazy_overflow = false;
int32_t s_lazy_head[OVERLAY_ENTRY_HASH], s_lazy_tail[OVERLAY_ENTRY_HASH];
int32_t s_bundle_head[OVERLAY_CACHE_IDX_CAP];
int32_t s_lpage_head[kPages], s_lpage_tail[kPages];
Link s_lpage_links[OVERLAY_LAZY_LINK_CAP];
int s_lpage_link_count = 0;

// One bit for each aligned word of RAM that is an entry of an indexed manifest function or of a
// candidate.
uint32_t s_exact_bits[OVERLAY_RAM_LIMIT / 4 / 32];

// A slot is free when entry is 0 and first is negative. Both are needed, because physical address
// 0 is itself a possible entry.
struct EntrySlot {
    uint32_t entry;
    int32_t first;
};
EntrySlot s_entry_hash[OVERLAY_ENTRY_HASH];
int32_t s_rpage_head[kPages], s_rpage_tail[kPages];
Link s_rpage_links[OVERLAY_RANGE_LINK_CAP];
int s_rpage_link_count = 0;
bool s_range_overflow = false;
RangeCacheEntry s_range_cache[OVERLAY_RANGE_CACHE];
// Raising this number outdates the whole range cache without clearing it. It does not become 0,
// the value that empty cache entries carry.
uint32_t s_range_gen = 1;

char s_loaded[OVERLAY_MAX_LOADED][OVERLAY_PATH_MAX + 1];
int s_loaded_count = 0;
int s_dll_count = 0;
int s_libs_with_cands = 0;
Pair s_pairs[OVERLAY_MAX_PAIRS];
int s_pair_count = 0;

uint32_t s_region_checks[OVERLAY_REGION_CHECKS];
int s_region_check_count = 0;

// Blocked entries as physical addresses, so one entry covers each segment view of the same
// address.
uint32_t s_block[OVERLAY_NATIVE_BLOCK_CAP];
int s_block_count = 0;
uint64_t s_block_hits = 0;

uint64_t s_libs_loaded = 0, s_shortfall_total = 0, s_pair_aliases = 0, s_cand_dropped = 0;

// The function is weak, so its address is tested before the call; without netplay the answer is
// false.
bool resimulating() { return psx_netplay_resimulating && psx_netplay_resimulating(); }

// The product is formed in 64 bits so that high addresses do not lose bits before the modulo.
uint32_t ehash(uint32_t phys) { return uint32_t((uint64_t(phys) * kEntryMul) % OVERLAY_ENTRY_HASH); }

// Advances a generation and keeps 0 out of use. On a wrap the remembered misses are dropped, since
// old numbers could come round again. The call comes back into bump for g_loader_gen, but that
// counter is then at most 1 step past 0, so the recursion ends there.
void bump(uint32_t& gen) {
    gen += 1;
    if (gen == 0) {
        overlay_loader_clear_lazy_miss();
        gen = 1;
    }
}

// For 0x1234 the word number is 0x48D, which is bit 13 of array element 36. Unaligned addresses
// and those beyond the limit have no bit and give false.
bool exact_bit(uint32_t phys) {
    if (phys >= OVERLAY_RAM_LIMIT || (phys & 3)) return false;
    const uint32_t w = phys >> 2;
    return (s_exact_bits[w >> 5] >> (w & 31)) & 1u;
}

bool is_loaded(const char* path) {
    for (int i = 0; i < s_loaded_count; ++i)
        if (std::strcmp(s_loaded[i], path) == 0) return true;
    return false;
}

// Avoids comparing every loaded path on each query. The memo holds because the loaded list only
// grows until a new start, which drops the index entries with it.
bool entry_loaded(IndexEntry& e) {
    if (e.memo_loaded_count == s_loaded_count) return e.memo_loaded != 0;
    e.memo_loaded_count = s_loaded_count;
    e.memo_loaded = is_loaded(e.path) ? 1 : 0;
    return e.memo_loaded != 0;
}

void remember_loaded(const char* path) {
    if (s_loaded_count >= int(OVERLAY_MAX_LOADED)) return;
    std::snprintf(s_loaded[s_loaded_count++], OVERLAY_PATH_MAX + 1, "%s", path);
}

bool resident_marker(const char* lib_path) {
    char p[OVERLAY_PATH_MAX + 16];
    std::snprintf(p, sizeof p, "%s", lib_path);
    const size_t n = std::strlen(p);
    if (n < 3) return false;
    // Replaces the last three characters of the library name, so a.so leads to a.resident.
    std::snprintf(p + n - 3, sizeof p - (n - 3), ".resident");
    std::FILE* f = std::fopen(p, "rb");
    if (!f) return false;
    char buf[256];
    const size_t got = std::fread(buf, 1, 255, f);
    std::fclose(f);
    buf[got] = 0;
    // The marker text may follow NUL bytes: search the raw bytes.
    static const char kText[] = "quenvar bios resident shard v1";
    // The length without the terminating NUL is used, and the bound keeps the comparison inside
    // the bytes that were read.
    for (size_t i = 0; i + sizeof kText - 1 <= got; ++i)
        if (std::memcmp(buf + i, kText, sizeof kText - 1) == 0) return true;
    return false;
}

// Turns a.so into a.ranges. A name without that ending is passed on unchanged, and callers give 16
// bytes more than a path needs so that the longer suffix fits.
void manifest_path(const char* lib, char* out, size_t size) {
    std::snprintf(out, size, "%s", lib);
    const size_t n = std::strlen(out);
    if (n >= 3 && std::strcmp(out + n - 3, ".so") == 0) std::snprintf(out + n - 3, size - (n - 3), ".ranges");
}

// ---- cache scan ----

struct ListCtx {
    uint32_t seg;
    uint8_t tier;
    bool full;
};

// Receives one file of a directory scan. A path already in the index keeps its entry with its
// failed and suppressed marks, so a rescan adds new files but does not retry refused ones. The
// result is 1 once the index is full and 0 otherwise.
int list_one(const OverlayScanRecord* r, void* data) {
    ListCtx* c = static_cast<ListCtx*>(data);
    for (int i = 0; i < s_index_count; ++i)
        if (std::strcmp(s_index[i].path, r->path) == 0) return 0;
    if (s_index_count >= int(OVERLAY_CACHE_IDX_CAP)) {
        msg("*** CACHE INDEX FULL (%d): further DLLs near %s are being IGNORED \xE2\x80\x94 their regions will run "
            "interpreted. Raise CACHE_IDX_CAP.",
            int(OVERLAY_CACHE_IDX_CAP), r->path);
        c->full = true;
        return 1;
    }
    IndexEntry& e = s_index[s_index_count++];
    e = IndexEntry{};
    e.region = r->first;
    e.name_value = r->second;
    e.seg = c->seg;
    e.mtime = r->mtime;
    e.tier = c->tier;
    // No loaded count equals -1, so the first query of entry_loaded does the real search.
    e.memo_loaded_count = -1;
    std::snprintf(e.path, sizeof e.path, "%s", r->path);
    return 0;
}

// True for direct children only: with dir /c/gcc, the file /c/gcc/a.so belongs to it and
// /c/gcc/seg-kuseg/a.so does not. The sweep of a tier directory thus leaves its segment
// directories to their own sweeps.
bool in_dir(const char* path, const char* dir) {
    const size_t n = std::strlen(dir);
    return std::strncmp(path, dir, n) == 0 && path[n] == '/' && !std::strchr(path + n + 1, '/');
}

// The interface-version sweep of one directory.
void abi_sweep(const char* dir) {
    char marker[OVERLAY_PATH_MAX + 64];
    // The interface version is part of the marker name, so a build with another version does not
    // accept this marker and sweeps the directory again.
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir, unsigned(OVERLAY_ABI_VERSION));
    struct stat st;
    if (::stat(marker, &st) == 0) return;
    int rejected = 0, kept = 0;
    for (int i = 0; i < s_index_count;) {
        IndexEntry& e = s_index[i];
        if (!in_dir(e.path, dir)) {
            ++i;
            continue;
        }
        char err[256] = "";
        void* h = psx_overlay_posix_library_open(e.path, err, sizeof err);
        bool bad = false;
        if (!h) {
            msg("ABI preflight rejecting unloadable %s: %s", e.path, err);
            bad = true;
        } else {
            // The library is opened just to ask for its version; overlay_init is not called here,
            // and the handle is closed again in either case.
            auto abi = reinterpret_cast<uint32_t (*)(void)>(psx_overlay_posix_library_symbol(h, "overlay_abi"));
            if (!abi) {
                msg("ABI preflight rejecting unloadable %s: %s", e.path, "no overlay_abi export");
                bad = true;
            } else if (const uint32_t v = abi(); v != OVERLAY_ABI_VERSION) {
                msg("ABI preflight rejecting %s: dll=0x%X runtime=0x%X", e.path, v, unsigned(OVERLAY_ABI_VERSION));
                bad = true;
            }
            psx_overlay_posix_library_close(h);
        }
        if (bad) {
            ++rejected;
            // The last entry moves into the gap and i stays put so that it is examined next. Only
            // the index entry goes, the file stays on disk. This changes index numbers, which is
            // why index_manifests must run after the sweeps.
            s_index[i] = s_index[--s_index_count];
        } else {
            ++kept;
            ++i;
        }
    }
    // Without a marker the next scan sweeps this directory again, which is needed as long as
    // rejected files lie in it.
    if (rejected) {
        msg("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, dir);
        return;
    }
    // The marker is written to a temporary and renamed so that a crash never leaves a partial one.
    char tmp[OVERLAY_PATH_MAX + 112];
    // The process id keeps two processes that sweep the same directory from writing the same
    // temporary.
    std::snprintf(tmp, sizeof tmp, "%s.%ld.tmp", marker, long(::getpid()));
    if (std::FILE* f = std::fopen(tmp, "wb")) {
        const bool ok = std::fclose(f) == 0;
        if (!ok || std::rename(tmp, marker) != 0) std::remove(tmp);
    }
}

// Appends at the tail, so a page lists its entries in index order. Running out of links sets the
// overflow flag, at which index_manifests stops.
void link_lazy_page(uint32_t page, int32_t lazy) {
    if (s_lpage_link_count >= int(OVERLAY_LAZY_LINK_CAP)) {
        s_lazy_overflow = true;
        return;
    }
    const int32_t l = s_lpage_link_count++;
    s_lpage_links[l] = {lazy, -1};
    if (s_lpage_tail[page] >= 0) s_lpage_links[s_lpage_tail[page]].next = l;
    else s_lpage_head[page] = l;
    s_lpage_tail[page] = l;
}

// Links an item once to every page its ranges touch; `link` does the linking.
template <typename F>
void for_each_page(const uint32_t* starts, const uint32_t* lens, int n, F link) {
    // One bit per page, so that several ranges in one page link the item once. The array is static
    // and shared by all calls of an instantiation, so link must not start another walk of the same
    // kind.
    static uint32_t seen[kPages / 32];
    std::memset(seen, 0, sizeof seen);
    for (int k = 0; k < n; ++k) {
        const uint32_t s = starts[k] & 0x1FFFFFFFu;
        if (s >= OVERLAY_RAM_LIMIT || lens[k] == 0) continue;
        // The end is formed in 64 bits and cut at the RAM limit. A range at 0x1FF0 of length 0x20
        // ends at 0x2010 and so touches pages 1 and 2.
        const uint64_t e = std::min<uint64_t>(uint64_t(s) + lens[k], OVERLAY_RAM_LIMIT);
        for (uint32_t p = s >> 12; p <= uint32_t((e - 1) >> 12); ++p) {
            if ((seen[p >> 5] >> (p & 31)) & 1u) continue;
            seen[p >> 5] |= 1u << (p & 31);
            link(p);
        }
    }
}

// Registers the ranges whose page generations are compared later. A range that does not fit wholly
// into the installed RAM is left out.
void watch_ranges(const uint32_t* starts, const uint32_t* lens, int n) {
    for (int k = 0; k < n; ++k) {
        const uint32_t s = starts[k] & 0x1FFFFFFFu;
        if (uint64_t(s) + lens[k] <= g_psx_ram_size) overlay_watch_set_range(s, lens[k]);
    }
}

// Rebuilds the lazy index from nothing, so it can run again after each scan. Filling the int32_t
// arrays with 0xFF bytes sets each element to -1, the end mark of the chains.
void index_manifests() {
    std::memset(s_exact_bits, 0, sizeof s_exact_bits);
    s_lazy_count = 0;
    s_lazy_overflow = false;
    s_lpage_link_count = 0;
    std::memset(s_lazy_head, 0xFF, sizeof s_lazy_head);
    std::memset(s_lazy_tail, 0xFF, sizeof s_lazy_tail);
    std::memset(s_bundle_head, 0xFF, sizeof s_bundle_head);
    std::memset(s_lpage_head, 0xFF, sizeof s_lpage_head);
    std::memset(s_lpage_tail, 0xFF, sizeof s_lpage_tail);
    for (int i = 0; i < s_index_count && !s_lazy_overflow; ++i) {
        IndexEntry& e = s_index[i];
        e.func_count = e.lazy_count = 0;
        e.accepted = 0;
        char man[OVERLAY_PATH_MAX + 16];
        manifest_path(e.path, man, sizeof man);
        int n = 0;
        uint32_t seg = 0;
        OverlayManFunc* recs = parse_manifest(man, &n, nullptr, nullptr, nullptr, &seg);
        // A file without a usable manifest keeps its index entry with func_count 0, and the load
        // paths pass over such entries.
        if (!recs) continue;
        // The directory decides which segment a library serves; a manifest that says otherwise
        // would put its functions at the wrong addresses.
        if (seg != e.seg) {
            msg("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", man, seg, e.seg);
            std::free(recs);
            continue;
        }
        e.accepted = 1;
        e.func_count = n;
        for (int k = 0; k < n; ++k) {
            const OverlayManFunc& r = recs[k];
            // A function without ranges has no bytes to compare. It is not counted in lazy_count,
            // so its file cannot become a complete match.
            if (r.nranges < 1) continue;
            // A file cut off here has fewer indexed functions than its manifest lists, which bars
            // it from being a complete match.
            if (s_lazy_count >= int(OVERLAY_LAZY_CAP)) {
                s_lazy_overflow = true;
                break;
            }
            const int32_t li = s_lazy_count++;
            LazyEntry& L = s_lazy[li];
            L.file = i;
            // The record is copied, so the parsed array can be freed below.
            L.rec = r;
            L.gen = 0;
            // The unknown state forces lazy_man_matches to compute a CRC at the first query, even
            // if the generation sum happens to be 0.
            L.state = 0xFF;
            L.next_hash = -1;
            const uint32_t ep = r.entry & 0x1FFFFFFFu;
            // Makes overlay_loader_is_candidate say yes for this address while the library is
            // still unopened.
            set_exact_bit(ep);
            const uint32_t h = ehash(ep);
            // New entries go to the head of their chain.
            L.next_hash = s_lazy_head[h];
            s_lazy_head[h] = li;
            if (s_lazy_tail[h] < 0) s_lazy_tail[h] = li;
            L.next_file = s_bundle_head[i];
            s_bundle_head[i] = li;
            e.lazy_count += 1;
            watch_ranges(r.starts, r.lens, r.nranges);
            for_each_page(r.starts, r.lens, r.nranges, [&](uint32_t p) { link_lazy_page(p, li); });
            if (s_lazy_overflow) break;
        }
        std::free(recs);
    }
    // The bitmap was cleared above, so the entries of candidates that are already loaded have to
    // be put back.
    for (int c = 0; c < g_cand_count; ++c) set_exact_bit(g_cands[c].entry);
}

// Builds the index in a required order: list and sweep each directory, look for resident markers,
// then index the manifests. The sweep may move entries, and lazy entries refer to files by index
// number, so the manifests come last.
void scan_cache_dir() {
    static const struct {
        const char* name;
        uint8_t tier;
    } kTiers[] = {{"gcc", 2}, {"tcc", 1}};
    // Files directly in the tier directory belong to the 0x80000000 segment; the other two
    // segments have subdirectories of their own.
    static const struct {
        const char* sub;
        uint32_t seg;
    } kSegs[] = {{"", 0x80000000u}, {"/seg-kuseg", 0}, {"/seg-kseg1", 0xA0000000u}};
    for (const auto& t : kTiers) {
        char tier[OVERLAY_PATH_MAX + 1];
        overlay_tier_dir(s_cache_dir, s_game_id, t.name, s_config_hash, tier, sizeof tier);
        for (const auto& s : kSegs) {
            char dir[OVERLAY_PATH_MAX + 16];
            std::snprintf(dir, sizeof dir, "%s%s", tier, s.sub);
            ListCtx c{s.seg, t.tier, false};
            psx_overlay_posix_scan_cache_dir(dir, list_one, &c);
            abi_sweep(dir);
        }
    }
    for (int i = 0; i < s_index_count; ++i) s_index[i].resident = resident_marker(s_index[i].path) ? 1 : 0;
    index_manifests();
    // An empty index may mean that the cache was written under another tag. One neighbour tag that
    // holds files is enough for the message, so the search stops at the first tier that has one.
    if (s_index_count == 0) {
        char own[64];
        overlay_cache_tag(s_config_hash, own, sizeof own);
        for (const auto& t : kTiers) {
            char tier_path[OVERLAY_PATH_MAX + 1], other[256];
            std::snprintf(tier_path, sizeof tier_path, "%s/%s/%s/%s", s_cache_dir, s_game_id, t.name,
                          overlay_loader_arch_abi());
            if (psx_overlay_posix_find_other_cache_tag(tier_path, own, other, sizeof other)) {
                msg("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                    "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                    "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include "
                    "to match THIS build's framework.",
                    t.name, own, t.name, other);
                break;
            }
        }
    }
    if (runtime_code::env_on("PSX_OVERLAY_CACHE_INVENTORY")) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_index_count,
                     overlay_loader_arch_abi());
        for (int i = 0; i < s_index_count; ++i) {
            const char* slash = std::strrchr(s_index[i].path, '/');
            // The count shown is the number of indexed functions, which can be lower than the
            // number in the manifest.
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : s_index[i].path,
                         s_index[i].region, s_index[i].lazy_count, s_index[i].resident ? ", BIOS-resident" : "");
        }
    }
}

// ---- candidates ----

void link_range_page(uint32_t page, int32_t cand) {
    // When the links run out the page lists are incomplete, and the flag makes find_by_range go
    // through all candidates instead.
    if (s_rpage_link_count >= int(OVERLAY_RANGE_LINK_CAP)) {
        s_range_overflow = true;
        return;
    }
    const int32_t l = s_rpage_link_count++;
    s_rpage_links[l] = {cand, -1};
    if (s_rpage_tail[page] >= 0) s_rpage_links[s_rpage_tail[page]].next = l;
    else s_rpage_head[page] = l;
    s_rpage_tail[page] = l;
}

// Puts a new candidate into the chain of its entry: before every candidate of its own or a lower tier.
void link_entry(int32_t ci) {
    OverlayCandidate& c = g_cands[ci];
    uint32_t slot = ehash(c.entry);
    // The walk goes in steps of two slots, and entry_chain has to follow the same sequence to find
    // what is stored here. Slots are not freed one by one, so a free slot proves that the address
    // is absent.
    for (uint32_t probes = 0; probes < OVERLAY_ENTRY_HASH; probes += 2) {
        EntrySlot& s = s_entry_hash[slot];
        if (s.entry == c.entry && s.first >= 0) {
            // With a chain of tiers 2, 1, a new candidate of tier 1 goes between them and a new
            // one of tier 2 to the front. At equal tier the latest load is therefore met first.
            int32_t* at = &s.first;
            while (*at >= 0 && g_cands[*at].tier > c.tier) at = &g_cands[*at].next;
            c.next = *at;
            *at = ci;
            return;
        }
        if (s.entry == 0 && s.first < 0) {
            s.entry = c.entry;
            s.first = ci;
            c.next = -1;
            return;
        }
        slot = (slot + 2) % OVERLAY_ENTRY_HASH;
    }
}

// Tells whether RAM now holds the bytes that this manifest function was built from. The CRC is
// worked out again only when the generation sum of its pages has moved; otherwise the stored
// verdict is returned.
bool lazy_man_matches(LazyEntry& L) {
    if (!man_structurally_valid(&L.rec)) {
        L.state = 1;
        return false;
    }
    uint32_t sum = 0;
    for (int k = 0; k < L.rec.nranges; ++k) sum += overlay_watch_pagegen_sum(L.rec.starts[k] & 0x1FFFFFFFu, L.rec.lens[k]);
    if (sum == L.gen && L.state != 0xFF) return L.state == 0;
    int ok = 0;
    const uint32_t crc = overlay_ranges_crc(L.rec.starts, L.rec.lens, L.rec.nranges, &ok);
    // The sum was read before the CRC and is stored even for a mismatch, so a failed comparison is
    // not repeated until one of the pages changes.
    L.gen = sum;
    g_last_crc = crc;
    // A match needs readable ranges, the recorded CRC and delay slots that lie within the hashed
    // bytes.
    L.state = ok && crc == L.rec.crc && ranges_delay_slots_hashed(L.rec.starts, L.rec.lens, L.rec.nranges) ? 0 : 1;
    return L.state == 0;
}

// True when each function listed in the manifest was indexed and matches RAM. An empty manifest is
// refused, since the loop would accept it without a comparison.
bool file_complete_match(int file) {
    IndexEntry& e = s_index[file];
    if (e.func_count <= 0 || e.func_count != e.lazy_count) return false;
    for (int32_t li = s_bundle_head[file]; li >= 0; li = s_lazy[li].next_file)
        if (!lazy_man_matches(s_lazy[li])) return false;
    return true;
}

// Whether file a is the better match than b.
bool better(int a, int b) {
    if (b < 0) return true;
    // Tier decides first, then the newer file, then the path. The last step separates any two
    // different files, so the choice does not depend on the order in which the directory was
    // listed.
    const IndexEntry &x = s_index[a], &y = s_index[b];
    if (x.tier != y.tier) return x.tier > y.tier;
    if (x.mtime != y.mtime) return x.mtime > y.mtime;
    return std::strcmp(x.path, y.path) > 0;
}

uint32_t region_start(uint32_t phys) {
    // Walks back over dirty pages that touch each other until a clean page or the limit. For
    // 0x12345 below the floor, with pages 0x11 and 0x10 dirty, the result is 0x10000, because page
    // 16 is the limit there. The page of phys itself is not tested.
    uint32_t page = phys >> 12;
    const uint32_t floor_page = g_overlay_region_floor >> 12;
    uint32_t limit;
    if (phys <= 0xFFFFu) limit = 0;
    else if (page < floor_page) limit = 16;
    else limit = floor_page;
    while (page > limit && dirty_ram_is_dirty((page - 1) << 12)) --page;
    return page << 12;
}

int tier_of_path(const char* path) {
    // The index knows the tier of its own files. For other paths, such as a freshly published one,
    // it is read from the directory names: a component gcc gives 2, tcc gives 1 unless gcc also
    // occurs, and neither gives 0.
    for (int i = 0; i < s_index_count; ++i)
        if (std::strcmp(s_index[i].path, path) == 0) return s_index[i].tier;
    int tier = 0;
    const char* p = path;
    while (*p) {
        const char* q = std::strchr(p, '/');
        const size_t n = q ? size_t(q - p) : std::strlen(p);
        if (n == 3 && strncasecmp(p, "gcc", 3) == 0) tier = 2;
        else if (n == 3 && strncasecmp(p, "tcc", 3) == 0 && tier < 2) tier = 1;
        if (!q) break;
        p = q + 1;
    }
    return tier;
}

int index_of_path(const char* path) {
    for (int i = 0; i < s_index_count; ++i)
        if (std::strcmp(s_index[i].path, path) == 0) return i;
    return -1;
}

// Compares the first n records, so the caller must have checked that both arrays have that many.
// Range starts are compared without segment bits, entries with them.
bool same_records(const OverlayManFunc* a, const OverlayManFunc* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (a[i].entry != b[i].entry || a[i].crc != b[i].crc || a[i].present != b[i].present || a[i].nranges != b[i].nranges)
            return false;
        for (int k = 0; k < a[i].nranges; ++k)
            if ((a[i].starts[k] & 0x1FFFFFFFu) != (b[i].starts[k] & 0x1FFFFFFFu) || a[i].lens[k] != b[i].lens[k]) return false;
    }
    return true;
}

// Loads one library: -1 a duplicate pair, 0 refused, else the number of candidates made.
int load_one_dll(const char* path, void* handle) {
    // From here on this function owns the handle, whether the caller passed it in or it is opened
    // below. Refusals, duplicates and loads without candidates close it; after a successful load
    // it stays open, because the candidates point into the library.
    auto refuse = [&](void* h) {
        if (h) psx_overlay_posix_library_close(h);
        return 0;
    };
    if (s_loaded_count >= int(OVERLAY_MAX_LOADED)) {
        msg("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
            int(OVERLAY_MAX_LOADED), path);
        return refuse(handle);
    }
    // A published library may not be in the index yet and then gives -1. The suppression marks do
    // not apply to it, so the room for candidates is checked again further down.
    const int idx = index_of_path(path);
    const uint8_t tier = uint8_t(tier_of_path(path));
    char man[OVERLAY_PATH_MAX + 16];
    manifest_path(path, man, sizeof man);
    int n = 0, has_pair = 0, prov = 0;
    uint64_t pair = 0;
    uint32_t seg = 0;
    OverlayManFunc* recs = parse_manifest(man, &n, &pair, &has_pair, &prov, &seg);
    if (!recs) {
        msg("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", man);
        return refuse(handle);
    }
    const uint32_t dir_seg = overlay_dir_segment(path);
    if (seg != dir_seg) {
        msg("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter", man, seg, dir_seg);
        std::free(recs);
        return refuse(handle);
    }
    bool duplicate = false;
    // A matching id alone is not enough: tier, provenance, count and all records must agree as
    // well. A pair with provenance -1 is not treated as a duplicate.
    if (has_pair && prov != -1)
        for (int i = 0; i < s_pair_count && !duplicate; ++i)
            duplicate = s_pairs[i].id == pair && s_pairs[i].tier == tier && s_pairs[i].provenance == prov &&
                        s_pairs[i].count == n && same_records(s_pairs[i].recs, recs, n);
    const int free_slots = int(OVERLAY_CAND_CAP) - g_cand_count;
    // A duplicate makes no candidates, so it is let through even when the table is full.
    if (idx >= 0 && !duplicate) {
        IndexEntry& e = s_index[idx];
        if (e.suppressed) {
            std::free(recs);
            return refuse(handle);
        }
        if (free_slots < n || free_slots == 0) {
            e.suppressed = 1;
            // With 10 functions and 4 free slots the total grows by 6. With no slot free it grows
            // by the indexed count, or by n if that is 0.
            s_shortfall_total += uint64_t(free_slots == 0 ? std::max(1, e.lazy_count ? e.lazy_count : n) : n - free_slots);
            msg("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
                "coverage is falling back to the interpreter",
                int(OVERLAY_CAND_CAP), path, n, free_slots);
            std::free(recs);
            return refuse(handle);
        }
    }
    char err[256] = "";
    void* h = handle ? handle : psx_overlay_posix_library_open(path, err, sizeof err);
    if (!h) {
        msg("dlopen(%s) failed: %s", path, err);
        std::free(recs);
        return 0;
    }
    auto sym = [&](const char* name) { return psx_overlay_posix_library_symbol(h, name); };
    // The version is asked before any other export is called, because the meaning of the others
    // depends on it.
    auto abi = reinterpret_cast<uint32_t (*)(void)>(sym("overlay_abi"));
    const uint32_t v = abi ? abi() : 0;
    if (v != OVERLAY_ABI_VERSION) {
        msg("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without pathname deletion", path, v,
            unsigned(OVERLAY_ABI_VERSION));
        std::free(recs);
        return refuse(h);
    }
    auto pair_fn = reinterpret_cast<uint64_t (*)(void)>(sym("overlay_pair_id"));
    // Library and manifest must either both carry a pair id or both lack one, and the ids must be
    // equal. This catches a manifest that was replaced separately from its library.
    if (bool(pair_fn) != bool(has_pair) || (pair_fn && pair_fn() != pair)) {
        msg("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)", path);
        std::free(recs);
        return refuse(h);
    }
    auto init = reinterpret_cast<void (*)(const void* const*)>(sym("overlay_init"));
    if (!init) {
        msg("no overlay_init in %s", path);
        std::free(recs);
        return refuse(h);
    }
    // Every listed function must be exported before anything is registered, so a library is not
    // taken in part because of a missing export.
    for (int i = 0; i < n; ++i)
        if (!psx_overlay_posix_library_entry(h, recs[i].entry)) {
            msg("manifest/export mismatch in %s: missing func_%08X -- rejecting whole DLL", path, recs[i].entry);
            std::free(recs);
            return refuse(h);
        }
    auto flush = reinterpret_cast<OverlayFlushFn>(sym("overlay_flush_cycles"));
    if (!flush) {
        msg("no ABI-v11 cycle flush export in %s", path);
        std::free(recs);
        return refuse(h);
    }
    // The copy has passed the same export checks as a new library. Its path is remembered as
    // loaded, so that try_load_region does not choose it again, and the handle is closed because
    // the first copy serves its functions.
    if (duplicate) {
        msg("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        s_pair_aliases += 1;
        psx_overlay_posix_library_close(h);
        remember_loaded(path);
        bump(g_loader_gen);
        std::free(recs);
        return -1;
    }
    if (s_dll_count >= int(OVERLAY_MAX_LOADED)) {
        msg("overlay DLL owner table full for %s", path);
        std::free(recs);
        return refuse(h);
    }
    if (int(OVERLAY_CAND_CAP) - g_cand_count < n) {
        msg("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native coverage "
            "is falling back to the interpreter",
            int(OVERLAY_CAND_CAP), path, n);
        std::free(recs);
        return refuse(h);
    }
    // The table is handed over only after all checks that can refuse the library, so a refused one
    // is not initialised.
    init(static_cast<const void* const*>(overlay_loader_callbacks()));  // the libraries take the table as slots
    // The number links each candidate to its flush function. It is not given out again before the
    // next start, even if the library ends up with no candidates.
    const uint32_t dll = uint32_t(s_dll_count++);
    g_flush[dll] = flush;
    int made = 0;
    uint64_t dropped = 0;
    for (int i = 0; i < n; ++i) {
        const OverlayManFunc& r = recs[i];
        if (r.nranges < 1) continue;
        auto fn = reinterpret_cast<OverlayNativeFn>(psx_overlay_posix_library_entry(h, r.entry));
        if (!fn) continue;
        if (g_cand_count >= int(OVERLAY_CAND_CAP)) {
            dropped += 1;
            continue;
        }
        if (!man_structurally_valid(&r)) continue;
        const int32_t ci = g_cand_count++;
        OverlayCandidate& c = g_cands[ci];
        c = OverlayCandidate{};
        // The address is split: entry is the physical address used for hashing and page lookup,
        // seg holds the top three bits. For 0x80012340 that is 0x00012340 and 0x80000000.
        c.entry = r.entry & 0x1FFFFFFFu;
        c.seg = r.entry & 0xE0000000u;
        c.fn = fn;
        c.nranges = r.nranges;
        for (int k = 0; k < r.nranges; ++k) {
            c.starts[k] = r.starts[k] & 0x1FFFFFFFu;
            c.lens[k] = r.lens[k];
        }
        c.crc = r.crc;
        c.dll = dll;
        c.tier = tier;
        watch_ranges(c.starts, c.lens, c.nranges);
        // The generations are recorded together with the CRC verdict, so that a later sum can show
        // whether the pages have moved since.
        c.val_gen = pagegen_sum(c);
        int ok = 0;
        const uint32_t live = overlay_ranges_crc(c.starts, c.lens, c.nranges, &ok);
        // A candidate whose bytes are not in RAM at the moment is still registered, as stale, and
        // linked like the others.
        c.state = ok && live == c.crc && ranges_delay_slots_hashed(c.starts, c.lens, c.nranges) ? CAND_VALID : CAND_STALE;
        // The chain is ordered by tier and hashed by entry, so both fields must be filled in
        // before this call.
        link_entry(ci);
        set_exact_bit(c.entry);
        for_each_page(c.starts, c.lens, c.nranges, [&](uint32_t p) { link_range_page(p, ci); });
        // Outdates the remembered range answers, including those that said nothing was found,
        // because the new candidate may now be the right one.
        s_range_gen += 1;
        if (s_range_gen == 0) s_range_gen = 1;
        if (c.state == CAND_VALID) g_valid_count += 1;
        made += 1;
    }
    s_cand_dropped += dropped;
    // The pair is kept for later comparison only if every record became a candidate; otherwise a
    // copy could be waved through as a duplicate of an incomplete set. recs passes to the pair,
    // and the free below then gets null.
    if (has_pair && made == n && s_pair_count < int(OVERLAY_MAX_PAIRS)) {
        s_pairs[s_pair_count++] = Pair{pair, recs, n, tier, prov};
        recs = nullptr;
    }
    std::free(recs);
    if (dropped)
        msg("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling back "
            "to the interpreter. Raise CAND_CAP.",
            int(OVERLAY_CAND_CAP), path, made, (unsigned long long)dropped);
    else msg("loaded %s -> %d manifest candidates", path, made);
    // No candidate points into the library, so it can be closed; its flush function must go first
    // from the table.
    if (made == 0) {
        g_flush[dll] = nullptr;
        psx_overlay_posix_library_close(h);
        return 0;
    }
    bump(g_loader_gen);
    remember_loaded(path);
    s_libs_loaded += 1;
    s_libs_with_cands += 1;
    return made;
}

void load_bios_resident_shards() {
    int loaded = 0, cands = 0;
    for (int i = 0; i < s_index_count; ++i) {
        IndexEntry& e = s_index[i];
        // Resident files are loaded ahead of any request, but only those whose manifest was
        // indexed in full.
        if (!e.resident || e.func_count <= 0 || e.func_count != e.lazy_count || e.suppressed || entry_loaded(e)) continue;
        const int r = load_one_dll(e.path, nullptr);
        if (r > 0) {
            loaded += 1;
            cands += r;
        } else if (r == 0) {
            e.failed = 1;
        }
    }
    if (loaded) msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, cands);
}

// Keeps each region start once; when the list is full, further starts are not noted.
void note_region(uint32_t start) {
    for (int i = 0; i < s_region_check_count; ++i)
        if (s_region_checks[i] == start) return;
    if (s_region_check_count < int(OVERLAY_REGION_CHECKS)) s_region_checks[s_region_check_count++] = start;
}

void read_switches() {
    // Reads addresses separated by blanks, tabs or commas, with base 0, so "0x80012340,
    // 0x80015000" blocks 0x12340 and 0x15000. Reading stops at the first text that is not a
    // number, and a 0 is passed over.
    if (const char* v = std::getenv("PSX_NATIVE_BLOCK"); v && *v) {
        int added = 0;
        const char* p = v;
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == ',') ++p;
            if (!*p) break;
            char* end = nullptr;
            const unsigned long a = std::strtoul(p, &end, 0);
            if (end == p) break;
            p = end;
            if (a == 0) continue;
            const int before = s_block_count;
            // The add returns the same count for an address already present and -1 for a full
            // list, so only a real addition raises the number reported.
            if (overlay_loader_native_block_add(uint32_t(a)) > before) added += 1;
        }
        msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", added, added == 1 ? "y" : "ies", v);
    }
    if (runtime_code::env_on("PSX_OVERLAY_NATIVE_OFF")) {
        overlay_loader_set_native_exec(0);
        msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    overlay_library_read_switches();
    if (runtime_code::env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        overlay_loader_set_post_pump(1);
        msg("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (runtime_code::env_on("PSX_OVERLAY_DIFF")) {
        overlay_loader_set_diff_mode(1);
        msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const char* v = std::getenv("PSX_OVERLAY_DIFF_ADDR"); v && *v) {
        const uint32_t a = uint32_t(std::strtoul(v, nullptr, 0));
        overlay_shadow_set_addr(a & 0x1FFFFFFFu);
        msg("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", a);
    }
}

}  // namespace

namespace overlay_internal {

// There is one buffer, so each message replaces the one before, and a text that is too long is
// cut.
void msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_msg, sizeof s_msg, fmt, ap);
    va_end(ap);
}

void set_exact_bit(uint32_t phys) {
    // The same limits as in exact_bit: an address that could not be asked for is not recorded.
    if (phys >= OVERLAY_RAM_LIMIT || (phys & 3)) return;
    const uint32_t w = phys >> 2;
    s_exact_bits[w >> 5] |= 1u << (w & 31);
}

uint32_t pagegen_sum(const OverlayCandidate& c) {
    // The sum may wrap; it is meant for comparison with an earlier sum and has no meaning as a
    // number.
    uint32_t sum = 0;
    for (int k = 0; k < c.nranges; ++k) sum += overlay_watch_pagegen_sum(c.starts[k], c.lens[k]);
    return sum;
}

bool region_code(uint32_t phys) {
    // Code is expected in the first 64 KiB, from the region floor upwards, and between them in
    // pages that are dirty.
    return phys <= 0xFFFFu || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys);
}

// Returns the first candidate of the address, which has the highest tier, or -1. The comparison
// uses the physical address, so candidates of different segments share one chain.
int entry_chain(uint32_t phys) {
    uint32_t slot = ehash(phys);
    for (uint32_t probes = 0; probes < OVERLAY_ENTRY_HASH; probes += 2) {
        const EntrySlot& s = s_entry_hash[slot];
        if (s.entry == phys && s.first >= 0) return s.first;
        if (s.entry == 0 && s.first < 0) return -1;
        slot = (slot + 2) % OVERLAY_ENTRY_HASH;
    }
    return -1;
}

int lazy_has_exact(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    // The hash ignores the segment, the comparison does not: 0x80012340 and 0x00012340 share a
    // chain but are different entries.
    for (int32_t li = s_lazy_head[ehash(p)]; li >= 0; li = s_lazy[li].next_hash)
        if (s_lazy[li].rec.entry == address) return 1;
    return 0;
}

// Finds the library file that best fits the code now in RAM and loads it. The result is 1 after a
// load or a confirmed duplicate, and 0 when nothing fits or loading is held off.
int try_load_region(uint32_t seg, uint32_t phys) {
    if (s_frozen || resimulating()) return 0;
    const uint32_t start = region_start(phys);
    note_region(start);
    const uint32_t address = seg | phys;
    // A pass that fails to load marks its choice as failed, which removes it from the next pass.
    // There are at most s_index_count files to remove, so one more pass than that is enough.
    for (int attempt = 0; attempt <= s_index_count; ++attempt) {
        // partial is the best file with this region start and at least one matching function at
        // hand; complete is the best file whose functions all match.
        int partial = -1, complete = -1;
        auto consider = [&](LazyEntry& L, bool range_pass) {
            IndexEntry& e = s_index[L.file];
            if (e.failed || e.suppressed || entry_loaded(e) || e.seg != seg) return;
            if (!lazy_man_matches(L)) return;
            if (e.region == start && better(L.file, partial)) partial = L.file;
            // A file found through a range that merely covers the address must also start at this
            // region, while one with the exact entry may come from another start.
            if ((!range_pass || e.region == start) && file_complete_match(L.file) && better(L.file, complete))
                complete = L.file;
        };
        for (int32_t li = s_lazy_head[ehash(phys)]; li >= 0; li = s_lazy[li].next_hash)
            if (s_lazy[li].rec.entry == address) consider(s_lazy[li], false);
        // The page lists are tried only if the exact entry gave no partial match. Entries with the
        // exact address were judged above and are skipped here.
        if (partial < 0 && phys < OVERLAY_RAM_LIMIT && s_lpage_head[phys >> 12] >= 0) {
            for (int32_t l = s_lpage_head[phys >> 12]; l >= 0; l = s_lpage_links[l].next) {
                LazyEntry& L = s_lazy[s_lpage_links[l].item];
                if (L.rec.entry == address) continue;
                bool contains = false;
                for (int k = 0; k < L.rec.nranges; ++k) {
                    const uint32_t s = L.rec.starts[k] & 0x1FFFFFFFu;
                    if (phys >= s && phys - s < L.rec.lens[k]) contains = true;
                }
                if (contains) consider(L, true);
            }
        }
        int chosen = complete >= 0 ? complete : partial;
        // A complete match is preferred unless the partial one is of a higher tier.
        if (complete >= 0 && partial >= 0 && s_index[partial].tier > s_index[complete].tier) chosen = partial;
        if (chosen < 0) return 0;
        s_region_found_ever = true;
        IndexEntry& e = s_index[chosen];
        if (e.func_count > 0 && !e.failed && !e.suppressed && !entry_loaded(e)) {
            const int r = load_one_dll(e.path, nullptr);
            // A duplicate, -1, counts as success too: its functions are already served by the
            // first copy.
            if (r != 0) return 1;
        }
        e.failed = 1;
    }
    return 0;
}

int find_by_range(uint32_t seg, uint32_t phys) {
    if (phys >= OVERLAY_RAM_LIMIT) return -1;
    const uint32_t key = seg | phys;
    RangeCacheEntry& rc = s_range_cache[(uint64_t(key) * kRangeMul) % OVERLAY_RANGE_CACHE];
    // One slot per hash value, so a different key replaces the old answer. The key includes the
    // segment, and a remembered -1 spares a repeated search that would find nothing.
    if (rc.key == key && rc.gen == s_range_gen && rc.cand != -2) return rc.cand;
    int best = -1;
    auto consider = [&](int ci) {
        const OverlayCandidate& c = g_cands[ci];
        if (c.seg != seg || c.state == CAND_BLACKLISTED) return;
        bool contains = false;
        uint32_t lowest = 0xFFFFFFFFu;
        for (int k = 0; k < c.nranges; ++k) {
            if (phys >= c.starts[k] && phys - c.starts[k] < c.lens[k]) contains = true;
            lowest = std::min(lowest, c.starts[k]);
        }
        // The entry must also be the lowest address of its ranges. A function entered at 0x12000
        // with a range from 0x11F00 is passed over.
        if (!contains || lowest != c.entry) return;
        // The higher tier wins, and at equal tier the higher index, which is the later load.
        if (best < 0 || c.tier > g_cands[best].tier || (c.tier == g_cands[best].tier && ci > best)) best = ci;
    };
    if (s_range_overflow) {
        for (int ci = 0; ci < g_cand_count; ++ci) consider(ci);
    } else {
        // Each candidate was linked to all pages its ranges touch, so the list of this one page is
        // enough.
        for (int32_t l = s_rpage_head[phys >> 12]; l >= 0; l = s_rpage_links[l].next) consider(s_rpage_links[l].item);
    }
    rc = {key, s_range_gen, best};
    return best;
}

bool native_blocked(uint32_t phys) {
    for (int i = 0; i < s_block_count; ++i)
        if (s_block[i] == phys) return true;
    return false;
}

void note_block_hit() { s_block_hits += 1; }

// A new start forgets what an earlier one found. Its libraries stay mapped (their code may have run),
// but none of their candidates, pairs, index entries or counters is used again.
void forget_earlier_start() {
    // The pairs own these arrays, so they have to be freed before the count is set to 0 and the
    // pointers are out of reach.
    for (int i = 0; i < s_pair_count; ++i) std::free(s_pairs[i].recs);
    s_pair_count = 0;
    g_cand_count = 0;
    g_valid_count = 0;
    g_last_crc = 0;
    std::memset(g_flush, 0, sizeof g_flush);
    s_index_count = 0;
    s_loaded_count = 0;
    s_dll_count = 0;
    s_libs_with_cands = 0;
    s_region_check_count = 0;
    s_region_found_ever = false;
    s_block_count = 0;
    s_block_hits = 0;
    s_libs_loaded = s_shortfall_total = s_pair_aliases = s_cand_dropped = 0;
    s_msg[0] = 0;
    overlay_dispatch_forget();
    overlay_shadow_forget();
}

}  // namespace overlay_internal

extern "C" {

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
    // The interpreter's quick run keeps whether the loader is active until the generation moves.
    g_loader_active = false;
    psx_modes_changed();
    forget_earlier_start();
    // 0xFF bytes make every list head and tail -1, meaning empty.
    std::memset(s_rpage_head, 0xFF, sizeof s_rpage_head);
    std::memset(s_rpage_tail, 0xFF, sizeof s_rpage_tail);
    s_rpage_link_count = 0;
    s_range_overflow = false;
    // Generation 0 is not a current one, so these entries cannot answer a query, not even for key
    // 0.
    for (RangeCacheEntry& e : s_range_cache) e = {0, 0, -1};
    for (EntrySlot& s : s_entry_hash) s = {0, -1};
    for (int ci = 0; ci < g_cand_count; ++ci) link_entry(ci);
    std::snprintf(s_cache_dir, sizeof s_cache_dir, "%s", cache_dir ? cache_dir : "");
    std::snprintf(s_game_id, sizeof s_game_id, "%s", game_id ? game_id : "");
    s_config_hash = config_hash;
    // The cache directory may have changed, so the canonical root must be worked out again at the
    // next publication.
    s_canon_done = false;
    ds_init(s_cache_dir, s_game_id);
    overlay_loader_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    // This comes after forget_earlier_start, which empties the block list that PSX_NATIVE_BLOCK
    // fills.
    read_switches();
    bump(g_loader_gen);
    // Set last, when index, resident libraries and switches are in place, and then announced with
    // a second mode change.
    g_loader_active = true;
    psx_modes_changed();
}

int overlay_loader_is_active(void) { return g_loader_active ? 1 : 0; }

void overlay_loader_get_status(OverlayLoaderStatus* out) {
    if (!out) return;
    *out = {};
    out->active = g_loader_active ? 1 : 0;
    out->registered = g_valid_count;
    out->regions_checked = uint32_t(s_region_check_count);
    // At most eight starts are copied, while regions_checked gives the full number noted.
    for (int i = 0; i < s_region_check_count && i < 8; ++i) out->checked[i] = s_region_checks[i];
    out->last_crc = g_last_crc;
    out->file_found = s_region_found_ever ? 1 : 0;
    std::snprintf(out->cache_dir, sizeof out->cache_dir, "%s", s_cache_dir);
    std::snprintf(out->game_id, sizeof out->game_id, "%s", s_game_id);
    out->range_links = uint32_t(s_rpage_link_count);
    out->range_index_overflow = s_range_overflow ? 1 : 0;
    out->lazy_manifests = uint32_t(s_lazy_count);
    out->lazy_manifest_overflow = s_lazy_overflow ? 1 : 0;
    out->candidate_overflow = s_cand_dropped;
}

void overlay_loader_rescan(void) {
    // Nothing is scanned while loads are frozen or netplay is re-simulating, so the set of
    // candidates does not change during either.
    if (!g_loader_active || s_frozen || resimulating()) return;
    scan_cache_dir();
    load_bios_resident_shards();
    // Regions count as unchecked again, and the new loader generation below marks that the earlier
    // results may have changed.
    s_region_check_count = 0;
    bump(g_loader_gen);
}

void overlay_loader_clear_lazy_miss(void) {
    overlay_dispatch_clear_lazy_miss();
    s_region_check_count = 0;
    bump(g_loader_gen);
}

void overlay_loader_note_code_write(void) { bump(g_watch_gen); }

void overlay_loader_set_load_freeze(int on) { s_frozen = on != 0; }
int overlay_loader_load_frozen(void) { return s_frozen ? 1 : 0; }

// Returns the length of the list after the call, unchanged if the address was already in it, or -1
// if the list is full.
int overlay_loader_native_block_add(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (native_blocked(p)) return s_block_count;
    if (s_block_count >= int(OVERLAY_NATIVE_BLOCK_CAP)) return -1;
    s_block[s_block_count++] = p;
    return s_block_count;
}

void overlay_loader_native_block_clear(void) {
    s_block_count = 0;
    s_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* out, int capacity) {
    // A null out or a small capacity limits what is copied, not the result, so a caller can first
    // ask for the length.
    for (int i = 0; out && i < capacity && i < s_block_count; ++i) out[i] = s_block[i];
    return s_block_count;
}

uint64_t overlay_loader_native_block_hits(void) { return s_block_hits; }

int overlay_loader_has_cached_crc(uint32_t region, uint32_t name_value) {
    for (int i = 0; i < s_index_count; ++i) {
        IndexEntry& e = s_index[i];
        if (e.region != region || e.name_value != name_value) continue;
        // Only files with a manifest that was accepted and indexed in full can answer, and not
        // those that failed to load.
        if (!e.accepted || e.failed || e.func_count <= 0 || e.func_count != e.lazy_count) continue;
        bool all = true;
        for (int32_t li = s_bundle_head[i]; li >= 0 && all; li = s_lazy[li].next_file) {
            const OverlayManFunc& r = s_lazy[li].rec;
            int ok = 0;
            // The CRC is computed from RAM on each call and does not use or change the verdict
            // stored in the lazy entry.
            const uint32_t crc = overlay_ranges_crc(r.starts, r.lens, r.nranges, &ok);
            all = ok && crc == r.crc && ranges_delay_slots_hashed(r.starts, r.lens, r.nranges);
        }
        if (all) return 1;
    }
    return 0;
}

void overlay_loader_check_cache(uint32_t, uint32_t) {}

void overlay_loader_resync_validation_after_restore(void) {
    // Flipping the top bit makes the stored sum differ from the one recorded, so a match with the
    // old generations no longer vouches for bytes that a restore may have replaced.
    for (int ci = 0; ci < g_cand_count; ++ci) g_cands[ci].val_gen ^= 0x80000000u;
}

const char* overlay_loader_last_msg(void) { return s_msg; }

// ---- publication ----

struct PreparedLibrary {
    // Owned by this record until commit hands it to load_one_dll or discard closes it.
    void* handle;
    char path[OVERLAY_PATH_MAX + 1];
};

static bool published_path_valid(const char* path, char* canon, size_t size) {
    if (!s_canon_done) {
        char root[OVERLAY_PATH_MAX + 1];
        if (!overlay_path_canonicalize(s_cache_dir, root, sizeof root)) {
            msg("publication rejected: cache root %s does not canonicalize", s_cache_dir);
            return false;
        }
        size_t n = std::strlen(root);
        while (n > 1 && root[n - 1] == '/') root[--n] = 0;
        std::snprintf(s_canon_root, sizeof s_canon_root, "%s", root);
        s_canon_done = true;
    }
    if (!overlay_path_canonicalize(path, canon, size)) return false;
    const size_t n = std::strlen(s_canon_root);
    // The slash after the prefix matters: with root /data/c, the path /data/cache/x.so has the
    // same beginning but lies outside.
    if (std::strncmp(canon, s_canon_root, n) != 0 || canon[n] != '/') return false;
    const char* name = std::strrchr(canon, '/') + 1;
    // The file name must also have the form of a cache library name.
    return psx_overlay_cache_name_parse(name, nullptr, nullptr) != 0;
}

// First half of a publication: checks the path and opens the library, but registers nothing. The
// result must be given to either commit or discard, which both free it.
void* overlay_loader_prepare_published(const char* path) {
    char canon[OVERLAY_PATH_MAX + 1];
    if (!path || !published_path_valid(path, canon, sizeof canon)) return nullptr;
    void* h = psx_overlay_posix_library_open(canon, nullptr, 0);
    if (!h) return nullptr;
    PreparedLibrary* p = static_cast<PreparedLibrary*>(std::calloc(1, sizeof(PreparedLibrary)));
    if (!p) {
        psx_overlay_posix_library_close(h);
        return nullptr;
    }
    p->handle = h;
    std::snprintf(p->path, sizeof p->path, "%s", canon);
    return p;
}

int overlay_loader_commit_published(void* prepared) {
    PreparedLibrary* p = static_cast<PreparedLibrary*>(prepared);
    if (!p) return 0;
    char canon[OVERLAY_PATH_MAX + 1];
    int r = 0;
    // The path is checked again because loading may have been frozen, or the file loaded by
    // another route, since it was prepared.
    if (!s_frozen && !resimulating() && published_path_valid(p->path, canon, sizeof canon) && !is_loaded(p->path)) {
        // A confirmed duplicate, -1, is also reported as 1.
        r = load_one_dll(p->path, p->handle) != 0;
        p->handle = nullptr;  // load_one_dll owns it now
    }
    // Reached with a handle only if no load was tried; otherwise it was cleared above and a second
    // close is avoided.
    if (p->handle) psx_overlay_posix_library_close(p->handle);
    std::free(p);
    return r;
}

void overlay_loader_discard_prepared(void* prepared) {
    PreparedLibrary* p = static_cast<PreparedLibrary*>(prepared);
    if (!p) return;
    psx_overlay_posix_library_close(p->handle);
    std::free(p);
}

// ---- diagnostics ----

uint32_t overlay_loader_registered_count(void) { return g_valid_count; }
uint64_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }
int overlay_loader_candidate_count(void) { return g_cand_count; }
const OverlayCandidate* overlay_loader_candidate(int index) {
    // The pointer leads into the table itself, so after a new start it may show a different
    // candidate.
    return index >= 0 && index < g_cand_count ? &g_cands[index] : nullptr;
}
int overlay_loader_cache_index_count(void) { return s_index_count; }
uint64_t overlay_loader_libraries_loaded(void) { return s_libs_loaded; }

int overlay_loader_is_candidate(uint32_t address) {
    if (!g_loader_active) return 0;
    // The segment is ignored, and a yes does not mean that a library is loaded or that RAM
    // matches; it says that the address is known as an entry.
    return exact_bit(address & 0x1FFFFFFFu) ? 1 : 0;
}

}  // extern "C"
