// The session as the OpenGL renderer's render thread uses it, built with ThreadSanitizer: the render
// thread owns a private VRAM copy and replays the GPU's events from a ring, in ring order, then asks
// for images while the pack's workers decode them; the emulation thread binds the public VRAM back
// only after a sync and then saves the residency blob. Any report fails the run.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hd_textures/session/hd_session.h"
#include "pack_tree.h"

namespace {

using hd_fixture::TempTree;

// The ring between the two threads: one event at a time, taken in the order it was put.
struct Event {
    enum Kind { kUpload, kCopy, kDraw, kSync } kind;
    explicit Event(Kind k) : kind(k) {}
    int x = 0, y = 0, w = 0, h = 0, dx = 0, dy = 0;
    std::vector<uint16_t> words;
};

class Ring {
public:
    void put(Event e) {
        std::lock_guard<std::mutex> lock(m_);
        q_.push_back(std::move(e));
        cv_.notify_all();
    }
    Event take() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !q_.empty(); });
        Event e = std::move(q_.front());
        q_.pop_front();
        return e;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Event> q_;
};

std::vector<uint16_t> texture(int n, uint16_t seed) {
    std::vector<uint16_t> t(size_t(n) * size_t(n));
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint16_t(seed + i * 37u) | 1u;
    return t;
}

std::string duck_name(const std::vector<uint16_t>& words, int n) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8));
    char name[128];
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-%dx%d-0-0-%dx%d.png", XXH3_64bits(bytes.data(), bytes.size()),
                  n, n, n, n);
    return name;
}

struct RenderThread {
    Ring ring;
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
    int applied = 0, draws = 0, copied_applied = 0;
    std::mutex synced_m;
    std::condition_variable synced_cv;
    int synced = 0;
    std::thread thread{[this] { run(); }};

    void run() {
        bool bound = false;
        for (;;) {
            Event e = ring.take();
            // The thread takes the renderer (and so the session's VRAM) with its first event after a sync.
            if (!bound) gpu_hd_textures_bind_vram(vram.data());
            bound = true;
            if (e.kind == Event::kUpload) {
                if (e.words.empty()) return;  // the end of the test
                gpu_hd_textures_begin_upload(e.x, e.y, e.w, e.h);
                for (int j = 0; j < e.h; ++j)
                    for (int i = 0; i < e.w; ++i) vram[size_t(e.y + j) * 1024 + size_t(e.x + i)] = e.words[size_t(j) * e.w + i];
                gpu_hd_textures_track_upload(e.x, e.y, e.w, e.h, e.words.data());
            } else if (e.kind == Event::kCopy) {
                gpu_hd_textures_begin_copy(e.x, e.y, e.dx, e.dy, e.w, e.h);
                for (int j = 0; j < e.h; ++j)
                    for (int i = 0; i < e.w; ++i)
                        vram[size_t(e.dy + j) * 1024 + size_t(e.dx + i)] = vram[size_t(e.y + j) * 1024 + size_t(e.x + i)];
                gpu_hd_textures_end_copy();
            } else if (e.kind == Event::kDraw) {
                // A draw from the page at x (15-bit), asked until the worker has decoded its image; dx
                // marks the draw of a copy's destination.
                const int bounds[4] = {0, 0, e.w - 1, e.h - 1};
                GpuHdTextureImage image{};
                ++draws;
                for (int i = 0; i < 4000; ++i) {
                    if (gpu_hd_textures_acquire_draw(uint16_t(e.x / 64 | 2 << 7), 0, 0, bounds, 0, 0, &image)) {
                        ++(e.dx ? copied_applied : applied);
                        // Read the leased pixels on this thread while the workers go on.
                        uint32_t sum = 0;
                        for (uint32_t k = 0; k < image.height * image.stride; ++k) sum += image.pixels[k];
                        EXPECT_NE(sum, 0u);
                        gpu_hd_textures_release_image(&image);
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(250));
                }
            } else {
                gpu_hd_textures_bind_vram(nullptr);  // hand the renderer back
                bound = false;
                std::lock_guard<std::mutex> lock(synced_m);
                ++synced;
                synced_cv.notify_all();
            }
        }
    }
    void sync() {
        std::unique_lock<std::mutex> lock(synced_m);
        const int want = synced + 1;
        ring.put(Event(Event::kSync));
        synced_cv.wait(lock, [&] { return synced >= want; });
    }
    void stop() {
        ring.put(Event(Event::kUpload));
        thread.join();
    }
};

struct LayoutCase {
    const char* what;
    bool hashes_ini;
};

class SessionThreads : public testing::TestWithParam<LayoutCase> {};

TEST_P(SessionThreads, TheRenderThreadFeedsAndDrawsInRingOrderWhileWorkersDecode) {
    TempTree tree;
    const bool first = GetParam().hashes_ini;
    constexpr int kTextures = 6, kSize = 32;
    for (int t = 0; t < kTextures; ++t) {
        const std::vector<uint16_t> words = texture(kSize, uint16_t(t * 1000 + 3));
        hd_fixture::Bytes rgba(size_t(kSize) * 2 * kSize * 2 * 4, uint8_t(40 + t));
        const hd_fixture::Bytes png = hd_fixture::png_rgba(kSize * 2, kSize * 2, rgba);
        char crc[40];
        std::snprintf(crc, sizeof crc, "%08X-00000000.png", hd_fixture::reference_crc_words(words));
        tree.image(first ? std::string("pack/") + crc : "pack/replacements/" + duck_name(words, kSize), png);
    }
    if (first) tree.file("pack/Hashes.ini");
    std::vector<uint16_t> public_vram(1024 * 512, 0);
    gpu_hd_textures_bind_vram(public_vram.data());
    char error[512];
    ASSERT_EQ(gpu_hd_textures_configure(tree.str("pack").c_str(), 1, 1, error, sizeof error), 1) << error;

    RenderThread rt;
    for (int round = 0; round < 3; ++round) {
        for (int t = 0; t < kTextures; ++t) {
            Event up(Event::kUpload);
            up.x = 64 * (t + 1), up.y = 0, up.w = kSize, up.h = kSize;
            up.words = texture(kSize, uint16_t(t * 1000 + 3));
            rt.ring.put(std::move(up));
            Event draw(Event::kDraw);
            draw.x = 64 * (t + 1), draw.w = kSize, draw.h = kSize;
            rt.ring.put(std::move(draw));
        }
        // A copy of one texture to a free place, then a draw there.
        Event copy(Event::kCopy);
        copy.x = 64, copy.y = 0, copy.dx = 64 * kTextures + 64, copy.dy = 0, copy.w = kSize, copy.h = kSize;
        rt.ring.put(std::move(copy));
        Event copied(Event::kDraw);
        copied.x = 64 * kTextures + 64, copied.w = kSize, copied.h = kSize, copied.dx = 1;
        rt.ring.put(std::move(copied));
        rt.sync();
        // Back on this thread with the public copy: diagnostics and the residency blob are read here.
        gpu_hd_textures_bind_vram(public_vram.data());
        GpuHdTextureDiag d{};
        gpu_hd_textures_get_diag(&d);
        EXPECT_GE(d.draw_queries, uint64_t((round + 1) * kTextures));
        uint8_t* blob = nullptr;
        size_t size = 0;
        EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &size), first ? 1 : 0);
        std::free(blob);
        gpu_hd_textures_bind_vram(nullptr);
    }
    rt.stop();
    EXPECT_EQ(rt.draws, 3 * (kTextures + 1));
    EXPECT_EQ(rt.applied, 3 * kTextures) << "every draw found its replacement";
    // A copy is not an upload: both layouts forget its destination.
    EXPECT_EQ(rt.copied_applied, 0);
    gpu_hd_textures_bind_vram(public_vram.data());
    ASSERT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, error, sizeof error), 1) << error;
    gpu_hd_textures_bind_vram(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SessionThreads,
                         testing::Values(LayoutCase{"Hashes.ini", true}, LayoutCase{"replacements folder", false}),
                         [](const testing::TestParamInfo<LayoutCase>& i) { return i.param.hashes_ini ? "First" : "ReplacementsFolder"; });

}  // namespace
