// Sequential raw-sector reads per second from a .bin/.cue image and from CHD images of the same
// disc, one per codec. Target: every CHD codec at least 15,000 sectors/s (100x a double-speed drive).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdrom/disc/cd_sector.h"
#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_writer.h"
#include "cdrom/disc/iso_reader.h"

namespace fs = std::filesystem;

namespace {

// Together the two tracks hold 4,500 sectors, which at the target rate take 0.3 s to read; a drive
// at kDriveSpeed would need 30 s.
constexpr uint32_t kDataSectors = 3000;
constexpr uint32_t kAudioSectors = 1500;
constexpr double kTarget = 15000.0;
constexpr double kDriveSpeed = 150.0;

// Writes a two-track image into dir, which must exist. The generator's fixed seed makes the same
// bytes on each run, so rates and compressed sizes can be compared between runs.
void write_image(const fs::path& dir) {
    std::mt19937 rng(42);
    std::vector<uint8_t> raw(size_t(kDataSectors) * 2352);
    std::vector<uint8_t> user(2048);
    for (uint32_t s = 0; s < kDataSectors; ++s) {
        // Game data is a mix: compressible tables and text, near-random packed assets, empty space.
        const int kind = int(s % 10);
        // Of every ten sectors four are text, four random and two zero. Adding s & 3 shifts the
        // letters, so neighbouring text sectors differ: sector 13 has kind 3 and shift 1, and its
        // first byte is 'R' instead of 'Q'.
        for (size_t i = 0; i < user.size(); ++i)
            user[i] = kind < 4 ? uint8_t("QUENVAR DEMO DATA "[i % 18] + (s & 3))
                      : kind < 8 ? uint8_t(rng())
                                 : 0;
        const uint8_t sub[4] = {0, 0, 0x08, 0};
        PS1::cd_build_mode2_form1(&raw[size_t(s) * 2352], s, sub, user.data());
    }
    // The unnamed stream closes at the end of this statement, so the file is complete before a
    // reader opens it.
    std::ofstream(dir / "bench.bin", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    std::vector<uint8_t> pcm(size_t(kAudioSectors) * 2352);
    // Four bytes make one stereo sample, low byte first and the same on both sides. The two sines
    // add up to at most 15,000, which fits in int16_t.
    for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
        const double t = double(i / 4) / 44100.0;
        const int16_t v = int16_t(12000 * std::sin(t * 2 * M_PI * 440) + 3000 * std::sin(t * 2 * M_PI * 3100));
        pcm[i] = pcm[i + 2] = uint8_t(v);
        pcm[i + 1] = pcm[i + 3] = uint8_t(uint16_t(v) >> 8);
    }
    std::ofstream(dir / "bench_02.bin", std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    std::ofstream(dir / "bench.cue") << "FILE \"bench.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                        "FILE \"bench_02.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
}

// Returns the fastest pass, or -1 when the image does not open or a sector cannot be read; count
// is set only once the image is open.
double sectors_per_second(const std::string& path, uint32_t* count) {
    PS1::ISOReader r;
    if (!r.Open(path)) return -1;
    *count = r.GetSectorCount();
    uint8_t buf[2352];
    double best = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t lba = 0; lba < *count; ++lba)
            if (!r.ReadRawSector(lba, buf)) return -1;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, *count / s);
    }
    return best;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("quenvar_disc_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_image(dir);
    PS1::ISOReader src;
    if (!src.Open((dir / "bench.cue").string())) {
        std::fprintf(stderr, "bench: image does not open\n");
        return 1;
    }
    std::printf("disc read benchmark: %u sectors (data + CD-DA), best of 3 sequential passes\n",
                src.GetSectorCount());
    std::printf("%-10s %14s %12s %14s %8s\n", "image", "sectors/s", "vs 2x drive", "vs target 15k", "size");
    int failures = 0;
    // A failed image is counted and the run goes on, so the other rows still appear.
    auto report = [&](const std::string& name, const std::string& path) {
        uint32_t n = 0;
        const double rate = sectors_per_second(path, &n);
        if (rate < 0) {
            std::printf("%-10s read failed\n", name.c_str());
            ++failures;
            return;
        }
        // For bin/cue the path names the small cue sheet, not the sectors, so its row prints a
        // fixed 100 instead of this ratio.
        const double size = double(fs::file_size(path)) / (double(n) * 2352.0);
        std::printf("%-10s %14.0f %11.1fx %13.2fx %7.0f%%\n", name.c_str(), rate, rate / kDriveSpeed, rate / kTarget,
                    name == "bin/cue" ? 100.0 : size * 100.0);
    };
    report("bin/cue", (dir / "bench.cue").string());
    // Each CHD is written from the same open src, with its codec in the first slot.
    for (uint32_t codec : {PS1::kChdCodecCdZlib, PS1::kChdCodecCdLzma, PS1::kChdCodecCdZstd, PS1::kChdCodecCdFlac}) {
        PS1::ChdWriteOptions opt;
        opt.codecs[0] = codec;
        const std::string name = PS1::chd_codec_name(codec);
        const std::string path = (dir / (name + ".chd")).string();
        std::string error;
        if (!PS1::chd_write_from_reader(src, path, opt, &error)) {
            std::printf("%-10s write failed: %s\n", name.c_str(), error.c_str());
            ++failures;
            continue;
        }
        report("chd " + name, path);
    }
    // With an error code remove_all reports failure without throwing, so a failed cleanup leaves
    // the exit status alone.
    std::error_code ec;
    fs::remove_all(dir, ec);
    // A rate below the target is only printed; the status reflects failed reads and writes.
    return failures ? 1 : 0;
}
