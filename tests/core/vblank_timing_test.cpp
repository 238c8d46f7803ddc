// The frame clock with its neighbours played by the test: the guest clock, the handler flag, the
// serial port's progress, the SPU control register and the GPU's VBlank tick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/timing/video_timing.h"

namespace {
uint64_t g_now = 0;
int g_in_handler = 0;
int g_card_active = 0;
uint32_t g_seq = 0;
uint32_t g_spu_ctrl = 0;
std::vector<std::string> g_log;
}  // namespace

extern "C" {
uint32_t i_stat = 0;
uint64_t psx_cycle_count = 0;
uint64_t psx_get_cycle_count(void) { return g_now; }
int psx_get_in_exception(void) { return g_in_handler; }
int sio_card_protocol_active(void) { return g_card_active; }
uint32_t sio_get_seq(void) { return g_seq; }
uint32_t spu_ctrl_read(void) { return g_spu_ctrl; }
void gpu_vblank_tick(void) { g_log.push_back("tick:istat=" + std::to_string(i_stat)); }
void psx_guest_cycle_scale_vblank(void) { g_log.push_back("scale"); }
}

namespace {

void pump() { g_log.push_back("pump"); }

class VblankTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_video_timing_set_pal(0);
    g_now = 0;
    psx_cycle_count = 0;
    g_in_handler = g_card_active = 0;
    g_seq = 0;
    g_spu_ctrl = 0;
    i_stat = 0;
    psx_set_midframe_audio_pump(nullptr);
    interrupts_vblank_init();
    g_log.clear();
  }
  // Advances the guest clock and the frame counter together, as the device service does.
  void run(uint64_t cycles) {
    while (cycles > 0) {
      const uint32_t step = cycles > 100000 ? 100000 : uint32_t(cycles);
      g_now += step;
      interrupts_advance_cycles(step);
      cycles -= step;
    }
  }
};

TEST_F(VblankTiming, FramePeriodFollowsTheVideoStandard) {
  struct Case {
    int pal;
    uint32_t frame, line, lines;
  } cases[] = {{0, 564480, 2146, 263}, {1, 677376, 2157, 314}};
  for (const Case& c : cases) {
    psx_video_timing_set_pal(c.pal);
    interrupts_vblank_init();
    EXPECT_EQ(c.frame, g_psx_vblank_cycles);
    EXPECT_EQ(c.line, g_psx_hblank_cycles);
    EXPECT_EQ(c.lines, g_psx_lines_per_frame);
    run(c.frame - 1);
    EXPECT_EQ(0u, g_vblank_raise_count);
    EXPECT_EQ(1u, interrupts_cycles_to_vblank());
    run(1);
    EXPECT_EQ(1u, g_vblank_raise_count);
    EXPECT_EQ(c.frame, interrupts_cycles_to_vblank());
  }
}

TEST_F(VblankTiming, SetPalReportsOnlyChanges) {
  const uint32_t gen = psx_video_timing_generation();
  EXPECT_EQ(1, psx_video_timing_set_pal(1));
  EXPECT_EQ(0, psx_video_timing_set_pal(5));
  EXPECT_EQ(1, psx_video_timing_is_pal());
  EXPECT_EQ(gen + 1, psx_video_timing_generation());
  EXPECT_EQ(1, psx_video_timing_set_pal(0));
  EXPECT_EQ(gen + 2, psx_video_timing_generation());
}

TEST_F(VblankTiming, TwoAndAHalfFramesAtOnceGiveTwoVblanksInOrder) {
  psx_set_midframe_audio_pump(pump);
  g_now = 564480ull * 5 / 2;
  interrupts_advance_cycles(564480u * 5 / 2);
  EXPECT_EQ(2u, g_vblank_raise_count);
  EXPECT_EQ(564480u / 2, interrupts_get_cycles_since_vblank());
  EXPECT_EQ(1u, i_stat);
  // I_STAT bit 0 is already set when the GPU tick runs; then the scale step, then audio.
  const std::vector<std::string> want = {"tick:istat=1", "scale", "pump", "tick:istat=1", "scale", "pump"};
  EXPECT_EQ(want, g_log);
}

TEST_F(VblankTiming, NoVblankInsideARuntimeStartedHandler) {
  run(564480 - 10);
  g_in_handler = 1;
  run(1000);
  EXPECT_EQ(0u, g_vblank_raise_count);
  // Held for the handler's end, it is no device event there: the deadline would otherwise come at
  // every cycle of the handler. Outside it is due at once.
  EXPECT_EQ(0xFFFFFFFFu, interrupts_cycles_to_vblank());
  g_in_handler = 0;
  EXPECT_EQ(0u, interrupts_cycles_to_vblank());
  interrupts_service_scheduled_events();
  EXPECT_EQ(1u, g_vblank_raise_count);
  EXPECT_EQ(990u, interrupts_get_cycles_since_vblank());
}

TEST_F(VblankTiming, MemoryCardTransferHoldsVblankUntilTenQuietFrames) {
  g_card_active = 1;
  run(564480ull * 3);  // progress was last seen at cycle 0: 3 periods ago
  EXPECT_EQ(0u, g_vblank_raise_count);
  g_seq++;  // the transfer moves on, seen at the next service
  interrupts_service_scheduled_events();
  run(564480ull * 10 - 1);
  EXPECT_EQ(0u, g_vblank_raise_count);
  run(1);  // 10 periods without progress: the held frames come out at once
  EXPECT_EQ(13u, g_vblank_raise_count);
  g_seq++;
  g_card_active = 0;   // a finished transfer holds nothing
  run(564480);
  EXPECT_EQ(14u, g_vblank_raise_count);
}

TEST_F(VblankTiming, SpuSampleEventsOnlyWithPumpAndIrqEnable) {
  g_now = 1000;
  EXPECT_EQ(0xFFFFFFFFu, psx_spu_sample_event_cycles_to_next());  // no pump
  psx_set_midframe_audio_pump(pump);
  EXPECT_EQ(0xFFFFFFFFu, psx_spu_sample_event_cycles_to_next());  // SPU interrupt disabled
  g_spu_ctrl = 0x40;
  EXPECT_EQ(768u - 1000u % 768u, psx_spu_sample_event_cycles_to_next());
  g_now = 768 * 3;
  EXPECT_EQ(768u, psx_spu_sample_event_cycles_to_next());
  psx_spu_sample_event_service();
  g_now += 1;
  psx_spu_sample_event_service();
  EXPECT_EQ((std::vector<std::string>{"pump"}), g_log);
  EXPECT_EQ(1u, psx_spu_sample_event_diag()->pumps);
}

TEST(SpuSampleEventSwitch, OnlyExactlyZeroTurnsTheEventsOff) {
  // The switch is read once per process: each value runs in a fresh child of its own.
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  struct Case {
    const char* value;
    int exit_code;  // 0: the events are on, 3: off
  } cases[] = {{"0", 3}, {"00", 0}, {"", 0}, {"1", 0}, {"0 ", 0}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("PSX_SPU_SAMPLE_EVENTS", c.value, 1);
          psx_set_midframe_audio_pump(pump);
          g_spu_ctrl = 0x40;
          g_now = 100;
          std::exit(psx_spu_sample_event_cycles_to_next() == 768u - 100u ? 0 : 3);
        },
        ::testing::ExitedWithCode(c.exit_code), "")
        << "PSX_SPU_SAMPLE_EVENTS=\"" << c.value << "\"";
  }
}

TEST(HostClock, MonotonicAndSleeps) {
  const uint64_t a = psx_host_mono_ms();
  psx_host_sleep_micros(2000);
  psx_host_sleep_ms(3);
  psx_host_sleep_ms(0);
  psx_host_sleep_micros(0);
  EXPECT_GE(psx_host_mono_ms() - a, 5u);
}

}  // namespace
