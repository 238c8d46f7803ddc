// DMA controller snapshots: the 253-byte section, then guest time for the restored transfers and the
// GPU linked-list walk to run in, over zeroed RAM and devices that are always ready.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/dma/dma.h"

namespace {

int ready() { return 1; }
void take(uint32_t) {}
uint32_t give() { return 0; }
uint32_t take_words(const uint32_t*, uint32_t count) { return count; }
void note(uint32_t) {}
void note_end(uint32_t, uint32_t) {}
uint32_t sector_words() { return 512; }
int32_t no_lba() { return -1; }

const DmaDeviceOps kDevices = {ready,  ready, take,    take_words, give, note,   note_end, note,
                               note_end, ready, give,  sector_words, no_lba, take, give};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size != DMA_SNAPSHOT_BYTES) return 0;
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_2MB);
    dma_set_device_ops(&kDevices);
    dma_init();
    if (!dma_snapshot_read(data, uint32_t(size))) return 0;
    for (int i = 0; i < 64; ++i) dma_advance(4096);
    return 0;
}
