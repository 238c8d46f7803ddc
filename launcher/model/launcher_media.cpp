// The save and media rows of the consoles other than this one: transfer paks, save RAM, MSU-1, the
// solar sensor, scaling and HD packs, game passwords, the virtual stylus, the audio device, and the player's ROM patch with its cache.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/services/digests.h"
#include "launcher/services/rom_patch.h"

using namespace QuenvarV4;

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Value-initialised, so its flags read as 0 and its pointers as null: with no host information the
// optional features count as not offered.
const TessorLauncherCGameInfo kNoInfo{};
// Accepts a null model. That is why callers below may fetch a path from it before they test m
// themselves.
const TessorLauncherCGameInfo& info_of(const LauncherModel* m) { return m && m->info ? *m->info : kNoInfo; }
bool text(const char* s) { return s && s[0]; }

// Reads the whole file into memory. A path of null or "" and a file that cannot be opened return
// false with out untouched; after a read error out may hold part of the data, so its content
// counts only on true. An empty file is a success with no bytes.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = text(path) ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    out.clear();
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so the stream is asked which it was, and
    // this must happen before fclose.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The target is not touched when the source cannot be read, because the write runs only after a
// complete read.
bool copy_file(const char* from, const char* to) {
    std::vector<uint8_t> data;
    return read_file(from, data) && launcher_write_file_atomic(to, std::string(data.begin(), data.end()));
}

// Strips spaces and tabs from both ends, then cuts to max bytes. Null and all-blank input give an
// empty string. With "  90210 " the first kept index is 2 and the last is 6, so 5 characters
// remain.
std::string trimmed(const char* s, size_t max) {
    std::string t = s ? s : "";
    const size_t a = t.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    t = t.substr(a, t.find_last_not_of(" \t") + 1 - a);
    return t.substr(0, max);
}

// The password record: "VRLPASS\0", version 1, twelve digits 1..8, a check byte.
constexpr size_t kPasswordRecord = 22;
// Both values are part of the stored format: with either one changed, records already written
// would in general fail their check and no longer be shown.
constexpr uint8_t kPasswordSeed = 0xA5, kPasswordMultiplier = 31;

// Folds the digits in order, keeping the low 8 bits after each multiplication. For digits starting
// 1, 1 the first step gives 0xA4 (164); 164 * 31 = 5084 leaves 220, and XOR 1 gives 221. The
// multiplier is odd, so a change to a single digit always changes the result.
uint8_t password_check(const uint8_t digits[12]) {
    uint8_t v = uint8_t(digits[0] ^ kPasswordSeed);
    for (int i = 1; i < 12; ++i) v = uint8_t(uint8_t(v * kPasswordMultiplier) ^ digits[i]);
    return v;
}

// The two fields describe one prepared image and are emptied together. Called when the patch
// choice changes or patching is off, so an image made from an earlier choice is not taken for the
// current one.
void forget_prepared_patch(LauncherModel* m) {
    m->effective_game_file[0] = 0;
    m->rom_patch_prepared_sha1[0] = 0;
}

}  // namespace

// The extension (with its dot) of the last path component when shorter than 13 characters, else ".rom".
std::string lm_path_extension(const char* path) {
    const char* base = launcher_base_name(path ? path : "");
    const char* dot = std::strrchr(base, '.');
    return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

// Puts ".msu1" before the extension, so the patched ROM gets its own name beside the source:
// "/roms/game.sfc" becomes "/roms/game.msu1.sfc". Without an extension it goes at the end. The
// result is cut to 599 bytes.
std::string lm_msu1_target_path(const char* path) {
    const std::string p = path ? path : "";
    const size_t base = p.size() - std::strlen(launcher_base_name(p.c_str()));
    const size_t dot = p.rfind('.');
    // A dot in a folder name is not an extension. In "/roms/v1.2/game" the last dot is at 8 but
    // the file name starts at 11, so the result is "/roms/v1.2/game.msu1".
    const bool has_ext = dot != std::string::npos && dot >= base;
    const std::string stem = p.substr(0, has_ext ? dot : p.size());
    return (stem + ".msu1" + (has_ext ? p.substr(dot) : std::string())).substr(0, 599);
}

extern "C" {

// Number of ports that can hold a transfer pak, also the upper bound for the port index in the
// functions below. With 4 players and tpak_ports 1 the answer is 1, unless the profile has
// paks_on_all_ports, which gives 4.
int launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    int ports = clampi(m->player_count, 1, 8);
    // With the "psx" profile, more than two ports count only while the multitap setting is on, so
    // switching it changes which ports the setters accept.
    if (m->profile && std::strcmp(m->profile->key, "psx") == 0 && ports > 2 && !m->settings.multitap) ports = 2;
    if (!(m->profile && m->profile->paks_on_all_ports) && ports > info_of(m).tpak_ports) ports = info_of(m).tpak_ports;
    // The pak settings are arrays of 4, so this upper limit keeps accepted port numbers inside
    // them even with 8 players.
    return clampi(ports, 0, 4);
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return info_of(m).virtual_stylus_supported; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    // The availability test must come first: it is 0 for a null model, which stops the settings
    // from being read through it.
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    // Zero also counts as on, so the first toggle from 0 switches the stylus off with -1, and the
    // next one stores 1.
    if (launcher_model_virtual_stylus_available(m)) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// Refreshes what is known about the cartridge in one port from the current settings. The port is
// not checked here, so callers must have validated it. The old result is dropped first: with no
// inspector, no ROM or a failed inspection, the port shows nothing instead of the previous
// cartridge.
static void inspect_tpak(LauncherModel* m, int port) {
    m->tpak_info[port] = TessorLauncherCTpakInfo{};
    m->tpak_info_valid[port] = 0;
    const char* rom = m->settings.tpak_rom[port];
    if (!info_of(m).tpak_inspect || !rom[0]) return;
    // The inspector fills a local record, so whatever a failed call wrote into it never reaches
    // the model.
    TessorLauncherCTpakInfo rec{};
    const char* save = m->settings.tpak_save[port];
    if (info_of(m).tpak_inspect(rom, save[0] ? save : nullptr, &rec)) {
        m->tpak_info[port] = rec;
        m->tpak_info_valid[port] = 1;
    }
}

// Choosing a cartridge also switches the pak on, even after an explicit off; an empty path leaves
// the switch as it was. The inspection comes last because it reads the path from the settings.
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
    if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
    copy_str(m->settings.tpak_rom[port], LAUNCHER_PATH_MAX, path);
    if (text(path)) m->settings.tpak_enabled[port] = 1;
    inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
    if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
    copy_str(m->settings.tpak_save[port], LAUNCHER_PATH_MAX, path);
    inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
    if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
    m->settings.tpak_rom[port][0] = m->settings.tpak_save[port][0] = 0;
    m->settings.tpak_enabled[port] = 0;
    m->tpak_info[port] = TessorLauncherCTpakInfo{};
    m->tpak_info_valid[port] = 0;
}

int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
    if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return 0;
    const int e = m->settings.tpak_enabled[port];
    // Three states: above 0 is on, below 0 is off, and 0 follows the cartridge, so 0 with a ROM
    // path set is on and 0 without one is off.
    return e > 0 || (e == 0 && m->settings.tpak_rom[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
    if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
    // Off is stored as -1, not 0, because 0 would still read as on while a cartridge path is set.
    m->settings.tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) copy_str(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

// Replaces the game's save with the chosen file. The current save is copied to ".bak" before the
// second copy overwrites it, so the two copies must keep this order.
void launcher_model_import_sram(LauncherModel* m, const char* path) {
    const char* sram = info_of(m).sram_path;
    if (!m || !text(sram) || !text(path)) return;
    const std::string backup = (std::string(sram) + ".bak").substr(0, 599);
    if (launcher_file_readable(sram)) copy_file(sram, backup.c_str());
    copy_file(path, sram);
}

void launcher_model_clear_sram(LauncherModel* m) {
    const char* sram = info_of(m).sram_path;
    // With no readable save there is nothing to do, and returning here leaves an earlier ".bak" as
    // it is.
    if (!m || !text(sram) || !launcher_file_readable(sram)) return;
    const std::string backup = (std::string(sram) + ".bak").substr(0, 599);
    // The save is deleted only once its backup is safely written.
    if (copy_file(sram, backup.c_str())) std::remove(sram);
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && info_of(m).msu1_supported) m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
    if (m) copy_str(m->settings.msu1_dir, sizeof m->settings.msu1_dir, path);
}

// Applies the host's IPS patch to the chosen ROM in memory, writes the result under the name from
// lm_msu1_target_path and makes that file the selected ROM. A failure at a step before that
// returns with the selection unchanged.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
    const char* patch_path = info_of(m).msu1_patch_path;
    if (!m || !m->msu1_patch_offered || !m->has_game_file || !text(patch_path)) return;
    std::vector<uint8_t> rom, patch;
    if (!read_file(m->game_file, rom) || !read_file(patch_path, patch)) return;
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
        return;
    }
    const std::string target = lm_msu1_target_path(m->game_file);
    const bool ok = launcher_write_file_atomic(target, std::string(reinterpret_cast<const char*>(out), out_size));
    // The patch output is a malloc-style buffer owned here. It is released before the write result
    // is tested, so both outcomes free it.
    std::free(out);
    if (!ok) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target.c_str());
    m->msu1_patched = 1;
    launcher_model_set_rom(m, target.c_str());
}

// Declining also sets msu1_patched, although no file is written, so that flag alone does not prove
// a patched ROM exists. With the offer cleared, launcher_model_apply_msu1_patch returns at its
// first check.
void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_offered) return;
    m->msu1_patch_offered = 0;
    m->msu1_patched = 1;
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* t) {
    // 15 characters and the final NUL exactly fill solar_zip.
    if (m && info_of(m).solar_supported) copy_str(m->settings.solar_zip, sizeof m->settings.solar_zip, trimmed(t, 15).c_str());
}

void launcher_model_set_solar_country(LauncherModel* m, const char* t) {
    if (m && info_of(m).solar_supported)
        copy_str(m->settings.solar_country, sizeof m->settings.solar_country, trimmed(t, 7).c_str());
}

void launcher_model_set_solar_source(LauncherModel* m, int v) {
    if (m && info_of(m).solar_supported) m->settings.solar_source = v ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int n) {
    if (m && info_of(m).solar_supported) m->settings.solar_manual_step = clampi(n, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int w) {
    if (m && info_of(m).solar_supported) m->settings.solar_full_sun = clampi(w, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && info_of(m).integer_scale_supported) m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && info_of(m).hdpack_supported) m->settings.hdpack = m->settings.hdpack ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
    if (m) copy_str(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, path);
}

// Rebuilds the shown password from disk. A valid record in the save file wins; if there is none,
// the first line of the text file is used, and if that is not offered either the text stays empty.
void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->password_text[0] = 0;
    const TessorLauncherCGameInfo& i = info_of(m);
    if (text(i.password_save_path)) {
        if (FILE* f = std::fopen(i.password_save_path, "rb")) {
            uint8_t r[kPasswordRecord];
            // An offset of 0 or less reads from the start of the file. A file too short for all 22
            // bytes counts as having no record.
            const bool read = (i.password_save_offset <= 0 || std::fseek(f, i.password_save_offset, SEEK_SET) == 0) &&
                              std::fread(r, 1, sizeof r, f) == sizeof r;
            std::fclose(f);
            // Bytes 0 to 7 are the tag with its NUL, 8 the version, 9 to 20 the digits and 21 the
            // check. Testing read first keeps an unfilled buffer from being looked at.
            bool ok = read && std::memcmp(r, "VRLPASS\0", 8) == 0 && r[8] == 1 && password_check(r + 9) == r[21];
            // A matching check byte does not prove the digits are in range, so they are tested as
            // well before being printed.
            for (int d = 9; ok && d < 21; ++d) ok = r[d] >= 1 && r[d] <= 8;
            if (ok) {
                std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", r[9], r[10], r[11],
                              r[12], r[13], r[14], r[15], r[16], r[17], r[18], r[19], r[20]);
                return;
            }
        }
    }
    if (text(i.password_text_path)) {
        std::string line = launcher_sidecar_first_line(i.password_text_path);
        copy_str(m->password_text, sizeof m->password_text, line.substr(0, 127).c_str());
    }
}

// Stores a password typed by the player. With a save file the text must hold exactly twelve digits
// 1 to 8, and it is fully parsed before the file is opened, so a refused entry changes nothing on
// disk. The text file variant stores the text as given, with a newline.
void launcher_model_password_commit(LauncherModel* m, const char* t) {
    if (!m) return;
    const TessorLauncherCGameInfo& i = info_of(m);
    if (text(i.password_save_path)) {
        uint8_t digits[12];
        int n = 0;
        for (const char* c = t ? t : ""; *c; ++c) {
            // Separators are skipped, so the form that reload shows, such as 1234-5678-1234, can
            // be entered again unchanged.
            if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == '-') continue;
            if (*c < '1' || *c > '8' || n == 12) return;  // refused: nothing changes
            digits[n++] = uint8_t(*c - '0');
        }
        if (n != 12) return;
        std::vector<uint8_t> file;
        // A file that does not exist leaves the vector empty, and the resize below then creates a
        // zero-filled one.
        read_file(i.password_save_path, file);
        const size_t offset = i.password_save_offset > 0 ? size_t(i.password_save_offset) : 0;
        // The file must reach at least its nominal size and also hold the whole record. With the
        // default 2048 and an offset of 2040 the record ends at 2062, so 2062 is used. A longer
        // file keeps its length, and bytes outside the record are preserved.
        const size_t least = std::max<size_t>(i.password_save_size > 0 ? size_t(i.password_save_size) : 2048, offset + kPasswordRecord);
        if (file.size() < least) file.resize(least, 0);
        std::memcpy(&file[offset], "VRLPASS\0", 8);
        file[offset + 8] = 1;
        std::memcpy(&file[offset + 9], digits, 12);
        file[offset + 21] = password_check(digits);
        launcher_write_file_atomic(i.password_save_path, std::string(file.begin(), file.end()));
    } else if (text(i.password_text_path)) {
        launcher_write_file_atomic(i.password_text_path, std::string(t ? t : "") + "\n");
    } else {
        return;
    }
    // Reads back from disk, so the shown password is what the file really holds, even when the
    // write failed.
    launcher_model_password_reload(m);
}

// Choosing a patch switches it on and an empty path switches it off. Nothing is applied yet:
// launcher_model_prepare_rom_patch does that.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !info_of(m).rom_patch_supported) return;
    copy_str(m->settings.rom_patch_path, LAUNCHER_PATH_MAX, path);
    m->settings.rom_patch_enabled = text(path) ? 1 : 0;
    forget_prepared_patch(m);
    m->rom_patch_message[0] = 0;
}

// Works without the support flag, unlike the setter and the toggle, so a patch left in the
// settings can still be removed.
void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    TessorLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_base_path[0] = s.rom_patch_output_sha1[0] = s.rom_patch_output_crc32[0] = 0;
    forget_prepared_patch(m);
    m->rom_patch_message[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !info_of(m).rom_patch_supported) return;
    // Patching cannot be switched on without a file; the player gets a message instead.
    if (m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
        forget_prepared_patch(m);
    } else {
        m->settings.rom_patch_enabled = 0;
        copy_str(m->rom_patch_message, sizeof m->rom_patch_message, "Select a patch file first.");
    }
}

// Makes the image the run will use. Returns 1 when patching is off or the patched image is ready,
// and 0 with the reason in rom_patch_message. The order is verify the source, apply the patch,
// compare the result's SHA-1, write the cache, then record the new paths and digest.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return 0;
    const TessorLauncherCGameInfo& i = info_of(m);
    TessorLauncherCSettings& s = m->settings;
    auto fail = [&](const char* why) {
        copy_str(m->rom_patch_message, sizeof m->rom_patch_message, why);
        return 0;
    };
    if (!i.rom_patch_supported || !s.rom_patch_enabled) {
        forget_prepared_patch(m);
        // With patching off the base path is still the chosen game file, and the output digests
        // are emptied so they do not describe an earlier patched image.
        copy_str(s.rom_patch_base_path, LAUNCHER_PATH_MAX, m->game_file);
        s.rom_patch_output_sha1[0] = s.rom_patch_output_crc32[0] = 0;
        return 1;
    }
    // The digest text is needed too, because it becomes part of the cache file's name below.
    if (!launcher_model_rom_verified(m) || !m->sha1_text[0]) return fail("The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || !text(i.rom_patch_cache_dir)) return fail("Patch file or cache directory is unavailable.");
    std::vector<uint8_t> rom, patch;
    if (!read_file(m->game_file, rom) || !read_file(s.rom_patch_path, patch))
        return fail("Could not read the source ROM or patch file.");
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_size))
        return fail("Patch rejected: wrong source, invalid data, or checksum failure.");
    // The result is copied and its buffer freed at once, so the failure returns that follow have
    // nothing to release.
    const std::string image(reinterpret_cast<const char*>(out), out_size);
    std::free(out);
    uint8_t digest[20];
    char patch_hex[41], image_hex[41];
    vozovido_sha1_compute(patch.data(), patch.size(), digest);
    vozovido_sha1_hex(digest, patch_hex);
    vozovido_sha1_compute(image.data(), image.size(), digest);
    vozovido_sha1_hex(digest, image_hex);
    // The comparison ignores case, so the host may give the expected digest in upper or lower case
    // hex.
    if (text(i.rom_patch_expected_sha1) && strcasecmp(i.rom_patch_expected_sha1, image_hex) != 0)
        return fail("This executable was built for a different patch release.");
    std::snprintf(s.rom_patch_output_crc32, sizeof s.rom_patch_output_crc32, "%08x",
                  vozovido_crc32_compute(image.data(), image.size()));
    const std::string dir = i.rom_patch_cache_dir;
    const bool sep = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
    // The name joins the digests of source and patch, so another ROM or another patch gets its own
    // cache file. The separator is added only when the directory does not already end in one.
    const std::string name = dir + (sep ? "" : "/") + m->sha1_text + "-" + patch_hex + lm_path_extension(m->game_file);
    // The longest accepted name is 511 bytes. A longer one is refused, not cut, because a
    // shortened path would name a different file.
    if (name.size() >= 512 || name.size() + 4 >= 520) return fail("The patched-ROM cache path is too long.");
    // Through a temporary and a rename: a cut write never stands as the cached image.
    if (!launcher_write_file_atomic(name, image)) return fail("Could not write the patched-ROM cache.");
    // Reached only after the image is on disk, so effective_game_file is never set to a cache file
    // that failed to be written. The base path keeps the unpatched source.
    copy_str(m->effective_game_file, sizeof m->effective_game_file, name.c_str());
    copy_str(m->rom_patch_prepared_sha1, sizeof m->rom_patch_prepared_sha1, image_hex);
    copy_str(s.rom_patch_output_sha1, sizeof s.rom_patch_output_sha1, image_hex);
    copy_str(s.rom_patch_base_path, LAUNCHER_PATH_MAX, m->game_file);
    copy_str(m->rom_patch_message, sizeof m->rom_patch_message, "Patch prepared and checksum-verified.");
    return 1;
}

}  // extern "C"
