// A translated guest program reads a file of a mkdisc image (and of a CHD copy of it) through the
// CD-ROM registers with Setloc, ReadN and DMA channel 3, and finds the file's bytes in RAM.
#include <filesystem>
#include <random>

#include "cdrom/cdrom.h"
#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_writer.h"
#include "cdrom/disc/iso_reader.h"
#include "core/generated/rare.h"
#include "gpu/dma/dma.h"
#include "guest_harness.h"
#include "tools/mkdisc/disc_builder.h"

namespace {

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u, kDest = 0x80120000u;
constexpr uint32_t kSectors = 64;

class CdRead : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("quenvar_cd_read_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("GAME.EXE");
        layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
        data.resize(kSectors * 2048);
        std::mt19937 rng(1234);
        for (auto& b : data) b = uint8_t(rng());
        layout.files.push_back({"FILES", "LEVEL.DAT", data});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Disc", &error)) << error;
        cue = (dir / "Disc.cue").string();
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(cue));
        PS1::ISOFileEntry entry;
        ASSERT_TRUE(reader.FindFile("FILES/LEVEL.DAT", &entry));
        lba = entry.lba;
        PS1::ChdWriteOptions options;
        options.codecs[0] = PS1::kChdCodecCdZlib;
        chd = (dir / "Disc.chd").string();
        ASSERT_TRUE(PS1::chd_write_from_reader(reader, chd, options, &error)) << error;
    }
    void TearDown() override {
        cdrom_init(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Boots the guest with `image` in the drive and runs the read; returns the sectors read.
    uint32_t read_file(const std::string& image, uint8_t mode, int32_t divisor = 1, int32_t rate = 32) {
        m.boot(CD_READ_EXE);
        dma_init();
        cdrom_init(image.c_str());
        cdrom_set_speed(divisor);
        cdrom_set_instant_rate(rate);
        EXPECT_EQ(cdrom_has_disc(), 1);
        const uint32_t params[6] = {0, lba, kSectors, kDest, mode, 0};
        for (int i = 0; i < 6; ++i) m.set_ram_word(kParams + 4 * i, params[i]);
        m.call(guest_harness::symbol(CD_READ_SYMBOLS, "_start"));
        EXPECT_EQ(m.ram_word(kResults + 4), 0u) << "guest error code";
        EXPECT_EQ(m.ram_word(kResults + 8), 2u) << "Pause completed with INT2";
        return m.ram_word(kResults);
    }

    std::vector<uint8_t> ram(uint32_t addr, size_t n) const {
        return std::vector<uint8_t>(g_psx_ram + (addr & 0x1FFFFF), g_psx_ram + (addr & 0x1FFFFF) + n);
    }

    guest_harness::Machine m;
    std::filesystem::path dir;
    std::string cue, chd;
    std::vector<uint8_t> data;
    uint32_t lba = 0;
};

TEST_F(CdRead, GuestReadsAFileOfAMkdiscImageIntoRam) {
    const CdromDmaHistoryEntry* ring = nullptr;
    const uint64_t seq0 = dma_debug_get_cdrom_history(&ring);
    ASSERT_EQ(read_file(cue, 0x80), kSectors);
    EXPECT_EQ(ram(kDest, data.size()), data);
    // The DMA history sees each transfer against the drive's sector.
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), seq0 + kSectors);
    const CdromDmaHistoryEntry& last = ring[(seq0 + kSectors - 1) % 8192];
    EXPECT_EQ(last.lba, int32_t(lba + kSectors - 1));
    EXPECT_EQ(last.sector_size, 2048);
    EXPECT_EQ(last.moved_words, 512u);
    EXPECT_EQ(last.mode, 0x80);
    EXPECT_EQ(last.sector_available_start, 1);
    EXPECT_EQ(last.sector_available_end, 0);
    EXPECT_EQ(last.sector_read_pos_end, 2048);
}

TEST_F(CdRead, GuestReadsTheSameFileFromAChdCopy) {
    ASSERT_EQ(read_file(chd, 0x80), kSectors);
    EXPECT_EQ(ram(kDest, data.size()), data);
}

TEST_F(CdRead, FastestSettingDeliversEverySectorInOrder) {
    // 500-cycle sectors arrive while the guest's one-sector DMA still runs: none may be skipped.
    const uint32_t got = read_file(cue, 0x80, 0, 4096);
    cdrom_set_instant_rate(32);
    ASSERT_EQ(got, kSectors);
    EXPECT_EQ(ram(kDest, data.size()), data);
}

TEST_F(CdRead, WholeSectorModeBringsHeadersAndSubheaders) {
    ASSERT_EQ(read_file(cue, 0xA0), kSectors);
    for (uint32_t k = 0; k < kSectors; ++k) {
        const auto sector = ram(kDest + k * 2340, 2340);
        const uint32_t a = lba + k + 150;
        EXPECT_EQ(sector[0], uint8_t((a / 4500) / 10 * 16 + (a / 4500) % 10)) << k;
        EXPECT_EQ(sector[3], 2) << "mode 2";
        EXPECT_TRUE(std::equal(data.begin() + k * 2048, data.begin() + (k + 1) * 2048, sector.begin() + 12)) << k;
    }
}

// A loop that polls the interrupt status for a timer's interrupt runs in its body: its load of the
// register returns there, so no pass but the first (whose lines and blocks are fetched into the cache)
// finishes its block on the record, however many thousand passes it makes.
TEST_F(CdRead, PollingTheInterruptStatusStaysInTheBody) {
    m.boot(CD_READ_EXE);
    const uint32_t wraps = 3;
    const uint32_t params[6] = {1, 0, 0, 0, 0, wraps};
    for (int i = 0; i < 6; ++i) m.set_ram_word(kParams + 4 * i, params[i]);
    const uint64_t finished = g_psx_gen_finish_runs;
    const uint64_t start = psx_get_cycle_count();
    m.call(guest_harness::symbol(CD_READ_SYMBOLS, "_start"));
    EXPECT_EQ(m.ram_word(kResults), wraps) << "timer wraps seen";
    EXPECT_GE(psx_get_cycle_count() - start, uint64_t(wraps - 1) * 65536u) << "the waits took the timer's time";
    // Thousands of passes over the poll; a handful of finished blocks at most (the passes before the
    // loop's code is in the cache, the function's entry and end).
    EXPECT_LE(g_psx_gen_finish_runs - finished, 12u);
}

}  // namespace
