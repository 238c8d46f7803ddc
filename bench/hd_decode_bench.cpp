// first-layout pack decode worker: 200 PNGs (half 256x256, half 1024x1024) decoded through the pack's
// worker (request, poll, acquire) against reading and decoding the same files directly on one thread.
// Prints images per second of both and their time ratio; target: the worker within 1.15x.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

#include "hd_textures/hd_texture_pack.h"
#include "tests/hd_textures/pack_tree.h"

namespace {

constexpr double kTarget = 1.15;
constexpr uint32_t kImages = 200;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Exits with 1 if the pack cannot be created or a decode fails, and with 2 if the two checksums
// differ. A time ratio over the target prints OVER but leaves the exit code alone.
int main() {
    hd_fixture::TempTree tree;
    std::vector<std::string> paths;
    // Numbers start at 1 and go into the file names in hex, so image 26 is 1a-0.png; the worker
    // loop asks for the same i. Odd numbers are the small images.
    for (uint32_t i = 1; i <= kImages; ++i) {
        const uint32_t side = i % 2 ? 256 : 1024;
        char name[32];
        std::snprintf(name, sizeof name, "%x-0.png", i);
        tree.image(name, hd_fixture::png_rgba(side, side, hd_fixture::pattern_rgba(side, side, i)));
        paths.push_back(tree.str(name));
    }

    auto t0 = std::chrono::steady_clock::now();
    uint64_t check_direct = 0;
    for (const std::string& p : paths) {
        // Opening at the end lets tellg give the file size; the seek back to 0 must come before
        // the read.
        std::ifstream in(p, std::ios::binary | std::ios::ate);
        std::vector<uint8_t> data(size_t(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
        int w = 0, h = 0, c = 0;
        stbi_uc* px = stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &c, 4);
        // Samples the second byte of the second row, the counterpart of px.stride + 1 in the
        // worker loop. A sum does not depend on the order in which images finish, so the two
        // totals can be compared.
        check_direct += px ? px[w * 4 + 1] : 0;
        stbi_image_free(px);
    }
    const double direct = seconds_since(t0);

    HdTexturePack* pack = nullptr;
    char error[512];
    if (!hd_texture_pack_create(tree.str().c_str(), &pack, error, sizeof error)) {
        std::fprintf(stderr, "pack: %s\n", error);
        return 1;
    }
    // Sized as if all 200 images were 1024 x 1024 at 4 bytes a pixel, 838,860,800 bytes, which is
    // more than the mixed set needs.
    hd_texture_pack_set_decode_budget(pack, uint64_t(kImages) * 1024 * 1024 * 4);  // keep every image
    // Restarted here so that creating the pack does not count towards the worker's time.
    t0 = std::chrono::steady_clock::now();
    uint64_t check_worker = 0;
    uint32_t done = 0;
    // One element more than kImages, because it is indexed by image number and element 0 stays
    // unused.
    std::vector<bool> ready(kImages + 1, false);
    while (done < kImages) {
        for (uint32_t i = 1; i <= kImages; ++i) {
            if (ready[i]) continue;
            // Repeating the request also serves as the poll: 0 means not ready yet, a negative
            // value failure, and a positive one that the pixels can be acquired.
            const int rc = hd_texture_pack_request_decode(pack, i, 0);
            if (rc == 0) continue;
            if (rc < 0) {
                std::fprintf(stderr, "decode of %x failed\n", i);
                return 1;
            }
            HdTexturePixels px{};
            if (hd_texture_pack_acquire_decoded(pack, i, 0, &px) == 1) check_worker += px.pixels[px.stride + 1];
            hd_texture_pixels_release(&px);
            ready[i] = true;
            ++done;
        }
        // Keeps the polling from occupying a core while images decode. The pause also follows the
        // sweep that finishes the last image, so it is part of the measured time.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double worker = seconds_since(t0);
    hd_texture_pack_destroy(pack);

    std::printf("direct decode:  %.1f images/s\n", kImages / direct);
    std::printf("pack worker:    %.1f images/s\n", kImages / worker);
    std::printf("worker / direct time: %.3f (target <= %.2f) %s\n", worker / direct, kTarget,
                worker / direct <= kTarget ? "ok" : "OVER");
    return check_direct == check_worker ? 0 : 2;
}
