// replacements-folder pack: opening a generated pack of 50,000 replacement names, then draw queries
// against it on VRAM with 512 tracked uploads, cold (nothing cached) and answered from the cache; last,
// a cold draw that reaches 4,095 page rectangles hashed before (the largest hash cache allowed).
// Prints each time against its target as a ratio (target / measured; 1 or more meets it).
// Targets: opening under 200 ms per 10,000 entries; a cold query under 2 ms; a cached one under 5 us.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hd_textures/duck_pack/internal.h"
#include "hd_textures/duck_pack/duck_texture_pack.h"
#include "tests/hd_textures/pack_tree.h"

namespace {

constexpr size_t kNames = 50000;
constexpr uint32_t kUploads = 512;  // 32 x 16 tiles of 32 x 32 words
constexpr double kOpenTargetMsPer10k = 200.0;
constexpr double kColdTargetUs = 2000.0;
constexpr double kCachedTargetUs = 5.0;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

std::string hex(uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016" PRIX64, v);
    return b;
}

void report(const char* what, double measured, double target, const char* unit) {
    std::printf("%-34s %10.3f %s (target %.1f %s)  ratio %.2f %s\n", what, measured, unit, target, unit,
                target / measured, measured <= target ? "ok" : "OVER");
}

}  // namespace

int main() {
    std::vector<uint16_t> vram(1024 * 512);
    std::mt19937_64 rng(2026);
    for (uint16_t& w : vram) w = uint16_t(rng());
    // Tile (i % 32, i / 32) of 32 x 32 words is upload i; its hash names replacements.
    std::vector<uint64_t> tile_hash(kUploads);
    for (uint32_t i = 0; i < kUploads; ++i)
        tile_hash[i] = duck_texture_hash_rect(vram.data(), vram.size(), (i % 32) * 32, (i / 32) * 32, 32, 32);

    hd_fixture::TempTree tree;
    const std::string dir = tree.str("pack/replacements");
    // Names: for each tracked tile a whole and a quarter C16 replacement; page replacements of every
    // 32 x 32 tile of the 15-bit pages as VRAM holds them; the rest uploads the game never makes.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < kUploads; ++i) {
        names.push_back("texupload-C16-" + hex(tile_hash[i]) + "-32x32-0-0-32x32.png");
        names.push_back("texupload-C16-" + hex(tile_hash[i]) + "-32x32-16-16-16x16.png");
    }
    for (uint32_t page = 0; page < 8; ++page)
        for (uint32_t t = 0; t < 64; ++t) {
            const uint32_t x = (t % 8) * 32, y = (t / 8) * 32;
            const uint64_t h = duck_texture_hash_rect(vram.data(), vram.size(), (page % 4) * 256 + x, (page / 4) * 256 + y, 32, 32);
            names.push_back("texpage-C16-" + hex(h) + "-256x256-" + std::to_string(x) + "-" + std::to_string(y) + "-32x32.png");
        }
    while (names.size() < kNames) {
        const unsigned w = 1 + unsigned(rng() % 256), h = 1 + unsigned(rng() % 256);
        names.push_back("texupload-P8-" + hex(rng()) + "-" + hex(rng()) + "-" + std::to_string(w) + "x" +
                        std::to_string(h) + "-0-0-" + std::to_string(w * 2) + "x" + std::to_string(h) + "-P0-255.png");
    }
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string sub = dir + "/" + std::to_string(i / 2000);
        if (i % 2000 == 0) std::filesystem::create_directories(sub);
        touch(sub + "/" + names[i]);
    }
    std::printf("generated %zu names in %.0f ms\n", names.size(), seconds_since(t0) * 1000);

    DuckTexturePack* pack = nullptr;
    char error[512];
    t0 = std::chrono::steady_clock::now();
    if (!duck_texture_pack_create(tree.str("pack").c_str(), &pack, error, sizeof error)) {
        std::fprintf(stderr, "pack: %s\n", error);
        return 1;
    }
    const double open_s = seconds_since(t0);
    std::printf("opened: %zu entries, %" PRIu64 " notes\n", pack->entries.size(), pack->note_count);
    report("open per 10,000 entries", open_s * 1000 * 10000 / double(pack->entries.size()), kOpenTargetMsPer10k, "ms");

    for (uint32_t i = 0; i < kUploads; ++i)
        duck_texture_pack_track_upload(pack, uint16_t((i % 32) * 32), uint16_t((i / 32) * 32), 32, 32, vram.data(), vram.size());

    // Draws of 15-bit texels over the tiles: each sees about one upload and a few page tiles.
    std::vector<HdTextureDrawQuery> queries;
    for (uint32_t i = 0; i < 256; ++i) {
        HdTextureDrawQuery q{};
        q.page_x = uint16_t((i % 4) * 256);
        q.page_y = uint16_t((i / 4 % 2) * 256);
        q.mode = 2;
        q.u_first = uint8_t((i * 37) % 224);
        q.u_last = uint8_t(q.u_first + 31);
        q.v_first = uint8_t((i * 53) % 224);
        q.v_last = uint8_t(q.v_first + 31);
        q.vram = vram.data();
        q.vram_words = vram.size();
        queries.push_back(q);
    }
    DuckTextureMatch out[kDuckTextureMaxMatches];
    size_t count = 0, found = 0;
    double cold = 0;
    for (int round = 0; round < 4; ++round)
        for (const HdTextureDrawQuery& q : queries) {
            pack->match_cache.clear();
            pack->rect_hashes.clear();
            t0 = std::chrono::steady_clock::now();
            const int rc = duck_texture_pack_match_parts(pack, &q, 0, out, kDuckTextureMaxMatches, &count);
            cold += seconds_since(t0);
            found += rc == 1 ? count : 0;
        }
    const size_t cold_queries = queries.size() * 4;
    std::printf("cold queries: %zu, %zu matches\n", cold_queries, found);
    report("cold query", cold * 1e6 / double(cold_queries), kColdTargetUs, "us");

    for (const HdTextureDrawQuery& q : queries) duck_texture_pack_match_parts(pack, &q, 0, out, kDuckTextureMaxMatches, &count);
    constexpr int kCachedRounds = 200;
    t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < kCachedRounds; ++round)
        for (const HdTextureDrawQuery& q : queries) duck_texture_pack_match_parts(pack, &q, 0, out, kDuckTextureMaxMatches, &count);
    const double cached = seconds_since(t0);
    report("cached query (256 in the cache)", cached * 1e6 / double(kCachedRounds * queries.size()), kCachedTargetUs, "us");

    duck_texture_pack_destroy(pack);
    // The largest hash cache a pack may ask for, full of one-word page rectangles that one draw reaches.
    hd_fixture::TempTree wide_tree;
    std::filesystem::create_directories(wide_tree.str("pack/replacements"));
    for (int i = 0; i < 4095; ++i)
        touch(wide_tree.str("pack/replacements/texpage-C16-0000000000000001-256x256-" + std::to_string(i % 256) + "-" +
                            std::to_string(i / 256) + "-1x1.png"));
    if (std::FILE* f = std::fopen(wide_tree.str("pack/config.yaml").c_str(), "w")) {
        std::fputs("MaxHashCacheEntries: 4096\n", f);
        std::fclose(f);
    }
    DuckTexturePack* wide = nullptr;
    if (!duck_texture_pack_create(wide_tree.str("pack").c_str(), &wide, error, sizeof error)) {
        std::fprintf(stderr, "pack: %s\n", error);
        return 1;
    }
    HdTextureDrawQuery q{};
    q.mode = 2;
    q.u_last = 255;
    q.v_last = 15;
    q.vram = vram.data();
    q.vram_words = vram.size();
    duck_texture_pack_match_parts(wide, &q, 0, out, kDuckTextureMaxMatches, &count);  // hashes them once
    constexpr int kWideRounds = 50;
    t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < kWideRounds; ++round) {
        wide->match_cache.clear();
        duck_texture_pack_match_parts(wide, &q, 0, out, kDuckTextureMaxMatches, &count);
    }
    report("cold query over 4,095 page rects", seconds_since(t0) * 1e6 / kWideRounds, kColdTargetUs, "us");
    duck_texture_pack_destroy(wide);

    return found ? 0 : 2;
}
