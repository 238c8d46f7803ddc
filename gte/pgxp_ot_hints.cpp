// Ordering-table hints the title's plugin leaves for itself: word-aligned addresses in the 32 KiB
// from 0x800F0000, one untagged and one per four-character tag.
#include <cstdint>

namespace {

constexpr uint32_t kHintBase = 0x800F0000u;
constexpr uint32_t kHintBits = 0x7FFCu;  // bits 2 to 14 may differ from the base
constexpr uint32_t tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kTagCode = tag('C', 'O', 'D', 'E'), kTagGlow = tag('G', 'L', 'O', 'W'), kTagBox = tag('B', 'O', 'X', '_');

uint32_t s_wood_batch_ot = 0, s_wood_batch_ot_code = 0, s_wood_batch_ot_glow = 0, s_wood_batch_ot_box = 0,
         s_sibling_ot_hint = 0;

bool hint_address(uint32_t address) { return ((address ^ kHintBase) & ~kHintBits) == 0; }

}  // namespace

extern "C" {

void psx_kv_note_wood_batch_ot(uint32_t address) {
    if (hint_address(address)) s_wood_batch_ot = address;
}

void psx_kv_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag_code) {
    if (!hint_address(address)) return;
    s_wood_batch_ot = address;
    if (tag_code == kTagCode) s_wood_batch_ot_code = address;
    else if (tag_code == kTagGlow) s_wood_batch_ot_glow = address;
    else if (tag_code == kTagBox) s_wood_batch_ot_box = address;
}

void psx_kv_note_sibling_ot_hint(uint32_t address) {
    if (hint_address(address)) s_sibling_ot_hint = address;
}

uint32_t psx_kv_wood_batch_ot(void) {
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

uint32_t psx_kv_sibling_ot_hint(void) { return s_sibling_ot_hint; }

}  // extern "C"
