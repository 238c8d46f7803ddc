// Texture dumping of a replacements-folder pack: a game uploads 200 distinct 4-bit textures of 256 x 256 texels
// one after another at the same place and draws each whole; every upload retires the one before, whose
// dump the caller queues for the worker. Prints the writer's speed and the longest time a caller call
// took while the queue was below its limits (the back-pressure wait is only for a writer behind).
// Target: no such call above 50 ms.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "hd_textures/duck_pack/internal.h"
#include "hd_textures/duck_pack/duck_texture_pack.h"
#include "tests/hd_textures/pack_tree.h"

namespace {

constexpr int kTextures = 200;
constexpr double kBlockTargetMs = 50.0;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The worker has room for one more dump of `bytes`.
bool below_limits(DuckTexturePack* pack, uint64_t bytes) {
    std::lock_guard<std::mutex> g(pack->worker.lock);
    return pack->worker.dump_queue.size() < duck_pack::kMaxQueuedDumps &&
           pack->worker.pending_dump_bytes + bytes <= duck_pack::kMaxPendingDumpBytes;
}

}  // namespace

int main() {
    hd_fixture::TempTree tree;
    std::filesystem::create_directories(tree.str("pack/replacements"));
    DuckTexturePack* pack = nullptr;
    char error[512];
    if (!duck_texture_pack_create(tree.str("pack").c_str(), &pack, error, sizeof error)) {
        std::fprintf(stderr, "pack: %s\n", error);
        return 1;
    }
    std::vector<uint16_t> vram(1024 * 512);
    std::mt19937 rng(62);
    for (uint16_t& w : vram) w = uint16_t(rng());
    HdTextureDrawQuery q{};
    q.page_x = 640;
    q.mode = 0;
    q.u_last = 255;
    q.v_last = 255;
    q.clut_y = 480;
    q.vram = vram.data();
    q.vram_words = vram.size();
    const uint64_t image_bytes = 256 * 256 * 4;

    double longest_below = 0, longest_any = 0;
    int calls_below = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t <= kTextures; ++t) {
        for (uint32_t r = 0; r < 256; ++r)
            for (uint32_t c = 0; c < 64; ++c) vram[r * 1024 + 640 + c] = uint16_t(rng());
        const bool room = below_limits(pack, image_bytes);
        // The upload retires the texture before it: its dump is made and queued here.
        auto t0 = std::chrono::steady_clock::now();
        duck_texture_pack_track_upload(pack, 640, 0, 64, 256, vram.data(), vram.size());
        double took = ms_since(t0);
        if (t == kTextures) break;  // only the retirement of the last one
        t0 = std::chrono::steady_clock::now();
        if (duck_texture_pack_dump_draw(pack, &q, 0, error, sizeof error) != 1) {
            std::fprintf(stderr, "dump_draw: %s\n", error);
            return 1;
        }
        took += ms_since(t0);
        longest_any = std::max(longest_any, took);
        if (room) {
            longest_below = std::max(longest_below, took);
            ++calls_below;
        }
    }
    if (duck_texture_pack_flush_dumps(pack, error, sizeof error) != 1) {
        std::fprintf(stderr, "flush: %s\n", error);
        return 1;
    }
    const double total_ms = ms_since(start);
    uint64_t bytes = 0, files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tree.path("pack/dumps"))) {
        bytes += e.file_size();
        ++files;
    }
    std::printf("dumped %" PRIu64 " files, %.1f MiB in %.0f ms: writer %.1f MiB/s\n", files, bytes / 1048576.0,
                total_ms, bytes / 1048576.0 / (total_ms / 1000));
    std::printf("longest caller call, any queue state:     %8.3f ms\n", longest_any);
    std::printf("%-42s %8.3f ms (target %.0f ms, %d calls)  ratio %.2f %s\n", "longest caller call, queue below limits:",
                longest_below, kBlockTargetMs, calls_below, kBlockTargetMs / std::max(longest_below, 1e-6),
                longest_below <= kBlockTargetMs ? "ok" : "OVER");
    duck_texture_pack_destroy(pack);
    return files == kTextures ? 0 : 2;
}
