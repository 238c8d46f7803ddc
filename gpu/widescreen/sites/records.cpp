// Culling sites matched by address and instruction word: masked rejects, forced keeps, scaled
// compares, terrain angles, signed screen bounds and the native-wide NCLIP branches. A refused
// list leaves the one before it in place.
#include <algorithm>
#include <cstdio>

#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"
#include "gte/gte.h"

namespace {

// Holds site records that apply only when both the address and the instruction word match, so
// other code loaded at the same address does not trigger them. Setters copy the caller's arrays
// into fixed tables and call ws::sites_changed; the hooks scan a table for the current instruction
// and compute a widened result, or report no match. Most hooks consult psx_ws_x_margin directly or
// leave the widening to a helper. The NCLIP sites need an order: store the list first, then flag
// its "previous" sites, because storing a list resets the flags.
constexpr int kRecordCap = 256;
constexpr int kSignedBoundCap = 64;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// While the margin is positive, mask selects the bits of the tested register that still cause a
// reject.
struct MaskedReject {
    uint32_t address, expected, mask;
};
struct CullKeep {
    uint32_t address, expected, result;
};
// operand is 0 when rs is the value to scale and 1 when it is rt; half goes unchanged to
// psx_ws_cull_scale.
struct CullScale {
    uint32_t address, expected, operand;
    int32_t half;
};
struct AngleSite {
    uint32_t address, expected;
};
struct NclipSite {
    uint32_t address, expected;
    bool previous;
};

MaskedReject s_masked[kRecordCap];
int s_masked_n = 0;
CullKeep s_keep[kRecordCap];
int s_keep_n = 0;
CullScale s_scale[kRecordCap];
int s_scale_n = 0;
AngleSite s_angle[kRecordCap];
int s_angle_n = 0;
uint32_t s_sxb_addr[kSignedBoundCap], s_sxb_word[kSignedBoundCap];
int s_sxb_n = 0;
NclipSite s_nclip[kRecordCap];
int s_nclip_n = 0;
// Counts branches whose native-wide decision differed from the guest's since the last NCLIP list
// was stored.
uint64_t ws_nclip_rescues = 0;

int clamp_count(int count, int cap) { return std::clamp(count, 0, cap); }
// Makes the parallel arrays optional. With a null expected array the stored word is 0, so such a
// record matches only an instruction word of 0.
uint32_t at(const uint32_t* a, int i) { return a ? a[i] : 0; }

// Returns the first match, so with duplicate records the earliest wins. The pc is masked here
// because the setters store masked addresses.
template <typename T>
const T* find(const T* list, int n, uint32_t pc, uint32_t word) {
    const uint32_t a = pc & kPhysMask;
    for (int i = 0; i < n; ++i)
        if (list[i].address == a && list[i].expected == word) return &list[i];
    return nullptr;
}

// BLTZ/BGEZ (REGIMM with rt 0 or 1), BLEZ/BGTZ (rt 0).
bool nclip_branch_word(uint32_t w) {
    const uint32_t op = w >> 26, rt = (w >> 16) & 31;
    // 0x04410003 has op 1 and rt 1, a BGEZ, and passes. The linking forms of op 1 use rt 16 and 17
    // and are refused.
    return (op == 1 && rt <= 1) || ((op == 6 || op == 7) && rt == 0);
}

}  // namespace

extern "C" {

int gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks, int count) {
    // Both refusals come before the first write, which is what keeps the earlier table intact.
    if (count > kRecordCap) {
        std::fprintf(stderr, "quenvar: invalid masked reject site count %d\n", count);
        return 0;
    }
    if (count > 0 && (!addresses || !expected || !masks)) return 0;
    // A negative count acts as 0: the table is emptied and the call still returns 1.
    const int n = std::max(count, 0);
    for (int i = 0; i < n; ++i) s_masked[i] = {addresses[i] & kPhysMask, expected[i], masks[i]};
    s_masked_n = n;
    ws::sites_changed();
    return 1;
}

void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results, int count) {
    // Nothing is refused here: null addresses or a negative count empty the table, and 300 records
    // are cut to the first 256.
    const int n = addresses ? clamp_count(count, kRecordCap) : 0;
    for (int i = 0; i < n; ++i) s_keep[i] = {addresses[i] & kPhysMask, at(expected, i), at(results, i) != 0 ? 1u : 0u};
    s_keep_n = n;
    ws::sites_changed();
}

void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const int32_t* half_extents, int count) {
    const int n = addresses ? clamp_count(count, kRecordCap) : 0;
    for (int i = 0; i < n; ++i)
        s_scale[i] = {addresses[i] & kPhysMask, at(expected, i), at(operands, i) != 0 ? 1u : 0u,
                      half_extents ? half_extents[i] : 0};
    s_scale_n = n;
    ws::sites_changed();
}

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
    const int n = addresses ? clamp_count(count, kRecordCap) : 0;
    for (int i = 0; i < n; ++i) s_angle[i] = {addresses[i] & kPhysMask, at(expected, i)};
    s_angle_n = n;
    ws::sites_changed();
    // Each new list, an empty one too, also restarts the angle statistics.
    ws::reset_angle_stats();
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
    const int n = addresses ? clamp_count(count, kSignedBoundCap) : 0;
    for (int i = 0; i < n; ++i) {
        // Address and word share an index in two arrays instead of a struct, so the find template
        // does not fit and the lookup has its own scan.
        s_sxb_addr[i] = addresses[i] & kPhysMask;
        s_sxb_word[i] = at(expected, i);
    }
    s_sxb_n = n;
    ws::sites_changed();
}

int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word) {
    const uint32_t a = address & kPhysMask;
    for (int i = 0; i < s_sxb_n; ++i)
        if (s_sxb_addr[i] == a && s_sxb_word[i] == word) return 1;
    return 0;
}

int psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* words, int count) {
    if (count < 0 || count > kRecordCap || (count > 0 && (!addresses || !words))) return 0;
    // All words are checked before any record is written, so one bad word at the end cannot leave
    // a half-replaced list. A count of 0 passes and clears the table.
    for (int i = 0; i < count; ++i)
        if (!nclip_branch_word(words[i])) return 0;
    for (int i = 0; i < count; ++i) s_nclip[i] = {addresses[i] & kPhysMask, words[i], false};
    s_nclip_n = count;
    ws::sites_changed();
    ws_nclip_rescues = 0;
    return 1;
}

int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
    // The const_cast is valid because s_nclip itself is not const. Of duplicate records this flags
    // the first, the same one psx_ws_nclip_branch will find.
    NclipSite* site = const_cast<NclipSite*>(find(s_nclip, s_nclip_n, address, word));
    if (!site) return 0;
    site->previous = true;
    return 1;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_nclip_rescues; }

}  // extern "C"

namespace ws {

void mark_record_sites(void (*mark)(uint32_t)) {
    for (int i = 0; i < s_masked_n; ++i) mark(s_masked[i].address);
    for (int i = 0; i < s_keep_n; ++i) mark(s_keep[i].address);
    for (int i = 0; i < s_scale_n; ++i) mark(s_scale[i].address);
    for (int i = 0; i < s_angle_n; ++i) mark(s_angle[i].address);
    for (int i = 0; i < s_sxb_n; ++i) mark(s_sxb_addr[i]);
    for (int i = 0; i < s_nclip_n; ++i) mark(s_nclip[i].address);
}

}  // namespace ws

extern "C" {

int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int vanilla, int* out) {
    const CullKeep* s = find(s_keep, s_keep_n, pc, word);
    if (!s) return 0;
    // A matching site returns 1 even at margin 0; out then receives the guest's own result.
    if (out) *out = psx_ws_x_margin() > 0 ? int(s->result) : vanilla;
    return 1;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int* out) {
    const CullScale* s = find(s_scale, s_scale_n, pc, word);
    if (!s) return 0;
    if (s->operand == 0) rs = uint32_t(psx_ws_cull_scale(int32_t(rs), s->half));
    else rt = uint32_t(psx_ws_cull_scale(int32_t(rt), s->half));
    // Function code 0x2A is SLT; other words compare unsigned. With rs 0xFFFFFFFF and rt 5 the
    // signed test gives 1 and the unsigned test 0.
    const bool is_signed = (word & 0x3Fu) == 0x2Au;
    if (out) *out = is_signed ? int32_t(rs) < int32_t(rt) : rs < rt;
    return 1;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out) {
    if (!find(s_angle, s_angle_n, pc, word)) return 0;
    // The angle is the instruction's own 16-bit immediate, sign-extended: 0xFFC0 gives -64.
    const int32_t w = psx_ws_angle_widen(int16_t(word & 0xFFFFu));
    if (out) *out = w;
    return 1;
}

// Returns the branch decision itself, not a found flag, so taken passes through when there is no
// record.
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t rs, int taken) {
    const MaskedReject* s = find(s_masked, s_masked_n, pc, word);
    if (!s) return taken;
    // With rs 5, mask 4 gives 1 and mask 2 gives 0. At margin 0 the whole register counts and the
    // result is 1.
    return psx_ws_x_margin() > 0 ? (rs & s->mask) != 0 : rs != 0;
}

int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t rs, int taken) {
    if (psx_ws_x_margin() < 1 || !gpu_ws_precise_nclip_enabled()) return taken;
    const NclipSite* s = find(s_nclip, s_nclip_n, pc, word);
    if (!s) return taken;
    int sign = 0;
    const bool answered = s->previous ? gte_nclip_native_wide_previous_sign(rs, &sign) : gte_nclip_native_wide_sign(rs, &sign);
    // With no answer from the GTE side the guest's decision stands, and no rescue is counted.
    if (!answered) return taken;
    const uint32_t op = word >> 26, rt = (word >> 16) & 31;
    int decided;
    // A sign of 0 takes BLEZ and BGEZ but not BGTZ or BLTZ. The last else can assume BLTZ because
    // the setter admitted only these four branches.
    if (op == 7) decided = sign > 0;            // BGTZ
    else if (op == 6) decided = sign <= 0;      // BLEZ
    else if (rt == 1) decided = sign >= 0;      // BGEZ
    else decided = sign < 0;                    // BLTZ
    // Both sides are reduced to booleans first, since taken may be any nonzero value.
    if ((decided != 0) != (taken != 0)) ++ws_nclip_rescues;
    return decided;
}

}  // extern "C"
