// The MDEC decoder. Input is decoded as it arrives: each run-length block becomes samples when its
// last word is in, and each macroblock (or monochrome block) goes to the output as soon as it is
// complete and the output before it has been read. While output waits, the decoder holds further
// input in its input FIFO and refuses input once that is full.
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

// Zigzag position to block index (row = vertical frequency): the JPEG order.
constexpr uint8_t zigzag_to_linear[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

inline int32_t signed10(uint16_t h) { return int32_t(uint32_t(h) << 22) >> 22; }
inline int16_t clamp_coefficient(int32_t v) { return int16_t(v < -0x400 ? -0x400 : v > 0x3FF ? 0x3FF : v); }
}  // namespace

// One halfword into the block being read: 0 padding before a block, 1 a coefficient stored, 2 the
// block ended (this halfword is its last).
__attribute__((always_inline)) inline int rle_step(RleCursor& c, uint16_t h, const uint8_t* quant,
                                                  int16_t coef[64], bool& ac) {
    if (!c.in_block) {
        if (h == kEndOfBlock) return 0;
        std::memset(coef, 0, 64 * sizeof(int16_t));
        c.in_block = true;
        c.q = uint8_t(h >> 10);
        c.k = 0;
        ac = false;
        // Scale 0 takes every value unquantised, twice as it stands.
        const int32_t v = signed10(h);
        coef[0] = clamp_coefficient(c.q ? v * quant[0] : v * 2);
        return 1;
    }
    c.k += (h >> 10) + 1;
    if (c.k > 63) {
        c.in_block = false;
        return 2;
    }
    const int32_t v = signed10(h);
    const int16_t value = clamp_coefficient(c.q ? (v * quant[c.k] * c.q + 4) / 8 : v * 2);
    // Scale 0 also keeps each value at its own index instead of its zigzag position.
    coef[c.q ? zigzag_to_linear[c.k] : c.k] = value;
    ac |= value != 0;
    return 1;
}

bool rle_decode_block(const uint16_t* in, uint32_t n, uint32_t& pos_io, const uint8_t* quant, int16_t block[64],
                      bool& has_ac) {
    RleCursor c{};
    uint32_t pos = pos_io;
    bool ac = false, started = false;
    while (pos < n) {
        const int r = rle_step(c, in[pos++], quant, block, ac);
        started |= r != 0;
        if (r == 2) break;
    }
    pos_io = pos;
    has_ac = started && ac;
    if (!started) std::memset(block, 0, 64 * sizeof(int16_t));
    return started;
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
// The blocks of a macroblock in the order they arrive, as the status word numbers them (Y1..Y4 are
// 0..3, Cr 4, Cb 5).
constexpr uint8_t kColourBlockNumber[6] = {4, 5, 0, 1, 2, 3};

void end_command() {
    mdec.expected = mdec.received = 0;
    mdec.busy = 0;
    mdec.block = 4;
}

bool decoding() { return mdec.busy && (mdec.command >> 29) == 1; }
bool colour() { return mdec.depth >= 2; }
uint32_t unit_size() { return colour() ? 6 : 1; }
bool unit_complete() { return mdec.unit_blocks >= unit_size(); }
bool output_waiting() { return mdec.out_pos < mdec.out_len; }
bool wants_parameters() { return mdec.busy && mdec.received < mdec.expected; }
// The decoder stands while a finished macroblock waits for the output before it to be read.
bool stalled() { return decoding() && unit_complete() && output_waiting(); }
bool fifo_full() { return stalled() && mdec.received - mdec.consumed >= kInFifoHalfwords; }
bool input_acceptable() { return !fifo_full() && (!mdec.busy || wants_parameters()); }

const uint8_t* block_quant() { return colour() && mdec.unit_blocks < 2 ? mdec.quant_c : mdec.quant_y; }

void note_block() {
    mdec.block = !decoding() || !colour() ? 4 : kColourBlockNumber[std::min<uint32_t>(mdec.unit_blocks, 5)];
}

void finish_block() {
    int16_t* b = mdec.blocks[mdec.unit_blocks];
    std::memcpy(b, mdec.coef, sizeof mdec.coef);
    if (mdec.block_ac) mdec_kernels::idct_vector(b, mdec.scale);
    else mdec_kernels::idct_dc_only(b, mdec.scale);
    ++mdec.unit_blocks;
}

void emit_monochrome() {
    const int16_t* block = mdec.blocks[0];
    // Depth 1 gives a byte a pixel; depth 0 packs the top four bits of two pixels into a byte,
    // the left pixel in the low nibble.
    const bool packed = mdec.depth == 0;
    const uint32_t bytes = packed ? 32 : 64;
    if (!grow_output(mdec.out_len + bytes)) return;
    uint8_t* o = mdec.out + mdec.out_len;
    uint8_t px[64];
    for (int i = 0; i < 64; ++i) px[i] = uint8_t(mdec.is_signed ? block[i] : block[i] + 128);
    if (packed)
        for (int i = 0; i < 32; ++i) o[i] = uint8_t((px[2 * i] >> 4) | (px[2 * i + 1] & 0xF0));
    else
        std::memcpy(o, px, 64);
    mdec.out_len += bytes;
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

// The finished macroblock (or monochrome block) to the output; `count_only` when it was output
// before (a snapshot's decode worked out again).
void emit_unit(bool count_only) {
    if (!count_only) {
        if (colour()) {
            mdec_last_color_decode_cycle = int64_t(psx_get_cycle_count());
            emit_macroblock(mdec.blocks);
        } else {
            emit_monochrome();
        }
    }
    ++mdec.macroblocks;
    mdec.unit_blocks = 0;
}

// The end of a decode's input: a block cut short by it ends there; an unfinished macroblock is
// left out, its end reason naming the block that got no input.
void finish_decode() {
    if (mdec.cursor.in_block) {
        mdec.cursor.in_block = false;
        finish_block();
        if (unit_complete()) return;  // output next, on its turn
    }
    mdec.end_reason = mdec.unit_blocks ? 2 + mdec.unit_blocks : 1;
    mdec.unit_blocks = 0;
    end_command();
}

// Runs the decode as far as its input and output allow. `force` outputs every macroblock at once,
// whether or not the output before it was read; `replay_units` macroblocks are counted only.
void pump(bool force = false, uint32_t replay_units = 0) {
    while (decoding()) {
        if (unit_complete()) {
            if (replay_units) {
                --replay_units;
                emit_unit(true);
            } else if (output_waiting() && !force) {
                break;
            } else {
                emit_unit(false);
            }
            continue;
        }
        if (mdec.consumed < mdec.received) {
            // The halfwords of one block in a row.
            const uint8_t* quant = block_quant();
            uint32_t at = mdec.consumed;
            const uint32_t end = mdec.received;
            const uint16_t* in = mdec.in;
            RleCursor cursor = mdec.cursor;  // kept local: the coefficient stores may alias the input
            bool ac = mdec.block_ac, ended = false;
            while (at < end) {
                const int r = rle_step(cursor, in[at++], quant, mdec.coef, ac);
                if (r == 1 && cursor.k == 0) ++mdec.blocks_decoded;
                if (r == 2) {
                    ended = true;
                    break;
                }
            }
            mdec.cursor = cursor;
            mdec.block_ac = ac;
            mdec.consumed = at;
            if (ended) finish_block();
            continue;
        }
        if (mdec.received < mdec.expected) break;
        finish_decode();  // ends the command, or finishes a block the input's end cut short
    }
    note_block();
}

}  // namespace

void mdec_internal::resume_decode(bool units_output) {
    if (!decoding()) {
        note_block();
        return;
    }
    const uint32_t units = units_output ? mdec.macroblocks : 0;
    mdec.macroblocks = mdec.blocks_decoded = mdec.consumed = 0;
    mdec.end_reason = 0;
    mdec.cursor = RleCursor{};
    mdec.unit_blocks = 0;
    pump(false, units);
}

namespace {

void start_decode() {
    ++g_mdec_decode_count;
    mdec.macroblocks = mdec.blocks_decoded = mdec.end_reason = mdec.consumed = 0;
    mdec.words_read = mdec.underflows = 0;
    mdec.given = mdec.expected;
    mdec.cursor = RleCursor{};
    mdec.unit_blocks = 0;
}

void execute_command() {
    switch (mdec.command >> 29) {
        case 2:
            // Halfwords arrive low byte first: byte i of the table is byte i of the input.
            for (int i = 0; i < 64; ++i) mdec.quant_y[i] = uint8_t(mdec.in[i / 2] >> ((i & 1) * 8));
            if (mdec.command & 1)
                for (int i = 0; i < 64; ++i) mdec.quant_c[i] = uint8_t(mdec.in[32 + i / 2] >> ((i & 1) * 8));
            else
                std::memcpy(mdec.quant_c, mdec.quant_y, 64);
            break;
        case 3:
            // Kept whole: the transform multiplies by the full 16-bit words.
            for (int i = 0; i < 64; ++i) mdec.scale.s[(i % 8) * 8 + i / 8] = int16_t(mdec.in[i]);
            break;
        default: break;
    }
    end_command();
}

void append_halfword(uint16_t h) { mdec.in[mdec.received++] = h; }

void start_command(uint32_t word) {
    // A decode still writing its last macroblocks gives them all to the output before the next
    // command: nothing it was sent is lost.
    if (decoding()) pump(true);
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
    if (mdec.expected == 0 || !grow_input(mdec.expected)) {
        end_command();
        return;
    }
    if ((word >> 29) == 1) start_decode();
}

void write_data(uint32_t word) {
    if (!wants_parameters()) {
        start_command(word);
        return;
    }
    append_halfword(uint16_t(word));
    if (mdec.received < mdec.expected) append_halfword(uint16_t(word >> 16));
    if (decoding()) pump();
    else if (mdec.received == mdec.expected) execute_command();
}

uint32_t status_word() {
    const bool waiting = output_waiting();
    const bool params = wants_parameters();
    uint32_t s = params ? (((mdec.expected - mdec.received + 1) / 2 - 1) & 0xFFFFu) : 0xFFFFu;
    s |= uint32_t(mdec.block & 7) << 16;
    s |= uint32_t(mdec.bit15) << 23 | uint32_t(mdec.is_signed) << 24 | uint32_t(mdec.depth & 3) << 25;
    if (waiting && mdec.dma_out) s |= 1u << 27;
    if (input_acceptable() && mdec.dma_in) s |= 1u << 28;
    if (mdec.busy) s |= 1u << 29;
    if (fifo_full() || (mdec.busy && !params)) s |= 1u << 30;
    if (!waiting) s |= 1u << 31;
    mdec.last_status = s;
    return s;
}

uint32_t s_drains = 0;

// The output is read to its end: the decoder goes on with the input it holds.
void output_drained() {
    ++s_drains;
    mdec.out_len = mdec.out_pos = 0;
    if (decoding()) pump();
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
    if (mdec.out_pos >= len) output_drained();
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
    const uint32_t drains = s_drains;
    const uint32_t w = read_output_word();
    // The CPU drained the output: channel 0 takes input again and channel 1 may see the next
    // macroblock, events the deadline reckoned before this read could not see.
    if (drains != s_drains && !psx_in_device_service && !g_psx_guest_time_frozen) psx_devices_recompute_deadline();
    return w;
}

void mdec_write(uint32_t addr, uint32_t value) {
    if ((addr & 7) == 0) write_data(value);
    else write_control(value);
}

int mdec_dma_write_ready(void) { return input_acceptable() ? 1 : 0; }

void mdec_dma_write_word(uint32_t word) { write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    uint32_t n = 0;
    while (n < count && input_acceptable()) {
        if (!wants_parameters()) {
            start_command(words[n++]);
            continue;
        }
        if (decoding()) {
            // Words in runs of a FIFO's worth; should the decoder stop at a macroblock whose output
            // waits, it keeps only those that fit its FIFO behind the stop.
            const uint32_t r0 = mdec.received;
            const uint32_t take = std::min({(mdec.expected - r0 + 1) / 2, count - n, kInFifoHalfwords / 2});
            const uint32_t halfwords = std::min(take * 2, mdec.expected - r0);
            std::memcpy(mdec.in + r0, words + n, size_t(halfwords) * 2);
            mdec.received = r0 + halfwords;
            pump();
            uint32_t kept = take;
            if (stalled()) {
                const uint32_t room = mdec.consumed + kInFifoHalfwords - r0;  // above 0: input was taken
                kept = std::min(take, (room + 1) / 2);
                mdec.received = std::min(r0 + kept * 2, mdec.expected);
            }
            n += kept;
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

// Input words the decoder takes before its readiness may change, from what it holds: the room left
// in its input FIFO while it stands, the rest of a table command's parameters, or a single word (a
// command word, or a decode's word that may finish a macroblock). 0 while input is refused.
uint32_t mdec_dma_write_words_to_execute(void) {
    if (!input_acceptable()) return 0;
    if (!wants_parameters()) return 1;
    const uint32_t need = (mdec.expected - mdec.received + 1) / 2;
    if (stalled()) return std::min(need, (kInFifoHalfwords - (mdec.received - mdec.consumed) + 1) / 2);
    return decoding() ? 1 : need;
}

// The same, reading ahead in the words the channel will bring: up to and including the word that
// finishes a macroblock (or monochrome block) or the parameters. `count` is at least 1.
uint32_t mdec_dma_input_words_until_change(const uint32_t* words, uint32_t count) {
    if (!input_acceptable()) return 0;
    if (!wants_parameters() || stalled() || !decoding()) return mdec_dma_write_words_to_execute();
    RleCursor c = mdec.cursor;
    uint32_t blocks = mdec.unit_blocks, left = mdec.expected - mdec.received;
    // Halfwords taken but not yet read by the decoder come first.
    for (uint32_t i = mdec.consumed; i < mdec.received; ++i) {
        const uint16_t h = mdec.in[i];
        if (!c.in_block) {
            c.in_block = h != kEndOfBlock;
            c.k = 0;
        } else if ((c.k += (h >> 10) + 1) > 63) {
            c.in_block = false;
            ++blocks;
        }
    }
    for (uint32_t n = 0; n < count; ++n) {
        for (int half = 0; half < 2 && left; ++half, --left) {
            const uint16_t h = uint16_t(words[n] >> (16 * half));
            if (!c.in_block) {
                c.in_block = h != kEndOfBlock;
                c.k = 0;
            } else if ((c.k += (h >> 10) + 1) > 63) {
                c.in_block = false;
                if (++blocks >= unit_size()) return n + 1;
            }
        }
        if (!left) return n + 1;
    }
    return count;
}

int mdec_dma_read_ready(void) { return output_waiting() ? 1 : 0; }
// Output words left before the output is drained (a partial last word counts as one).
uint32_t mdec_dma_read_words_waiting(void) { return output_waiting() ? (mdec.out_len - mdec.out_pos + 3) / 4 : 0; }
uint32_t mdec_dma_read_word(void) { return read_output_word(); }

uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count) {
    uint32_t n = 0;
    while (n < count && output_waiting()) {
        // Whole words in one copy, then the single reads for a partial last word.
        const uint32_t whole = std::min(count - n, (mdec.out_len - mdec.out_pos) / 4);
        if (whole) {
            std::memcpy(destination + n, mdec.out + mdec.out_pos, size_t(whole) * 4);
            mdec.out_pos += whole * 4;
            mdec.words_read += whole;
            n += whole;
            if (mdec.out_pos >= mdec.out_len) output_drained();
            continue;
        }
        destination[n++] = read_output_word();
    }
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
