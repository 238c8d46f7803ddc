// DMA channel 3 taking sectors from the drive as a loader does: the devices stepped a cycle at a
// time and by the channel's own horizons must show the same registers, drive state and RAM at every
// poll, through transfers set up before and after the sector is ready, a buffer that runs dry in the
// middle of a transfer, a buffer the CPU has started on, and a drive that moves at every step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cdrom/disc/iso_reader.h"
#include "disc_fixture.h"
#include "drive_harness.h"
#include "core/bus/io_decode.h"
#include "gpu/dma_fixture.h"

namespace {

using cdrom_test::kCdIrqBit;
using cdrom_test::port_command;
using cdrom_test::port_read;
using cdrom_test::port_write;

const PsxDeviceTable* drive_and_dma() {
    static PsxDeviceTable t = [] {
        PsxDeviceTable d{};
        d.cdrom_advance = cdrom_advance;
        d.cdrom_cycles_to_irq = cdrom_cycles_to_irq;
        d.cdrom_event_counts_down = cdrom_event_counts_down;
        d.dma_advance = dma_advance;
        d.dma_cycles_to_internal_event = dma_cycles_to_internal_event;
        d.dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq;
        d.dma_cdrom_transfer_active = dma_cdrom_transfer_active;
        return d;
    }();
    return &t;
}

struct LoadCase {
    const char* name;
    uint8_t mode;              // 0x80 double speed, 0xA0 whole sectors too
    bool dma_first;            // the buffer is requested and the channel started before the sector is announced
    bool enable_last;          // CHCR is written before DPCR enables the channel
    uint32_t sectors_per_dma;  // 2: the transfer drains the buffer and waits for the next sector
    bool ack_after_dma;        // INT1 stays raised until the transfer ends (the drive refills under it)
    uint32_t cpu_bytes;        // bytes the CPU takes through the data port before the transfer
    bool sector_sized;         // BCR's size field 0: the sector's own word count
    int32_t disc_speed;        // the load acceleration's divisor (not 1: the drive waits for its consumer)
    bool commands;             // two commands sent as the transfer starts: the second waits in the queue
    // Started with the trigger bit, the transfer runs on past the drive's data, `extra_words` of the
    // FIFO's padding after each sector; without it, it waits for data.
    bool triggered = false;
    uint32_t extra_words = 0;
};

uint64_t fnv(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct Seen {
    uint64_t cycle;
    uint32_t madr, chcr, dicr, istat;
    uint8_t status;
    uint64_t drive, ram;
    CdromDebugSnapshot debug;
};

class SectorLoad {
public:
    SectorLoad(const LoadCase& c, const std::string& cue, uint32_t lba, bool single)
        : c_(c), cue_(cue), lba_(lba), single_(single) {}

    std::vector<Seen> run() {
        dmat::reset();
        cdrom_test::Drive drive(cue_.c_str());
        cdrom_set_speed(c_.disc_speed);
        cdrom_debug_snapshot(&base_);
        psx_devices_set_table(drive_and_dma());
        psx_devices_reset_deadlines();
        psx_devices_recompute_deadline();
        write_dma(kDicr, 0x00880000u);  // channel 3's flag on, master enable
        if (!c_.enable_last) write_dma(kDpcr, 0x00008000u);
        command(0x0E, {c_.mode});
        const uint32_t a = lba_ + 150;
        command(0x02, {cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75)});
        command(0x06, {});
        sector_words_ = (c_.mode & 0x20) ? 585 : 512;
        std::mt19937 rng(11);
        std::vector<Seen> seen;
        while (psx_cycle_count < 6000000 && sectors_moved_ < kSectors) {
            const uint32_t gap = rng() % 4 == 0 ? 1 + rng() % 3000 : 1 + rng() % 40;
            advance(gap);
            seen.push_back(observe());
            guest_step(seen.back());
        }
        advance(100);
        seen.push_back(observe());
        return seen;
    }
    uint32_t sectors_moved() const { return sectors_moved_; }

private:
    static constexpr uint32_t kDest = 0x40000, kSectors = 4;

    void refresh() { psx_devices_recompute_deadline(); }
    void write_dma(uint32_t addr, uint32_t v) {
        dma_write(addr, v);
        refresh();
    }
    void write_drive(uint32_t reg, uint32_t index, uint8_t v) {
        port_write(reg, index, v);
        refresh();
    }
    // A command with its answer: polled for, acknowledged.
    void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
        port_command(cmd, params);
        refresh();
        while (!(i_stat & kCdIrqBit) && psx_cycle_count < 6000000) advance(50);
        ack_drive();
    }
    void ack_drive() {
        write_drive(3, 1, 0x1F);
        i_stat &= ~kCdIrqBit;
    }

    void advance(uint32_t cycles) {
        if (!single_) {
            dmat::run(cycles);
            return;
        }
        for (uint32_t i = 0; i < cycles; ++i) dmat::run(1);
    }

    // The buffer to the host; the CPU may take its first bytes through the data port.
    void request() {
        write_drive(3, 0, 0x80);
        for (uint32_t i = 0; i < c_.cpu_bytes; ++i) {
            ram_byte(uint8_t(cdrom_read(0x1F801802u)));
            refresh();
        }
        requested_ = true;
    }
    void start_channel() {
        const uint32_t words =
            c_.sector_sized ? 0 : sector_words_ * c_.sectors_per_dma - c_.cpu_bytes / 4 + c_.extra_words;
        write_dma(dma_madr(3), kDest + dest_bytes_);
        write_dma(dma_bcr(3), words);
        write_dma(dma_chcr(3), c_.triggered ? 0x11000000u : 0x01000000u);
        if (c_.enable_last) write_dma(kDpcr, 0x00008000u);
        expect_words_ = c_.sector_sized ? sector_words_ : words;
        running_ = true;
        if (c_.commands) {
            port_command(0x01);  // Getstat
            refresh();
            port_command(0x01);
            refresh();
        }
    }
    void ram_byte(uint8_t b) { memory_get_ram_ptr()[kDest + dest_bytes_++] = b; }

    void guest_step(const Seen& s) {
        if (c_.dma_first && !running_ && sectors_moved_ == 0) {
            start_channel();
            request();  // the ring is still empty: the first announce fills the requested buffer
        }
        if (s.istat & kCdIrqBit) {
            const uint8_t flag = port_read(3, 1) & 7;
            refresh();
            if (flag == 1) {
                // A sector the transfer has not flowed into already (a loader reads its header).
                const cdrom_core::RingSlot& slot = cdrom_core::d.ring[cdrom_core::d.ring_read % cdrom_core::kRingSlots];
                const bool fresh = slot.loaded < slot.size;
                if (!running_ && fresh) {
                    request();
                    start_channel();
                } else if (running_ && !requested_ && fresh) {
                    request();
                }
                if (!c_.ack_after_dma) ack_drive();
            } else {
                ack_drive();
            }
        }
        if (running_ && !(dma_read(dma_chcr(3)) & 0x01000000u)) {
            running_ = false;
            requested_ = false;
            dest_bytes_ += expect_words_ * 4;
            sectors_moved_ += c_.sector_sized ? 1 : c_.sectors_per_dma;
            const uint32_t dicr = dma_read(kDicr);
            if (dicr & 0x7F000000u) write_dma(kDicr, 0x00880000u | (dicr & 0x7F000000u));
            if (c_.enable_last) write_dma(kDpcr, 0);
            write_drive(3, 0, 0x00);
            if (c_.ack_after_dma && (i_stat & kCdIrqBit)) ack_drive();
            if (c_.dma_first && sectors_moved_ < kSectors) start_channel();
        }
    }

    Seen observe() const {
        Seen o{};
        o.cycle = psx_cycle_count;
        o.madr = dma_read(dma_madr(3));
        o.chcr = dma_read(dma_chcr(3));
        o.dicr = dma_read(kDicr);
        o.istat = i_stat;
        o.status = uint8_t(cdrom_read(0x1F801800u));
        std::vector<uint8_t> state(cdrom_snapshot_bytes());
        cdrom_snapshot_write(state.data());
        o.drive = fnv(state.data(), state.size());
        o.ram = fnv(memory_get_ram_ptr() + kDest, 8 * 2352);
        cdrom_debug_snapshot(&o.debug);
        // The drive's counters run on from earlier runs; the count of device steps that found it
        // waiting is not the drive's state.
        o.debug.trace_seq -= base_.trace_seq;
        o.debug.int1_pended -= base_.int1_pended;
        o.debug.int1_lost -= base_.int1_lost;
        o.debug.ring_starved -= base_.ring_starved;
        o.debug.ring_dropped -= base_.ring_dropped;
        o.debug.accel_consumer_wait_cycles -= base_.accel_consumer_wait_cycles;
        o.debug.accel_consumer_waits = 0;
        return o;
    }

    LoadCase c_;
    std::string cue_;
    uint32_t lba_;
    bool single_;
    uint32_t sector_words_ = 512, expect_words_ = 0, dest_bytes_ = 0, sectors_moved_ = 0;
    bool running_ = false, requested_ = false;
    CdromDebugSnapshot base_{};
};

class DriveDma : public ::testing::Test {
protected:
    void SetUp() override {
        auto layout = cdrom_test::sample_layout(0);
        std::vector<uint8_t> big(16 * 2048);
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13 + (i >> 11));
        layout.files.push_back({"", "BIG.DAT", big});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "Game", &error)) << error;
        cue = dir.file("Game.cue");
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(cue));
        PS1::ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("BIG.DAT", &e));
        lba = e.lba;
        data = big;
    }
    void TearDown() override {
        psx_devices_set_table(nullptr);
        cdrom_set_speed(1);
    }

    cdrom_test::TempDir dir;
    std::string cue;
    uint32_t lba = 0;
    std::vector<uint8_t> data;
};

TEST_F(DriveDma, TransferRunsBetweenHorizonsEqualSingleCycles) {
    const LoadCase cases[] = {
        {"after the sector, acknowledged first", 0x80, false, false, 1, false, 0, false, 1, false},
        {"before the sector is ready, channel enabled last", 0x80, true, true, 1, false, 0, false, 1, false},
        {"two sectors a transfer: the buffer runs dry and the next announce refills it", 0x80, false, false, 2,
         false, 0, false, 1, false},
        {"two sectors a transfer under a raised INT1: the drive refills the drained buffer", 0x80, false, false,
         2, true, 0, false, 1, false},
        {"set up first, two whole sectors a transfer", 0xA0, true, false, 2, false, 0, false, 1, false},
        {"the CPU takes the first 8 bytes, the channel the sector's rest", 0xA0, false, false, 1, false, 8, false,
         1, false},
        {"BCR's size 0: the sector's own word count", 0xA0, false, true, 1, false, 0, true, 1, false},
        {"an accelerated drive waits for its consumer at every step", 0x80, false, false, 2, true, 0, false, 2, false},
        {"commands queued while the transfer runs", 0x80, false, false, 2, false, 0, false, 1, true},
        {"triggered, 585 words a sector: the FIFO's padding at the bus's pace past its data", 0x80, false, false, 1,
         false, 0, false, 1, false, true, 73},
        {"triggered under a raised INT1, padding while the drive reads on", 0x80, false, false, 1, true, 0, false, 1,
         false, true, 73},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SectorLoad single(c, cue, lba, true), by_horizons(c, cue, lba, false);
        const std::vector<Seen> ref = single.run();
        ASSERT_EQ(single.sectors_moved(), 4u) << "the loader got its sectors";
        if (!(c.mode & 0x20)) {
            const uint8_t* got = memory_get_ram_ptr() + 0x40000;
            const uint32_t stride = 2048 + 4 * c.extra_words;
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(std::memcmp(got + stride * k, data.data() + 2048 * k, 2048), 0)
                    << "sector " << k << " in its place, whole; found sector " << int(got[stride * k]);
                // Past a 2048-byte sector the data port repeats the sector's byte at 0x7F8.
                for (uint32_t b = 2048; b < stride; ++b)
                    ASSERT_EQ(got[stride * k + b], data[2048 * k + 0x7F8]) << "sector " << k << " byte " << b;
            }
        }
        const std::vector<Seen> fast = by_horizons.run();
        ASSERT_GT(ref.size(), 50u);
        ASSERT_EQ(fast.size(), ref.size());
        EXPECT_EQ(ref.back().chcr & 0x01000000u, 0u) << "the last transfer ended";
        for (size_t i = 0; i < ref.size(); ++i) {
            const Seen &a = ref[i], &b = fast[i];
            SCOPED_TRACE(testing::Message() << "poll " << i << " at cycle " << a.cycle);
            ASSERT_EQ(b.cycle, a.cycle);
            ASSERT_EQ(b.madr, a.madr);
            ASSERT_EQ(b.chcr, a.chcr);
            ASSERT_EQ(b.dicr, a.dicr);
            ASSERT_EQ(b.istat, a.istat);
            ASSERT_EQ(b.status, a.status);
            ASSERT_EQ(b.drive, a.drive);
            ASSERT_EQ(b.ram, a.ram);
            ASSERT_EQ(std::memcmp(&b.debug, &a.debug, sizeof a.debug), 0);
        }
    }
}

// A transfer started with the trigger bit while the drive has nothing for it (no read, the request
// never set) ends on its own: each word an access of the drive's 8-bit bus per byte, as the CD delay
// word and COM_DELAY set it. Expected times from the bus rules: an access is the read delay (or the
// DMA override) + 2 cycles, + COM0 - 1 with recovery, + COM2 with floating, at least COM3 + 2 with
// pre-strobe; four accesses a word, two on a 16-bit bus, one with wide DMA. The words are zeros.
TEST_F(DriveDma, TriggeredTransferWithoutDataEndsAtTheBusPace) {
    constexpr uint32_t kCom = 0x00031125u;  // COM0 5, COM1 2, COM2 1, COM3 1
    struct Case {
        const char* name;
        uint32_t delay, words, per_word;
    } const cases[] = {
        {"read delay 4, pre-strobe", 0x00020843u, 1, 4 * 6},
        {"read delay 4, pre-strobe, 588 words", 0x00020843u, 588, 4 * 6},
        {"and recovery", 0x00020943u, 588, 4 * (6 + 4)},
        {"and floating", 0x00020C43u, 3, 4 * (6 + 1)},
        {"16-bit bus", 0x00021843u, 10, 2 * 6},
        {"wide DMA", 0x40020843u, 10, 1 * 6},
        {"DMA timing override 7", 0x27020843u, 10, 4 * 9},
        {"read delay 0: pre-strobe's floor", 0x00020803u, 10, 4 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dmat::reset();
        cdrom_test::Drive drive(cue.c_str());
        psx_devices_set_table(drive_and_dma());
        mmio_write32(0x1F801020u, kCom);
        mmio_write32(0x1F801018u, c.delay);
        for (uint32_t i = 0; i < c.words + 1; ++i) dmat::put(0x40000 + 4 * i, 0xA5A5A5A5u);
        psx_devices_reset_deadlines();
        dma_write(kDpcr, 0x00008000u);
        dma_write(dma_madr(3), 0x40000);
        dma_write(dma_bcr(3), c.words);
        const uint64_t t0 = psx_cycle_count;
        dma_write(dma_chcr(3), 0x11000000u);
        psx_devices_recompute_deadline();
        while ((dma_read(dma_chcr(3)) & 0x01000000u) && psx_cycle_count - t0 < 100000) dmat::run(1 + psx_cycle_count % 7);
        ASSERT_EQ(dma_read(dma_chcr(3)) & 0x01000000u, 0u) << "the transfer ended";
        EXPECT_GE(psx_cycle_count - t0, uint64_t(c.words) * c.per_word);
        EXPECT_LT(psx_cycle_count - t0, uint64_t(c.words) * c.per_word + 7) << "no later than the poll after its last word";
        EXPECT_EQ(dma_read(dma_madr(3)), 0x40000 + 4 * c.words);
        for (uint32_t i = 0; i < c.words; ++i) ASSERT_EQ(dmat::word(0x40000 + 4 * i), 0u) << "word " << i;
        EXPECT_EQ(dmat::word(0x40000 + 4 * c.words), 0xA5A5A5A5u);
    }
    // Without the trigger bit a transfer waits for the drive's data, as long as it takes.
    dmat::reset();
    cdrom_test::Drive drive(cue.c_str());
    psx_devices_set_table(drive_and_dma());
    dma_write(kDpcr, 0x00008000u);
    dma_write(dma_madr(3), 0x40000);
    dma_write(dma_bcr(3), 4);
    dma_write(dma_chcr(3), 0x01000000u);
    dmat::run(200000);
    EXPECT_NE(dma_read(dma_chcr(3)) & 0x01000000u, 0u);
    EXPECT_EQ(io_memory_control_word(0x1F801018u), 0x00020803u) << "the delay word reads back as written";
}

}  // namespace
