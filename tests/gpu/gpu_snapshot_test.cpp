// GPU register snapshot, render-pass checkpoint and state hash.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/gpu_snapshot.h"
#include "recording_backend.h"

namespace {

class GpuSnapshot : public ::testing::Test {
protected:
    void SetUp() override { rec::install(rec::table_with_upload_open()); }
    static std::vector<uint8_t> take() {
        std::vector<uint8_t> b(gpu_snapshot_bytes());
        EXPECT_TRUE(gpu_snapshot_write(b.data()));
        return b;
    }
    static void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
};

TEST_F(GpuSnapshot, SizeIsFixedAndOtherSizesAreRefused) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    auto b = take();
    b.push_back(0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 288), 1);
}

TEST_F(GpuSnapshot, RoundTripRestoresRegistersAndSyncsTheBackend) {
    gpu_write_gp0(0xE1000234u);
    gpu_write_gp0(0xE3000000u | 10u << 10 | 20u);
    gpu_write_gp1(0x05000000u | 100u << 10 | 320u);
    gpu_write_gp1(0x08000009u);
    const auto b = take();
    const uint32_t stat = gpu_read_gpustat();
    gpu_write_gp1(0x00000000u);
    EXPECT_NE(gpu_read_gpustat(), stat);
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

TEST_F(GpuSnapshot, PresentHoldWordForms) {
    struct Case {
        uint32_t word;
        int skip;
    } cases[] = {{0x00000002u, 1}, {0x00000302u, 1}, {0x00000202u, 0}, {0x00000200u, 0}, {0x00000100u, 1}};
    for (const auto& c : cases) {
        auto b = take();
        put32(b, 280, c.word);
        ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
        EXPECT_EQ(gpu_depth24_present_hold_tick(), c.skip) << std::hex << c.word;
        const auto again = take();
        uint32_t hold;
        std::memcpy(&hold, again.data() + 280, 4);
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
    gpu_write_gp1(0x01000000u);
    rec::calls().clear();
    ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
    EXPECT_EQ(rec::with_prefix("upload_open").at(0), "upload_open 1");
    gpu_write_gp0(0x44443333u);
    EXPECT_EQ(rec::with_prefix("transfer_in").size(), 1u);
    EXPECT_EQ(gpu_get_vram()[3], 0x4444);
}

TEST_F(GpuSnapshot, ImplausibleAssemblyStateIsRefusedWholly) {
    gpu_write_gp0(0xE1000005u);
    const auto good = take();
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
        put32(b, c.off, c.value);
        EXPECT_EQ(gpu_snapshot_read(b.data(), 288), 0) << c.off;
        EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u) << "nothing applied";
    }
}

TEST_F(GpuSnapshot, CheckpointRestoresOnceAndHashSeesPollCount) {
    gpu_write_gp0(0xE1000003u);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gpu_write_gp0(0xE1000007u);
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 3u);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0) << "a checkpoint restores once";
    const uint64_t h1 = gpu_pass_state_hash();
    EXPECT_EQ(gpu_pass_state_hash(), h1);
    (void)gpu_read_gpustat();  // bumps the poll count only
    EXPECT_NE(gpu_pass_state_hash(), h1);
}

TEST_F(GpuSnapshot, CosimTextIsBoundedAndTerminated) {
    char small[40];
    std::memset(small, 'x', sizeof(small));
    gpu_cosim_dump(small, sizeof(small));
    EXPECT_EQ(std::strlen(small), sizeof(small) - 1);
    EXPECT_EQ(std::strncmp(small, " texpage_x 0 texpage_y 0", 24), 0);
    std::vector<char> big(8192);
    gpu_cosim_dump(big.data(), big.size());
    const std::string text(big.data());
    EXPECT_NE(text.find(" gp0_cmd_buf15 00000000"), std::string::npos);
    EXPECT_NE(text.find(" vram_read_row 0\n"), std::string::npos);
    EXPECT_EQ(text.find("d24"), std::string::npos);
}

}  // namespace
