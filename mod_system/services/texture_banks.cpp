// Texture banks and texture-packet arenas. Banks are filled once and never freed; the OpenGL render
// thread reads them, so a slot's pixels are published with a release store after width and height.
#include "mod_system/services/texture_banks.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "mod_system/services/guest_memory.h"

// Stores 16-bit texture banks defined by plugins and recognises textured-triangle packets that
// name a bank. Definitions are serialised by a lock, while lookups read a slot without one and may
// run the resolver to fill it on demand. Packet arenas come from the GPU-DMA allocator and are
// remembered, because a packet's spare bytes and precision trailer count only when its address
// lies in such an arena. A bank number read from a packet can then be looked up for its pixels.
extern "C" int psx_mod_host_output_scope(void);

namespace {

constexpr uint32_t kBankSlots = 65536;
// 256 MiB of pixel data over all banks together. As banks are never freed, this budget is not
// given back.
constexpr uint64_t kBankByteLimit = 0x10000000u;
constexpr int kMaxArenas = 16;
constexpr uint32_t kPacketBytes = 36;
// The 36 packet bytes, a 4-byte tag, three weights (12 bytes) and six positions (24 bytes) make
// 76.
constexpr uint32_t kTrailerEnd = 76;
constexpr uint32_t kTrailerTag = 0x48545031u;  // "1PTH"

struct BankSlot {
    // Null means undefined. Once set, the pointer, width and height must not change, because
    // readers hold them without a lock.
    std::atomic<const uint16_t*> pixels{nullptr};
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Arena {
    uint32_t start;
    uint32_t length;
};

struct Banks {
    BankSlot slots[kBankSlots];
    std::mutex define_lock;  // a resolver may run on the render thread while a plugin defines banks
    uint64_t bytes = 0;
    std::atomic<ModTextureBankResolver> resolver{nullptr};
    std::atomic<bool> resolving{false};
    std::atomic<int> batching{0};
    Arena arenas[kMaxArenas] = {};
    int arena_count = 0;
};

Banks& banks() {
    static Banks* b = new Banks();  // lives for the process; the render thread may read it at exit
    return *b;
}

// min_length is the smallest arena considered; tail is how many bytes must fit from source on.
// tail must not exceed min_length, or the subtraction would wrap. An arena of 100 bytes with a
// tail of 36 accepts offsets up to 64. The mask makes cached and uncached addresses compare alike.
const Arena* arena_holding(uint32_t source, uint32_t min_length, uint32_t tail) {
    const Banks& b = banks();
    const uint32_t s = source & 0x1FFFFFFFu;
    for (int i = 0; i < b.arena_count; ++i) {
        const Arena& a = b.arenas[i];
        if (a.length < min_length || s < a.start) continue;
        if (s - a.start <= a.length - tail) return &a;
    }
    return nullptr;
}

float word_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace

extern "C" {

int psx_mod_set_texture_bank_batching(int enabled) {
    banks().batching.store(enabled != 0 ? 1 : 0);
    return enabled != 0 ? 1 : 0;
}

int mod_texture_bank_batchable(int bank_selected, int mask_checking, int batch_mode) {
    return bank_selected != 0 && mask_checking == 0 && banks().batching.load() != 0 &&
                   (batch_mode == 0 || batch_mode == 1 || batch_mode == 3)
               ? 1
               : 0;
}

void psx_mod_set_texture_bank_resolver(ModTextureBankResolver resolver) { banks().resolver.store(resolver); }

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t* pixels) {
    // Only the low 16 bits pick the slot, so 5 and 0x10005 share one. Slot 0 stays reserved for
    // "no bank".
    if (height == 0 || height > 512 || width == 0 || width > 1024 || (bank & 0xFFFFu) == 0 || !pixels) return 0;
    Banks& b = banks();
    BankSlot& slot = b.slots[bank & 0xFFFFu];
    const size_t len = size_t(width) * height * 2;
    std::lock_guard<std::mutex> lock(b.define_lock);
    // Defining a bank again with the same size and pixels succeeds; different content is refused,
    // since a reader may already be using the old pixels.
    if (const uint16_t* have = slot.pixels.load(std::memory_order_acquire))
        return slot.width == width && slot.height == height && std::memcmp(have, pixels, len) == 0 ? 1 : 0;
    if (b.bytes + len > kBankByteLimit) return 0;
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[len / 2]);
    if (!copy) return 0;
    std::memcpy(copy.get(), pixels, len);
    slot.width = width;
    slot.height = height;
    // The slot takes ownership of the copy. Width and height must be written before this store: a
    // reader that sees the pointer then sees them as well.
    slot.pixels.store(copy.release(), std::memory_order_release);
    b.bytes += len;
    return 1;
}

const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height) {
    if (bank == 0 || !width || !height) return nullptr;
    Banks& b = banks();
    BankSlot& slot = b.slots[bank & 0xFFFFu];
    const uint16_t* px = slot.pixels.load(std::memory_order_acquire);
    if (!px) {
        const ModTextureBankResolver resolve = b.resolver.load();
        bool idle = false;
        // One resolver call runs at a time. A lookup made from inside the resolver, or by another
        // thread meanwhile, returns null for a missing bank instead of recursing or waiting.
        if (resolve && b.resolving.compare_exchange_strong(idle, true)) {
            int w = 0, h = 0;
            resolve(bank, &w, &h);
            b.resolving.store(false);
            // The resolver's own sizes are ignored; what counts is whether it defined the bank, so
            // the slot is read again.
            px = slot.pixels.load(std::memory_order_acquire);
        }
    }
    *width = px ? int(slot.width) : 0;
    *height = px ? int(slot.height) : 0;
    return px;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t len, uint32_t align) {
    Banks& b = banks();
    // The arena count is checked before allocating, because the bump allocator can't take memory
    // back.
    if (psx_mod_host_output_scope() || len < 40 || b.arena_count >= kMaxArenas) return 0;
    const uint32_t addr = psx_mod_gpu_dma_memory_alloc(len, align);
    if (addr == 0) return 0;
    b.arenas[b.arena_count++] = {addr & 0x1FFFFFFFu, len};
    return addr;
}

// Accepts only nine-word packets with command 0x34 to 0x37, the shaded textured triangles. Top
// bytes 0x05 in word 3 and 0x01 in word 6 give bank 0x0105; 0 means no bank.
uint32_t mod_texture_packet_bank(uint32_t source_addr, const uint32_t* words, int word_count) {
    if (word_count != 9 || !words || (words[0] & 0xFC000000u) != 0x34000000u) return 0;
    if (!arena_holding(source_addr, kPacketBytes, kPacketBytes)) return 0;
    // Byte 15 is the top byte of word 3, byte 27 the top byte of word 6: the colour words' spare bytes.
    return (words[3] >> 24) | ((words[6] >> 24) << 8);
}

// The outputs are filled while the trailer is checked, so after a 0 they may hold part of it and
// must not be used.
int mod_texture_packet_precision(uint32_t source_addr, float* weights3, float* positions6) {
    if (!weights3 || !positions6 || !arena_holding(source_addr, 80, kTrailerEnd)) return 0;
    const uint32_t trailer = source_addr + kPacketBytes;
    if (psx_mod_read_word(trailer) != kTrailerTag) return 0;
    for (int i = 0; i < 3; ++i) {
        const float w = word_float(psx_mod_read_word(trailer + 4 + 4 * i));
        // Weights must lie above 0 and up to 1; NaN and infinity are refused as well.
        if (!std::isfinite(w) || !(w > 0.0f) || w > 1.0f) return 0;
        weights3[i] = w;
    }
    for (int i = 0; i < 6; ++i) {
        const float p = word_float(psx_mod_read_word(trailer + 16 + 4 * i));
        if (!std::isfinite(p) || std::fabs(p) > 2048.0f) return 0;
        positions6[i] = p;
    }
    return 1;
}

}  // extern "C"
