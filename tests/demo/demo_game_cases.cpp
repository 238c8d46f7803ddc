// The demo game end to end: its disc boots through our BIOS, the title screen comes up with the CD
// music (CD-DA), START plays the intro movie through the MDEC (START skips it), then play begins
// with its XA-ADPCM music, the pad
// steers, START pauses and resumes. Pictures are the same on every run and from both disc formats.
// PSX_DEMO_PNG=<prefix> writes the shots as PNGs for a look.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <stb/stb_image.h>

#include "cdrom/mdec_reference.h"
#include "cdrom/temp_dir.h"
#include "demo_session.h"

namespace {

using namespace demo_session;

// Frames of the scripted run; the title waits for START, which the script presses at kPressStart.
// The movie (30 pictures, 4 VBlanks each) follows, then play. The first gem comes straight at the
// ship and is caught before kCaught; then the pad steers left.
constexpr int kTitle = 150, kPressStart = 160, kMovie = 230, kMovieFrames = 30, kPlay = 360, kCaught = 420,
              kSteered = 440, kPause = 450, kPaused = 470, kResume = 490, kResumed = 550;

Script title_to_play(const std::string& disc) {
    Script s;
    s.disc = disc;
    s.pad = {{kPressStart, kStart}, {kPressStart + 4, 0},  {kCaught, kLeft},     {kSteered, 0},
             {kPause, kStart},      {kPause + 4, 0},       {kResume, kStart},    {kResume + 4, kRight},
             {kResumed - 10, 0}};
    s.shots = {kTitle, kMovie, kPlay, kSteered, kPaused, kPaused + 10, kResumed};
    if (const char* p = std::getenv("PSX_DEMO_PNG")) s.png_prefix = p;
    return s;
}

TEST(DemoGame, TitlePlayPauseRunIsTheSameEveryRunAndFromBothDiscFormats) {
    const Outcome first = run(title_to_play(QUENVAR_DEMO_CUE));
    ASSERT_TRUE(first.ran) << "the game ran to the last shot";
    EXPECT_EQ(first.width, 320u);
    EXPECT_EQ(first.height, 240u);
    // A second run, from the CHD: the same pictures.
    const Outcome chd = run(title_to_play(QUENVAR_DEMO_CHD));
    ASSERT_TRUE(chd.ran);
    for (int i = 0; i < first.shots; ++i) EXPECT_EQ(chd.hash[i], first.hash[i]) << "shot " << i << " from the CHD";
    // Title, movie, play, steered and paused are different pictures; a paused game stands still.
    const std::set<uint64_t> distinct{first.hash[0], first.hash[1], first.hash[2], first.hash[3], first.hash[4],
                                      first.hash[6]};
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(first.hash[4], first.hash[5]) << "nothing moves while paused";
    EXPECT_EQ(first.mdec_frames, uint32_t(kMovieFrames)) << "every picture of the movie went through the MDEC";
    // The module read from the disc at run time ran interpreted; its answer is on the title.
    EXPECT_GT(first.green[0], 40u) << "the module's result is drawn";
    EXPECT_GT(first.interpreted, 10000u) << "the module's sieve ran in the interpreter";
    // Sound: the title's music plays before the first shot, the start effect before the second.
    EXPECT_GT(first.peak[0], 1000) << "music on the title";
    EXPECT_GT(first.peak[1], 1000) << "the start effect";
    // The music is the disc's CD-DA track: the SPU's CD input hears it on the title and in play,
    // sample for sample from the track's start, and not while paused.
    EXPECT_GT(first.cd_peak[0], 1000) << "CD music on the title";
    EXPECT_GT(first.cd_peak[2], 1000) << "CD music in play";
    EXPECT_EQ(first.cd_peak[5], 0) << "the music stops at a pause";
    EXPECT_GT(first.cd_peak[6], 1000) << "and plays again when play resumes";
    EXPECT_GT(first.cd_correlation, 0.999) << "the CD input carries the music track";
    // In play the music is the XA-ADPCM file: its chord, decoded by the drive.
    EXPECT_GT(first.cd_tone[2], 0.9) << "the XA chord in play";
    EXPECT_GT(first.cd_tone[6], 0.9) << "and again after the pause";
    EXPECT_LT(first.cd_tone[0], 0.5) << "not on the title";
    for (int i = 0; i < first.shots; ++i) {
        EXPECT_EQ(chd.peak[i], first.peak[i]) << "the same sound from the CHD";
        EXPECT_EQ(chd.cd_peak[i], first.cd_peak[i]) << "the same CD audio from the CHD";
    }
}

TEST(DemoGame, StartSkipsTheMovie) {
    Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = {{kPressStart, kStart}, {kPressStart + 4, 0}, {200, kStart}, {204, 0}};
    s.shots = {195, 230};
    const Outcome o = run(s);
    ASSERT_TRUE(o.ran);
    EXPECT_GT(o.mdec_frames, 5u) << "pictures from the press until the skip";
    EXPECT_LT(o.mdec_frames, uint32_t(kMovieFrames)) << "but not all of them";
    // Pixel (2,2) lies in the movie's black bar; in play it shows the play state's background.
    EXPECT_NE(o.corner[0] | o.corner[1] | o.corner[2], 0) << "play began";
    EXPECT_NE(o.hash[0], o.hash[1]);
}

TEST(DemoGame, IdleSkipLeavesRamAndTheClockAsTheLoopsWouldHave) {
    // Loading polls the drive's interrupt register in a counted spin, the kernel's event wait spins on
    // RAM until a VBlank: with the idle skip on, those loops are jumped over, and RAM and the clock at
    // every VBlank through loading, the title, the movie and play are the same as when every
    // iteration runs.
    Script s = title_to_play(QUENVAR_DEMO_CUE);
    s.png_prefix.clear();
    s.trace_frames = kResumed;
    s.idle_skip = 0;
    const Outcome every = run(s);
    s.idle_skip = 1;
    const Outcome skipped = run(s);
    ASSERT_TRUE(every.ran && skipped.ran);
    EXPECT_EQ(every.traced_idle_skips, 0u);
    EXPECT_GT(skipped.traced_poll_skips, 100u) << "the drive's polls were skipped";
    EXPECT_GT(skipped.traced_idle_skips, skipped.traced_poll_skips + 100u) << "and the event waits";
    EXPECT_EQ(skipped.trace, every.trace);
    for (int i = 0; i < every.shots; ++i) EXPECT_EQ(skipped.hash[i], every.hash[i]) << "shot " << i;
}

// The movie as the player sees it: each picture shown during the intro is, pixel for pixel, a frame
// of the disc's INTRO.MOV decoded by the reference decoder written in the tests (15-bit, unsigned,
// bit 15 set, as the demo asks), doubled on the screen below its black bar; and it keeps the level of
// the frame it was encoded from (no darker or brighter on average than the source picture).
TEST(DemoGame, MovieShowsTheReferenceDecodeOfItsFrames) {
    const std::filesystem::path data = std::filesystem::path(QUENVAR_DEMO_CUE).parent_path() / "data";
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> mov = slurp(data / "INTRO.MOV"), src = slurp(data / "INTRO.RGB");
    ASSERT_GT(mov.size(), 4u * 37u);
    auto word = [&](size_t i) {
        return uint32_t(mov[4 * i]) | uint32_t(mov[4 * i + 1]) << 8 | uint32_t(mov[4 * i + 2]) << 16 |
               uint32_t(mov[4 * i + 3]) << 24;
    };
    const int w = int(word(1) & 0xFFFF), h = int(word(1) >> 16), frames = int(word(2));
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 112);
    ASSERT_EQ(src.size(), size_t(w * h * 3 * frames));
    mdec_ref::Tables t{};
    std::memcpy(t.qy, &mov[16], 64);
    std::memcpy(t.qc, &mov[80], 64);
    // The scale table the demo sends (its entries cut, not rounded, to 16 bits).
    static const int16_t kScale[64] = {
        23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170, 32138, 27245, 18204, 6392, -6392, -18204,
        -27245, -32138, 30273, 12539, -12539, -30273, -30273, -12539, 12539, 30273, 27245, -6392, -32138,
        -18204, 18204, 32138, 6392, -27245, 23170, -23170, -23170, 23170, 23170, -23170, -23170, 23170,
        18204, -32138, 6392, 27245, -27245, -6392, 32138, -18204, 12539, -30273, 30273, -12539, -12539,
        30273, -30273, 12539, 6392, -18204, 27245, -32138, 32138, -27245, 18204, -6392,
    };
    std::memcpy(t.scale, kScale, sizeof kScale);
    // Each frame's picture as 5-bit levels, R, G, B per pixel; macroblocks come in columns.
    std::vector<std::vector<uint8_t>> pictures;
    size_t at = 36;
    for (int f = 0; f < frames; ++f) {
        const uint32_t n = word(at++);
        std::vector<uint16_t> half;
        for (uint32_t i = 0; i < n; ++i) half.insert(half.end(), {uint16_t(word(at + i)), uint16_t(word(at + i) >> 16)});
        at += n;
        const std::vector<uint8_t> out = mdec_ref::ref_decode(half, t, 3, false, true);
        ASSERT_EQ(out.size(), size_t(w * h * 2));
        std::vector<uint8_t> pic(size_t(w * h * 3));
        size_t o = 0;
        for (int mx = 0; mx < w; mx += 16)
            for (int my = 0; my < h; my += 16)
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x, o += 2) {
                        const uint16_t px = uint16_t(out[o] | out[o + 1] << 8);
                        ASSERT_EQ(px >> 15, 1);
                        for (int c = 0; c < 3; ++c) pic[size_t(((my + y) * w + mx + x) * 3 + c)] = uint8_t((px >> (5 * c)) & 31);
                    }
        pictures.push_back(pic);
    }
    const cdrom_test::TempDir dir;
    Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = {{kPressStart, kStart}, {kPressStart + 4, 0}};
    s.shots = {kMovie - 30, kMovie, kMovie + 50};
    s.png_prefix = dir.file("shot");
    const Outcome o = run(s);
    ASSERT_TRUE(o.ran);
    std::set<int> shown;
    for (int shot : s.shots) {
        int iw = 0, ih = 0, n = 0;
        const std::unique_ptr<unsigned char, void (*)(void*)> image(
            stbi_load((s.png_prefix + std::to_string(shot) + ".png").c_str(), &iw, &ih, &n, 3), stbi_image_free);
        const unsigned char* png = image.get();
        ASSERT_NE(png, nullptr) << "shot " << shot;
        ASSERT_EQ(iw, 2 * w);
        // The screen's 8-bit value of a level is the level times 8; each pixel is shown as 2 x 2.
        auto matches = [&](const std::vector<uint8_t>& pic) {
            for (int y = 0; y < 2 * h; ++y)
                for (int x = 0; x < 2 * w; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (png[size_t(((8 + y) * iw + x) * 3 + c)] != pic[size_t(((y / 2) * w + x / 2) * 3 + c)] * 8) return false;
            return true;
        };
        int frame = -1;
        for (int f = 0; f < frames && frame < 0; ++f)
            if (matches(pictures[size_t(f)])) frame = f;
        ASSERT_GE(frame, 0) << "the picture at VBlank " << shot << " is a frame of the movie as the reference decodes it";
        shown.insert(frame);
        // Level L stands for the 8-bit values 8L - 4 .. 8L + 3 (the MDEC rounds to the nearest).
        double diff = 0;
        for (size_t i = 0; i < pictures[size_t(frame)].size(); ++i)
            diff += pictures[size_t(frame)][i] * 8.0 - src[size_t(frame) * size_t(w * h * 3) + i];
        EXPECT_LT(std::fabs(diff / double(w * h * 3)), 2.0) << "frame " << frame << " keeps its source's level";
    }
    EXPECT_EQ(shown.size(), s.shots.size()) << "three different pictures of the movie";
}

// A copy of the disc (cue and bin) in a folder of its own, to damage.
class DamagedDisc : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("quenvar_demo_disc_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::filesystem::path cue = QUENVAR_DEMO_CUE;
        std::filesystem::copy_file(cue, dir_ / cue.filename());
        std::filesystem::copy_file(cue.parent_path() / "QuenvarDemo_02.bin", dir_ / "QuenvarDemo_02.bin");
        std::ifstream in(cue.parent_path() / "QuenvarDemo.bin", std::ios::binary);
        bin_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(bin_.size(), 2352u * 20u);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    size_t find(const char* magic) const {
        const auto it = std::search(bin_.begin(), bin_.end(), magic, magic + 4);
        EXPECT_NE(it, bin_.end()) << magic;
        return size_t(it - bin_.begin());
    }
    Outcome boot(size_t keep_bytes) {
        std::ofstream(dir_ / "QuenvarDemo.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bin_.data()), std::streamsize(std::min(keep_bytes, bin_.size())));
        Script s;
        s.disc = (dir_ / "QuenvarDemo.cue").string();
        s.shots = {240};
        return run(s);
    }
    static bool error_screen(const Outcome& o) { return o.corner[0] == 120 && o.corner[1] == 0 && o.corner[2] == 0; }

    std::filesystem::path dir_;
    std::vector<uint8_t> bin_;
};

TEST_F(DamagedDisc, ACorruptDataFileGivesTheGamesErrorScreen) {
    const Outcome good = boot(bin_.size());
    ASSERT_TRUE(good.ran);
    EXPECT_FALSE(error_screen(good)) << "the undamaged copy shows the title";
    const std::vector<uint8_t> intact = bin_;
    // The level, and the movie deep inside its frames.
    for (const auto& [magic, offset] : {std::pair{"QLVL", size_t(8)}, std::pair{"QMOV", size_t(30000)}}) {
        bin_ = intact;
        bin_[find(magic) + offset] ^= 0x5A;
        const Outcome bad = boot(bin_.size());
        ASSERT_TRUE(bad.ran) << magic;
        EXPECT_TRUE(error_screen(bad)) << magic;
    }
}

TEST_F(DamagedDisc, ACorruptRunTimeModuleGivesTheGamesErrorScreen) {
    // The module is the EXE linked to run at 0x80160000.
    const char magic[] = "PS-X EXE";
    for (auto it = bin_.begin(); (it = std::search(it, bin_.end(), magic, magic + 8)) != bin_.end(); ++it) {
        const size_t at = size_t(it - bin_.begin());
        if (bin_[at + 0x18] == 0x00 && bin_[at + 0x1A] == 0x16 && bin_[at + 0x1B] == 0x80) {
            bin_[at + 0x18] = 0x40;
            const Outcome bad = boot(bin_.size());
            ASSERT_TRUE(bad.ran);
            EXPECT_TRUE(error_screen(bad));
            return;
        }
    }
    FAIL() << "the module is on the disc";
}

TEST_F(DamagedDisc, ATruncatedImageGivesTheGamesErrorScreenOrOurBiosMessage) {
    // Cut inside the floor texture: the EXE boots and the game finds its data short.
    const Outcome cut_data = boot(find("QTEX") + 2352);
    ASSERT_TRUE(cut_data.ran);
    EXPECT_TRUE(error_screen(cut_data));
    // Cut before the file system's root: our BIOS cannot start the disc and says so.
    const Outcome cut_early = boot(2352u * 17u);
    ASSERT_TRUE(cut_early.ran) << "the run goes on in the BIOS";
    EXPECT_FALSE(error_screen(cut_early));
}

std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DemoGame, TheBestScoreIsSavedOnTheCardAndShownOnTheNextRun) {
    const cdrom_test::TempDir dir;
    const auto card = dir.path() / "card1.mcd";
    Script s = title_to_play(QUENVAR_DEMO_CUE);
    s.card = card.string();
    const Outcome first = run(s);
    ASSERT_TRUE(first.ran);
    // The card file: the save's directory entry (frame 1) and the score (frame 65): one gem caught.
    const std::vector<uint8_t> image = read_all(card);
    ASSERT_EQ(image.size(), 128u * 1024u);
    EXPECT_EQ(image[128], 0x51);
    EXPECT_EQ(std::string(image.begin() + 128 + 10, image.begin() + 128 + 26), "BAQNVR-00001BEST");
    EXPECT_EQ(std::string(image.begin() + 65 * 128, image.begin() + 65 * 128 + 4), "QBST");
    EXPECT_EQ(image[65 * 128 + 4], 1) << "the best score";
    // The next run loads it: its title shows the best score, so the picture is not the first run's.
    s.shots = {kTitle};
    const Outcome second = run(s);
    ASSERT_TRUE(second.ran);
    EXPECT_NE(second.hash[0], first.hash[0]);
}

}  // namespace
