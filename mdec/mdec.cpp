// The MDEC decoder. Decoding is immediate: when the last parameter of a decode command arrives, the
// whole run-length coded input becomes pixels in the output buffer at once, and the guest then
// drains it through the data port or DMA channel 1 while further input waits.
#include "mdec/mdec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mdec/internal.h"
#include "core/timing/clock.h"
#include "core/device_service.h"

using namespace mdec_internal;
using mdec_kernels::ScaleTable;

namespace mdec_internal {
MdecState mdec;
int64_t mdec_last_color_decode_cycle = kNeverDecoded;

namespace {
template <typename T>
bool grow(T*& buf, uint32_t& cap, uint32_t need, uint32_t first) {
    if (need <= cap && buf) return true;
    uint64_t c = cap ? cap : first;
    while (c < need) c *= 2;
    if (c > 0xFFFFFFFFu) return false;
    T* p = static_cast<T*>(std::realloc(buf, size_t(c) * sizeof(T)));
    if (!p) return false;
    buf = p;
    cap = uint32_t(c);
    return true;
}
}  // namespace

namespace {
constexpr uint16_t kEndOfBlock = 0xFE00;

// Zigzag position to block index: the JPEG order with rows and columns exchanged.
constexpr uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

inline int32_t signed10(uint16_t h) { return int32_t(uint32_t(h) << 22) >> 22; }
inline int16_t clamp_coefficient(int32_t v) { return int16_t(v < -16384 ? -16384 : v > 16383 ? 16383 : v); }
inline int32_t round_toward_zero(int32_t v) { return v < 0 ? 8 : v > 0 ? -8 : 0; }
}  // namespace

bool rle_decode_block(const uint16_t* in, uint32_t n, uint32_t& pos_io, const uint8_t* quant, int16_t block[64],
                      bool& has_ac) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    uint32_t pos = pos_io;
    bool ac = false;
    while (pos < n && in[pos] == kEndOfBlock) ++pos;  // padding
    if (pos >= n) {
        pos_io = pos;
        has_ac = false;
        return false;
    }
    const uint16_t dc = in[pos++];
    const int32_t q = dc >> 10, v = signed10(dc);
    const int32_t e = quant[0];
    // A quantiser scale of 0 is the console's unquantised mode: every value, the DC too, is taken
    // twice as it stands and lands at its own index rather than its zigzag position.
    const bool plain = q == 0;
    block[0] = clamp_coefficient(e && !plain ? v * e * 16 + round_toward_zero(v) : v * 32);
    int32_t k = 0;
    while (pos < n) {
        const uint16_t h = in[pos++];
        if (h == kEndOfBlock) break;
        k += (h >> 10) + 1;
        if (k > 63) break;
        const int32_t a = signed10(h), m = quant[k] * q;
        const int16_t c = clamp_coefficient(m ? int32_t(uint32_t((a * m) & ~7) * 2u) + round_toward_zero(a) : a * 32);
        block[plain ? (k % 8) * 8 + k / 8 : zigzag_to_linear[k]] = c;  // blocks are stored transposed
        ac |= c != 0;
        if (k == 63) break;
    }
    pos_io = pos;
    has_ac = ac;
    return true;
}

bool grow_input(uint32_t need) { return grow(mdec.in, mdec.in_cap, need, 256); }
bool grow_output(uint32_t need) { return grow(mdec.out, mdec.out_cap, need, 4096); }

}  // namespace mdec_internal

extern "C" {
uint32_t g_mdec_decode_count = 0;
}

namespace {

constexpr uint64_t kCyclesPerTenMs = 338688;
constexpr uint64_t kCyclesFiveMs = 169344;
void end_command() {
    mdec.expected = mdec.received = 0;
    mdec.busy = 0;
}

// One block from the input at `pos` through its IDCT. False when no input is left.
bool decode_block(uint32_t& pos, const uint8_t* quant, int16_t block[64]) {
    if (pos < mdec.received) ++mdec.blocks_decoded;
    bool ac = false;
    if (!rle_decode_block(mdec.in, mdec.received, pos, quant, block, ac)) return false;
    if (ac) mdec_kernels::idct_vector(block, mdec.scale);
    else mdec_kernels::idct_dc_only(block, mdec.scale);
    return true;
}

void decode_monochrome() {
    uint32_t pos = 0;
    alignas(16) int16_t block[64];
    while (pos < mdec.received) {
        if (!decode_block(pos, mdec.quant_y, block)) break;
        ++mdec.macroblocks;
        // Depth 1 gives a byte a pixel; depth 0 packs the top four bits of two pixels into a byte,
        // the left pixel in the low nibble.
        const bool packed = mdec.depth == 0;
        const uint32_t bytes = packed ? 32 : 64;
        if (!grow_output(mdec.out_len + bytes)) continue;
        uint8_t* o = mdec.out + mdec.out_len;
        uint8_t px[64];
        for (int i = 0; i < 64; ++i) px[i] = uint8_t(mdec.is_signed ? block[i] : block[i] + 128);
        if (packed)
            for (int i = 0; i < 32; ++i) o[i] = uint8_t((px[2 * i] >> 4) | (px[2 * i + 1] & 0xF0));
        else
            std::memcpy(o, px, 64);
        mdec.out_len += bytes;
    }
    mdec.end_reason = pos < mdec.received ? 4 : 1;
    mdec.consumed = pos;
}

inline uint16_t to15(const uint8_t* rgb, uint16_t flip) {
    auto c5 = [](uint8_t c) { return uint16_t(std::min(31, ((c & 0xFC) + 4) >> 3)); };
    return uint16_t((c5(rgb[0]) | c5(rgb[1]) << 5 | c5(rgb[2]) << 10) ^ flip);
}

void emit_macroblock(const int16_t (*blocks)[64]) {
    const int16_t* cr = blocks[0];
    const int16_t* cb = blocks[1];
    const bool rgb24 = mdec.depth == 2;
    const uint32_t bytes = rgb24 ? 768 : 512;
    if (!grow_output(mdec.out_len + bytes)) return;
    uint8_t* o = mdec.out + mdec.out_len;
    // The 15-bit form converts as unsigned and flips the top bit of each field for signed output.
    const bool convert_signed = rgb24 && mdec.is_signed;
    const uint16_t flip = uint16_t((mdec.is_signed ? 0x4210 : 0) | (mdec.bit15 ? 0x8000 : 0));
    for (int row = 0; row < 16; ++row) {
        int16_t ccb[16], ccr[16];
        const int c0 = (row / 2) * 8;
        for (int col = 0; col < 16; ++col) {
            ccb[col] = cb[c0 + col / 2];
            ccr[col] = cr[c0 + col / 2];
        }
        uint8_t line[48];
        for (int half = 0; half < 2; ++half) {
            const int16_t* y = blocks[2 + (row / 8) * 2 + half] + (row % 8) * 8;
            mdec_kernels::color_row_vector(y, ccb + half * 8, ccr + half * 8, convert_signed, line + half * 24);
        }
        if (rgb24) {
            std::memcpy(o + row * 48, line, 48);
        } else {
            for (int p = 0; p < 16; ++p) {
                const uint16_t w = to15(line + p * 3, flip);
                o[row * 32 + p * 2] = uint8_t(w);
                o[row * 32 + p * 2 + 1] = uint8_t(w >> 8);
            }
        }
    }
    mdec.out_len += bytes;
}

void decode_color() {
    uint32_t pos = 0;
    alignas(16) int16_t blocks[6][64];
    mdec.end_reason = 1;
    while (pos < mdec.received) {
        for (int b = 0; b < 6; ++b) {
            if (!decode_block(pos, b < 2 ? mdec.quant_c : mdec.quant_y, blocks[b])) {
                mdec.end_reason = 2 + uint32_t(b);
                mdec.consumed = pos;
                return;
            }
        }
        emit_macroblock(blocks);
        ++mdec.macroblocks;
    }
    mdec.consumed = pos;
}

void execute_command() {
    switch (mdec.command >> 29) {
        case 1:
            ++g_mdec_decode_count;
            mdec.out_len = mdec.out_pos = 0;
            mdec.macroblocks = mdec.blocks_decoded = mdec.end_reason = mdec.consumed = 0;
            mdec.words_read = mdec.underflows = 0;
            mdec.given = mdec.received;
            if (mdec.depth <= 1) {
                decode_monochrome();
            } else {
                mdec_last_color_decode_cycle = int64_t(psx_get_cycle_count());
                decode_color();
            }
            break;
        case 2:
            // Halfwords arrive low byte first: byte i of the table is byte i of the input.
            for (int i = 0; i < 64; ++i) mdec.quant_y[i] = uint8_t(mdec.in[i / 2] >> ((i & 1) * 8));
            if (mdec.command & 1)
                for (int i = 0; i < 64; ++i) mdec.quant_c[i] = uint8_t(mdec.in[32 + i / 2] >> ((i & 1) * 8));
            else
                std::memcpy(mdec.quant_c, mdec.quant_y, 64);
            break;
        case 3:
            for (int i = 0; i < 64; ++i) mdec.scale.s[(i % 8) * 8 + i / 8] = int16_t(int16_t(mdec.in[i]) >> 3);
            break;
        default: break;
    }
    end_command();
}

bool wants_parameters() { return mdec.busy && mdec.received < mdec.expected; }

void append_halfword(uint16_t h) { mdec.in[mdec.received++] = h; }

void start_command(uint32_t word) {
    mdec.command = word;
    mdec.bit15 = (word >> 25) & 1;
    mdec.is_signed = (word >> 26) & 1;
    mdec.depth = (word >> 27) & 3;
    mdec.block = 4;
    mdec.received = 0;
    mdec.busy = 1;
    switch (word >> 29) {
        case 1: mdec.expected = (word & 0xFFFF) * 2; break;
        case 2: mdec.expected = (word & 1) ? 64 : 32; break;
        case 3: mdec.expected = 64; break;
        default: mdec.expected = 0; break;
    }
    if (mdec.expected == 0 || !grow_input(mdec.expected)) end_command();
}

void write_data(uint32_t word) {
    if (!wants_parameters()) {
        start_command(word);
        return;
    }
    append_halfword(uint16_t(word));
    if (mdec.received < mdec.expected) append_halfword(uint16_t(word >> 16));
    if (mdec.received == mdec.expected) execute_command();
}

bool output_waiting() { return mdec.out_pos < mdec.out_len; }

uint32_t status_word() {
    const bool waiting = output_waiting();
    const bool params = wants_parameters();
    uint32_t s = params ? (((mdec.expected - mdec.received + 1) / 2 - 1) & 0xFFFFu) : 0xFFFFu;
    s |= uint32_t(mdec.block & 7) << 16;
    s |= uint32_t(mdec.bit15) << 23 | uint32_t(mdec.is_signed) << 24 | uint32_t(mdec.depth & 3) << 25;
    if (waiting && mdec.dma_out) s |= 1u << 27;
    if (!waiting && (!mdec.busy || params) && mdec.dma_in) s |= 1u << 28;
    if (mdec.busy) s |= 1u << 29;
    if (waiting || (mdec.busy && !params)) s |= 1u << 30;
    if (!waiting) s |= 1u << 31;
    mdec.last_status = s;
    return s;
}

uint32_t read_output_word() {
    const uint32_t pos = mdec.out_pos, len = mdec.out_len;
    ++mdec.words_read;
    if (pos >= len) {
        ++mdec.underflows;
        mdec.out_len = mdec.out_pos = 0;
        return 0;
    }
    uint32_t w = 0;
    if (len - pos >= 4) {
        std::memcpy(&w, mdec.out + pos, 4);  // little-endian host, as the guest reads it
        mdec.out_pos = pos + 4;
    } else {
        for (uint32_t i = 0; i < len - pos; ++i) w |= uint32_t(mdec.out[pos + i]) << (8 * i);
        mdec.out_pos = len;
    }
    if (mdec.out_pos >= len) mdec.out_len = mdec.out_pos = 0;
    return w;
}

void write_control(uint32_t value) {
    if (value & 0x80000000u) {
        MdecState keep = mdec;
        std::memset(&mdec, 0, sizeof mdec);
        mdec.in = keep.in;
        mdec.in_cap = keep.in_cap;
        mdec.out = keep.out;
        mdec.out_cap = keep.out_cap;
        std::memcpy(mdec.quant_y, keep.quant_y, 64);
        std::memcpy(mdec.quant_c, keep.quant_c, 64);
        mdec.scale = keep.scale;
        mdec.depth = 3;
        mdec.block = 4;
    }
    mdec.dma_in = (value >> 30) & 1;
    mdec.dma_out = (value >> 29) & 1;
}

void power_on() {
    std::free(mdec.in);
    std::free(mdec.out);
    std::memset(&mdec, 0, sizeof mdec);
    mdec_last_color_decode_cycle = kNeverDecoded;
    std::memset(mdec.quant_y, 1, 64);
    std::memset(mdec.quant_c, 1, 64);
    mdec.depth = 3;
    mdec.block = 4;
}

// The decoder answers as after a reset from program start, before the session calls mdec_init.
const bool s_powered_on = (power_on(), true);

}  // namespace

extern "C" {

void mdec_init(void) {
    power_on();
    mdec_kernels::self_check(mdec_kernels::idct_vector, mdec_kernels::color_row_vector);
}

uint32_t mdec_read(uint32_t addr) {
    if ((addr & 7) != 0) return status_word();
    const bool waiting = output_waiting();
    const uint32_t w = read_output_word();
    // The CPU drained the output: channel 0 takes input from the next cycle on, an event the
    // deadline reckoned before this read could not see.
    if (waiting && !output_waiting() && !psx_in_device_service && !g_psx_guest_time_frozen)
        psx_devices_recompute_deadline();
    return w;
}

void mdec_write(uint32_t addr, uint32_t value) {
    if ((addr & 7) == 0) write_data(value);
    else write_control(value);
}

int mdec_dma_write_ready(void) { return !output_waiting() && (!mdec.busy || wants_parameters()) ? 1 : 0; }

void mdec_dma_write_word(uint32_t word) { write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    uint32_t n = 0;
    while (n < count && !output_waiting()) {
        if (!wants_parameters()) {
            start_command(words[n++]);
            continue;
        }
        const uint32_t need_words = (mdec.expected - mdec.received + 1) / 2;
        const uint32_t take = need_words < count - n ? need_words : count - n;
        const uint32_t halfwords = std::min(take * 2, mdec.expected - mdec.received);
        std::memcpy(mdec.in + mdec.received, words + n, size_t(halfwords) * 2);
        mdec.received += halfwords;
        n += take;
        if (mdec.received == mdec.expected) execute_command();
    }
    return n;
}

// Input words the decoder takes before its readiness may change: up to and including the word that
// completes the current command's parameters (its decode may fill the output), or the command word
// itself when none is open. 0 while output waits.
uint32_t mdec_dma_write_words_to_execute(void) {
    if (output_waiting()) return 0;
    return wants_parameters() ? (mdec.expected - mdec.received + 1) / 2 : 1;
}

int mdec_dma_read_ready(void) { return output_waiting() ? 1 : 0; }
// Output words left before the output is drained (a partial last word counts as one).
uint32_t mdec_dma_read_words_waiting(void) { return output_waiting() ? (mdec.out_len - mdec.out_pos + 3) / 4 : 0; }
uint32_t mdec_dma_read_word(void) { return read_output_word(); }

uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count) {
    // Whole words in one copy, then the single reads for a partial last word.
    const uint32_t whole = std::min(count, (mdec.out_len - std::min(mdec.out_pos, mdec.out_len)) / 4);
    if (whole) {
        std::memcpy(destination, mdec.out + mdec.out_pos, size_t(whole) * 4);
        mdec.out_pos += whole * 4;
        mdec.words_read += whole;
        if (mdec.out_pos >= mdec.out_len) mdec.out_len = mdec.out_pos = 0;
    }
    uint32_t n = whole;
    while (n < count && output_waiting()) destination[n++] = read_output_word();
    return n;
}

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

int64_t mdec_color_age_cycles(void) {
    if (mdec_last_color_decode_cycle == kNeverDecoded) return -1;
    const uint64_t now = psx_get_cycle_count();
    if (mdec_last_color_decode_cycle < 0 || now < uint64_t(mdec_last_color_decode_cycle)) return -1;
    return int64_t(now - uint64_t(mdec_last_color_decode_cycle));
}

// Weak so that a presenter test can stand in its own movie clock.
__attribute__((weak)) int mdec_recently_active(int tenths) {
    const int64_t age = mdec_color_age_cycles();
    if (age < 0 || tenths < 0) return 0;
    return uint64_t(age) <= uint64_t(tenths) * kCyclesPerTenMs + kCyclesFiveMs ? 1 : 0;
}

void mdec_debug_get_state(MdecDebugState* o) {
    if (!o) return;
    *o = MdecDebugState{mdec.command,     mdec.expected,     mdec.received,  mdec.out_len, mdec.out_pos,
                        mdec.depth,       mdec.is_signed,    mdec.bit15,     mdec.busy,    mdec.zero,
                        mdec.dma_in,      mdec.dma_out,      mdec.last_status, mdec.macroblocks,
                        mdec.blocks_decoded, mdec.end_reason, mdec.consumed, mdec.given,   mdec.dma_in_words,
                        mdec.words_read,  mdec.underflows};
}

void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }
// There is no MDEC event ring.
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
uint32_t mdec_debug_get_event_total(void) { return 0; }
uint32_t mdec_debug_copy_events(void*, uint32_t) { return 0; }
void mdec_debug_clear(void) {}

}  // extern "C"
