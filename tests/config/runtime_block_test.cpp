/*
 * Feeds short TOML texts to the runtime configuration parser and checks either the resulting
 * RuntimeConfig or the exact error text. Text goes through read, which parses it against one fixed
 * project root; error_of wraps read and turns a std::runtime_error into a string that can be
 * compared. Two tables hold the rejected and the accepted inputs, so a changed limit usually
 * touches both. Defaults, warm CD routes and gate predicates have tests of their own, because they
 * compare whole configs or build their text in loops.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "config/runtime_config.h"
#include "config/testing_files.h"

using QuenvarV4::RuntimeConfig;

namespace {

// Relative paths in the texts are expected to come out joined to this root: memcard_dir "cards"
// becomes "/proj/cards", while "/abs/cards" stays as it is. Changing it means changing the literal
// paths in the accepted-values table.
const std::filesystem::path kRoot = "/proj";

// Nothing is caught here, so callers see the exception with its own type. The last test depends on
// that to tell the library's errors from the parser's runtime errors.
RuntimeConfig read(const std::string& text) {
    return QuenvarV4::parse_runtime_block(testing_files::toml_doc(text), kRoot);
}

// The runtime error's text, or "" when the read succeeded.
std::string error_of(const std::string& text) {
    // Only std::runtime_error is turned into text. A std::out_of_range, for instance, is a
    // logic_error and leaves this function, so a case that expects one has to use EXPECT_THROW on
    // read instead.
    try {
        read(text);
    } catch (const std::runtime_error& e) {
        // The message is copied into the returned string before the exception object is destroyed.
        return e.what();
    }
    // An input that is wrongly accepted therefore shows up as "" against the expected message, and
    // the comparison fails.
    return "";
}

// Builds a document with n routes that differ only in arm_lba. The text starts with the ten
// characters of "[runtime]\n", which the callers that put another table in front cut off with
// substr(10); changing this header means changing that number too.
std::string routes(int n, const char* extra = "") {
    std::string s = "[runtime]\n";
    // routes(2) gives arms 0 and 1, both with first LBA 1. Distinct arms keep the duplicate rule
    // out of play, so a test on the number of routes fails or passes on the number alone.
    for (int i = 0; i < n; ++i) s += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n" + extra;
    return s;
}

}  // namespace

// Pins the defaults in two ways: against a default-built RuntimeConfig and against literal values.
TEST(RuntimeBlock, EmptyDocumentGivesDefaults) {
    RuntimeConfig rc = read("");
    // Shows that parsing an empty document alters no compared field. It would still pass if a
    // default in the struct itself were changed, which is why the literals below are needed.
    EXPECT_EQ(rc, RuntimeConfig{});
    EXPECT_EQ(rc.language, "en");
    EXPECT_EQ(rc.renderer, 1);
    // Vsync is stored as a code: 1 for "vsync", 0 for "immediate", -1 for "adaptive" and 2 for
    // "vrr", as the accepted-values table shows.
    EXPECT_EQ(rc.vsync, 1);
    EXPECT_EQ(rc.aspect_w, 4);
    EXPECT_EQ(rc.aspect_h, 3);
    EXPECT_EQ(rc.audio_buffer_ms, 180);
    EXPECT_EQ(rc.supersampling, 1);
    // Held in thousandths, so 1000 means a factor of 1.0. It is a separate field from the integer
    // supersampling above and is set by a different key, supersample.
    EXPECT_EQ(rc.supersample_milli, 1000);
    EXPECT_EQ(rc.dombeck_timing_mode, "stock");
    // These flags are on by default. They share one expectation, so a failure does not tell which
    // of them is off.
    EXPECT_TRUE(rc.openbios && rc.bios_hle && rc.hle_scheduler && rc.antialiasing && rc.accurate_blending);
    // Empty tables change nothing, except [dombeck_timing], whose presence is recorded.
    EXPECT_EQ(read("[runtime]\n[video]\n[audio]\n[controller]\n[timing]\n[localization]\n"), RuntimeConfig{});
    // Checked apart from the empty tables above, since the recorded presence is a change even
    // though no key was given.
    RuntimeConfig dombeck = read("[dombeck_timing]\n");
    EXPECT_TRUE(dombeck.has_dombeck_timing);
    // Presence and mode are independent: the flag is set, yet the mode keeps its default.
    EXPECT_EQ(dombeck.dombeck_timing_mode, "stock");
    // Unknown keys are ignored.
    EXPECT_EQ(read("[video]\nnot_a_key = 3\nrendrer = \"software\"\n"), RuntimeConfig{});
}

// Most numeric rows sit one step outside a limit, such as 639 and 7681 for 640..7680, so a limit
// moved by one is noticed. The whole message is compared, which makes its wording, and whether it
// repeats the value, part of what is tested.
TEST(RuntimeBlock, RangeAndSpellingErrors) {
    // Some rows also fix the order of checks: an empty direct_shortcut without a button reports
    // the spelling, not the missing button, so spelling is checked first. In the path rows, TOML
    // single quotes keep backslashes literal, and a backslash counts as a separator: 'a\..\b' is
    // refused for its ".." part. For the gate, 0x1001 fails with size 2 because it is odd, and
    // 0x1F801000 because it is not a main-RAM address.
    const std::pair<const char*, const char*> cases[] = {
        {"[video]\nwindow_width = 639", "[video] window_width out of range (640..7680): 639"},
        {"[video]\nwindow_width = 7681", "[video] window_width out of range (640..7680): 7681"},
        {"[video]\nsupersampling = 0", "[video] supersampling out of range (1..32): 0"},
        {"[video]\nsupersampling = 33", "[video] supersampling out of range (1..32): 33"},
        {"[video]\nresolution_reference_lines = 119", "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"[video]\nresolution_reference_lines = 1025", "[video] resolution_reference_lines out of range (120..1024): 1025"},
        {"[video]\ndepth24_trailing_margin = -1", "[video] depth24_trailing_margin out of range (0..64): -1"},
        {"[video]\ndepth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"},
        {"[video]\ninternal_resolution = 1", "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {"[video]\ninternal_resolution = 8641", "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {"[video]\ninternal_resolution = 1080.0", "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {"[video]\ndynamic_resolution_min = \"big\"", "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {"[video]\nbloom = 2.01", "[video] bloom out of range (0.0..2.0): 2.01"},
        {"[video]\nbloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
        {"[video]\nsupersample = 0.999", "[video] supersample out of range (1.0..4.0): 0.999"},
        {"[video]\nsupersample = 4.001", "[video] supersample out of range (1.0..4.0): 4.001"},
        {"[video]\nantialiasing_mode = \"FXAA\"", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
        {"[video]\ntexture_filtering = \"linear\"", "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": linear"},
        {"[video]\nfmv_filter = \"Bilinear\"", "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": Bilinear"},
        {"[video]\nrenderer = \"OpenGL\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"[video]\ntexture_lod = \"on\"", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
        {"[video]\nanisotropic_filtering = 17", "[video] anisotropic_filtering must be 1..16: 17"},
        {"[video]\ndithering = \"On\"", "[video] dithering must be \"on\", \"fine\" or \"off\": On"},
        {"[video]\npgxp_seam = \"thin\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"[video]\ncrt_filter = \"lcd\"", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": lcd"},
        {"[video]\nframe_generation_method = \"x\"", "[video] frame_generation_method must be \"redraw\"|\"reprojection\": x"},
        {"[video]\nvsync = \"VRR\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": VRR"},
        {"[video]\nframe_interpolation_fps = 89", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -1", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nfmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nfmv_skip_no_xa_hold = 3601", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\naspect_ratio = \"5:4\"", "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
        {"[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
        {"[audio]\nbuffer_ms = 501", "[audio] buffer_ms out of range (30..500): 501"},
        {"[controller]\ndeadzone = -1", "[controller] deadzone out of range (0..32767): -1"},
        {"[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nanti_deadzone = 32768", "[controller] anti_deadzone out of range (0..32767): 32768"},
        {"[controller]\nmultitap_port = 0", "[controller] multitap_port must be 1 or 2, got 0"},
        {"[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\np1_mode = \"HYBRID\"", "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. Use \"analog\" or \"digital\" here."},
        {"[controller]\ndirect_shortcut = \"rewind\"", "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"a\"", "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
        {"[controller]\ndirect_shortcut = \"\"", "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got ''"},
        {"[runtime]\ndebug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ncontroller = \"analog\"", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\ninstant_max_per_frame = 4097", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime]\noverlay_capture_persist_dir = \"/tmp/x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = '\\x'", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"C:captures\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"../x\"", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = 'a\\..\\b'", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_region_floor = 65535", "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x0000FFFF"},
        {"[runtime]\noverlay_region_floor = \"0x00800000\"", "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x00800000"},
        {"[runtime]\noverlay_region_floor = -1", "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): -1"},
        {"[runtime]\nidle_skip_store_counter_sites = [\"zz\"]", "config field 'runtime.idle_skip_store_counter_sites': expected hex string, got 'zz' (stoull)"},
        {"[dombeck_timing]\nextra_early = 61", "[dombeck_timing] extra_early out of range (0..60): 61"},
        {"[dombeck_timing]\nextra_late = -1", "[dombeck_timing] extra_late out of range (0..60): -1"},
        {"[timing]\nguest_cycle_scale = 0", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale = 65", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x1001, value = 0, size = 2}", "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x1000, value = 0, size = 3}", "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x1F801000, value = 0}", "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0, value = -1}", "[timing] guest_cycle_scale_gate: value must be 0..0xFFFFFFFF"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0, value = 0, mask = 4294967296}", "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
    };
    // error_of returns a std::string, so the contents are compared and not the pointers. The input
    // is printed on failure because the rows have no names.
    for (auto [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

// The counterpart of the error table: values at or inside the limits, alternative spellings, and
// the form in which each is stored. Not every odd value is an error: scanline_strength is clamped,
// so 1.5 is stored as 1.0 and -2 as 0.0, whereas bloom at 2.01 is refused.
TEST(RuntimeBlock, AcceptedValuesAndStoredCodes) {
    // Pairs an input with a predicate, because the rows look at different fields and often at more
    // than one.
    struct Case {
        const char* text;
        // Each lambda has its own type, so std::function is what lets them share one array. The
        // config arrives as const, and the lambdas' auto& takes that on, so a check cannot modify
        // it.
        std::function<bool(const RuntimeConfig&)> check;
    };
    // supersample is rounded to the nearest thousandth: 1.0004 gives 1000, 1.0005 gives 1001 and
    // 1.2345 gives 1235. Pad modes are 1 for analog and 2 for digital, and default_mode wins over
    // p1_analog. For the language, [runtime] language beats [localization] default, which beats
    // [localization] language. A languages entry without a non-empty code is dropped, and a
    // missing label takes the code. A gate predicate lists address, size, mask and value; size
    // defaults to 4 and mask to 0xFFFFFFFF, and the address keeps its upper bits.
    const Case cases[] = {
        {"[video]\ninternal_resolution = 1080", [](auto& r) { return r.internal_resolution == 1080; }},
        {"[video]\ninternal_resolution = \"1080P\"", [](auto& r) { return r.internal_resolution == 1080; }},
        {"[video]\ninternal_resolution = \"native\"", [](auto& r) { return r.internal_resolution == 1; }},
        {"[video]\ninternal_resolution = \"display\"", [](auto& r) { return r.internal_resolution == -1; }},
        {"[video]\ninternal_resolution = 8640", [](auto& r) { return r.internal_resolution == 8640; }},
        {"[video]\nbloom = 2", [](auto& r) { return r.bloom == 2.0f; }},
        {"[video]\nbloom = -0.0", [](auto& r) { return r.bloom == 0.0f; }},
        {"[video]\nsupersample = 1", [](auto& r) { return r.supersample_milli == 1000; }},
        {"[video]\nsupersample = 1.25", [](auto& r) { return r.supersample_milli == 1250; }},
        {"[video]\nsupersample = 1.0004", [](auto& r) { return r.supersample_milli == 1000; }},
        {"[video]\nsupersample = 1.0005", [](auto& r) { return r.supersample_milli == 1001; }},
        {"[video]\nsupersample = 1.2345", [](auto& r) { return r.supersample_milli == 1235; }},
        {"[video]\nsupersample = 4.0", [](auto& r) { return r.supersample_milli == 4000; }},
        {"[video]\ndithering = \"scaled\"", [](auto& r) { return r.dithering == 1; }},
        {"[video]\ndithering = \"fine\"", [](auto& r) { return r.dithering == 2; }},
        {"[video]\ntexture_filtering = \"xbr\"", [](auto& r) { return r.texture_filtering == 3; }},
        {"[video]\nvsync = \"vsync\"", [](auto& r) { return r.vsync == 1; }},
        {"[video]\nvsync = \"immediate\"", [](auto& r) { return r.vsync == 0; }},
        {"[video]\nvsync = \"adaptive\"", [](auto& r) { return r.vsync == -1; }},
        {"[video]\nvsync = \"vrr\"", [](auto& r) { return r.vsync == 2; }},
        {"[video]\nframe_interpolation_fps = 0", [](auto& r) { return r.frame_interpolation_fps == 0; }},
        {"[video]\nframe_interpolation_fps = 90", [](auto& r) { return r.frame_interpolation_fps == 90; }},
        {"[video]\nfmv_skip_no_xa_hold = 3600", [](auto& r) { return r.fmv_skip_no_xa_hold == 3600; }},
        {"[video]\nscanline_strength = 1.5", [](auto& r) { return r.scanline_strength == 1.0; }},
        {"[video]\nscanline_strength = -2", [](auto& r) { return r.scanline_strength == 0.0; }},
        {"[video]\npost_shader = \"\"", [](auto& r) { return r.post_shader.empty(); }},
        {"[video]\npost_shader = \"shaders/crt.glsl\"", [](auto& r) { return r.post_shader == "/proj/shaders/crt.glsl"; }},
        {"[video]\naspect_ratio = \"16:9\"", [](auto& r) { return r.aspect_w == 16 && r.aspect_h == 9; }},
        {"[video]\naspect_ratio = \"3:2\"", [](auto& r) { return r.aspect_w == 3 && r.aspect_h == 2; }},
        {"[video]\npgxp_tolerance = 2", [](auto& r) { return r.has_pgxp_tolerance && r.pgxp_tolerance == 2.0; }},
        {"[video]\nfmv_skip_movie_id = 0x180012340", [](auto& r) { return r.fmv_skip_movie_id == 0x80012340u; }},
        {"[audio]\nbuffer_ms = 30", [](auto& r) { return r.audio_buffer_ms == 30; }},
        {"[audio]\nbuffer_ms = 500", [](auto& r) { return r.audio_buffer_ms == 500; }},
        {"[runtime]\ninstant_max_per_frame = 4096", [](auto& r) { return r.instant_max_per_frame == 4096 && r.has_instant_max_per_frame; }},
        {"[runtime]\ncontroller = \"DualShock\"", [](auto& r) { return r.controller == "dualshock"; }},
        {"[runtime]\nmemcard_dir = \"cards\"", [](auto& r) { return r.has_memcard_dir && r.memcard_dir == "/proj/cards"; }},
        {"[runtime]\nmemcard_dir = \"/abs/cards\"", [](auto& r) { return r.memcard_dir == "/abs/cards"; }},
        {"[runtime]\noverlay_capture_persist_dir = \"captures/overlays\"", [](auto& r) { return r.overlay_capture_persist_dir == "captures/overlays"; }},
        {"[runtime]\noverlay_capture_persist_dir = \"a/..b/./c//d\"", [](auto& r) { return r.overlay_capture_persist_dir == "a/..b/./c//d"; }},
        {"[runtime]\noverlay_region_floor = \"0x80010000\"", [](auto& r) { return r.has_overlay_region_floor && r.overlay_region_floor == 0x80010000u; }},
        {"[runtime]\noverlay_region_floor = 65536", [](auto& r) { return r.overlay_region_floor == 0x10000u; }},
        {"[runtime]\nidle_skip_store_counter_sites = [\"0x80010000\", \"80010000\"]",
         [](auto& r) { return r.idle_skip_store_counter_sites == std::vector<uint32_t>{0x80010000u, 0x80010000u}; }},
        {"[runtime]\noverlay_autocompile_cmd = \"\"", [](auto& r) { return !r.has_overlay_autocompile_cmd; }},
        {"[runtime]\noverlay_autocompile_cmd = \"cc\"", [](auto& r) { return r.has_overlay_autocompile_cmd && r.overlay_autocompile_cmd == "cc"; }},
        {"[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n[runtime]\nlanguage = \"ja\"", [](auto& r) { return r.language == "ja"; }},
        {"[localization]\nlanguage = \"fr\"\ndefault = \"de\"", [](auto& r) { return r.language == "de"; }},
        {"[localization]\nlanguages = [{code = \"en\"}, {label = \"x\"}, {code = \"\", label = \"y\"}]",
         [](auto& r) { return r.languages == std::vector<RuntimeConfig::LanguageOption>{{"en", "en"}}; }},
        {"[localization]\nlanguages = 3", [](auto& r) { return r.languages.empty(); }},
        {"[dombeck_timing]\nmode = \"Fast\"\nextra_early = 60", [](auto& r) { return r.dombeck_timing_mode == "fast" && r.dombeck_extra_early == 60; }},
        {"[dombeck_timing]\nextra_late = 5", [](auto& r) { return r.dombeck_extra_late == 5 && r.dombeck_extra_early == 0; }},
        {"[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gated = true", [](auto& r) { return r.guest_cycle_scale == 64 && r.guest_cycle_scale_gated; }},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x800F0004, value = 3}",
         [](auto& r) { return r.guest_cycle_scale_gate == std::vector<RuntimeConfig::GuestCycleScaleGatePred>{{0x800F0004u, 4, 0xFFFFFFFFu, 3}}; }},
        {"[timing]\nguest_cycle_scale_gate = [{addr = 0xA0000001, value = 4294967295, size = 1, mask = 15}]",
         [](auto& r) { return r.guest_cycle_scale_gate == std::vector<RuntimeConfig::GuestCycleScaleGatePred>{{0xA0000001u, 1, 15, 0xFFFFFFFFu}}; }},
        {"[timing]\nguest_cycle_scale_gate = []", [](auto& r) { return r.guest_cycle_scale_gate.empty(); }},
        {"[controller]\ndefault_analog = false\np2_analog = true", [](auto& r) { return r.p1_mode == 2 && r.p2_mode == 1 && r.has_pad_modes; }},
        {"[controller]\np1_mode = \"Digital\"", [](auto& r) { return r.p1_mode == 2 && r.p2_mode == 1; }},
        {"[controller]\np1_mode = \"foo\"", [](auto& r) { return r.p1_mode == 1 && r.has_pad_modes; }},
        {"[controller]\np1_analog = true\ndefault_mode = \"digital\"", [](auto& r) { return r.p1_mode == 2 && r.p2_mode == 2; }},
        {"[controller]\np1_device = \"\"", [](auto& r) { return !r.has_p1_device; }},
        {"[controller]\ndeadzone = 32767\nanti_deadzone = 0", [](auto& r) { return r.deadzone == 32767 && r.has_deadzone && r.has_anti_deadzone; }},
        {"[controller]\nmultitap = false", [](auto& r) { return r.has_multitap && !r.multitap; }},
        {"[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"guide\"",
         [](auto& r) { return r.direct_shortcut == "fast_forward" && r.direct_shortcut_button == "guide"; }},
        {"[controller]\ndirect_shortcut_button = \"guide\"", [](auto& r) { return r.direct_shortcut_button.empty(); }},
    };
    // Rows are independent, and a failing one does not stop those after it.
    for (const Case& c : cases) {
        // Declared outside the try block so the check below can use it, and inside the loop so no
        // row sees values from the one before.
        RuntimeConfig rc;
        // Catches std::exception, which is wider than error_of, so that a std::out_of_range is
        // also reported with the row's text instead of ending the whole test.
        try {
            rc = read(c.text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.text << ": " << e.what();
            // Without this the check would judge a default config, and a row like supersample = 1
            // would match it, since 1000 is also the default.
            continue;
        }
        EXPECT_TRUE(c.check(rc)) << c.text;
    }
}

// Covers the limits on routes and their LBAs, the duplicate rule, and how the single-table form
// combines with the array.
TEST(RuntimeBlock, WarmCdRoutes) {
    // An array that is present but empty is an error, while leaving the key out is fine, as the
    // empty document shows.
    EXPECT_EQ(error_of("[runtime]\nwarm_cd_routes = []"), "[[runtime.warm_cd_routes]] must contain 1..16 routes");
    // One route over the limit; the next line takes exactly 16, so both sides of the boundary are
    // covered.
    EXPECT_EQ(error_of(routes(17)), "[[runtime.warm_cd_routes]] must contain 1..16 routes");
    EXPECT_EQ(read(routes(16)).warm_cd_routes.size(), 16u);
    // The array has a valid length here, so the complaint is about the element's type and not the
    // count.
    EXPECT_EQ(error_of("[runtime]\nwarm_cd_routes = [1]"), "[[runtime.warm_cd_routes]] entries must be tables");
    // Entry numbers in the messages count from 0. A missing lbas gets a different message from an
    // empty one, which the next case shows.
    EXPECT_EQ(error_of("[[runtime.warm_cd_routes]]\narm_lba = 1\n"),
              "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required");
    EXPECT_EQ(error_of("[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []\n"),
              "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries");
    // Builds 65 values, 0 to 64, one more than allowed. The comma left after the last value is
    // valid in a TOML array.
    std::string many = "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [";
    for (int i = 0; i < 65; ++i) many += std::to_string(i) + ",";
    EXPECT_EQ(error_of(many + "]\n"), "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries");
    // The bad value comes second, which shows that LBAs after the first are checked too and that
    // the message names the offending value.
    EXPECT_EQ(error_of("[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5, -1]\n"),
              "[[runtime.warm_cd_routes]] entry 0 LBA out of range: -1");
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. The message says
    // arm_lba, which sets it apart from a bad entry in lbas.
    EXPECT_EQ(error_of("[[runtime.warm_cd_routes]]\narm_lba = 2147483648\nlbas = [5]\n"),
              "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: 2147483648");
    // The per-route limit has the same 1..4096 range as the [runtime] key of that name, but the
    // message names the route.
    EXPECT_EQ(error_of("[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5]\ninstant_max_per_frame = 4097\n"),
              "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097");
    // Duplicates are routes with the same arm and the same first LBA, whatever follows.
    EXPECT_EQ(error_of("[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200, 1]\n"
                       "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200, 2]\n"),
              "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 100 / first LBA 200");
    // Sharing arm 100 is allowed as long as the first LBAs differ, here 200 and 201.
    auto two = read("[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200]\n"
                    "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [201]\ninstant_max_per_frame = 7\n");
    // Must be ASSERT: the lines below index the vector and would read past its end if a route were
    // missing.
    ASSERT_EQ(two.warm_cd_routes.size(), 2u);
    // The first route gives no limit of its own and gets 32.
    EXPECT_EQ(two.warm_cd_routes[0].instant_max_per_frame, 32u);
    EXPECT_EQ(two.warm_cd_routes[1].instant_max_per_frame, 7u);
    // The old single table comes first, is checked against the array, and is outside its 16-route limit.
    EXPECT_EQ(error_of("[runtime.warm_cd_route]\narm_lba = 0\nlbas = [1]\n" + routes(1).substr(10)),
              "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 0 / first LBA 1");
    // Arm 999 lies outside the generated arms 0 to 15, so the shared first LBA 1 makes no
    // duplicate.
    auto both = read("[runtime.warm_cd_route]\narm_lba = 999\nlbas = [1]\n" + routes(16).substr(10));
    // One route from the single table plus 16 from the array.
    ASSERT_EQ(both.warm_cd_routes.size(), 17u);
    // Confirms that the single table's route is placed in front.
    EXPECT_EQ(both.warm_cd_routes[0].arm_lba, 999u);
}

// Covers the limit of 8 predicates, then wrong types and a missing key, which are told apart by
// exception type and not by message.
TEST(RuntimeBlock, GatePredicateLimitAndTypes) {
    std::string nine = "[timing]\nguest_cycle_scale_gate = [";
    // Addresses step by 4, from 0 to 32, which keeps them aligned for the default size of 4. The
    // number of predicates is then the only thing wrong.
    for (int i = 0; i < 9; ++i) nine += "{addr = " + std::to_string(i * 4) + ", value = 0},";
    EXPECT_EQ(error_of(nine + "]"), "[timing] guest_cycle_scale_gate: at most 8 predicates");
    std::string eight = "[timing]\nguest_cycle_scale_gate = [";
    // The same text with one predicate fewer, addresses 0 to 28, has to be accepted.
    for (int i = 0; i < 8; ++i) eight += "{addr = " + std::to_string(i * 4) + ", value = 0},";
    EXPECT_EQ(read(eight + "]").guest_cycle_scale_gate.size(), 8u);
    // The library's own errors pass through.
    EXPECT_THROW(read("[timing]\nguest_cycle_scale_gate = {addr = 0}"), std::out_of_range);
    // A float is not converted for an integer key, even when it is a whole number. The other
    // direction works: bloom = 2 is accepted for a float.
    EXPECT_THROW(read("[timing]\nguest_cycle_scale = 2.0"), toml::type_error);
    // A plain value where the [video] table belongs is an error, whereas localization.languages =
    // 3 is ignored and leaves the list empty.
    EXPECT_THROW(read("video = 3"), toml::type_error);
    // 800 would be in range, so it is the quotes that make this fail: number strings are not
    // converted.
    EXPECT_THROW(read("[video]\nwindow_width = \"800\""), toml::type_error);
    // The same holds for float keys, although these do take integers.
    EXPECT_THROW(read("[video]\nbloom = \"1\""), toml::type_error);
}
