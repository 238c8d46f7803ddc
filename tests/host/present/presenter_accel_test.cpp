// The presenter's accelerations: when a disc load is boosted and for how long, the load-transition
// ring, the FMV auto-skip with and without an XA stream and with a movie-length table, and the audio
// gate's fade-out, silence, hang-over and fade-in.
#include <gtest/gtest.h>

#include <vector>

#include "mdec/mdec.h"
#include "core/timing/clock.h"
#include "core/fntrace.h"
#include "core/bus/memory.h"
#include "host/audio/audio_output.h"
#include "host/present/osd/osd.h"
#include "host/present/presenter_accel.h"
#include "host/session/startup/startup_config.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_internal.h"

namespace {

// Steps the per-VBlank functions by hand and checks what they return, record and deliver. The
// integers here play the disc drive: tests set them, and the presenter reads them through the
// function table kDrive, which the base fixture installs. The audio fixture builds on that one,
// pushes constant samples into the SPU's FIFO and collects what reaches the stream in Sink::got.
// This state is static or global, so the fixtures set it up before a test and take the tables out
// afterwards.
struct Drive {
    static inline int loading = 0, reading = 0, xa = 0;
    static int load() { return loading; }
    static int wait() { return 0; }
    static int read() { return reading; }
    static int stream() { return xa; }
};
const AccelDriveView kDrive{Drive::load, Drive::wait, Drive::read, Drive::stream};

struct Accel : ::testing::Test {
    void SetUp() override {
        Drive::loading = Drive::reading = Drive::xa = 0;
        presenter_accel_set_drive_view(&kDrive);
        presenter_accel_reset();
        // Without a started game no load is boosted, whatever the drive reports.
        fntrace_set_game_started(1);
        g_turbo_loads_enabled = 1;
        g_turbo_load_release_frames = 6;
        g_turbo_load_wall_multiplier = 0;
        g_fmv_skip_no_xa = 0;
        g_fmv_skip_no_xa_hold = 4;
        g_fmv_skip_total_table = 0;
    }
    void TearDown() override {
        presenter_accel_set_drive_view(nullptr);
        g_turbo_loads_enabled = 0;
        fntrace_set_game_started(0);
    }
};

TEST_F(Accel, LoadsAreBoostedFromTheFourthVBlankUntilTheReleaseRunsOut) {
    Drive::loading = 1;
    std::vector<int> boosts;
    for (int i = 0; i < 6; ++i) boosts.push_back(loading_boost_vblank());
    EXPECT_EQ(boosts, (std::vector<int>{0, 0, 0, 1, 1, 1}));
    Drive::loading = 0;
    boosts.clear();
    for (int i = 0; i < 8; ++i) boosts.push_back(loading_boost_vblank());
    EXPECT_EQ(boosts, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0}));

    // A load of three VBlanks is never boosted.
    Drive::loading = 1;
    // The run count starts again with this load, so it ends one VBlank short of the fourth, which
    // would be boosted.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loading_boost_vblank(), 0);
    Drive::loading = 0;
    EXPECT_EQ(loading_boost_vblank(), 0);

    // Switched off, or before the game has started: never.
    g_turbo_loads_enabled = 0;
    Drive::loading = 1;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(loading_boost_vblank(), 0);
    g_turbo_loads_enabled = 1;
    fntrace_set_game_started(0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(loading_boost_vblank(), 0);
}

TEST_F(Accel, BoostPresentsOneVBlankInThirty) {
    int presented = 0;
    const uint64_t before = g_turbo_loads_frames;
    for (int i = 0; i < 90; ++i) presented += loading_boost_present_divider() ? 0 : 1;
    EXPECT_EQ(presented, 3);
    EXPECT_EQ(g_turbo_loads_frames - before, 90u);
    for (int i = 0; i < 90; ++i) presented += fmv_skip_present_divider() ? 0 : 1;
    // The counter was not reset: 3 from the load divider plus 90 / 30 = 3 from the movie divider.
    EXPECT_EQ(presented, 6);
}

TEST_F(Accel, EachChangeWritesOneTransitionAndTheRingWraps) {
    EXPECT_EQ(load_transition_total(), 0u);
    loading_boost_vblank();
    EXPECT_EQ(load_transition_total(), 0u);  // nothing changed
    Drive::reading = 1;
    loading_boost_vblank();
    ASSERT_EQ(load_transition_total(), 1u);
    LoadTransition r{};
    ASSERT_TRUE(load_transition_get(0, &r));
    EXPECT_EQ(r.data_read, 1);
    EXPECT_EQ(r.loading, 0);
    EXPECT_EQ(r.load_run, 0);
    Drive::loading = 1;
    loading_boost_vblank();
    ASSERT_TRUE(load_transition_get(1, &r));
    EXPECT_EQ(r.loading, 1);
    EXPECT_EQ(r.load_run, 1);
    // Load runs 2 and 3 change no flag and write nothing; run 4 turns the boost on and writes the
    // third record.
    for (int i = 0; i < 3; ++i) loading_boost_vblank();  // the boost starts: one more record
    EXPECT_EQ(load_transition_total(), 3u);
    ASSERT_TRUE(load_transition_get(2, &r));
    EXPECT_EQ(r.boost, 1);
    EXPECT_EQ(r.load_run, 4);

    // Loading stays on, so the flipped read flag is the one change per call. Starting from 3
    // records, 510 flips give 513, one more than the ring holds.
    for (uint64_t i = load_transition_total(); i < LOAD_TRANSITION_RING + 1; ++i) {
        Drive::reading ^= 1;
        loading_boost_vblank();
    }
    EXPECT_EQ(load_transition_total(), uint64_t(LOAD_TRANSITION_RING) + 1);
    EXPECT_FALSE(load_transition_get(0, &r));  // the 513th record overwrote the first
    EXPECT_TRUE(load_transition_get(1, &r));
    EXPECT_FALSE(load_transition_get(LOAD_TRANSITION_RING + 1, &r));
}

TEST_F(Accel, FmvSkipHoldsWithAndWithoutAnXaStream) {
    auto decode = [] { ++g_mdec_decode_count; };
    Drive::xa = 1;
    decode();
    std::vector<int> engaged;
    // One decode keeps the skip engaged for four VBlanks, the first call included.
    for (int i = 0; i < 6; ++i) engaged.push_back(fmv_skip_vblank());
    EXPECT_EQ(engaged, (std::vector<int>{1, 1, 1, 1, 0, 0}));

    Drive::xa = 0;  // decodes without a stream do nothing unless the title allows it
    decode();
    EXPECT_EQ(fmv_skip_vblank(), 0);
    g_fmv_skip_no_xa = 1;
    g_fmv_skip_no_xa_hold = 10;
    decode();
    int count = 0;
    for (int i = 0; i < 15; ++i) count += fmv_skip_vblank();
    EXPECT_EQ(count, 10);
}

TEST_F(Accel, FmvSkipWritesTheMovieEndIntoTheTitlesTable) {
    psx_host_write_word(0x80010000, 0);
    // A value other than the expected 3 shows that the entry really gets written. Entries are half
    // words, so movie 3 has its own at 0x80010106.
    psx_host_write_half(0x80010100 + 2 * 3, 0x1234);
    psx_write_byte(0x80010000, 3);  // movie number 3 plays
    g_fmv_skip_movie_id = 0x80010000;
    g_fmv_skip_total_table = 0x80010100;
    g_fmv_skip_end_total = 3;
    Drive::xa = 1;
    ++g_mdec_decode_count;
    EXPECT_EQ(fmv_skip_vblank(), 1);
    EXPECT_EQ(psx_read_half(0x80010100 + 2 * 3), 3u);
    EXPECT_EQ(psx_read_half(0x80010100 + 2 * 2), 0u);
}

// Records the samples handed to the stream and reports an empty queue. The length is in bytes: 100
// stereo frames arrive as 400 bytes and add 200 samples.
template <typename T>
struct Captured {
    static inline std::vector<int16_t> got;
    static uint32_t queued_size() { return 0; }
    static int queue(const void* bytes, uint32_t length) {
        const int16_t* s = static_cast<const int16_t*>(bytes);
        got.insert(got.end(), s, s + length / 2);
        return 0;
    }
    static void nothing() {}
};
using Sink = Captured<struct AudioGateTag>;
const QuenvarV4::AudioStreamOps kSink = {Sink::queued_size, Sink::queue, Sink::nothing, Sink::nothing, Sink::nothing};

// The stream table goes in before the attach, so that the attach already meets the recording sink,
// and the recording is emptied after it, so that tests count from zero. TearDown detaches first,
// then removes the table, then runs the base fixture's part.
struct AudioGate : Accel {
    void SetUp() override {
        Accel::SetUp();
        psx_cycle_count = 0;
        spu_init();
        spu_catch_up();
        audio_trace_init();
        QuenvarV4::audio_output_set_stream_ops(&kSink);
        QuenvarV4::audio_output_attach(1, 44100, true, nullptr);
        Sink::got.clear();
        sdl_audio_fadein_left = 0;
        s_audio_gate = 0;
        host_volume_set(100);
    }
    void TearDown() override {
        QuenvarV4::audio_output_attach(0, 44100, false, nullptr);
        QuenvarV4::audio_output_set_stream_ops(nullptr);
        Accel::TearDown();
    }
    static void frames(uint32_t n, int16_t value) {
        std::vector<int16_t> v(2 * size_t(n), value);
        spu_detail::fifo_push(v.data(), n);
    }
};

TEST_F(AudioGate, SkipFadesOutOnceThenHoldsSilenceAndFadesBackIn) {
    frames(100, 1000);
    audio_gate_vblank(0, 1);
    EXPECT_EQ(s_audio_gate, 1);
    ASSERT_EQ(Sink::got.size(), 200u);
    EXPECT_EQ(Sink::got[0], 1000);  // full gain first ...
    // The gain falls by 1/100 per frame across the 100 queued frames: frame 50 gives 1000 * 50 /
    // 100 = 500 and frame 99 gives 10.
    EXPECT_NEAR(Sink::got[2 * 50], 500, 1);
    EXPECT_NEAR(Sink::got[2 * 99], 10, 1);  // ... falling to nothing after the last frame
    // These frames stay in the FIFO while the gate is muted and come out when it opens again.
    frames(100, 1000);
    audio_gate_vblank(0, 1);  // already muted: nothing more is delivered
    EXPECT_EQ(Sink::got.size(), 200u);

    for (int i = 0; i < AUDIO_GATE_HANGOVER; ++i) {
        audio_gate_vblank(0, 0);
        EXPECT_EQ(s_audio_gate, 1) << i;
        EXPECT_EQ(sdl_audio_fadein_left, 0);
    }
    EXPECT_EQ(Sink::got.size(), 200u);
    audio_gate_vblank(0, 0);  // the ninth live VBlank fades back in
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);
    // The frames left in the FIFO flow again, at the start of a full fade-in.
    ASSERT_EQ(Sink::got.size(), 400u);
    // The first 200 samples belong to the fade-out, so this is the first one of the fade-in, at
    // gain 0. The 100 frames delivered are already taken off the remaining fade-in.
    EXPECT_EQ(Sink::got[200], 0);
    EXPECT_EQ(sdl_audio_fadein_left, PSX_AUDIO_FADEIN_FRAMES - 100);
}

TEST_F(AudioGate, AFadeOutDuringAFadeInStartsFromWhereItStands) {
    host_volume_set(100);
    sdl_audio_fadein_left = PSX_AUDIO_FADEIN_FRAMES / 2;
    frames(10, 1000);
    audio_gate_vblank(0, 1);
    ASSERT_EQ(Sink::got.size(), 20u);
    // With half of the fade-in left the gain stands at one half, so 1000 becomes 500; starting
    // from full gain would make the volume jump.
    EXPECT_EQ(Sink::got[0], 500);
    EXPECT_EQ(sdl_audio_fadein_left, 0);
}

TEST_F(AudioGate, TheTurboSinkSwallowsAudioAndFadesInWhenItEnds) {
    g_turbo_audio_sink_enabled = 1;
    frames(50, 1000);
    audio_gate_vblank(1, 0);
    EXPECT_EQ(s_audio_gate, 2);
    EXPECT_EQ(g_turbo_audio_sink_active, 1);
    EXPECT_TRUE(Sink::got.empty());
    // Unlike the skip, the sink has no fade-out and no hang-over: one VBlank without turbo opens
    // the gate. The 50 frames were swallowed, so the whole fade-in is still to come.
    audio_gate_vblank(0, 0);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_EQ(g_turbo_audio_sink_active, 0);
    EXPECT_EQ(sdl_audio_fadein_left, PSX_AUDIO_FADEIN_FRAMES);
    // The fixtures do not reset this switch, so the test has to.
    g_turbo_audio_sink_enabled = 0;
}

}  // namespace
