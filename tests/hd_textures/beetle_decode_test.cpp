// The decode worker of a first-layout pack: polling, failures that stay failed, the queue limit,
// eviction under leases, the budget applied before decoding, and a clean stop. The worker is a real
// thread; the decoder can be held at its entry (stb_load_spy.h) to pin it mid-decode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "hd_textures/hd_texture_pack.h"
#include "pack_tree.h"
#include "stb_load_spy.h"

namespace {

using hd_fixture::Bytes;
using hd_fixture::TempTree;
using namespace std::chrono_literals;

// Each thread of the process has one entry under /proc/self/task, so this works on Linux. The
// tests compare two counts rather than expect a fixed number.
size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

std::string name(uint32_t crc) { return std::to_string(crc) + "-0.png"; }  // decimal digits are hex digits too

// The pack reads the digits of a file name as hex, so name(34) gives "34-0.png" and its key is
// 0x34, which is 52. From 1 to 9 both readings agree, and the tests that stay in that range pass
// the plain number.
uint32_t key(uint32_t n) {  // the crc that name(n) stands for
    return uint32_t(std::stoul(std::to_string(n), nullptr, 16));
}

// Polls until the request leaves 0 (decoded or failed).
int wait_decoded(HdTexturePack* pack, uint32_t crc) {
    // The deadline turns a stuck worker into a returned 0, which fails the caller's expectation
    // instead of hanging the run.
    const auto until = std::chrono::steady_clock::now() + 60s;
    int rc = 0;
    // The poll is itself a request: a key not asked for before is queued by the first pass, so
    // callers need no separate request.
    while ((rc = hd_texture_pack_request_decode(pack, crc, 0)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return rc;
}

struct DecodeFixture : ::testing::Test {
    TempTree tree;
    HdTexturePack* pack = nullptr;
    void SetUp() override { stb_spy::reset(); }
    void TearDown() override {
        // A test that stops early may leave the decoder held, and destroying the pack waits for
        // the decode in progress. Releasing first keeps the teardown from blocking for ever.
        stb_spy::release();
        hd_texture_pack_destroy(pack);
        stb_spy::reset();
    }
    void open() {
        char error[512];
        ASSERT_EQ(hd_texture_pack_create(tree.str().c_str(), &pack, error, sizeof error), 1) << error;
    }
};

using BeetleDecode = DecodeFixture;

TEST_F(BeetleDecode, FirstRequestQueuesThenTheImageIsReady) {
    const Bytes rgba = hd_fixture::pattern_rgba(8, 4, 3);
    tree.image(name(1), hd_fixture::png_rgba(8, 4, rgba));
    tree.image(name(2), hd_fixture::png_rgba(8, 4, rgba));
    const size_t threads = thread_count();
    open();
    EXPECT_EQ(thread_count(), threads) << "no worker before the first request";

    HdTexturePixels px{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &px), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    EXPECT_EQ(wait_decoded(pack, 1), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &px), 1);
    EXPECT_EQ(px.width, 8u);
    EXPECT_EQ(px.height, 4u);
    // The stride is in bytes: 8 pixels of 4 bytes.
    EXPECT_EQ(px.stride, 32u);
    EXPECT_EQ(px.reserved, 0u);
    ASSERT_NE(px.lease, nullptr);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), px.pixels));
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.pixels, nullptr);
    EXPECT_EQ(px.lease, nullptr);
    hd_texture_pixels_release(&px);  // a zeroed record
    hd_texture_pixels_release(nullptr);
    // Neither the repeated polls nor the acquire decoded the image again, and the second file,
    // which nobody requested, was not decoded at all.
    EXPECT_EQ(stb_spy::calls, 1);

    EXPECT_EQ(hd_texture_pack_request_decode(pack, 3, 0), -1) << "no entry";
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 0), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, nullptr), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 0, &px), -1);
}

// Both names read as key 0xA with suffix 0, since letter case and leading zeros do not change the
// number. The refusal comes with the first request, so there is nothing to poll for.
TEST_F(BeetleDecode, AmbiguousKeyIsNeverDecoded) {
    tree.image("A-0.png", hd_fixture::png_rgba(2, 2, hd_fixture::pattern_rgba(2, 2)));
    tree.image("0000000a-0.png", hd_fixture::png_rgba(2, 2, hd_fixture::pattern_rgba(2, 2)));
    open();
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 0xA, 0), -1);
}

TEST_F(BeetleDecode, CorruptImageFailsOnceAndIsNeverReadAgain) {
    tree.image(name(1), hd_fixture::png_corrupt_payload(16, 16));
    open();
    // The first answer is still 0, because the damage is found by the worker and not by the
    // request.
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    EXPECT_EQ(wait_decoded(pack, 1), -1);
    EXPECT_EQ(stb_spy::calls, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), -1);
    HdTexturePixels px{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &px), -1);
    // Leaves the worker time to start a stray retry, which the count below would then show.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stb_spy::calls, 1);
}

// Images that declare more pixels than the budget allows are refused from their header: the
// decoder is never called, so nothing of their declared size is allocated.
TEST_F(BeetleDecode, DeclaredSizeBeyondTheBudgetFailsBeforeDecoding) {
    tree.image(name(1), hd_fixture::png_header_only(60000, 60000));
    tree.image(name(2), hd_fixture::png_header_only(8000, 8000));  // 256 MB declared in a small file
    // 1024 x 1024 x 4 bytes is 4 MiB: it would fit the default budget of 64 MiB and is refused
    // because of the 1 MiB set below. Image 4 takes 1 KiB and stays within both.
    tree.image(name(3), hd_fixture::png_header_only(1024, 1024));
    tree.image(name(4), hd_fixture::png_rgba(16, 16, hd_fixture::pattern_rgba(16, 16)));
    open();
    EXPECT_EQ(wait_decoded(pack, 4), 1);
    EXPECT_EQ(stb_spy::calls, 1);
    hd_texture_pack_set_decode_budget(pack, 1u << 20);
    for (uint32_t crc : {1, 2, 3}) {
        SCOPED_TRACE(crc);
        EXPECT_EQ(wait_decoded(pack, crc), -1);
    }
    EXPECT_EQ(stb_spy::calls, 1) << "the oversized images never reached the decoder";
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 4, 0), 1) << "refusals evict nothing";
}

TEST_F(BeetleDecode, QueueHoldsThirtyTwoKeys) {
    for (uint32_t i = 1; i <= 34; ++i) tree.image(name(i), hd_fixture::png_rgba(4, 4, hd_fixture::pattern_rgba(4, 4, i)));
    open();
    stb_spy::hold();
    EXPECT_EQ(hd_texture_pack_request_decode(pack, key(1), 0), 0);
    // The first key must have left the queue before the others are sent, or it would still take up
    // one of the 32 places. With it in the decoder, keys 2 to 33 fill the queue exactly.
    ASSERT_TRUE(stb_spy::wait_entered(1)) << "the worker took the first key";
    for (uint32_t i = 2; i <= 33; ++i) EXPECT_EQ(hd_texture_pack_request_decode(pack, key(i), 0), 0) << i;
    // A full queue also answers 0, so a caller cannot tell a dropped request from a queued one and
    // simply asks again later.
    EXPECT_EQ(hd_texture_pack_request_decode(pack, key(34), 0), 0) << "the 33rd queued request";
    stb_spy::release();
    // Key 34 is left out because polling it would queue it and hide that the earlier request was
    // dropped.
    for (uint32_t i = 1; i <= 33; ++i) EXPECT_EQ(wait_decoded(pack, key(i)), 1) << i;
    HdTexturePixels px{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, key(34), 0, &px), 0) << "no item was made for it";
    EXPECT_EQ(stb_spy::calls, 33);
    // Asked again with room in the queue, it is decoded like any other.
    EXPECT_EQ(hd_texture_pack_request_decode(pack, key(34), 0), 0);
    EXPECT_EQ(wait_decoded(pack, key(34)), 1);
}

TEST_F(BeetleDecode, EvictionPastTheBudgetKeepsLeasedPixels) {
    constexpr uint32_t kSide = 2048;  // 16 MiB of RGBA each: four fill the default budget
    for (uint32_t i = 1; i <= 5; ++i)
        tree.image(name(i), hd_fixture::png_rgba(kSide, kSide, hd_fixture::pattern_rgba(kSide, kSide, i)));
    open();
    ASSERT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    ASSERT_EQ(wait_decoded(pack, 1), 1);
    HdTexturePixels lease{};
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &lease), 1);
    for (uint32_t i = 2; i <= 4; ++i) ASSERT_EQ(wait_decoded(pack, i), 1) << i;
    // A request for a decoded image also counts as a use: the order from oldest goes from 1, 2, 3,
    // 4 to 2, 3, 4, 1.
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 1) << "four images fit exactly";
    // 2 is now the least recently used; a fifth image pushes it out.
    ASSERT_EQ(wait_decoded(pack, 5), 1);
    // Image 2 is checked through acquire instead, as a request would queue it again and push out
    // another image.
    for (uint32_t i : {1, 3, 4, 5}) EXPECT_EQ(hd_texture_pack_request_decode(pack, i, 0), 1) << i;
    HdTexturePixels px{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 2, 0, &px), 0) << "evicted";

    // Now 1 is oldest again; a new request for 2 evicts it while the lease is held.
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 3, 0), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 4, 0), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 5, 0), 1);
    ASSERT_EQ(wait_decoded(pack, 2), 1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &px), 0) << "1 left the cache";
    const Bytes expect = hd_fixture::pattern_rgba(kSide, kSide, 1);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), lease.pixels)) << "the lease kept the pixels";
    hd_texture_pixels_release(&lease);

    hd_texture_pack_set_decode_budget(pack, 0);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 5, 0, &px), 0) << "a zero budget empties the cache";
    // With no budget no image can fit, so the answer is a refusal and not a new place in the
    // queue.
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 5, 0), -1);
}

TEST_F(BeetleDecode, DestroyWaitsForTheDecodeInProgress) {
    tree.image(name(1), hd_fixture::png_rgba(4, 4, hd_fixture::pattern_rgba(4, 4)));
    const size_t threads = thread_count();
    open();
    stb_spy::hold();
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    ASSERT_TRUE(stb_spy::wait_entered(1));
    EXPECT_EQ(thread_count(), threads + 1);
    std::atomic<bool> destroyed{false};
    // Destroy blocks while the decoder is held, so it runs on its own thread and this one stays
    // free to release the decoder. The flag is atomic because both threads use it.
    std::thread destroyer([&] {
        hd_texture_pack_destroy(pack);
        destroyed = true;
    });
    // Gives a destroy that does not wait enough time to return and set the flag.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(destroyed) << "destroy returned while the worker was decoding";
    stb_spy::release();
    destroyer.join();
    // The pack is already gone, and the teardown would otherwise destroy it a second time.
    pack = nullptr;
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(thread_count(), threads) << "the worker ended";
}

}  // namespace
