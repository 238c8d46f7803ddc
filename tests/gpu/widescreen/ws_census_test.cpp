// The widescreen primitive census: what a GP0 stream records, the dump's CSV and its errors.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/widescreen/ws_census.h"
#include "ws_fixture.h"

namespace {

// Feeds GP0 words to the engine, then checks the census sequence number and the CSV that a dump
// writes for an inclusive frame range, read back line by line here. The census outlives a single
// test, so the test that expects an empty one has to run first and a later one counts from a saved
// sequence number.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

class WsCensus : public WsEngine {
protected:
    std::string dir;
    void SetUp() override {
        WsEngine::SetUp();
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = (std::filesystem::temp_directory_path() / ("ws_census_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
    }
};

// Declared first: the census is not allocated until the engine records a primitive.
TEST_F(WsCensus, NothingRecordedWritesNothing) {
    gpu_write_gp0(0x60FF0000u);  // engine off: not recorded
    gpu_write_gp0(0);
    gpu_write_gp0(0x00100010u);
    EXPECT_EQ(gpu_ws_census_seq(), 0u);
    const std::string path = dir + "/none.csv";
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WsCensus, RecordsEachPrimitiveAndDumpsTheFrameRange) {
    widened(16, 9, 1);
    gpu_write_gp0(0xE5000000u | 100u | 8u << 11);  // drawing offset (100, 8)
    const uint64_t seq0 = gpu_ws_census_seq();
    s_frame_count = 7000;
    // Flat triangle at x -20, 300, 40 (11-bit signed).
    gpu_write_gp0(0x20FFFFFFu);
    // The mask turns -20 into 0x7EC, so its sign bits do not spill into y, which is 5 in the upper
    // half.
    gpu_write_gp0(0x00050000u | (uint32_t(-20) & 0x7FF));
    gpu_write_gp0(0x0006012Cu);
    gpu_write_gp0(0x00070028u);
    s_frame_count = 7001;
    gpu_write_gp0(0x74808080u);  // 8x8 sprite at (12, 34)
    gpu_write_gp0(0x0022000Cu);
    gpu_write_gp0(0);
    ASSERT_EQ(gpu_ws_census_seq(), seq0 + 2);

    const std::string path = dir + "/census.csv";
    EXPECT_EQ(gpu_ws_census_dump(7000, 7000, path.c_str()), 1);
    auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    // The drawing offset fills the cam columns, x and y are the first vertex, and xmin and xmax
    // span all three vertices: -20, 300 and 40.
    EXPECT_EQ(lines[1], "7000,0xFFFFFFFF,100,8,-20,5,-20,300,0,0x20,0");
    EXPECT_EQ(gpu_ws_census_dump(7000, 7001, path.c_str()), 2);
    lines = read_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    // For the sprite xmin and xmax are both 12: its width of 8 is not added.
    EXPECT_EQ(lines[2], "7001,0xFFFFFFFF,100,8,12,34,12,12,0,0x74,0");
    EXPECT_EQ(gpu_ws_census_dump(7002, 9000, path.c_str()), 0) << "an empty range";
    // A dump replaces the file, so the two records written before are gone.
    EXPECT_EQ(read_lines(path).size(), 1u) << "only the header";

    EXPECT_EQ(gpu_ws_census_set(0), 0);
    gpu_write_gp0(0x74808080u);
    gpu_write_gp0(0);
    gpu_write_gp0(0);
    EXPECT_EQ(gpu_ws_census_seq(), seq0 + 2) << "switched off";
    // The switch is global, so it goes back on for the tests that follow.
    EXPECT_EQ(gpu_ws_census_set(1), 1);
}

TEST_F(WsCensus, AnUnwritablePathFailsAndLeavesNoFile) {
    widened(16, 9, 1);
    // One sprite is recorded so that there is something to dump; the empty census in the first
    // test returns 0, not -1.
    gpu_write_gp0(0x74808080u);
    gpu_write_gp0(0);
    gpu_write_gp0(0);
    const std::string path = dir + "/missing/census.csv";
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, path.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
