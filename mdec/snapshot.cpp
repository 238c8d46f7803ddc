// The MDEC's snapshot section: a 340-byte fixed part, then the parameter halfwords received so far
// and the whole output buffer. Version 3 is written; versions 1 to 3 are read. Versions 1 and 2 kept
// the scale table shifted right by 3 and decoded only once a command's input was complete; the
// decoder state past the record is worked out again from the received halfwords.
#include <algorithm>
#include <cstring>

#include "mdec/mdec.h"
#include "mdec/internal.h"
#include "core/timing/clock.h"
#include "gpu/pst_writer.h"

using namespace mdec_internal;

namespace {

constexpr uint32_t kFixedBytes = 340;
constexpr uint32_t kVersion = 3;
constexpr uint64_t kNoAge = ~0ull;
constexpr uint64_t kV1NeverAge = 1000;  // version 1 stored "never" as this age
constexpr uint32_t kMaxExpected = 0xFFFF * 2;  // the most parameter halfwords any command asks for

uint64_t section_bytes() { return kFixedBytes + 2ull * mdec.received + mdec.out_len; }

void emit(PstWriter* w) {
    const uint32_t words[] = {kVersion,         mdec.command,      mdec.expected,   mdec.last_status,
                              mdec.macroblocks, mdec.blocks_decoded, mdec.end_reason, mdec.consumed,
                              mdec.given,       mdec.dma_in_words, mdec.words_read, mdec.underflows,
                              mdec.out_pos,     0,                 0};
    for (uint32_t v : words) pst_w_u32(w, v);
    const uint8_t flags[] = {mdec.bit15, mdec.is_signed, mdec.depth, mdec.block,
                             mdec.busy,  mdec.zero,      mdec.dma_in, mdec.dma_out};
    for (uint8_t v : flags) pst_w_u8(w, v);
    for (uint8_t v : mdec.quant_y) pst_w_u8(w, v);
    for (uint8_t v : mdec.quant_c) pst_w_u8(w, v);
    for (int16_t v : mdec.scale.s) pst_w_i16(w, v);
    pst_w_u32(w, mdec.received);
    pst_w_u32(w, mdec.out_len);
    const int64_t age = mdec_color_age_cycles();
    const uint64_t stored_age = age < 0 ? kNoAge : uint64_t(age);
    pst_w_u32(w, uint32_t(stored_age));
    pst_w_u32(w, uint32_t(stored_age >> 32));
    for (uint32_t i = 0; i < mdec.received; ++i) pst_w_u16(w, mdec.in[i]);
    for (uint32_t i = 0; i < mdec.out_len; ++i) pst_w_u8(w, mdec.out[i]);
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" {

uint32_t mdec_snapshot_bytes(void) {
    const uint64_t n = section_bytes();
    return n > 0xFFFFFFFFu ? 0 : uint32_t(n);
}

void mdec_snapshot_write(uint8_t* buffer) {
    const uint32_t n = mdec_snapshot_bytes();
    if (!buffer || n == 0) return;
    PstWriter w{buffer, buffer + n, 0};
    emit(&w);
}

int mdec_snapshot_validate(const uint8_t* data, uint32_t size) {
    if (!data || size < kFixedBytes) return 0;
    const uint32_t version = le32(data);
    const uint32_t pos = le32(data + 48), n = le32(data + 324), m = le32(data + 328);
    if (version < 1 || version > 3) return 0;
    if (n > kMaxInputHalfwords || m > kMaxOutputBytes || m < pos) return 0;
    if (le32(data + 8) > kMaxExpected) return 0;
    return uint64_t(size - kFixedBytes) >= uint64_t(m) + 2ull * n ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t* data, uint32_t size) {
    if (!mdec_snapshot_validate(data, size)) return 0;
    const uint32_t version = le32(data);
    const uint32_t n = le32(data + 324), m = le32(data + 328), expected = le32(data + 8);
    // The input buffer must also hold the parameters still to come, or the next one would land
    // past its end. Both buffers grow before anything is applied.
    if (!grow_input(std::max<uint32_t>({n, expected, 1})) || !grow_output(m ? m : 1)) return 0;
    mdec.command = le32(data + 4);
    mdec.expected = expected;
    uint32_t* const stats[] = {&mdec.last_status, &mdec.macroblocks, &mdec.blocks_decoded, &mdec.end_reason,
                               &mdec.consumed,    &mdec.given,       &mdec.dma_in_words,   &mdec.words_read,
                               &mdec.underflows};
    for (int i = 0; i < 9; ++i) *stats[i] = le32(data + 12 + 4 * i);
    mdec.out_pos = le32(data + 48);
    uint8_t* const flags[] = {&mdec.bit15, &mdec.is_signed, &mdec.depth, &mdec.block,
                              &mdec.busy,  &mdec.zero,      &mdec.dma_in, &mdec.dma_out};
    for (int i = 0; i < 8; ++i) *flags[i] = data[60 + i];
    std::memcpy(mdec.quant_y, data + 68, 64);
    std::memcpy(mdec.quant_c, data + 132, 64);
    for (int i = 0; i < 64; ++i) {
        const int16_t v = int16_t(data[196 + 2 * i] | data[197 + 2 * i] << 8);
        mdec.scale.s[i] = version >= 3 ? v : int16_t(uint16_t(v) << 3);
    }
    const uint64_t age = uint64_t(le32(data + 332)) | uint64_t(le32(data + 336)) << 32;
    const uint8_t* p = data + kFixedBytes;
    for (uint32_t i = 0; i < n; ++i) mdec.in[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    std::memcpy(mdec.out, p + 2ull * n, m);
    mdec.received = n;
    mdec.out_len = m;
    const uint64_t now = psx_get_cycle_count();
    if (age == kNoAge || (version == 1 && age == kV1NeverAge) || age > now)
        mdec_last_color_decode_cycle = kNeverDecoded;
    else
        mdec_last_color_decode_cycle = int64_t(now - age);
    // An older section's statistics belong to the decode before the one collecting parameters.
    resume_decode(version >= 3);
    return 1;
}

}  // extern "C"
