// Load acceleration and its records: warm routes, consumer waits, the post-load boost, read bursts,
// timing records and statistics, the speed settings, and the disc roster with disc swaps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "cdrom/disc/iso_reader.h"
#include "disc_fixture.h"
#include "drive_harness.h"
#include "host/present/pacing/frame_counter.h"
#include "sio/memcard.h"
#include "spu/spu_cd_audio.h"

namespace {

using cdrom_test::Drive;
using cdrom_test::kCdIrqBit;
using Bytes = std::vector<uint8_t>;

// Runs one of the statistics writers into a local buffer. The result ends at the first NUL, so the
// writer must terminate its text within 4096 bytes.
std::string json(int (*fn)(char*, int)) {
    char buf[4096];
    fn(buf, sizeof buf);
    return buf;
}

class Timing : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    std::string cue = cdrom_test::write_sample_disc(dir, "Game", 0);

    // LBA 1000 becomes 1150 frames, 00:15:25. Warm routes follow the Setloc targets, so in the
    // route tests each call is also a step of the route.
    static void setloc(Drive& drive, uint32_t lba) {
        const uint32_t a = lba + 150;
        drive.command(0x02, {cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75)});
        EXPECT_EQ(drive.next_irq().first, 3);
    }
};

TEST_F(Timing, WarmRouteArmsActivatesAdvancesAndEnds) {
    Drive drive(cue.c_str());
    const int32_t lbas[] = {2000, 2100};
    // Trigger LBA 1000, then the two targets expected after it, read at instant rate 64.
    ASSERT_EQ(cdrom_register_warm_route(1000, lbas, 2, 64), 1);
    // A negative trigger, an empty list and a null list are refused; the count of one route
    // further down shows that none was added.
    EXPECT_EQ(cdrom_register_warm_route(-1, lbas, 2, 64), 0);
    EXPECT_EQ(cdrom_register_warm_route(5, lbas, 0, 64), 0);
    EXPECT_EQ(cdrom_register_warm_route(5, nullptr, 1, 64), 0);
    // The trigger only arms the route. It becomes active when the next Setloc hits the first entry
    // of the list.
    setloc(drive, 1000);
    EXPECT_NE(json(cdrom_warm_route_stats_json).find("\"armed\":1,\"active\":0"), std::string::npos);
    setloc(drive, 2000);
    EXPECT_NE(json(cdrom_warm_route_stats_json).find("\"active\":1,\"routes\":1,\"active_route\":0"), std::string::npos);
    // 564480 / 64 = 8820 cycles, although neither the mode nor the speed setting was changed.
    EXPECT_EQ(cdrom_core::read_period(false), 564480u / 64u) << "the route's own rate";
    setloc(drive, 2100);
    // Setting the same target again is no departure from the route: it stays at entry 2 and counts
    // no mismatch.
    setloc(drive, 2100);
    const std::string mid = json(cdrom_warm_route_stats_json);
    EXPECT_NE(mid.find("\"next_entry\":2,\"matches\":1,\"mismatches\":0"), std::string::npos) << mid;
    // LBA 3000 is not in the list, so the route ends and counts its one mismatch.
    setloc(drive, 3000);
    const std::string end = json(cdrom_warm_route_stats_json);
    EXPECT_NE(end.find("\"active\":0"), std::string::npos) << end;
    EXPECT_NE(end.find("\"mismatches\":1"), std::string::npos) << end;
    EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
    cdrom_init(nullptr);
}

TEST_F(Timing, ActiveWarmRouteWaitsForTheGuestWithoutLimit) {
    Drive drive(cue.c_str());
    const int32_t lbas[] = {20};
    ASSERT_EQ(cdrom_register_warm_route(16, lbas, 1, 32), 1);
    setloc(drive, 16);
    setloc(drive, 20);
    drive.command(0x06);
    drive.next_irq();
    drive.run_to_irq();
    const int32_t first = cdrom_get_delivered_lba();
    // A hundred single-speed sector times pass with the INT1 unacknowledged. An ordinary read
    // would go on and replace its held sector; an active route stops at the sector the guest has.
    drive.run(100 * 451584ull);
    EXPECT_EQ(cdrom_get_delivered_lba(), first) << "no sector while INT1 waits";
    EXPECT_FALSE(cdrom_core::d.pending_dataready);
    EXPECT_EQ(cdrom_cycles_to_irq(~0u), 0xFFFFFFFFu) << "nothing to wake up for";
    drive.ack();
    drive.run_to_irq();
    // The wait loses nothing: the sector after the acknowledged one is the next on the disc.
    EXPECT_EQ(cdrom_get_delivered_lba(), first + 1);
    cdrom_init(nullptr);
}

TEST_F(Timing, AcceleratedReadWaitsAtMostOneConsoleSector) {
    Drive drive(cue.c_str());
    cdrom_set_speed(4);
    drive.command(0x0E, {0x80});
    drive.next_irq();
    setloc(drive, 16);
    drive.command(0x06);
    drive.next_irq();
    drive.run_to_irq();
    const uint64_t waits = cdrom_core::s_accel_consumer_waits;
    // Divisor 4 makes a sector 225792 / 4 = 56448 cycles, so nearly four would have fitted in this
    // time, yet none may be held ready.
    drive.run(225792 - 1000);
    EXPECT_FALSE(cdrom_core::d.pending_dataready) << "held back while the guest has not taken the sector";
    // In total 301240 cycles have now passed, beyond the 225792 of one console sector, so the wait
    // has run out even though the guest never acknowledged.
    drive.run(225792 / 4 + 20000);
    EXPECT_TRUE(cdrom_core::d.pending_dataready) << "but no longer than one double-speed sector";
    EXPECT_GT(cdrom_core::s_accel_consumer_waits, waits);
    cdrom_set_speed(1);
}

TEST_F(Timing, PostLoadBoostBringsALongSecondResponseWithin4096Cycles) {
    Drive drive(cue.c_str());
    // ReadTOC answers with INT3 at once and INT2 much later; next_irq takes the INT3 and leaves
    // the INT2 pending for the boost to shorten.
    drive.command(0x1E);
    drive.next_irq();
    // A pending response alone is not a wait: it counts as one once the boost is running.
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const uint64_t t = drive.now();
    drive.run_to_irq();
    // The remaining delay is cut to 4096 cycles, presenting the response takes 5000, and the rest
    // is tolerance.
    EXPECT_LE(drive.now() - t, 4096u + 5000u + 16384u);
    EXPECT_EQ(drive.flag(), 2);
    for (int i = 0; i < 180; ++i) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    // Another vblank after the boost has run out leaves the count at 0 and does not go below it.
    EXPECT_EQ(cdrom_savestate_boost_vblank(), 0);
}

TEST_F(Timing, SpeedSettingsAndInstantRate) {
    Drive drive(cue.c_str());
    // The call returns the rate in force, held between 1 and 4096: 0 becomes 1 and 5000 becomes
    // 4096.
    EXPECT_EQ(cdrom_set_instant_rate(0), 1);
    EXPECT_EQ(cdrom_set_instant_rate(5000), 4096);
    EXPECT_EQ(cdrom_set_instant_rate(32), 32);
    // The game speed is only stored here. It takes effect when the game start is reported, and a
    // new cdrom_init puts the drive back to divisor 1 for the next boot.
    cdrom_set_game_speed(4);
    EXPECT_EQ(cdrom_core::g_disc_speed_divisor, 1) << "the BIOS boot runs at the console's speed";
    EXPECT_EQ(cdrom_notify_game_started(), 4);
    cdrom_init(cue.c_str());
    EXPECT_EQ(cdrom_core::g_disc_speed_divisor, 1);
    cdrom_set_game_speed(1);
    // Seek and motor delays are divided, Pause is not.
    cdrom_set_speed(2);
    EXPECT_EQ(cdrom_core::divided_delay(1806336), 903168u);
    EXPECT_EQ(cdrom_core::short_delay(), 15000u);
    // Divisor 0 hands the delays to the instant rate. At 4096 the short delay is 500 cycles, the
    // same as the read period at that rate.
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    EXPECT_EQ(cdrom_core::short_delay(), 500u);
    cdrom_set_instant_rate(32);
    cdrom_set_speed(1);
}

TEST_F(Timing, TimingRecordsBurstsAndStatistics) {
    Drive drive(cue.c_str());
    cdrom_timing_reset();
    // Sequence numbers are compared relative to this total, so the test does not depend on what
    // earlier tests recorded.
    const uint64_t total0 = cdrom_timing_total();
    const uint64_t bursts0 = cdrom_get_burst_total();
    // Fixes the frame the burst starts in, which the burst record and the end of loading are
    // checked against.
    s_frame_count = 1000;
    drive.command(0x0E, {0x80});
    drive.next_irq();
    setloc(drive, 16);
    drive.command(0x06);
    drive.next_irq();
    for (int i = 0; i < 4; ++i) drive.next_irq();
    EXPECT_EQ(cdrom_timing_total(), total0 + 4);
    CdromTimingRecord r;
    // Records are numbered from total0 for LBA 16, so total0 + 1 is the second sector, LBA 17.
    ASSERT_EQ(cdrom_timing_record(total0 + 1, &r), 1);
    EXPECT_EQ(r.seq, total0 + 1);
    EXPECT_EQ(r.lba, 17);
    EXPECT_EQ(r.flags & (CD_TIMING_DATA | CD_TIMING_IRQ_ARMED | CD_TIMING_INTC_SEEN),
              CD_TIMING_DATA | CD_TIMING_IRQ_ARMED | CD_TIMING_INTC_SEEN);
    // Between a sector falling due and the guest seeing its interrupt lie at least the 5000 cycles
    // of presentation.
    EXPECT_GE(r.exposed - r.fired, 5000u);
    EXPECT_EQ(cdrom_timing_record(~0ull, &r), 0);
    // The total is one past the newest record, so asking for it finds nothing.
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total(), &r), 0);
    EXPECT_EQ(cdrom_timing_record(total0, nullptr), 0);
    const std::string stats = json(cdrom_timing_stats_json);
    // rfind with position 0 matches only at the start of the text, so this also pins the order of
    // the first fields.
    EXPECT_EQ(stats.rfind("\"stream_starts\":1,\"records\":4,", 0), 0u) << stats;
    EXPECT_NE(stats.find("\"data_sectors\":4"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"read_start_count\":1"), std::string::npos);
    // One burst; loading counts as in progress for 30 frames after it ends.
    EXPECT_EQ(cdrom_get_burst_total(), bursts0 + 1);
    CdBurst b[4];
    ASSERT_EQ(cdrom_get_bursts(b, 4) >= 1, true);
    EXPECT_EQ(b[0].sectors, 4u);
    EXPECT_EQ(b[0].first_frame, 1000u);
    drive.command(0x09);
    drive.next_irq();
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    // All the reading happened in frame 1000, so frame 1031 is just beyond the 30 frames of
    // afterglow.
    s_frame_count = 1031;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
}

TEST_F(Timing, TimingRecordsOlderThanTheRingAreGone) {
    auto layout = cdrom_test::sample_layout(0);
    // The read starts at LBA 16 and needs about 4200 sectors, so the disc is padded to 4400 to
    // keep its end out of reach.
    layout.min_sectors = 4400;
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "Long", &error)) << error;
    Drive drive(dir.file("Long.cue").c_str());
    // Divisor 0 at rate 4096 gives the shortest sector period, 500 cycles, which keeps thousands
    // of sectors quick to run.
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    drive.command(0x0E, {0x80});
    drive.next_irq();
    setloc(drive, 16);
    drive.command(0x06);
    drive.next_irq();
    const uint64_t start = cdrom_timing_total();
    // The bound of 5000 ends the loop even if the total stops growing; otherwise it ends once 4200
    // records have been added, more than the ring holds.
    for (int i = 0; i < 5000 && cdrom_timing_total() < start + 4200; ++i) ASSERT_EQ(drive.next_irq().first, 1);
    CdromTimingRecord r;
    // The ring keeps the newest 4096 records. With a total of 4200, record 104 is the oldest left
    // and 103 has been overwritten.
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total() - 4097, &r), 0);
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total() - 4096, &r), 1);
    cdrom_set_instant_rate(32);
    cdrom_set_speed(1);
}

TEST_F(Timing, RosterKeepsValidPathsAndSwapsDiscsThroughTheLid) {
    Drive drive(cue.c_str());
    cdrom_test::TempDir other;
    const std::string cue2 = cdrom_test::write_sample_disc(other, "Two", 1);
    const std::string too_long(1024, 'x');
    // The 1024-character path is dropped and the list closes up, so the third path becomes disc 2.
    // Discs are numbered from 1; 0 stands for no selection.
    const char* paths[] = {cue.c_str(), too_long.c_str(), cue2.c_str()};
    cdrom_disc_roster_set(paths, 3, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 2);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(std::string(cdrom_disc_roster_path(2)), cue2);
    EXPECT_EQ(cdrom_disc_roster_path(3), nullptr);
    EXPECT_EQ(cdrom_disc_select(3), 0);
    EXPECT_EQ(cdrom_disc_select(0), 0);

    // A card sector written just before the swap is put on disk by the swap itself, with no burst
    // of the card protocol to end: the game the player leaves keeps its save.
    const std::filesystem::path cards = other.path() / "cards";
    memcard_init(cards.string().c_str());
    const Bytes sector(128, 0x6B);
    // Sector 300 of the first card, which lands at byte 300 * 128 = 38400 of its file.
    ASSERT_EQ(memcard_write_sector(0, 300, sector.data()), 0);

    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    int dirty = 1;
    // The card file need not be complete when the select returns, so the dirty flag is polled for
    // about a second.
    for (int i = 0; i < 200 && dirty; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    }
    EXPECT_EQ(dirty, 0) << "the swap did not write the card back";
    std::ifstream card(cards / "card1.mcd", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(card)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), file.begin() + 300 * 128));
    memcard_init_slots(nullptr, nullptr);
    EXPECT_EQ(cdrom_has_disc(), 0) << "the lid is open";
    // The swap looks to the guest like an opened lid: an INT5 whose status 0x11 is shell open
    // (0x10) plus error (0x01), with error byte 0x08.
    EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{5, {0x11, 0x08}}));
    // The new disc shows up only after the lid time has passed, so a game that polls the drive can
    // notice the change.
    drive.run(cdrom_core::kLidOpenCycles);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(cdrom_mounted_track_count(), 2) << "the second disc has an audio track";
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);

    // A disc that cannot be opened leaves the drive empty.
    const std::string missing = (other.path() / "missing.cue").string();
    const char* bad[] = {cue.c_str(), missing.c_str()};
    cdrom_disc_roster_set(bad, 2, 5);
    EXPECT_EQ(cdrom_disc_selected(), 0) << "selection out of range";
    EXPECT_EQ(cdrom_disc_select(2), 0);
    EXPECT_EQ(cdrom_disc_selected(), 0);
    // Running past the lid time shows that the failed swap does not bring the previous disc back.
    drive.run(cdrom_core::kLidOpenCycles + 100000);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_mounted_sector_count(), 0u);
    // The roster outlives the Drive, so it is emptied for the tests that follow.
    cdrom_disc_roster_set(nullptr, 0, 0);
}

TEST_F(Timing, EightBitXaSectorIsNotHeardAndReachesTheGuestAsData) {
    auto layout = cdrom_test::sample_layout(0);
    QuenvarV4::mkdisc::DiscFile f;
    f.name = "EIGHT.XA";
    f.form2 = true;
    std::vector<uint8_t> unit(QuenvarV4::mkdisc::kForm2UnitBytes, 0x11);
    // The unit opens with its subheader: file 1, channel 0, submode 0x64 (real time, Form 2,
    // audio), then the coding byte. All but the sample width describes an ordinary XA audio
    // sector.
    unit[0] = 1;
    unit[1] = 0;
    unit[2] = 0x64;
    unit[3] = 0x10;  // 8-bit samples
    for (int i = 0; i < 4; ++i) f.data.insert(f.data.end(), unit.begin(), unit.end());
    layout.files.push_back(f);
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "Eight", &error)) << error;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("Eight.cue")));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("EIGHT.XA", &e));
    Drive drive(dir.file("Eight.cue").c_str());
    // 0xC0 is double speed with XA playback on. A playable audio sector would go to the sound
    // output in this mode and raise no INT1.
    drive.command(0x0E, {0xC0});
    drive.next_irq();
    setloc(drive, e.lba);
    drive.command(0x06);
    drive.next_irq();
    EXPECT_EQ(drive.next_irq().first, 1);
    EXPECT_TRUE(Drive::frames().empty());
}

TEST(CdAudioInput, StereoXaSectorAddsExactly2352FramesToTheSpuRing) {
    std::vector<uint8_t> raw(2352, 0);
    raw[15] = 2;
    // The subheader is stored twice, at 16 and at 20, so each field is written to both copies.
    raw[16] = raw[20] = 1;
    raw[18] = raw[22] = 0x64;
    raw[19] = raw[23] = 0x01;
    for (int i = 24; i < 24 + 2304; ++i) raw[i] = uint8_t(i * 13);
    // The decoder is called directly with the SPU ring as its sink; no drive or disc takes part.
    cdrom_core::audio_sink = spu_cd_audio_push;
    spu_cd_audio_reset();
    cdrom_core::xa_play_sector(raw.data(), 100, 1, 0, 0x01);
    SpuCdRingStats st{};
    spu_cd_ring_stats(&st);
    // 18 groups of 8 units of 28 samples are 4032 samples, or 2016 stereo frames at 37800 Hz.
    // Brought to 44100 Hz they become 2016 * 7 / 6 = 2352.
    EXPECT_EQ(st.pushed, 2352u);
    EXPECT_EQ(st.queued, 2352u);
    // The sink is a global, so it is cleared to keep later tests from feeding the SPU ring.
    cdrom_core::audio_sink = nullptr;
}

}  // namespace

// While the drive says it only counts down, the device service leaves it unstepped up to the cycle
// its horizon names: nothing its ports or the interrupt line show may change before that cycle, and
// the cycle itself holds. States whose next change the horizon does not name must not say so.
TEST(DriveCountdown, NothingVisibleChangesBeforeTheHorizonOfADriveThatCountsDown) {
    cdrom_test::TempDir dir;
    const std::string cue = cdrom_test::write_sample_disc(dir, "Game", 1);
    auto setloc_readn = [](Drive& drive) {
        // 00:02:16 is LBA 16.
        drive.command(0x02, {0x00, 0x02, 0x16});
        drive.next_irq();
        drive.command(0x06);
        drive.next_irq();
    };
    struct Case {
        const char* what;
        std::function<void(Drive&)> setup;
        bool counts_down;
    } cases[] = {
        {"idle", [](Drive& drive) { drive.command(0x01), drive.next_irq(); }, true},
        {"a first response on its way to the interrupt line", [](Drive& drive) { drive.command(0x01); }, true},
        {"a second response on its way",
         [](Drive& drive) {
             // GetID answers twice; taking the INT3 leaves the second response as the event the
             // horizon must name.
             drive.command(0x1A);
             EXPECT_EQ(drive.next_irq().first, 3);
         },
         true},
        {"reading, the next sector on its way", setloc_readn, true},
        {"reading at the console's speed, a sector raised and not acknowledged",
         [&](Drive& drive) {
             setloc_readn(drive);
             drive.run_to_irq();
         },
         true},
        {"a faster read, a sector raised and not acknowledged: it may hold the read back",
         [&](Drive& drive) {
             cdrom_set_speed(2);
             setloc_readn(drive);
             drive.run_to_irq();
         },
         false},
        {"a queued command",
         [](Drive& drive) {
             drive.command(0x01);
             drive.run_to_irq();
             // The first command's interrupt is still raised, so this one has to wait in the
             // queue.
             drive.command(0x01);
         },
         false},
        {"the lid open", [](Drive&) { debug_force_cd_reinsert(); }, false},
        {"a track playing",
         [](Drive& drive) {
             drive.command(0x03, {0x02});
             drive.next_irq();
         },
         false},
    };
    for (const Case& c : cases) {
        Drive drive(cue.c_str());
        c.setup(drive);
        ASSERT_EQ(cdrom_event_counts_down() != 0, c.counts_down) << c.what;
        if (!c.counts_down) continue;
        // What the guest can observe: the status port, the interrupt flag and enable registers,
        // and the CD line in i_stat.
        auto visible = [&] {
            const uint8_t flag = drive.read(3, 1), enable = drive.read(3, 0);
            return std::vector<uint32_t>{drive.status(), flag, enable, i_stat & kCdIrqBit};
        };
        const std::vector<uint32_t> before = visible();
        const uint32_t h = cdrom_cycles_to_irq(0xFFFFFFFFu);
        // Stops one cycle short of the horizon. Without an event a million cycles stand in for it,
        // and nothing may change in them either.
        const uint32_t span = h == PSX_NO_EVENT ? 1000000u : h - 1;
        // The clock and the drive move in a single step, as they do when the device service skips
        // the drive. Smaller steps would not show whether the skip is invisible.
        psx_cycle_count += span;
        cdrom_advance(span);
        EXPECT_EQ(visible(), before) << c.what;
        // After h - 1 cycles exactly one must be left, so the horizon was exact and not merely a
        // lower bound; a drive with no event still has none.
        EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), h == PSX_NO_EVENT ? h : 1u) << c.what;
    }
}
