// The worker of a replacements-folder pack: background decoding polled by request and acquire, failures
// that stay failed, the queue and table limits, the byte budget with least-recently-used eviction,
// leases past eviction, and the thread's start and stop with dumps still queued. The worker is a real
// thread (this program is also built under ThreadSanitizer); the decoder can be held at its entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "duck_fixture.h"
#include "stb_load_spy.h"

namespace {

namespace fs = std::filesystem;
using duck_fixture::c16_upload;
using duck_fixture::Opened;
using hd_fixture::Bytes;
using hd_fixture::TempTree;
using namespace std::chrono_literals;

// The packs' worker threads running in this process.
size_t thread_count() {
    // Linux lists each thread of the process as a directory in /proc/self/task, with its name in
    // the comm file. Matching the name leaves out threads that belong to the test program or its
    // runtime.
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "duck-pack") ++n;
    }
    return n;
}

// The decoder spy is shared by the whole process, so its state is cleared before and after each
// test.
class Worker : public testing::Test {
protected:
    Worker() { stb_spy::reset(); }
    ~Worker() override {
        // The decoder is let go first: destroying the pack ends its thread, and that could not
        // finish while the thread was held inside the decoder.
        stb_spy::release();
        pack_.open("");  // destroyed before the spy is reset
        stb_spy::reset();
    }
    // Replacement texupload-C16-<n>-... holding a w x h picture.
    void image(uint64_t n, uint32_t w, uint32_t h) {
        // The number also seeds the picture, so pixels delivered for the wrong entry would not
        // compare equal.
        tree_.image("pack/replacements/" + c16_upload(n), hd_fixture::png_rgba(w, h, hd_fixture::pattern_rgba(w, h, uint32_t(n))));
    }
    void file(uint64_t n, const Bytes& bytes) { tree_.image("pack/replacements/" + c16_upload(n), bytes); }
    void open() {
        pack_.open(tree_.str("pack"));
        ASSERT_EQ(pack_.rc, 1) << pack_.error;
    }
    // The entry number of the replacement named by n.
    uint64_t entry(uint64_t n) const {
        // Entry numbers start at 1. Index 0 becomes 1, and 0 is left to mean no entry.
        for (size_t i = 0; i < pack_->entries.size(); ++i)
            if (pack_->entries[i].key.texture_hash == n) return i + 1;
        ADD_FAILURE() << "no entry " << n;
        return 0;
    }
    // The result is 0 while the image is waiting or being decoded, 1 once its pixels are ready and
    // -1 when it has failed or is refused.
    int request(uint64_t n) { return duck_texture_pack_request_decode(pack_.pack, entry(n)); }
    // Polls until the request leaves 0.
    int wait_decoded(uint64_t n) {
        // The deadline keeps a stuck worker from hanging the test program. If it passes, the
        // result is still 0 and the caller's check fails.
        const auto until = std::chrono::steady_clock::now() + 60s;
        int rc;
        while ((rc = request(n)) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        return rc;
    }
    // Gives the lease back at once and reports just the result, so no lease made here affects the
    // cache later. 0 means there is nothing to hand out yet.
    int acquire(uint64_t n) {
        DuckTexturePixels px;
        const int rc = duck_texture_pack_acquire_decoded(pack_.pack, entry(n), &px);
        duck_texture_pixels_release(&px);
        return rc;
    }
    uint64_t items() {
        // The worker thread changes this table as well, so even reading its size needs the lock.
        std::lock_guard<std::mutex> g(pack_->worker.lock);
        return pack_->worker.decodes.size();
    }
    DuckTexturePackInfo info() {
        DuckTexturePackInfo i;
        duck_texture_pack_get_info(pack_.pack, &i);
        return i;
    }

    TempTree tree_;
    Opened pack_;
};

TEST_F(Worker, FirstRequestStartsTheThreadThenPixelsComeUnderALease) {
    image(1, 8, 4);
    image(2, 3, 5);
    // Counts are compared with this starting value instead of with zero.
    const size_t threads = thread_count();
    open();
    EXPECT_EQ(thread_count(), threads) << "opening starts no thread";
    EXPECT_EQ(acquire(1), 0) << "never requested";
    // The first valid request creates the thread and returns without waiting for the picture.
    EXPECT_EQ(request(1), 0);
    EXPECT_EQ(thread_count(), threads + 1);
    EXPECT_EQ(wait_decoded(1), 1);
    EXPECT_EQ(wait_decoded(2), 1);
    EXPECT_EQ(thread_count(), threads + 1) << "one thread for every job";

    DuckTexturePixels px;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pack_.pack, entry(2), &px), 1);
    EXPECT_EQ(px.width, 3u);
    EXPECT_EQ(px.height, 5u);
    // The stride is in bytes: 3 pixels of 4 bytes with no padding.
    EXPECT_EQ(px.stride, 12u);
    ASSERT_NE(px.lease, nullptr);
    const Bytes rgba = hd_fixture::pattern_rgba(3, 5, 2);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), px.pixels));
    // Releasing also clears the record, which is what makes the second release below harmless.
    duck_texture_pixels_release(&px);
    EXPECT_EQ(px.pixels, nullptr);
    EXPECT_EQ(px.lease, nullptr);
    duck_texture_pixels_release(&px);  // a zeroed record
    duck_texture_pixels_release(nullptr);

    const DuckTexturePackInfo i = info();
    EXPECT_EQ(i.decoded_images, 2u);
    // 8 * 4 * 4 = 128 bytes and 3 * 5 * 4 = 60 bytes, 188 together.
    EXPECT_EQ(i.decoded_bytes, 8u * 4 * 4 + 3 * 5 * 4);
    EXPECT_EQ(stb_spy::calls, 2);

    EXPECT_EQ(duck_texture_pack_request_decode(pack_.pack, 0), -1);
    // There are two entries, numbered 1 and 2.
    EXPECT_EQ(duck_texture_pack_request_decode(pack_.pack, 3), -1) << "beyond the entries";
    EXPECT_EQ(duck_texture_pack_request_decode(nullptr, 1), -1);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(pack_.pack, 1, nullptr), -1);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(nullptr, 1, &px), -1);
}

TEST_F(Worker, AnAmbiguousEntryIsNeverDecoded) {
    image(1, 2, 2);
    // A second file with the same texture name makes entry 1 ambiguous. It can be empty because
    // neither file is ever read.
    tree_.image("pack/replacements/again/" + c16_upload(1, 64, 32, ".webp"), {});
    open();
    EXPECT_EQ(duck_texture_pack_request_decode(pack_.pack, 1), -1);
    // The refusal is immediate and takes no place in the decode table.
    EXPECT_EQ(items(), 0u);
}

// Files that cannot become an image fail once; the file is not read again. Images declaring more
// pixels than the budget are refused from the header: the decoder never runs, nothing large is had.
TEST_F(Worker, BadFilesFailOnceAndAreNotReadAgain) {
    file(1, hd_fixture::png_corrupt_payload(16, 16));
    // The header declares 60000 x 60000 pixels, about 14.4 GB as RGBA.
    file(2, hd_fixture::png_header_only(60000, 60000));
    file(3, {});
    file(4, Bytes(64, 0x55));
    image(5, 4, 4);
    tree_.image("pack/replacements/" + c16_upload(6), {});
    image(7, 4, 4);
    open();
    // One byte over 64 MiB. The file is stretched after opening, so the worker meets the size when
    // it comes to read it.
    fs::resize_file(tree_.path("pack/replacements/" + c16_upload(6)), (64u << 20) + 1);  // sparse
    fs::remove(tree_.path("pack/replacements/" + c16_upload(7)));  // gone since the pack was opened
    struct Case {
        uint64_t n;
        int stb_calls;  // decoder calls it takes
    } cases[] = {{1, 1}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 0}};
    // Only the first file has a believable header and reaches the decoder, which then fails on the
    // payload. The others are turned away earlier, so their decoder count is 0. Repeated requests
    // return the stored failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const int before = stb_spy::calls;
        EXPECT_EQ(wait_decoded(c.n), -1);
        EXPECT_EQ(acquire(c.n), -1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(request(c.n), -1);
        EXPECT_EQ(stb_spy::calls - before, c.stb_calls);
    }
    EXPECT_EQ(wait_decoded(5), 1) << "failures do not stop the worker";
    // Gives an unwanted second read time to appear in the count. The two expected calls are the
    // corrupt picture and the good one.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stb_spy::calls, 2) << "no file read twice";
    EXPECT_EQ(info().decoded_images, 1u);
}

TEST_F(Worker, ThirtyTwoQueuedThenNewRequestsWait) {
    for (uint64_t n = 1; n <= 35; ++n) image(n, 2, 2);
    open();
    // Holding the decoder keeps the worker busy with the first job, so the queue behind it does
    // not shrink while the test counts.
    stb_spy::hold();
    EXPECT_EQ(request(1), 0);
    // Until the worker has taken job 1 it still sits in the queue, and the limit would be reached
    // one request early.
    ASSERT_TRUE(stb_spy::wait_entered(1)) << "the worker took the first";
    for (uint64_t n = 2; n <= 33; ++n) EXPECT_EQ(request(n), 0) << n;
    // One job in progress plus the 32 queued, numbers 2 to 33.
    EXPECT_EQ(items(), 33u);
    EXPECT_EQ(request(34), 0) << "the 33rd queued request";
    EXPECT_EQ(items(), 33u) << "...creates nothing";
    EXPECT_EQ(request(2), 0) << "a known entry still reports its state";
    stb_spy::release();
    for (uint64_t n = 1; n <= 33; ++n) EXPECT_EQ(wait_decoded(n), 1) << n;
    // The request for 34 was not remembered, so it has no result now and has to be made again.
    EXPECT_EQ(acquire(34), 0);
    EXPECT_EQ(wait_decoded(34), 1) << "asked again later";
}

TEST_F(Worker, TheTableKeeps512AndMakesRoomFromTheLeastRecentlyUsed) {
    // Pictures that fail hold no pixels, so 513 of them fill the table without the byte budget
    // playing a part.
    for (uint64_t n = 1; n <= 513; ++n) file(n, hd_fixture::png_corrupt_payload(2, 2));
    open();
    // Waiting for each in turn keeps the queue from filling and fixes the order of use, 1 being
    // the oldest.
    for (uint64_t n = 1; n <= 512; ++n) ASSERT_EQ(wait_decoded(n), -1) << n;
    EXPECT_EQ(items(), 512u);
    // Asking again counts as use, so 1 moves to the front and 2 becomes the entry that 513
    // displaces.
    EXPECT_EQ(request(1), -1);  // now the most recently used
    EXPECT_EQ(wait_decoded(513), -1);
    EXPECT_EQ(items(), 512u);
    EXPECT_EQ(acquire(1), -1) << "kept";
    EXPECT_EQ(acquire(2), 0) << "the least recently used made room";
    EXPECT_EQ(info().decode_evictions, 0u) << "not a budget eviction";
    const int before = stb_spy::calls;
    // The stored failure went with the entry, so the file is read and decoded once more.
    EXPECT_EQ(wait_decoded(2), -1) << "asked again, read again";
    EXPECT_EQ(stb_spy::calls, before + 1);
}

TEST_F(Worker, BudgetEvictsLeastRecentlyUsedAndRefusesWhatCanNeverFit) {
    image(1, 8, 8);  // 256 bytes each
    image(2, 8, 8);
    image(3, 8, 8);
    image(4, 16, 16);  // 1,024 bytes: over the whole budget
    open();
    // 600 bytes hold two pictures of 256 but not three, as 768 would be too many.
    duck_texture_pack_set_decode_budget(pack_.pack, 600);
    EXPECT_EQ(wait_decoded(1), 1);
    EXPECT_EQ(wait_decoded(2), 1);
    EXPECT_EQ(wait_decoded(4), -1);
    // The picture of 1,024 bytes could not fit even in an empty cache, so it is refused without
    // evicting the two that are there.
    EXPECT_EQ(acquire(1), 1) << "a refusal evicts nothing";
    EXPECT_EQ(acquire(2), 1);
    EXPECT_EQ(info().decode_evictions, 0u);
    EXPECT_EQ(request(1), 1);  // 2 is now the least recently used
    // Adding this one would bring the total to 768, so 2 is evicted and 512 bytes remain.
    EXPECT_EQ(wait_decoded(3), 1);
    EXPECT_EQ(acquire(2), 0) << "evicted";
    EXPECT_EQ(acquire(1), 1);
    EXPECT_EQ(acquire(3), 1);
    DuckTexturePackInfo i = info();
    EXPECT_EQ(i.decode_evictions, 1u);
    EXPECT_EQ(i.decoded_bytes, 512u);
    // This counts every successful decode so far and does not go down when a picture is evicted.
    EXPECT_EQ(i.decoded_images, 3u);
}

TEST_F(Worker, ALeaseKeepsPixelsPastEvictionAndBudgetZeroRefusesNewWork) {
    image(1, 32, 32);
    image(2, 4, 4);
    open();
    EXPECT_EQ(wait_decoded(1), 1);
    DuckTexturePixels px;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pack_.pack, entry(1), &px), 1);
    // Lowering the budget evicts at once, without waiting for the next decode.
    duck_texture_pack_set_decode_budget(pack_.pack, 0);
    EXPECT_EQ(acquire(1), 0) << "the cache dropped it";
    EXPECT_EQ(info().decoded_bytes, 0u);
    EXPECT_EQ(info().decode_evictions, 1u);
    // With no budget a request is turned down before it is queued, so the table stays empty.
    EXPECT_EQ(request(2), -1) << "no budget";
    EXPECT_EQ(items(), 0u);
    const Bytes rgba = hd_fixture::pattern_rgba(32, 32, 1);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), px.pixels)) << "the lease still holds them";
    duck_texture_pixels_release(&px);
}

TEST_F(Worker, APackNeverAskedStartsNoThread) {
    tree_.dir("pack/replacements");
    const size_t threads = thread_count();
    open();
    std::vector<uint16_t> vram(1024 * 512, 0x1234);
    // Tracking, invalidating, flushing and resetting dumps are all used with nothing to decode or
    // dump, and none of them may start the thread.
    EXPECT_EQ(duck_texture_pack_track_upload(pack_.pack, 0, 0, 64, 64, vram.data(), vram.size()), 1);
    duck_texture_pack_invalidate(pack_.pack, 0, 0, 8, 8);
    EXPECT_EQ(duck_texture_pack_flush_dumps(pack_.pack, nullptr, 0), 1);
    duck_texture_pack_reset_dump(pack_.pack);
    info();
    EXPECT_EQ(thread_count(), threads);
    pack_.open("");
    EXPECT_EQ(thread_count(), threads);
}

// Stopping: the dumps still queued are written first, queued decodes are dropped, then the thread ends.
TEST_F(Worker, StoppingWritesEveryQueuedDumpAndDropsDecodes) {
    for (uint64_t n = 1; n <= 4; ++n) image(n, 2, 2);
    open();
    duck_pack::Worker& w = pack_->worker;
    const size_t threads = thread_count();
    std::vector<std::string> paths;
    {
        // The lock is held from before the start until stop is set, so the new thread cannot take
        // a decode early. It first sees both queues full and the stop flag already up.
        std::lock_guard<std::mutex> g(w.lock);
        duck_pack::start_worker(w);  // it waits for the lock
        for (uint64_t n = 1; n <= 4; ++n) {
            // The table record must exist along with the queue entry. Entry numbers start at 1,
            // hence the - 1 for the vector index.
            w.decodes[entry(n)].path = pack_->entries[entry(n) - 1].path;
            w.decode_queue.push_back(entry(n));
        }
        for (int i = 0; i < 12; ++i) {
            auto image = std::make_shared<duck_pack::Image>();
            image->width = 16;
            image->height = 16;
            image->rgba = hd_fixture::pattern_rgba(16, 16, i);
            paths.push_back(tree_.str("pack/dumps/d" + std::to_string(i) + ".png"));
            w.dump_queue.push_back({paths.back(), image});
            // The byte count has to grow with the queue, since the worker takes each picture off
            // it. Twelve pictures of 16 * 16 * 4 bytes make 12,288, and the check after the join
            // expects 0.
            w.pending_dump_bytes += image->rgba.size();
        }
        w.stop = true;  // what the pack's destruction sets
    }
    w.wake.notify_all();
    // Once the thread has been joined nothing else touches the worker, so the fields below can be
    // read without the lock.
    w.thread.join();
    EXPECT_TRUE(w.dump_queue.empty());
    EXPECT_EQ(w.pending_dump_bytes, 0u);
    EXPECT_EQ(w.error, "");
    for (const std::string& p : paths) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(stb_spy::calls, 0) << "decodes are abandoned at a stop";
    EXPECT_EQ(thread_count(), threads);
}

// Here the pack's own destruction does the stopping. The worker may already have written some of
// the pictures by then, and the rest must be finished before the destruction returns.
TEST_F(Worker, DestroyingThePackWritesItsQueuedDumps) {
    tree_.dir("pack/replacements");
    open();
    duck_pack::Worker& w = pack_->worker;
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> g(w.lock);
        duck_pack::start_worker(w);
        for (int i = 0; i < 8; ++i) {
            auto image = std::make_shared<duck_pack::Image>();
            image->width = 64;
            image->height = 64;
            image->rgba = hd_fixture::pattern_rgba(64, 64, i);
            paths.push_back(tree_.str("pack/dumps/d" + std::to_string(i) + ".png"));
            w.dump_queue.push_back({paths.back(), image});
            w.pending_dump_bytes += image->rgba.size();
        }
    }
    w.wake.notify_all();
    // The reference w is invalid from here on, so the check uses only the paths saved in the test.
    pack_.open("");
    for (const std::string& p : paths) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace
