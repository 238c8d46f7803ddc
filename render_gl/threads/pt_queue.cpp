// The present thread and its slot queue. One mutex and one condition variable guard the queue, the
// slot states, payloads, results and statistics; the present callback runs without the mutex.
#include "render_gl/threads/pt_queue.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "render_gl/threads/rt_ring.h"

namespace {

// A slot goes round from FREE to DRAWING to QUEUED to PRESENTING and back to FREE. pt_submit makes
// the first two steps, present_main the last two.
enum SlotState { FREE = 0, DRAWING = 1, QUEUED = 2, PRESENTING = 3 };

struct PresentQueue {
    PresentThreadConfig cfg{};
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    bool running = false, stop = false, started = false;
    int result = 0;
    int state[PT_MAX_SLOTS] = {};
    uint64_t payload[PT_MAX_SLOTS] = {};
    // What the present callback returned for the slot's last showing. It is kept until pt_submit
    // gives the slot out again or the thread ends, and zero means there is nothing to pass on.
    uint64_t last[PT_MAX_SLOTS] = {};
    int fifo[PT_MAX_SLOTS] = {};
    int fifo_head = 0, fifo_count = 0;
    int current = 0;
    PresentThreadStats stats{};
    ~PresentQueue() {
        // Destroying a std::thread that is still joinable ends the process, so a thread left
        // running at exit is let go here.
        if (thread.joinable()) thread.detach();
    }
};

PresentQueue P;

void present_main(void) {
    const int r = P.cfg.context(P.cfg.user, 1);
    std::unique_lock<std::mutex> lk(P.mu);
    P.started = true;
    P.result = r;
    P.cv.notify_all();
    if (!r) return;
    for (;;) {
        P.cv.wait(lk, [] { return P.fifo_count > 0 || P.stop; });
        // A stop request alone does not end the loop: slots queued before pt_stop are still
        // presented.
        if (P.fifo_count == 0) break;
        const int s = P.fifo[P.fifo_head];
        P.fifo_head = (P.fifo_head + 1) % PT_MAX_SLOTS;
        --P.fifo_count;
        P.state[s] = PRESENTING;
        const uint64_t payload = P.payload[s];
        P.payload[s] = 0;
        // The callback may block in a swap, so it runs unlocked and the render thread can go on
        // submitting. PRESENTING keeps the slot from being chosen meanwhile.
        lk.unlock();
        const uint64_t t0 = rt_now_ns();
        const uint64_t res = P.cfg.present(P.cfg.user, s, payload);
        const uint64_t dt = rt_now_ns() - t0;
        lk.lock();
        ++P.stats.presents;
        P.stats.present_ns += dt;
        if (dt > P.stats.present_max_ns) P.stats.present_max_ns = dt;
        P.last[s] = res;
        P.state[s] = FREE;
        P.cv.notify_all();
    }
    // Results that no later pt_submit collected are disposed of before this thread gives its
    // context back.
    for (int s = 0; s < P.cfg.slots; ++s)
        if (P.last[s]) {
            if (P.cfg.dispose) P.cfg.dispose(P.cfg.user, P.last[s]);
            P.last[s] = 0;
        }
    lk.unlock();
    P.cfg.context(P.cfg.user, 0);
}

}  // namespace

extern "C" {

int pt_start(const PresentThreadConfig* c) {
    if (!c || P.running || !c->context || !c->present || c->slots < PT_MIN_SLOTS || c->slots > PT_MAX_SLOTS) return 0;
    {
        std::lock_guard<std::mutex> lk(P.mu);
        P.cfg = *c;
        P.fifo_head = P.fifo_count = 0;
        P.current = 0;
        P.stop = P.started = false;
        P.result = 0;
        std::memset(P.state, 0, sizeof P.state);
        std::memset(P.payload, 0, sizeof P.payload);
        std::memset(P.last, 0, sizeof P.last);
        // Slot 0 counts as being drawn from the start, in step with current = 0, so the first
        // pt_submit queues it.
        P.state[0] = DRAWING;
        P.stats = PresentThreadStats{};
        P.stats.slots = c->slots;
    }
    try {
        P.thread = std::thread(present_main);
    } catch (const std::system_error&) {
        return 0;
    }
    std::unique_lock<std::mutex> lk(P.mu);
    // Waits until the new thread has tried to take its context, so a return of 1 means that it has
    // one.
    P.cv.wait(lk, [] { return P.started; });
    if (!P.result) {
        lk.unlock();
        P.thread.join();
        return 0;
    }
    P.running = true;
    return 1;
}

void pt_stop(void) {
    if (!P.running) return;
    {
        std::lock_guard<std::mutex> lk(P.mu);
        P.stop = true;
        P.cv.notify_all();
    }
    P.thread.join();
    P.running = false;
}

int pt_running(void) { return P.running ? 1 : 0; }

int pt_current(void) {
    if (!P.running) return -1;
    std::lock_guard<std::mutex> lk(P.mu);
    return P.current;
}

int pt_submit(uint64_t payload, uint64_t* out_prev, uint64_t* out_wait) {
    if (out_prev) *out_prev = 0;
    if (out_wait) *out_wait = 0;
    if (!P.running) return -1;
    std::unique_lock<std::mutex> lk(P.mu);
    const int c = P.current, n = P.cfg.slots;
    P.payload[c] = payload;
    P.state[c] = QUEUED;
    // The ring wraps at PT_MAX_SLOTS whatever cfg.slots is: with head 3 and two entries, the new
    // one goes to (3 + 2) % 4 = 1.
    P.fifo[(P.fifo_head + P.fifo_count) % PT_MAX_SLOTS] = c;
    if (P.fifo_count >= P.stats.queued_high) P.stats.queued_high = P.fifo_count + 1;
    ++P.fifo_count;
    ++P.stats.submits;
    P.cv.notify_all();
    int next = -1;
    uint64_t t0 = 0;
    for (;;) {
        // The search starts after the slot just queued and tries that one last: with three slots
        // and c = 2 the order is 0, 1, 2.
        for (int i = 0; i < n && next < 0; ++i)
            if (P.state[(c + 1 + i) % n] == FREE) next = (c + 1 + i) % n;
        if (next >= 0) break;
        if (!t0) {
            t0 = rt_now_ns();
            ++P.stats.waits;
        }
        P.cv.wait(lk);
    }
    if (t0) {
        const uint64_t dt = rt_now_ns() - t0;
        P.stats.wait_ns += dt;
        if (out_wait) *out_wait = dt;
    }
    P.state[next] = DRAWING;
    P.current = next;
    const uint64_t prev = P.last[next];
    P.last[next] = 0;
    // The caller takes over the slot's old result, or it is disposed of here when the caller gave
    // no place for it.
    if (out_prev)
        *out_prev = prev;
    else if (prev && P.cfg.dispose)
        P.cfg.dispose(P.cfg.user, prev);
    return next;
}

void pt_drain(void) {
    if (!P.running) return;
    std::unique_lock<std::mutex> lk(P.mu);
    // An empty queue is not enough, because a slot leaves it before its present callback has
    // finished.
    P.cv.wait(lk, [] {
        for (int s = 0; s < PT_MAX_SLOTS; ++s)
            if (P.state[s] == PRESENTING) return false;
        return P.fifo_count == 0;
    });
}

void pt_get_stats(PresentThreadStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lk(P.mu);
    *out = P.stats;
}

}  // extern "C"
