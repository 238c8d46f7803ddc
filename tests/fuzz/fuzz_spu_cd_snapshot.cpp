// The SPU's CD-audio ring as its own snapshot section, loaded over a ring that holds frames. A refused
// section leaves the ring as it was; an accepted one is drained by the mix with CD audio on, filled
// again past its end as the CD-ROM controller fills it, and what the writer then writes must load again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/timing/clock.h"
#include "spu/spu.h"
#include "spu/spu_cd_audio.h"
#include "fuzz_spu.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kBase = 0x1F801C00u;

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(b.data());
    return b;
}

SpuCdRingStats stats() {
    SpuCdRingStats s;
    spu_cd_ring_stats(&s);
    return s;
}

[[noreturn]] void fail(const char* what) { fuzz_support::fail("fuzz_spu_cd_snapshot", what); }

void frames(uint32_t n) { fuzz_support::spu_frames(n); }

std::vector<int16_t> pcm(uint32_t n, int16_t step) {
    std::vector<int16_t> f(2 * size_t(n));
    for (size_t i = 0; i < f.size(); ++i) f[i] = int16_t(int32_t(i) * step);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 + 4 * size_t(SPU_CD_RING_FRAMES) + 16) return 0;
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();
    spu_write(kBase + 0x1AA, 0x8001);  // on, CD audio in
    spu_write(kBase + 0x1B0, 0x7FFF);
    spu_write(kBase + 0x1B2, 0x4000);
    spu_write(kBase + 0x180, 0x3FFF);
    spu_write(kBase + 0x182, 0x3FFF);
    const std::vector<int16_t> first = pcm(3000, 7);
    spu_cd_audio_push(first.data(), 3000);
    frames(1000);
    const std::vector<uint8_t> before = snap();
    const SpuCdRingStats before_stats = stats();
    if (!spu_cd_snapshot_read(data, uint32_t(size))) {
        const SpuCdRingStats s = stats();
        if (snap() != before || s.queued != before_stats.queued || s.pushed != before_stats.pushed)
            fail("a refused section changed the ring");
        return 0;
    }
    if (stats().queued != (size - 4) / 4) fail("the ring does not hold the section's frames");
    frames(700);
    const std::vector<int16_t> more = pcm(SPU_CD_RING_FRAMES / 2 + 123, -3);
    spu_cd_audio_push(more.data(), int32_t(more.size() / 2));  // past the ring's end when it was half full
    frames(2500);
    if (stats().queued > SPU_CD_RING_FRAMES) fail("the ring holds more than it can");
    const std::vector<uint8_t> after = snap();
    if (!spu_cd_snapshot_read(after.data(), uint32_t(after.size()))) fail("the writer's section was refused");
    return 0;
}
