// Data shards: recording through the bus notes, replay over unchanged input, verification failures,
// poisoning by device access and re-entry, and the "PDS1" file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime_code/code/data_shards.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
// Each case starts with no shards and zero counts, as a new start of the loader leaves them.
class Shards : public rc_test::Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ds_init(nullptr, nullptr);
    }
    void TearDown() override {
        // The switch is not part of the fixture object, so it goes off here and each case that
        // records turns it on itself.
        ds_set_enabled(0);
        Machine::TearDown();
    }
};

constexpr uint32_t kKey = 0x80180000u, kRet = 0x80010000u;

// One guest call: entry, the body's accesses through the bus, return. 1 when it was replayed.
template <typename Body>
int call(CPUState& cpu, uint32_t a0, Body body) {
    cpu.gpr[4] = a0;
    cpu.gpr[31] = kRet;
    // A nonzero result means the call was replayed, so both the body and the return note are
    // skipped; the return note pairs only with an entry that gave 0.
    if (psx_datashard_enter(&cpu, kKey)) return 1;
    body();
    psx_datashard_ret(&cpu);
    return 0;
}

TEST_F(Shards, RecordReplayAndVerify) {
    ds_set_enabled(1);
    put(0x80190000u, 5);
    // The body: v0 = mem[0x190000] + a0; mem[0x190100] = v0.
    auto body = [&] {
        cpu.gpr[2] = cpu.read_word(0x80190000u) + cpu.gpr[4];
        cpu.write_word(0x80190100u, cpu.gpr[2]);
    };
    EXPECT_EQ(call(cpu, 1, body), 0);
    EXPECT_EQ(ds_shard_count(kKey), 1u);
    // Output word and v0 are cleared, so the 6 checked below (5 + 1) can come only from the
    // replay, as the body does not run.
    put(0x80190100u, 0);
    cpu.gpr[2] = 0;
    EXPECT_EQ(call(cpu, 1, body), 1) << "same arguments, same input: replayed";
    EXPECT_EQ(cpu.gpr[2], 6u);
    EXPECT_EQ(word(0x80190100u), 6u);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(call(cpu, 2, body), 0) << "other arguments: recorded anew";
    // The stored shard for a0 = 1 read 5 here, so it no longer matches. The body runs and gives 9
    // + 1 = 10, which makes three shards: (1, 5), (2, 5) and (1, 9) as argument and input.
    put(0x80190000u, 9);
    EXPECT_EQ(call(cpu, 1, body), 0) << "a changed input byte: verification fails, a new shard";
    EXPECT_EQ(ds_shard_count(kKey), 3u);
    EXPECT_EQ(call(cpu, 1, body), 1) << "the newest shard is found first";
    EXPECT_EQ(cpu.gpr[2], 10u);
    char json[1024];
    ds_stats_json(json, sizeof json);
    // Of the five calls, the second and the last were replayed.
    EXPECT_NE(std::string(json).find("\"replays\":2"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"verify_fail\":"), std::string::npos) << json;
}

TEST_F(Shards, ReadingOwnWritesRecordsNoInput) {
    ds_set_enabled(1);
    auto body = [&] {
        cpu.write_word(0x801A0000u, 0x1234u);
        cpu.gpr[2] = cpu.read_word(0x801A0000u);
    };
    EXPECT_EQ(call(cpu, 0, body), 0);
    // If the read had been recorded as input, this 0 would fail verification against 0x1234 and
    // the next call would return 0.
    put(0x801A0000u, 0);
    EXPECT_EQ(call(cpu, 0, body), 1);
    EXPECT_EQ(word(0x801A0000u), 0x1234u);
}

TEST_F(Shards, DeviceAccessAndReentryPoison) {
    ds_set_enabled(1);
    EXPECT_EQ(call(cpu, 0, [&] { cpu.gpr[2] = cpu.read_word(0x1F801100u); }), 0);
    EXPECT_EQ(ds_shard_count(kKey), 0u) << "a timer read never becomes a shard";
    // The inner entry comes while the outer call is still recording the same key. It returns 0,
    // and the outer return then stores no shard.
    EXPECT_EQ(call(cpu, 0, [&] { EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0); }), 0);
    EXPECT_EQ(ds_shard_count(kKey), 0u) << "a recursive call poisons the recording";
    char json[1024];
    ds_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"poison_mmio\":1"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"poison_stale\":1"), std::string::npos) << json;
}

TEST_F(Shards, FilesAreWrittenWhenTheFolderExists) {
    const fs::path root = fs::path(::testing::TempDir()) / ("ds_" + std::to_string(::getpid()));
    fs::create_directories(root / "GAME" / "datashards");
    ds_init(root.c_str(), "GAME");
    ds_set_enabled(1);
    put(0x80190000u, 0xAABBCCDDu);
    call(cpu, 7, [&] { cpu.write_word(0x80190010u, cpu.read_word(0x80190000u)); });
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root / "GAME" / "datashards")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().substr(0, 9), "80180000_");
    std::ifstream f(files[0], std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    // The 148 bytes are a 124-byte header, an 8-byte entry for the read, its 4 bytes at 132, an
    // 8-byte entry for the write at 136, and its 4 bytes.
    ASSERT_EQ(b.size(), 124u + 8 + 4 + 8 + 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PDS1");
    // Little-endian: bytes DD CC BB AA give 0xAABBCCDD. The casts come before the shifts so that a
    // high byte is not shifted into the sign bit of an int.
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    EXPECT_EQ(u32(4), kKey);
    EXPECT_EQ(u32(16), 1u);
    EXPECT_EQ(u32(20), 1u);
    EXPECT_EQ(u32(24), 4u);
    EXPECT_EQ(u32(28), 4u);
    EXPECT_EQ(u32(32), 7u) << "a0";
    // Addresses are stored without the segment bits: 0x80190000 becomes 0x190000.
    EXPECT_EQ(u32(124), 0x190000u);
    EXPECT_EQ(u32(132), 0xAABBCCDDu) << "the byte values read";
    EXPECT_EQ(u32(136), 0x190010u);
    fs::remove_all(root);
}

}  // namespace
