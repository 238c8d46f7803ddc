// The movie decoder: command and parameter port 0x1F801820, status and control 0x1F801824, DMA
// channels 0 (in) and 1 (out), the queries that tell whether a movie is playing, diagnostics and the
// MDEC's snapshot section.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void mdec_init(void);
// Non-zero low three address bits select the status word; otherwise the read consumes output, and
// taking the last word lets a stalled decode go on.
uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);

int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
// Returns the words taken, fewer than count once waiting output stops the decoder; the caller
// keeps the rest.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
uint32_t mdec_dma_write_words_to_execute(void);
uint32_t mdec_dma_input_words_until_change(const uint32_t* words, uint32_t count);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_words_waiting(void);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count);

uint32_t mdec_get_decode_count(void);
// The window is tenths * 338688 + 169344 cycles, so 3 gives 1185408.
int mdec_recently_active(int tenths);
// Gives -1 before any colour output or when the clock is behind the stamp; monochrome blocks leave
// the stamp alone.
int64_t mdec_color_age_cycles(void);
extern uint32_t g_mdec_decode_count;

// Filled by position in mdec_debug_get_state, so both field orders must match.
struct MdecDebugState {
    uint32_t command, expected, received, out_len, out_pos;
    uint32_t depth, is_signed, bit15, busy, zero, dma_in, dma_out;
    // end_reason is 1 for an end between macroblocks, else 2 plus the blocks finished: three give
    // 5.
    uint32_t last_status, macroblocks, blocks_decoded, end_reason, consumed, given, dma_in_words, words_read,
        underflows;
};
void mdec_debug_get_state(struct MdecDebugState* out);
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words);
uint32_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(void* out, uint32_t max);
void mdec_debug_clear(void);

uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_validate(const uint8_t* data, uint32_t size);
int mdec_snapshot_read(const uint8_t* data, uint32_t size);

#ifdef __cplusplus
}
#endif
