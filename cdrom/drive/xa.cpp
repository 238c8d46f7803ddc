// XA-ADPCM: decoding the 18 sound groups of a real-time audio sector, resampling to 44.1 kHz
// stereo, the CD audio volume matrix, and the hand-off to the SPU's CD input.
#include <cstring>

#include "cdrom/drive/internal.h"
#include "cdrom/drive/neighbours.h"
#include "spu/spu_cd_audio.h"


namespace cdrom_core {

// Decoded audio leaves through these pointers, so another receiver can be put in place of the SPU.
// xa_play_sector skips the hand-off when audio_sink is null.
void (*audio_sink)(const int16_t* frames, int32_t count) = spu_cd_audio_push;
void (*audio_reset)(void) = spu_cd_audio_reset;

namespace {

constexpr int kGroups = 18;
// 16 parameter bytes followed by 28 words of 4 bytes, each word holding one 4-bit sample for each
// of the 8 units.
constexpr int kGroupBytes = 128;
constexpr int kSamplesPerUnit = 28;
constexpr int kMaxInput = kGroups * 8 * kSamplesPerUnit;  // mono: 4032 samples
// Prediction weights for the previous sample and the one before it, in 64ths.
constexpr int32_t kFilterPos[4] = {0, 60, 115, 98};
constexpr int32_t kFilterNeg[4] = {0, 0, -52, -55};
constexpr uint32_t kOutRate = 44100;
constexpr uint32_t kSilenceRun = 63;
constexpr uint32_t kTraceSilence = 9;
// Bit 28 lies just above the 14-bit length field in bits 14 to 27, so the pass marker cannot
// collide with it.
constexpr uint32_t kResampledPass = 0x10000000u;

inline int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Decodes one sound unit of a group into `out` (28 samples at a stride) with the channel's history.
void decode_unit(const uint8_t* group, int unit, int32_t hist[2], int16_t* out, int stride) {
    const uint8_t param = group[4 + unit];
    // For a parameter of 0x24 the shift is 8 and the filter is 2, so a nibble of 0xF, which is -1,
    // contributes -256. Range values 13 to 15 would go negative and are held at 0.
    int shift = 12 - (param & 0x0F);
    if (shift < 0) shift = 0;
    const int filter = (param >> 4) & 3;
    const int32_t k0 = kFilterPos[filter], k1 = kFilterNeg[filter];
    for (int s = 0; s < kSamplesPerUnit; ++s) {
        // Units are interleaved by nibble. Sample 3 of unit 5 is the high nibble of byte 16 + 12 +
        // 2 = 30.
        const uint8_t byte = group[16 + 4 * s + unit / 2];
        const int32_t nibble = (unit & 1) ? (byte >> 4) : (byte & 0x0F);
        // The shift pair sign-extends the nibble, turning 8 into -8. Multiplying avoids
        // left-shifting a negative value.
        int32_t v = int32_t(int32_t(uint32_t(nibble) << 28) >> 28) * (1 << shift);
        // Adding 32 rounds the 64ths to nearest.
        v += (hist[0] * k0 + hist[1] * k1 + 32) >> 6;
        const int16_t c = clamp16(v);
        // The older sample must move before the newer is overwritten. History keeps the clamped
        // value, so the prediction follows what was output.
        hist[1] = hist[0];
        hist[0] = c;
        out[s * stride] = c;
    }
}

// Reports runs of more than 63 silent frames to the audio trace.
void trace_silence(const int16_t* frames, int count, int32_t lba, uint32_t pass) {
    if (!audio_trace_event) return;
    int run_start = -1;
    // The extra pass at i == count closes a run that lasts to the end, without reading a frame
    // there.
    for (int i = 0; i <= count; ++i) {
        const bool silent = i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0;
        if (silent && run_start < 0) run_start = i;
        if (!silent && run_start >= 0) {
            const uint32_t len = uint32_t(i - run_start);
            if (len > kSilenceRun)
                cdrom_nb::audio_trace(kTraceSilence, lba,
                                      pass | ((len > 0x3FFF ? 0x3FFFu : len) << 14) | (uint32_t(run_start) & 0x3FFFu));
            run_start = -1;
        }
    }
}

}  // namespace

// Returns the number of 44.1 kHz stereo frames written, at most kMaxXaFrames. The histories carry
// over between sectors of a stream. The static work buffer means calls must not overlap.
int xa_decode_sector(const uint8_t* raw, uint8_t coding, int32_t hist_l[2], int32_t hist_r[2], int16_t* out,
                     int32_t trace_lba) {
    static int16_t in[kMaxInput * 2];
    const bool stereo = (coding & 0x01) != 0;
    int frames_in = 0;
    for (int g = 0; g < kGroups; ++g) {
        // The groups begin after 12 sync, 4 header and 8 subheader bytes.
        const uint8_t* group = raw + 24 + g * kGroupBytes;
        if (stereo) {
            for (int u = 0; u < 8; u += 2) {
                decode_unit(group, u, hist_l, in + 2 * frames_in, 2);
                decode_unit(group, u + 1, hist_r, in + 2 * frames_in + 1, 2);
                frames_in += kSamplesPerUnit;
            }
        } else {
            for (int u = 0; u < 8; ++u) {
                decode_unit(group, u, hist_l, in + 2 * frames_in, 2);
                for (int s = 0; s < kSamplesPerUnit; ++s) in[2 * (frames_in + s) + 1] = in[2 * (frames_in + s)];
                frames_in += kSamplesPerUnit;
            }
        }
    }
    // Mono uses only the left history, so it is copied to keep both channels in step.
    if (!stereo) {
        hist_r[0] = hist_l[0];
        hist_r[1] = hist_l[1];
    }
    if (trace_lba >= 0) trace_silence(in, frames_in, trace_lba, 0);
    const uint32_t rate = (coding & 0x0C) == 0x04 ? 18900u : 37800u;
    int n = 0;
    uint32_t phase = 0;
    int i = 0;
    // Linear interpolation with the position between input frames held in 1/44100 steps. At 37800
    // Hz the phase runs 0, 37800, then 75600, which advances one frame and leaves 31500. A stereo
    // sector of 2016 frames gives 2352.
    while (i < frames_in && n < kMaxXaFrames) {
        // The last input frame has no successor, so it is interpolated with itself.
        const int j = i + 1 < frames_in ? i + 1 : frames_in - 1;
        for (int c = 0; c < 2; ++c) {
            const int32_t a = in[2 * i + c], b = in[2 * j + c];
            out[2 * n + c] = int16_t(a + (b - a) * int32_t(phase) / int32_t(kOutRate));
        }
        ++n;
        phase += rate;
        if (phase >= kOutRate) {
            i += int(phase / kOutRate);
            phase %= kOutRate;
        }
    }
    return n;
}

// Applies the four-way mix from cd_decode_vol, where 0x80 is full level: a left sample of 1000 at
// 0x40 adds 500. Sums are clamped because two full channels can exceed 16 bits.
void apply_volume(int16_t* frames, int count) {
    const uint32_t v = cd_decode_vol;
    if (v == kVolumeUnity) return;
    const int32_t ll = int32_t(v & 0xFF), lr = int32_t((v >> 8) & 0xFF), rl = int32_t((v >> 16) & 0xFF),
                  rr = int32_t(v >> 24);
    for (int i = 0; i < count; ++i) {
        // Both inputs are read first, since the outputs overwrite them.
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((l * ll) >> 7) + ((r * rl) >> 7));
        frames[2 * i + 1] = clamp16(((l * lr) >> 7) + ((r * rr) >> 7));
    }
}

void xa_play_sector(const uint8_t* raw, int32_t lba, uint8_t file, uint8_t channel, uint8_t coding) {
    // A change of file, channel or coding starts a new stream, and old history would distort its
    // first samples.
    if (!d.xa_stream_active || file != d.xa_stream_file || channel != d.xa_stream_channel ||
        coding != d.xa_stream_coding) {
        d.xa_hist_l[0] = d.xa_hist_l[1] = d.xa_hist_r[0] = d.xa_hist_r[1] = 0;
        d.xa_stream_file = file;
        d.xa_stream_channel = channel;
        d.xa_stream_coding = coding;
        d.xa_stream_active = 1;
    }
    static int16_t frames[kMaxXaFrames * 2];
    const int n = xa_decode_sector(raw, coding, d.xa_hist_l, d.xa_hist_r, frames, audio_trace_event ? lba : -1);
    if (audio_trace_event) trace_silence(frames, n, lba, kResampledPass);
    // Volume comes after the silence trace, so a muted mix is not reported as silent source audio.
    apply_volume(frames, n);
    if (audio_sink) audio_sink(frames, n);
    // The frame count is stored in units of 32 and capped to fit one byte, so 2352 frames appear
    // as 73.
    trace_cdrom('A', 0, channel | (uint32_t(file) << 8) | (uint32_t(coding) << 16), uint8_t(n / 32 > 255 ? 255 : n / 32));
}

}  // namespace cdrom_core
