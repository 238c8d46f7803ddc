// The render thread's command ring and the render thread itself. Head and tail only grow; only the
// producer writes head and only the consumer writes tail, so the common path (reserve, write in place,
// commit) takes no lock. The mutex guards sleeping and waking only, and no callback runs under it.
#include "render_gl/threads/rt_ring.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RT_SPIN_HINT() _mm_pause()
#else
#define RT_SPIN_HINT() ((void)0)
#endif

namespace {

using Counter = std::atomic<uint64_t>;

// What the producer writes and what the consumer writes sit on cache lines of their own, so that
// neither side's common path stalls on the other's stores.
struct Ring {
    uint8_t* buf = nullptr;
    uint64_t size = 0, mask = 0;
    alignas(64) std::atomic<uint64_t> head{0};
    std::atomic<uint64_t> produced{0};
    alignas(64) std::atomic<uint64_t> tail{0};
    std::atomic<uint64_t> consumed{0};
    Counter busy_ns{0};
    alignas(64) uint64_t cached_tail = 0;  // producer only: the last tail it read
    uint64_t local_head = 0;  // producer only: written up to here, published at the next wake point
    int32_t limit = 1;
    RenderThreadConfig cfg{};
    uint64_t deadline = 0;  // render thread only once running
    std::atomic<int> running{0}, consumer_waiting{0}, producer_waiting{0}, acquire_req{0}, stop_req{0}, parked{0},
        held{0};
    bool open = false;
    uint64_t open_base = 0, open_size = 0;
    uint64_t wake_bytes = 0, wake_records = 0;
    uint32_t seq = 0;
    std::mutex mu;
    std::condition_variable work, space;
    // statistics
    Counter records{0}, bytes{0}, acquires{0}, releases{0}, oversize{0}, ahead_waits{0}, full_waits{0},
        ahead_ns{0}, full_ns{0}, acquire_ns{0}, high_water{0}, backpressure{0};
    alignas(64) Counter idle_ns{0};
    RenderThreadAcquireEvent events[RT_ACQUIRE_EVENTS]{};  // under mu
    uint64_t event_count = 0;                              // under mu
    std::thread thread;
    ~Ring() {
        if (thread.joinable()) thread.detach();  // a process leaving without stopping the ring
    }
};

Ring R;
thread_local bool t_render = false;

// Every counter has one writer: a relaxed load and store is enough and takes no locked instruction.
void add(Counter& c, uint64_t v) { c.store(c.load(std::memory_order_relaxed) + v, std::memory_order_relaxed); }

// Head and tail are published with release stores; before the sleeping side's flag is read, a full
// fence orders the last store against that read. The sleeper sets its flag before re-reading the
// position, so one of the two always sees the other and no wake-up is lost. Between wake points the
// positions move with plain stores: the other side is busy, or wakes at the next point.

void wake_consumer(void) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!R.consumer_waiting.load()) return;
    std::lock_guard<std::mutex> lk(R.mu);
    R.work.notify_all();
}

void wake_producer(void) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!R.producer_waiting.load()) return;
    std::lock_guard<std::mutex> lk(R.mu);
    R.space.notify_all();
}

// Makes everything the producer wrote visible to the render thread and wakes it when it sleeps.
// Records are published in batches, so the render thread reads whole cache lines the producer has
// finished with instead of chasing it record by record.
void publish(void) {
    R.wake_bytes = R.wake_records = 0;
    R.head.store(R.local_head, std::memory_order_release);
    wake_consumer();
}

// Blocks the producer on "space" until `ready` holds, publishing and waking the consumer first.
template <typename Pred>
void producer_wait(Pred ready) {
    publish();
    std::unique_lock<std::mutex> lk(R.mu);
    R.producer_waiting.store(1);
    R.space.wait(lk, ready);
    R.producer_waiting.store(0);
}

bool fits(uint64_t new_head) {
    if (new_head - R.cached_tail <= R.size) return true;
    R.cached_tail = R.tail.load();
    return new_head - R.cached_tail <= R.size;
}

RenderThreadRecord* record_at(uint64_t pos) { return reinterpret_cast<RenderThreadRecord*>(R.buf + (pos & R.mask)); }

void write_header(uint64_t pos, uint32_t size, uint16_t opcode, uint16_t flags, uint32_t len, uint32_t seq) {
    RenderThreadRecord* h = record_at(pos);
    h->size = size;
    h->opcode = opcode;
    h->flags = flags;
    h->payload_len = len;
    h->seq = seq;
}

void run_tick(void) {
    if (!R.cfg.tick || R.deadline == 0) return;
    const uint64_t now = rt_now_ns();
    if (now < R.deadline) return;
    R.deadline = 0;
    const uint64_t next = R.cfg.tick(R.cfg.user, now);
    if (next != 0 && (R.deadline == 0 || next < R.deadline)) R.deadline = next;
    add(R.busy_ns, rt_now_ns() - now);
}

void render_main(void) {
    t_render = true;
    bool have_ctx = true;
    R.cfg.context(R.cfg.user, 1);
    uint64_t cursor = R.tail.load();
    uint32_t since_wake = 0;
    for (;;) {
        run_tick();
        if (uint64_t head = R.head.load(); head != cursor) {
            // Everything published so far, timed as one stretch of work.
            const uint64_t t0 = rt_now_ns();
            while (cursor != head) {
                const RenderThreadRecord* h = record_at(cursor);
                const uint32_t size = h->size;
                if (h->opcode != 0)
                    R.cfg.exec(R.cfg.user, h, h + 1);
                else if (h->flags & RT_FRAME_MARKER_FLAG)
                    R.consumed.fetch_add(1);
                cursor += size;
                R.tail.store(cursor, std::memory_order_release);
                // A waiting producer is told every 64 records and when the published work is done.
                if (++since_wake >= 64) {
                    since_wake = 0;
                    wake_producer();
                }
                if (cursor == head) {
                    wake_producer();
                    head = R.head.load();
                }
            }
            add(R.busy_ns, rt_now_ns() - t0);
            continue;
        }
        for (int i = 0; i < RT_SPIN_HINTS && R.head.load() == cursor; ++i) RT_SPIN_HINT();
        if (R.head.load() != cursor) continue;
        const uint64_t s0 = rt_now_ns();
        std::unique_lock<std::mutex> lk(R.mu);
        R.consumer_waiting.store(1);
        while (R.head.load() == cursor && !R.stop_req.load() && !R.acquire_req.load()) {
            if (R.cfg.tick && R.deadline != 0) {
                const uint64_t now = rt_now_ns();
                if (now >= R.deadline) break;
                R.work.wait_for(lk, std::chrono::nanoseconds(R.deadline - now));
            } else {
                R.work.wait(lk);
            }
        }
        R.consumer_waiting.store(0);
        if (R.acquire_req.load() && R.head.load() == cursor) {
            lk.unlock();
            R.cfg.context(R.cfg.user, 0);
            have_ctx = false;
            lk.lock();
            R.parked.store(1);
            R.space.notify_all();
            R.work.wait(lk, [] { return !R.acquire_req.load() || R.stop_req.load(); });
            R.parked.store(0);
            if (!R.stop_req.load()) {
                lk.unlock();
                R.cfg.context(R.cfg.user, 1);
                have_ctx = true;
                lk.lock();
            }
        }
        const bool leave = R.stop_req.load() && R.head.load() == cursor;
        lk.unlock();
        add(R.idle_ns, rt_now_ns() - s0);
        if (leave) break;
    }
    if (have_ctx) R.cfg.context(R.cfg.user, 0);
    t_render = false;
}

void request_stop_and_join(void) {
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.acquire_req.store(0);
        R.stop_req.store(1);
        R.work.notify_all();
    }
    if (R.thread.joinable()) R.thread.join();
    R.running.store(0);
    R.held.store(0);
}

bool power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

}  // namespace

extern "C" {

uint64_t rt_now_ns(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

int rt_start(const RenderThreadConfig* c) {
    if (!c || R.running.load() || !c->exec || !c->context) return 0;
    if (c->ring_size < RT_MIN_RING_BYTES || !power_of_two(c->ring_size)) return 0;
    void* buf = std::aligned_alloc(64, c->ring_size);
    if (!buf) return 0;
    R.buf = static_cast<uint8_t*>(buf);
    R.size = c->ring_size;
    R.mask = c->ring_size - 1;
    R.head.store(0);
    R.tail.store(0);
    R.cached_tail = 0;
    R.local_head = 0;
    R.produced.store(0);
    R.consumed.store(0);
    R.limit = c->frames_ahead < 2 ? 1 : c->frames_ahead;
    R.cfg = *c;
    R.deadline = 0;
    R.consumer_waiting.store(0);
    R.producer_waiting.store(0);
    R.acquire_req.store(0);
    R.stop_req.store(0);
    R.parked.store(0);
    R.held.store(0);
    R.open = false;
    R.open_base = R.open_size = 0;
    R.wake_bytes = R.wake_records = 0;
    R.seq = 0;
    for (Counter* k : {&R.records, &R.bytes, &R.acquires, &R.releases, &R.oversize, &R.ahead_waits, &R.full_waits,
                       &R.ahead_ns, &R.full_ns, &R.acquire_ns, &R.busy_ns, &R.idle_ns, &R.high_water,
                       &R.backpressure})
        k->store(0);
    {
        std::lock_guard<std::mutex> lk(R.mu);
        std::memset(R.events, 0, sizeof R.events);
        R.event_count = 0;
    }
    R.cfg.context(R.cfg.user, 0);
    R.running.store(1);
    try {
        R.thread = std::thread(render_main);
    } catch (const std::system_error&) {
        R.running.store(0);
        R.cfg.context(R.cfg.user, 1);
        std::free(R.buf);
        R.buf = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void) {
    if (!R.running.load()) return;
    const bool was_held = R.held.load() != 0;
    if (!was_held) rt_drain();
    request_stop_and_join();
    if (!was_held) R.cfg.context(R.cfg.user, 1);
    std::free(R.buf);
    R.buf = nullptr;
}

int rt_running(void) { return R.running.load(); }
int rt_on_render_thread(void) { return t_render ? 1 : 0; }
int rt_held(void) { return R.held.load(); }

void* rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_len) {
    if (opcode == 0 || !R.running.load() || R.open) return nullptr;
    const uint64_t s = ((uint64_t)payload_len + 31) & ~(uint64_t)15;
    if (s > R.size / 2) {
        add(R.oversize, 1);
        return nullptr;
    }
    const uint64_t head = R.local_head;
    const uint64_t p = head & R.mask;
    const uint64_t pad = p + s > R.size ? R.size - p : 0;
    const uint64_t new_head = head + pad + s;
    if (!fits(new_head)) {
        add(R.full_waits, 1);
        const uint64_t t0 = rt_now_ns();
        if (!fits(new_head)) producer_wait([new_head] { return fits(new_head); });
        add(R.full_ns, rt_now_ns() - t0);
        add(R.backpressure, 1);
    }
    if (pad) write_header(head, (uint32_t)pad, 0, 0, 0, 0);
    R.open_base = head + pad;
    R.open_size = s;
    write_header(R.open_base, (uint32_t)s, opcode, flags, payload_len, R.seq++);
    R.open = true;
    return record_at(R.open_base) + 1;
}

void rt_cmd_commit(void) {
    if (!R.open) return;
    R.open = false;
    const uint64_t head = R.open_base + R.open_size;
    R.local_head = head;
    add(R.records, 1);
    add(R.bytes, R.open_size);
    const uint64_t used = head - R.cached_tail;  // an upper bound between the producer's reads of tail
    if (used > R.high_water.load(std::memory_order_relaxed)) R.high_water.store(used, std::memory_order_relaxed);
    R.wake_bytes += R.open_size;
    R.wake_records += 1;
    if (R.wake_bytes < RT_WAKE_BYTES && R.wake_records < RT_WAKE_RECORDS) return;
    publish();
}

void rt_frame_end(void) {
    if (!R.running.load()) return;
    R.produced.fetch_add(1);
    if (R.held.load()) {
        R.consumed.fetch_add(1);
        return;
    }
    const uint64_t head = R.local_head;
    if (!fits(head + 16)) producer_wait([head] { return fits(head + 16); });
    write_header(head, 16, 0, RT_FRAME_MARKER_FLAG, 0, R.seq++);
    R.local_head = head + 16;
    publish();
    const uint64_t limit = (uint64_t)R.limit;
    auto within = [limit] { return R.produced.load() - R.consumed.load() <= limit; };
    if (!within()) {
        add(R.ahead_waits, 1);
        const uint64_t t0 = rt_now_ns();
        if (!within()) producer_wait(within);
        add(R.ahead_ns, rt_now_ns() - t0);
        add(R.backpressure, 1);
    }
}

int64_t rt_frames_ahead(void) {
    const int64_t d = (int64_t)(R.produced.load() - R.consumed.load()) - 1;
    return d < 0 ? 0 : d;
}

void rt_drain(void) {
    if (!R.running.load() || R.held.load()) return;
    publish();
    const uint64_t h = R.local_head;
    if (h == R.tail.load()) return;
    producer_wait([h] { return R.tail.load() == h; });
}

void rt_acquire(const char* reason) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.acquire_req.store(1);
        R.work.notify_all();
    }
    if (!R.parked.load()) producer_wait([] { return R.parked.load() != 0; });
    R.cfg.context(R.cfg.user, 1);
    R.held.store(1);
    add(R.acquires, 1);
    const uint64_t dt = rt_now_ns() - t0;
    add(R.acquire_ns, dt);
    std::lock_guard<std::mutex> lk(R.mu);
    R.events[R.event_count % RT_ACQUIRE_EVENTS] = {R.produced.load(), dt, reason ? reason : "?"};
    ++R.event_count;
}

void rt_release(void) {
    if (!R.running.load() || !R.held.load()) return;
    R.cfg.context(R.cfg.user, 0);
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.acquire_req.store(0);
        R.work.notify_all();
    }
    R.held.store(0);
    add(R.releases, 1);
}

void rt_tick_at(uint64_t deadline_ns) {
    if (!t_render || deadline_ns == 0) return;
    if (R.deadline == 0 || deadline_ns < R.deadline) R.deadline = deadline_ns;
}

uint64_t rt_render_idle_ns(void) { return R.idle_ns.load(std::memory_order_relaxed); }
uint64_t rt_backpressure_events(void) { return R.backpressure.load(std::memory_order_relaxed); }

void rt_get_stats(RenderThreadStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    auto v = [](const Counter& c) { return c.load(std::memory_order_relaxed); };
    out->records = v(R.records);
    out->bytes = v(R.bytes);
    out->frames_produced = R.produced.load();
    out->frames_consumed = R.consumed.load();
    out->acquires = v(R.acquires);
    out->releases = v(R.releases);
    out->oversize = v(R.oversize);
    out->frames_ahead_waits = v(R.ahead_waits);
    out->ring_full_waits = v(R.full_waits);
    out->frames_ahead_wait_ns = v(R.ahead_ns);
    out->ring_full_wait_ns = v(R.full_ns);
    out->acquire_ns = v(R.acquire_ns);
    out->render_busy_ns = v(R.busy_ns);
    out->render_idle_ns = v(R.idle_ns);
    out->high_water = v(R.high_water);
    out->frames_ahead_limit = R.limit;
    out->running = R.running.load();
    out->held = R.held.load();
}

int rt_acquire_events(RenderThreadAcquireEvent* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    std::lock_guard<std::mutex> lk(R.mu);
    uint64_t n = R.event_count < (uint64_t)RT_ACQUIRE_EVENTS ? R.event_count : (uint64_t)RT_ACQUIRE_EVENTS;
    if (n > (uint64_t)capacity) n = (uint64_t)capacity;
    for (uint64_t i = 0; i < n; ++i) out[i] = R.events[(R.event_count - 1 - i) % RT_ACQUIRE_EVENTS];
    return (int)n;
}

}  // extern "C"
