// The bus guards of a render pass: which device registers a pass may read, and what becomes of each
// guest store (applied to RAM or the scratchpad, which the rollback puts back; let through to the GPU,
// interrupt and DMA registers a render path needs; or dropped and counted by class).
#include "core/bus/io_decode.h"
#include "render_gl/passes/txn.h"
#include "render_gl/passes/txn_internal.h"

namespace {

enum DropClass { DROP_SPU = 0, DROP_CD = 1, DROP_TIMER = 2, DROP_DMA = 3, DROP_GPU = 4, DROP_OTHER = 5 };

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// -1: let the store through to the device; else the class it is dropped under.
int io_class(uint32_t p, uint32_t value, uint32_t width) {
    if (p == 0x1F801810u) return width == 4 ? -1 : DROP_GPU;
    if (p == 0x1F801814u) {
        const uint32_t cmd = value >> 24;
        return width == 4 && (cmd == 0x04u || cmd == 0x10u) ? -1 : DROP_GPU;
    }
    if (in(p, 0x1F801810u, 0x1F801817u)) return DROP_GPU;
    if (in(p, 0x1F801070u, 0x1F801077u)) return -1;
    if (in(p, 0x1F8010F0u, 0x1F8010F7u) || in(p, 0x1F8010A0u, 0x1F8010AFu) || in(p, 0x1F8010E0u, 0x1F8010EFu)) return -1;
    if (in(p, 0x1F801080u, 0x1F8010FFu)) return DROP_DMA;
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) return DROP_SPU;
    if (in(p, 0x1F801800u, 0x1F801803u)) return DROP_CD;
    if (in(p, 0x1F801100u, 0x1F80112Fu)) return DROP_TIMER;
    return DROP_OTHER;
}

}  // namespace

namespace glr {

bool txn_read_refused(uint32_t p) {
    return in(p, 0x1F801040u, 0x1F80105Fu) || in(p, 0x1F801800u, 0x1F801803u) || in(p, 0x1F801820u, 0x1F801827u) ||
           in(p, 0x1F801C00u, 0x1F801FFFu);
}

int txn_store(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, uint32_t width) {
    if (address > 0xBFFFFFFFu) return DROP_OTHER;
    if (target && target->isolated) return -1;
    uint32_t p = address & 0x1FFFFFFFu;
    if (p < 0x00800000u && target && target->ram_size) p &= target->ram_size - 1;
    if (target && target->ram && p < target->ram_size) {
        for (uint32_t k = 0; k < width && p + k < target->ram_size; ++k) target->ram[p + k] = uint8_t(value >> (8 * k));
        return -1;
    }
    if (p < 0x1F800000u) return DROP_OTHER;
    if (target && target->scratchpad && p < 0x1F800000u + target->scratchpad_size) {
        const uint32_t off = p - 0x1F800000u;
        for (uint32_t k = 0; k < width && off + k < target->scratchpad_size; ++k)
            target->scratchpad[off + k] = uint8_t(value >> (8 * k));
        return -1;
    }
    if (!in(p, 0x1F801000u, 0x1F803FFFu)) return DROP_OTHER;
    const int cls = io_class(p, value, width);
    if (cls < 0 && target && target->mmio_write) target->mmio_write(p, value, width);
    return cls;
}

}  // namespace glr

extern "C" {

int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width) {
    return io_class(address & 0x1FFFFFFFu, value, width);
}

}  // extern "C"
