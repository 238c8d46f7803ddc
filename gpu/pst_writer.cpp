// Bounded little-endian snapshot writer and reader.
#include "gpu/pst_writer.h"

namespace {

int put(PstWriter* w, uint32_t value, int bytes) {
    // In the sizing pass only size grows; end is not consulted.
    if (!w->cursor) {
        w->size += (uint64_t)bytes;
        return 1;
    }
    // Comparing the room left avoids forming a pointer past the buffer.
    if (!w->end || w->end - w->cursor < bytes) return 0;
    // Low byte first on any host: 0x1234 in two bytes becomes 34 12.
    for (int i = 0; i < bytes; ++i) w->cursor[i] = (uint8_t)(value >> (8 * i));
    w->cursor += bytes;
    w->size += (uint64_t)bytes;
    return 1;
}

int get(PstWriter* r, uint32_t* value, int bytes) {
    // Unlike put, a null cursor fails here; *value is untouched on failure.
    if (!r->cursor || !r->end || r->end - r->cursor < bytes) return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= (uint32_t)r->cursor[i] << (8 * i);
    r->cursor += bytes;
    r->size += (uint64_t)bytes;
    *value = v;
    return 1;
}

}  // namespace

extern "C" {

int pst_w_i32(PstWriter* w, int32_t value) { return put(w, (uint32_t)value, 4); }
int pst_w_u32(PstWriter* w, uint32_t value) { return put(w, value, 4); }
// A negative value keeps its low 16 bits: -2 is stored as FE FF.
int pst_w_i16(PstWriter* w, int32_t value) { return put(w, (uint32_t)value & 0xFFFF, 2); }
int pst_w_u16(PstWriter* w, uint32_t value) { return put(w, value & 0xFFFF, 2); }
int pst_w_u8(PstWriter* w, uint32_t value) { return put(w, value & 0xFF, 1); }

int pst_w_u64(PstWriter* w, uint64_t value) {
    // Room for all eight bytes is checked first, or the low word could be written before the high
    // word failed.
    if (w->cursor && (!w->end || w->end - w->cursor < 8)) return 0;
    put(w, (uint32_t)value, 4);
    return put(w, (uint32_t)(value >> 32), 4);
}

int pst_r_u32(PstWriter* r, uint32_t* value) { return get(r, value, 4); }

int pst_r_u16(PstWriter* r, uint16_t* value) {
    uint32_t v;
    if (!get(r, &v, 2)) return 0;
    *value = (uint16_t)v;
    return 1;
}

int pst_r_u8(PstWriter* r, uint8_t* value) {
    // get stores 32 bits, so v keeps it from writing past the caller's byte.
    uint32_t v;
    if (!get(r, &v, 1)) return 0;
    *value = (uint8_t)v;
    return 1;
}

}  // extern "C"
