// Data shards: record, replay and file them.
#include "runtime_code/code/data_shards.h"
#include "core/generated/code_modes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "common/checksum.h"
#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "runtime_code/code/tracking.h"

extern "C" {
// Skips the work of a guest call whose result is already known. psx_datashard_enter looks for a
// shard with the same key, the same r4 to r7 and unchanged input bytes, and applies its writes,
// registers and cycles; failing that, it arms a recording. While one is armed, the ds_note
// functions mark the bytes touched in per-byte flags, and psx_datashard_ret turns the flags into a
// new shard at the matching return. Device access, DMA, a thread switch or too many bytes poison
// the recording, which that return then drops. One recording exists at a time, held in the
// file-level state here.
int32_t g_ds_recording = 0;
}

namespace {

// Starts are offsets in the combined space of space_of, not guest addresses.
struct Range {
    uint32_t start, len;
};

// The byte vectors hold the contents of their ranges end to end, so they can only be walked
// together with reads and writes, in the same order. The bucket lists own the shards; ds_init
// deletes them.
struct Shard {
    uint32_t key;
    uint32_t args[4];
    std::vector<Range> reads, writes;
    std::vector<uint8_t> read_bytes, write_bytes;
    // Names the file only; a match compares the bytes themselves. It is 0 when the call read
    // nothing.
    uint32_t crc;
    uint32_t regs[19];  // r1..r15, r24, r25, HI, LO
    uint64_t cycles;
    uint64_t replays;
    Shard* next;
};

// Rounded up, because the scratchpad fills only part of the last page: 0x800400 bytes give 2048
// RAM pages and one more.
constexpr uint32_t kPages = (DS_SPACE + 4095) / 4096;

bool s_enabled = false;
char s_dir[1024];
bool s_has_dir = false;
Shard* s_buckets[DS_BUCKETS];

bool s_poisoned = false;
CPUState* s_ctx = nullptr;
// Taken at entry: s_sp and s_ra recognise the matching return, and s_args is kept because the call
// may overwrite r4 to r7.
uint32_t s_key = 0, s_sp = 0, s_ra = 0, s_args[4];
uint64_t s_start_cycle = 0;
// One byte per offset of the combined space. s_before is meaningful only where s_read_flag is set,
// so it is never cleared.
uint8_t *s_read_flag = nullptr, *s_write_flag = nullptr, *s_before = nullptr;
bool s_page_touched[kPages];
std::vector<uint32_t> s_pages;
uint32_t s_touched_bytes = 0;

uint64_t s_enters = 0, s_replays = 0, s_armed = 0, s_kept = 0, s_poison_count = 0, s_verify_fail = 0;
uint64_t s_bytes_replayed = 0, s_cycles_credited = 0;
uint32_t s_shards = 0, s_last_key = 0, s_last_poison_key = 0;
uint32_t s_poison_mmio = 0, s_poison_dma = 0, s_poison_thread = 0, s_poison_budget = 0, s_poison_stale = 0;
uint32_t s_seen[DS_SEEN_KEYS];
uint32_t s_seen_count = 0;

enum Cause { kMmio, kDma, kThread, kBudget, kStale };

// Only the first cause of a recording is counted. Recording stays on afterwards, with notes
// ignored, until the matching return ends it.
void poison(Cause c) {
    if (!g_ds_recording || s_poisoned) return;
    s_poisoned = true;
    s_poison_count += 1;
    s_last_poison_key = s_key;
    switch (c) {
    case kMmio: s_poison_mmio += 1; break;
    case kDma: s_poison_dma += 1; break;
    case kThread: s_poison_thread += 1; break;
    case kBudget: s_poison_budget += 1; break;
    case kStale: s_poison_stale += 1; break;
    }
}

// The combined space: RAM (folded by the RAM mask) then the scratchpad; -1 for ROM (ignored) and
// -2 for devices and expansion areas.
int64_t space_of(uint32_t address) {
    // Drops the segment bits, so the cached and uncached views of an address share one offset:
    // 0x80001000 and 0xA0001000 both become 0x1000.
    const uint32_t p = address & 0x1FFFFFFFu;
    if (p < 0x800000u) return int64_t(p & g_psx_ram_mask);
    if (p >= 0x1F800000u && p < 0x1F800400u) return int64_t(0x800000u + (p - 0x1F800000u));
    if (p >= 0x1FC00000u) return -1;
    return -2;
}

uint8_t space_byte(uint32_t off) {
    if (off < 0x800000u) return g_psx_ram[off];
    return memory_get_scratchpad_ptr()[off - 0x800000u];
}

// The way back from space_of: 0x1000 becomes 0x80001000 and 0x800010 becomes 0x1F800010.
uint32_t guest_address(uint32_t off) { return off < 0x800000u ? 0x80000000u | off : 0x1F800000u + (off - 0x800000u); }

void note_page(uint32_t off) {
    const uint32_t page = off >> 12;
    if (!s_page_touched[page]) {
        s_page_touched[page] = true;
        s_pages.push_back(page);
    }
}

// Marks each byte once per direction. A read must be noted before a later write changes the byte,
// since the old value is taken from memory here.
void note(uint32_t address, uint32_t length, bool write) {
    if (!g_ds_recording || s_poisoned) return;
    const int64_t base = space_of(address);
    if (base == -1) return;
    if (base == -2) {
        poison(kMmio);
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t off = uint32_t(base) + i;
        if (off >= DS_SPACE) break;
        if (write) {
            if (s_write_flag[off]) continue;
            s_write_flag[off] = 1;
        } else {
            // A byte the call has already written is its own output, not input, so reading it back
            // must not become a condition for replay.
            if (s_write_flag[off] || s_read_flag[off]) continue;
            s_read_flag[off] = 1;
            s_before[off] = space_byte(off);
        }
        note_page(off);
        // A byte first read and then written counts twice towards the budget.
        if (++s_touched_bytes > DS_BUDGET) {
            poison(kBudget);
            return;
        }
    }
}

// Clears only the pages that were touched, so a small recording does not pay for wiping both whole
// flag arrays.
void clear_touched() {
    for (uint32_t p : s_pages) {
        s_page_touched[p] = false;
        // The last page is cut to the 1024 bytes that exist; a full 4096 would run past the
        // arrays.
        const uint32_t lo = p * 4096, n = std::min<uint32_t>(4096, DS_SPACE - lo);
        std::memset(s_read_flag + lo, 0, n);
        std::memset(s_write_flag + lo, 0, n);
    }
    s_pages.clear();
    s_touched_bytes = 0;
}

// Joins flagged bytes into ascending ranges. Pages are listed in order of first touch, so a copy
// is sorted first. A run may cross adjoining pages: flags at 0xFFE to 0x1001 give one range with
// start 0xFFE and length 4.
void ranges_of(const uint8_t* flags, std::vector<Range>& out) {
    std::vector<uint32_t> pages = s_pages;
    std::sort(pages.begin(), pages.end());
    bool open = false;
    uint32_t start = 0, last = 0;
    for (uint32_t p : pages) {
        const uint32_t lo = p * 4096, hi = std::min<uint32_t>(lo + 4096, DS_SPACE);
        // A gap in the page list means untouched bytes lie between, so the open range ends at the
        // previous page's end.
        if (open && last != lo) {
            out.push_back({start, last - start});
            open = false;
        }
        for (uint32_t off = lo; off < hi; ++off) {
            if (flags[off]) {
                if (!open) {
                    open = true;
                    start = off;
                }
                last = off + 1;
            } else if (open) {
                out.push_back({start, off - start});
                open = false;
            }
        }
    }
    if (open) out.push_back({start, last - start});
}

// Leaves out r16 to r23, gp, sp, fp and ra, which a MIPS callee hands back unchanged by
// convention, and the kernel's r26 and r27. load_regs must keep the same order.
void save_regs(uint32_t* r, const CPUState* c) {
    for (int i = 1; i <= 15; ++i) r[i - 1] = c->gpr[i];
    r[15] = c->gpr[24];
    r[16] = c->gpr[25];
    r[17] = c->hi;
    r[18] = c->lo;
}

void load_regs(const uint32_t* r, CPUState* c) {
    for (int i = 1; i <= 15; ++i) c->gpr[i] = r[i - 1];
    c->gpr[24] = r[15];
    c->gpr[25] = r[16];
    c->hi = r[17];
    c->lo = r[18];
}

// Low byte first whatever the host: 0x11223344 is stored as 44 33 22 11.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// One file per shard, written to a temporary and renamed so a crash leaves no partial shard.
void write_file(const Shard& s) {
    if (!s_has_dir) return;
    std::vector<uint8_t> b;
    b.insert(b.end(), {'P', 'D', 'S', '1'});
    put32(b, s.key);
    put32(b, uint32_t(s.cycles));
    put32(b, uint32_t(s.cycles >> 32));
    put32(b, uint32_t(s.reads.size()));
    put32(b, uint32_t(s.writes.size()));
    put32(b, uint32_t(s.read_bytes.size()));
    put32(b, uint32_t(s.write_bytes.size()));
    for (uint32_t a : s.args) put32(b, a);
    for (uint32_t r : s.regs) put32(b, r);
    for (const Range& r : s.reads) {
        put32(b, r.start);
        put32(b, r.len);
    }
    b.insert(b.end(), s.read_bytes.begin(), s.read_bytes.end());
    for (const Range& r : s.writes) {
        put32(b, r.start);
        put32(b, r.len);
    }
    b.insert(b.end(), s.write_bytes.begin(), s.write_bytes.end());
    // Sized so that neither name is cut: s_dir holds at most 1023 characters and the file name
    // adds 22.
    char path[1100], tmp[1140];
    std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_dir, s.key, s.crc);
    std::snprintf(tmp, sizeof tmp, "%s.%ld.tmp", path, long(::getpid()));
    std::FILE* f = std::fopen(tmp, "wb");
    if (!f) return;
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents. On failure the temporary is removed and the shard lives on in memory.
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size() && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    if (std::fclose(f) != 0 || !ok || std::rename(tmp, path) != 0) std::remove(tmp);
}

// Stops at the first differing byte. A shard that read nothing matches on key and arguments alone.
bool shard_matches(const Shard& s) {
    size_t at = 0;
    for (const Range& r : s.reads)
        for (uint32_t i = 0; i < r.len; ++i)
            if (space_byte(r.start + i) != s.read_bytes[at++]) return false;
    return true;
}

// Puts the guest where the recorded call left it: memory first, then registers, then time, so the
// interrupt checks see the finished result.
void apply(CPUState* ctx, Shard& s) {
    size_t at = 0;
    for (const Range& r : s.writes) {
        for (uint32_t i = 0; i < r.len; ++i) psx_write_byte(guest_address(r.start + i), s.write_bytes[at++]);
        // Only the RAM part is marked; a range running on into the scratchpad is clipped at
        // 0x800000.
        if (r.start < 0x800000u) dirty_ram_mark_executable_range(r.start, std::min<uint32_t>(r.len, 0x800000u - r.start));
    }
    load_regs(s.regs, ctx);
    s_bytes_replayed += s.write_bytes.size();
    uint64_t left = s.cycles;
    const uint32_t ret = ctx->gpr[31];
    // Time passes in steps so that interrupts falling due inside the call are not all held to its
    // end: 5000 cycles run as 2048, 2048 and 904.
    while (left) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(left, DS_CYCLE_CHUNK));
        left -= chunk;
        psx_advance_cycles(chunk);
        psx_check_interrupts_at(ctx, ret);
    }
    s_cycles_credited += s.cycles;
}

}  // namespace

extern "C" {

void ds_set_enabled(int on) { s_enabled = on != 0; }

// Leaves s_enabled as it was. Touch flags of an interrupted recording may remain; the next one
// clears them before it starts.
void ds_init(const char* cache_dir, const char* game_id) {
    // The shards and counts of an earlier start belong to its game: a new start begins empty.
    for (Shard*& head : s_buckets)
        while (head) {
            Shard* next = head->next;
            delete head;
            head = next;
        }
    g_ds_recording = 0; psx_modes_changed();
    s_poisoned = false;
    s_ctx = nullptr;
    s_enters = s_replays = s_armed = s_kept = s_poison_count = s_verify_fail = 0;
    s_bytes_replayed = s_cycles_credited = 0;
    s_shards = s_last_key = s_last_poison_key = 0;
    s_poison_mmio = s_poison_dma = s_poison_thread = s_poison_budget = s_poison_stale = 0;
    s_seen_count = 0;
    s_has_dir = cache_dir && *cache_dir && game_id;
    if (s_has_dir) std::snprintf(s_dir, sizeof s_dir, "%s/%s/datashards", cache_dir, game_id);
}

// Returns 1 when the call was replayed and pc already stands at the return address; 0 means the
// caller must run the function.
int psx_datashard_enter(CPUState* ctx, uint32_t key) {
    if (!s_enabled || !ctx) return 0;
    s_enters += 1;
    s_last_key = key;
    if (g_ds_recording) {
        // A different function entered by the recorded context is a nested call, and its effects
        // simply join the recording. The same key again, or another context, poisons it.
        if (ctx == s_ctx && key != s_key) return 0;
        poison(kStale);
        return 0;
    }
    if (std::find(s_seen, s_seen + s_seen_count, key) == s_seen + s_seen_count && s_seen_count < DS_SEEN_KEYS)
        s_seen[s_seen_count++] = key;
    for (Shard* s = s_buckets[(key >> 2) & 63]; s; s = s->next) {
        if (s->key != key || std::memcmp(s->args, &ctx->gpr[4], sizeof s->args) != 0) continue;
        if (!shard_matches(*s)) {
            s_verify_fail += 1;
            // Another shard may hold the same key and arguments with different input bytes, so the
            // search goes on.
            continue;
        }
        s->replays += 1;
        s_replays += 1;
        apply(ctx, *s);
        ctx->pc = ctx->gpr[31];
        return 1;
    }
    // Allocated at the first recording, about 8 MB each, and kept. If one fails all are released,
    // and a later entry tries again.
    if (!s_read_flag) {
        s_read_flag = static_cast<uint8_t*>(std::calloc(DS_SPACE, 1));
        s_write_flag = static_cast<uint8_t*>(std::calloc(DS_SPACE, 1));
        s_before = static_cast<uint8_t*>(std::calloc(DS_SPACE, 1));
        if (!s_read_flag || !s_write_flag || !s_before) {
            std::free(s_read_flag);
            std::free(s_write_flag);
            std::free(s_before);
            s_read_flag = s_write_flag = s_before = nullptr;
            return 0;
        }
    }
    clear_touched();
    s_poisoned = false;
    s_ctx = ctx;
    s_key = key;
    s_sp = ctx->gpr[29];
    s_ra = ctx->gpr[31];
    std::memcpy(s_args, &ctx->gpr[4], sizeof s_args);
    s_start_cycle = psx_get_cycle_count();
    g_ds_recording = 1; psx_modes_changed();
    s_armed += 1;
    return 0;
}

void psx_datashard_ret(CPUState* ctx) {
    // Nested returns pass through here too; only the entry's own stack pointer and return address
    // together end the recording.
    if (!g_ds_recording || ctx != s_ctx || ctx->gpr[29] != s_sp || ctx->gpr[31] != s_ra) return;
    g_ds_recording = 0; psx_modes_changed();
    if (!s_poisoned) {
        Shard* s = new Shard{};
        s->key = s_key;
        std::memcpy(s->args, s_args, sizeof s->args);
        ranges_of(s_read_flag, s->reads);
        ranges_of(s_write_flag, s->writes);
        for (const Range& r : s->reads)
            for (uint32_t i = 0; i < r.len; ++i) s->read_bytes.push_back(s_before[r.start + i]);
        // Written bytes are read from memory now, so a byte stored several times keeps its final
        // value; read bytes come from s_before.
        for (const Range& r : s->writes)
            for (uint32_t i = 0; i < r.len; ++i) s->write_bytes.push_back(space_byte(r.start + i));
        s->crc = s->read_bytes.empty() ? 0 : crc32_compute(s->read_bytes.data(), s->read_bytes.size());
        save_regs(s->regs, ctx);
        s->cycles = psx_get_cycle_count() - s_start_cycle;
        Shard*& head = s_buckets[(s_key >> 2) & 63];
        s->next = head;
        head = s;
        s_kept += 1;
        s_shards += 1;
        write_file(*s);
    }
    clear_touched();
    s_poisoned = false;
    s_ctx = nullptr;
}

void ds_note_read(uint32_t address, uint32_t length) { note(address, length, false); }
void ds_note_write(uint32_t address, uint32_t length) { note(address, length, true); }
void ds_note_dma_write(void) { poison(kDma); }
void ds_note_thread_switch(void) { poison(kThread); }
void ds_note_mmio(void) { poison(kMmio); }

uint32_t ds_shard_count(uint32_t key) {
    uint32_t n = 0;
    for (Shard* s = s_buckets[(key >> 2) & 63]; s; s = s->next) n += s->key == key;
    return n;
}

// Writes bare members without enclosing braces, for the caller to place inside an object.
int ds_stats_json(char* buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(
        buffer, size,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
        "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,"
        "\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        s_enabled ? 1 : 0, (unsigned long long)s_enters, (unsigned long long)s_replays, (unsigned long long)s_armed,
        (unsigned long long)s_kept, (unsigned long long)s_poison_count, (unsigned long long)s_verify_fail, s_shards,
        (unsigned long long)s_bytes_replayed, (unsigned long long)s_cycles_credited, g_ds_recording, s_last_key,
        s_last_poison_key, s_poison_mmio, s_poison_dma, s_poison_thread, s_poison_budget, s_poison_stale);
    // snprintf reports the untruncated length, so it is cut to what the buffer really holds.
    return n < 0 ? 0 : int(std::min<size_t>(size_t(n), size - 1));
}

}  // extern "C"
