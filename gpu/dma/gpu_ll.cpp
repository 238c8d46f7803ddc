// The GPU ordering-table walk (DMA channel 2, linked-list mode) and the CPU hold at its start.
#include <chrono>
#include <cstring>

#include "gpu/dma/internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/widescreen_hooks.h"

namespace {

constexpr uint32_t kEndMarker = 0xFFFFFF;

// Only an address with bit 23 set can lie in the mod GPU-DMA memory; any other is folded into RAM
// whether or not the mod runtime is linked.
inline uint32_t ll_resolve(void*, uint32_t addr) {
    if ((addr & 0x800000u) && psx_mod_gpu_dma_resolve_address) return psx_mod_gpu_dma_resolve_address(addr);
    return dma_core::mask_addr(addr);
}

uint32_t ll_read(void*, uint32_t addr) {
    if (const uint32_t* p = dma_core::plain_ram_words(addr, 1)) {
        uint32_t v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }
    return dma_core::ram_read(addr);
}

void ll_observe_header(void*, uint32_t node, uint32_t header) { gpu_ws_validate_linked_list_header(node, header); }

int ll_begin_node(void*, uint32_t node, uint32_t words) {
    gpu_ws_validate_linked_list_node(node, words);
    gpu_set_gp0_linked_list_node(node, words);
    return 1;
}

void ll_emit(void*, uint32_t addr, uint32_t word) {
    gpu_set_gp0_source(addr);
    gpu_write_gp0(word);
}

void ll_complete(void*, int aborted) {
    using namespace dma_core;
    ot_stats_end(false);
    gpu_nb::timeline(5, (int32_t)d.gpu_linked_list.nodes, (int32_t)d.gpu_linked_list.words_read);
    d.channels[DMA_CH_GPU].madr = aborted ? d.gpu_linked_list.node_addr : kEndMarker;
    gpu_ws_end_linked_list();
    complete_transfer(DMA_CH_GPU);
}

void finish(GpuLinkedListWalk* w, const GpuLinkedListOps* ops, void* ctx, bool abort) {
    if (abort) w->aborted = 1;
    w->active = 0;
    w->phase = 0;
    w->wait = 0;
    if (ops->complete) ops->complete(ctx, w->aborted != 0);
}

inline uint32_t resolve(const GpuLinkedListOps* ops, void* ctx, uint32_t a) {
    return ops->resolve_address ? ops->resolve_address(ctx, a) : a;
}

// The walk itself; kGpu: `ops` are gpu_ll_ops, called directly.
template <bool kGpu>
void advance_walk(GpuLinkedListWalk* w, uint32_t cycles, const GpuLinkedListOps* ops, void* ctx) {
    const auto at = [&](uint32_t a) { return kGpu ? ll_resolve(ctx, a) : resolve(ops, ctx, a); };
    // Whether RAM reads are plain loads, asked once a call: nothing the walk runs arms a recorder.
    const bool plain = kGpu && dma_core::plain_reads_open();
    const auto read = [&](uint32_t a) {
        if (kGpu && plain) {
            if (const uint32_t* p = dma_core::ram_span(a, 1)) {
                uint32_t v;
                std::memcpy(&v, p, sizeof(v));
                return v;
            }
        }
        return kGpu ? ll_read(ctx, a) : ops->read_word(ctx, a);
    };
    const auto begin = [&](uint32_t node, uint32_t words) {
        if (kGpu) return ll_begin_node(ctx, node, words) != 0;
        return ops->begin_node ? ops->begin_node(ctx, node, words) != 0 : true;
    };
    if (cycles < w->wait) {
        w->wait -= cycles;
        return;
    }
    if (!w->active) return;
    uint32_t left = cycles - w->wait;
    for (;;) {
        switch (w->phase) {
            case 1: {
                if (w->nodes >= w->max_nodes) {
                    finish(w, ops, ctx, true);
                    return;
                }
                w->node_addr = at(w->node_addr);
                const uint32_t header = read(w->node_addr);
                if (kGpu) ll_observe_header(ctx, w->node_addr, header);
                else if (ops->observe_header) ops->observe_header(ctx, w->node_addr, header);
                w->node_words = header >> 24;
                w->words_done = 0;
                w->next_addr = header & kEndMarker;
                ++w->nodes;
                ++w->words_read;
                if (w->node_words != 0) {
                    w->phase = 2;
                    w->emit = 1;
                    w->wait = 0;
                    // No wait before the begin step: go on to it in this pass.
                    if (!w->active) return;
                    goto begin_step;
                } else {
                    ++w->ot_rank;
                    w->emit = begin(w->node_addr, 0);
                    if (w->next_addr == kEndMarker) {
                        finish(w, ops, ctx, false);
                        return;
                    }
                    w->node_addr = at(w->next_addr);
                    w->wait = 1;
                }
                break;
            }
            case 2:
            begin_step:
                w->emit = begin(w->node_addr, w->node_words);
                w->phase = 3;
                w->wait = 1;
                // The first payload word a cycle later, in this pass when the cycles reach it.
                if (!w->active) return;
                if (left < 1) {
                    w->wait -= left;
                    return;
                }
                left -= 1;
                [[fallthrough]];
            case 3:
                // A packet's words one cycle apart, as many as the cycles reach, in one go.
                for (;;) {
                    const uint32_t addr = at(w->node_addr + 4 + 4 * w->words_done);
                    // The payload in plain RAM: a whole command at a time, as many words as the
                    // cycles reach, the bookkeeping the same as word by word.
                    const uint32_t* run = nullptr;
                    uint32_t reach = 0;
                    if (kGpu && plain && w->emit && addr == w->node_addr + 4 + 4 * w->words_done) {
                        const uint32_t rest = w->node_words - w->words_done;
                        reach = (uint64_t)left + 1 < rest ? left + 1 : rest;
                        run = dma_core::ram_span(addr, reach);
                    }
                    if (run) {
                        const uint32_t taken = gpu_write_gp0_run(run, reach, addr);
                        w->words_done += taken;
                        w->words_read += taken;
                        left -= taken - 1;
                    } else if (w->emit) {
                        const uint32_t word = read(addr);
                        if (kGpu) ll_emit(ctx, addr, word);
                        else if (ops->emit_word) ops->emit_word(ctx, addr, word);
                        ++w->words_done;
                        ++w->words_read;
                    } else {
                        ++w->words_done;
                        ++w->words_read;
                    }
                    w->wait = 1;
                    if (w->words_done >= w->node_words) {
                        if (w->next_addr == kEndMarker) {
                            finish(w, ops, ctx, false);
                            return;
                        }
                        w->phase = 1;
                        w->node_addr = at(w->next_addr);
                        break;
                    }
                    if (left == 0 || !w->active || w->phase != 3) break;
                    left -= 1;
                }
                break;
            default:
                finish(w, ops, ctx, true);
                return;
        }
        // The next step `wait` cycles later, in this pass when the cycles reach it.
        if (!w->active) return;
        if (left < w->wait) {
            w->wait -= left;
            return;
        }
        left -= w->wait;
    }
}

uint64_t host_us_now() {
    using namespace std::chrono;
    return (uint64_t)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool service_due() {
    return !psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle);
}

constexpr uint32_t kHoldStepCap = 0x400;

// While the CPU is held for a walk, the service reckons its deadline from the walk's answer and the
// hold asks for that answer again before its next advance, with no guest code in between: the last
// answer is kept for the walk's state at its cycle, and only while a hold runs.
struct HeldWalkAnswer {
    bool valid;
    uint8_t active, phase;
    uint64_t cycle;
    uint32_t cap, node_addr, next_addr, node_words, words_done, nodes, max_nodes, answer;
};
HeldWalkAnswer s_held{};
bool s_holding = false;

bool held_answer_fits(const GpuLinkedListWalk& w, uint32_t cap) {
    const HeldWalkAnswer& a = s_held;
    return a.valid && a.cycle == psx_cycle_count && a.cap == cap && a.active == w.active && a.phase == w.phase &&
           a.node_addr == w.node_addr && a.next_addr == w.next_addr && a.node_words == w.node_words &&
           a.words_done == w.words_done && a.nodes == w.nodes && a.max_nodes == w.max_nodes;
}

// Holds the guest CPU while the walk runs, advancing guest time and servicing the devices until the
// walk has ended: exactly one cycle per word read, in as few service calls as the list allows.
void hold_cpu_for_walk() {
    using namespace dma_core;
    if (psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen) return;
    GpuLinkedListWalk& w = d.gpu_linked_list;
    const uint64_t start_cycle = psx_cycle_count;
    const uint64_t start_us = host_us_now();
    const bool outer_hold = s_holding;
    s_holding = true;
    s_held.valid = false;
    const uint32_t start_words = w.words_read;
    uint32_t steps = 0;
    while (w.active && (d.channels[DMA_CH_GPU].chcr & kChcrBusy) && channel_enabled(DMA_CH_GPU)) {
        uint32_t step = dma_gpu_ll_cycles_to_event(&w);
        if (step <= 1) step = dma_core::walk_cycles_ahead_held(w, kHoldStepCap);
        const uint32_t before = w.words_read;
        uint64_t amount = step;
        if (g_psx_cyc_batch) {
            const uint32_t batch = g_psx_cyc_batch;
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            if ((uint64_t)batch + step <= 0xFFFFFFFFull) {
                amount = (uint64_t)batch + step;
            } else {
                psx_cycle_count += batch;
                if (service_due()) psx_devices_service_to_now();
            }
        }
        if (g_event_step_conservative || g_ls_replay_active) {
            psx_advance_cycles_slow((uint32_t)amount);
        } else {
            psx_cycle_count += amount;
            if (service_due()) psx_devices_service_to_now();
        }
        psx_devices_service_to_now();
        ++steps;
        if (!w.active || w.words_read == before) break;
    }
    s_holding = outer_hold;
    s_held.valid = false;
    const uint64_t held = psx_cycle_count - start_cycle;
    hold_record(start_cycle, held > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)held, w.words_read - start_words, steps,
                host_us_now() - start_us, gpu_nb::in_exception(), w.active != 0);
}

}  // namespace

namespace dma_core {

// Guest cycles the walk still needs (at most `cap`), read ahead from the list without side effects.
// The CPU is held while the list is walked, so nothing but another DMA channel can change the list
// meanwhile; the hold re-checks after every advance, so such a change only costs another iteration.
uint32_t walk_cycles_ahead(const GpuLinkedListWalk& w, uint32_t cap) {
    if (!w.active) return 0xFFFFFFFFu;
    uint64_t cost = 0;
    uint32_t nodes = w.nodes;
    uint32_t addr = w.node_addr;
    uint32_t next = w.next_addr;
    if (w.phase == 2 || w.phase == 3) {
        cost = w.node_words - w.words_done;  // one cycle per payload word left (the begin step is free)
        if (next == kEndMarker) return (uint32_t)(cost ? cost : 1);
        addr = ll_resolve(nullptr, next);
    } else if (w.phase != 1) {
        return 1;
    }
    // Resolved node addresses in RAM are read in place (what psx_peek_word gives them).
    const uint8_t* const ram = g_psx_ram;
    const uint32_t ram_mask = g_psx_ram_mask;
    const uint64_t ram_size = g_psx_ram_size;
    const uint32_t max_nodes = w.max_nodes;
    // When every masked RAM address holds a whole word, a list that stays in RAM is read without
    // the range test per node.
    if (ram && (uint64_t)(ram_mask & 0x7FFFFCu) + 4ull <= ram_size && addr < 0x800000u &&
        (addr & ram_mask) + 4ull <= ram_size) {
        uint32_t a = addr & ram_mask;
        while (cost < cap) {
            cost += 1;
            if (nodes >= max_nodes) break;
            uint32_t header;
            std::memcpy(&header, ram + a, sizeof(header));
            ++nodes;
            cost += header >> 24;
            next = header & kEndMarker;
            if (next == kEndMarker) break;
            if (next & 0x800000u) {
                addr = ll_resolve(nullptr, next);
                if (!(addr < 0x800000u && (addr & ram_mask) + 4ull <= ram_size)) goto general;
                a = addr & ram_mask;
            } else {
                a = next & ram_mask & 0x7FFFFCu;
            }
        }
        if (cost > cap) cost = cap;
        return cost ? (uint32_t)cost : 1;
    }
general:
    while (cost < cap) {
        cost += 1;  // the header (or the aborting step at the node limit)
        if (nodes >= max_nodes) break;
        uint32_t header = 0;
        if (addr < 0x800000u && (addr & ram_mask) + 4ull <= ram_size) {
            std::memcpy(&header, ram + (addr & ram_mask), sizeof(header));
        } else if (!psx_peek_word(addr, &header)) {
            break;
        }
        ++nodes;
        cost += header >> 24;
        next = header & kEndMarker;
        if (next == kEndMarker) break;
        addr = (next & 0x800000u) ? ll_resolve(nullptr, next) : next & ram_mask & 0x7FFFFCu;
    }
    if (cost > cap) cost = cap;
    return cost ? (uint32_t)cost : 1;
}

uint32_t walk_cycles_ahead_held(const GpuLinkedListWalk& w, uint32_t cap) {
    if (!s_holding) return walk_cycles_ahead(w, cap);
    if (held_answer_fits(w, cap)) return s_held.answer;
    const uint32_t answer = walk_cycles_ahead(w, cap);
    s_held = HeldWalkAnswer{true,        w.active,      w.phase, psx_cycle_count, cap,      w.node_addr,
                            w.next_addr, w.node_words, w.words_done, w.nodes,     w.max_nodes, answer};
    return answer;
}

const GpuLinkedListOps gpu_ll_ops = {ll_resolve, ll_read, ll_observe_header, ll_begin_node, ll_emit, ll_complete};

void gpu_ll_begin(uint32_t madr) {
    GpuLinkedListWalk& w = d.gpu_linked_list;
    if (w.active) {
        ot_stats_dropped();
    } else {
        const uint32_t addr = ll_resolve(nullptr, madr);
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(addr);
        dma_gpu_ll_start(&w, addr, DMA_LL_NODE_LIMIT);
        gpu_nb::timeline(4, (int32_t)addr, 0);
        event(8, DMA_CH_GPU, (int32_t)d.channels[DMA_CH_GPU].chcr);
        ot_stats_start();
    }
    if (render_pass_active() && w.active) dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
    hold_cpu_for_walk();
}

void gpu_ll_cancel_from_chcr() {
    ot_stats_end(true);
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&d.gpu_linked_list);
}

}  // namespace dma_core

extern "C" {

void dma_gpu_ll_start(GpuLinkedListWalk* w, uint32_t addr, uint32_t max_nodes) {
    std::memset(w, 0, sizeof(*w));
    w->active = 1;
    w->phase = 1;
    w->start_addr = w->node_addr = addr;
    w->wait = 1;
    w->max_nodes = max_nodes;
    w->ot_rank = -1;
}

void dma_gpu_ll_cancel(GpuLinkedListWalk* w) { std::memset(w, 0, sizeof(*w)); }

uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk* w) {
    if (!w->active) return 0xFFFFFFFFu;
    return w->wait ? w->wait : 1;
}

void dma_gpu_ll_advance(GpuLinkedListWalk* w, uint32_t cycles, const GpuLinkedListOps* ops, void* ctx) {
    if (!ops || cycles == 0 || !w->active || !ops->read_word) return;
    if (ops == &dma_core::gpu_ll_ops) advance_walk<true>(w, cycles, ops, ctx);
    else advance_walk<false>(w, cycles, ops, ctx);
}

const GpuLinkedListWalk* dma_gpu_ll_state(void) { return &dma_core::d.gpu_linked_list; }

}  // extern "C"
