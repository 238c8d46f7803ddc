// Host services for plugins: a private voice heard in the SPU's output, an SPU upload from guest
// RAM, and the image load's GPU traffic with its DMA direction rule.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus/memory.h"
#include "gpu/recording_backend.h"
#include "mod_system/services/host_services.h"
#include "spu/spu_fixture.h"

namespace {

using namespace spu_test;

// Adds nothing to the SPU fixture; it only gives these tests their own group name.
class HostServices : public Fixture {};

TEST_F(HostServices, APrivateVoiceFromAPluginBankIsHeard) {
    // A single block that loops on itself, so 16 bytes are enough to keep the voice sounding for
    // all the frames run below.
    const auto loud = block(0x00, kLoopSelf, 0x33);
    ASSERT_EQ(psx_mod_spu_sample_bank(7, loud.data(), 16), 1);
    ASSERT_EQ(psx_mod_spu_sample_bank(7, loud.data(), 16), 1) << "the same bytes again";
    const auto other = block(0x00, kLoopSelf, 0x44);
    EXPECT_EQ(psx_mod_spu_sample_bank(7, other.data(), 16), 0) << "a bank is not replaced";
    // Main volume for left and right, then the enable bit in the SPU control register. The output
    // is mixed through these, so they are set before the voice starts.
    w(0x180, 0x3FFF);
    w(0x182, 0x3FFF);
    w(0x1AA, 0x8000);
    // Laid out like a hardware voice's eight registers: left and right volume, pitch, start
    // address, the two envelope words, and the rest. A pitch of 0x1000 plays at the normal rate.
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, kAdsr1Fast, kAdsr2Hold, 0, 0};
    ASSERT_EQ(psx_mod_spu_private_voice_play(5, 7, regs, 0), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_active(), 1u << 5);
    frames(50);
    bool heard = false;
    for (int16_t s : pop_all()) heard |= s != 0;
    EXPECT_TRUE(heard);
    EXPECT_EQ(psx_mod_spu_private_voice_stop(1u << 5), 1);
}

TEST_F(HostServices, AnSpuUploadCopiesGuestRamWordsToTheTransferAddress) {
    for (uint32_t i = 0; i < 32; ++i) psx_write_byte(0x80040000u + i, 0xA0 + i);
    // Kept so that the check afterwards can show that only the two transfer-mode bits may differ.
    const uint32_t control = r(0x1AA);
    ASSERT_EQ(psx_mod_spu_upload(0x2000, 0x80040000u, 32, 1), 1);
    const uint8_t* ram = spu_get_ram_ptr();
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ram[0x2000 + i], 0xA0 + i) << i;
    EXPECT_EQ(r(0x1AA) & 0x30u, 0u) << "transfer mode stopped after";
    EXPECT_EQ(r(0x1AA) & ~0x30u, control & ~0x30u);
    // In order: an SPU address that is a multiple of 4 but not of 8, a RAM address and a length
    // that are not multiples of 4, a length above the 512 KiB of SPU RAM, a start just past that
    // RAM, and a source running 16 bytes over the end of main RAM.
    struct Refused {
        uint32_t spu, ram, len;
    };
    for (const Refused& c : {Refused{0x2004, 0x80040000u, 32}, Refused{0x2000, 0x80040002u, 32},
                             Refused{0x2000, 0x80040000u, 30}, Refused{0x2000, 0x80040000u, 0x80004},
                             Refused{0x80000, 0x80040000u, 32}, Refused{0x2000, 0x801FFFF0u, 32}})
        EXPECT_EQ(psx_mod_spu_upload(c.spu, c.ram, c.len, 1), 0) << std::hex << c.spu << " " << c.ram << " " << c.len;
}

TEST_F(HostServices, AnImageLoadSendsTheRectangleAndSetsTheDmaDirectionOnlyAbove30Pixels) {
    rec::install();
    // 5x6 is exactly 30 pixels and leaves the direction at 0, while 31 pixels set it to 2. The 3x3
    // case comes after that, so the direction has to return to 0.
    struct Case {
        uint32_t w, h, words, direction;
    };
    // An odd pixel count rounds the word count up; the direction bits are GPUSTAT 29-30.
    for (const Case& c : {Case{5, 6, 15, 0}, Case{31, 1, 16, 2}, Case{3, 3, 5, 0}}) {
        // Both halves of word i hold i + 1, so a pixel's value tells which source word it came
        // from.
        for (uint32_t i = 0; i < 32; ++i) psx_write_word(0x80050000u + 4 * i, 0x00010001u * (i + 1));
        ASSERT_EQ(psx_mod_psyq_load_image(100, 50, c.w, c.h, 0x80050000u), 1);
        EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, c.direction) << c.w << "x" << c.h;
        // For 5x6 the last index is 29: column 4, row 5, source word 14, value 15. Checking the
        // last pixel shows that the load reached the end of the rectangle.
        const uint32_t last = c.w * c.h - 1;
        EXPECT_EQ(gr_vram_read(100 + int(last % c.w), 50 + int(last / c.w)), (last / 2) + 1) << c.w << "x" << c.h;
    }
    // The first two start just outside the 1024x512 VRAM, then come a zero width, a height of 513
    // and a misaligned source. The last needs 32 bytes where only 4 are left in RAM.
    struct Refused {
        uint32_t x, y, w, h, addr;
    };
    for (const Refused& c : {Refused{1024, 0, 1, 1, 0x80050000u}, Refused{0, 512, 1, 1, 0x80050000u},
                             Refused{0, 0, 0, 1, 0x80050000u}, Refused{0, 0, 1, 513, 0x80050000u},
                             Refused{0, 0, 2, 2, 0x80050002u}, Refused{0, 0, 4, 4, 0x801FFFFCu}})
        EXPECT_EQ(psx_mod_psyq_load_image(c.x, c.y, c.w, c.h, c.addr), 0) << c.x << " " << c.y << " " << c.w;
}

}  // namespace
