// DMA controller snapshot: 253 bytes, every register and transfer record as stored.
#include <cstring>
#include <initializer_list>

#include "gpu/dma/internal.h"
#include "gpu/pst_writer.h"
#include "gpu/widescreen_hooks.h"

using namespace dma_core;

namespace {

void dma_w_async(PstWriter* w, const DmaAsyncTransfer& t) {
    pst_w_u8(w, t.active);
    pst_w_u8(w, t.started);
    pst_w_u32(w, t.total_words);
    pst_w_u32(w, t.remaining_words);
    pst_w_u32(w, t.cycles_accum);
    pst_w_u32(w, t.start_addr);
}

bool dma_r_async(PstWriter* r, DmaAsyncTransfer& t) {
    return pst_r_u8(r, &t.active) && pst_r_u8(r, &t.started) && pst_r_u32(r, &t.total_words) &&
           pst_r_u32(r, &t.remaining_words) && pst_r_u32(r, &t.cycles_accum) && pst_r_u32(r, &t.start_addr);
}

void emit(PstWriter* w, const DmaState& s) {
    for (const auto& c : s.channels) {
        pst_w_u32(w, c.madr);
        pst_w_u32(w, c.bcr);
        pst_w_u32(w, c.chcr);
    }
    pst_w_u32(w, s.dpcr);
    pst_w_u32(w, s.dicr);
    dma_w_async(w, s.mdec_async[0]);
    dma_w_async(w, s.mdec_async[1]);
    dma_w_async(w, s.cdrom_async);
    const GpuLinkedListWalk& l = s.gpu_linked_list;
    pst_w_u8(w, l.active);
    pst_w_u8(w, l.phase);
    pst_w_u8(w, l.emit);
    pst_w_u8(w, l.aborted);
    for (uint32_t v : {l.start_addr, l.node_addr, l.next_addr, l.node_words, l.words_done, l.wait, l.nodes,
                       l.max_nodes, l.words_read, (uint32_t)l.ot_rank})
        pst_w_u32(w, v);
    for (const auto& c : s.delayed_complete) {
        pst_w_u8(w, c.pending);
        pst_w_u32(w, c.words);
        pst_w_u32(w, c.cycles_left);
    }
}

bool parse(PstWriter* r, DmaState& s) {
    for (auto& c : s.channels)
        if (!(pst_r_u32(r, &c.madr) && pst_r_u32(r, &c.bcr) && pst_r_u32(r, &c.chcr))) return false;
    if (!(pst_r_u32(r, &s.dpcr) && pst_r_u32(r, &s.dicr))) return false;
    if (!(dma_r_async(r, s.mdec_async[0]) && dma_r_async(r, s.mdec_async[1]) && dma_r_async(r, s.cdrom_async)))
        return false;
    GpuLinkedListWalk& l = s.gpu_linked_list;
    uint32_t rank = 0;
    if (!(pst_r_u8(r, &l.active) && pst_r_u8(r, &l.phase) && pst_r_u8(r, &l.emit) && pst_r_u8(r, &l.aborted) &&
          pst_r_u32(r, &l.start_addr) && pst_r_u32(r, &l.node_addr) && pst_r_u32(r, &l.next_addr) &&
          pst_r_u32(r, &l.node_words) && pst_r_u32(r, &l.words_done) && pst_r_u32(r, &l.wait) &&
          pst_r_u32(r, &l.nodes) && pst_r_u32(r, &l.max_nodes) && pst_r_u32(r, &l.words_read) &&
          pst_r_u32(r, &rank)))
        return false;
    l.ot_rank = (int32_t)rank;
    for (auto& c : s.delayed_complete)
        if (!(pst_r_u8(r, &c.pending) && pst_r_u32(r, &c.words) && pst_r_u32(r, &c.cycles_left))) return false;
    return true;
}

// A transfer record the controller could have written: no more words than one transfer may have,
// never more left than it started with.
bool plausible_transfer(const DmaAsyncTransfer& t) {
    return t.active <= 1 && t.started <= 1 && t.total_words <= DMA_MAX_TRANSFER_WORDS &&
           t.remaining_words <= t.total_words;
}

// The walker as the controller leaves it between steps: a node holds at most 255 payload words (the
// header's top byte), the wait between steps is 0 or 1 cycle, and an active walk has counted no more
// nodes than its limit. Anything else walks garbage for a long time.
bool plausible_walk(const GpuLinkedListWalk& l) {
    if (l.phase >= 4 || l.node_words > 0xFFu || l.words_done > l.node_words || l.wait > 1) return false;
    if (l.active > 1 || l.emit > 1 || l.aborted > 1) return false;
    if (l.active && (l.max_nodes > DMA_LL_NODE_LIMIT || l.nodes > l.max_nodes || l.phase == 0)) return false;
    return true;
}

}  // namespace

extern "C" {

uint32_t dma_snapshot_bytes(void) {
    PstWriter sizing{nullptr, nullptr, 0};
    emit(&sizing, d);
    return (uint32_t)sizing.size;
}

void dma_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    PstWriter w{buffer, buffer + DMA_SNAPSHOT_BYTES, 0};
    emit(&w, d);
}

int dma_snapshot_read(const uint8_t* buffer, uint32_t length) {
    if (!buffer || length != DMA_SNAPSHOT_BYTES) return 0;
    // The whole section is parsed and checked before any of it is applied.
    DmaState staged = d;
    PstWriter r{const_cast<uint8_t*>(buffer), const_cast<uint8_t*>(buffer) + length, 0};
    if (!parse(&r, staged)) return 0;
    // Every walk the controller starts has the fixed node limit; a larger one would let a looping
    // list hold the CPU for ever.
    if (!plausible_walk(staged.gpu_linked_list)) return 0;
    for (const DmaAsyncTransfer* t : {&staged.mdec_async[0], &staged.mdec_async[1], &staged.cdrom_async})
        if (!plausible_transfer(*t)) return 0;
    for (const auto& c : staged.delayed_complete)
        if (c.pending > 1 || c.words > DMA_MAX_TRANSFER_WORDS) return 0;
    // The CD-ROM record's start address is used as an offset into RAM when its transfer ends.
    const uint32_t cd_start = staged.cdrom_async.start_addr;
    if ((cd_start & 3) || cd_start >= g_psx_ram_size) return 0;
    const bool was_active = d.gpu_linked_list.active != 0;
    d = staged;
    if (was_active) gpu_ws_end_linked_list();
    if (d.gpu_linked_list.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(d.gpu_linked_list.start_addr);
        gpu_ws_restore_linked_list_rank(d.gpu_linked_list.ot_rank);
    }
    return 1;
}

}  // extern "C"
