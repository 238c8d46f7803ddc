// Mod arena snapshots: the section (any length) over both arenas in use. A refused section leaves
// the arenas and their used sizes as they were; an accepted one is written back byte for byte by
// the writer, and the guest's and the host's accesses at the edges of what it restored stay inside
// the arenas.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "savestate/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kModBase = 0x1F000000u, kDmaBase = 0x00800000u;
constexpr size_t kCompared = 1u << 20;  // how much of each arena a refusal is checked against

[[noreturn]] void fail(const char* what) { fuzz_support::fail("fuzz_mod_memory_snapshot", what); }

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(psx_mod_memory_snapshot_bytes());
    if (!b.empty()) psx_mod_memory_snapshot_write(b.data());
    return b;
}

void touch_edges(uint32_t base, uint32_t used) {
    for (uint32_t off : {0u, used / 2, used >= 4 ? used - 4 : 0u, used, used + 4}) {
        (void)psx_read_word(base + off);
        (void)psx_read_half(base + off + 2);
        (void)psx_read_byte(base + off + 3);
        uint32_t v;
        (void)psx_peek_word(base + off, &v);
    }
    if (used >= 4) {
        psx_host_write_word(base + used - 4, 0xC0DEF00Du);
        if (psx_read_word(base + used - 4) != 0xC0DEF00Du) fail("a host store inside the arena was lost");
    }
    psx_host_write_word(base + used, 0x12345678u);  // past what is in use
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 + (1u << 16)) return 0;
    for (uint32_t i = 0; i < 4096; ++i) g_mod_memory[i] = uint8_t(i * 3);
    for (uint32_t i = 0; i < 256; ++i) g_mod_gpu_dma_memory[i] = uint8_t(i ^ 0x5A);
    mod_memory_used = 4096;
    mod_gpu_dma_memory_used = 256;
    static std::vector<uint8_t> mod_before(kCompared), dma_before(kCompared);
    std::memcpy(mod_before.data(), g_mod_memory, kCompared);
    std::memcpy(dma_before.data(), g_mod_gpu_dma_memory, kCompared);
    const std::vector<uint8_t> before = snap();
    const int valid = psx_mod_memory_snapshot_validate(data, uint32_t(size));
    if (!psx_mod_memory_snapshot_read(data, uint32_t(size))) {
        if (valid) fail("a section that validates was refused");
        if (snap() != before || mod_memory_used != 4096 || mod_gpu_dma_memory_used != 256 ||
            std::memcmp(mod_before.data(), g_mod_memory, kCompared) != 0 ||
            std::memcmp(dma_before.data(), g_mod_gpu_dma_memory, kCompared) != 0)
            fail("a refused section changed the arenas");
        return 0;
    }
    if (!valid) fail("a section that does not validate was read");
    const std::vector<uint8_t> after = snap();
    const bool empty = mod_memory_used == 0 && mod_gpu_dma_memory_used == 0;
    if (!empty && (after.size() != size || std::memcmp(after.data(), data, size) != 0))
        fail("the writer does not write back what was read");
    touch_edges(kModBase, mod_memory_used);
    touch_edges(kDmaBase, mod_gpu_dma_memory_used);
    const std::vector<uint8_t> again = snap();
    if (!again.empty() && !psx_mod_memory_snapshot_read(again.data(), uint32_t(again.size())))
        fail("the writer's section was refused");
    mod_memory_used = mod_gpu_dma_memory_used = 0;
    return 0;
}
