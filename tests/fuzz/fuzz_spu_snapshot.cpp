// SPU snapshots: the section (any of its four lengths, or any other length, which must be refused)
// over an SPU that is playing. A refused section leaves the SPU as it was; an accepted one plays on
// the way a game drives it (key-on and key-off, the transfer port and DMA, register reads, CD input,
// a few thousand output frames, with and without the shadow tap), and what the writer then writes
// must load again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "spu/spu.h"
#include "spu/spu_shadow.h"
#include "fuzz_spu.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kBase = 0x1F801C00u;

void w(uint32_t off, uint16_t v) { spu_write(kBase + off, v); }

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(spu_snapshot_bytes());
    spu_snapshot_write(b.data());
    return b;
}

[[noreturn]] void fail(const char* what) { fuzz_support::fail("fuzz_spu_snapshot", what); }

void frames(uint32_t n) { fuzz_support::spu_frames(n); }

// Voices 0-3 looping ADPCM from SPU RAM, voice 4 from sample bank 3, a private voice, reverb on.
void start_playing() {
    psx_cycle_count = 0;
    i_stat = 0;
    spu_init();
    spu_catch_up();
    std::vector<uint8_t> bank(64, 0x35);
    bank[1] = 0x07;  // loop start, end, repeat
    bank[17] = 0x07;
    spu_register_sample_bank(3, bank.data(), uint32_t(bank.size()));
    w(0x1A6, 0x1000 / 8);
    for (int i = 0; i < 16; ++i) w(0x1A8, i == 0 ? 0x0712 : 0x5A3C);
    w(0x180, 0x3FFF);
    w(0x182, 0xC045);  // right main volume sweeping
    w(0x184, 0x2000);
    w(0x186, 0x2000);
    w(0x1A2, 0xE000);  // reverb work area in the top 64 KiB
    w(0x1AA, 0xC0C5);  // on, reverb writes, IRQ, CD audio with reverb
    w(0x1A4, 0x1000 / 8);
    w(0x198, 0x001F);
    for (uint32_t v = 0; v < 5; ++v) {
        const uint32_t o = v * 16;
        w(o + 0, uint16_t(0x3000 + v));
        w(o + 2, v == 2 ? 0x9F20 : 0x2800);
        w(o + 4, uint16_t(0x0800 + 0x600 * v));
        w(o + 6, 0x1000 / 8);
        w(o + 8, uint16_t(0x80FF - 0x1010 * v));
        w(o + 0xA, uint16_t(0x1FC0 + 0x4005 * (v & 1)));
    }
    w(0x194, 0x0008);  // voice 3 plays noise
    spu_bind_next_voice_bank(4, 3);
    w(0x188, 0x001F);
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x00FF, 0x1FC0, 0, 0};
    spu_private_voice_play(7, 3, regs, 3);
    const int16_t cd[64] = {1000, -1000, 2000, -2000};
    spu_cd_audio_push(cd, 32);
    frames(300);
    psx_cycle_count += 500;  // a partial sample in progress
}

void play_on(bool tap) {
    spu_shadow_set_enabled(tap ? 1 : 0);
    // A transfer under way goes on from the restored address before the game sets a new one.
    for (int i = 0; i < 4; ++i) spu_dma_write(0x5A5A0000u + uint32_t(i));
    w(0x1A8, 0x1234);
    (void)spu_dma_read();
    frames(600);
    for (uint32_t off = 0; off < 0x400; off += 2) (void)spu_read(kBase + off);
    w(0x188, 0xFFFF);
    w(0x18A, 0x00FF);
    frames(2100);  // more than one render block
    w(0x18C, 0x5555);
    w(0x18E, 0x0055);
    spu_private_voice_stop(0xFFFFFFu);
    w(0x1A6, 0x7FFF8 / 8);  // the transfer port and DMA across the top of SPU RAM
    for (int i = 0; i < 8; ++i) w(0x1A8, uint16_t(0x1111 * i));
    for (int i = 0; i < 8; ++i) spu_dma_write(0xA5A50000u + uint32_t(i));
    for (int i = 0; i < 8; ++i) (void)spu_dma_read();
    const int16_t cd[128] = {300, -300};
    spu_cd_audio_push(cd, 64);
    SpuDebugInfo info;
    spu_debug_info(&info);
    SpuGlobalState global;
    spu_get_global_state(&global);
    for (uint32_t v = 0; v < SPU_HW_VOICES; ++v) {
        SpuVoiceState voice;
        spu_get_voice_state(v, &voice);
    }
    frames(1000);
    spu_shadow_set_enabled(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * SPU_SNAP_LONG) return 0;
    start_playing();
    const std::vector<uint8_t> before = snap();
    if (!spu_snapshot_read(data, uint32_t(size))) {
        if (snap() != before) fail("a refused section changed the SPU");
        return 0;
    }
    play_on(size > 0 && (data[0] & 1));
    const std::vector<uint8_t> after = snap();
    if (!spu_snapshot_read(after.data(), uint32_t(after.size()))) fail("the writer's section was refused");
    return 0;
}
