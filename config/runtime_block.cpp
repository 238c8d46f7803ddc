/*
 * Fills a RuntimeConfig from an already parsed TOML document. The entry point at the bottom
 * creates the object and hands it by reference to one reader per section, in a fixed order. A
 * reader overwrites a field only when its key is present, so absent keys keep the defaults, and
 * for some settings a has_ flag records that the key was given. The small helpers at the top do
 * the type and range checks and throw on bad input, so a caller gets either a fully read
 * configuration or an exception. The order matters because several keys write the same field, such
 * as the language, and the later one wins.
 */
#include "config/runtime_config.h"

#include "common/paths.h"
#include "config/value_readers.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace QuenvarV4 {
namespace {

using Table = toml::value;

// Single exit for values this code rejects. The throw unwinds through parse_runtime_block, whose
// RuntimeConfig is a local, so fields written before a check fails never reach the caller. That is
// why some readers may store a value first and check it afterwards.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The getters below need the key to exist: toml::find throws on a missing key as well as on a
// wrong type. Optional settings must therefore be tested with has first, and a type mismatch
// surfaces as the library's own exception instead of one from fail.
bool has(const Table& t, const char* key) { return t.contains(key); }
bool get_bool(const Table& t, const char* key) { return toml::find<bool>(t, key); }
int64_t get_int(const Table& t, const char* key) { return toml::find<toml::integer>(t, key); }
std::string get_str(const Table& t, const char* key) { return toml::find<std::string>(t, key); }

// The table under name, type-checked; null when the name is absent.
const Table* sub_table(const Table& root, const char* name) {
    if (!root.contains(name)) return nullptr;
    const Table& t = toml::find(root, name);
    (void)t.as_table();  // throws the library's type error when it is not a table
    // Points into root, so it is usable only while the document is alive and unmodified.
    return &t;
}

// Leaves out alone when the key is absent, so the default set in RuntimeConfig stands.
void read_bool(const Table& t, const char* key, bool& out) {
    if (has(t, key)) out = get_bool(t, key);
}
// This overload also raises flag, which lets later code tell an explicit false from a key that was
// not written. The flag is never lowered here, and it is set after the read so that a wrongly
// typed value throws first.
void read_bool(const Table& t, const char* key, bool& out, bool& flag) {
    if (has(t, key)) {
        out = get_bool(t, key);
        flag = true;
    }
}

// A string setting that counts as given only when it is not empty.
void read_nonempty_str(const Table& t, const char* key, std::string& out, bool& flag) {
    if (has(t, key)) {
        // An empty string still replaces out, so writing key = "" clears a default and leaves flag
        // false.
        out = get_str(t, key);
        flag = !out.empty();
    }
}

// Integer in [lo, hi], else the message formatted with the value.
int64_t ranged(const Table& t, const char* key, int64_t lo, int64_t hi, const char* message) {
    // The comparison is done in 64 bits, before callers cast to narrower types. A debug_port of
    // 70000 is rejected here; cast to uint16_t first, it would have become 4464 and passed.
    int64_t v = get_int(t, key);
    // The message arrives as a parameter, so fmt needs fmt::runtime to accept it as a format
    // string. Its {} receives the offending value, and any literal brace in it would have to be
    // doubled.
    if (v < lo || v > hi) fail(fmt::format(fmt::runtime(message), v));
    return v;
}

// Appends to out without clearing it. The whole array is converted to strings before the first
// parse, so an element of another type throws before anything is added. The context string is
// handed to parse_hex along with each element.
void read_hex_list(const Table& t, const char* key, const char* context, std::vector<uint32_t>& out) {
    if (!has(t, key)) return;
    for (const std::string& s : toml::find<std::vector<std::string>>(t, key)) {
        out.push_back(uint32_t(parse_hex(s, context)));
    }
}

// One accepted spelling and the number stored for it. Codes are independent of the position in a
// table: they may skip numbers, be negative, or repeat so that two spellings mean the same
// setting.
struct Word {
    const char* name;
    int code;
};

// Exact, case-sensitive lookup, with N deduced from the table so no length has to be kept in step.
// On failure out is left unchanged and the caller decides what to report.
template <size_t N>
bool word_code(const std::string& text, const Word (&words)[N], int32_t& out) {
    for (const Word& w : words) {
        if (text == w.name) {
            out = w.code;
            return true;
        }
    }
    return false;
}

// Optional keyword setting: an absent key keeps the default, an unknown word throws with the text
// the user wrote. Because matching is case-sensitive, "Off" is refused where "off" is accepted.
template <size_t N>
void read_word(const Table& t, const char* key, const Word (&words)[N], int32_t& out, const char* message) {
    if (!has(t, key)) return;
    std::string text = get_str(t, key);
    if (!word_code(text, words, out)) fail(fmt::format(fmt::runtime(message), text));
}

// ---- [localization] -------------------------------------------------------------------------------------

void read_localization(const Table& t, RuntimeConfig& rc) {
    if (has(t, "language")) rc.language = get_str(t, "language");
    // Read after "language" so that "default" wins when both are given. A language key in
    // [runtime] is read later still and overrides both.
    if (has(t, "default")) rc.language = get_str(t, "default");
    if (!has(t, "languages")) return;
    const toml::value& list = toml::find(t, "languages");
    // A languages value that is not an array is ignored without an error, and the choices stay as
    // they were.
    if (!list.is_array()) return;
    for (const toml::value& el : list.as_array()) {
        // Entries without a code are dropped, and so are those whose code is empty, without
        // failing the load. A code or label that is present but not a string still throws.
        if (!el.contains("code")) continue;
        RuntimeConfig::LanguageOption opt;
        opt.code = toml::find<std::string>(el, "code");
        // Without a label the code itself is shown, so code = "fr" alone gives an option labelled
        // "fr".
        opt.label = el.contains("label") ? toml::find<std::string>(el, "label") : opt.code;
        if (opt.code.empty()) continue;
        rc.languages.push_back(std::move(opt));
    }
}

// ---- [runtime] ------------------------------------------------------------------------------------------

void read_warm_route(const Table& t, const std::string& name, RuntimeConfig& rc) {
    // Validates one route table completely before appending it, with name used as the prefix of
    // each error message. It serves both the single-table form and the array form.
    if (!has(t, "arm_lba") || !has(t, "lbas")) fail(name + " arm_lba and lbas are required");
    int64_t arm = get_int(t, "arm_lba");
    if (arm < 0 || arm > 2147483647) fail(fmt::format("{} arm_lba out of range: {}", name, arm));
    auto lbas = toml::find<std::vector<toml::integer>>(t, "lbas");
    // The non-empty check also protects the duplicate test below, which calls front() on this list
    // and on those of the stored routes.
    if (lbas.empty() || lbas.size() > kMaxWarmCdRouteLbas) fail(name + " lbas must contain 1..64 entries");
    RuntimeConfig::WarmCdRoute route;
    route.arm_lba = uint32_t(arm);
    for (int64_t lba : lbas) {
        if (lba < 0 || lba > 2147483647) fail(fmt::format("{} LBA out of range: {}", name, lba));
        route.lbas.push_back(uint32_t(lba));
    }
    // Optional per-route rate; without the key the route keeps the default of WarmCdRoute. The
    // general [runtime] key of the same name is a separate field and is not copied in here.
    if (has(t, "instant_max_per_frame")) {
        int64_t rate = get_int(t, "instant_max_per_frame");
        if (rate < 1 || rate > 4096)
            fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", name, rate));
        route.instant_max_per_frame = uint32_t(rate);
    }
    // Two routes clash only when both the arming LBA and the first listed LBA match. Routes {arm
    // 100, lbas 200, 201} and {arm 100, lbas 300} can coexist, but {arm 100, lbas 200, 999} would
    // be refused beside the first. The scan also covers a route from the deprecated single table,
    // since that one is appended first.
    for (const auto& other : rc.warm_cd_routes) {
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front()) {
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", name, route.arm_lba, route.lbas.front()));
        }
    }
    rc.warm_cd_routes.push_back(std::move(route));
}

// Textual check that the directory is written relative to the project: no NUL byte, leading slash
// or backslash, drive prefix such as "C:", or ".." component. It does not touch the file system,
// and it accepts both separators on every platform.
void check_persist_dir(const std::string& dir) {
    static const char* const name = "runtime.overlay_capture_persist_dir";
    if (dir.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", name));
    bool drive = dir.size() >= 2 && dir[1] == ':' &&
                 ((dir[0] >= 'a' && dir[0] <= 'z') || (dir[0] >= 'A' && dir[0] <= 'Z'));
    if ((!dir.empty() && (dir[0] == '/' || dir[0] == '\\')) || drive)
        fail(fmt::format("{} must be project-relative", name));
    size_t start = 0;
    // Walks the components between separators. For "a/../b" the second pass sees start 2 and end
    // 4, compares equal to ".." and throws, while "a/..b" passes because the component is longer.
    // Using <= lets an empty string or a trailing separator produce one last empty component;
    // start then becomes size + 1 and the loop ends.
    while (start <= dir.size()) {
        size_t end = dir.find_first_of("/\\", start);
        if (end == std::string::npos) end = dir.size();
        if (dir.compare(start, end - start, "..") == 0 && end - start == 2)
            fail(fmt::format("{} must stay inside the project", name));
        start = end + 1;
    }
}

// Accepts a TOML integer or a hex string. The caller has already checked that the key exists, and
// a value of another type throws from as_string.
void read_region_floor(const Table& t, RuntimeConfig& rc) {
    static const char* const prefix =
        "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
    const toml::value& v = toml::find(t, "overlay_region_floor");
    uint32_t value;
    if (v.is_integer()) {
        int64_t i = v.as_integer();
        if (i < 0 || i > 4294967295LL) fail(fmt::format("{}{}", prefix, i));
        value = uint32_t(i);
    } else {
        value = uint32_t(parse_hex(v.as_string(), "runtime.overlay_region_floor"));
    }
    // Drops the top three address bits, so the KSEG0 and KSEG1 forms are tested like the physical
    // address: 0x80010000 becomes 0x10000 and passes, while 0x80001000 becomes 0x1000 and is
    // refused.
    uint32_t phys = value & 0x1FFFFFFFu;
    if (phys < 0x10000u || phys > 0x7FFFFFu) fail(fmt::format("{}0x{:08X}", prefix, value));
    // Stored as written, segment prefix included, so readers of this field have to mask it
    // themselves when they need the physical address.
    rc.overlay_region_floor = value;
    rc.has_overlay_region_floor = true;
}

void read_runtime(const Table& t, const std::filesystem::path& root, RuntimeConfig& rc) {
    if (has(t, "language")) rc.language = get_str(t, "language");
    if (has(t, "debug_port")) {
        rc.debug_port = uint16_t(ranged(t, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}"));
        rc.has_debug_port = true;
    }
    if (has(t, "window_title")) {
        rc.window_title = get_str(t, "window_title");
        rc.has_window_title = true;
    }
    if (has(t, "controller")) {
        // Lowercased before the comparison, so "DualShock" is accepted and stored as "dualshock".
        rc.controller = ascii_lower(get_str(t, "controller"));
        rc.has_controller = true;
        if (rc.controller != "digital" && rc.controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller));
    }
    if (has(t, "memcard_dir")) {
        rc.memcard_dir = host_resolve(root, get_str(t, "memcard_dir")).string();
        rc.has_memcard_dir = true;
    }
    if (has(t, "disc_speed")) {
        // Kept as written; no list of accepted speeds is enforced at this point.
        rc.disc_speed = get_str(t, "disc_speed");
        rc.has_disc_speed = true;
    }
    if (has(t, "instant_max_per_frame")) {
        rc.instant_max_per_frame = uint32_t(ranged(t, "instant_max_per_frame", 1, 4096,
                                                   "[runtime] instant_max_per_frame out of range (1..4096): {}"));
        rc.has_instant_max_per_frame = true;
    }
    // The old single-table form is still honoured after the warning. It goes through the same
    // reader and list as the array form, so both may appear in one configuration as long as their
    // routes do not clash.
    if (has(t, "warm_cd_route")) {
        std::fputs("quenvar: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
                   stderr);
        read_warm_route(toml::find(t, "warm_cd_route"), "[runtime.warm_cd_route]", rc);
    }
    if (has(t, "warm_cd_routes")) {
        const toml::value& routes = toml::find(t, "warm_cd_routes");
        // The array test comes first because as_array throws the library's type error on anything
        // else, which would hide this message. An empty array is an error too; to have no routes,
        // leave the key out.
        if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > kMaxWarmCdRoutes)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        size_t index = 0;
        for (const toml::value& route : routes.as_array()) {
            if (!route.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            read_warm_route(route, fmt::format("[[runtime.warm_cd_routes]] entry {}", index++), rc);
        }
    }
    read_bool(t, "fast_boot", rc.fast_boot);
    read_bool(t, "openbios", rc.openbios);
    read_bool(t, "bios_hle", rc.bios_hle);
    read_bool(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read_bool(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    read_bool(t, "hle_scheduler", rc.hle_scheduler);
    read_bool(t, "overlay_cache", rc.overlay_cache);
    read_bool(t, "overlay_capture_history", rc.overlay_capture_history);
    if (has(t, "overlay_capture_persist_dir")) {
        rc.overlay_capture_persist_dir = get_str(t, "overlay_capture_persist_dir");
        check_persist_dir(rc.overlay_capture_persist_dir);
    }
    read_bool(t, "turbo_loads", rc.turbo_loads, rc.has_turbo_loads);
    read_bool(t, "offer_turbo_loads", rc.offer_turbo_loads, rc.has_offer_turbo_loads);
    read_bool(t, "turbo_audio_sink", rc.turbo_audio_sink);
    read_bool(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
    read_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                  rc.idle_skip_store_counter_sites);
    read_bool(t, "idle_skip", rc.idle_skip);
    read_nonempty_str(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd, rc.has_overlay_autocompile_cmd);
    read_nonempty_str(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc,
                      rc.has_overlay_autocompile_cmd_tcc);
    if (has(t, "overlay_backend")) rc.overlay_backend = get_str(t, "overlay_backend");
    if (has(t, "overlay_region_floor")) read_region_floor(t, rc);
    read_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

// ---- [dombeck_timing] and [timing] ----------------------------------------------------------------------

void read_dombeck(const Table& t, RuntimeConfig& rc) {
    if (has(t, "mode")) rc.dombeck_timing_mode = ascii_lower(get_str(t, "mode"));
    // Shared by the two window keys; inserts the key name into the message and leaves out
    // untouched when the key is absent.
    auto window = [&](const char* key, int32_t& out) {
        if (!has(t, key)) return;
        int64_t v = get_int(t, key);
        if (v < 0 || v > 60) fail(fmt::format("[dombeck_timing] {} out of range (0..60): {}", key, v));
        out = int32_t(v);
    };
    window("extra_early", rc.dombeck_extra_early);
    window("extra_late", rc.dombeck_extra_late);
}

void read_gate_predicate(const toml::value& p, RuntimeConfig& rc) {
    // TOML integers are signed 64-bit, so the full unsigned 32-bit range is checked here before
    // the cast. Addresses such as 0x80012344 need the upper half of it.
    auto word = [&](const char* key) {
        int64_t v = get_int(p, key);
        if (v < 0 || v > 4294967295LL) fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
        return uint32_t(v);
    };
    RuntimeConfig::GuestCycleScaleGatePred pred;
    pred.addr = word("addr");
    pred.value = word("value");
    if (has(p, "size")) pred.size = word("size");
    if (has(p, "mask")) pred.mask = word("mask");
    bool size_ok = pred.size == 1 || pred.size == 2 || pred.size == 4;
    // The size test must stay first: it short-circuits before the modulo, which would divide by
    // zero for size 0. The mask ignores the three segment bits and requires the offset to lie
    // below 0x800000, so the scratchpad at 0x1F800000 is refused. For example, 0x80012346 passes
    // with size 2 but fails with size 4, since it leaves a remainder of 2.
    if (!size_ok || pred.addr % pred.size != 0 || (pred.addr & 0x1F800000u) != 0)
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    rc.guest_cycle_scale_gate.push_back(pred);
}

void read_timing(const Table& t, RuntimeConfig& rc) {
    if (has(t, "guest_cycle_scale")) {
        int64_t v = get_int(t, "guest_cycle_scale");
        if (v < 1 || v > 64) fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = int32_t(v);
    }
    read_bool(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    read_bool(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    // This early return skips the rest of the function, so a new [timing] key has to be read above
    // it.
    if (!has(t, "guest_cycle_scale_gate")) return;
    const toml::value& gate = toml::find(t, "guest_cycle_scale_gate");
    // One predicate may be written as a plain table, several as an array. An empty array is
    // accepted and adds nothing.
    if (gate.is_array()) {
        if (gate.as_array().size() > kMaxGuestCycleScaleGates)
            fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
        for (const toml::value& p : gate.as_array()) read_gate_predicate(p, rc);
    } else {
        read_gate_predicate(gate, rc);
    }
}

// ---- [video] --------------------------------------------------------------------------------------------

void read_resolution(const Table& t, const char* key, int32_t& out, const char* message) {
    if (!has(t, key)) return;
    const toml::value& v = toml::find(t, key);
    if (v.is_integer()) {
        int64_t lines = v.as_integer();
        if (lines < 2 || lines > 8640) fail(message);
        out = int32_t(lines);
        return;
    }
    int parsed = 0;
    if (v.is_string() && psx_ir_parse(v.as_string().str.c_str(), &parsed)) {
        out = parsed;
        return;
    }
    fail(message);
}

// A float or integer key checked against [lo, hi] inclusive (NaN fails).
double ranged_number(const Table& t, const char* key, double lo, double hi, const char* message) {
    double v = toml_number(t, key);
    // Written as a negated "inside" test on purpose: comparisons with NaN are false, so v < lo ||
    // v > hi would let NaN through.
    if (!(v >= lo && v <= hi)) fail(fmt::format(fmt::runtime(message), v));
    return v;
}

// Keeps the low 32 bits without a range check. Going through unsigned types preserves the bit
// pattern, so 0x80012344 turns negative here and comes back unchanged when the caller casts to
// uint32_t.
int32_t low32(const Table& t, const char* key) { return int32_t(uint32_t(uint64_t(get_int(t, key)))); }

void read_video(const Table& t, const std::filesystem::path& root, RuntimeConfig& rc) {
    if (has(t, "supersampling"))
        rc.supersampling = int32_t(ranged(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}"));
    if (has(t, "depth24_trailing_margin"))
        rc.depth24_trailing_margin = int32_t(ranged(t, "depth24_trailing_margin", 0, 64,
                                                    "[video] depth24_trailing_margin out of range (0..64): {}"));
    read_resolution(t, "internal_resolution", rc.internal_resolution,
                    "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
                    "number of lines");
    read_bool(t, "dynamic_resolution", rc.dynamic_resolution);
    read_resolution(t, "dynamic_resolution_min", rc.dynamic_resolution_min,
                    "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
                    "number of lines");
    if (has(t, "resolution_reference_lines"))
        rc.resolution_reference_lines = int32_t(ranged(t, "resolution_reference_lines", 120, 1024,
                                                       "[video] resolution_reference_lines out of range (120..1024): {}"));
    if (has(t, "window_width"))
        rc.window_width = int32_t(ranged(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}"));
    read_bool(t, "antialiasing", rc.antialiasing);
    static const Word aa_modes[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
    read_word(t, "antialiasing_mode", aa_modes, rc.antialiasing_mode,
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
    if (has(t, "bloom"))
        rc.bloom = float(ranged_number(t, "bloom", 0.0, 2.0, "[video] bloom out of range (0.0..2.0): {}"));
    if (has(t, "post_shader")) {
        std::string text = get_str(t, "post_shader");
        // An empty string counts as not given and keeps the current value, instead of being
        // resolved against the project root.
        if (!text.empty()) rc.post_shader = host_resolve(root, text).string();
    }
    if (has(t, "supersample")) {
        double v = ranged_number(t, "supersample", 1.0, 4.0, "[video] supersample out of range (1.0..4.0): {}");
        // Stored in thousandths. The cast truncates, so adding 0.5 rounds to the nearest: 1.3336
        // gives 1334.1 and is stored as 1334. The range check above guarantees a positive value
        // that fits.
        rc.supersample_milli = int32_t(v * 1000.0 + 0.5);
    }
    // The codes are stored values, not table positions: "xbr" is 3 and no word maps to 2.
    static const Word filters[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
    read_word(t, "texture_filtering", filters, rc.texture_filtering,
              "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}");
    if (has(t, "fmv_filter")) {
        std::string text = get_str(t, "fmv_filter");
        int code = 0;
        if (!video_fmv_filter_parse(text, code))
            fail(fmt::format("[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}", text));
        rc.fmv_filter = code;
    }
    static const Word renderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    read_word(t, "renderer", renderers, rc.renderer,
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    read_bool(t, "offer_vulkan", rc.offer_vulkan);
    read_bool(t, "geometry_correction", rc.geometry_correction);
    read_bool(t, "perspective_texturing", rc.perspective_texturing);
    read_bool(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    if (has(t, "pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = true;
    }
    read_bool(t, "pgxp_position_fallback", rc.pgxp_position_fallback, rc.has_pgxp_position_fallback);
    read_bool(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    read_bool(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    static const Word lods[] = {{"off", 0}, {"mipmap", 1}};
    read_word(t, "texture_lod", lods, rc.texture_lod, "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    if (has(t, "anisotropic_filtering")) {
        int32_t v = low32(t, "anisotropic_filtering");
        if (v < 1 || v > 16) fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", v));
        rc.anisotropic_filtering = v;
    }
    read_bool(t, "accurate_blending", rc.accurate_blending);
    // "scaled" is accepted as another spelling of "on", though the error message does not list it.
    static const Word dithers[] = {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}};
    read_word(t, "dithering", dithers, rc.dithering, "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
    read_bool(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    read_bool(t, "pgxp_color_correction", rc.pgxp_color_correction);
    if (has(t, "pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    if (has(t, "pgxp_seam")) {
        static const Word seams[] = {{"off", 0}, {"fine", 1}, {"wide", 2}};
        if (!word_code(get_str(t, "pgxp_seam"), seams, rc.pgxp_seam))
            fail("[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    }
    read_bool(t, "pgxp_mod_only", rc.pgxp_mod_only);
    static const Word crts[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    read_word(t, "crt_filter", crts, rc.crt_filter,
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    read_bool(t, "scanlines", rc.scanlines);
    if (has(t, "scanline_strength")) {
        double v = toml_number(t, "scanline_strength");
        // Out-of-range strengths are clamped rather than rejected, unlike bloom: 1.7 is stored as
        // 1.0 and -0.2 as 0.0.
        rc.scanline_strength = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    }
    read_bool(t, "auto_skip_fmv", rc.auto_skip_fmv);
    read_bool(t, "offer_skip_fmv", rc.offer_skip_fmv);
    if (has(t, "fmv_skip_total_table")) rc.fmv_skip_total_table = uint32_t(low32(t, "fmv_skip_total_table"));
    if (has(t, "fmv_skip_movie_id")) rc.fmv_skip_movie_id = uint32_t(low32(t, "fmv_skip_movie_id"));
    if (has(t, "fmv_skip_end_total")) rc.fmv_skip_end_total = uint32_t(low32(t, "fmv_skip_end_total"));
    read_bool(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (has(t, "fmv_skip_no_xa_hold")) {
        int32_t v = low32(t, "fmv_skip_no_xa_hold");
        if (v < 4 || v > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = v;
    }
    read_bool(t, "low_latency_input", rc.low_latency_input);
    read_bool(t, "texture_window_batching", rc.texture_window_batching);
    read_bool(t, "render_thread", rc.render_thread);
    read_bool(t, "present_thread", rc.present_thread);
    read_bool(t, "frame_generation", rc.frame_generation);
    static const Word fg_methods[] = {{"redraw", 0}, {"reprojection", 1}};
    read_word(t, "frame_generation_method", fg_methods, rc.frame_generation_method,
              "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // "vsync" is a synonym of "on" and "immediate" of "off". Adaptive is stored as -1, so the
    // field must remain signed.
    static const Word vsyncs[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};
    read_word(t, "vsync", vsyncs, rc.vsync, "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
    read_bool(t, "frame_interpolation", rc.frame_interpolation);
    if (has(t, "frame_interpolation_fps")) {
        int32_t v = low32(t, "frame_interpolation_fps");
        // Zero is the special value for following the display. Everything else below 90 is
        // refused, negative numbers included, so 60 throws and 120 passes.
        if (v != 0 && v < 90) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = v;
    }
    read_bool(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    if (has(t, "aspect_ratio")) {
        std::string text = get_str(t, "aspect_ratio");
        if (!parse_aspect_ratio(text, rc.aspect_w, rc.aspect_h))
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 "
                             "(e.g. \"4:3\", \"16:9\"): {}",
                             text));
    }
}

// ---- [audio] and [controller] ---------------------------------------------------------------------------

void read_audio(const Table& t, RuntimeConfig& rc) {
    if (has(t, "buffer_ms"))
        rc.audio_buffer_ms = int32_t(ranged(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}"));
    read_bool(t, "spu_hq", rc.spu_hq);
}

void read_controller(const Table& t, RuntimeConfig& rc) {
    // Pad modes: the analog switches first, then the mode words; a "default" key sets both ports,
    // a port's own key overrides it.
    int32_t* const both[] = {&rc.p1_mode, &rc.p2_mode};
    // Applies one key to ports first..last, where index 0 is p1 and 1 is p2. decode runs only when
    // the key exists, and has_pad_modes is raised by whichever key is present.
    auto set_mode = [&](const char* key, int first, int last, auto decode) {
        if (!has(t, key)) return;
        const int32_t mode = decode(key);
        for (int p = first; p <= last; ++p) *both[p] = mode;
        rc.has_pad_modes = true;
    };
    // A false switch actively selects digital; it does not mean "leave the mode alone".
    auto analog = [&](const char* key) { return get_bool(t, key) ? kPadModeAnalog : kPadModeDigital; };
    auto word = [&](const char* key) { return pad_mode_from_string(get_str(t, key), kPadModeAnalog); };
    // The calls run from weakest to strongest and each overwrites the one before. With
    // default_analog = true and p2_analog = false, p1 ends up analog and p2 digital. Since the
    // mode words come last, default_mode also overrides a p1_analog or p2_analog written in the
    // same table.
    set_mode("default_analog", 0, 1, analog);
    set_mode("p1_analog", 0, 0, analog);
    set_mode("p2_analog", 1, 1, analog);
    set_mode("default_mode", 0, 1, word);
    set_mode("p1_mode", 0, 0, word);
    set_mode("p2_mode", 1, 1, word);
    read_nonempty_str(t, "p1_device", rc.p1_device, rc.has_p1_device);
    read_nonempty_str(t, "p2_device", rc.p2_device, rc.has_p2_device);
    read_bool(t, "lock_mode", rc.lock_mode);
    read_bool(t, "lock_device", rc.lock_device);
    if (has(t, "deadzone")) {
        rc.deadzone = int32_t(ranged(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}"));
        rc.has_deadzone = true;
    }
    if (has(t, "multitap_port")) {
        rc.multitap_port = int32_t(ranged(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}"));
        rc.has_multitap_port = true;
    }
    read_bool(t, "multitap", rc.multitap, rc.has_multitap);
    read_bool(t, "multitap_analog", rc.multitap_analog, rc.has_multitap_analog);
    read_bool(t, "legacy_pad_config", rc.legacy_pad_config);
    if (has(t, "direct_shortcut")) {
        rc.direct_shortcut = get_str(t, "direct_shortcut");
        // Matched case-sensitively, unlike the controller type in [runtime], which is lowercased
        // first.
        const std::string& s = rc.direct_shortcut;
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                             "fast_forward_toggle, got '{}'",
                             s));
        // A shortcut needs its button, so naming one without the other key is an error. The
        // reverse is not: direct_shortcut_button on its own is ignored. The button name is stored
        // without being checked against a list.
        if (!has(t, "direct_shortcut_button")) fail("[controller] direct_shortcut needs direct_shortcut_button");
        rc.direct_shortcut_button = get_str(t, "direct_shortcut_button");
    }
    read_bool(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    read_bool(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
    if (has(t, "anti_deadzone")) {
        rc.anti_deadzone = int32_t(ranged(t, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}"));
        rc.has_anti_deadzone = true;
    }
}

}  // namespace

// A missing section leaves its fields at their defaults, so an empty document yields a default
// RuntimeConfig. project_root is handed to the [runtime] and [video] readers, which resolve the
// memory card directory and the post shader against it. Keep [localization] ahead of [runtime], or
// the language precedence reverses.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
    RuntimeConfig rc;
    (void)root.as_table();
    if (const Table* t = sub_table(root, "localization")) read_localization(*t, rc);
    if (const Table* t = sub_table(root, "runtime")) read_runtime(*t, project_root, rc);
    // The flag records that the section exists, even when it is empty, which the fields alone
    // could not show. The contains test also guarantees that sub_table does not return null, so
    // the dereference needs no check.
    if (root.contains("dombeck_timing")) {
        rc.has_dombeck_timing = true;
        read_dombeck(*sub_table(root, "dombeck_timing"), rc);
    }
    if (const Table* t = sub_table(root, "timing")) read_timing(*t, rc);
    if (const Table* t = sub_table(root, "video")) read_video(*t, project_root, rc);
    if (const Table* t = sub_table(root, "audio")) read_audio(*t, rc);
    if (const Table* t = sub_table(root, "controller")) read_controller(*t, rc);
    return rc;
}

}  // namespace QuenvarV4
