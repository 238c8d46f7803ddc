// Whole machine-state snapshots (save-state slot files, rewind and backup buffers) loaded into the
// machine the savestate tests boot. Each input starts from the same running machine; then
//   - check and load must agree, and a refusal must say why;
//   - a refused load (buffer, or file for some inputs) must leave the CPU record, VRAM and every
//     section exactly as before;
//   - an accepted load without a usable resume PC gets the raw backup back, as a slot load does, and
//     the machine must be as before; with one, the machine runs two frames.
// The mutator takes the snapshot apart, inflates the section it changes and packs it again, so that
// the changes reach the device readers instead of dying in zlib; it also reorders, drops, repeats and
// renames sections and bends the section headers.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "fuzz_machine.h"
#include "fuzz_support.h"
#include "gpu/vram_dirty.h"
#include "savestate/snapshot/resume_pc.h"
#include "savestate/snapshot/snapshot.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using fuzz_machine::kBios;
using fuzz_machine::kEntry;

uint32_t u32_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t u64_at(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

[[noreturn]] void fault(const char* what, const char* detail = "") {
    std::fprintf(stderr, "fuzz_boot_state: FAULT: %s %s\n", what, detail);
    std::fflush(stderr);
    std::abort();
}

// ---- the machine -------------------------------------------------------------------------------

CPUState& cpu() {
    static CPUState c{};
    return c;
}

std::vector<uint8_t> raw_snapshot() {
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(&cpu(), kBios, kEntry, &data, &len)) fault("raw snapshot failed");
    std::vector<uint8_t> out(data, data + len);
    std::free(data);
    return out;
}

// The running machine every input starts from: booted, 20 frames of the shell. VRAM rows are tracked
// as for rewind, so that a raw snapshot copies only the changed rows; VRAM itself is compared apart.
const std::vector<uint8_t>& base() {
    static const std::vector<uint8_t> b = [] {
        if (!boot_machine(cpu())) fault("boot failed");
        fuzz_machine::run_frames(cpu(), 20);
        gpu_vram_dirty_set_tracking(1);
        return raw_snapshot();
    }();
    return b;
}

std::vector<uint16_t> vram() {
    const uint16_t* v = gpu_get_vram();
    if (!v) fault("no VRAM to compare");
    return std::vector<uint16_t>(v, v + BOOT_STATE_VRAM_BYTES / 2);
}

void resync() {
    psx_cycles_resync_after_restore(&cpu());
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
}

// Names the first section where two raw snapshots of this machine differ, or the first byte of the
// CPU record that differs from `cpu_before` (when given), or VRAM.
void compare(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, const CPUState* cpu_before,
             const std::vector<uint16_t>& vram_before, const char* path) {
    if (std::memcmp(vram_before.data(), gpu_get_vram(), BOOT_STATE_VRAM_BYTES) != 0) {
        char where[64];
        std::snprintf(where, sizeof where, "(%s: VRAM)", path);
        fault("a refused load changed the machine", where);
    }
    if (cpu_before && std::memcmp(cpu_before, &cpu(), sizeof(CPUState)) != 0) {
        const auto* a = reinterpret_cast<const uint8_t*>(cpu_before);
        const auto* b = reinterpret_cast<const uint8_t*>(&cpu());
        size_t off = 0;
        while (a[off] == b[off]) ++off;
        char where[64];
        std::snprintf(where, sizeof where, "(%s: CPU record byte 0x%zX)", path, off);
        fault("a refused load changed the machine", where);
    }
    if (before == after) return;
    char where[96];
    std::snprintf(where, sizeof where, "(%s: sizes %zu/%zu)", path, before.size(), after.size());
    size_t off = BOOT_STATE_HEADER_BYTES;
    while (off + BOOT_STATE_SECTION_HEADER_BYTES <= before.size() && off + BOOT_STATE_SECTION_HEADER_BYTES <= after.size()) {
        const uint64_t len = u64_at(before.data() + off + 8);
        const size_t end = off + BOOT_STATE_SECTION_HEADER_BYTES + size_t(len);
        if (end > before.size() || end > after.size() ||
            std::memcmp(before.data() + off, after.data() + off, end - off) != 0) {
            size_t at = off;
            while (at < end && at < after.size() && before[at] == after[at]) ++at;
            std::snprintf(where, sizeof where, "(%s: section %u, byte %zu of it)", path, u32_at(before.data() + off),
                          at - off - BOOT_STATE_SECTION_HEADER_BYTES);
            break;
        }
        off = end;
    }
    fault("a refused load changed the machine", where);
}

// ---- the mutator -------------------------------------------------------------------------------

struct Sec {
    uint32_t id, flags;
    std::vector<uint8_t> stored;  // as in the file (flags 1: raw length, then the zlib stream)
};

bool split(const uint8_t* data, size_t size, std::vector<uint8_t>& header, std::vector<Sec>& out) {
    if (size < BOOT_STATE_HEADER_BYTES) return false;
    header.assign(data, data + BOOT_STATE_HEADER_BYTES);
    size_t off = BOOT_STATE_HEADER_BYTES;
    while (size - off >= BOOT_STATE_SECTION_HEADER_BYTES) {
        const uint64_t len = u64_at(data + off + 8);
        if (len > size - off - BOOT_STATE_SECTION_HEADER_BYTES) break;
        const uint8_t* p = data + off + BOOT_STATE_SECTION_HEADER_BYTES;
        out.push_back({u32_at(data + off), u32_at(data + off + 4), std::vector<uint8_t>(p, p + len)});
        off += BOOT_STATE_SECTION_HEADER_BYTES + size_t(len);
    }
    return !out.empty();
}

std::vector<uint8_t> join(const std::vector<uint8_t>& header, const std::vector<Sec>& secs, bool fix_count) {
    std::vector<uint8_t> out = header;
    if (fix_count) put32(out.data() + 28, uint32_t(secs.size()));
    for (const Sec& s : secs) {
        uint8_t head[BOOT_STATE_SECTION_HEADER_BYTES];
        put32(head, s.id);
        put32(head + 4, s.flags);
        put64(head + 8, s.stored.size());
        out.insert(out.end(), head, head + sizeof head);
        out.insert(out.end(), s.stored.begin(), s.stored.end());
    }
    return out;
}

bool inflate(const Sec& s, std::vector<uint8_t>& out) {
    if (s.flags != 1 || s.stored.size() < 4) return false;
    const uint32_t raw = u32_at(s.stored.data());
    if (raw == 0 || raw > (16u << 20)) return false;
    out.resize(raw);
    uLongf got = raw;
    return uncompress(out.data(), &got, s.stored.data() + 4, uLong(s.stored.size() - 4)) == Z_OK && got == raw;
}

void pack(Sec& s, const std::vector<uint8_t>& payload, bool compress) {
    if (compress) {
        uLongf bound = compressBound(uLong(payload.size()));
        std::vector<uint8_t> z(bound + 4);
        if (compress2(z.data() + 4, &bound, payload.data(), uLong(payload.size()), 1) == Z_OK) {
            put32(z.data(), uint32_t(payload.size()));
            z.resize(bound + 4);
            s.flags = 1;
            s.stored = std::move(z);
            return;
        }
    }
    s.flags = 0;
    s.stored = payload;
}

// Fixed-layout device sections are where the indices, counts and lengths are: they get most turns.
uint32_t weight(uint32_t id) {
    switch (id) {
        case SNAP_RAM: case SNAP_VRAM: case SNAP_SPU_RAM: return 1;
        case SNAP_ICACHE: case SNAP_DIRTY_RAM: return 2;
        default: return 8;
    }
}

const uint32_t kInteresting[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 32, 33, 64, 512, 1024, 4096};

void poke(std::vector<uint8_t>& p, std::minstd_rand& rng) {
    if (p.empty()) return;
    const uint32_t width = 1u << (rng() % 3);
    if (p.size() < width) return;
    const size_t at = (rng() % ((p.size() - width) / width + 1)) * width;
    uint32_t v = kInteresting[rng() % std::size(kInteresting)];
    if (rng() % 4 == 0) v = uint32_t(rng());
    if (rng() % 4 == 0) {  // nudge what is there
        uint32_t cur = 0;
        std::memcpy(&cur, p.data() + at, width);
        v = cur + uint32_t(int32_t(rng() % 33) - 16);
    }
    std::memcpy(p.data() + at, &v, width);
}

void mutate_payload(std::vector<uint8_t>& p, std::minstd_rand& rng) {
    const uint32_t how = rng() % 8;
    if (how < 4) {
        for (uint32_t i = 0, n = 1 + rng() % 4; i < n; ++i) poke(p, rng);
    } else if (p.size() > 4096 || how < 6) {
        // Same length: a window of the payload goes through libFuzzer's own byte mutations.
        if (p.empty()) return;
        const size_t window = std::min<size_t>(p.size(), 64);
        const size_t at = rng() % (p.size() - window + 1);
        std::vector<uint8_t> w(p.begin() + at, p.begin() + at + window);
        const size_t got = LLVMFuzzerMutate(w.data(), w.size(), w.size());
        std::copy(w.begin(), w.begin() + got, p.begin() + at);
    } else {
        const size_t old = p.size();
        p.resize(old + 64);
        p.resize(LLVMFuzzerMutate(p.data(), old, p.size()));
    }
}

size_t mutate(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand rng(seed);
    std::vector<uint8_t> header;
    std::vector<Sec> secs;
    if (rng() % 16 == 0 || !split(data, size, header, secs)) return LLVMFuzzerMutate(data, size, max_size);
    bool fix_count = true;
    const uint32_t op = rng() % 20;
    if (op < 13) {
        uint32_t total = 0;
        for (const Sec& s : secs) total += weight(s.id);
        uint32_t pick = rng() % total;
        size_t i = 0;
        while (pick >= weight(secs[i].id)) pick -= weight(secs[i++].id);
        Sec& s = secs[i];
        std::vector<uint8_t> payload;
        const bool packed = inflate(s, payload);
        if (!packed) payload = s.stored;
        mutate_payload(payload, rng);
        if (packed) {
            pack(s, payload, rng() % 8 != 0);
            if (s.flags == 1 && rng() % 32 == 0) put32(s.stored.data(), u32_at(s.stored.data()) + 4);
        } else {
            s.stored = payload;
            if (payload.size() >= 256 && rng() % 8 == 0) pack(s, payload, true);
        }
    } else if (op == 13) {
        secs.erase(secs.begin() + rng() % secs.size());
    } else if (op == 14) {
        secs.push_back(secs[rng() % secs.size()]);
        std::swap(secs.back(), secs[rng() % secs.size()]);
    } else if (op == 15) {
        std::swap(secs[rng() % secs.size()], secs[rng() % secs.size()]);
    } else if (op == 16) {
        secs[rng() % secs.size()].id = rng() % 24;
    } else if (op == 17) {
        secs[rng() % secs.size()].flags = rng() % 3;
    } else if (op == 18) {
        // The header: another version, count or layout, a field of a neighbouring build.
        const uint32_t field = rng() % 9;
        if (field == 1) {
            put32(header.data() + 4, BOOT_STATE_MIN_VERSION - 1 + rng() % 4);
        } else if (field == 7) {
            put32(header.data() + 28, uint32_t(secs.size()) + uint32_t(int32_t(rng() % 5) - 2));
            fix_count = false;
        } else {
            put32(header.data() + 4 * field, u32_at(header.data() + 4 * field) ^ (1u << (rng() % 32)));
        }
    } else {
        // Bytes cut from the end, or a section header whose length runs past it.
        std::vector<uint8_t> out = join(header, secs, true);
        if (rng() % 2) {
            out.resize(out.size() - std::min<size_t>(out.size(), 1 + rng() % 64));
        } else {
            size_t off = BOOT_STATE_HEADER_BYTES;
            for (size_t i = 0, n = rng() % secs.size(); i < n; ++i) off += BOOT_STATE_SECTION_HEADER_BYTES + secs[i].stored.size();
            put64(out.data() + off + 8, u64_at(out.data() + off + 8) + 1 + rng() % 8);
        }
        if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
        std::memcpy(data, out.data(), out.size());
        return out.size();
    }
    const std::vector<uint8_t> out = join(header, secs, fix_count);
    if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)base();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    return mutate(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The machine is put back to the base state only when the last input changed it: a refused load
    // is checked to leave it as it was.
    static bool at_base = false;
    static std::vector<uint8_t> before;
    static std::vector<uint16_t> vram_before;
    if (!at_base) {
        const std::vector<uint8_t>& start = base();
        if (!boot_state_load_buffer(start.data(), start.size(), kBios, kEntry, &cpu()))
            fault("the base state did not load", boot_state_last_load_error());
        resync();
        before = raw_snapshot();
        vram_before = vram();
        at_base = true;
    }
    const CPUState cpu_before = cpu();

    char text[BOOT_STATE_CHECK_TEXT_BYTES];
    const int checked = boot_state_check_buffer(data, size, kBios, kEntry, text, sizeof text);
    if (!checked && !text[0]) fault("check refused without a reason");
    const int loaded = boot_state_load_buffer(data, size, kBios, kEntry, &cpu());
    if (loaded && !checked) fault("load accepted what check refused", text);
    if (!loaded) {
        if (!boot_state_last_load_error()[0]) fault("a refused load without a reason");
        compare(before, raw_snapshot(), &cpu_before, vram_before, "buffer");
        // The file form for a quarter of the inputs (chosen by their bytes, so that a run repeats).
        if (size && (data[size / 2] & 3) == 0) {
            const std::string path = fuzz_support::write_file("slot.pst", data, size);
            const int from_file = boot_state_load(path.c_str(), kBios, kEntry, &cpu());
            std::remove(path.c_str());
            if (from_file) fault("a file load accepted what a buffer load refused");
            compare(before, raw_snapshot(), &cpu_before, vram_before, "file");
        }
        return 0;
    }
    at_base = false;
    if (!savestate_detail::resume_pc_usable(cpu().pc)) {
        // What a slot load does then: its raw backup goes back, and the machine is as it was (the
        // record's past deadlines come back as "now", so only the sections are compared).
        if (!boot_state_load_buffer(before.data(), before.size(), kBios, kEntry, &cpu()))
            fault("the backup did not load", boot_state_last_load_error());
        compare(before, raw_snapshot(), nullptr, vram_before, "backup");
        return 0;
    }
    resync();
    fuzz_machine::run_frames(cpu(), 2);
    return 0;
}
