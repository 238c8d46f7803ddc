// The decoder record shared by the MDEC's decoder and snapshot files.
#pragma once

#include <cstdint>

#include "mdec/kernels.h"

namespace mdec_internal {

// Where the run-length reader stands inside one block.
struct RleCursor {
    bool in_block;  // its DC word has been read
    uint8_t q;      // its quantiser scale
    int32_t k;      // zigzag position of the last coefficient
};

struct MdecState {
    uint32_t command;
    uint32_t expected, received;  // parameter halfwords
    uint16_t* in;
    uint32_t in_cap;
    uint8_t* out;
    uint32_t out_len, out_pos, out_cap;
    uint8_t quant_y[64], quant_c[64];  // zigzag order, as sent
    mdec_kernels::ScaleTable scale;    // s is stored transposed, as sent through command 3
    uint8_t bit15, is_signed, depth, block, busy, zero, dma_in, dma_out;
    uint32_t last_status;
    uint32_t macroblocks, blocks_decoded, end_reason, consumed, given, dma_in_words, words_read, underflows;
    // The decode in progress (worked out again from the received halfwords when a snapshot loads):
    // the block being read, and the blocks of the macroblock (or the monochrome block) done so far.
    RleCursor cursor;
    bool block_ac;
    uint8_t unit_blocks;
    alignas(16) int16_t coef[64];
    alignas(16) int16_t blocks[6][64];
};
extern MdecState mdec;
extern int64_t mdec_last_color_decode_cycle;
constexpr int64_t kNeverDecoded = -1000;

constexpr uint32_t kMaxInputHalfwords = 0x400000;
constexpr uint32_t kMaxOutputBytes = 0x800000;

// The decoder's input FIFO: while the decoder waits for its output to be read, it holds this many
// halfwords (32 words) before refusing more.
constexpr uint32_t kInFifoHalfwords = 64;

// Run-length decoding of one block from in[pos..n) into coefficients (not yet transformed, row =
// vertical frequency), with `has_ac` telling whether any AC coefficient is non-zero. A block ends at
// a run past position 63 (the word after position 63 is always one) or where the input ends. False
// when no input is left.
bool rle_decode_block(const uint16_t* in, uint32_t n, uint32_t& pos, const uint8_t* quant, int16_t block[64],
                      bool& has_ac);

// After a snapshot has set the record: works the decode in progress out again from the halfwords
// received, the first `macroblocks` macroblocks counted only when `units_output` (they are in the
// output already), then runs it as far as input and output allow.
void resume_decode(bool units_output);

// Grow a buffer by doubling to hold `need` elements; false when it cannot.
bool grow_input(uint32_t need);
bool grow_output(uint32_t need);

}  // namespace mdec_internal
