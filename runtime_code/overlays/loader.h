// The overlay loader: the cache index of native overlay libraries, lazy manifest indexes by entry
// and page, loading a library for a region of dirty RAM, candidates, the dispatcher that runs them
// while their RAM still matches, the self-modification blacklist and the shadow comparison.
// Main thread only, except overlay_loader_init (the start-up worker, before the session).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"
#include "runtime_code/overlays/cache.h"

extern "C" {

enum : uint32_t {
    OVERLAY_CACHE_IDX_CAP = 4096,
    OVERLAY_LAZY_CAP = 65536,
    OVERLAY_LAZY_LINK_CAP = 524288,
    OVERLAY_CAND_CAP = 0x8000,
    OVERLAY_RANGE_LINK_CAP = 0x40000,
    OVERLAY_RANGE_CACHE = 16384,
    OVERLAY_ENTRY_HASH = 65536,
    OVERLAY_MAX_LOADED = 4096,
    OVERLAY_MAX_PAIRS = 4096,
    OVERLAY_REGION_CHECKS = 256,
    OVERLAY_NATIVE_BLOCK_CAP = 64,
    OVERLAY_LAZY_MISS = 16384,
    OVERLAY_ACTIVE_STACK = 64,
    OVERLAY_NATIVE_RING = 16384,
    OVERLAY_SHADOW_CLEAN_RUNS = 32,
    OVERLAY_MSG_SIZE = 256,
    OVERLAY_CALLBACK_SLOTS = 52,
};

enum : uint32_t { CAND_VALID = 0, CAND_STALE = 1, CAND_BLACKLISTED = 2 };

typedef void (*OverlayNativeFn)(CPUState*);
typedef void (*OverlayFlushFn)(void);

struct OverlayCandidate {
    uint32_t entry;      // physical
    uint32_t seg;
    OverlayNativeFn fn;
    uint32_t starts[OVERLAY_MAX_RANGES];  // physical
    uint32_t lens[OVERLAY_MAX_RANGES];
    int32_t nranges;
    uint32_t crc;
    uint32_t val_gen;
    uint32_t state;
    uint32_t dll;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    uint32_t native_disabled;
};

// Start and cache.
void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
void overlay_loader_rescan(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_note_code_write(void);
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int capacity);
uint64_t overlay_loader_native_block_hits(void);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t name_value);
void overlay_loader_check_cache(uint32_t address, uint32_t length);
void overlay_loader_resync_validation_after_restore(void);
const char* overlay_loader_last_msg(void);
// What the diagnostics show of the loader: its state, where it looks, and the index limits hit.
struct OverlayLoaderStatus {
    int active;
    uint32_t registered;       // valid candidates
    uint32_t regions_checked;  // distinct regions the loader looked up
    uint32_t checked[8];       // the first of them
    uint32_t last_crc;
    int file_found;            // some region ever matched a cached library
    char cache_dir[512];
    char game_id[64];
    uint32_t range_links, lazy_manifests;
    int range_index_overflow, lazy_manifest_overflow;
    uint64_t candidate_overflow;  // candidates dropped at the table's limit
};
void overlay_loader_get_status(OverlayLoaderStatus* out);
int overlay_loader_is_active(void);

// Publication of a freshly built library (exported surface; nothing in the program calls it).
void* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(void* prepared);
void overlay_loader_discard_prepared(void* prepared);

// Dispatch.
int overlay_loader_dispatch(CPUState* ctx, uint32_t address);
int overlay_loader_call_native(CPUState* ctx, uint32_t address);
int overlay_loader_active_write_check(uint32_t address, uint32_t size);
int overlay_loader_is_candidate(uint32_t address);
void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
void overlay_loader_native_nesting(int32_t* depth, uint32_t* entry);
void overlay_loader_set_native_nesting(int32_t depth, uint32_t entry);
int32_t overlay_loader_call_unit_depth(void);
void overlay_loader_set_diff_mode(int on);
// The choice probe: dispatches of one address (masked to physical; setting resets the probe) and
// what the last one chose: candidate index (-2 not yet dispatched, -1 none), its entry and range
// count, the CRC validation of a range candidate (-1 not checked), the outcome (1 native,
// 0 interpreted, -1 none) and how many candidates cover the address.
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int* ci, int* nranges, int* crc_matched,
                                  int* outcome, int* cands_in_range);
uint32_t psx_overlay_resident_crc_at(uint32_t address, uint8_t* valid);

// Diagnostics.
void overlay_loader_get_counters(uint64_t* loaded, uint64_t* invalidations, uint64_t* zero, uint64_t* native,
                                 uint64_t* interp, uint64_t* stale_blocked, uint32_t* smc_pc, uint32_t* smc_addr,
                                 uint32_t* smc_size, uint64_t* loaded_again, uint64_t* revalidations);
uint32_t overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
uint64_t overlay_loader_would_run_native(void);
uint32_t overlay_loader_smc_blacklistings(void);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_addr);
uint64_t overlay_loader_pair_aliases(void);
int overlay_loader_candidate_count(void);
const OverlayCandidate* overlay_loader_candidate(int index);
int overlay_loader_cache_index_count(void);
uint64_t overlay_loader_libraries_loaded(void);
int overlay_loader_dump_native_ring(char* buffer, size_t size);
int overlay_loader_dump_shadow(char* buffer, size_t size);
int overlay_loader_dump_shadow_detail(char* buffer, size_t size);
int overlay_loader_dump_candidates(char* buffer, size_t size);
int overlay_loader_dump_candidates_at(uint32_t address, char* buffer, size_t size);
void overlay_loader_get_reload_debug(uint32_t* valid, uint32_t* smc, uint32_t* candidates, uint64_t* libraries,
                                     uint32_t* last_crc, uint64_t* rehashes, uint64_t* rehash_misses, uint32_t* last_crc2);
void overlay_loader_set_post_pump(int on);
uint64_t overlay_loader_segment_native(void);
uint64_t overlay_loader_segment_alias_interp(void);

}  // extern "C"

// Shared between the loader and the dispatcher (runtime_code/ only).
namespace overlay_internal {
extern OverlayCandidate g_cands[OVERLAY_CAND_CAP];
extern int g_cand_count;
extern uint32_t g_valid_count;
extern bool g_loader_active;
extern uint32_t g_loader_gen, g_watch_gen;
extern uint32_t g_last_crc;
extern OverlayFlushFn g_flush[OVERLAY_MAX_LOADED];
int entry_chain(uint32_t phys);               // first candidate with this physical entry, -1
int lazy_has_exact(uint32_t address);         // a lazily indexed function starts exactly here
int try_load_region(uint32_t seg, uint32_t phys);
int find_by_range(uint32_t seg, uint32_t phys);
bool native_blocked(uint32_t phys);
void note_block_hit();
void msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
uint32_t pagegen_sum(const OverlayCandidate& c);
bool region_code(uint32_t phys);
void set_exact_bit(uint32_t phys);
}  // namespace overlay_internal

// The dispatcher's lazy-miss cache and the shadow comparison's address restriction.
void overlay_dispatch_clear_lazy_miss();
// What the dispatcher and the shadow comparison learnt about the candidates of an earlier loader start.
void overlay_dispatch_forget();
void overlay_shadow_forget();
void overlay_shadow_set_addr(uint32_t phys);
// Whether pc lies in a validated range of the innermost running native function.
bool overlay_active_top_contains(uint32_t pc);
// Runs a candidate natively with the bookkeeping of every native call; false after a bad entry.
bool overlay_run_native(CPUState* ctx, int candidate);
void overlay_flush_pending_at_escape();
