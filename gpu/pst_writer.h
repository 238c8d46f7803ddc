// Bounded little-endian writer (and reader) shared by every device snapshot. Each snapshot is written
// twice: a sizing pass with a null cursor, then a writing pass into a buffer of that size.
#pragma once

#include <cstdint>

extern "C" {

struct PstWriter {
    uint8_t* cursor;  // null during the sizing pass
    uint8_t* end;
    uint64_t size;
};

// Append 4 or 2 bytes; 1 on success, 0 (nothing written, size unchanged) when they do not fit.
int pst_w_i32(PstWriter* w, int32_t value);
int pst_w_u32(PstWriter* w, uint32_t value);
int pst_w_i16(PstWriter* w, int32_t value);
int pst_w_u16(PstWriter* w, uint32_t value);
int pst_w_u8(PstWriter* w, uint32_t value);
// Eight bytes, low word first; same rules.
int pst_w_u64(PstWriter* w, uint64_t value);

// Reading through the same record: cursor and end bound the input; 0 when the input ends early.
int pst_r_u32(PstWriter* r, uint32_t* value);
int pst_r_u16(PstWriter* r, uint16_t* value);
int pst_r_u8(PstWriter* r, uint8_t* value);

}  // extern "C"
