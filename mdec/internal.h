// The decoder record shared by the MDEC's decoder and snapshot files.
#pragma once

#include <cstdint>

#include "mdec/kernels.h"

namespace mdec_internal {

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
};
extern MdecState mdec;
extern int64_t mdec_last_color_decode_cycle;
constexpr int64_t kNeverDecoded = -1000;

constexpr uint32_t kMaxInputHalfwords = 0x400000;
constexpr uint32_t kMaxOutputBytes = 0x800000;

// Run-length decoding of one block from in[pos..n) into coefficients (not yet transformed), with
// `has_ac` telling whether any AC coefficient is non-zero. False when no input is left.
bool rle_decode_block(const uint16_t* in, uint32_t n, uint32_t& pos, const uint8_t* quant, int16_t block[64],
                      bool& has_ac);

// Grow a buffer by doubling to hold `need` elements; false when it cannot.
bool grow_input(uint32_t need);
bool grow_output(uint32_t need);

}  // namespace mdec_internal
