// The present thread's slot queue without OpenGL: slot counts, a producer blocked while every other
// slot is busy, results handed back with the next slot, frames still queued shown at stop, and a
// drain that returns once they were shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "render_gl/threads/pt_queue.h"

namespace {

struct Fake {
    std::atomic<int> hold{0};  // the present callback waits while set
    std::atomic<int> context_ok{1};
    std::mutex mu;
    std::vector<uint64_t> shown;
    std::vector<uint64_t> disposed;
};
Fake* g = nullptr;

int ctx(void*, int take) { return take ? g->context_ok.load() : 1; }
uint64_t present(void*, int, uint64_t payload) {
    while (g->hold.load()) std::this_thread::yield();
    std::lock_guard<std::mutex> lk(g->mu);
    g->shown.push_back(payload);
    return payload + 1000;  // the "fence" of this present
}
void dispose(void*, uint64_t r) {
    std::lock_guard<std::mutex> lk(g->mu);
    g->disposed.push_back(r);
}

struct PresentQueue : ::testing::Test {
    Fake f;
    void SetUp() override { g = &f; }
    void TearDown() override {
        f.hold.store(0);
        pt_stop();
    }
    PresentThreadConfig config(int slots) { return PresentThreadConfig{slots, ctx, present, dispose, nullptr}; }
};

TEST_F(PresentQueue, SlotCountsAndAContextThatFails) {
    for (int slots : {0, 1, 5}) {
        const PresentThreadConfig c = config(slots);
        EXPECT_EQ(pt_start(&c), 0) << slots;
    }
    EXPECT_EQ(pt_current(), -1);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1) << "not running";
    f.context_ok.store(0);
    PresentThreadConfig c = config(3);
    EXPECT_EQ(pt_start(&c), 0) << "the thread could not make its context current";
    EXPECT_EQ(pt_running(), 0);
    f.context_ok.store(1);
    for (int slots : {2, 3, 4}) {
        c = config(slots);
        ASSERT_EQ(pt_start(&c), 1) << slots;
        EXPECT_EQ(pt_current(), 0);
        PresentThreadStats s{};
        pt_get_stats(&s);
        EXPECT_EQ(s.slots, slots);
        pt_stop();
    }
}

TEST_F(PresentQueue, TwoBusySlotsBlockTheProducerOnce) {
    PresentThreadConfig c = config(2);
    ASSERT_EQ(pt_start(&c), 1);
    f.hold.store(1);
    uint64_t prev = 7, wait = 7;
    EXPECT_EQ(pt_submit(11, &prev, &wait), 1);  // slot 0 goes to the present thread, which holds it
    EXPECT_EQ(prev, 0u);
    EXPECT_EQ(wait, 0u);
    std::atomic<int> next{-2};
    std::thread producer([&] {
        uint64_t w = 0;
        next.store(pt_submit(12, nullptr, &w));  // slot 1 queued behind it, no slot free
    });
    // Released only once the producer counted its wait: on a loaded machine it may reach its submit
    // later than any fixed sleep, after slot 0 was already shown.
    PresentThreadStats s{};
    for (int i = 0; i < 20000 && s.waits == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pt_get_stats(&s);
    }
    EXPECT_EQ(next.load(), -2) << "the producer waits while both slots are busy";
    f.hold.store(0);
    producer.join();
    EXPECT_EQ(next.load(), 0);
    pt_get_stats(&s);
    EXPECT_EQ(s.waits, 1u);
    EXPECT_GT(s.wait_ns, 0u);
}

TEST_F(PresentQueue, QueuedFramesAreShownAtStopAndTheirResultsDisposed) {
    PresentThreadConfig c = config(4);
    ASSERT_EQ(pt_start(&c), 1);
    f.hold.store(1);
    for (uint64_t i = 1; i <= 3; ++i) pt_submit(i, nullptr, nullptr);
    f.hold.store(0);
    pt_stop();
    std::lock_guard<std::mutex> lk(f.mu);
    EXPECT_EQ(f.shown, (std::vector<uint64_t>{1, 2, 3})) << "in order, none lost";
    // Results not collected by a later submit are disposed when the thread ends.
    std::vector<uint64_t> d = f.disposed;
    std::sort(d.begin(), d.end());
    EXPECT_EQ(d, (std::vector<uint64_t>{1001, 1002, 1003}));
}

// Whoever takes the window back from the present thread drains it first: the drain returns only
// once every queued frame was shown, the one being shown included.
TEST_F(PresentQueue, ADrainWaitsUntilEveryQueuedFrameWasShown) {
    pt_drain();  // not running: returns at once
    PresentThreadConfig c = config(3);
    ASSERT_EQ(pt_start(&c), 1);
    pt_drain();  // nothing queued
    f.hold.store(1);
    pt_submit(1, nullptr, nullptr);
    pt_submit(2, nullptr, nullptr);
    std::atomic<int> drained{0};
    std::thread taker([&] {
        pt_drain();
        drained.store(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(drained.load(), 0) << "frames are still queued";
    f.hold.store(0);
    taker.join();
    std::lock_guard<std::mutex> lk(f.mu);
    EXPECT_EQ(f.shown, (std::vector<uint64_t>{1, 2})) << "both shown when the drain returned";
}

}  // namespace
