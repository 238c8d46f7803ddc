#include "tests/core/bus_fixture.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "core/timing/clock.h"
#include "core/bus/io_decode.h"
#include "core/device_service.h"
#include "core/irq/root_counters.h"
#include "sio/sio.h"

extern "C" {
extern uint32_t i_stat;
extern uint32_t i_mask;
}

namespace {

class IoDecodeTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    timers_init();
  }
};

TEST_F(IoDecodeTest, IStatWritesAcknowledgeZeroBitsOnly) {
  i_stat = 0x000FFFFFu;
  const uint64_t acks = g_vblank_ack_count;
  psx_write_word(0x1F801070u, 0xFFFFFFFEu);
  EXPECT_EQ(0x000FFFFEu, i_stat);
  EXPECT_EQ(acks + 1, g_vblank_ack_count);
  psx_write_word(0x1F801070u, 0xFFFFFFFEu);  // bit 0 already clear: not another acknowledge
  EXPECT_EQ(acks + 1, g_vblank_ack_count);
  psx_write_word(0x1F801070u, 0);
  EXPECT_EQ(0x000FF800u, i_stat);  // bits 11 up are kept
}

TEST_F(IoDecodeTest, NarrowIStatWritesLeaveOtherLanesAlone) {
  i_stat = 0x7FFu;
  psx_write_half(0x1F801072u, 0);  // upper lane: bits 16-31, nothing of 0-10
  EXPECT_EQ(0x7FFu, i_stat);
  psx_write_byte(0x1F801071u, 0xFE);  // clears bit 8 only
  EXPECT_EQ(0x6FFu, i_stat);
  EXPECT_EQ(0x06u, psx_read_byte(0x1F801071u));
  EXPECT_EQ(0x6FFu, psx_read_half(0x1F801070u));
}

TEST_F(IoDecodeTest, IMaskByteLanesLandInTheirLane) {
  i_mask = 0x7FFu;
  psx_write_byte(0x1F801074u, 0x80);
  EXPECT_EQ(0x780u, i_mask);
  psx_write_byte(0x1F801075u, 0x01);
  EXPECT_EQ(0x180u, i_mask);
  psx_write_half(0x1F801076u, 0xFFFF);  // bits 16-31 do not exist
  EXPECT_EQ(0x180u, i_mask);
  psx_write_word(0x1F801074u, 0xFFFFFFFFu);
  EXPECT_EQ(0x7FFu, i_mask);
  EXPECT_EQ(0x07u, psx_read_byte(0x1F801075u));
}

TEST_F(IoDecodeTest, IMaskTraceRecordsBit7Changes) {
  i_mask = 0;
  uint32_t idx0 = 0;
  uint64_t count0 = 0;
  memory_get_imask_trace(&idx0, &count0);
  const uint64_t sets = memory_get_imask_bit7_set_count(), clears = memory_get_imask_bit7_clear_count();
  psx_write_half(0x1F801074u, 0x0081);
  psx_write_byte(0x1F801074u, 0x01);
  uint32_t idx = 0;
  uint64_t count = 0;
  const ImaskTraceRecord* ring = memory_get_imask_trace(&idx, &count);
  EXPECT_EQ(count0 + 2, count);
  EXPECT_EQ((idx0 + 2) % PSX_IMASK_TRACE_RECORDS, idx);
  const ImaskTraceRecord& a = ring[idx0];
  EXPECT_EQ(0u, a.old_mask);
  EXPECT_EQ(0x81u, a.new_mask);
  EXPECT_EQ(16u, a.width);
  EXPECT_EQ(1u, a.bit7_set);
  const ImaskTraceRecord& b = ring[(idx0 + 1) % PSX_IMASK_TRACE_RECORDS];
  EXPECT_EQ(8u, b.width);
  EXPECT_EQ(1u, b.bit7_cleared);
  EXPECT_EQ(sets + 1, memory_get_imask_bit7_set_count());
  EXPECT_EQ(clears + 1, memory_get_imask_bit7_clear_count());
}

// The idle detector repeats a polling loop's reads only while they would return the same and change
// nothing: a DMA channel's address moves word by word while channels 0, 1 and 3 run, their other
// registers and every register of the other channels only at a transfer's events.
TEST_F(IoDecodeTest, QuietReadsAreTheRegistersAPollMayRepeatUpToTheNextEvent) {
  struct Case {
    const char* what;
    uint32_t addr;
    int width;
    bool quiet;
  } cases[] = {
      {"I_MASK", 0x1F801074u, 32, true},
      {"I_STAT ticks the serial port", 0x1F801070u, 32, false},
      {"the pad port's status with no acknowledge on view", 0x1F801044u, 16, true},
      {"the pad port's status, its upper byte", 0x1F801045u, 8, true},
      {"the pad port's data", 0x1F801040u, 8, false},
      {"the pad port's control", 0x1F80104Au, 16, false},
      {"the drive's status", 0x1F801800u, 8, true},
      {"channel 1's CHCR", 0x1F801098u, 32, true},
      {"channel 1's CHCR, upper half", 0x1F80109Au, 16, true},
      {"channel 3's BCR", 0x1F8010B4u, 32, true},
      {"channel 0's MADR moves", 0x1F801080u, 32, false},
      {"channel 1's MADR moves, by halfword", 0x1F801092u, 16, false},
      {"channel 3's MADR moves, by byte", 0x1F8010B1u, 8, false},
      {"channel 2's MADR", 0x1F8010A0u, 32, true},
      {"channel 6's MADR", 0x1F8010E0u, 32, true},
      {"DPCR", 0x1F8010F0u, 32, true},
      {"DICR", 0x1F8010F4u, 32, true},
      {"past DICR counts an open-bus read", 0x1F8010F8u, 32, false},
  };
  for (const Case& c : cases) {
    const uint64_t before = g_mmio_quiet_reads;
    if (c.width == 32) (void)psx_read_word(c.addr);
    else if (c.width == 16) (void)psx_read_half(c.addr);
    else (void)psx_read_byte(c.addr);
    EXPECT_EQ(g_mmio_quiet_reads - before, c.quiet ? 1u : 0u) << c.what;
  }
}

// The pad's acknowledge shows in the port's status for two reads (its interrupt off): those two
// reads change the port, the third is a quiet one again, whatever width reads it.
TEST_F(IoDecodeTest, ThePadPortsStatusIsQuietOnceItsAcknowledgeIsNoLongerOnView) {
  for (const int width : {32, 16, 8}) {
    SCOPED_TRACE(width);
    sio_init();
    sio_set_pad_connected(0, 1);
    psx_write_half(0x1F80104Au, 0x0003u);  // port 0 selected, TX on, acknowledge interrupt off
    psx_write_byte(0x1F801040u, 0x01u);
    psx_cycle_count += 1088 + 170 + 4;  // the byte and its acknowledge have come
    auto read_stat = [&] {
      const uint64_t before = g_mmio_quiet_reads;
      const uint32_t v = width == 32 ? psx_read_word(0x1F801044u) : width == 16 ? psx_read_half(0x1F801044u)
                                                                                : psx_read_byte(0x1F801044u);
      return std::make_pair(v, g_mmio_quiet_reads - before);
    };
    const auto first = read_stat(), second = read_stat(), third = read_stat(), fourth = read_stat();
    EXPECT_TRUE(first.first & 0x80u) << "the acknowledge shows";
    EXPECT_TRUE(second.first & 0x80u);
    EXPECT_FALSE(third.first & 0x80u) << "for two reads";
    EXPECT_EQ(first.second, 0u);
    EXPECT_EQ(second.second, 0u) << "the read that takes the acknowledge away is no quiet read";
    EXPECT_EQ(third.second, 1u);
    EXPECT_EQ(fourth.second, 1u);
    EXPECT_EQ(third.first, fourth.first);
    psx_write_half(0x1F80104Au, 0);
  }
}

// One I/O read of a guest: when, where, what it gave, and what I_STAT held behind it.
struct Read {
  uint64_t cycle;
  uint32_t addr, value, irqs;
  bool operator==(const Read&) const = default;
};
void PrintTo(const Read& r, std::ostream* os) {
  *os << "cycle " << r.cycle << std::hex << " 0x" << r.addr << " = 0x" << r.value << ", I_STAT 0x" << r.irqs;
}

// A pad exchange polled as the kernel does: the port's status (word, halfword or byte reads) until
// the answer, its data, the status again until the acknowledge's interrupt, then the control read
// behind its acknowledge. On the port's own road its reads step no device before the next event;
// the general road steps every device to each read. Both see the same values at the same cycles,
// and a root counter's interrupt that lands between two polls shows in I_STAT at the same read.
TEST_F(IoDecodeTest, PadPortPollsReadAlikeOnTheirOwnRoadAndBehindTheGeneralCatchUp) {
  auto exchange = [](int width, bool general) {
    psx_cycles_reset_for_boot();
    timers_init();
    sio_init();
    sio_set_pad_connected(0, 1);
    i_stat = 0;
    i_mask = 0x7FFu;
    psx_write_half(0x1F801128u, 900);      // root counter 2: target 900
    psx_write_half(0x1F801124u, 0x0058u);  // reset at the target, its interrupt each time, repeated
    psx_write_half(0x1F80104Au, 0x1003u);  // port 0 selected, TX on, acknowledge interrupt on
    std::vector<Read> reads;
    // On the own road: whether every data and control read skipped the catch-up (each comes right
    // behind the sync at the event its poll waited for), and how many status polls did.
    bool data_reads_skip = true, timed_read_skipped = false;
    int status_polls_skipped = 0;
    auto read = [&](uint32_t addr, int w, bool timed = false) {
      if (general) psx_devices_mmio_sync();
      else if (timed) timed_read_skipped = psx_devices_read_needs_no_sync(addr) != 0;
      else if (addr == 0x1F801044u) status_polls_skipped += psx_devices_read_needs_no_sync(addr) != 0;
      else if (addr != 0x1F801070u) data_reads_skip &= psx_devices_read_needs_no_sync(addr) != 0;
      const uint32_t v = w == 32 ? psx_read_word(addr) : w == 16 ? psx_read_half(addr) : psx_read_byte(addr);
      reads.push_back({psx_cycle_count, addr, v, i_stat});
      return v;
    };
    auto poll = [&](uint32_t bit) {
      for (int spin = 0; spin < 400; ++spin) {
        psx_cycle_count += 7;  // as a run of RAM code charges it: the read is the first to catch up
        if (read(0x1F801044u, width) & bit) return;
        (void)read(0x1F801070u, 32);  // what the interrupt controller holds so far
      }
      ADD_FAILURE() << "the port never showed bit " << bit;
    };
    // The last byte is not polled for: the guest waits a fixed time, then reads the data, which
    // lies past the byte's event with nothing caught up since the write.
    for (const int out : {0x01, 0x42, 0x00, -1}) {
      psx_write_byte(0x1F801040u, out < 0 ? 0x00u : uint32_t(out));
      if (out >= 0) {
        // The status bits a poll waits for sit in its low byte except the interrupt's (bit 9).
        poll(0x02u);
        (void)read(0x1F801040u, 8);
      } else {
        psx_cycle_count += 1100;
        (void)read(0x1F801040u, 8, true);
      }
      if (width != 8) poll(0x200u);
      else poll(0x80u);
      psx_cycle_count += 3;
      const uint32_t ctrl = read(0x1F80104Au, 16);
      psx_write_half(0x1F80104Au, ctrl | 0x10u);
      psx_write_word(0x1F801070u, ~0x80u);
    }
    psx_write_half(0x1F80104Au, 0);
    if (!general) {
      EXPECT_TRUE(data_reads_skip) << "the port's data and control reads short of its events step no device";
      EXPECT_GT(status_polls_skipped, 100);
      EXPECT_FALSE(timed_read_skipped) << "a read past the port's event catches the devices up";
    }
    return reads;
  };
  for (const int width : {32, 16, 8}) {
    SCOPED_TRACE(width);
    const std::vector<Read> general = exchange(width, true), own = exchange(width, false);
    ASSERT_EQ(own.size(), general.size());
    for (size_t i = 0; i < own.size(); ++i)
      ASSERT_EQ(own[i], general[i]) << "read " << i << " of 0x" << std::hex << own[i].addr << " at cycle "
                                    << std::dec << own[i].cycle;
    const auto timer_seen = std::find_if(own.begin(), own.end(), [](const Read& r) { return r.irqs & 0x40u; });
    EXPECT_NE(timer_seen, own.end()) << "the counter's interrupt came during the polls";
  }
}

TEST_F(IoDecodeTest, OpenBusByWidth) {
  struct Case {
    uint32_t addr;
    int width;
    bool counted;
  } cases[] = {
      {0x1F801814u, 16, true},   // GPUSTAT has no halfword read
      {0x1F801814u, 32, false},  // the word read reaches the GPU
      {0x1F801810u, 8, true},
      {0x1F802004u, 32, false},  // expansion region 2: 0, not counted
      {0x1F802004u, 16, true},
      {0x1F802004u, 8, false},
      {0x1F801800u, 16, true},   // CD-ROM has no halfword read
      {0x1F801801u, 32, true},   // CD-ROM word reads match only the first register
      {0x1F801064u, 32, true},   // gap after RAM_SIZE
      {0x1F801130u, 32, true},   // past the last root counter
      {0x1F801108u, 8, true},    // root counters have no byte reads
      {0x1F801050u, 8, true},    // SIO byte reads end at 0x1F80104F
  };
  for (const Case& c : cases) {
    const uint64_t before = g_io_openbus_reads;
    const uint32_t v = c.width == 32 ? psx_read_word(c.addr) : c.width == 16 ? psx_read_half(c.addr) : psx_read_byte(c.addr);
    EXPECT_EQ(before + (c.counted ? 1 : 0), g_io_openbus_reads) << std::hex << c.addr << " w" << std::dec << c.width;
    if (c.counted) {
      EXPECT_EQ(0u, v);
    }
  }
  const uint64_t writes = g_io_openbus_writes;
  psx_write_half(0x1F801810u, 1);
  psx_write_word(0x1F802000u, 1);  // expansion region 2 drops it silently
  psx_write_word(0x1F801064u, 1);
  EXPECT_EQ(writes + 2, g_io_openbus_writes);
}

TEST_F(IoDecodeTest, MemoryControlAndRamSizeMergeLanes) {
  psx_write_word(0x1F801010u, 0x11223344u);
  psx_write_half(0x1F801012u, 0xAAAA);
  psx_write_byte(0x1F801010u, 0x55);
  EXPECT_EQ(0xAAAA3355u, psx_read_word(0x1F801010u));
  EXPECT_EQ(0x33u, psx_read_byte(0x1F801011u));
  psx_write_word(0x1F801060u, 0x00000B88u);
  psx_write_byte(0x1F801062u, 0x7F);
  EXPECT_EQ(0x007F0B88u, psx_read_word(0x1F801060u));
  memory_init(bios_path_.c_str());
  EXPECT_EQ(0u, psx_read_word(0x1F801010u));
  EXPECT_EQ(0u, psx_read_word(0x1F801060u));
}

TEST_F(IoDecodeTest, RootCounterByteWriteMergesIntoTheWord) {
  psx_write_word(0x1F801108u, 0x1234);  // target of counter 0
  psx_write_byte(0x1F801109u, 0xAB);
  EXPECT_EQ(0xAB34u, timers_read(0x1F801108u));
  psx_write_half(0x1F801118u, 0x4321);
  EXPECT_EQ(0x4321u, psx_read_half(0x1F801118u));
  EXPECT_EQ(0x4321u, psx_read_word(0x1F801118u));
}

TEST_F(IoDecodeTest, DeviceRangesAnswerAsIdleHardware) {
  EXPECT_EQ(0x18u, psx_read_byte(0x1F801800u));  // CD-ROM status: parameter FIFO empty and writable
  psx_write_byte(0x1F801800u, 1);
  EXPECT_EQ(0x19u, psx_read_byte(0x1F801800u));
  psx_write_byte(0x1F801800u, 0);
  EXPECT_EQ(0x8604FFFFu, psx_read_word(0x1F801824u));  // MDEC idle status
  EXPECT_EQ(0x8604u, psx_read_half(0x1F801826u));  // upper lane
  psx_write_half(0x1F801DAAu, 0x8025);  // SPU control
  EXPECT_EQ(0x8025u, psx_read_half(0x1F801DAAu));
  EXPECT_EQ(0x2A5u, psx_read_half(0x1F801DAEu));  // status: control bits 0-5, bit 7 = control bit 5,
                                                 // bit 9 = DMA write mode's request
  EXPECT_EQ(0x05u, psx_read_word(0x1F801044u) & 0x05u);  // pad port transmitter ready
}

// The SPU sits on a 16-bit bus and the CD-ROM on an 8-bit one: a wider access becomes several
// narrow ones, the lowest lane at the lowest address.
TEST_F(IoDecodeTest, WordStoresToNarrowBusesWriteEveryLane) {
  psx_write_word(0x1F801DA4u, 0x12340100u);  // IRQ address, then transfer address
  EXPECT_EQ(0x0100u, psx_read_half(0x1F801DA4u));
  EXPECT_EQ(0x1234u, psx_read_half(0x1F801DA6u));
  EXPECT_EQ(0x12340100u, psx_read_word(0x1F801DA4u)) << "a word read joins the halves the same way";
  psx_write_word(0x1F801C08u, 0x9FC080FFu);  // voice 0 ADSR: both words at once
  EXPECT_EQ(0x80FFu, psx_read_half(0x1F801C08u));
  EXPECT_EQ(0x9FC0u, psx_read_half(0x1F801C0Au));

  // CD-ROM: index 1, nothing to register 1, interrupt enable 0x1F to register 2, no acknowledge.
  psx_write_word(0x1F801800u, 0x001F0001u);
  EXPECT_EQ(0x19u, psx_read_byte(0x1F801800u)) << "index byte landed";
  psx_write_byte(0x1F801800u, 0);
  EXPECT_EQ(0x1Fu, psx_read_byte(0x1F801803u)) << "interrupt enable from the third byte";
  psx_write_byte(0x1F801800u, 1);
  psx_write_half(0x1F801802u, 0x0015u);  // a halfword: two bytes, registers 2 and 3
  psx_write_byte(0x1F801800u, 0);
  EXPECT_EQ(0x15u, psx_read_byte(0x1F801803u));
}

TEST_F(IoDecodeTest, RenderPassLogsAModArenaPageOnceAndRollsItBack) {
  mod_memory_used = 2 * 4096;
  psx_write_word(0x1F000010u, 0x11111111u);
  const uint64_t pages = g_render_pass_mod_pages;
  EXPECT_EQ(-1, render_pass_store(0x1F000010u, 0x22222222u, 4));
  EXPECT_EQ(-1, render_pass_store(0x1F000FFEu, 0x3333u, 2));
  EXPECT_EQ(pages + 1, g_render_pass_mod_pages);
  EXPECT_EQ(-1, render_pass_store(0x1F000FFFu, 0x44444444u, 4));  // straddles into the second page
  EXPECT_EQ(pages + 2, g_render_pass_mod_pages);
  const uint64_t h = render_pass_mod_arenas_hash();
  EXPECT_EQ(0x22222222u, psx_read_word(0x1F000010u));
  render_pass_mod_arenas_rollback();
  EXPECT_EQ(0x11111111u, psx_read_word(0x1F000010u));
  EXPECT_EQ(0u, psx_read_word(0x1F001000u));
  EXPECT_NE(h, render_pass_mod_arenas_hash());
  render_pass_store(0x1F000010u, 0x22222222u, 4);  // pages are logged afresh after a rollback
  EXPECT_EQ(pages + 3, g_render_pass_mod_pages);
  render_pass_mod_arenas_rollback();
  mod_memory_used = 0;
  EXPECT_EQ(0x14650FB0739D0383ull, render_pass_mod_arenas_hash());
}

}  // namespace
