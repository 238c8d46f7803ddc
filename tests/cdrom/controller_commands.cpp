// The controller's command table, its interrupt presentation and the one-slot command queue.
#include <gtest/gtest.h>

#include "cdrom/disc/iso_interface.h"
#include "disc_fixture.h"
#include "drive_harness.h"

namespace {

using cdrom_test::Drive;
using cdrom_test::kCdIrqBit;
using Bytes = std::vector<uint8_t>;

// GoogleTest builds a new fixture for each test, so every test gets its own temporary directory
// and disc image. A Drive is not a member because tests differ in what they pass it: the cue path,
// or null for an empty drive.
class Commands : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this
    // initialiser writes the image into that directory.
    std::string cue = cdrom_test::write_sample_disc(dir, "Game", 2);
};

TEST_F(Commands, TestSubfunction20AnswersTheVersionBytes) {
    Drive drive(cue.c_str());
    drive.command(0x19, {0x20});
    auto [code, reply] = drive.next_irq();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(reply, (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

// Codes are the interrupt numbers: 3 acknowledges, 2 completes, 5 reports an error. Error replies
// add 0x01 to the status, so 0x02 becomes 0x03, followed by a reason byte where there is one.
// Setloc takes BCD: frame 0x75 is refused because a second has frames 0 to 74, and 0x1A because A
// is no decimal digit. The seeks answer 0x42, motor 0x02 plus seeking 0x40.
TEST_F(Commands, FirstAndSecondResponsesWithADisc) {
    struct Case {
        const char* name;
        uint8_t cmd;
        Bytes params;
        uint8_t first_code;
        Bytes first;
        uint8_t second_code;  // 0: none
        Bytes second;
    };
    // The drive starts with the motor on (0x02).
    const Case cases[] = {
        {"Getstat", 0x01, {}, 3, {0x02}, 0, {}},
        {"Setloc", 0x02, {0x00, 0x02, 0x10}, 3, {0x02}, 0, {}},
        {"Setloc short", 0x02, {0x00, 0x02}, 3, {0x02}, 0, {}},
        {"Setloc bad frame", 0x02, {0x00, 0x02, 0x75}, 5, {0x03, 0x10}, 0, {}},
        {"Setloc bad digit", 0x02, {0x00, 0x1A, 0x00}, 5, {0x03, 0x10}, 0, {}},
        {"MotorOn while on", 0x07, {}, 5, {0x03, 0x20}, 0, {}},
        {"Stop", 0x08, {}, 3, {0x02}, 2, {0x00}},
        {"Pause idle", 0x09, {}, 3, {0x02}, 2, {0x02}},
        {"Init", 0x0A, {}, 3, {0x02}, 2, {0x02}},
        {"Mute", 0x0B, {}, 3, {0x02}, 0, {}},
        {"Demute", 0x0C, {}, 3, {0x02}, 0, {}},
        {"Setfilter", 0x0D, {0x01, 0x02}, 3, {0x02}, 0, {}},
        {"Setmode", 0x0E, {0x80}, 3, {0x02}, 0, {}},
        {"Getparam", 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}, 0, {}},
        {"GetTN", 0x13, {}, 3, {0x02, 0x01, 0x03}, 0, {}},
        {"Test other", 0x19, {0x04}, 3, {0x02}, 0, {}},
        {"GetID", 0x1A, {}, 3, {0x02}, 2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}},
        {"ReadTOC", 0x1E, {}, 3, {0x02}, 2, {0x02}},
        {"SeekL", 0x15, {}, 3, {0x42}, 2, {0x02}},
        {"SeekP", 0x16, {}, 3, {0x42}, 2, {0x02}},
        {"GetlocL before any read", 0x10, {}, 5, {0x03, 0x80}, 0, {}},
        {"unknown 0x00", 0x00, {}, 5, {0x03}, 0, {}},
        {"unknown 0x1D", 0x1D, {}, 5, {0x03}, 0, {}},
        {"unknown 0x50", 0x50, {}, 5, {0x03}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive per case keeps one command's effect, such as Stop's halted motor or
        // Setmode's mode byte, out of the next case's status.
        Drive drive(cue.c_str());
        // Parameters go in before the command byte, since writing the command is what makes the
        // controller take them.
        for (uint8_t p : c.params) drive.write(2, 0, p);
        drive.write(1, 0, c.cmd);
        auto [code, reply] = drive.next_irq();
        EXPECT_EQ(code, c.first_code);
        EXPECT_EQ(reply, c.first);
        auto [code2, reply2] = drive.next_irq(40000000);
        // A code of 0 means no interrupt came within the cycles given, so a row with second_code 0
        // also checks that the command stays silent after its first answer.
        EXPECT_EQ(code2, c.second_code);
        if (c.second_code) {
            EXPECT_EQ(reply2, c.second);
        }
    }
}

// The counterpart of the table's "MotorOn while on" error: with the motor stopped the command is
// accepted. INT3 still carries 0x00 because the motor is not yet turning, and INT2 carries 0x02
// once it is.
TEST_F(Commands, MotorOnAfterStopSpinsUp) {
    Drive drive(cue.c_str());
    drive.command(0x08);
    drive.next_irq();
    EXPECT_EQ(drive.next_irq().second, Bytes{0x00});
    drive.command(0x07);
    EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{3, {0x00}}));
    EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{2, {0x02}}));
}

// With no disc the shell bit 0x10 stands in the status and the motor bit is absent. Most refusals
// are therefore 0x11, shell plus error, while the seeks add the seek-error bit 0x04 and give 0x15.
// One drive serves all the commands, so a refusal must also leave it able to answer the next.
TEST_F(Commands, NoDiscAnswers) {
    Drive drive(nullptr);
    struct Case {
        uint8_t cmd;
        Bytes reply;
    } cases[] = {
        {0x06, {0x11}}, {0x1B, {0x11}}, {0x03, {0x11}}, {0x14, {0x11, 0x80}}, {0x15, {0x15}}, {0x16, {0x15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cmd));
        drive.command(c.cmd);
        auto [code, reply] = drive.next_irq();
        EXPECT_EQ(code, 5);
        EXPECT_EQ(reply, c.reply);
    }
    drive.command(0x13);
    EXPECT_EQ(drive.next_irq().second, (Bytes{0x10, 0x01, 0x01}));
    drive.command(0x1A);
    EXPECT_EQ(drive.next_irq().first, 3);
    // GetID is accepted first and fails only in its second response, so the INT5 takes the place
    // of the usual INT2.
    EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{5, {0x18, 0x80}}));
}

TEST_F(Commands, GetTDReportsTrackStartsAndTheLeadOutForZeroAndAA) {
    Drive drive(cue.c_str());
    // The 150 added turns a sector number into an absolute disc time, as LBA 0 lies at 00:02:00,
    // two seconds of 75 sectors. A minute is 60 x 75 = 4500 sectors. The handle is read after the
    // Drive has been given the cue.
    const uint32_t leadout = iso_cdda_sector_count(cdrom_core::iso_handle) + 150;
    const Bytes lead{0x02, cdrom_core::bcd(leadout / 4500), cdrom_core::bcd((leadout / 75) % 60)};
    drive.command(0x14, {0x00});
    EXPECT_EQ(drive.next_irq().second, lead);
    drive.command(0x14, {0xAA});
    EXPECT_EQ(drive.next_irq().second, lead);
    drive.command(0x14, {0x01});
    // Track 1 starts at LBA 0: 0 + 150 gives minute 0 and second 2. GetTD reports no frames, so
    // the remainder below a second is dropped.
    EXPECT_EQ(drive.next_irq().second, (Bytes{0x02, 0x00, 0x02}));
    const uint32_t t2 = iso_cdda_track_start_lba(cdrom_core::iso_handle, 2) + 150;
    drive.command(0x14, {0x02});
    EXPECT_EQ(drive.next_irq().second, (Bytes{0x02, cdrom_core::bcd(t2 / 4500), cdrom_core::bcd((t2 / 75) % 60)}));
}

TEST_F(Commands, SetlocThenSeekTargetsLbaZeroAndGetlocReportsIt) {
    Drive drive(cue.c_str());
    drive.command(0x02, {0x00, 0x02, 0x00});
    drive.next_irq();
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    drive.command(0x15);
    // Both of the seek's interrupts are taken, so the head has arrived before GetlocP asks for its
    // position.
    drive.next_irq();
    drive.next_irq();
    drive.command(0x11);  // GetlocP: track 1, index 1, relative 00:00:00, absolute 00:02:00
    EXPECT_EQ(drive.next_irq().second, (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));
}

TEST_F(Commands, GetIdCancelledByGetstat) {
    Drive drive(cue.c_str());
    drive.command(0x1A);
    drive.command(0x01);  // queued behind the unacknowledged INT3
    EXPECT_TRUE(drive.status() & 0x80);
    drive.next_irq();  // GetID's INT3; the acknowledge runs the queued Getstat, which cancels the INT2
    // Getting code 3 here instead of 2 shows that Getstat ran before GetID could complete.
    auto [code, reply] = drive.next_irq();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(reply, Bytes{0x02});
    EXPECT_EQ(drive.next_irq(2000000).first, 0) << "GetID's second response never comes";
}

TEST_F(Commands, InterruptShownNoSoonerThanTheDelayAndOnceUntilFullyAcknowledged) {
    Drive drive(cue.c_str());
    const uint64_t t0 = drive.now();
    drive.command(0x01);
    // One cycle short of the 5000-cycle presentation delay. The upper bound below leaves room
    // because the interrupt may be shown somewhat later than that, but not sooner.
    drive.run(4999);
    EXPECT_FALSE(i_stat & kCdIrqBit);
    drive.run_to_irq();
    EXPECT_GE(drive.now() - t0, 5000u);
    EXPECT_LT(drive.now() - t0, 5000u + 16384u);
    // Partial acknowledge: the latch stays, nothing is raised again.
    i_stat &= ~kCdIrqBit;
    // Each written bit clears the same bit of the flag: 3 without bit 0 leaves 2, which still
    // counts as unacknowledged. i_stat was cleared by hand just before, so a second raise would
    // show up in it.
    drive.write(3, 1, 0x01);
    EXPECT_EQ(drive.flag(), 2);
    drive.run(20000);
    EXPECT_FALSE(i_stat & kCdIrqBit);
    drive.write(3, 1, 0x02);
    EXPECT_EQ(drive.read(3, 1), 0xE0);
}

TEST_F(Commands, MaskedInterruptIsNotShown) {
    Drive drive(cue.c_str());
    // Masking holds back only the CPU's interrupt line. The answer is still produced and sits in
    // the flag as 3, so enabling the interrupt later shows it without a new command.
    drive.write(2, 1, 0x00);  // irq_enable = 0
    drive.command(0x01);
    drive.run(50000);
    EXPECT_FALSE(i_stat & kCdIrqBit);
    EXPECT_EQ(drive.read(3, 1), 0xE3) << "the flag reads with bits 5-7 set";
    drive.write(2, 1, 0x1F);
    drive.run(100);
    EXPECT_TRUE(i_stat & kCdIrqBit);
}

TEST_F(Commands, CommandWrittenWhileRaisedIsQueuedAndTheSecondReplacesTheFirst) {
    Drive drive(cue.c_str());
    drive.command(0x01);
    EXPECT_FALSE(drive.status() & 0x80) << "taken at once: answered, nothing left to send";
    drive.run_to_irq();
    // The raised INT3 keeps this command from running, so it goes to the queue slot together with
    // its parameter 0x20, which leaves the parameter FIFO empty (status bit 0x08).
    drive.command(0x19, {0x20});  // queued
    EXPECT_TRUE(drive.status() & 0x80);
    EXPECT_TRUE(drive.status() & 0x08) << "parameters moved into the queue slot";
    drive.command(0x0F);  // replaces the queued Test
    // The busy time counts from the latest command write. Stopping one cycle early and then
    // stepping one more pins the exact cycle at which bit 0x80 drops.
    drive.run(cdrom_core::kCommandBusyCycles - 1);
    EXPECT_TRUE(drive.status() & 0x80) << "the command is still being sent";
    drive.run(1);
    EXPECT_FALSE(drive.status() & 0x80) << "sent: the busy bit drops while the command waits in the queue";
    drive.run(100000);
    EXPECT_EQ(drive.response(), Bytes{0x02}) << "the first reply is still there";
    drive.ack();
    EXPECT_FALSE(drive.status() & 0x80);
    auto [code, reply] = drive.next_irq();
    EXPECT_EQ(code, 3);
    // Five bytes identify Getparam. Had the queued Test survived, its four version bytes would
    // have come instead.
    EXPECT_EQ(reply, (Bytes{0x02, 0x00, 0x00, 0x00, 0x00}));
}

// A seek's answers and the status after it: the seek bit while the head moves, the motor alone once
// it is there, also when a command in between dropped the seek's INT2; a target past the disc's end
// fails with INT5 and the seek-error bit; a read sent at once after the seek reads its target.
TEST_F(Commands, SeekStatusEndsWithTheMotorAloneAndFailsPastTheEnd) {
    // The probe drive ends with the lambda, before the blocks below create their own; the drive's
    // state is global in cdrom_core, so two should not overlap.
    const uint32_t sectors = [&] {
        Drive probe(cue.c_str());
        return iso_cdda_sector_count(cdrom_core::iso_handle);
    }();
    // Turns an LBA into Setloc's BCD time: 16 + 150 = 166 gives 00:02:16, sent as 0x00, 0x02,
    // 0x16. A failed ASSERT inside leaves only this lambda, and the test carries on.
    auto setloc = [](Drive& drive, uint32_t lba) {
        const uint32_t a = lba + 150;
        drive.command(0x02, {cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75)});
        ASSERT_EQ(drive.next_irq().first, 3);
    };
    {
        SCOPED_TRACE("Getstat while the head moves");
        Drive drive(cue.c_str());
        ASSERT_GT(sectors, 64u);
        setloc(drive, sectors / 2);  // far from the head at 0
        drive.command(0x15);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{3, {0x42}}));
        // Sent before the seek completes, this Getstat drops the pending INT2 but does not stop
        // the head. The later 0x02 therefore shows that the seek bit follows the head's arrival,
        // not the delivery of INT2.
        drive.command(0x01);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{3, {0x42}}));
        drive.run(2000000);  // past the far seek's time
        drive.command(0x01);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{3, {0x02}}));
        EXPECT_EQ(drive.next_irq(4000000).first, 0) << "the dropped INT2 stays dropped";
    }
    {
        SCOPED_TRACE("past the end");
        Drive drive(cue.c_str());
        // LBAs count from 0, so the sector count itself is the first address past the end, and the
        // count minus one is the last valid target.
        setloc(drive, sectors);
        drive.command(0x15);
        EXPECT_EQ(drive.next_irq().first, 3);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{5, {0x06, 0x04}}));
        drive.command(0x01);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{3, {0x02}})) << "the error is the answer's, not kept";
        setloc(drive, sectors - 1);
        drive.command(0x16);
        EXPECT_EQ(drive.next_irq().first, 3);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{2, {0x02}})) << "the last sector is on the disc";
    }
    {
        SCOPED_TRACE("a read at once after the seek's first answer");
        Drive drive(cue.c_str());
        setloc(drive, 16);
        drive.command(0x15);
        EXPECT_EQ(drive.next_irq().first, 3);
        // The seek's INT2 is deliberately not awaited. The read takes over, so the next interrupts
        // are its own INT3 and then INT1 for the first sector, both with 0x22, motor plus reading
        // 0x20.
        drive.command(0x06);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{3, {0x22}}));
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{1, {0x22}}));
        EXPECT_EQ(cdrom_core::d.last_sector_lba, 16);
        drive.command(0x10);
        const auto [code, reply] = drive.next_irq();
        EXPECT_EQ(code, 3);
        ASSERT_EQ(reply.size(), 8u);
        EXPECT_EQ(reply[0], 0x00);
        EXPECT_EQ(reply[1], 0x02);
        EXPECT_EQ(reply[2], 0x16) << "GetlocL once a sector was read: its header";
        drive.command(0x0A);  // Init: no header until the next read
        EXPECT_EQ(drive.next_irq().first, 3);
        EXPECT_EQ(drive.next_irq().first, 2);
        drive.command(0x10);
        EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{5, {0x03, 0x80}}));
    }
}

TEST_F(Commands, ParameterAndResponseFifosAreBounded) {
    Drive drive(cue.c_str());
    // The FIFO holds 16 bytes, so 20 writes overfill it. Status bit 0x08 means empty and 0x10
    // means not full, so both are clear when it is full and both set once it is emptied.
    for (int i = 0; i < 20; ++i) drive.write(2, 0, uint8_t(i));
    EXPECT_EQ(drive.status() & 0x18, 0) << "full: neither empty nor not-full";
    drive.write(3, 1, 0x40);  // acknowledge bit 6 empties the parameter FIFO
    EXPECT_EQ(drive.status() & 0x18, 0x18);
    drive.command(0x01);
    // The interrupt is left unacknowledged here, and the one-byte response is then read straight
    // from the port.
    drive.run_to_irq();
    EXPECT_EQ(uint8_t(cdrom_read(0x1F801801u)), 0x02);
    EXPECT_EQ(uint8_t(cdrom_read(0x1F801801u)), 0x00) << "reading past the response gives 0";
}

TEST_F(Commands, PauseWhileReadingAtLba4500SingleSpeed) {
    Drive drive(cue.c_str());
    // The read state is set directly instead of through Setloc and a read command, so that Pause
    // meets an exact position. The time is absolute: 62 seconds x 75 = 4650, less 150, is LBA
    // 4500.
    cdrom_core::d.reading = 1;
    cdrom_core::d.read_min = 1;  // 01:02:00 = LBA 4500
    cdrom_core::d.read_sec = 2;
    cdrom_core::d.read_sect = 0;
    const uint64_t start = drive.now();
    drive.command(0x09);
    EXPECT_EQ(drive.next_irq().first, 3);
    // Unlike next_irq, this leaves the interrupt raised, so the flag can still be read as 2 and
    // the clock is taken at the moment it is shown.
    drive.run_to_irq();
    EXPECT_EQ(drive.flag(), 2);
    // (4500 x 42596 / 4500 + 1124584) x 2, then the presentation delay.
    EXPECT_GE(drive.now() - start, 2334360u + 5000u);
    EXPECT_LT(drive.now() - start, 2334360u + 5000u + 16384u);
}

TEST_F(Commands, LidOpenCloseWithAndWithoutADisc) {
    for (const char* image : {cue.c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(image ? "disc" : "no disc");
        Drive drive(image);
        // Opens the lid, which raises an INT5 with no command sent. The disc counts as absent
        // until kLidOpenCycles have passed, even when an image is loaded.
        debug_force_cd_reinsert();
        EXPECT_EQ(cdrom_has_disc(), 0);
        auto [code, reply] = drive.next_irq();
        EXPECT_EQ(code, 5);
        EXPECT_EQ(reply, (Bytes{0x11, 0x08}));
        drive.command(0x06);
        EXPECT_EQ(drive.next_irq().first, 5) << "no disc while open";
        drive.run(cdrom_core::kLidOpenCycles);
        EXPECT_EQ(cdrom_has_disc(), image ? 1 : 0);
        drive.command(0x01);
        // The shell bit stays set after the lid closes, so software can notice a disc change. With
        // a disc, the first Getstat returns 0x12 and clears it, leaving 0x02; without one it stays
        // at 0x10.
        EXPECT_EQ(drive.next_irq().second, (Bytes{uint8_t(image ? 0x12 : 0x10)})) << "first Getstat shows the shell";
        drive.command(0x01);
        EXPECT_EQ(drive.next_irq().second, (Bytes{uint8_t(image ? 0x02 : 0x10)}));
    }
}

}  // namespace
