// Reading a machine-state snapshot back: header check, then parse and validate every section, and only
// then apply them. A device that still refuses its section while applying puts the whole machine back
// from a raw backup taken just before (and the CPU record from a copy), so a failed load never leaves
// a half-restored console.
#include <zlib.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/timing/clock.h"
#include "core/generated/code_modes_live.h"
#include "core/timing/cpu_timing.h"
#include "core/device_service.h"
#include "core/fntrace.h"
#include "core/timing/guest_cycle_scale.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/hooks/savestate_hooks.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"
#include "gpu/vram_dirty.h"
#include "gte/gte.h"
#include "runtime_code/code/tracking.h"
#include "savestate/snapshot/snapshot.h"
#include "savestate/snapshot/internal.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "spu/spu_cd_audio.h"

using namespace savestate_detail;

namespace {

// Lets unique_ptr release the blocks parse_sections gets from malloc; the default deleter would
// call delete on them.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// One parsed section. `data` points into the caller's snapshot when the section was stored plain,
// or into `owned` when it was inflated, so plain sections are usable only while that snapshot
// stays allocated. Moving a Section keeps `data` right, because the heap block changes owner but
// not address.
struct Section {
    uint32_t id;
    const uint8_t* data;
    uint64_t len;
    std::unique_ptr<uint8_t, FreeDeleter> owned;
};

// Milliseconds summed per kind of work: parse_sections adds to `inflate`, apply_section to the
// other four.
struct Timing {
    double inflate = 0, ram = 0, vram = 0, spuram = 0, other = 0;
};

// Far beyond the longest divide or GTE command.
constexpr uint32_t kMaxStallCycles = 65536;

// This flag and the text below are cleared at the start of a load, so they describe the latest one
// only.
bool s_last_rolled_back = false;
char s_last_error[BOOT_STATE_CHECK_TEXT_BYTES];

// Why the load failed, kept for boot_state_last_load_error and printed for the log.
void reject(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts the message to the buffer. No argument may point into s_last_error, which is
// being overwritten while the arguments are read.
void reject(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_last_error, sizeof s_last_error, format, args);
    va_end(args);
    std::fprintf(stderr, "boot_state: reject — %s\n", s_last_error);
}

// Adds one reason to a comma-separated list held in the caller's buffer, cutting what does not fit
// and keeping the text terminated. A null or zero-sized buffer is accepted, so a caller may ask
// for the verdict alone.
void append_reason(char* text, size_t size, const char* line) {
    if (!text || size == 0) return;
    size_t used = std::strlen(text);
    // Needs room for at least the comma. With size 256 and 254 characters used, the comma lands at
    // 254, the terminator at 255, and strncat is then given a limit of 0.
    if (used + 1 >= size) return;
    if (used) {
        text[used++] = ',';
        text[used] = 0;
    }
    std::strncat(text, line, size - used - 1);
}

// `quiet` for the backup, which is ours and is not judged.
bool parse_sections(const uint8_t* data, size_t len, std::vector<Section>& out, Timing& t, bool quiet = false) {
    // Returns false so that each check below can report and leave in one statement.
    auto fail = [quiet](const char* what, uint32_t i, uint32_t id) {
        if (!quiet) reject("section %u (id %u): %s", i, id, what);
        return false;
    };
    // The header is read without a length test: data must hold at least the 36 header bytes, which
    // boot_state_check_buffer has established for a caller's snapshot.
    const uint32_t count = rd32(data + 28);
    if (count < 1 || count > BOOT_STATE_MAX_SECTIONS) {
        if (!quiet) reject("section_count=%u(want 1..%u)", count, uint32_t(BOOT_STATE_MAX_SECTIONS));
        return false;
    }
    out.clear();
    out.reserve(count);
    size_t off = BOOT_STATE_HEADER_BYTES;
    // Inflated bytes of the whole snapshot: many sections each inflating to the limit would otherwise
    // take gigabytes from a small file.
    uint64_t inflated = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // `off` never passes `len`, as each advance is checked against what remains first, so this
        // unsigned subtraction cannot wrap.
        if (len - off < BOOT_STATE_SECTION_HEADER_BYTES) return fail("header past the end", i, 0);
        const uint32_t id = rd32(data + off), flags = rd32(data + off + 4);
        const uint64_t stored = rd64(data + off + 8);
        off += BOOT_STATE_SECTION_HEADER_BYTES;
        // `stored` is a 64-bit value from the file. Comparing it with the remaining bytes, rather
        // than adding it to `off`, keeps a huge value from overflowing into a small one.
        if (stored > BOOT_STATE_MAX_BYTES || stored > len - off) return fail("length past the end", i, id);
        // Starts as a view of the stored bytes; the compressed branch redirects it to the inflated
        // block.
        Section s{id, data + off, stored, nullptr};
        if (flags == 1) {
            if (stored < 4) return fail("compressed section too short", i, id);
            // A compressed section holds its inflated length in 4 bytes, then the zlib stream: 104
            // stored bytes are the length and 100 bytes of stream.
            const uint32_t raw = rd32(data + off);
            if (raw < 1 || raw > BOOT_STATE_MAX_BYTES) return fail("bad inflated length", i, id);
            if (inflated + raw > BOOT_STATE_MAX_BYTES) return fail("inflates past the snapshot limit", i, id);
            inflated += raw;
            s.owned.reset(static_cast<uint8_t*>(std::malloc(raw)));
            if (!s.owned) return fail("out of memory", i, id);
            const double t0 = boot_state_mono_ms();
            // uncompress takes the capacity here and leaves the size produced. Both are compared
            // with `raw`, since a stream that ends early but cleanly returns Z_OK with fewer bytes
            // and would leave the tail of the block uninitialised.
            uLongf got = raw;
            const int rc = uncompress(s.owned.get(), &got, data + off + 4, static_cast<uLong>(stored - 4));
            t.inflate += boot_state_mono_ms() - t0;
            if (rc != Z_OK || got != raw) return fail("damaged compressed data", i, id);
            s.data = s.owned.get();
            s.len = raw;
        } else if (flags != 0) {
            return fail("unknown flags", i, id);
        }
        off += stored;
        out.push_back(std::move(s));
    }
    return true;
}

// The mod arenas' used sizes are part of the header's layout word: section 17 must carry exactly those,
// or a load would change the layout it was checked against.
bool mod_memory_matches(const uint8_t* p) {
    // An arena that is not allocated counts as 0 bytes used, the same rule the layout cookie
    // follows.
    const uint32_t used = g_mod_memory ? mod_memory_used : 0;
    const uint32_t used_dma = g_mod_gpu_dma_memory ? mod_gpu_dma_memory_used : 0;
    return rd32(p + 8) == used && rd32(p + 12) == used_dma;
}

// Every section's length and content as far as it can be judged without applying it.
bool section_valid(const Section& s) {
    // Loses nothing: parse_sections has capped both stored and inflated lengths at
    // BOOT_STATE_MAX_BYTES, 64 MiB.
    const uint32_t n = static_cast<uint32_t>(s.len);
    switch (s.id) {
        case SNAP_CPU: return n == BOOT_STATE_CPU_BYTES;
        case SNAP_RAM: return n == memory_get_ram_bytes();
        case SNAP_SCRATCHPAD: return n == PSX_SCRATCHPAD_BYTES;
        // The 12-byte form adds the cycles since vblank; with the 8-byte form apply_section sets
        // them to 0.
        case SNAP_INTERRUPTS: return n == 8 || n == 12;
        case SNAP_TIMERS: return n == BOOT_STATE_TIMER_BYTES;
        case SNAP_CLOCK: return n == 8;
        case SNAP_GPU: return n == gpu_snapshot_bytes();
        case SNAP_VRAM: return n == BOOT_STATE_VRAM_BYTES;
        case SNAP_SPU: return spu_snapshot_len_ok(n) != 0;
        case SNAP_SPU_RAM: return n == spu_get_ram_bytes();
        case SNAP_CDROM: return cdrom_snapshot_validate(s.data, n) != 0;
        case SNAP_DMA: return n == dma_snapshot_bytes();
        case SNAP_SIO: return sio_snapshot_validate(s.data, n) != 0;
        // A bitmap shorter than this machine's is accepted, a longer one is not.
        case SNAP_DIRTY_RAM: return n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
        case SNAP_MDEC: return mdec_snapshot_validate(s.data, n) != 0;
        case SNAP_ICACHE: return n == BOOT_STATE_ICACHE_BYTES;
        // The order matters: the validator refuses anything under 16 bytes, which makes the reads
        // at offsets 8 and 12 in mod_memory_matches valid.
        case SNAP_MOD_MEMORY: return psx_mod_memory_snapshot_validate(s.data, n) != 0 && mod_memory_matches(s.data);
        // A little-endian 0 or 1; apply_section then needs only the first byte.
        case SNAP_GAME_STARTED: return n == 4 && s.data[0] <= 1 && !s.data[1] && !s.data[2] && !s.data[3];
        case SNAP_CYCLE_SCALE: return n == 12;
        // The load-delay slot numbers index the 33 credits (32 = no register); the GTE and multiply
        // deadlines lie a few dozen cycles ahead at most, and the guest stalls until them.
        case SNAP_CPU_EXTRAS:
            return n == BOOT_STATE_CPU_EXTRAS_BYTES && rd32(s.data) <= kMaxStallCycles &&
                   rd32(s.data + 4) <= kMaxStallCycles && s.data[41] <= PSX_LOAD_NONE && s.data[42] <= PSX_LOAD_NONE &&
                   s.data[43] <= PSX_LOAD_NONE;
        case SNAP_CD_AUDIO: return n >= 4 && n % 4 == 0;
        default: return true;  // 0 and 22 and above are skipped
    }
}

// Checks each section by itself, then that the required ones are present. Nothing on the machine
// has changed yet, so a refusal here needs no rollback.
bool sections_complete(const std::vector<Section>& sections, uint32_t version) {
    uint32_t seen = 0;
    int started = 0;
    for (const Section& s : sections) {
        if (!section_valid(s)) {
            reject("section id %u refused (length %llu)", s.id, static_cast<unsigned long long>(s.len));
            return false;
        }
        // One bit per id. The guard is needed because ids come from the file and shifting a 32-bit
        // value by 32 or more is undefined.
        if (s.id < 32) seen |= 1u << s.id;
        // This is the one id whose repetition is refused; other repeated sections are applied in
        // file order, the later one on top.
        if (s.id == SNAP_GAME_STARTED && ++started > 1) {
            reject("two game-started sections");
            return false;
        }
    }
    auto missing = [](uint32_t id) {
        reject("section id %u missing", id);
        return false;
    };
    // Ids 1 to 15 are required in each accepted version. 16, 19, 20 and 21 may be absent, and
    // their state is then not written by the load.
    for (uint32_t id = 1; id <= 15; ++id)
        if (!(seen & (1u << id))) return missing(id);
    // Required only while this machine has mod memory in use, since the section is otherwise
    // empty.
    if (psx_mod_memory_snapshot_bytes() != 0 && !(seen & (1u << SNAP_MOD_MEMORY))) return missing(SNAP_MOD_MEMORY);
    // Versions 7 and 8 are accepted without it.
    if (version >= 9 && !(seen & (1u << SNAP_GAME_STARTED))) return missing(SNAP_GAME_STARTED);
    return true;
}

// Unpacks the 524-byte record as 131 words: 32 general registers, pc, hi, lo, 32 cop0 registers,
// then 32 GTE data and 32 GTE control registers (32 + 3 + 32 + 64 = 131).
void apply_cpu(CPUState* cpu, const uint8_t* p) {
    uint32_t w[131];
    // Copied into a local array because the section may start at an address not aligned for 32-bit
    // reads.
    std::memcpy(w, p, sizeof w);
    std::memcpy(cpu->gpr, w, 32 * 4);
    cpu->pc = w[32];
    cpu->hi = w[33];
    cpu->lo = w[34];
    std::memcpy(cpu->cop0, w + 35, 32 * 4);
    std::memcpy(cpu->gte_data, w + 67, 32 * 4);
    std::memcpy(cpu->gte_ctrl, w + 99, 32 * 4);
    // Must follow the copies, as it works on the GTE registers just loaded.
    gte_canonicalize_cpu_state(cpu);
}

// The 48 bytes hold five arrays of three, one entry per counter: values at 0, modes at 6, targets
// at 18, toggles at 24 and fractions at 36. Modes start at 6 because the three values take 2 bytes
// each, so the fields are not aligned and go through rd16 and rd32.
void apply_timers(const uint8_t* p) {
    uint16_t values[3], targets[3];
    uint32_t modes[3], toggles[3], fractions[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = rd16(p + 2 * i);
        modes[i] = rd32(p + 6 + 4 * i);
        targets[i] = rd16(p + 18 + 2 * i);
        toggles[i] = rd32(p + 24 + 4 * i);
        fractions[i] = rd32(p + 36 + 4 * i);
    }
    timers_set_snapshot(values, modes, targets, toggles, fractions);
}

// Uploads the whole 1024x512 picture and brings the raw snapshots' mirror into line with it.
void apply_vram(const uint8_t* p) {
    // The section's bytes need not be 2-byte aligned inside the caller's data.
    std::unique_ptr<uint16_t[]> pixels(new uint16_t[BOOT_STATE_VRAM_BYTES / 2]);
    std::memcpy(pixels.get(), p, BOOT_STATE_VRAM_BYTES);
    gr_vram_transfer_in(0, 0, 1024, 512, pixels.get());
    VramMirror& m = vram_mirror();
    // The mirror now equals VRAM, so no row is dirty. Clearing the marks has to come after the
    // upload, or rows marked by it would stay dirty. If tracking is off or the mirror cannot be
    // allocated, the mirror is marked invalid instead, as it may still hold the old picture.
    if (gpu_vram_dirty_tracking() && vram_mirror_ensure()) {
        std::memcpy(m.pixels, pixels.get(), BOOT_STATE_VRAM_BYTES);
        m.valid = true;
        gpu_vram_dirty_clear();
    } else {
        m.valid = false;
    }
}

// The two deadlines are stored as distances from the snapshot's clock, so psx_cycle_count must
// already be restored: with a clock of 1000 and a stored 30, gte_ready becomes 1030. The 33
// credits fill bytes 8 to 40, which puts the three slot numbers at 41 to 43 and load_absorb at 44.
void apply_cpu_extras(CPUState* cpu, const uint8_t* p) {
    cpu->gte_ready = psx_cycle_count + rd32(p);
    cpu->muldiv_ready = psx_cycle_count + rd32(p + 4);
    std::memcpy(cpu->read_absorb, p + 8, 33);
    cpu->read_absorb_which = p[41];
    cpu->read_fudge = p[42];
    cpu->load_which = p[43];
    cpu->load_absorb = rd32(p + 44);
    g_boot_state_cpu_timing_restored = 1;
}

// Writes one section into the machine and returns false only when a device's own reader refuses
// it. The plain copies have no length test here; they rely on section_valid having accepted the
// section.
bool apply_section(const Section& s, CPUState* cpu, Timing& t) {
    const uint32_t n = static_cast<uint32_t>(s.len);
    const double t0 = boot_state_mono_ms();
    bool ok = true;
    switch (s.id) {
        case SNAP_CPU: apply_cpu(cpu, s.data); break;
        case SNAP_RAM:
            std::memcpy(memory_get_ram_ptr(), s.data, n);
            psx_kernel_bless_note_range(0, n);
            break;
        case SNAP_SCRATCHPAD: std::memcpy(memory_get_scratchpad_ptr(), s.data, n); break;
        case SNAP_INTERRUPTS:
            i_stat = rd32(s.data);
            i_mask = rd32(s.data + 4); psx_modes_live_changed();
            interrupts_set_cycles_since_vblank(n == 12 ? rd32(s.data + 8) : 0);
            break;
        case SNAP_TIMERS: apply_timers(s.data); break;
        case SNAP_CLOCK:
            // The writer serviced every device up to this cycle: they stand synced there, or the next
            // save or read before the caller's resync would run them across the jump once more.
            psx_cycle_count = rd64(s.data);
            g_psx_gcs_frac = 0;
            s_devices_synced_cycle = psx_cycle_count;
            psx_next_service_cycle = 0;
            break;
        case SNAP_GPU: ok = gpu_snapshot_read(s.data, n) != 0; break;
        case SNAP_VRAM: apply_vram(s.data); break;
        case SNAP_SPU: ok = spu_snapshot_read(s.data, n) != 0; break;
        case SNAP_SPU_RAM: std::memcpy(spu_get_ram_ptr(), s.data, n); break;
        case SNAP_CDROM: ok = cdrom_snapshot_read(s.data, n) != 0; break;
        case SNAP_DMA: ok = dma_snapshot_read(s.data, n) != 0; break;
        case SNAP_SIO: ok = sio_snapshot_read(s.data, n) != 0; break;
        case SNAP_MDEC: ok = mdec_snapshot_read(s.data, n) != 0; break;
        case SNAP_MOD_MEMORY: ok = psx_mod_memory_snapshot_read(s.data, n) != 0; break;
        case SNAP_CD_AUDIO: ok = spu_cd_snapshot_read(s.data, n) != 0; break;
        case SNAP_DIRTY_RAM: {
            // The vector gives the words the alignment that the section's bytes may lack.
            std::vector<uint32_t> words(n / 4);
            std::memcpy(words.data(), s.data, n);
            dirty_ram_set_bitmap_words(words.data(), n / 4);
            break;
        }
        case SNAP_ICACHE: std::memcpy(g_psx_icache_tv, s.data, BOOT_STATE_ICACHE_BYTES); break;
        case SNAP_GAME_STARTED: fntrace_restore_game_started(s.data[0]); break;
        case SNAP_CYCLE_SCALE:
            psx_guest_cycle_scale_restore(rd32(s.data), rd32(s.data + 4), rd32(s.data + 8));
            break;
        case SNAP_CPU_EXTRAS: apply_cpu_extras(cpu, s.data); break;
        default: break;
    }
    // Time goes to one of four buckets, so the log shows the three large memory copies apart from
    // the rest.
    const double dt = boot_state_mono_ms() - t0;
    (s.id == SNAP_RAM ? t.ram : s.id == SNAP_VRAM ? t.vram : s.id == SNAP_SPU_RAM ? t.spuram : t.other) += dt;
    return ok;
}

// The id of the section a device refused (never 0: id 0 is skipped), 0 when every one applied.
// Devices and the CPU timing reckon from the clock as their sections are read, so the clock goes
// first whatever the order in the file.
uint32_t apply_all(const std::vector<Section>& sections, CPUState* cpu, Timing& t) {
    // The result can be ignored: the clock case only stores values and does not refuse.
    for (const Section& s : sections)
        if (s.id == SNAP_CLOCK) apply_section(s, cpu, t);
    // Stops at the first refusal, leaving the sections before it applied; the caller has to undo
    // them.
    for (const Section& s : sections)
        if (s.id != SNAP_CLOCK && !apply_section(s, cpu, t)) return s.id;
    return 0;
}

// What applying touches beyond the raw form's reach: the whole CPU record (the form keeps timing
// deadlines relative to now, and only when still ahead), the timing-restored mark, and the
// cycle-scale gates of a machine whose scale is 1 (no section 19 in its backup).
struct Outside {
    CPUState cpu;
    int32_t timing_restored;
    uint32_t scale_frac, scale_open, scale_ram_open;

    // Must be taken before apply_all, while the record and the globals still hold the state to
    // return to.
    static Outside take(const CPUState* cpu) {
        Outside o{*cpu, g_boot_state_cpu_timing_restored, 0, 0, 0};
        psx_guest_cycle_scale_snapshot(&o.scale_frac, &o.scale_open, &o.scale_ram_open);
        return o;
    }
    // Must run after the backup's sections are applied, because those write the CPU record too and
    // may set the timing-restored mark.
    void put_back(CPUState* cpu) const {
        psx_guest_cycle_scale_restore(scale_frac, scale_open, scale_ram_open);
        *cpu = this->cpu;
        g_boot_state_cpu_timing_restored = timing_restored;
    }
};

}  // namespace

extern "C" {

// Judges the header alone and changes nothing but `text`. Returns 1 only when every field matches.
// Mismatches are collected where possible, so one call can report, say, both a wrong BIOS and a
// wrong entry PC; a bad length or layout ends the check at once.
int boot_state_check_buffer(const uint8_t* data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char* text, size_t text_size) {
    if (text && text_size) text[0] = 0;
    char line[96];
    if (!data || len < BOOT_STATE_HEADER_BYTES) {
        append_reason(text, text_size, "missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        append_reason(text, text_size, "too_large");
        return 0;
    }
    bool ok = true;
    auto fail = [&](const char* reason) {
        append_reason(text, text_size, reason);
        ok = false;
    };
    const uint32_t magic = rd32(data), version = rd32(data + 4);
    if (magic != BOOT_STATE_MAGIC) {
        std::snprintf(line, sizeof line, "magic=%08X(want %08X)", magic, uint32_t(BOOT_STATE_MAGIC));
        fail(line);
    }
    const bool big = psx_ram_8mb_active() != 0;
    // XOR undoes itself: taking out this machine's mod-memory cookie and RAM-size mark leaves
    // exactly BOOT_STATE_LAYOUT_BASE when the snapshot was made with the same ones.
    const uint32_t layout = rd32(data + 32) ^ psx_mod_memory_layout_cookie() ^ (big ? BOOT_STATE_LAYOUT_8MB : 0u);
    if (layout != BOOT_STATE_LAYOUT_BASE) {
        // Only the RAM size differs. On an 8 MiB machine a 2 MiB snapshot leaves BASE ^ 8MB here,
        // reported as main_ram=2MiB(want 8MiB).
        if (layout == (BOOT_STATE_LAYOUT_BASE ^ BOOT_STATE_LAYOUT_8MB)) {
            std::snprintf(line, sizeof line, "main_ram=%uMiB(want %uMiB)", big ? 2u : 8u, big ? 8u : 2u);
            append_reason(text, text_size, line);
        } else {
            append_reason(text, text_size, "enhancement_memory_layout_or_execution_profile");
        }
        return 0;
    }
    if (version < BOOT_STATE_MIN_VERSION || version > BOOT_STATE_VERSION) {
        std::snprintf(line, sizeof line, "version=%u(want %u..%u)", version, uint32_t(BOOT_STATE_MIN_VERSION),
                      uint32_t(BOOT_STATE_VERSION));
        fail(line);
    }
    const uint32_t bios = rd32(data + 8), entry = rd32(data + 12), hash = rd32(data + 16);
    const uint32_t abi = rd32(data + 20), cg = rd32(data + 24);
    if (bios != bios_checksum) {
        std::snprintf(line, sizeof line, "bios=%08X(want %08X)", bios, bios_checksum);
        fail(line);
    }
    if (entry != entry_pc) {
        std::snprintf(line, sizeof line, "entry=%08X(want %08X)", entry, entry_pc);
        fail(line);
    }
    if (hash != boot_state_codegen_hash()) {
        std::snprintf(line, sizeof line, "codegen_hash=%08X(want %08X)", hash, boot_state_codegen_hash());
        fail(line);
    }
    if (abi != BOOT_STATE_ABI_TAG) {
        std::snprintf(line, sizeof line, "abi_tag=%d(want %d)", int(abi), int(BOOT_STATE_ABI_TAG));
        fail(line);
    }
    if (cg != BOOT_STATE_CODEGEN_VERSION) {
        std::snprintf(line, sizeof line, "codegen_ver=%u(want %u)", cg, uint32_t(BOOT_STATE_CODEGEN_VERSION));
        fail(line);
    }
    return ok ? 1 : 0;
}

// Runs in a fixed order: check the header, parse, validate, back up, apply. Up to the backup a
// failure returns with no section applied; afterwards a refusal goes through the rollback. Returns
// 1 on success and 0 otherwise, with the reason in s_last_error.
int boot_state_load_buffer(const uint8_t* data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu) {
    s_last_rolled_back = false;
    s_last_error[0] = 0;
    if (!cpu) {
        reject("no CPU record");
        return 0;
    }
    const double start = boot_state_mono_ms();
    // A separate buffer, because reject formats into s_last_error and cannot read its argument
    // from there.
    char reasons[BOOT_STATE_CHECK_TEXT_BYTES];
    if (!boot_state_check_buffer(data, len, bios_checksum, entry_pc, reasons, sizeof reasons)) {
        reject("%s", reasons[0] ? reasons : "unknown");
        return 0;
    }
    Timing t;
    std::vector<Section> sections;
    // Both report their own reason. For compressed sections the checks see the inflated bytes, the
    // same ones that are applied later.
    if (!parse_sections(data, len, sections, t) || !sections_complete(sections, rd32(data + 4))) return 0;

    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    // Without a backup a refusal could not be undone, so the load stops before the first write.
    if (!boot_state_save_buffer_raw(cpu, bios_checksum, entry_pc, &backup, &backup_len)) {
        reject("no memory for the backup");
        return 0;
    }
    const Outside outside = Outside::take(cpu);
    // A non-zero result is the id of the refused section, kept for the message below.
    if (const uint32_t refused = apply_all(sections, cpu, t)) {
        // Put back every section from the backup (same machine, so it always fits).
        std::vector<Section> previous;
        Timing ignored;
        // Parsed quietly, and without sections_complete, so s_last_error stays free for the reason
        // the load failed.
        if (parse_sections(backup, backup_len, previous, ignored, true)) apply_all(previous, cpu, ignored);
        outside.put_back(cpu);
        s_last_rolled_back = true;
        // The plain sections in `previous` point into this block, so it can be freed only after
        // they have been applied.
        std::free(backup);
        reject("section id %u refused by its device; machine rolled back", refused);
        return 0;
    }
    std::free(backup);
    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 t.inflate, t.ram, t.vram, t.spuram, t.other, boot_state_mono_ms() - start, len);
    return 1;
}

int boot_state_last_load_rolled_back(void) { return s_last_rolled_back ? 1 : 0; }

// The pointer is to a static buffer that the next load overwrites; copy the text to keep it.
const char* boot_state_last_load_error(void) { return s_last_error; }

// Reads the whole file into memory and hands it to boot_state_load_buffer. The results are cleared
// here as well, since a missing or unreadable file never reaches that function.
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu) {
    s_last_rolled_back = false;
    s_last_error[0] = 0;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        reject("missing %s", path ? path : "(null)");
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // A failed seek or ftell leaves size at -1, which is refused here too, before it could reach
    // malloc.
    if (size < BOOT_STATE_HEADER_BYTES || size > BOOT_STATE_MAX_BYTES) {
        reject("bad size %ld for %s", size, path);
        std::fclose(f);
        return 0;
    }
    std::rewind(f);
    auto* buf = static_cast<uint8_t*>(std::malloc(size_t(size)));
    // A failed allocation and a short read count alike as unreadable.
    const bool read = buf && std::fread(buf, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    const int ok = read ? boot_state_load_buffer(buf, size_t(size), bios_checksum, entry_pc, cpu) : 0;
    if (!read) reject("cannot read %s", path);
    // Safe to release now: the load has finished with the sections that point into it, and free
    // accepts null.
    std::free(buf);
    return ok;
}

}  // extern "C"
