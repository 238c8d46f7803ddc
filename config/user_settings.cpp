#include "config/user_settings.h"

#include "common/paths.h"
#include "config/safe_file.h"
#include "config/toml_reader.h"
#include "config/value_readers.h"

#include <toml.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>
#include <system_error>

namespace fs = std::filesystem;

namespace QuenvarV4 {
namespace {

const char* const kPortDevice[kSettingsPorts] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
const char* const kPortAnalog[kSettingsPorts] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog", "p5_analog"};
const char* const kPortMode[kSettingsPorts] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char* const kPortDeadzone[kSettingsPorts] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                                   "p5_deadzone"};

// ---- lenient reading --------------------------------------------------------------------------------------

const toml::value* key_of(const toml::value& t, const char* key) {
    const auto& table = t.as_table();
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

void read_bool(const toml::value& t, const char* key, bool& out, bool& flag) {
    const toml::value* v = key_of(t, key);
    if (v && v->is_boolean()) {
        out = v->as_boolean();
        flag = true;
    }
}

void read_int(const toml::value& t, const char* key, int64_t lo, int64_t hi, int32_t& out, bool& flag) {
    const toml::value* v = key_of(t, key);
    if (v && v->is_integer() && v->as_integer() >= lo && v->as_integer() <= hi) {
        out = int32_t(v->as_integer());
        flag = true;
    }
}

void read_text(const toml::value& t, const char* key, std::string& out, bool& flag) {
    const toml::value* v = key_of(t, key);
    if (v && v->is_string() && !v->as_string().str.empty()) {
        out = v->as_string().str;
        flag = true;
    }
}

void read_path(const toml::value& t, const char* key, fs::path& out, bool& flag) {
    std::string text;
    bool present = false;
    read_text(t, key, text, present);
    if (present) {
        out = text;
        flag = true;
    }
}

struct Word {
    const char* name;
    int32_t code;
};

template <size_t N>
void read_word(const toml::value& t, const char* key, const Word (&words)[N], int32_t& out, bool& flag) {
    const toml::value* v = key_of(t, key);
    if (!v || !v->is_string()) return;
    for (const Word& w : words) {
        if (v->as_string().str == w.name) {
            out = w.code;
            flag = true;
            return;
        }
    }
}

bool number_of(const toml::value* v, double& out) {
    if (!v) return false;
    if (v->is_integer()) {
        out = double(v->as_integer());
        return true;
    }
    if (v->is_floating()) {
        out = v->as_floating();
        return true;
    }
    return false;
}

void read_resolution(const toml::value& t, const char* key, int32_t& out, bool& flag) {
    const toml::value* v = key_of(t, key);
    if (!v) return;
    if (v->is_integer()) {
        if (v->as_integer() >= 2 && v->as_integer() <= 8640) {
            out = int32_t(v->as_integer());
            flag = true;
        }
        return;
    }
    int parsed = 0;
    if (v->is_string() && psx_ir_parse(v->as_string().str.c_str(), &parsed)) {
        out = parsed;
        flag = true;
    }
}

// Nearest of the choices; a tie goes to the smaller one.
template <size_t N>
void read_nearest(const toml::value& t, const char* key, const int32_t (&choices)[N], int32_t& out, bool& flag) {
    const toml::value* v = key_of(t, key);
    if (!v || !v->is_integer()) return;
    int64_t x = v->as_integer();
    int32_t best = choices[0];
    auto distance = [x](int64_t c) { return x > c ? uint64_t(x) - uint64_t(c) : uint64_t(c) - uint64_t(x); };
    for (int32_t c : choices) {
        if (distance(c) < distance(best)) best = c;
    }
    out = best;
    flag = true;
}

void read_video(const toml::value& t, UserSettings& s) {
    static const Word renderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    static const Word filters[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
    static const Word fmv_filters[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    static const Word crts[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    static const Word vsyncs[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};
    read_word(t, "renderer", renderers, s.renderer, s.has_renderer);
    read_int(t, "supersampling", 1, 32, s.supersampling, s.has_supersampling);
    read_resolution(t, "internal_resolution", s.internal_resolution, s.has_internal_resolution);
    read_bool(t, "dynamic_resolution", s.dynamic_resolution, s.has_dynamic_resolution);
    read_resolution(t, "dynamic_resolution_min", s.dynamic_resolution_min, s.has_dynamic_resolution_min);
    read_int(t, "window_width", 640, 7680, s.window_width, s.has_window_width);
    read_bool(t, "antialiasing", s.antialiasing, s.has_antialiasing);
    read_word(t, "texture_filtering", filters, s.texture_filtering, s.has_texture_filtering);
    read_word(t, "fmv_filter", fmv_filters, s.fmv_filter, s.has_fmv_filter);
    read_bool(t, "geometry_correction", s.geometry_correction, s.has_geometry_correction);
    read_bool(t, "perspective_texturing", s.perspective_texturing, s.has_perspective_texturing);
    read_word(t, "crt_filter", crts, s.crt_filter, s.has_crt_filter);
    read_bool(t, "scanlines", s.scanlines, s.has_scanlines);
    double number = 0;
    if (number_of(key_of(t, "scanline_strength"), number)) {
        s.scanline_strength = number < 0.0 ? 0.0 : (number > 1.0 ? 1.0 : number);
        s.has_scanline_strength = true;
    }
    if (number_of(key_of(t, "fov_scale"), number)) {
        s.fov_scale = number;
        s.has_fov_scale = true;
    }
    read_bool(t, "auto_skip_fmv", s.auto_skip_fmv, s.has_auto_skip_fmv);
    read_bool(t, "turbo_loads", s.turbo_loads, s.has_turbo_loads);
    read_bool(t, "fast_boot", s.fast_boot, s.has_fast_boot);
    read_bool(t, "bios_hle", s.bios_hle, s.has_bios_hle);
    if (const toml::value* v = key_of(t, "fullscreen")) {
        if (v->is_integer() || v->is_boolean()) {
            int64_t mode = v->is_integer() ? v->as_integer() : (v->as_boolean() ? 1 : 0);
            s.fullscreen = (mode >= 0 && mode <= 2) ? int32_t(mode) : 0;
            s.has_fullscreen = true;
        }
    }
    read_bool(t, "low_latency_input", s.low_latency_input, s.has_low_latency_input);
    read_bool(t, "render_thread", s.render_thread, s.has_render_thread);
    read_bool(t, "present_thread", s.present_thread, s.has_present_thread);
    read_bool(t, "frame_generation", s.frame_generation, s.has_frame_generation);
    read_word(t, "vsync", vsyncs, s.vsync, s.has_vsync);
    read_bool(t, "frame_interpolation", s.frame_interpolation, s.has_frame_interpolation);
    if (const toml::value* v = key_of(t, "frame_interpolation_fps")) {
        if (v->is_integer() && (v->as_integer() == 0 || (v->as_integer() >= 90 && v->as_integer() <= INT32_MAX))) {
            s.frame_interpolation_fps = int32_t(v->as_integer());
            s.has_frame_interpolation_fps = true;
        }
    }
    read_text(t, "quality_preset", s.quality_preset, s.has_quality_preset);
    read_text(t, "quality_base", s.quality_base, s.has_quality_base);
    read_text(t, "quality_hardware", s.quality_hardware, s.has_quality_hardware);
    read_text(t, "quality_detected", s.quality_detected, s.has_quality_detected);
    if (const toml::value* v = key_of(t, "aspect_ratio")) {
        if (v->is_string() && parse_aspect_ratio(v->as_string().str, s.aspect_w, s.aspect_h)) s.has_aspect_ratio = true;
    }
    read_bool(t, "adaptive_view", s.adaptive_view, s.has_adaptive_view);
    read_bool(t, "rewind", s.rewind, s.has_rewind);
    static const int32_t depths[] = {50, 100, 150, 200};
    static const int32_t intervals[] = {1, 4, 8, 12, 15};
    read_nearest(t, "rewind_depth", depths, s.rewind_depth, s.has_rewind_depth);
    read_nearest(t, "rewind_interval", intervals, s.rewind_interval, s.has_rewind_interval);
    // 30, which the launcher offers, is kept as it is; other values go to the nearest of the five.
    if (const toml::value* v = key_of(t, "rewind_interval"); v && v->is_integer() && v->as_integer() == 30)
        s.rewind_interval = 30;
}

void read_controller(const toml::value& t, UserSettings& s) {
    for (int p = 0; p < kSettingsPorts; ++p) {
        read_text(t, kPortDevice[p], s.pad_device[p], s.has_pad_device[p]);
        if (const toml::value* v = key_of(t, kPortAnalog[p]); v && v->is_boolean()) {
            s.pad_mode[p] = v->as_boolean() ? kPadModeAnalog : kPadModeDigital;
            s.has_pad_mode[p] = true;
        }
        if (const toml::value* v = key_of(t, kPortMode[p]); v && v->is_string()) {
            s.pad_mode[p] = pad_mode_from_settings_string(v->as_string().str, kPadModeAnalog);
            s.has_pad_mode[p] = true;
        }
        read_int(t, kPortDeadzone[p], 0, 32767, s.pad_deadzone[p], s.has_pad_deadzone[p]);
    }
    read_bool(t, "multitap", s.multitap, s.has_multitap);
    read_bool(t, "multitap_analog", s.multitap_analog, s.has_multitap_analog);
    read_bool(t, "jogcon_force_feedback", s.jogcon_force_feedback, s.has_jogcon_force_feedback);
    read_int(t, "deadzone", 0, 32767, s.deadzone, s.has_deadzone);
    if (s.has_deadzone) {
        for (int p = 0; p < kSettingsPorts; ++p) {
            if (!s.has_pad_deadzone[p]) {
                s.pad_deadzone[p] = s.deadzone;
                s.has_pad_deadzone[p] = true;
            }
        }
    }
}

void read_all(const toml::value& doc, UserSettings& s) {
    auto table = [&](const char* name) -> const toml::value* {
        const toml::value* v = key_of(doc, name);
        return (v && v->is_table()) ? v : nullptr;
    };
    if (auto* t = table("video")) read_video(*t, s);
    if (auto* t = table("audio")) {
        if (const toml::value* v = key_of(*t, "frequency"); v && v->is_integer()) {
            int64_t f = v->as_integer();
            if (f == 32000 || f == 32040 || f == 44100 || f == 48000) {
                s.frequency = int32_t(f);
                s.has_frequency = true;
            }
        }
        read_bool(*t, "spu_hq", s.spu_hq, s.has_spu_hq);
    }
    if (auto* t = table("hotkeys")) {
        read_int(*t, "rewind_pad", 0, kMaxShortcutCode, s.rewind_pad, s.has_rewind_pad);
        read_int(*t, "save_state_menu_pad", 0, kMaxShortcutCode, s.save_state_menu_pad, s.has_save_state_menu_pad);
        read_int(*t, "fast_forward_pad", 0, kMaxShortcutCode, s.fast_forward_pad, s.has_fast_forward_pad);
        read_int(*t, "fast_forward_toggle_pad", 0, kMaxShortcutCode, s.fast_forward_toggle_pad,
                 s.has_fast_forward_toggle_pad);
    }
    if (auto* t = table("launcher")) read_bool(*t, "skip_launcher", s.skip_launcher, s.has_skip_launcher);
    if (auto* t = table("netplay")) {
        read_text(*t, "player_name", s.player_name, s.has_player_name);
        read_text(*t, "lobby_url", s.lobby_url, s.has_lobby_url);
    }
    if (auto* t = table("bios")) read_path(*t, "path", s.bios_path, s.has_bios_path);
    if (auto* t = table("disc")) {
        read_path(*t, "path", s.disc_path, s.has_disc_path);
        if (const toml::value* v = key_of(*t, "selected"); v && v->is_integer() && v->as_integer() <= INT32_MAX) {
            s.disc_selected = v->as_integer() < 2 ? 1 : int32_t(v->as_integer());
            s.has_disc_selected = true;
        }
    }
    if (auto* t = table("memcard")) {
        read_path(*t, "dir", s.memcard_dir, s.has_memcard_dir);
        read_path(*t, "card1", s.memcard_card1, s.has_memcard_card1);
        read_path(*t, "card2", s.memcard_card2, s.has_memcard_card2);
        read_bool(*t, "enable1", s.memcard_enable1, s.has_memcard_enable1);
        read_bool(*t, "enable2", s.memcard_enable2, s.has_memcard_enable2);
    }
    if (auto* t = table("localization")) read_text(*t, "language", s.language, s.has_language);
    if (auto* t = table("dombeck_timing")) {
        if (const toml::value* v = key_of(*t, "mode"); v && v->is_string()) {
            std::string mode = ascii_lower(v->as_string().str);
            for (const char* ok : {"off", "easy", "stock", "medium", "custom", "permissive"}) {
                if (mode == ok) {
                    s.dombeck_timing_mode = mode;
                    s.has_dombeck_timing_mode = true;
                }
            }
        }
        read_int(*t, "extra_early", 0, 60, s.dombeck_extra_early, s.has_dombeck_extra_early);
        read_int(*t, "extra_late", 0, 60, s.dombeck_extra_late, s.has_dombeck_extra_late);
    }
    if (auto* t = table("controller")) read_controller(*t, s);
}

// ---- writing ----------------------------------------------------------------------------------------------

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

std::string number_text(double v) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

const char* resolution_word(int32_t v) {
    for (const PsxIrPreset& p : k_psx_ir_presets) {
        if (p.value == v) return p.key;
    }
    return nullptr;
}

class Writer {
public:
    // A text that is not UTF-8 (a path of the host's bytes, legal on Linux) cannot be written so that
    // TOML reads it back: it is left out and named in refused(), instead of making the file unreadable.
    void line(const char* key, int blanks, const std::string& value) {
        if (!toml_text_is_utf8(value)) {
            refused_.push_back(table_.empty() ? std::string(key) : table_ + "." + key);
            return;
        }
        out_ << key << std::string(size_t(blanks), ' ') << "= " << value << '\n';
    }
    const std::vector<std::string>& refused() const { return refused_; }
    void boolean(const char* key, int blanks, bool present, bool v) {
        if (present) line(key, blanks, v ? "true" : "false");
    }
    void integer(const char* key, int blanks, bool present, int64_t v) {
        if (present) line(key, blanks, std::to_string(v));
    }
    void text(const char* key, int blanks, bool present, const std::string& v) {
        if (present) line(key, blanks, quoted(v));
    }
    void resolution(const char* key, int blanks, bool present, int32_t v) {
        if (!present) return;
        if (const char* word = resolution_word(v)) {
            line(key, blanks, quoted(word));
        } else if (v >= 2 && v <= 8640) {
            line(key, blanks, std::to_string(v));
        }
    }
    void header(const char* name, bool first = false) {
        table_ = name;
        if (!first) out_ << '\n';
        out_ << '[' << name << "]\n";
    }
    std::string str() const { return out_.str(); }
    std::ostringstream& raw() { return out_; }

private:
    std::ostringstream out_;
    std::vector<std::string> refused_;
    std::string table_;
};

std::string render(const UserSettings& s, const fs::path& folder, std::vector<std::string>* refused) {
    auto path_text = [&](const fs::path& p) { return quoted(relative_to_folder(p, folder)); };
    Writer w;
    w.raw() << "# quenvar user settings - written by the launcher. Safe to hand-edit.\n"
            << "# Overrides the bundled game.toml; the command line overrides this file.\n\n";
    w.header("video", true);
    if (s.has_renderer) w.line("renderer", 10, quoted(s.renderer == 2 ? "vulkan" : s.renderer == 1 ? "opengl" : "software"));
    w.integer("supersampling", 5, s.has_supersampling, s.supersampling);
    w.resolution("internal_resolution", 1, s.has_internal_resolution, s.internal_resolution);
    w.boolean("dynamic_resolution", 1, s.has_dynamic_resolution, s.dynamic_resolution);
    w.resolution("dynamic_resolution_min", 1, s.has_dynamic_resolution_min, s.dynamic_resolution_min);
    w.integer("window_width", 6, s.has_window_width, s.window_width);
    w.boolean("antialiasing", 6, s.has_antialiasing, s.antialiasing);
    if (s.has_texture_filtering)
        w.line("texture_filtering", 1,
               quoted(s.texture_filtering == 3 ? "xbr" : s.texture_filtering == 0 ? "nearest" : "bilinear"));
    if (s.has_fmv_filter) {
        static const char* const names[] = {"nearest", "bilinear", "sharp"};
        w.line("fmv_filter", 8, quoted(s.fmv_filter >= 0 && s.fmv_filter <= 2 ? names[s.fmv_filter] : "bicubic"));
    }
    w.boolean("geometry_correction", 3, s.has_geometry_correction, s.geometry_correction);
    w.boolean("perspective_texturing", 1, s.has_perspective_texturing, s.perspective_texturing);
    if (s.has_crt_filter) {
        static const char* const names[] = {"raw", "crt", "composite", "trinitron"};
        w.line("crt_filter", 8, quoted(s.crt_filter >= 1 && s.crt_filter <= 3 ? names[s.crt_filter] : "raw"));
    }
    w.boolean("scanlines", 9, s.has_scanlines, s.scanlines);
    if (s.has_scanline_strength) w.line("scanline_strength", 1, number_text(s.scanline_strength));
    if (s.has_fov_scale) w.line("fov_scale", 9, number_text(s.fov_scale));
    w.boolean("auto_skip_fmv", 5, s.has_auto_skip_fmv, s.auto_skip_fmv);
    w.boolean("fast_boot", 9, s.has_fast_boot, s.fast_boot);
    w.boolean("bios_hle", 10, s.has_bios_hle, s.bios_hle);
    w.integer("fullscreen", 8, s.has_fullscreen, s.fullscreen);
    w.boolean("low_latency_input", 1, s.has_low_latency_input, s.low_latency_input);
    w.boolean("render_thread", 1, s.has_render_thread, s.render_thread);
    w.boolean("present_thread", 1, s.has_present_thread, s.present_thread);
    w.boolean("frame_generation", 1, s.has_frame_generation, s.frame_generation);
    if (s.has_vsync)
        w.line("vsync", 13, quoted(s.vsync == 0 ? "immediate" : s.vsync < 0 ? "adaptive" : s.vsync == 2 ? "vrr" : "on"));
    w.boolean("frame_interpolation", 1, s.has_frame_interpolation, s.frame_interpolation);
    w.integer("frame_interpolation_fps", 1, s.has_frame_interpolation_fps, s.frame_interpolation_fps);
    w.text("quality_preset", 4, s.has_quality_preset, s.quality_preset);
    w.text("quality_base", 6, s.has_quality_base, s.quality_base);
    w.text("quality_hardware", 2, s.has_quality_hardware, s.quality_hardware);
    w.text("quality_detected", 2, s.has_quality_detected, s.quality_detected);
    if (s.has_aspect_ratio) w.line("aspect_ratio", 6, quoted(std::to_string(s.aspect_w) + ":" + std::to_string(s.aspect_h)));
    w.boolean("adaptive_view", 5, s.has_adaptive_view, s.adaptive_view);
    w.boolean("rewind", 12, s.has_rewind, s.rewind);
    w.integer("rewind_depth", 6, s.has_rewind_depth, s.rewind_depth);
    w.integer("rewind_interval", 3, s.has_rewind_interval, s.rewind_interval);

    w.header("audio");
    w.integer("frequency", 1, s.has_frequency, s.frequency);
    w.boolean("spu_hq", 1, s.has_spu_hq, s.spu_hq);

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        w.header("hotkeys");
        w.integer("rewind_pad", 1, s.has_rewind_pad, s.rewind_pad);
        w.integer("save_state_menu_pad", 1, s.has_save_state_menu_pad, s.save_state_menu_pad);
        w.integer("fast_forward_pad", 1, s.has_fast_forward_pad, s.fast_forward_pad);
        w.integer("fast_forward_toggle_pad", 1, s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad);
    }
    if (s.has_skip_launcher) {
        w.header("launcher");
        w.boolean("skip_launcher", 1, true, s.skip_launcher);
    }
    bool name = s.has_player_name && !s.player_name.empty();
    bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        w.header("netplay");
        w.text("player_name", 1, name, s.player_name);
        w.text("lobby_url", 1, lobby, s.lobby_url);
    }
    if (s.has_bios_path) {
        w.header("bios");
        w.line("path", 1, path_text(s.bios_path));
    }
    if (s.has_disc_path || s.has_disc_selected) {
        w.header("disc");
        if (s.has_disc_path) w.line("path", 1, path_text(s.disc_path));
        w.integer("selected", 1, s.has_disc_selected, s.disc_selected);
    }
    if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
        s.has_memcard_enable2) {
        w.header("memcard");
        if (s.has_memcard_dir) w.line("dir", 5, path_text(s.memcard_dir));
        if (s.has_memcard_card1) w.line("card1", 3, path_text(s.memcard_card1));
        if (s.has_memcard_card2) w.line("card2", 3, path_text(s.memcard_card2));
        w.boolean("enable1", 1, s.has_memcard_enable1, s.memcard_enable1);
        w.boolean("enable2", 1, s.has_memcard_enable2, s.memcard_enable2);
    }
    bool any_port = false;
    for (int p = 0; p < kSettingsPorts; ++p) any_port |= s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
    if (any_port || s.has_deadzone || s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback) {
        w.header("controller");
        for (int p = 0; p < kSettingsPorts; ++p) {
            w.text(kPortDevice[p], 1, s.has_pad_device[p], s.pad_device[p]);
            if (s.has_pad_mode[p]) w.line(kPortMode[p], 3, quoted(pad_mode_to_string(s.pad_mode[p])));
            w.integer(kPortDeadzone[p], 1, s.has_pad_deadzone[p], s.pad_deadzone[p]);
        }
        w.boolean("multitap", 2, s.has_multitap, s.multitap);
        w.boolean("multitap_analog", 1, s.has_multitap_analog, s.multitap_analog);
        w.boolean("jogcon_force_feedback", 1, s.has_jogcon_force_feedback, s.jogcon_force_feedback);
        // Only when the single dead zone itself is present: read back, it sets every port that has no
        // dead zone of its own, so writing it for port 1's alone would hand ports 2 to 5 a value the
        // player never gave them.
        if (s.has_deadzone)
            w.line("deadzone", 2, std::to_string(s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone));
    }
    if (s.has_language) {
        w.header("localization");
        w.text("language", 1, true, s.language);
    }
    if (s.has_dombeck_timing_mode || s.has_dombeck_extra_early || s.has_dombeck_extra_late) {
        w.header("dombeck_timing");
        w.text("mode", 1, s.has_dombeck_timing_mode, s.dombeck_timing_mode);
        w.integer("extra_early", 1, s.has_dombeck_extra_early, s.dombeck_extra_early);
        w.integer("extra_late", 1, s.has_dombeck_extra_late, s.dombeck_extra_late);
    }
    if (refused) *refused = w.refused();
    return w.str();
}

}  // namespace

UserSettings load_user_settings(const fs::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return s;
    toml::value doc;
    try {
        doc = parse_toml_file(path);
        if (!doc.is_table()) throw std::runtime_error("not a table");
    } catch (const std::exception& e) {
        UserSettings failed;
        failed.parse_failed = true;
        failed.parse_error = e.what();
        const std::uintmax_t bytes = fs::file_size(path, ec);
        failed.too_large = !ec && bytes > kTomlMaxFileBytes;
        return failed;
    } catch (...) {
        UserSettings failed;
        failed.parse_failed = true;
        return failed;
    }
    read_all(doc, s);
    return s;
}

namespace {

constexpr int kBrokenSettingsCopies = 999;

// Renames from to to unless to exists (then std::errc::file_exists).
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::error_code(errno, std::generic_category());
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return std::error_code(errno, std::generic_category());
    ::unlink(from.c_str());
    return {};
}

}  // namespace

bool save_user_settings(const fs::path& path, const UserSettings& settings) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::vector<std::string> refused;
    const std::string text = render(settings, path.parent_path(), &refused);
    for (const std::string& key : refused)
        std::fprintf(stderr, "quenvar: settings: the value of %s is not UTF-8 text; it was not saved\n", key.c_str());
    return write_file_replacing(path, text);
}

std::string set_aside_broken_settings(const fs::path& path, bool too_large) {
    // Every broken file is kept: "<path>.bad", then "<path>.bad.1", ".bad.2", ... for the first free
    // name. The move never replaces a file (a copy made by another run at the same moment included).
    fs::path bad;
    std::error_code ec = std::make_error_code(std::errc::file_exists);
    for (int n = 0; n <= kBrokenSettingsCopies && ec == std::errc::file_exists; ++n) {
        bad = path;
        bad += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        ec = rename_no_replace(path, bad);
    }
    std::string message = too_large ? "settings.toml is larger than " + std::to_string(kTomlMaxFileBytes) +
                                          " bytes, the most a settings file may hold"
                                    : std::string("settings.toml has a TOML syntax error");
    message += ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n";
    message += ec ? "The broken file was left at:\n" + path.string() : "The broken file was preserved as:\n" + bad.string();
    message += too_large ? "\n\nShorten the file and restore it"
                         : std::string("\n\nFix the syntax error and restore the file");
    message += ", or set your options again from the launcher (a fresh settings.toml will be written).";
    return message;
}

}  // namespace QuenvarV4
