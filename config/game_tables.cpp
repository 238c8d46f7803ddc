/*
 * Fills a GameConfig from the widescreen, draw-distance and quality tables of an already parsed
 * game.toml. Small helpers fetch typed values, and each table reader checks an entry's numbers and
 * instruction word before appending it to its list. The first bad value throws, which can leave
 * the record partly filled, so a caller has to discard it then. Quality presets work differently:
 * they overlay values on a copy of the document and run the ordinary runtime parser on it, which
 * needs project_root to be set in the record beforehand.
 */
#include "config/game_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

#include "config/runtime_config.h"
#include "config/value_readers.h"

namespace QuenvarV4 {
namespace {

// Being noreturn lets choice() end in a call to it without a return value.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

constexpr uint32_t kSegmentFree = 0x1FFFFFFFu;   // KUSEG, KSEG0 and KSEG1 views of one address collide
// Also clears the two low bits, so the key names a whole instruction word: 0x80010000 and
// 0xA0010000 both become 0x00010000.
constexpr uint32_t kSegmentFreeAligned = 0x1FFFFFFCu;

// The key is required and must hold a string, since toml::find throws otherwise; context goes into
// the parse error.
uint32_t hex_at(const toml::value& t, const char* key, const std::string& context) {
    return uint32_t(parse_hex(toml::find<std::string>(t, key), context));
}
int64_t int_at(const toml::value& t, const char* key) { return toml::find<toml::integer>(t, key); }
// The default covers absence alone: a key that is present with a type other than bool throws.
bool flag(const toml::value& t, const char* key, bool absent) {
    return t.contains(key) ? toml::find<bool>(t, key) : absent;
}
// Appends to out and leaves it alone when the key is absent. A caller that wants the file to
// replace defaults must clear the list first.
void hex_list(const toml::value& t, const char* key, const std::string& context, std::vector<uint32_t>& out) {
    if (!t.contains(key)) return;
    for (const std::string& s : toml::find<std::vector<std::string>>(t, key)) out.push_back(uint32_t(parse_hex(s, context)));
}
// Passing a null parent through as null lets lookups be chained without a test at each level. A
// key that exists but is not a table throws in as_table().
const toml::value* sub_table(const toml::value* parent, const char* key) {
    if (!parent || !parent->contains(key)) return nullptr;
    const toml::value& t = toml::find(*parent, key);
    (void)t.as_table();
    return &t;
}
// Null means the key is absent; a value that is not an array throws.
const toml::array* table_array(const toml::value& parent, const char* key) {
    if (!parent.contains(key)) return nullptr;
    return &toml::find(parent, key).as_array();
}

// Tells whether an earlier entry of the same table used `key` (the address with its segment bits, and
// for some tables its low bits, cleared).
class DuplicateCheck {
public:
    // Records the key as well as testing it, so call it once per entry. insert() reports false in
    // second when the key was already there.
    bool seen(uint32_t key) { return !keys_.insert(key).second; }

private:
    std::set<uint32_t> keys_;
};

// Holds references to the caller's path and record, so it must not outlive the call that builds
// it.
struct WidescreenReader {
    const std::string& path;
    GameConfig& cfg;

    std::string at(const std::string& message) const { return path + ": " + message; }

    void read(const toml::value& doc) {
        // Set before any table is looked up, so these defaults hold even when the file has no
        // [widescreen].
        cfg.screen_w_imms = {320, 321};
        cfg.screen_h_imms = {224, 241};
        const toml::value* ws = sub_table(&doc, "widescreen");
        if (ws) read_main(*ws);
        // ws may be null here; sub_table then returns null and the readers return at once, leaving
        // the defaults.
        read_cull(sub_table(ws, "cull"));
        read_bg2d(sub_table(ws, "bg2d"));
        if (const toml::value* b = sub_table(ws, "backdrop")) {
            hex_list(*b, "x_sites", "widescreen.backdrop.x_sites", cfg.backdrop_x_sites);
            hex_list(*b, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs", cfg.backdrop_unsquash_funcs);
        }
        if (const toml::value* d = sub_table(ws, "dome"))
            hex_list(*d, "call_sites", "widescreen.dome.call_sites", cfg.dome_call_sites);
    }

    // Maps the two accepted words to 0 and 1. An absent key gives 0, the same as the first word,
    // and other text is an error.
    uint8_t choice(const toml::value& t, const char* key, const char* first, const char* second) {
        if (!t.contains(key)) return 0;
        const std::string v = toml::find<std::string>(t, key);
        if (v == first) return 0;
        if (v == second) return 1;
        fail(at(fmt::format("[widescreen] {} must be \"{}\" or \"{}\", got \"{}\"", key, first, second, v)));
    }

    void read_main(const toml::value& w) {
        hex_list(w, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", cfg.sprite_tag_funcs);
        if (w.contains("sprite_anchor_addr"))
            cfg.sprite_anchor_addr = hex_at(w, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
        // Tested after both keys are read, because the rule ties the list to the address. An
        // address without a list is accepted.
        if (!cfg.sprite_tag_funcs.empty() && cfg.sprite_anchor_addr == 0)
            fail(at("[widescreen] sprite_tag_funcs requires sprite_anchor_addr"));
        cfg.hud_sprt_squash = flag(w, "hud_sprt_squash", false);
        cfg.auto_ui_squash = flag(w, "auto_ui_squash", false);
        cfg.auto_ui_anchor = choice(w, "auto_ui_anchor", "edges", "in_place");
        cfg.auto_ui_size = choice(w, "auto_ui_size", "original", "proportional");
        cfg.full_2d = flag(w, "full_2d", false);
        cfg.gte_game_mode = flag(w, "gte_game_mode", false);
        cfg.precise_nclip = flag(w, "precise_nclip", false);
        // Comparing the two presence flags with != is true when exactly one key is given.
        if (w.contains("gameplay_state_addr") != w.contains("gameplay_state_values"))
            fail(at("[widescreen] gameplay_state_addr and gameplay_state_values must be set together"));
        if (w.contains("gameplay_state_addr")) {
            cfg.gameplay_state_addr = hex_at(w, "gameplay_state_addr", "widescreen.gameplay_state_addr");
            hex_list(w, "gameplay_state_values", "widescreen.gameplay_state_values", cfg.gameplay_state_values);
            if (cfg.gameplay_state_values.empty()) fail(at("[widescreen] gameplay_state_values must not be empty"));
        }
        cfg.native_wide = flag(w, "native_wide", true);
        cfg.nw_hud_corners = flag(w, "nw_hud_corners", false);
        if (w.contains("nw_left_hud_packet_lo") != w.contains("nw_left_hud_packet_hi"))
            fail(at("[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"));
        if (w.contains("nw_left_hud_packet_lo")) {
            cfg.nw_left_hud_packet_lo = hex_at(w, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
            cfg.nw_left_hud_packet_hi = hex_at(w, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
            // Equal bounds count as empty, so hi has to be greater than lo.
            if (cfg.nw_left_hud_packet_lo >= cfg.nw_left_hud_packet_hi)
                fail(at("[widescreen] nw_left_hud_packet range is empty or reversed"));
        }
        cfg.nw_backdrop = flag(w, "nw_backdrop", false);
        cfg.clear_reveal = flag(w, "clear_reveal", false);
        cfg.nw_flat_backdrop = flag(w, "nw_flat_backdrop", false);
        cfg.nw_phase_backdrop = flag(w, "nw_phase_backdrop", false);
        cfg.nw_textured_edges = flag(w, "nw_textured_edges", false);
        if (w.contains("nw_textured_edge_scale")) {
            const int64_t v = int_at(w, "nw_textured_edge_scale");
            // 0 is let through next to the range, so 0, 100 and 400 pass while 50 does not.
            if (v != 0 && (v < 100 || v > 400)) fail(at("[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"));
            cfg.nw_textured_edge_scale = int32_t(v);
        }
        cfg.nw_full_mirror = flag(w, "nw_full_mirror", false);
        if (const toml::array* sites = table_array(w, "signed_x_bound")) {
            DuplicateCheck dup;
            for (const toml::value& e : *sites) {
                (void)e.as_table();
                WidescreenSignedBoundSite s;
                s.address = hex_at(e, "address", "widescreen.signed_x_bound.address");
                s.expected = hex_at(e, "expected", "widescreen.signed_x_bound.expected");
                // The top six bits are the MIPS opcode; 0x24000000 is ADDIU. The next test leaves
                // out bit 27, the one bit in which ORI (0x34000000) and LUI (0x3C000000) differ,
                // and so accepts both.
                const bool addiu = (s.expected & 0xFC000000u) == 0x24000000u;
                if (!addiu && (s.expected & 0xF4000000u) != 0x34000000u)
                    fail(at("[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"));
                // Past the check above, bit 27 clear is what tells ADDIU and ORI from LUI. For
                // 0x24020140 the source field is $zero, the target is register 2 and the immediate
                // is 320, so it passes the three tests below.
                if ((s.expected & 0x2C000000u) == 0x24000000u) {  // ADDIU or ORI, not LUI
                    if (s.expected & 0x03E00000u) fail(at("[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"));
                    if (!(s.expected & 0x001F0000u)) fail(at("[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"));
                    if (!(s.expected & 0xFFFFu))
                        fail(at("[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"));
                }
                // Low address bits stay in the key here, unlike in the tables that use
                // kSegmentFreeAligned.
                if (dup.seen(s.address & kSegmentFree))
                    fail(at(fmt::format("duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", s.address)));
                cfg.signed_x_bound_sites.push_back(s);
            }
        }
        cfg.offer = flag(w, "offer", true);
        cfg.offer_ultrawide = flag(w, "offer_ultrawide", false);
        cfg.adaptive_view = flag(w, "adaptive_view", false);
    }

    void read_cull(const toml::value* c) {
        if (!c) return;
        // Plain address lists need just a row here: the key also forms the name used in error
        // texts. Tables whose entries carry more than an address have their own readers below.
        const std::pair<const char*, std::vector<uint32_t>*> lists[] = {
            {"bias_sites", &cfg.bias_sites}, {"bias_lower_sites", &cfg.bias_lower_sites},
            {"range_sites", &cfg.range_sites}, {"a1_sites", &cfg.a1_sites},
            {"screen_x_sites", &cfg.screen_x_sites}, {"slti_sites", &cfg.slti_sites},
            {"slti_lower_sites", &cfg.slti_lower_sites}, {"bltz_sites", &cfg.bltz_sites},
            {"negsub_sites", &cfg.negsub_sites}, {"vxrange_sites", &cfg.vxrange_sites},
            {"depth_sites", &cfg.depth_sites}, {"plane_nx_sites", &cfg.plane_nx_sites},
            {"xclip_load_sites", &cfg.xclip_load_sites}, {"nclip_keep_sites", &cfg.nclip_keep_sites},
            {"nclip_exact_sites", &cfg.nclip_exact_sites}, {"branch_keep_sites", &cfg.branch_keep_sites},
            {"bgez_sites", &cfg.bgez_sites}, {"clip_edge_x_load_sites", &cfg.clip_edge_x_load_sites}};
        for (const auto& [key, list] : lists) hex_list(*c, key, fmt::format("widescreen.cull.{}", key), *list);
        if (c->contains("clip_edge_width")) {
            const int64_t v = int_at(*c, "clip_edge_width");
            if (v < 1 || v > 1024) fail(at("[widescreen.cull] clip_edge_width must be 1..1024"));
            cfg.clip_edge_width = uint32_t(v);
        }
        read_masked_reject(*c);
        read_keep(*c);
        read_scale(*c);
        read_angle(*c);
        if (c->contains("aspect_cone")) read_aspect_cone(toml::find(*c, "aspect_cone"));
        cfg.guard_pixels = guard(*c, "guard_pixels");
        cfg.activation_guard_pixels = guard(*c, "activation_guard_pixels");
        for (const auto& [key, list] : {std::pair{"screen_w_imms", &cfg.screen_w_imms}, std::pair{"screen_h_imms", &cfg.screen_h_imms}}) {
            if (!c->contains(key)) continue;
            // The file's list replaces the defaults instead of extending them. An empty array
            // therefore leaves an empty list, while an absent key keeps 320 and 321 for the width.
            list->clear();
            hex_list(*c, key, fmt::format("widescreen.cull.{}", key), *list);
        }
        cfg.auto_screen_x = flag(*c, "auto_screen_x", false);
        cfg.auto_backdrop = flag(*c, "auto_backdrop", false);
    }

    // An absent key gives 0. Casting to unsigned turns a negative number into a huge one, so a
    // single comparison rejects both -1 and 257.
    uint32_t guard(const toml::value& c, const char* key) {
        if (!c.contains(key)) return 0;
        const uint64_t v = uint64_t(int_at(c, key));
        if (v > 256) fail(at(fmt::format("[widescreen.cull] {} must be in [0, 256]", key)));
        return uint32_t(v);
    }

    void read_masked_reject(const toml::value& c) {
        const toml::array* a = table_array(c, "masked_reject");
        if (!a) return;
        DuplicateCheck dup;
        for (const toml::value& e : *a) {
            (void)e.as_table();
            WidescreenMaskedRejectSite s;
            s.address = hex_at(e, "address", "widescreen.cull.masked_reject.address");
            s.expected = hex_at(e, "expected", "widescreen.cull.masked_reject.expected");
            s.reject_mask = hex_at(e, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
            // The mask covers the opcode and the rt field, so the word must be BNE with rt =
            // $zero, and the next test demands a real register in rs. 0x14400005 passes: its rs is
            // register 2. A zero reject_mask would select no bits.
            if ((s.address & 3) || (s.expected & 0xFC1F0000u) != 0x14000000u || !(s.expected & 0x03E00000u) ||
                s.reject_mask == 0)
                fail("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
            if (dup.seen(s.address & kSegmentFreeAligned)) fail("duplicate masked_reject address");
            cfg.masked_reject_sites.push_back(s);
            // Tested after the append, so exactly kMaxMaskedRejectSites entries pass and the next
            // one throws.
            if (cfg.masked_reject_sites.size() > kMaxMaskedRejectSites)
                fail(fmt::format("masked_reject supports at most {} sites", kMaxMaskedRejectSites));
        }
    }

    void read_keep(const toml::value& c) {
        const toml::array* a = table_array(c, "keep");
        if (!a) return;
        DuplicateCheck dup;
        for (const toml::value& e : *a) {
            (void)e.as_table();
            WidescreenCullKeepSite s;
            s.address = hex_at(e, "address", "widescreen.cull.keep.address");
            s.expected = hex_at(e, "expected", "widescreen.cull.keep.expected");
            const int64_t result = int_at(e, "result");
            // The first mask ignores bit 26 and so covers SLTI (0x28000000) and SLTIU
            // (0x2C000000). The second asks for opcode 0 and ignores the lowest function bit,
            // which covers SLT (0x2A) and SLTU (0x2B).
            if ((s.expected & 0xF8000000u) != 0x28000000u && (s.expected & 0xFC00003Eu) != 0x0000002Au)
                fail(at("[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"));
            // The unsigned cast also rejects negative results. The check precedes the narrowing to
            // 32 bits, which would otherwise hide high bits.
            if (uint64_t(result) >= 2) fail(at("[[widescreen.cull.keep]] result must be 0 or 1"));
            s.result = uint32_t(result);
            if (dup.seen(s.address & kSegmentFree))
                fail(at(fmt::format("duplicate [[widescreen.cull.keep]] address 0x{:08X}", s.address)));
            cfg.cull_keep_sites.push_back(s);
        }
    }

    void read_scale(const toml::value& c) {
        const toml::array* a = table_array(c, "scale");
        if (!a) return;
        DuplicateCheck dup;
        for (const toml::value& e : *a) {
            (void)e.as_table();
            WidescreenCullScaleSite s;
            s.address = hex_at(e, "address", "widescreen.cull.scale.address");
            s.expected = hex_at(e, "expected", "widescreen.cull.scale.expected");
            const std::string operand = toml::find<std::string>(e, "operand");
            // Stored as a number: 0 for rs, 1 for rt.
            if (operand == "rs") s.operand = 0;
            else if (operand == "rt") s.operand = 1;
            else fail(at("[[widescreen.cull.scale]] operand must be rs or rt"));
            const int64_t half = int_at(e, "half_extent");
            if (half < 1 || half > 1024) fail(at("[[widescreen.cull.scale]] half_extent must be 1..1024"));
            s.half_extent = int32_t(half);
            // Just the register forms qualify. In SLTI and SLTIU the rt field is the destination,
            // so "rt" would not name a compared value there.
            if ((s.expected & 0xFC00003Eu) != 0x0000002Au) fail(at("[[widescreen.cull.scale]] expected must be SLT/SLTU"));
            if (dup.seen(s.address & kSegmentFree))
                fail(at(fmt::format("duplicate [[widescreen.cull.scale]] address 0x{:08X}", s.address)));
            cfg.cull_scale_sites.push_back(s);
        }
    }

    void read_angle(const toml::value& c) {
        const toml::array* a = table_array(c, "angle");
        if (!a) return;
        DuplicateCheck dup;
        for (const toml::value& e : *a) {
            (void)e.as_table();
            WidescreenAngleSite s;
            s.address = hex_at(e, "address", "widescreen.cull.angle.address");
            s.expected = hex_at(e, "expected", "widescreen.cull.angle.expected");
            const uint32_t opcode = s.expected >> 26;
            // Going through int16_t sign-extends the immediate as the CPU does: 0x0100 is 256,
            // while 0xFFFF becomes -1 and fails the lower bound.
            const int32_t imm = int16_t(s.expected & 0xFFFFu);
            // Opcodes 8 and 9 are ADDI and ADDIU. With rs = $zero the instruction just loads its
            // constant, so 0x24020100, which puts 256 in register 2, is accepted.
            if ((s.expected & 0x03E00000u) || (opcode != 8 && opcode != 9) || imm < 1 || imm > 1023)
                fail(at("[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"));
            // The duplicate key drops the low two bits, so a misaligned address is refused here
            // first rather than being reported as a duplicate of its word.
            if (s.address & 3) fail(at(fmt::format("cull-angle address 0x{:08X} is not instruction-aligned", s.address)));
            if (dup.seen(s.address & kSegmentFreeAligned))
                fail(at(fmt::format("duplicate cull-angle address 0x{:08X}", s.address)));
            cfg.cull_angle_sites.push_back(s);
        }
    }

    // Reads exactly three values, one for each queue. hex selects the form of the elements:
    // strings for addresses and masks, integers for capacities.
    template <class T>
    std::array<T, 3> three(const toml::value& cone, const char* key, bool hex) {
        const toml::array& a = toml::find(cone, key).as_array();
        if (a.size() != 3) fail(at(fmt::format("[widescreen.cull.aspect_cone] {} must contain exactly three values", key)));
        std::array<T, 3> out{};
        for (size_t i = 0; i < 3; ++i) {
            if (hex) {
                out[i] = T(parse_hex(a[i].as_string(), fmt::format("widescreen.cull.aspect_cone.{}", key)));
            } else {
                const int64_t v = a[i].as_integer();
                if (v < 0) fail(at(fmt::format("[widescreen.cull.aspect_cone] {} values must be non-negative", key)));
                out[i] = T(v);
            }
        }
        return out;
    }

    void read_aspect_cone(const toml::value& cone) {
        (void)cone.as_table();
        const char* cat = "[widescreen.cull.aspect_cone]";
        cfg.aspect_cone_forward_addr = hex_at(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
        // Numbers are kept in 64 bits until their ranges are checked, so the casts to the 32-bit
        // fields further down cannot change them.
        const int64_t type_offset = int_at(cone, "object_type_offset");
        const int64_t regs[4] = {int_at(cone, "object_reg"), int_at(cone, "x_reg"), int_at(cone, "z_reg"),
                                 int_at(cone, "y_reg")};
        const int64_t hysteresis = cone.contains("hysteresis_pixels") ? int_at(cone, "hysteresis_pixels") : 0;
        const int64_t reserve = cone.contains("queue_reserve") ? int_at(cone, "queue_reserve") : 0;
        // The unsigned comparison covers negative values as well; the register and pixel checks
        // below use the same method.
        if (uint64_t(type_offset) >= 65536) fail(at(fmt::format("{} object_type_offset must be in [0, 65535]", cat)));
        for (int64_t r : regs)
            if (uint64_t(r) > 31) fail(at(fmt::format("{} register indices must be in [0, 31]", cat)));
        if (uint64_t(hysteresis) > 256 || uint64_t(reserve) > 256)
            fail(at(fmt::format("{} hysteresis_pixels and queue_reserve must be in [0, 256]", cat)));
        // Needs an even address, not a multiple of 4; the queue count addresses follow the same
        // rule.
        if (cfg.aspect_cone_forward_addr & 1) fail(at(fmt::format("{} forward_addr must be halfword-aligned", cat)));
        cfg.aspect_cone_object_type_offset = uint32_t(type_offset);
        cfg.aspect_cone_object_reg = int32_t(regs[0]);
        cfg.aspect_cone_x_reg = int32_t(regs[1]);
        cfg.aspect_cone_z_reg = int32_t(regs[2]);
        cfg.aspect_cone_y_reg = int32_t(regs[3]);
        cfg.aspect_cone_hysteresis_pixels = int32_t(hysteresis);
        cfg.aspect_cone_queue_reserve = int32_t(reserve);
        cfg.aspect_cone_queue_count_addrs = three<uint32_t>(cone, "queue_count_addrs", true);
        cfg.aspect_cone_queue_capacities = three<int32_t>(cone, "queue_capacities", false);
        cfg.aspect_cone_queue_type_masks = three<uint32_t>(cone, "queue_type_masks", true);
        const auto& masks = cfg.aspect_cone_queue_type_masks;
        for (int q = 0; q < 3; ++q) {
            if (cfg.aspect_cone_queue_count_addrs[q] & 1)
                fail(at(fmt::format("{} queue_count_addrs values must be halfword-aligned", cat)));
            const int32_t cap = cfg.aspect_cone_queue_capacities[q];
            if (cap < 1 || cap > 32767) fail(at(fmt::format("{} queue_capacities values must be in [1, 32767]", cat)));
            // Keeps at least one entry of every queue outside the reserve: capacity 32 allows a
            // reserve of up to 31.
            if (reserve >= cap) fail(at(fmt::format("{} queue_reserve must be smaller than every queue capacity", cat)));
            // Each mask is compared with the ones before it, so the loop covers every pair once.
            // Masks 0x1, 0x2 and 0x6 fail at q = 2, because 0x6 & 0x3 is 0x2.
            if ((q == 1 && (masks[0] & masks[1])) || (q == 2 && (masks[2] & (masks[0] | masks[1]))))
                fail(at(fmt::format("{} queue_type_masks must not overlap", cat)));
        }
        // Checked separately to give a clear message when the sites are left out.
        if (!cone.contains("sites")) fail(at(fmt::format("{} requires at least one [[...sites]] entry", cat)));
        DuplicateCheck dup;
        const char* site_cat = "[[widescreen.cull.aspect_cone.sites]]";
        for (const toml::value& e : toml::find(cone, "sites").as_array()) {
            (void)e.as_table();
            WidescreenAspectConeSite s;
            s.address = hex_at(e, "address", "widescreen.cull.aspect_cone.sites.address");
            s.expected = hex_at(e, "expected", "widescreen.cull.aspect_cone.sites.expected");
            // Signed compares only: unlike the keep table, this one refuses SLTIU and SLTU. The
            // SLT mask also takes in the shift-amount field, which must be zero.
            const bool slti = (s.expected & 0xFC000000u) == 0x28000000u;
            if (!slti && (s.expected & 0xFC0007FFu) != 0x0000002Au)
                fail(at(fmt::format("{} expected must be signed SLTI or SLT", site_cat)));
            // An explicit key wins. Otherwise SLTI supplies its own immediate: 0x28420200 gives
            // 512. SLT has no constant in its word, so it falls to 0 and fails the range check. A
            // negative immediate is read as unsigned, 0xFFFF as 65535, and fails too.
            int64_t cosine = e.contains("cosine_threshold") ? int_at(e, "cosine_threshold")
                             : slti                          ? int64_t(s.expected & 0xFFFFu)
                                                             : 0;
            if (cosine < 1 || cosine > 1023)
                fail(at(fmt::format("{} cosine_threshold must be in [1, 1023] (and is required for SLT)", site_cat)));
            s.cosine_threshold = int32_t(cosine);
            int32_t* fields[4] = {&s.object_reg, &s.x_reg, &s.z_reg, &s.y_reg};
            const char* names[4] = {"object_reg", "x_reg", "z_reg", "y_reg"};
            for (int i = 0; i < 4; ++i) {
                // A register missing from the site comes from the cone's own table. names, fields
                // and regs must therefore keep the same order: object, x, z, y.
                const int64_t v = e.contains(names[i]) ? int_at(e, names[i]) : regs[i];
                if (v < 0 || v > 31) fail(at(fmt::format("{} {} must be in [0, 31]", site_cat, names[i])));
                *fields[i] = int32_t(v);
            }
            // On unless the entry turns it off.
            s.queue_guard = flag(e, "queue_guard", true) ? 1 : 0;
            if (s.address & 3) fail(at(fmt::format("aspect-cone address 0x{:08X} is not instruction-aligned", s.address)));
            if (dup.seen(s.address & kSegmentFreeAligned))
                fail(at(fmt::format("duplicate aspect-cone address 0x{:08X}", s.address)));
            cfg.aspect_cone_sites.push_back(s);
        }
    }

    void read_bg2d(const toml::value* b) {
        if (!b) return;
        // Leaves the field untouched when the key is absent, so the default from GameConfig stays
        // in force.
        auto hex_key = [&](const char* key, uint32_t& field) {
            if (b->contains(key)) field = hex_at(*b, key, fmt::format("widescreen.bg2d.{}", key));
        };
        auto positive = [&](const char* key, uint32_t& field) {
            if (!b->contains(key)) return;
            const int64_t v = int_at(*b, key);
            // The upper bound is checked in 64 bits, so 4294967295 is accepted and 4294967296 is
            // refused instead of wrapping to 0.
            if (v < 1 || v > int64_t(UINT32_MAX)) fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
            field = uint32_t(v);
        };
        hex_key("count_site", cfg.bg2d_count_site);
        hex_key("startcol_site", cfg.bg2d_startcol_site);
        hex_key("startx_site", cfg.bg2d_startx_site);
        hex_key("stream_left_site", cfg.bg2d_stream_left_site);
        hex_key("stream_right_site", cfg.bg2d_stream_right_site);
        hex_key("bufbase_site", cfg.bg2d_bufbase_site);
        hex_key("cap_site", cfg.bg2d_cap_site);
        hex_key("layer_base", cfg.bg2d_layer_base);
        hex_key("ring_base", cfg.bg2d_ring_base);
        hex_key("map_size_addr", cfg.bg2d_map_size_addr);
        hex_key("layer_stride_addr", cfg.bg2d_layer_stride_addr);
        positive("ring_cols", cfg.bg2d_ring_cols);
        positive("layer_count", cfg.bg2d_layer_count);
        positive("layer_struct_stride", cfg.bg2d_layer_struct_stride);
        positive("packet_cap", cfg.bg2d_packet_cap);
        // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32.
        // Zero would pass this test as well; positive() has already refused it from the file.
        if (cfg.bg2d_ring_cols & (cfg.bg2d_ring_cols - 1)) fail("widescreen.bg2d.ring_cols must be a power of two");
        hex_key("init_func", cfg.bg2d_init_func);
    }
};

// A key belongs in one of these two lists. Both are accepted in a preset, but
// quality_key_player_editable answers true for this list alone.
constexpr std::array<const char*, 12> kPlayerEditableKeys = {
    "fmv_filter",          "antialiasing",          "render_thread",       "present_thread",
    "frame_generation",    "texture_filtering",     "dynamic_resolution",  "geometry_correction",
    "frame_interpolation", "perspective_texturing", "dynamic_resolution_min", "frame_interpolation_fps"};
constexpr std::array<const char*, 9> kPresetOnlyKeys = {
    "bloom", "dithering", "pgxp_seam", "supersample", "texture_lod", "pgxp_depth_buffer", "fmv_chroma_smoothing",
    "anisotropic_filtering", "pgxp_color_correction"};
// This order is also the order of GameConfig::quality_presets.
constexpr std::array<const char*, 4> kPresetNames = {"low", "medium", "high", "ultra"};

// key == k compares text, because key is a std::string; two const char* values would compare by
// address.
bool listed(const auto& list, const std::string& key) {
    return std::any_of(list.begin(), list.end(), [&](const char* k) { return key == k; });
}

}  // namespace

void read_widescreen_tables(const toml::value& doc, const std::string& path, GameConfig& cfg) {
    WidescreenReader{path, cfg}.read(doc);
}

// Tells whether the instruction word takes reg as an input, judging by opcode and function bits.
// Register 0 is refused because it always reads as zero. For 0x28620100, an SLTI from register 3
// into register 2, the answer is true for 3 and false for 2.
bool draw_distance_clamp_reads(uint32_t expected, uint32_t reg) {
    if (reg < 1 || reg > 31) return false;
    const uint32_t rs = (expected >> 21) & 31, rt = (expected >> 16) & 31;
    // Opcodes 8 to 14, the immediate forms: rs is the input and rt the destination. LUI, at
    // 0x3C000000, lies just past the end because it reads no register.
    if (expected >= 0x20000000u && expected <= 0x3BFFFFFFu) return rs == reg;  // ADDI .. XORI
    // Above this limit the opcode is not 0, so the low six bits are no function code and must not
    // reach the switch.
    if (expected > 0x03FFFFFFu) return false;
    switch (expected & 63) {
    // SLL, SRL and SRA shift by a constant and take their one input from rt.
    case 0x00: case 0x02: case 0x03: return rt == reg;
    case 0x04: case 0x06: case 0x07:
    // With the variable shifts above, these three-operand forms, ADD to NOR, SLT and SLTU, read
    // both rs and rt.
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A: case 0x2B:
        return rs == reg || rt == reg;
    // Other function codes, such as jumps through a register, multiplies and divides, are refused
    // although some of them read registers.
    default: return false;
    }
}

// A missing table or a missing clamp array leaves the list as it is. Each entry is checked in full
// before it is appended.
void read_draw_distance_clamps(const toml::value& doc, const std::string& path, GameConfig& cfg) {
    const toml::value* dd = sub_table(&doc, "draw_distance");
    if (!dd || !dd->contains("clamp")) return;
    DuplicateCheck dup;
    for (const toml::value& e : toml::find(*dd, "clamp").as_array()) {
        (void)e.as_table();
        DrawDistanceClampSite s;
        s.address = hex_at(e, "address", "draw_distance.clamp.address");
        s.expected = hex_at(e, "expected", "draw_distance.clamp.expected");
        const int64_t reg = int_at(e, "reg");
        const int64_t max = int_at(e, "max");
        if (s.address & 3)
            fail(fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", path, s.address));
        if (dup.seen(s.address & kSegmentFreeAligned))
            fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path, s.address));
        if (reg < 1 || reg > 31) fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path, s.address));
        // The round trip through int32_t changes a value that does not fit: 2147483648 comes back
        // as -2147483648 and is refused.
        if (max != int64_t(int32_t(max)))
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", path, s.address));
        s.reg = uint32_t(reg);
        s.max = int32_t(max);
        // Runs after the range check on reg, so the narrowed s.reg is the number the file gave.
        if (!draw_distance_clamp_reads(s.expected, s.reg))
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that "
                             "reads reg {}",
                             path, s.address, s.expected, s.reg));
        cfg.draw_distance_clamps.push_back(s);
    }
}

bool quality_key_player_editable(const std::string& key) { return listed(kPlayerEditableKeys, key); }
// The wider of the two tests: a key the player may edit is also valid in a preset.
bool quality_key_supported(const std::string& key) {
    return quality_key_player_editable(key) || listed(kPresetOnlyKeys, key);
}

// Checks all preset names before building any preset, so a misspelled name is reported even when
// the valid ones have errors of their own.
void read_quality_presets(const toml::value& doc, const std::string& path, GameConfig& cfg) {
    if (!doc.contains("quality")) return;
    const toml::value& q = toml::find(doc, "quality");
    if (!q.is_table()) fail(fmt::format("{}: [quality] must be a table", path));
    for (const auto& [name, value] : q.as_table()) {
        if (!listed(kPresetNames, name)) fail(fmt::format("{}: [quality.{}] is not a preset (low, medium, high, ultra)", path, name));
        if (!value.is_table()) fail(fmt::format("{}: [quality.{}] must be a table of [video] keys", path, name));
    }
    // Collected locally and moved into cfg at the end, so a failing preset leaves
    // cfg.quality_presets unchanged.
    std::vector<QualityPreset> presets;
    // Walks the fixed name list rather than the table, since the order of a TOML table's keys
    // should not decide the order of presets.
    for (const char* name : kPresetNames) {
        if (!q.contains(name)) continue;
        QualityPreset preset;
        preset.name = name;
        // A fresh copy for each preset: it starts from the file's own [video] values and takes
        // nothing from the preset before it.
        toml::value copy = doc;
        // The parser needs a [video] table to receive the overlay, so an empty one is put in when
        // the document has none.
        if (!copy.contains("video") || !toml::find(copy, "video").is_table()) copy.as_table()["video"] = toml::table{};
        toml::value& video = copy.as_table().at("video");
        for (const auto& [key, value] : toml::find(q, name).as_table()) {
            if (value.is_table())
                fail(fmt::format("{}: [quality.{}] {} must be a [video] value, not a table", path, name, key));
            if (!quality_key_supported(key))
                fail(fmt::format("{}: [quality.{}] {} is not a preset key (docs/QUALITY_PRESETS.md lists the supported set)",
                                 path, name, key));
            // Replaces the base value when [video] already has the key and adds it otherwise. Keys
            // the preset does not mention keep the value from [video].
            video.as_table()[key] = value;
            preset.keys.push_back(key);
        }
        try {
            // The overlaid values get the same checks as a normal [video] block. The catch below
            // adds the preset's name, which the parser cannot know.
            preset.config = parse_runtime_block(copy, cfg.project_root);
        } catch (const std::exception& e) {
            fail(fmt::format("[quality.{}]: {}", name, e.what()));
        }
        presets.push_back(std::move(preset));
    }
    cfg.quality_presets = std::move(presets);
}

}  // namespace QuenvarV4
