// Automatic detection of screen culls in functions without listed sites: a compare against the
// screen width next to one against its height marks a function that culls on screen, and a
// BLTZ beside such a width compare is its left-edge test.
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"

namespace {

constexpr uint32_t kOpSlti = 0x0A, kOpSltiu = 0x0B, kOpRegimm = 0x01;
constexpr uint32_t kFnAddu = 0x21, kFnSubu = 0x23;

uint32_t op(uint32_t w) { return w >> 26; }
uint32_t imm16(uint32_t w) { return w & 0xFFFFu; }
bool is_slt_imm(uint32_t w) { return op(w) == kOpSlti || op(w) == kOpSltiu; }
bool width_compare(uint32_t w) { return is_slt_imm(w) && psx_ws_is_cull_w_imm(imm16(w)); }
bool special(uint32_t w, uint32_t fn) { return op(w) == 0 && (w & 0x3Fu) == fn; }
uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd(uint32_t w) { return (w >> 11) & 31; }

}  // namespace

extern "C" {

int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    if (!words) return 0;
    bool width = false, height = false;
    for (int i = 0; i < count && !(width && height); ++i) {
        if (!is_slt_imm(words[i])) continue;
        width = width || psx_ws_is_cull_w_imm(imm16(words[i]));
        height = height || ws_is_cull_h_imm(imm16(words[i]));
    }
    return width && height;
}

int psx_ws_cull_bltz_at(const uint32_t* words, int count, int i) {
    if (!words || i < 0 || i >= count) return 0;
    const uint32_t b = words[i];
    if (op(b) != kOpRegimm || rt(b) != 0) return 0;
    if (i + 1 < count && width_compare(words[i + 1])) return 1;
    if (i < 1) return 0;
    const uint32_t add = words[i - 1];
    if (!special(add, kFnAddu) || rd(add) != rs(b)) return 0;
    // ADDU x, a, b; BLTZ x; ... SUBU y, a, b; then within two words a width compare.
    const uint32_t same_fields = add & 0xFFFF0000u;  // opcode, rs, rt
    for (int k = i + 1; k <= i + 3 && k < count; ++k) {
        const uint32_t sub = words[k];
        if (!special(sub, kFnSubu) || (sub & 0xFFFF0000u) != same_fields) continue;
        for (int j = k + 1; j <= k + 2 && j < count; ++j)
            if (width_compare(words[j])) return 1;
    }
    return 0;
}

}  // extern "C"
