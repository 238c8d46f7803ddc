// Writing a machine-state snapshot: header, then every device's section in a fixed order.
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/bios/modules.h"
#include "core/timing/clock.h"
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
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"
#include "gpu/vram_dirty.h"
#include "runtime_code/code/tracking.h"
#include "savestate/savestate_polls.h"
#include "savestate/snapshot/snapshot.h"
#include "savestate/snapshot/internal.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "spu/spu_cd_audio.h"

using namespace savestate_detail;

namespace {

// Capacities are in bytes: 256 KiB, 2 MiB and 12 MiB. They are starting sizes, not limits, because
// sink_write doubles a buffer that runs out. kFirstCapacity only matters for a memory sink that
// arrives with a capacity of 0.
constexpr uint64_t kFirstCapacity = 262144;
constexpr size_t kCompressedBufferCapacity = 2097152;
constexpr size_t kRawBufferCapacity = 12582912;

// The pending one-shot capture. An empty path means that nothing is armed.
struct Capture {
    char path[BOOT_STATE_CAPTURE_PATH_MAX + 1];
    uint32_t bios_checksum;
    uint32_t entry_pc;
};
Capture s_capture{};
// A copy of VRAM kept between raw saves, so that a save can refresh just the rows that changed.
// The pixels are allocated on first use, and until the first sync `valid` stays false, which
// forces a full copy.
VramMirror s_mirror{nullptr, false, 512, false};

// Appends to the file when the sink has one, otherwise to a growing heap buffer. A false return
// can leave earlier bytes in the sink, so callers must drop the whole snapshot.
bool sink_write(BootStateSink* sink, const void* data, uint64_t len) {
    if (len == 0) return true;
    if (sink->file) {
        if (std::fwrite(data, 1, len, sink->file) != len) return false;
        sink->size += len;
        return true;
    }
    // Keeps the total within the signed 64-bit range. The subtraction cannot wrap as long as size
    // itself obeys this limit, and the sum below then cannot overflow.
    if (len > uint64_t(std::numeric_limits<int64_t>::max()) - sink->size) return false;
    const uint64_t need = sink->size + len;
    if (need > sink->capacity) {
        uint64_t cap = sink->capacity ? sink->capacity : kFirstCapacity;
        // Doubles until the data fits: with capacity 262144, size 262000 and len 1000, need is
        // 263000 and the capacity becomes 524288. The check before each doubling stops cap from
        // wrapping round and looping forever.
        while (cap < need) {
            if (cap > uint64_t(std::numeric_limits<int64_t>::max()) / 2) return false;
            cap *= 2;
        }
        // When realloc fails the old block is still allocated and sink->data still points to it,
        // so the owner of the sink can free it as usual.
        auto* grown = static_cast<uint8_t*>(std::realloc(sink->data, cap));
        if (!grown) return false;
        sink->data = grown;
        sink->capacity = cap;
    }
    std::memcpy(sink->data + sink->size, data, len);
    sink->size += len;
    return true;
}

// Writes the section header (id at 0, flags at 4, payload length at 8) and then the payload. The
// length counts the bytes as stored, so for a compressed section it is the packed size including
// its 4-byte prefix.
bool write_section_raw(BootStateSink* sink, uint32_t id, uint32_t flags, const void* data, uint64_t len) {
    uint8_t head[BOOT_STATE_SECTION_HEADER_BYTES];
    wr32(head, id);
    wr32(head + 4, flags);
    wr64(head + 8, len);
    return sink_write(sink, head, sizeof head) && sink_write(sink, data, len);
}

// Payloads of 256 bytes and more are compressed unless the sink is raw; the compressed form is kept
// whenever zlib succeeds, so a reader never has to guess.
bool write_section(BootStateSink* sink, uint32_t id, const void* data, uint64_t len) {
    if (!data && len) return false;
    // The upper limit exists because the uncompressed length is stored in a 32-bit prefix.
    if (!sink->raw && len >= BOOT_STATE_COMPRESS_MIN && len < (uint64_t(1) << 32)) {
        uLongf bound = compressBound(static_cast<uLong>(len));
        auto* packed = static_cast<uint8_t*>(std::malloc(bound + 4));
        if (packed) {
            // `bound` goes in as the room available and comes back as the real compressed size.
            // Level 1 is zlib's fastest. The stream starts 4 bytes in, leaving space for the
            // uncompressed length, and flag 1 marks this layout. If malloc or zlib fails, the
            // section is stored plain with flag 0 instead of failing the save.
            if (compress2(packed + 4, &bound, static_cast<const Bytef*>(data), static_cast<uLong>(len), 1) == Z_OK) {
                wr32(packed, static_cast<uint32_t>(len));
                const bool ok = write_section_raw(sink, id, 1, packed, uint64_t(bound) + 4);
                std::free(packed);
                return ok;
            }
            std::free(packed);
        }
    }
    return write_section_raw(sink, id, 0, data, len);
}

// A device blob produced into a temporary of the device's size (at least one byte is allocated).
template <typename Writer>
bool write_device(BootStateSink* sink, uint32_t id, uint32_t bytes, Writer writer) {
    // Zero-filled, so bytes that the writer leaves alone are the same in every snapshot. A size of
    // 0 still allocates one byte, because calloc(0) may return null and would look like a failure.
    auto* buf = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!buf) return false;
    const bool ok = writer(buf) && write_section(sink, id, buf, bytes);
    std::free(buf);
    return ok;
}

// Fills 131 words (524 bytes): gpr at 0, pc, hi and lo at 32 to 34, cop0 at 35, GTE data at 67 and
// GTE control at 99. These positions are the format, so moving one makes existing snapshots
// unreadable.
void write_cpu(const CPUState* cpu, uint8_t* out) {
    uint32_t w[131];
    std::memcpy(w, cpu->gpr, 32 * 4);
    w[32] = cpu->pc;
    w[33] = cpu->hi;
    w[34] = cpu->lo;
    std::memcpy(w + 35, cpu->cop0, 32 * 4);
    std::memcpy(w + 67, cpu->gte_data, 32 * 4);
    // Word 98 is GTE data register 31 (67 + 31), the leading-bit count of register 30. It is
    // computed here from register 30, replacing whatever the array held for it.
    w[98] = leading_sign_bits(cpu->gte_data[30]);
    std::memcpy(w + 99, cpu->gte_ctrl, 32 * 4);
    std::memcpy(out, w, sizeof w);
}

// Ready times are stored as cycles still to wait, not as absolute times: at cycle 1000 a gte_ready
// of 1007 is saved as 7, and one already past as 0. The 33 bytes of read_absorb fill offsets 8 to
// 40, which is why the single bytes start at 41. The record ends at byte 48.
void write_cpu_extras(const CPUState* cpu, uint8_t* out) {
    const uint64_t now = psx_cycle_count;
    wr32(out, cpu->gte_ready > now ? static_cast<uint32_t>(cpu->gte_ready - now) : 0);
    wr32(out + 4, cpu->muldiv_ready > now ? static_cast<uint32_t>(cpu->muldiv_ready - now) : 0);
    std::memcpy(out + 8, cpu->read_absorb, 33);
    out[41] = cpu->read_absorb_which;
    out[42] = cpu->read_fudge;
    out[43] = cpu->load_which;
    wr32(out + 44, cpu->load_absorb);
}

// Each quantity is grouped across the three timers rather than stored timer by timer: values at 0,
// modes at 6, targets at 18, toggles at 24, fractions at 36, 48 bytes in all. Timer 1's target,
// for example, sits at 20.
bool write_timer_section(BootStateSink* sink) {
    uint16_t values[3], targets[3];
    uint32_t modes[3], toggles[3], fractions[3];
    timers_get_snapshot(values, modes, targets, toggles, fractions);
    uint8_t out[BOOT_STATE_TIMER_BYTES];
    for (int i = 0; i < 3; ++i) {
        wr16(out + 2 * i, values[i]);
        wr32(out + 6 + 4 * i, modes[i]);
        wr16(out + 18 + 2 * i, targets[i]);
        wr32(out + 24 + 4 * i, toggles[i]);
        wr32(out + 36 + 4 * i, fractions[i]);
    }
    return write_section_raw(sink, SNAP_TIMERS, 0, out, sizeof out);
}

// Reads all 1024x512 16-bit pixels into a temporary. The mirror's pixels and the dirty rows are
// left alone, so a later raw save can still update the mirror from its own last sync. Just the two
// reported statistics change.
bool write_vram_section_full(BootStateSink* sink) {
    auto* vram = static_cast<uint16_t*>(std::malloc(BOOT_STATE_VRAM_BYTES));
    if (!vram) return false;
    gr_vram_transfer_out(0, 0, 1024, 512, vram);
    s_mirror.last_dirty_rows = 512;
    s_mirror.last_incremental = false;
    const bool ok = write_section(sink, SNAP_VRAM, vram, BOOT_STATE_VRAM_BYTES);
    std::free(vram);
    return ok;
}

// Brings the mirror up to date with VRAM and then clears the dirty rows, so the next set of dirty
// rows is relative to this mirror. The pixels must already be allocated; write_vram_section sees
// to that.
void sync_vram_mirror_for_save() {
    s_mirror.last_dirty_rows = static_cast<uint32_t>(gpu_vram_dirty_row_count());
    const uint16_t* vram = gpu_get_vram();
    // Without a directly readable VRAM array the whole picture is fetched through the transfer
    // call, whatever the dirty count says.
    if (!vram) {
        gr_vram_transfer_out(0, 0, 1024, 512, s_mirror.pixels);
        s_mirror.valid = true;
        s_mirror.last_dirty_rows = 512;
        s_mirror.last_incremental = false;
        gpu_vram_dirty_clear();
        return;
    }
    // Copying single rows is correct only on top of a valid mirror. With all 512 rows dirty, one
    // block copy does the same work.
    const bool incremental = s_mirror.last_dirty_rows < 512 && s_mirror.valid;
    if (!incremental) {
        std::memcpy(s_mirror.pixels, vram, BOOT_STATE_VRAM_BYTES);
        s_mirror.valid = true;
    } else if (s_mirror.last_dirty_rows) {
        const uint64_t* mask = gpu_vram_dirty_mask();
        for (int word = 0; word < 8; ++word)
            for (uint64_t bits = mask[word]; bits; bits &= bits - 1) {
                const int row = word * 64 + __builtin_ctzll(bits);
                std::memcpy(s_mirror.pixels + row * 1024, vram + row * 1024, 2048);
            }
    }
    s_mirror.last_incremental = incremental;
    // Optional self-check: reads the whole VRAM back and compares it with the mirror. On a
    // difference the read-back wins and the save is reported as a full one. If the check buffer
    // cannot be allocated, the check is skipped.
    if (gpu_vram_dirty_verify_enabled()) {
        if (auto* check = static_cast<uint16_t*>(std::malloc(BOOT_STATE_VRAM_BYTES))) {
            gr_vram_transfer_out(0, 0, 1024, 512, check);
            if (std::memcmp(check, s_mirror.pixels, BOOT_STATE_VRAM_BYTES) != 0) {
                std::fprintf(stderr, "quenvar: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                             s_mirror.last_dirty_rows, s_mirror.last_incremental ? 1 : 0);
                std::fflush(stderr);
                std::memcpy(s_mirror.pixels, check, BOOT_STATE_VRAM_BYTES);
                s_mirror.last_incremental = false;
                s_mirror.last_dirty_rows = 512;
            }
            std::free(check);
        }
    }
    gpu_vram_dirty_clear();
}

bool write_vram_section(BootStateSink* sink) {
    // The mirror is used for raw sinks alone, and needs dirty tracking and its allocation. If any
    // of these is lacking, the full path gives a section of the same content.
    if (!sink->raw || !gpu_vram_dirty_tracking() || !vram_mirror_ensure()) return write_vram_section_full(sink);
    sync_vram_mirror_for_save();
    return write_section(sink, SNAP_VRAM, s_mirror.pixels, BOOT_STATE_VRAM_BYTES);
}

// On success the caller owns *out_data and releases it with free. On failure both outputs stay
// null and zero, and the buffer is freed here.
int save_to_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data, size_t* out_len,
                   bool raw, size_t capacity) {
    if (!out_data || !out_len) return 0;
    *out_data = nullptr;
    *out_len = 0;
    BootStateSink sink{nullptr, static_cast<uint8_t*>(std::malloc(capacity)), 0, capacity, raw ? 1u : 0u};
    if (!sink.data) return 0;
    if (!boot_state_save_to(&sink, cpu, bios_checksum, entry_pc)) {
        // Frees through sink.data because sink_write may have moved the buffer since it was
        // allocated.
        std::free(sink.data);
        return 0;
    }
    *out_data = sink.data;
    *out_len = sink.size;
    return 1;
}

}  // namespace

namespace savestate_detail {
VramMirror& vram_mirror() { return s_mirror; }
// Allocates once and keeps the block for later saves. It does not set `valid`, since fresh memory
// holds no picture yet.
bool vram_mirror_ensure() {
    if (!s_mirror.pixels) s_mirror.pixels = static_cast<uint16_t*>(std::malloc(BOOT_STATE_VRAM_BYTES));
    return s_mirror.pixels != nullptr;
}
}  // namespace savestate_detail

extern "C" {

uint32_t boot_state_codegen_hash(void) { return PSX_BIOS_CODEGEN_HASH; }

// Combines the settings that change the memory layout into one header word. Toggling 8 MB RAM
// flips the BOOT_STATE_LAYOUT_8MB bits.
uint32_t boot_state_layout_word(void) {
    return psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? uint32_t(BOOT_STATE_LAYOUT_8MB) : 0u) ^
           BOOT_STATE_LAYOUT_BASE;
}

// Writes the snapshot front to back without seeking, returning 0 at the first failure. The caller
// then has to discard what the sink already holds.
int boot_state_save_to(BootStateSink* sink, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!sink || !cpu) return 0;
    const uint32_t mod_bytes = psx_mod_memory_snapshot_bytes();
    const bool scaled = psx_guest_cycle_scale_config() != 1;
    // The header comes first, so the count is settled before any section exists. It has to agree
    // with the writes below: adding a section means raising the fixed count or adding a term here
    // under the same condition as the write.
    const uint32_t sections = BOOT_STATE_FIXED_SECTIONS + (mod_bytes ? 1 : 0) + (scaled ? 1 : 0);

    // Done before the first section is built, so that CPU, devices and sound are all recorded at
    // the same point in guest time.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();

    uint8_t head[BOOT_STATE_HEADER_BYTES];
    const uint32_t fields[9] = {BOOT_STATE_MAGIC, BOOT_STATE_VERSION, bios_checksum, entry_pc,
                                boot_state_codegen_hash(), BOOT_STATE_ABI_TAG, BOOT_STATE_CODEGEN_VERSION,
                                sections, boot_state_layout_word()};
    for (int i = 0; i < 9; ++i) wr32(head + 4 * i, fields[i]);
    if (!sink_write(sink, head, sizeof head)) return 0;

    uint8_t cpu_words[BOOT_STATE_CPU_BYTES];
    write_cpu(cpu, cpu_words);
    if (!write_section(sink, SNAP_CPU, cpu_words, sizeof cpu_words)) return 0;
    if (!write_section(sink, SNAP_RAM, memory_get_ram_ptr(), memory_get_ram_bytes())) return 0;
    if (!write_section(sink, SNAP_SCRATCHPAD, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES)) return 0;
    if (mod_bytes && !write_device(sink, SNAP_MOD_MEMORY, mod_bytes, [](uint8_t* b) {
            psx_mod_memory_snapshot_write(b);
            return true;
        }))
        return 0;
    uint8_t irq[12];
    wr32(irq, i_stat);
    wr32(irq + 4, i_mask);
    wr32(irq + 8, interrupts_get_cycles_since_vblank());
    if (!write_section_raw(sink, SNAP_INTERRUPTS, 0, irq, sizeof irq)) return 0;
    if (!write_timer_section(sink)) return 0;
    // Flushed again so that psx_cycle_count includes any cycles batched since the first flush.
    psx_cyc_batch_flush();
    uint8_t clock[8];
    wr64(clock, psx_cycle_count);
    if (!write_section_raw(sink, SNAP_CLOCK, 0, clock, sizeof clock)) return 0;
    if (!write_device(sink, SNAP_GPU, gpu_snapshot_bytes(), [](uint8_t* b) { return gpu_snapshot_write(b) != 0; }))
        return 0;
    if (!write_vram_section(sink)) return 0;
    if (!write_device(sink, SNAP_SPU, spu_snapshot_bytes(), [](uint8_t* b) {
            spu_snapshot_write(b);
            return true;
        }))
        return 0;
    if (!write_section(sink, SNAP_SPU_RAM, spu_get_ram_ptr(), spu_get_ram_bytes())) return 0;
    if (!write_device(sink, SNAP_CDROM, cdrom_snapshot_bytes(),
                      [](uint8_t* b) { return cdrom_snapshot_write(b) != 0; }))
        return 0;
    if (!write_device(sink, SNAP_DMA, dma_snapshot_bytes(), [](uint8_t* b) {
            dma_snapshot_write(b);
            return true;
        }))
        return 0;
    if (!write_device(sink, SNAP_SIO, sio_snapshot_bytes(), [](uint8_t* b) {
            sio_snapshot_write(b);
            return true;
        }))
        return 0;
    if (!write_device(sink, SNAP_MDEC, mdec_snapshot_bytes(), [](uint8_t* b) {
            mdec_snapshot_write(b);
            return true;
        }))
        return 0;
    if (!write_section(sink, SNAP_ICACHE, g_psx_icache_tv, BOOT_STATE_ICACHE_BYTES)) return 0;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // Stores word i of the bitmap at byte 4 * i, fetching the words one at a time through the
    // accessor.
    if (!write_device(sink, SNAP_DIRTY_RAM, words * 4, [words](uint8_t* b) {
            for (uint32_t i = 0; i < words; ++i) wr32(b + 4 * i, dirty_ram_get_bitmap_word(i));
            return true;
        }))
        return 0;
    uint8_t started[4];
    wr32(started, fntrace_is_game_started() ? 1u : 0u);
    if (!write_section_raw(sink, SNAP_GAME_STARTED, 0, started, sizeof started)) return 0;
    if (!write_device(sink, SNAP_CD_AUDIO, spu_cd_snapshot_bytes(), [](uint8_t* b) {
            spu_cd_snapshot_write(b);
            return true;
        }))
        return 0;
    uint8_t extras[BOOT_STATE_CPU_EXTRAS_BYTES];
    // The remaining waits are measured against psx_cycle_count, the same counter stored in the
    // clock section. Nothing between the two may advance it, or the waits would no longer match
    // the saved clock.
    write_cpu_extras(cpu, extras);
    if (!write_section_raw(sink, SNAP_CPU_EXTRAS, 0, extras, sizeof extras)) return 0;
    // Uses the flag read at the start, so this section is present exactly when the header counted
    // it.
    if (scaled) {
        uint32_t frac = 0, open = 0, ram_open = 0;
        psx_guest_cycle_scale_snapshot(&frac, &open, &ram_open);
        uint8_t scale[12];
        wr32(scale, frac);
        wr32(scale + 4, open);
        wr32(scale + 8, ram_open);
        if (!write_section_raw(sink, SNAP_CYCLE_SCALE, 0, scale, sizeof scale)) return 0;
    }
    return 1;
}

int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
    if (!path || !cpu) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    BootStateSink sink{f, nullptr, 0, 0, 0};
    int ok = boot_state_save_to(&sink, cpu, bios_checksum, entry_pc);
    // Buffered bytes may reach the disk only in fclose, so an error there counts as a failed save.
    // The incomplete file is then removed.
    if (std::fclose(f) != 0) ok = 0;
    if (!ok) std::remove(path);
    return ok;
}

int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                           size_t* out_len) {
    return save_to_buffer(cpu, bios_checksum, entry_pc, out_data, out_len, false, kCompressedBufferCapacity);
}

int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                               size_t* out_len) {
    return save_to_buffer(cpu, bios_checksum, entry_pc, out_data, out_len, true, kRawBufferCapacity);
}

// Declared early because boot_state_set_capture takes its address.
static void boot_state_capture_now(CPUState* cpu);

// Arms a single capture, replacing any pending one. A null or empty path disarms it. The hook
// pointer is non-null only while a path is set.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
    s_capture.path[0] = 0;
    if (path) {
        std::strncpy(s_capture.path, path, BOOT_STATE_CAPTURE_PATH_MAX);
        // strncpy adds no terminator when the path fills all BOOT_STATE_CAPTURE_PATH_MAX bytes.
        s_capture.path[BOOT_STATE_CAPTURE_PATH_MAX] = 0;
    }
    s_capture.bios_checksum = bios_checksum;
    s_capture.entry_pc = entry_pc;
    g_boot_state_capture_impl = s_capture.path[0] ? boot_state_capture_now : nullptr;
}

// Disarms before saving, so a further hook call during or after the save does not capture again.
// The path is copied to the stack first because clearing s_capture.path would otherwise lose it.
static void boot_state_capture_now(CPUState* cpu) {
    g_boot_state_capture_impl = nullptr;
    if (!s_capture.path[0]) return;
    char path[BOOT_STATE_CAPTURE_PATH_MAX + 1];
    std::memcpy(path, s_capture.path, sizeof path);
    s_capture.path[0] = 0;
    boot_state_save(cpu, s_capture.bios_checksum, s_capture.entry_pc, path);  // removes the file on failure
}

// Forces the next mirror sync to copy every row, for when VRAM may have changed without being
// tracked. The allocation is kept.
void boot_state_vram_mirror_reset(void) {
    s_mirror.valid = false;
    s_mirror.last_dirty_rows = 512;
    s_mirror.last_incremental = false;
}
// Read this together with the incremental flag: after a reset, a sync with 3 dirty rows reports 3
// here although the whole VRAM was copied, and the flag is 0.
uint32_t boot_state_last_vram_dirty_rows(void) { return s_mirror.last_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_mirror.last_incremental ? 1 : 0; }

// Milliseconds from an arbitrary starting point, so only differences mean anything. 2 s and
// 500,000,000 ns give 2500.0.
double boot_state_mono_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

}  // extern "C"
