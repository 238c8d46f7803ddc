// DMA controller registers, starts, completions and the time-driven channels.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bus/io_decode.h"
#include "core/generated/code_modes_live.h"
#include "gpu/dma/internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/widescreen_hooks.h"

extern "C" uint32_t mdec_dma_input_words_until_change(const uint32_t* words, uint32_t count) __attribute__((weak));

namespace dma_core {

namespace {
DmaDeviceOps linked_ops() {
    DmaDeviceOps o{};
    o.mdec_write_ready = mdec_dma_write_ready;
    o.mdec_read_ready = mdec_dma_read_ready;
    o.mdec_write_word = mdec_dma_write_word;
    o.mdec_write_words = mdec_dma_write_words;
    o.mdec_read_word = mdec_dma_read_word;
    o.mdec_in_start = mdec_debug_dma_in_start;
    o.mdec_in_end = mdec_debug_dma_in_end;
    o.mdec_out_start = mdec_debug_dma_out_start;
    o.mdec_out_end = mdec_debug_dma_out_end;
    o.cdrom_ready = cdrom_dma_ready;
    o.cdrom_read_word = cdrom_dma_read;
    o.cdrom_sector_words = cdrom_dma_sector_word_count;
    o.cdrom_setloc_lba = cdrom_get_setloc_lba;
    o.spu_write = spu_dma_write;
    o.spu_read = spu_dma_read;
    o.mdec_write_words_to_execute = mdec_dma_write_words_to_execute;
    o.mdec_read_words_waiting = mdec_dma_read_words_waiting;
    o.cdrom_words_ready = cdrom_dma_words_ready;
    return o;
}
const DmaDeviceOps s_linked_ops = linked_ops();
}  // namespace

DmaState d;
const DmaDeviceOps* dev = &s_linked_ops;
uint32_t s_dma_ch_initiator_pc[DMA_CHANNELS];

namespace {

constexpr uint32_t kDpcrReset = 0x07654321u;
constexpr uint32_t kDicrWritable = 0x00FF807Fu;
constexpr uint32_t kDicrFlags = 0x7F000000u;
// Channel 6's CHCR keeps only its start (24), trigger (28) and bit 30; it always counts down (bit 1).
constexpr uint32_t kOtcChcrKept = 0x51000000u, kOtcChcrFixed = 0x00000002u;
constexpr uint32_t kMdecOutCostPerWord = 14;
constexpr uint32_t kSpuCostPerWord = 48;
constexpr uint32_t kCdromWindowLo = 0x1C0000, kCdromWindowHi = 0x1FFFFF;
constexpr uint32_t kCdromDelayWord = 0x1F801018u, kComDelayWord = 0x1F801020u;

char reason[160];

// DICR bit 31: forced, or the master enable with a flag whose channel is enabled.
inline bool master_flag(uint32_t dicr) {
    return (dicr & (1u << 15)) || ((dicr & (1u << 23)) && ((dicr >> 24) & (dicr >> 16) & 0x7F));
}

inline bool mdec_in_ready() { return dev->mdec_write_ready && dev->mdec_write_ready() != 0; }
inline bool mdec_out_ready() { return dev->mdec_read_ready && dev->mdec_read_ready() != 0; }
inline bool cdrom_has_data() { return dev->cdrom_ready && dev->cdrom_ready() != 0; }

inline uint32_t step_addr(uint32_t a, uint32_t chcr) { return mask_addr((chcr & 2) ? a - 4 : a + 4); }

// Word count by the length rule.
uint32_t length_rule(int ch) {
    const uint32_t bcr = d.channels[ch].bcr;
    uint32_t bs = bcr & 0xFFFF;
    uint32_t bc = bcr >> 16;
    const uint32_t mode = (d.channels[ch].chcr >> 9) & 3;
    if (ch == DMA_CH_CDROM && bs == 0 && dev->cdrom_sector_words) return dev->cdrom_sector_words();
    if (bs == 0) bs = 0x10000;
    if (bc == 0) bc = 1;
    return mode == 1 ? bs * bc : bs;
}

// The execution context the bus reads while DMA code moves words. Plain enter/leave calls (no
// destructor): the device service may leave a transfer by a non-local jump.
void context_enter(int ch) {
    ++g_dma_exec_depth; psx_modes_live_changed();
    g_dma_cur_ch = ch;
    g_dma_cur_madr = d.channels[ch].madr;
    g_dma_cur_bcr = d.channels[ch].bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[ch];
}

void context_leave() {
    --g_dma_exec_depth; psx_modes_live_changed();
    g_dma_cur_ch = -1;
}

void raise_if_master_rose(bool before) {
    if (!before && master_flag(d.dicr)) gpu_nb::irq_raise(3, (d.dicr >> 24) & 0x7F);
}

void defer_completion(int ch, uint32_t words, uint64_t cycles) {
    DmaDelayedCompletion& c = d.delayed_complete[ch];
    c.pending = 1;
    c.words = words;
    c.cycles_left = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)cycles;
    event(8, (uint32_t)ch, (int32_t)d.channels[ch].chcr);
}

void validate_transfer_length(int ch, uint32_t words) {
    if (words <= DMA_MAX_TRANSFER_WORDS) return;
    const DmaChannelRegs& r = d.channels[ch];
    std::snprintf(reason, sizeof(reason), "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                  ch, words, r.madr, r.bcr, r.chcr);
    gpu_nb::fatal(reason);
}

void run_gpu_block(int ch) {
    DmaChannelRegs& r = d.channels[ch];
    const uint32_t mode = (r.chcr >> 9) & 3;
    uint32_t a = mask_addr(r.madr);
    uint32_t words = 0;
    if (r.chcr & 1) {
        if (mode == 1) {
            words = (r.bcr & 0xFFFF) * (r.bcr >> 16);
        } else {
            words = r.bcr & 0xFFFF;
            if (words == 0) words = 0x10000;
        }
        for (uint32_t i = 0; i < words; ++i) {
            g_dma_cur_madr = a;
            const uint32_t w = ram_read(a);
            gpu_set_gp0_source(a);
            gpu_write_gp0(w);
            a = step_addr(a, r.chcr);
        }
    } else if (mode == 1) {
        words = (r.bcr & 0xFFFF) * (r.bcr >> 16);
        for (uint32_t i = 0; i < words; ++i) {
            g_dma_cur_madr = a;
            ram_write(a, gpu_read_gpuread());
            a = step_addr(a, r.chcr);
        }
    }
    if (words == 0) {
        complete_transfer(ch);
        return;
    }
    r.madr = a;
    if (render_pass_active())
        complete_transfer(ch);
    else
        defer_completion(ch, words, words);
}

void run_spu(int ch) {
    DmaChannelRegs& r = d.channels[ch];
    const uint32_t words = length_rule(ch);
    uint32_t a = mask_addr(r.madr);
    const uint32_t start = a;
    const bool to_device = r.chcr & 1;
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (to_device) {
            const uint32_t w = ram_read(a);
            if (dev->spu_write) dev->spu_write(w);
        } else {
            ram_write(a, dev->spu_read ? dev->spu_read() : 0);
        }
        a = step_addr(a, r.chcr);
    }
    if (audio_trace_event) audio_trace_event(to_device ? 8 : 11, words, start);
    r.madr = a;
    if (words == 0 || render_pass_active())
        complete_transfer(ch);
    else
        defer_completion(ch, words, (uint64_t)words * kSpuCostPerWord);
}

void run_pio(int ch) {
    DmaChannelRegs& r = d.channels[ch];
    const uint32_t words = length_rule(ch);
    uint32_t a = mask_addr(r.madr);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (r.chcr & 1)
            (void)ram_read(a);
        else
            ram_write(a, 0);
        a = step_addr(a, r.chcr);
    }
    r.madr = a;
    complete_transfer(ch);
}

void run_otc(int ch) {
    DmaChannelRegs& r = d.channels[ch];
    uint32_t n = r.bcr & 0xFFFF;
    if (n == 0) n = 0x10000;
    uint32_t a = mask_addr(r.madr);
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t below = mask_addr(a - 4);
        g_dma_cur_madr = a;
        ram_write(a, (a - 4) & 0xFFFFFC);
        a = below;
    }
    g_dma_cur_madr = a;
    ram_write(a, 0xFFFFFF);
    complete_transfer(ch);
}

// A transfer in sync mode 0 started with its trigger bit runs at once, whether the decoder asks for
// words or not (an idle decoder's output reads as 0), and ends after its words and a fixed cost.
constexpr uint32_t kMdecManualCost = 34;

void run_mdec_manual(int ch) {
    DmaChannelRegs& r = d.channels[ch];
    const uint32_t words = length_rule(ch);
    uint32_t a = mask_addr(r.madr);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (ch == DMA_CH_MDEC_IN) {
            if (r.chcr & 1) {
                if (dev->mdec_write_word) dev->mdec_write_word(ram_read(a));
            }
        } else if (!(r.chcr & 1)) {
            ram_write(a, dev->mdec_read_word ? dev->mdec_read_word() : 0);
        }
        a = step_addr(a, r.chcr);
    }
    r.madr = a;
    if (render_pass_active())
        complete_transfer(ch);
    else
        defer_completion(ch, words, uint64_t(words) + kMdecManualCost);
}

void start_mdec(int ch, bool triggered) {
    if (triggered && ((d.channels[ch].chcr >> 9) & 3) == 0) {
        run_mdec_manual(ch);
        return;
    }
    DmaAsyncTransfer& t = d.mdec_async[ch];
    if (t.active) return;
    t = DmaAsyncTransfer{};
    t.active = 1;
    t.total_words = t.remaining_words = length_rule(ch);
    const uint32_t a = mask_addr(d.channels[ch].madr);
    if (ch == DMA_CH_MDEC_IN) {
        if (dev->mdec_in_start) dev->mdec_in_start(a);
    } else if (dev->mdec_out_start) {
        dev->mdec_out_start(a);
    }
    t.started = 1;
}

// `triggered`: CHCR's start bit came with the trigger bit. In sync mode 0 such a transfer runs at once
// whether the drive has data or not (the record's `started` keeps that); any other waits for the data.
void start_cdrom(int ch, bool triggered) {
    DmaChannelRegs& r = d.channels[ch];
    if (r.chcr & 1) {
        r.chcr &= ~(kChcrBusy | kChcrTrigger);
        return;
    }
    DmaAsyncTransfer& t = d.cdrom_async;
    if (t.active) return;
    const uint32_t words = length_rule(ch);
    t = DmaAsyncTransfer{};
    t.active = 1;
    t.started = triggered && ((r.chcr >> 9) & 3) == 0 ? 1 : 0;
    t.total_words = t.remaining_words = words;
    t.start_addr = mask_addr(r.madr);
    cdrom_history_open(t.start_addr, words);
    if (words == 0) {
        cdrom_history_close(true, t.start_addr);
        t = DmaAsyncTransfer{};
        d.delayed_complete[ch] = DmaDelayedCompletion{};
        complete_transfer(ch);
    }
}

void try_execute(int ch) {
    DmaChannelRegs& r = d.channels[ch];
    if (!(r.chcr & kChcrBusy) || !channel_enabled(ch)) return;
    // Channel 6 runs only in the mode that waits for the trigger.
    if (ch == DMA_CH_OTC && !(r.chcr & kChcrTrigger)) return;
    const bool triggered = (r.chcr & kChcrTrigger) != 0;
    r.chcr &= ~kChcrTrigger;
    const uint32_t mode = (r.chcr >> 9) & 3;
    const bool linked_list = ch == DMA_CH_GPU && mode == 2;
    const uint32_t words = length_rule(ch);  // a list walk records its block size field too
    trace_start(ch, words);
    event(5, (uint32_t)ch, (int32_t)r.chcr);
    event(9, (uint32_t)ch + 1, (int32_t)words);

    if (!linked_list && (mode == 1 || (ch == DMA_CH_CDROM && (r.bcr & 0xFFFF) == 0)))
        validate_transfer_length(ch, words);

    s_dma_ch_initiator_pc[ch] = last_store_pc();
    context_enter(ch);
    if (linked_list) {
        if (r.chcr & 1)
            gpu_ll_begin(r.madr);
        else
            complete_transfer(ch);
        context_leave();
        return;
    }
    switch (ch) {
        case DMA_CH_MDEC_IN:
        case DMA_CH_MDEC_OUT: start_mdec(ch, triggered); break;
        case DMA_CH_GPU: run_gpu_block(ch); break;
        case DMA_CH_CDROM: start_cdrom(ch, triggered); break;
        case DMA_CH_SPU: run_spu(ch); break;
        case DMA_CH_PIO: run_pio(ch); break;
        default: run_otc(ch); break;
    }
    context_leave();
}

bool channel_in_flight(int ch) {
    if (d.delayed_complete[ch].pending) return true;
    if (ch == DMA_CH_MDEC_IN || ch == DMA_CH_MDEC_OUT) return d.mdec_async[ch].active != 0;
    if (ch == DMA_CH_CDROM) return d.cdrom_async.active != 0;
    if (ch == DMA_CH_GPU) return d.gpu_linked_list.active != 0;
    return false;
}

// Programs often set CHCR's start bit before they enable the channel in DPCR: the transfer waits and
// starts on the enable. A transfer already under way (paused by a disable) resumes instead.
void start_newly_enabled(uint32_t dpcr_before) {
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        const uint32_t bit = 1u << (4 * ch + 3);
        if ((dpcr_before & bit) || !(d.dpcr & bit)) continue;
        if ((d.channels[ch].chcr & kChcrBusy) && !channel_in_flight(ch)) try_execute(ch);
    }
}

void cancel_async_transfer(int ch) {
    if (ch == DMA_CH_MDEC_IN || ch == DMA_CH_MDEC_OUT) {
        d.mdec_async[ch] = DmaAsyncTransfer{};
    } else if (ch == DMA_CH_CDROM) {
        if (d.cdrom_async.active) cdrom_history_close(false, mask_addr(d.channels[ch].madr));
        d.cdrom_async = DmaAsyncTransfer{};
    } else if (ch == DMA_CH_GPU && d.gpu_linked_list.active) {
        gpu_ll_cancel_from_chcr();
    }
    d.delayed_complete[ch] = DmaDelayedCompletion{};
}

void finish_async_mdec_transfer(int ch, uint32_t addr, uint32_t total) {
    if (ch == DMA_CH_MDEC_IN) {
        if (dev->mdec_in_end) dev->mdec_in_end(addr, total);
    } else if (dev->mdec_out_end) {
        dev->mdec_out_end(addr, total);
    }
    d.mdec_async[ch] = DmaAsyncTransfer{};
    d.delayed_complete[ch] = DmaDelayedCompletion{};
    complete_transfer(ch);
}

// A transfer that advances with time: an MDEC or CD-ROM transfer, a linked-list walk or a completion
// that is still to be signalled.
bool anything_in_flight() {
    if (d.mdec_async[0].active || d.mdec_async[1].active || d.cdrom_async.active || d.gpu_linked_list.active)
        return true;
    for (const DmaDelayedCompletion& c : d.delayed_complete)
        if (c.pending) return true;
    return false;
}

inline uint32_t sat_add(uint32_t a, uint32_t b) { return a + b < a ? 0xFFFFFFFFu : a + b; }

void advance_mdec_channel(int ch, uint32_t cycles) {
    DmaAsyncTransfer& t = d.mdec_async[ch];
    DmaChannelRegs& r = d.channels[ch];
    if (!t.active || !(r.chcr & kChcrBusy) || !channel_enabled(ch)) return;
    const bool wrong_dir = (ch == DMA_CH_MDEC_IN) ? !(r.chcr & 1) : (r.chcr & 1);
    if (wrong_dir) {
        finish_async_mdec_transfer(ch, mask_addr(r.madr), t.total_words);
        return;
    }
    const bool ready = ch == DMA_CH_MDEC_IN ? mdec_in_ready() : mdec_out_ready();
    if (!ready) return;
    const uint32_t cost = ch == DMA_CH_MDEC_IN ? 1 : kMdecOutCostPerWord;
    t.cycles_accum = sat_add(t.cycles_accum, cycles);
    if (t.cycles_accum < cost) return;
    uint32_t budget = t.cycles_accum / cost;
    uint32_t a = mask_addr(r.madr);
    uint32_t moved = 0;
    if (ch == DMA_CH_MDEC_OUT) {
        context_enter(ch);
        while (t.remaining_words > 0 && moved < budget && mdec_out_ready()) {
            g_dma_cur_madr = a;
            ram_write(a, dev->mdec_read_word ? dev->mdec_read_word() : 0);
            a = step_addr(a, r.chcr);
            --t.remaining_words;
            ++moved;
        }
        context_leave();
    } else if (r.chcr & 2) {
        while (t.remaining_words > 0 && moved < budget && mdec_in_ready()) {
            if (dev->mdec_write_word) dev->mdec_write_word(ram_read(a));
            a = step_addr(a, r.chcr);
            --t.remaining_words;
            ++moved;
        }
    } else {
        while (t.remaining_words > 0 && moved < budget && mdec_in_ready() && ram_size() - a >= 4 &&
               dev->mdec_write_words) {
            uint32_t n = t.remaining_words;
            if (budget - moved < n) n = budget - moved;
            if ((ram_size() - a) / 4 < n) n = (ram_size() - a) / 4;
            const uint32_t taken = dev->mdec_write_words(reinterpret_cast<const uint32_t*>(g_psx_ram + a), n);
            if (taken == 0) break;
            a = mask_addr(a + 4 * taken);
            t.remaining_words -= taken;
            moved += taken;
        }
    }
    if (moved == 0) return;
    t.cycles_accum -= moved * cost;
    r.madr = a;
    if (t.remaining_words == 0) finish_async_mdec_transfer(ch, a, t.total_words);
}

inline bool in_cdrom_window(uint32_t a) {
    const uint32_t p = a & ram_mask() & 0x7FFFFF;
    return p >= kCdromWindowLo && p <= kCdromWindowHi;
}

// Cycles one word takes from the drive's data port once a transfer has outrun the drive's data: the
// bus access the CD delay word (0x1F801018) sets, once per bus unit of the word (four bytes on the
// drive's 8-bit bus; two with its 16-bit bit, one with wide DMA). An access takes its read delay
// (or the DMA override) plus two cycles, the recovery and floating periods of COM_DELAY (0x1F801020)
// when the delay word asks for them, and no less than the strobe delay plus two with pre-strobe.
uint32_t cdrom_bus_word_cycles() {
    const uint32_t delay = io_memory_control_word(kCdromDelayWord);
    const uint32_t com = io_memory_control_word(kComDelayWord);
    uint32_t access = ((delay & (1u << 29)) ? delay >> 24 : delay >> 4) & 0xF;
    access += 2;
    const uint32_t recovery = com & 0xF, floating = (com >> 8) & 0xF, strobe = ((com >> 12) & 0xF) + 2;
    if ((delay & (1u << 8)) && recovery > 1) access += recovery - 1;
    if (delay & (1u << 10)) access += floating;
    if ((delay & (1u << 11)) && access < strobe) access = strobe;
    const uint32_t units = (delay & (1u << 30)) ? 1 : ((delay & (1u << 12)) ? 2 : 4);
    return access * units;
}

void advance_cdrom(uint32_t cycles) {
    DmaAsyncTransfer& t = d.cdrom_async;
    DmaChannelRegs& r = d.channels[DMA_CH_CDROM];
    if (!t.active || !(r.chcr & kChcrBusy) || (r.chcr & 1) || !channel_enabled(DMA_CH_CDROM)) return;
    // Waiting for data, a transfer earns no credit; a triggered one runs on past the data.
    const bool runs_dry = t.started != 0;
    if (!runs_dry && !cdrom_has_data()) return;
    t.cycles_accum = sat_add(t.cycles_accum, cycles);
    const uint32_t dry_cost = runs_dry ? cdrom_bus_word_cycles() : 0;
    context_enter(DMA_CH_CDROM);
    uint32_t a = mask_addr(r.madr);
    if (t.remaining_words == t.total_words && !in_cdrom_window(r.madr) && overlay_capture_before_dma) {
        const uint64_t len = (uint64_t)t.total_words * 4;
        const uint32_t room = ram_size() - a;
        overlay_capture_before_dma(a, len < room ? (uint32_t)len : room);
    }
    uint32_t moved = 0, spent = 0;
    while (t.remaining_words > 0) {
        uint32_t cost = 1;
        if (!cdrom_has_data()) {
            if (!runs_dry) break;
            cost = dry_cost;
        }
        if (t.cycles_accum - spent < cost) break;
        const uint32_t w = dev->cdrom_read_word ? dev->cdrom_read_word() : 0;
        g_dma_cur_madr = a;
        ram_write(a, w);
        cdrom_history_word(w);
        if (dirty_ram_mark_executable_range) dirty_ram_mark_executable_range(a, 4);
        a = step_addr(a, r.chcr);
        --t.remaining_words;
        ++moved;
        spent += cost;
    }
    t.cycles_accum -= spent;
    r.madr = a;
    context_leave();
    if (t.remaining_words != 0) {
        // A drained buffer takes the sector waiting for it now, as the next word would.
        if (moved) (void)cdrom_has_data();
        return;
    }
    cdrom_history_close(true, a);
    if (!(r.chcr & 2) && t.total_words != 0 && !in_cdrom_window(t.start_addr)) {
        const uint64_t len64 = (uint64_t)t.total_words * 4;
        const uint32_t room = ram_size() - t.start_addr;
        const uint32_t len = len64 < room ? (uint32_t)len64 : room;
        const int32_t lba = dev->cdrom_setloc_lba ? dev->cdrom_setloc_lba() : -1;
        if (lba >= 0) cd_dma_log_add(lba, t.start_addr, len);
        if (overlay_capture_on_dma && g_psx_ram)
            overlay_capture_on_dma(t.start_addr, len, g_psx_ram + t.start_addr);
    }
    const uint32_t keep_start = t.start_addr;
    t = DmaAsyncTransfer{};
    t.start_addr = keep_start;
    d.delayed_complete[DMA_CH_CDROM] = DmaDelayedCompletion{};
    complete_transfer(DMA_CH_CDROM);
}

inline uint32_t left_after_credit(const DmaAsyncTransfer& t) {
    return t.remaining_words > t.cycles_accum ? t.remaining_words - t.cycles_accum : 0;
}

// The MDEC channels between readiness changes. Each cycle the input channel moves a word while the
// decoder takes input (credit left from a longer step moves at once), and the output channel moves
// a word each 14th cycle while output waits; the decoder takes input exactly while no output waits,
// so one channel moves and the other stands. A step that ends before the word completing a command
// (its decode fills the output), the word draining the output or the transfer's last word moves
// the words single cycles would: the horizon is the cycle that moves that word, which the service
// then steps alone.
uint32_t mdec_in_horizon(const DmaAsyncTransfer& t) {
    if (!dev->mdec_write_words_to_execute) return 1;
    // The linked decoder reads ahead in the words still to come, to the one that finishes a
    // macroblock (which may give channel 1 output); a decoder without that is asked alone.
    const DmaChannelRegs& r = d.channels[DMA_CH_MDEC_IN];
    const uint32_t a = mask_addr(r.madr);
    uint32_t words;
    if (mdec_dma_input_words_until_change && dev->mdec_write_words == mdec_dma_write_words && !(r.chcr & 2) &&
        a < ram_size() && ram_size() - a >= 4 && t.remaining_words)
        words = mdec_dma_input_words_until_change(reinterpret_cast<const uint32_t*>(g_psx_ram + a),
                                                  std::min(t.remaining_words, (ram_size() - a) / 4));
    else
        words = dev->mdec_write_words_to_execute();
    if (words == 0) return 1;
    if (t.remaining_words < words) words = t.remaining_words;
    return words > t.cycles_accum ? words - t.cycles_accum : 1;
}

uint32_t mdec_out_horizon(const DmaAsyncTransfer& t) {
    if (!dev->mdec_read_words_waiting)
        return t.cycles_accum < kMdecOutCostPerWord ? kMdecOutCostPerWord - t.cycles_accum : 1;
    uint32_t words = dev->mdec_read_words_waiting();
    if (words == 0) return 1;
    if (t.remaining_words < words) words = t.remaining_words;
    const uint64_t cycles = (uint64_t)words * kMdecOutCostPerWord;
    if (cycles <= t.cycles_accum) return 1;
    const uint64_t left = cycles - t.cycles_accum;
    return left > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)left;
}

// Channel 3 moves a word a cycle while the drive has data, and the drive's readiness changes only at
// its own events and at the word that drains its buffer: the horizon is the cycle that moves that
// word or the transfer's last, counting leftover credit. Past the data a triggered transfer moves a
// word each bus access: the horizon is the next such word, so that a sector the drive brings in
// meanwhile reaches the words after it, as single cycles would have it.
uint32_t cdrom_horizon(const DmaAsyncTransfer& t) {
    uint32_t words = 0;
    if (dev->cdrom_words_ready) words = dev->cdrom_words_ready();
    else if (cdrom_has_data()) return 1;
    if (words == 0) {
        if (!t.started) return 0xFFFFFFFFu;
        const uint32_t cost = cdrom_bus_word_cycles();
        return cost > t.cycles_accum ? cost - t.cycles_accum : 1;
    }
    if (t.remaining_words < words) words = t.remaining_words;
    return words > t.cycles_accum ? words - t.cycles_accum : 1;
}

// Shared by the two interrupt horizons; `deliverable` keeps only channels whose flag would be set.
uint32_t cycles_to_irq(uint32_t irq_mask, bool deliverable) {
    if (!(irq_mask & (1u << 3))) return 0xFFFFFFFFu;
    auto counts = [&](int ch) { return !deliverable || ((d.dicr >> 23) & 1 && (d.dicr >> (16 + ch)) & 1); };
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&](uint32_t v) {
        if (v < best) best = v;
    };
    for (int ch = 0; ch < 2; ++ch)
        if (counts(ch) && d.mdec_async[ch].active && d.mdec_async[ch].remaining_words)
            take(left_after_credit(d.mdec_async[ch]));
    if (counts(DMA_CH_CDROM) && d.cdrom_async.active && d.cdrom_async.remaining_words)
        take(left_after_credit(d.cdrom_async));
    if (counts(DMA_CH_GPU) && d.gpu_linked_list.active) take(walk_cycles_ahead(d.gpu_linked_list, kWalkHorizonCap));
    for (int ch = 0; ch < DMA_CHANNELS; ++ch)
        if (counts(ch) && d.delayed_complete[ch].pending) take(d.delayed_complete[ch].cycles_left);
    return best;
}

}  // namespace

uint32_t dicr_read_value() { return (d.dicr & 0x7FFFFFFFu) | (master_flag(d.dicr) ? 0x80000000u : 0); }

void complete_transfer(int ch) {
    const uint32_t dicr_before = dicr_read_value();
    const uint32_t istat_before = istat();
    DmaChannelRegs& r = d.channels[ch];
    r.chcr &= 0xEEFFFFFFu;
    // The channel's enable alone sets its flag; the master enable only decides bit 31.
    if (d.dicr & (1u << (16 + ch))) {
        const bool before = master_flag(d.dicr);
        d.dicr |= 1u << (24 + ch);
        raise_if_master_rose(before);
    }
    trace_complete(ch, dicr_before, istat_before);
    event(6, (uint32_t)ch, (int32_t)r.chcr);
    event(10, (uint32_t)ch + 1, (int32_t)r.chcr);
}

}  // namespace dma_core

using namespace dma_core;

extern "C" {

int32_t g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;

DmaDeviceOps dma_linked_device_ops(void) { return s_linked_ops; }

void dma_set_device_ops(const DmaDeviceOps* ops) { dev = ops ? ops : &s_linked_ops; }

void dma_init(void) {
    std::memset(&d, 0, sizeof(d));
    d.dpcr = kDpcrReset;
    d.dicr = 0;
    diag_reset();
}

uint32_t dma_read(uint32_t address) {
    if (address == 0x1F8010F0u) return d.dpcr;
    if (address == 0x1F8010F4u) return dicr_read_value();
    if (address >= 0x1F801080u && address < 0x1F8010F0u && (address & 3) == 0) {
        const int ch = (int)((address - 0x1F801080u) / 16);
        switch (address & 0xF) {
            case 0x0: return d.channels[ch].madr;
            case 0x4: return d.channels[ch].bcr;
            case 0x8:
                if (ch == DMA_CH_GPU) ot_stats_chcr_read();
                if (ch == DMA_CH_OTC) return (d.channels[ch].chcr & kOtcChcrKept) | kOtcChcrFixed;
                return d.channels[ch].chcr;
            default: return 0;
        }
    }
    ++g_io_openbus_reads;
    return 0;
}

void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    if (address == 0x1F8010F0u) {
        const uint32_t before = d.dpcr;
        d.dpcr = (d.dpcr & ~mask) | (value & mask);
        start_newly_enabled(before);
        return;
    }
    if (address == 0x1F8010F4u) {
        const uint32_t dicr_before = dicr_read_value();
        const uint32_t istat_before = istat();
        const uint32_t m = mask & kDicrWritable;
        const uint32_t ack = value & mask;
        const bool before = master_flag(d.dicr);
        uint32_t nv = (d.dicr & ~m) | (value & m);
        nv &= ~(ack & kDicrFlags);
        d.dicr = nv;
        if (!before && master_flag(nv)) gpu_nb::irq_raise(3, (nv >> 24) & 0x7F);
        trace_dicr_write(value, mask, dicr_before, istat_before);
        return;
    }
    if (address < 0x1F801080u || address >= 0x1F8010F0u || (address & 3) != 0) {
        ++g_io_openbus_writes;
        return;
    }
    const int ch = (int)((address - 0x1F801080u) / 16);
    DmaChannelRegs& r = d.channels[ch];
    switch (address & 0xF) {
        case 0x0: r.madr = (r.madr & ~mask) | (value & mask); break;
        case 0x4: r.bcr = (r.bcr & ~mask) | (value & mask); break;
        case 0x8:
            r.chcr = (r.chcr & ~mask) | (value & mask);
            if (ch == DMA_CH_OTC) r.chcr = (r.chcr & kOtcChcrKept) | kOtcChcrFixed;
            if (mask & kChcrBusy) {
                if (value & kChcrBusy)
                    try_execute(ch);
                else
                    cancel_async_transfer(ch);
            }
            break;
        default: break;
    }
}

void dma_advance(uint32_t cycles) {
    if (cycles == 0) return;
    if (!anything_in_flight()) {  // the common case between transfers, at every device step
        g_dma_cur_ch = -1;
        return;
    }
    ++g_dma_exec_depth; psx_modes_live_changed();
    advance_mdec_channel(DMA_CH_MDEC_IN, cycles);
    advance_mdec_channel(DMA_CH_MDEC_OUT, cycles);
    if (d.gpu_linked_list.active && (d.channels[DMA_CH_GPU].chcr & kChcrBusy) && channel_enabled(DMA_CH_GPU)) {
        g_dma_cur_ch = DMA_CH_GPU;
        g_dma_cur_madr = d.gpu_linked_list.node_addr;
        g_dma_cur_bcr = d.channels[DMA_CH_GPU].bcr;
        g_dma_initiator_pc = s_dma_ch_initiator_pc[DMA_CH_GPU];
        dma_gpu_ll_advance(&d.gpu_linked_list, cycles, &gpu_ll_ops, nullptr);
    }
    advance_cdrom(cycles);
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        DmaDelayedCompletion& c = d.delayed_complete[ch];
        if (!c.pending) continue;
        if (c.cycles_left <= cycles) {
            c = DmaDelayedCompletion{};
            complete_transfer(ch);
        } else {
            c.cycles_left -= cycles;
        }
    }
    g_dma_cur_ch = -1;
    --g_dma_exec_depth; psx_modes_live_changed();
}

uint32_t dma_cycles_to_irq(uint32_t irq_mask) { return cycles_to_irq(irq_mask, false); }
uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask) { return cycles_to_irq(irq_mask, true); }

uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&](uint32_t v) {
        if (v < best) best = v;
    };
    const DmaAsyncTransfer& in = d.mdec_async[0];
    if (in.active && in.remaining_words && (d.channels[0].chcr & kChcrBusy) && channel_enabled(0)) {
        if (!(d.channels[0].chcr & 1)) return 1;
        if (mdec_in_ready()) take(mdec_in_horizon(in));
    }
    const DmaAsyncTransfer& out = d.mdec_async[1];
    if (out.active && out.remaining_words && (d.channels[1].chcr & kChcrBusy) && channel_enabled(1)) {
        if (d.channels[1].chcr & 1) return 1;
        if (mdec_out_ready()) take(mdec_out_horizon(out));
    }
    const DmaAsyncTransfer& cd = d.cdrom_async;
    if (cd.active && cd.remaining_words && (d.channels[3].chcr & kChcrBusy) && channel_enabled(3)) {
        if (d.channels[3].chcr & 1) return 1;
        take(cdrom_horizon(cd));
    }
    if (d.gpu_linked_list.active && (d.channels[2].chcr & kChcrBusy) && channel_enabled(2))
        take(walk_cycles_ahead_held(d.gpu_linked_list, kWalkHorizonCap));
    for (const auto& c : d.delayed_complete)
        if (c.pending) take(c.cycles_left);
    return best;
}

uint32_t dma_get_dicr(void) { return dicr_read_value(); }
uint32_t dma_get_dpcr(void) { return d.dpcr; }
bool dma_gpu_linked_list_active(void) { return d.gpu_linked_list.active != 0; }
bool dma_spu_transfer_active(void) { return d.delayed_complete[DMA_CH_SPU].pending != 0; }

bool dma_cdrom_transfer_active(void) {
    return d.cdrom_async.active && (d.channels[3].chcr & kChcrBusy) && channel_enabled(3) && !(d.channels[3].chcr & 1);
}

int dma_host_cdrom_write(uint32_t guest_addr, const void* data, uint32_t length, int32_t tag) {
    if ((guest_addr & 3) || (length & 3) || (!data && length > 0)) return 0;
    const uint32_t a = mask_addr(guest_addr);
    const bool possible = a < ram_size() && length <= ram_size() - a;
    if (!possible) return 0;
    if (length == 0) return 1;
    const int32_t saved_depth = g_dma_exec_depth, saved_ch = g_dma_cur_ch;
    const uint32_t saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr;
    ++g_dma_exec_depth; psx_modes_live_changed();
    g_dma_cur_ch = DMA_CH_CDROM;
    g_dma_cur_bcr = length / 4;
    const bool outside = !in_cdrom_window(guest_addr);
    if (outside && overlay_capture_before_dma) overlay_capture_before_dma(a, length);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; i += 4) {
        const uint32_t w = (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 |
                           (uint32_t)bytes[i + 3] << 24;
        g_dma_cur_madr = a + i;
        ram_write(a + i, w);
    }
    if (dirty_ram_mark_executable_range) dirty_ram_mark_executable_range(a, length);
    if (outside) {
        if (tag >= 0) cd_dma_log_add(tag, a, length);
        if (overlay_capture_on_dma && g_psx_ram) overlay_capture_on_dma(a, length, g_psx_ram + a);
    }
    g_dma_exec_depth = saved_depth; psx_modes_live_changed();
    g_dma_cur_ch = saved_ch;
    g_dma_cur_madr = saved_madr;
    g_dma_cur_bcr = saved_bcr;
    return 1;
}

}  // extern "C"
