// The render thread's command ring without OpenGL: sizes, padding, back-pressure, the hand-over and a
// random stress (also built under ThreadSanitizer, see rt_ring_tsan.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "render_gl/threads/rt_ring.h"

namespace {

// Drives the ring from the test side as producer, with callbacks that stand in for the renderer.
// They log the records that arrive and count a fault when a replay runs without exactly one holder
// of the pretend context; the fixture stops the ring and checks that count after each of its
// tests. Some tests shut a gate in the replay callback, so that nothing is consumed and the
// producer's waits become visible. The ring is a single global instance, so a second start is
// refused until it is stopped. The last test runs 40,000 random steps against the same rules.
constexpr uint64_t kMiB = 1 << 20;

// Which thread holds the "context": the ring must hand it to exactly one at a time.
struct Fake {
    std::atomic<int> holders{1};  // the test thread holds it before start
    std::atomic<int> faults{0};
    std::mutex mu;
    std::vector<RenderThreadRecord> seen;  // headers in replay order
    std::vector<uint64_t> offsets;         // payload addresses
    std::atomic<int> gate{0};              // exec blocks while non-zero
};
Fake* g_fake = nullptr;

// The lock is taken after the gate, so a test can still lock mu while the replay is held back.
void fake_exec(void* user, const RenderThreadRecord* h, const void* payload) {
    Fake* f = static_cast<Fake*>(user);
    if (f->holders.load() != 1) f->faults.fetch_add(1);
    while (f->gate.load()) std::this_thread::yield();
    std::lock_guard<std::mutex> lk(f->mu);
    f->seen.push_back(*h);
    f->offsets.push_back((uint64_t)(uintptr_t)payload);
}

// fetch_add returns the old value, so the change is added once more to get the new count. A
// correct hand-over goes from 1 to 0 and back to 1; taking before the other side lets go would
// give 2.
void fake_ctx(void* user, int take) {
    Fake* f = static_cast<Fake*>(user);
    const int now = f->holders.fetch_add(take ? 1 : -1) + (take ? 1 : -1);
    if (now < 0 || now > 1) f->faults.fetch_add(1);
}

// The default of 1 MiB is the smallest ring that rt_start accepts. The ring keeps a pointer to f,
// so f must outlive it.
RenderThreadConfig config(Fake& f, uint64_t size = kMiB, int ahead = 4) {
    RenderThreadConfig c{};
    c.ring_size = size;
    c.frames_ahead = ahead;
    c.exec = fake_exec;
    c.context = fake_ctx;
    c.user = &f;
    return c;
}

struct RingTest : ::testing::Test {
    Fake f;
    void SetUp() override { g_fake = &f; }
    // The gate opens first, because rt_stop replays what is left and would never finish behind a
    // shut gate. Tests that already stopped the ring stop it a second time here, which changes
    // nothing.
    void TearDown() override {
        f.gate.store(0);
        rt_stop();
        EXPECT_EQ(f.faults.load(), 0);
        EXPECT_EQ(f.holders.load(), 1) << "the caller holds the context again after stop";
    }
    // Commits without filling the payload, so the returned address is useful just for null checks
    // and for finding where the record landed.
    void* put(uint16_t op, uint32_t len, uint16_t flags = 0) {
        void* p = rt_cmd_begin(op, flags, len);
        if (p) rt_cmd_commit();
        return p;
    }
};

TEST_F(RingTest, StartRefusesBadConfigurations) {
    struct Case {
        const char* name;
        uint64_t size;
        bool exec, ctx;
    } cases[] = {
        {"below 1 MiB", kMiB / 2, true, true},   {"not a power of two", 3 * kMiB, true, true},
        {"zero", 0, true, true},                 {"no exec", kMiB, false, true},
        {"no context", kMiB, true, false},
    };
    for (const Case& c : cases) {
        RenderThreadConfig cfg = config(f, c.size);
        if (!c.exec) cfg.exec = nullptr;
        if (!c.ctx) cfg.context = nullptr;
        EXPECT_EQ(rt_start(&cfg), 0) << c.name;
        EXPECT_EQ(rt_running(), 0) << c.name;
    }
    EXPECT_EQ(rt_start(nullptr), 0);
    // Also shows that the refused starts left nothing behind that blocks a valid one.
    RenderThreadConfig ok = config(f);
    ASSERT_EQ(rt_start(&ok), 1);
    EXPECT_EQ(rt_start(&ok), 0) << "already running";
    EXPECT_EQ(rt_on_render_thread(), 0);
}

TEST_F(RingTest, RecordSizesAndOversizeRefusal) {
    RenderThreadConfig cfg = config(f);
    ASSERT_EQ(rt_start(&cfg), 1);
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr) << "opcode 0 is the ring's own";
    ASSERT_NE(put(1, 0), nullptr);
    ASSERT_NE(put(2, 1), nullptr);
    ASSERT_NE(put(3, 16), nullptr);
    // A record exactly half the ring is accepted, one byte more is refused and counted.
    const uint32_t half_payload = (uint32_t)(kMiB / 2 - 16);
    ASSERT_NE(put(4, half_payload), nullptr);
    EXPECT_EQ(rt_cmd_begin(5, 0, half_payload + 1), nullptr);
    // Left uncommitted on purpose: until the commit, a further begin is refused and the open
    // record stays intact.
    void* open = rt_cmd_begin(6, 0, 8);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(rt_cmd_begin(7, 0, 8), nullptr) << "a record is already open";
    rt_cmd_commit();
    rt_drain();
    RenderThreadStats s{};
    rt_get_stats(&s);
    // Just the record that was too large counts here; the refusals for opcode 0 and for the open
    // record do not.
    EXPECT_EQ(s.oversize, 1u);
    EXPECT_EQ(s.records, 5u);
    std::lock_guard<std::mutex> lk(f.mu);
    ASSERT_EQ(f.seen.size(), 5u);
    // A 16-byte header plus the payload, rounded up to a multiple of 16: payloads of 0, 1, 16 and
    // 8 bytes take 16, 32, 32 and 32.
    const uint32_t sizes[] = {16, 32, 32, (uint32_t)(kMiB / 2), 32};
    const uint16_t ops[] = {1, 2, 3, 4, 6};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.seen[i].size, sizes[i]) << i;
        EXPECT_EQ(f.seen[i].opcode, ops[i]) << i;
        // Refused begins use no sequence number, so opcode 6 follows opcode 4 directly.
        EXPECT_EQ(f.seen[i].seq, (uint32_t)i) << i;
    }
    EXPECT_EQ(f.seen[1].payload_len, 1u);
    EXPECT_EQ(s.bytes, 16u + 32 + 32 + kMiB / 2 + 32);
}

TEST_F(RingTest, RecordCrossingTheEndPadsAndLandsAtZero) {
    RenderThreadConfig cfg = config(f);
    ASSERT_EQ(rt_start(&cfg), 1);
    uint8_t* first = static_cast<uint8_t*>(put(1, 0));
    ASSERT_NE(first, nullptr);
    // The payload starts 16 bytes after its header, and the first record sits at the start of the
    // ring.
    uint8_t* base = first - 16;
    // Fill to 48 bytes short of the end, then a 64-byte record cannot fit in what is left.
    const uint32_t fill = (uint32_t)(kMiB - 16 - 48);
    // Split in two because one record may not exceed half the ring. fill is 1,048,512, so each
    // half takes 524,256 bytes, header included.
    ASSERT_NE(put(2, fill / 2 - 16), nullptr);
    ASSERT_NE(put(3, fill / 2 - 16), nullptr);
    rt_frame_end();  // a marker uses its sequence number but never reaches exec
    // 16 + 40 bytes round up to 64. Offset 0 is free again only when the first two records have
    // been replayed, so this call may wait for the render thread.
    uint8_t* last = static_cast<uint8_t*>(put(4, 40));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last - 16, base) << "the record lands at offset 0 after the padding";
    rt_drain();
    std::lock_guard<std::mutex> lk(f.mu);
    ASSERT_EQ(f.seen.size(), 4u) << "neither padding nor the marker reach exec";
    EXPECT_EQ(f.seen[3].opcode, 4);
    EXPECT_EQ(f.seen[3].seq, 4u) << "the marker took 3, the padding none";
    RenderThreadStats s{};
    rt_get_stats(&s);
    EXPECT_EQ(s.frames_consumed, 1u);
    // The frame marker is left out of this sum as well.
    EXPECT_EQ(s.bytes, 16u + fill + 64) << "padding is not counted as committed";
}

TEST_F(RingTest, PaddingCountsAgainstFreeSpace) {
    RenderThreadConfig cfg = config(f);
    ASSERT_EQ(rt_start(&cfg), 1);
    f.gate.store(1);  // nothing is consumed
    ASSERT_NE(put(1, (uint32_t)(kMiB / 2 - 16)), nullptr);
    // The two records take 524,288 + 524,256 = 1,048,544 of 1,048,576 bytes.
    ASSERT_NE(put(2, (uint32_t)(kMiB / 2 - 32 - 16)), nullptr);  // 32 bytes are left at the end
    // 64 bytes would fit into free space by count, but need 32 of padding first: the producer waits.
    std::atomic<int> done{0};
    // Runs in its own thread because the call blocks; on the test thread nobody could open the
    // gate. The test writes no records until the join, so there is one producer at a time.
    std::thread producer([&] {
        put(3, 48);
        done.store(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0);
    f.gate.store(0);
    producer.join();
    rt_drain();
    RenderThreadStats s{};
    rt_get_stats(&s);
    // The sleep shows just that the producer was still waiting after 50 ms; this count confirms
    // one real wait.
    EXPECT_EQ(s.ring_full_waits, 1u);
    EXPECT_EQ(rt_backpressure_events(), 1u);
}

TEST_F(RingTest, FramesAheadLimitOneWaitsForThePreviousFrame) {
    RenderThreadConfig cfg = config(f, kMiB, 0);  // below 2 becomes 1
    ASSERT_EQ(rt_start(&cfg), 1);
    f.gate.store(1);
    put(1, 4);
    rt_frame_end();  // frame 1 ended, not consumed: 1 in flight is allowed
    // One ended frame that the replay has not finished still reads as 0 ahead.
    EXPECT_EQ(rt_frames_ahead(), 0);
    put(2, 4);
    std::atomic<int> done{0};
    std::thread producer([&] {
        rt_frame_end();  // frame 2: waits until frame 1 is consumed
        done.store(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0);
    f.gate.store(0);
    producer.join();
    // A range, because the render thread may or may not have consumed frame 2 by now. The same
    // holds for frames_consumed below.
    EXPECT_LE(rt_frames_ahead(), 1);
    EXPECT_GE(rt_frames_ahead(), 0);
    RenderThreadStats s{};
    rt_get_stats(&s);
    EXPECT_EQ(s.frames_ahead_limit, 1);
    // The first rt_frame_end passed at once and the second waited.
    EXPECT_EQ(s.frames_ahead_waits, 1u);
    EXPECT_GE(s.frames_consumed, 1u);
}

TEST_F(RingTest, AcquireParksTheRenderThreadAndHandsTheContextOver) {
    RenderThreadConfig cfg = config(f);
    ASSERT_EQ(rt_start(&cfg), 1);
    put(1, 8);
    rt_acquire("first");
    EXPECT_EQ(rt_held(), 1);
    // The render thread let go and the caller took over, so the count is back at 1.
    EXPECT_EQ(f.holders.load(), 1);
    {
        std::lock_guard<std::mutex> lk(f.mu);
        EXPECT_EQ(f.seen.size(), 1u) << "the acquire drained the ring";
    }
    // Holds do not nest: one rt_release ends the hold, however many acquires came before it.
    rt_acquire("second");  // does nothing while held
    RenderThreadStats before{};
    rt_get_stats(&before);
    rt_frame_end();  // writes nothing, counts the frame consumed
    RenderThreadStats after{};
    rt_get_stats(&after);
    // Both counters rise by one. If only the produced side did, a frame ended while held would
    // count as lag that no marker ever clears.
    EXPECT_EQ(after.frames_produced - after.frames_consumed, before.frames_produced - before.frames_consumed);
    EXPECT_EQ(after.frames_produced, before.frames_produced + 1);
    rt_release();
    rt_release();  // not held: nothing
    // Shows that the render thread replays again after the release.
    put(2, 8);
    rt_drain();
    RenderThreadStats s{};
    rt_get_stats(&s);
    EXPECT_EQ(s.acquires, 1u);
    EXPECT_EQ(s.releases, 1u);
    EXPECT_EQ(s.held, 0);
    RenderThreadAcquireEvent ev[4]{};
    // The acquire made while already held is not logged.
    ASSERT_EQ(rt_acquire_events(ev, 4), 1);
    EXPECT_STREQ(ev[0].reason, "first");
    EXPECT_EQ(rt_acquire_events(ev, 0), 0);
}

TEST_F(RingTest, SeventyAcquiresKeepTheSixtyFourNewest) {
    RenderThreadConfig cfg = config(f);
    ASSERT_EQ(rt_start(&cfg), 1);
    for (int i = 0; i < 70; ++i) {
        // The last round passes null, which is stored as "?".
        rt_acquire(i == 69 ? nullptr : "loop");
        // Ending a frame while held moves the frame number on, so the 70 events carry frames 0 to
        // 69.
        rt_frame_end();
        rt_release();
    }
    std::vector<RenderThreadAcquireEvent> ev(80);
    ASSERT_EQ(rt_acquire_events(ev.data(), 80), 64);
    // Newest first: entry 0 is frame 69 and entry 63 is frame 6, while frames 0 to 5 have dropped
    // out.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(ev[(size_t)i].frame, (uint64_t)(69 - i)) << i;
    EXPECT_STREQ(ev[0].reason, "?");
    EXPECT_EQ(rt_acquire_events(ev.data(), 3), 3);
}

TEST_F(RingTest, StopWhileHeldLeavesTheContextWithTheCaller) {
    RenderThreadConfig cfg = config(f);
    ASSERT_EQ(rt_start(&cfg), 1);
    rt_acquire("stop");
    // The caller already has the context, so a stop that took it again would bring the count to 2.
    rt_stop();
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(f.holders.load(), 1);
}

TEST_F(RingTest, StopReplaysEverythingRecorded) {
    RenderThreadConfig cfg = config(f);
    ASSERT_EQ(rt_start(&cfg), 1);
    for (int i = 0; i < 100; ++i) put(9, 20);  // fewer than a wake-up batch
    // Stopping must also replay records for which the render thread has not been woken yet.
    rt_stop();
    std::lock_guard<std::mutex> lk(f.mu);
    EXPECT_EQ(f.seen.size(), 100u);
}

std::atomic<int> g_ticks{0};
// Returns the next deadline, or 0 for none. The second call returns 0, which ends the ticking at
// two.
uint64_t fake_tick(void*, uint64_t) {
    const int n = g_ticks.fetch_add(1) + 1;
    if (n == 1) {
        rt_tick_at(rt_now_ns() + 1000000);  // 1 ms: earlier than what is returned, so it wins
        return rt_now_ns() + 3600ull * 1000000000ull;
    }
    return 0;
}

TEST_F(RingTest, TickDeadlinesAreKeptOnlyOnTheRenderThread) {
    g_ticks.store(0);
    RenderThreadConfig cfg = config(f);
    cfg.tick = fake_tick;
    ASSERT_EQ(rt_start(&cfg), 1);
    // Time 1 has long passed, so if this were accepted a tick would come during the sleep below.
    rt_tick_at(1);  // not the render thread: ignored
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_ticks.load(), 0) << "no deadline, no tick";
    // A record whose exec sets a deadline now starts the ticking.
    f.gate.store(0);
    struct Arm {
        // Runs as the replay callback, so this deadline is set on the render thread, where it is
        // kept.
        static void exec(void*, const RenderThreadRecord*, const void*) { rt_tick_at(rt_now_ns()); }
    };
    rt_stop();
    cfg.exec = Arm::exec;
    ASSERT_EQ(rt_start(&cfg), 1);
    put(1, 0);
    rt_frame_end();
    // The time limit turns a missing tick into a failed check instead of a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_ticks.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_ticks.load(), 2) << "the earlier deadline set inside the tick ran; the late one never";
}

// Random records, frame ends and acquires: every record replayed exactly once, in order, with its
// payload intact, and the context never held by two threads.
struct Stress {
    // The number of the record expected next, which is also the count replayed so far.
    std::atomic<uint64_t> next{0};
    std::atomic<int> bad{0};
    std::atomic<int> holders{1};
};
Stress* g_stress = nullptr;

// Both sides compute the payload from the record number and word index, so nothing but the ring
// carries it. Word 0 is not made here; it holds the record number itself.
uint32_t word_of(uint64_t n, uint32_t i) { return (uint32_t)(n * 2654435761u) ^ (i * 40503u); }

void stress_exec(void*, const RenderThreadRecord* h, const void* payload) {
    if (g_stress->holders.load() != 1) g_stress->bad.fetch_add(1);
    const uint64_t n = g_stress->next.fetch_add(1);
    const uint32_t* w = static_cast<const uint32_t*>(payload);
    // Opcodes cycle through 1 to 41, so record 41 has opcode 1 again and the ring's own 0 is never
    // used. The length is tested before w[0] is read.
    if (h->opcode != (uint16_t)(1 + n % 41) || h->payload_len < 4 || w[0] != (uint32_t)n) g_stress->bad.fetch_add(1);
    for (uint32_t i = 1; i < h->payload_len / 4; ++i)
        if (w[i] != word_of(n, i)) {
            g_stress->bad.fetch_add(1);
            break;
        }
}

void stress_ctx(void*, int take) { g_stress->holders.fetch_add(take ? 1 : -1); }

TEST(RingStress, RandomRecordsFrameEndsAndAcquires) {
    Stress st;
    g_stress = &st;
    RenderThreadConfig cfg{};
    cfg.ring_size = kMiB;
    cfg.frames_ahead = 3;
    cfg.exec = stress_exec;
    cfg.context = stress_ctx;
    ASSERT_EQ(rt_start(&cfg), 1);
    // A fixed seed repeats the same steps in each run; just the thread timing differs.
    std::mt19937 rng(57);
    uint64_t sent = 0;
    for (int i = 0; i < 40000; ++i) {
        // Of 1000 values, 20 end a frame, 3 acquire and the rest write a record.
        const unsigned r = rng() % 1000;
        if (r < 20) {
            rt_frame_end();
        } else if (r < 23) {
            rt_acquire("stress");
            // An exact comparison is possible because the render thread is parked while the
            // renderer is held.
            if (st.next.load() != sent) st.bad.fetch_add(1);  // drained before the hand-over
            if (rng() % 2) rt_frame_end();
            rt_release();
        } else {
            // Mostly small records, now and then a large one that forces wrap-around and waits.
            const uint32_t len = 4 * (1 + (r < 30 ? rng() % 40000 : rng() % 24));
            uint32_t* w = static_cast<uint32_t*>(rt_cmd_begin((uint16_t)(1 + sent % 41), 0, len));
            ASSERT_NE(w, nullptr);
            w[0] = (uint32_t)sent;
            for (uint32_t k = 1; k < len / 4; ++k) w[k] = word_of(sent, k);
            rt_cmd_commit();
            ++sent;
        }
    }
    // Replays what is left, so the totals below are final.
    rt_stop();
    EXPECT_EQ(st.next.load(), sent);
    EXPECT_EQ(st.bad.load(), 0);
    EXPECT_EQ(st.holders.load(), 1);
    RenderThreadStats s{};
    rt_get_stats(&s);
    EXPECT_EQ(s.records, sent);
    EXPECT_EQ(s.frames_produced, s.frames_consumed);
    EXPECT_LE(s.high_water, kMiB);
}

}  // namespace
