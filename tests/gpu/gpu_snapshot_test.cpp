// GPU register snapshot, render-pass checkpoint and state hash.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "gpu/gpu_snapshot.h"
#include "gpu/pst_writer.h"
#include "recording_backend.h"

namespace {

// Checks the 288-byte register snapshot from several sides: the offset of its fields, the refusal
// of sizes and values that cannot be right, and the way a restore brings the backend back in step.
// Most tests set state through the GP0 and GP1 ports, take a snapshot, then change registers or
// patch bytes and read it back. The bounded writer beneath it, the one-shot checkpoint, the state
// hash and the text dump are tested here too. The fixture's backend table records upload_open, so
// a restore's effect on a running upload can be seen.
class GpuSnapshot : public ::testing::Test {
protected:
    void SetUp() override { rec::install(rec::table_with_upload_open()); }
    static std::vector<uint8_t> take() {
        std::vector<uint8_t> b(gpu_snapshot_bytes());
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. A
        // failed write is reported and the buffer is returned all the same.
        EXPECT_TRUE(gpu_snapshot_write(b.data()));
        return b;
    }
    // Copies bytes instead of casting the pointer, since some fields, such as those at 226 and
    // 230, are not 4-byte aligned. The caller must keep off + 4 within the buffer.
    static void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
};

TEST_F(GpuSnapshot, SizeIsFixedAndOtherSizesAreRefused) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    auto b = take();
    // The buffer really grows to 289 bytes, so the oversized length below still describes memory
    // that exists.
    b.push_back(0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 288), 1);
}

TEST_F(GpuSnapshot, RoundTripRestoresRegistersAndSyncsTheBackend) {
    gpu_write_gp0(0xE1000234u);
    // Only the top left corner is set. Right and bottom stay 0, which gives the "20 10 0 0"
    // expected from the backend.
    gpu_write_gp0(0xE3000000u | 10u << 10 | 20u);
    gpu_write_gp1(0x05000000u | 100u << 10 | 320u);
    gpu_write_gp1(0x08000009u);
    const auto b = take();
    const uint32_t stat = gpu_read_gpustat();
    // The reset must change GPUSTAT first, or the equality after the restore would prove nothing.
    gpu_write_gp1(0x00000000u);
    EXPECT_NE(gpu_read_gpustat(), stat);
    // Drops the lines recorded so far, so the .at(0) checks below see what the restore itself
    // sent.
    rec::calls().clear();
    ASSERT_EQ(gpu_snapshot_read(b.data(), (uint32_t)b.size()), 1);
    EXPECT_EQ(gpu_read_gpustat(), stat);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.x, 320);
    EXPECT_EQ(d.y, 100);
    EXPECT_EQ(rec::with_prefix("draw_area").at(0), "draw_area 20 10 0 0");
    EXPECT_EQ(rec::with_prefix("upload_open").at(0), "upload_open 0");
}

// Every field lands at its fixed byte offset (the 16-bit fields and the unaligned polyline words
// included): set the state through the ports and read the bytes back where they must be.
TEST_F(GpuSnapshot, FieldsSitAtTheirFixedOffsets) {
    auto u32 = [](const std::vector<uint8_t>& b, size_t off) {
        uint32_t v;
        std::memcpy(&v, b.data() + off, 4);
        return v;
    };
    auto u16 = [](const std::vector<uint8_t>& b, size_t off) {
        uint16_t v;
        std::memcpy(&v, b.data() + off, 2);
        return (uint32_t)v;
    };
    // Must come before the E1 word: the permission is consulted when E1 is written, and without it
    // bit 11 would not be kept.
    gpu_write_gp1(0x09000001u);  // texture disable allowed
    // Neighbouring fields get different values where their width allows (page x 11, blend 3, depth
    // 2), so two swapped offsets show up.
    gpu_write_gp0(0xE1000000u | 1u << 11 | 1u << 10 | 1u << 9 | 2u << 7 | 3u << 5 | 1u << 4 | 0xBu);
    gpu_write_gp0(0xE20ABCDEu);
    gpu_write_gp0(0xE6000002u);
    gpu_write_gp0(0xE3000000u | 33u << 10 | 22u);
    gpu_write_gp0(0xE4000000u | 444u << 10 | 555u);
    gpu_write_gp0(0xE5000000u | (0x7FEu << 11) | 0x7FDu);  // offset (-3, -2)
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x04000002u);
    gpu_write_gp1(0x05000000u | 77u << 10 | 320u);
    gpu_write_gp1(0x06000000u | 0xABCu << 12 | 0x123u);
    gpu_write_gp1(0x07000000u | 250u << 10 | 20u);
    gpu_write_gp1(0x08000000u | 0x80u | 0x20u | 0x08u | 0x04u | 0x02u);  // reverse, interlace, PAL, vres, hres1 2
    gpu_write_gp1(0x10000007u);                                          // latch 2
    gpu_vblank_tick();                                                   // lcf 1, field 0
    gpu_get_vram()[9 * 1024 + 8] = 0x4321;
    // This read stays unfinished while an upload starts after it. The snapshot keeps the two
    // apart: the upload's rectangle and position from 244, the read's from 264.
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(0x00090008u);  // read at (8, 9)
    gpu_write_gp0(0x00030005u);  // 5 x 3
    (void)gpu_read_gpuread();    // col 2, row 0
    gpu_write_gp0(0xA0000000u);  // upload at (16, 2), 3 x 2, one word sent
    gpu_write_gp0(0x00020010u);
    gpu_write_gp0(0x00020003u);
    gpu_write_gp0(0x22221111u);
    const auto up = take();
    EXPECT_EQ(u32(up, 0), 0xBu);
    EXPECT_EQ(u32(up, 4), 1u);
    EXPECT_EQ(u32(up, 8), 3u);
    EXPECT_EQ(u32(up, 12), 2u);
    EXPECT_EQ(u32(up, 16), 1u);
    EXPECT_EQ(u32(up, 20), 1u);
    EXPECT_EQ(u32(up, 24), 3u) << "texture disable, and GP1 09's permission in bit 1";
    EXPECT_EQ(u32(up, 28), 0xABCDEu);
    EXPECT_EQ(u32(up, 32), 0u);
    EXPECT_EQ(u32(up, 36), 1u);
    EXPECT_EQ(u32(up, 40), 0u);
    EXPECT_EQ(u32(up, 44), 1u);
    EXPECT_EQ(u32(up, 48), 22u);
    EXPECT_EQ(u32(up, 52), 33u);
    EXPECT_EQ(u32(up, 56), 555u);
    EXPECT_EQ(u32(up, 60), 444u);
    EXPECT_EQ(u32(up, 64), (uint32_t)-3);
    EXPECT_EQ(u32(up, 68), (uint32_t)-2);
    EXPECT_EQ(u32(up, 72), 2u);
    EXPECT_EQ(u32(up, 76), 0u);
    EXPECT_EQ(u32(up, 80), 1u);
    EXPECT_EQ(u32(up, 84), 1u);
    EXPECT_EQ(u32(up, 88), 0u);
    EXPECT_EQ(u32(up, 92), 1u);
    EXPECT_EQ(u32(up, 96), 0u);
    EXPECT_EQ(u32(up, 104), 2u);
    EXPECT_EQ(u32(up, 108), 1u);
    EXPECT_EQ(u32(up, 112), 320u);
    EXPECT_EQ(u32(up, 116), 77u);
    EXPECT_EQ(u32(up, 120), 0x123u);
    EXPECT_EQ(u32(up, 124), 0xABCu);
    EXPECT_EQ(u32(up, 128), 20u);
    EXPECT_EQ(u32(up, 132), 250u);
    // The 2 latched by the info query has been replaced by the one GPUREAD: pixel (8, 9) in the
    // low half, its empty neighbour in the high half.
    EXPECT_EQ(u32(up, 136), 0x4321u) << "the latch holds the last GPUREAD value";
    EXPECT_EQ(u32(up, 140), 2u) << "streaming an upload";
    EXPECT_EQ(u32(up, 144), 0xA0000000u);
    EXPECT_EQ(u32(up, 148), 0x00020010u);
    EXPECT_EQ(u32(up, 152), 0x00020003u);
    // The collected command words have room for sixteen from offset 144, so their count follows at
    // 208. Three were collected out of the three that an upload header needs.
    EXPECT_EQ(u32(up, 208), 3u);
    EXPECT_EQ(u32(up, 212), 3u);
    EXPECT_EQ(u16(up, 244), 16u);
    EXPECT_EQ(u16(up, 246), 2u);
    EXPECT_EQ(u16(up, 248), 3u);
    EXPECT_EQ(u16(up, 250), 2u);
    EXPECT_EQ(u16(up, 252), 2u) << "two pixels written";
    EXPECT_EQ(u16(up, 254), 0u);
    EXPECT_EQ(u32(up, 256), 2u) << "(3 * 2 + 1) / 2 - 1 words left";
    EXPECT_EQ(u32(up, 260), 1u);
    EXPECT_EQ(u16(up, 264), 8u);
    EXPECT_EQ(u16(up, 266), 9u);
    EXPECT_EQ(u16(up, 268), 5u);
    EXPECT_EQ(u16(up, 270), 3u);
    EXPECT_EQ(u16(up, 272), 2u);
    EXPECT_EQ(u16(up, 274), 0u);
    EXPECT_EQ(u32(up, 284), 230u) << "last nonzero display height";

    // The polyline words, at their unaligned offsets.
    gpu_write_gp1(0x01000000u);
    gpu_write_gp0(0x5A00001Fu);             // shaded, semi-transparent, red
    // 0x7F6 is 2038, less 2048 is -10. The drawing offset (-3, -2) set above is still in force, so
    // the stored vertex is (-13, 18).
    gpu_write_gp0(0x00140000u | 0x7F6u);    // first vertex (-10, 20)
    gpu_write_gp0(0x0000F800u);             // second colour: green 0xF8
    const auto poly = take();
    EXPECT_EQ(u32(poly, 140), 4u);
    // Colours are stored as 15-bit pixels, 5 bits a channel: green 0xF8 >> 3 is 31, shifted left
    // by 5 is 0x03E0. The first colour's red 0x1F >> 3 is 3.
    EXPECT_EQ(u16(poly, 224), 0x03E0u) << "current colour";
    EXPECT_EQ(u32(poly, 226), (uint32_t)-13) << "previous x after the drawing offset";
    EXPECT_EQ(u32(poly, 230), 18u);
    EXPECT_EQ(u16(poly, 234), 0x0003u) << "previous colour";
    EXPECT_EQ(u32(poly, 236), 1u);
    EXPECT_EQ(u32(poly, 240), 2u);

    // The 24-bit tracking words.
    gpu_write_gp1(0x01000000u);
    // The upload span and the present hold checked below are tracked for the 24-bit display mode,
    // so it is switched on before the upload.
    gpu_write_gp1(0x08000010u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000100u);  // x 256
    gpu_write_gp0(0x00010200u);  // 512 x 1
    // 512 pixels at two a word are 256 words; fewer would leave the upload open and the next GP0
    // word would be taken as data.
    for (int i = 0; i < 256; ++i) gpu_write_gp0(0);
    gpu_write_gp1(0x07000000u | 200u << 10 | 20u);  // height 180 differs from 230: hold 3
    const auto d24 = take();
    EXPECT_EQ(u32(d24, 276), 0u) << "a height change forgets the upload span";
    // The low byte is the hold count, here 3. Bit 8 is still clear because no VBlank has passed
    // since the change; bit 9 is set by the writer.
    EXPECT_EQ(u32(d24, 280), 0x203u);
    EXPECT_EQ(u32(d24, 284), 180u);
    gpu_vblank_tick();
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000100u);
    gpu_write_gp0(0x00010200u);
    for (int i = 0; i < 256; ++i) gpu_write_gp0(0);
    EXPECT_EQ(u32(take(), 280), 0x302u) << "hold 2, skipping";
    // The first tick left the hold at 2. Two more take it to 0 and the third drops the skipping
    // flag, which gives 0x200 below.
    for (int i = 0; i < 3; ++i) gpu_vblank_tick();
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000100u);
    gpu_write_gp0(0x00010200u);
    for (int i = 0; i < 256; ++i) gpu_write_gp0(0);
    const auto tracked = take();
    // The right edge is x 256 + width 512 = 768. The same upload made during the hold was not what
    // set it.
    EXPECT_EQ(u32(tracked, 276), 768u) << "upload right edge once the hold is over";
    EXPECT_EQ(u32(tracked, 280), 0x200u);
}

TEST(PstWriterBounds, SizingPassCountsAndShortBuffersFailWithoutWriting) {
    // With both pointers null nothing is stored and only the size is added up: 4 + 2 = 6 bytes.
    PstWriter sizing{nullptr, nullptr, 0};
    EXPECT_EQ(pst_w_u32(&sizing, 1), 1);
    EXPECT_EQ(pst_w_i16(&sizing, -1), 1);
    EXPECT_EQ(sizing.size, 6u);
    uint8_t buf[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    PstWriter w{buf, buf + 5, 0};
    EXPECT_EQ(pst_w_i32(&w, -2), 1);
    EXPECT_EQ(buf[0], 0xFE);
    EXPECT_EQ(buf[3], 0xFF) << "little-endian";
    // Four of the five bytes are used. The refused write leaves size at 4, so the single byte
    // written next still fits in the last place.
    EXPECT_EQ(pst_w_u16(&w, 0x1234), 0) << "two bytes do not fit in one";
    EXPECT_EQ(w.size, 4u);
    EXPECT_EQ(buf[4], 0xAA) << "nothing written";
    EXPECT_EQ(pst_w_u8(&w, 0x77), 1);
    // A buffer without an end is refused even for one byte; only a null buffer together with a
    // null end means sizing.
    PstWriter no_end{buf, nullptr, 0};
    EXPECT_EQ(pst_w_u8(&no_end, 0), 0);
    // A GPU snapshot into a buffer one byte short fails as a whole.
    std::vector<uint8_t> snap(287);
    PstWriter gw{snap.data(), snap.data() + snap.size(), 0};
    EXPECT_EQ(gpu_snap_emit(&gw), 0);
}

TEST_F(GpuSnapshot, PresentHoldWordForms) {
    struct Case {
        uint32_t word;
        int skip;
    } cases[] = {{0x00000002u, 1}, {0x00000302u, 1}, {0x00000202u, 0}, {0x00000200u, 0}, {0x00000100u, 1}};
    // The cases show two forms of the word. With bit 9 set, bit 8 alone decides: 0x302 skips,
    // 0x202 does not, though both hold 2. Without bit 9, a count is enough (0x002 skips), and so
    // is bit 8 (0x100 skips).
    for (const auto& c : cases) {
        auto b = take();
        put32(b, 280, c.word);
        ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
        EXPECT_EQ(gpu_depth24_present_hold_tick(), c.skip) << std::hex << c.word;
        const auto again = take();
        uint32_t hold;
        std::memcpy(&hold, again.data() + 280, 4);
        // Asking whether to skip does not use up the hold; the count in the low byte is the same
        // afterwards, as it falls on VBlanks.
        EXPECT_EQ(hold & 0xFF, c.word & 0xFF);
        EXPECT_NE(hold & 0x200, 0u) << "the writer always sets bit 9";
    }
}

TEST_F(GpuSnapshot, StreamingUploadReopensInTheBackendAndContinues) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x00010004u);  // 4 x 1
    gpu_write_gp0(0x22221111u);
    const auto b = take();
    // Abandons the live upload, so only the restored state can make the next GP0 word count as
    // pixel data.
    gpu_write_gp1(0x01000000u);
    rec::calls().clear();
    ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
    EXPECT_EQ(rec::with_prefix("upload_open").at(0), "upload_open 1");
    // The second and last word of the 4 x 1 upload: it completes the transfer, and its high half
    // lands on x 3.
    gpu_write_gp0(0x44443333u);
    EXPECT_EQ(rec::with_prefix("transfer_in").size(), 1u);
    EXPECT_EQ(gpu_get_vram()[3], 0x4444);
}

TEST_F(GpuSnapshot, ImplausibleAssemblyStateIsRefusedWholly) {
    gpu_write_gp0(0xE1000005u);
    const auto good = take();
    // One bad value each: 17 words collected where sixteen fit, 40 words expected, an unknown port
    // state, and an expected count with every bit set.
    struct Case {
        size_t off;
        uint32_t value;
    } cases[] = {{208, 17}, {212, 40}, {140, 9}, {212, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        auto b = good;
        put32(b, 0, 0xF);  // texpage_x: must not be applied
        put32(b, 140, 1);  // collecting
        put32(b, 208, 1);
        put32(b, 212, 4);
        // Written last, so that it overrides the plausible collecting state set just before it.
        // That way a refusal comes from this one field.
        put32(b, c.off, c.value);
        EXPECT_EQ(gpu_snapshot_read(b.data(), 288), 0) << c.off;
        EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u) << "nothing applied";
    }
}

// Drawing registers outside what their commands can set would overflow the vertex arithmetic of
// the next primitive: the fuzz input that found it, then each register at its first bad value.
TEST_F(GpuSnapshot, DrawingRegistersOutsideTheirRangeAreRefused) {
    std::ifstream in(QUENVAR_SOURCE_DIR "/tests/gpu/fuzz/gpu_snapshot_draw_offset_overflow.bin", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> found((std::istreambuf_iterator<char>(in)), {});
    // A file that cannot be opened gives an empty vector. It has to stop here, because the refusal
    // below would otherwise pass for its size alone.
    ASSERT_EQ(found.size(), 288u);
    gpu_write_gp0(0xE1000005u);
    EXPECT_EQ(gpu_snapshot_read(found.data(), 288), 0);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u) << "nothing applied";
    const auto good = take();
    struct Case {
        size_t off;
        uint32_t good, bad;
    } cases[] = {
        {64, (uint32_t)-1024, 1024u},                     // draw offset x: 11 bits signed
        {68, 1023u, (uint32_t)-1025},                     // draw offset y
        {48, 1023u, 1024u}, {52, 0u, (uint32_t)-1},       // draw area left, top
        {56, 1023u, 0x7FFFFFFFu}, {60, 1023u, 1024u},     // draw area right, bottom
        {0, 15u, 16u}, {4, 1u, 2u}, {8, 3u, 4u}, {12, 3u, 4u},  // texture page fields
        {226, (uint32_t)-2048, (uint32_t)-2049},          // polyline's last vertex
        {230, 2047u, 0x80000000u},
    };
    for (const Case& c : cases) {
        auto b = good;
        put32(b, c.off, c.good);
        // Accepting the first value shows that the rest of the snapshot is valid, so the refusal
        // that follows can only come from the changed field.
        EXPECT_EQ(gpu_snapshot_read(b.data(), 288), 1) << c.off;
        put32(b, c.off, c.bad);
        EXPECT_EQ(gpu_snapshot_read(b.data(), 288), 0) << c.off;
    }
}

TEST_F(GpuSnapshot, CheckpointRestoresOnceAndHashSeesPollCount) {
    gpu_write_gp0(0xE1000003u);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gpu_write_gp0(0xE1000007u);
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 3u);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0) << "a checkpoint restores once";
    // Taken after the GPUSTAT read above, since each such read changes the hash. Hashing itself
    // changes nothing, so two in a row agree.
    const uint64_t h1 = gpu_pass_state_hash();
    EXPECT_EQ(gpu_pass_state_hash(), h1);
    (void)gpu_read_gpustat();  // bumps the poll count only
    EXPECT_NE(gpu_pass_state_hash(), h1);
}

TEST_F(GpuSnapshot, CosimTextIsBoundedAndTerminated) {
    char small[40];
    // Filled with a nonzero byte so that a missing terminator would show. The text is longer than
    // the buffer and must be cut to 39 characters plus the terminator.
    std::memset(small, 'x', sizeof(small));
    gpu_cosim_dump(small, sizeof(small));
    EXPECT_EQ(std::strlen(small), sizeof(small) - 1);
    EXPECT_EQ(std::strncmp(small, " texpage_x 0 texpage_y 0", 24), 0);
    std::vector<char> big(8192);
    gpu_cosim_dump(big.data(), big.size());
    const std::string text(big.data());
    // The last of the sixteen command words, which shows that a large enough buffer gets the whole
    // array.
    EXPECT_NE(text.find(" gp0_cmd_buf15 00000000"), std::string::npos);
    EXPECT_NE(text.find(" vram_read_row 0\n"), std::string::npos);
    // The 24-bit tracking words are part of the snapshot but stay out of this text.
    EXPECT_EQ(text.find("d24"), std::string::npos);
}

}  // namespace
