// The demo game booted from its disc in a child process, headless, with scripted pad input: the frame
// hashes at chosen VBlanks (and, if asked, PNGs of those frames). Shared by the tests and the bench.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace demo_session {

inline constexpr int kMaxShots = 16;

// From `frame` on (VBlank count), the pad holds `buttons` (1 = pressed, the pad's bit order).
struct PadStep {
    int frame;
    uint16_t buttons;
};

struct Script {
    std::string disc;             // a .cue or a .chd
    std::vector<PadStep> pad;     // in frame order
    std::vector<int> shots;       // VBlank counts to hash, ascending; the run ends after the last
    std::string png_prefix;       // when set, shot i goes to <prefix><frame>.png
    std::string card;             // when set, the memory card file in slot 1
    std::vector<int> marks;       // VBlank counts, ascending, at which the run's time so far is taken
    int idle_skip = -1;           // 0 or 1 overrides the game's own idle-skip switch
    int trace_frames = 0;         // fold RAM and the cycle count at every VBlank up to this one into `trace`
    int debug_port = 0;           // when above 0, the debug command server listens there for the whole run
    std::string stop_file;        // when set, the run ends at the first VBlank that finds this file
};

struct Outcome {
    bool ran = false;             // the child ran to the last shot
    int shots = 0;
    uint64_t hash[kMaxShots] = {};
    int peak[kMaxShots] = {};     // the loudest sample of the audio since the shot before
    uint32_t green[kMaxShots] = {}; // pixels of pure green in the shot: the game's run-time module result
    uint64_t interpreted = 0;     // instructions the interpreter ran
    int cd_peak[kMaxShots] = {};  // the loudest sample into the SPU's CD input since the shot before
    uint64_t cd_frames = 0;       // stereo frames into the CD input in the whole run
    double cd_correlation = 0;    // of the CD input's first second with the music track's first second
    double cd_tone[kMaxShots] = {}; // how purely the CD input since the shot before (its first second) is
                                    // the play music's chord: 440 Hz on the left, 659.25 Hz on the right (0..1)
    uint32_t mdec_frames = 0;     // pictures the MDEC decoded
    uint32_t width = 0, height = 0;
    uint8_t corner[3] = {};       // the colour of pixel (2,2) in the last shot
    double seconds = 0;           // the guest run's host time
    double cpu_seconds = 0;       // the same in the running thread's CPU time (steady on a busy machine)
    int marks = 0;                // marks reached
    double mark_seconds[kMaxShots] = {};      // host time from the start to each mark
    double mark_cpu_seconds[kMaxShots] = {};  // the same in thread CPU time
    uint64_t trace = 0;           // RAM and the clock at every VBlank up to trace_frames, as one hash
    uint64_t traced_idle_skips = 0;  // idle-skip jumps taken up to trace_frames
    uint64_t traced_poll_skips = 0;  // those of them over polling loops
};

// Pad buttons.
inline constexpr uint16_t kStart = 0x0008, kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080,
                          kCross = 0x4000;

Outcome run(const Script& script);

// The pad a player gives the demo in the benchmarks: Start at VBlank 160, then from `play` on left
// and right in turn, each for 60 VBlanks, until `frames`.
inline std::vector<PadStep> play_pad(int frames, int play = 300) {
    std::vector<PadStep> pad = {{160, kStart}, {164, 0}};
    for (int f = play; f < frames; f += 120) {
        pad.push_back({f, kLeft});
        pad.push_back({f + 60, kRight});
    }
    return pad;
}

}  // namespace demo_session
