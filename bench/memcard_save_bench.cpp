// What one 64-frame save (an 8 KiB block) costs the emulation thread: 64 sector writes sent byte by
// byte through the card protocol as a game sends them, with the card written back in the background,
// against the same save with the whole card file rewritten and flushed after every sector. Prints
// both times, their ratio, and how long after the last sector the save was on disk (target: the save
// costs the emulation thread under 20 ms, and is on disk within a second).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/sio/sio_driver.h"
#include "sio/memcard.h"
#include "sio/sio.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kTargetMs = 20.0;
constexpr int kFrames = 64;
constexpr int kRounds = 3;

std::vector<uint8_t> write_command(uint16_t sector, uint8_t seed) {
    std::vector<uint8_t> b = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    uint8_t x = uint8_t((sector >> 8) ^ sector);
    for (int i = 0; i < 128; ++i) {
        const uint8_t d = uint8_t(seed + i * 3 + sector);
        x ^= d;
        b.push_back(d);
    }
    b.push_back(x);
    b.resize(b.size() + 3, 0x00);
    return b;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One save of block `block` (frames 64 * block ...); the emulation thread's time in milliseconds.
double save_block(int block, uint8_t seed, bool flush_every_sector) {
    const auto t0 = Clock::now();
    for (int f = 0; f < kFrames; ++f) {
        const uint16_t sector = uint16_t(block * kFrames + f);
        sio_test::transfer(0, write_command(sector, seed));
        if (flush_every_sector) memcard_flush(0);
    }
    return ms_since(t0);
}

bool file_holds(const std::string& path, int block, uint8_t seed) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() != MEMCARD_IMAGE_BYTES) return false;
    const uint16_t last = uint16_t(block * kFrames + kFrames - 1);
    return uint8_t(bytes[size_t(last) * 128 + 127]) == uint8_t(seed + 127 * 3 + last);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("quenvar_bench_memcard_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    memcard_init(dir.string().c_str());
    sio_init();
    sio_set_pad_connected(0, 1);
    const std::string card = (dir / "card1.mcd").string();

    std::vector<double> background, every_sector, on_disk;
    for (int r = 0; r < kRounds; ++r) {
        const uint8_t seed = uint8_t(0x10 + r);
        background.push_back(save_block(1 + r, seed, false));
        const auto end = Clock::now();
        while (!file_holds(card, 1 + r, seed) && ms_since(end) < 5000) usleep(1000);
        on_disk.push_back(ms_since(end));
        every_sector.push_back(save_block(5 + r, uint8_t(seed + 0x40), true));
    }
    memcard_flush_all();
    const double bg = median(background), sync = median(every_sector), disk = median(on_disk);
    std::printf("memcard save of %d frames, emulation thread: %.2f ms with background write-back, %.2f ms "
                "rewriting the file per sector (%.1fx less)\n",
                kFrames, bg, sync, bg > 0 ? sync / bg : 0.0);
    std::printf("memcard save on disk %.0f ms after its last sector (target: under 1000 ms)\n", disk);
    std::printf("memcard save cost / target: %.3f (%s)\n", bg / kTargetMs, bg < kTargetMs ? "within" : "OVER");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
