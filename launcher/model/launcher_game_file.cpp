// The chosen game file: measuring and checking it, the discs of a set and finding a set's siblings.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/services/digests.h"

using namespace QuenvarV4;

namespace {

// Whole-file reads are for cartridge images; a larger file is not measured.
constexpr long kMeasureLimit = 512L * 1024 * 1024;

// The file name without folder or last extension, in lower case and at most 127 bytes:
// "/g/Game.CUE" gives "game". Disc matching compares these, so another folder or extension still
// matches.
std::string lower_stem(const char* path) {
    std::string base = launcher_base_name(path);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    for (char& c : base) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (base.size() > 127) base.resize(127);
    return base;
}

// Succeeds only if all of size bytes arrive; a file that has shrunk since it was measured counts
// as unreadable.
bool read_whole(const char* path, long size, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out.resize(size_t(size));
    const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

// Compares the file with the host's expected digests and sets the match flags. An early return
// leaves the flags alone, so launcher_model_set_rom clears them beforehand and passes a size above
// zero.
void measure(LauncherModel* m, const char* path, long size) {
    const TessorLauncherCGameInfo* info = m->info;
    std::vector<uint8_t> data;
    if (size > kMeasureLimit || !read_whole(path, size, data)) return;
    size_t skip = 0;
    // The digests cover only the bytes after a header. A file of 524800 bytes leaves 512 over a
    // multiple of 1024, so 524288 bytes are hashed.
    if (size % 1024 == 512) skip = 512;  // a copier header
    else if (size > 16 && std::memcmp(data.data(), "NES\x1A", 4) == 0) skip = 16;
    const uint8_t* p = data.data() + skip;
    const size_t n = data.size() - skip;
    if (!info) return;
    m->crc32_matched = info->has_expected_crc32 && crc32_compute(p, n) == info->expected_crc32;
    if (info->expected_sha256 && info->expected_sha256_count > 0) {
        uint8_t digest[32];
        psx_sha256_compute(p, n, digest);
        // Matching one entry of the list is enough; later entries cannot take the flag back.
        for (int64_t i = 0; i < info->expected_sha256_count; ++i)
            if (std::memcmp(digest, info->expected_sha256[i], 32) == 0) m->sha256_matched = 1;
    }
    if (info->expected_sha1_hex && info->expected_sha1_count > 0) {
        uint8_t digest[20];
        vozovido_sha1_compute(p, n, digest);
        // The text is filled in only when the host lists SHA-1 digests; otherwise it stays empty.
        vozovido_sha1_hex(digest, m->sha1_text);
        for (int64_t i = 0; i < info->expected_sha1_count; ++i) {
            const char* e = info->expected_sha1_hex[i];
            // Null entries and those without exactly 40 characters are skipped, which also keeps
            // the loop below inside the string.
            if (!e || std::strlen(e) != 40) continue;
            bool same = true;
            // Only the expected digit is lowered, so a match relies on sha1_text holding
            // lower-case hex.
            for (int k = 0; k < 40 && same; ++k) same = std::tolower(static_cast<unsigned char>(e[k])) == m->sha1_text[k];
            if (same) m->sha1_matched = 1;
        }
    }
}

// Starts from a blank verdict so nothing from the previous disc survives. The host's answer is
// used only when its callback returns true; a missing or declining callback ends in the unchecked
// message.
void verify_disc(LauncherModel* m) {
    m->disc = LauncherDiscVerdict{};
    if (!m->has_game_file) return;
    const TessorLauncherCGameInfo* info = m->info;
    if (info && info->disc_verify) {
        TessorLauncherCDiscVerify r{};
        if (info->disc_verify(m->game_file, &r)) {
            copy_str(m->disc.serial, sizeof m->disc.serial, r.serial);
            copy_str(m->disc.region, sizeof m->disc.region, r.region);
            m->disc.iso_header_ok = r.identified ? 1 : 0;
            m->disc.verdict = r.verdict;
            return;
        }
    }
    // Nobody checked this disc: say so rather than vouch for it (no serial, no header, verdict 0).
    copy_str(m->disc.region, sizeof m->disc.region, m->region[0] ? m->region : "NTSC-U");
    copy_str(m->disc.message, sizeof m->disc.message, "Not checked by this host.");
}

// Gives "" rather than null, since callers read the first character at once. The index is not
// checked here; callers compare it with disc_count first.
const char* disc_default_path(const LauncherModel* m, int i) {
    return m->info && m->info->discs && m->info->discs[i].path ? m->info->discs[i].path : "";
}

}  // namespace

extern "C" {

// Makes path the current game file and rebuilds what depends on it. The order matters: old results
// are cleared, the file is measured, the disc is settled, and only then come the disc verdict and
// the patch offer, which read those results.
void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    m->notice[0] = 0;
    m->has_game_file = path && path[0];
    copy_str(m->game_file, sizeof m->game_file, m->has_game_file ? path : "");
    m->sha1_text[0] = 0;
    m->effective_game_file[0] = 0;
    copy_str(m->game_file_display, sizeof m->game_file_display, m->has_game_file ? launcher_base_name(path) : "(none)");
    // Empty marks the size as unknown. It stays so if the file cannot be opened or has no bytes,
    // and then becomes "--" below.
    m->size_text[0] = 0;
    m->crc32_matched = m->sha256_matched = m->sha1_matched = 0;
    if (m->has_game_file) {
        if (FILE* f = std::fopen(m->game_file, "rb")) {
            long size = -1;
            if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
            std::fclose(f);
            if (size > 0) {
                // One Mbit is 131072 bytes, an eighth of a MB: 524288 bytes show as "0.50 MB (4
                // Mbit)". The size includes any header that measure skips.
                std::snprintf(m->size_text, sizeof m->size_text, "%.2f MB (%ld Mbit)", double(size) / 1048576.0, size / 131072);
                // Profiles that verify discs skip the whole-file digests and rely on verify_disc
                // below.
                if (!m->profile || !m->profile->verifies_discs) measure(m, m->game_file, size);
            }
        }
    }
    if (!m->size_text[0]) copy_str(m->size_text, sizeof m->size_text, "--");
    if (m->disc_count >= 1) {
        // The index is brought into range before it is used to address disc_paths.
        if (m->selected_disc < 0 || m->selected_disc >= m->disc_count) m->selected_disc = 0;
        if (m->has_game_file) {
            int match = -1;
            const std::string stem = lower_stem(m->game_file);
            for (int i = 0; i < m->disc_count && match < 0; ++i) {
                const char* p = launcher_model_disc_path(m, i);
                if (!p[0]) continue;
                // An identical path or an equal stem identifies the disc, and the first match
                // wins.
                if (std::strcmp(p, m->game_file) == 0 || lower_stem(p) == stem) match = i;
            }
            // A file that matches no disc becomes the selected disc's own path.
            if (match >= 0) m->selected_disc = match;
            else copy_str(m->disc_paths[m->selected_disc], LAUNCHER_PATH_MAX, m->game_file);
        }
        m->settings.disc_number = launcher_model_disc_number(m, m->selected_disc);
    } else {
        m->selected_disc = -1;
    }
    if (m->profile && m->profile->verifies_discs) verify_disc(m);
    // This needs the CRC-32 match from measure, so a profile that verifies discs never gets the
    // offer.
    m->msu1_patch_offered = m->info && m->info->msu1_supported && m->info->msu1_patch_path && m->info->msu1_patch_path[0] &&
                            m->has_game_file && m->crc32_matched && !m->msu1_patched;
    if (m->info && m->info->bios_selectable && m->info->bios_verify_ex) launcher_model_refresh_bios_status(m);
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->game_file : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    // The effective path takes precedence until launcher_model_set_rom clears it for a new file.
    return m->effective_game_file[0] ? m->effective_game_file : m->game_file;
}

// Each kind of digest the host supplies must match, and with none supplied the answer is 0. If
// CRC-32 and SHA-1 are both listed, a CRC-32 match alone is not enough.
int launcher_model_rom_verified(const LauncherModel* m) {
    if (!m || !m->has_game_file || !m->info) return 0;
    const TessorLauncherCGameInfo* info = m->info;
    const bool crc = info->has_expected_crc32;
    const bool sha256 = info->expected_sha256 && info->expected_sha256_count > 0;
    const bool sha1 = info->expected_sha1_hex && info->expected_sha1_count > 0;
    if (!crc && !sha256 && !sha1) return 0;
    return (!crc || m->crc32_matched) && (!sha256 || m->sha256_matched) && (!sha1 || m->sha1_matched);
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_count <= 0) return -1;
    // The stored index is clamped only for the answer; the model itself is not changed.
    return m->selected_disc < 0 ? 0 : m->selected_disc >= m->disc_count ? m->disc_count - 1 : m->selected_disc;
}

int launcher_model_disc_number(const LauncherModel* m, int index) {
    if (!m || !m->info || !m->info->discs || index < 0 || index >= m->disc_count) return 0;
    const int n = m->info->discs[index].number;
    // Without a positive number from the host, discs count from one: index 1 becomes disc 2.
    return n > 0 ? n : index + 1;
}

const char* launcher_model_disc_label(LauncherModel* m, int index) {
    if (!m || !m->info || !m->info->discs || index < 0 || index >= m->disc_count) return "";
    const char* label = m->info->discs[index].label;
    if (label && label[0]) return label;
    // The fallback label is built in the model's own buffer for this disc, so the pointer outlives
    // the call.
    std::snprintf(m->disc_labels[index], sizeof m->disc_labels[index], "Disc %d", launcher_model_disc_number(m, index));
    return m->disc_labels[index];
}

const char* launcher_model_disc_path(const LauncherModel* m, int index) {
    if (!m || index < 0 || index >= m->disc_count) return "";
    // A path set in the model takes precedence over the host's default; emptying it brings the
    // default back.
    return m->disc_paths[index][0] ? m->disc_paths[index] : disc_default_path(m, index);
}

// Uses the host's default path even when the model holds another, and returns a pointer into that
// string.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index) {
    if (!m || index < 0 || index >= m->disc_count) return "";
    const char* path = disc_default_path(m, index);
    const char* base = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    return base;
}

void launcher_model_select_disc(LauncherModel* m, int index) {
    if (!m || m->disc_count <= 0 || index < 0 || index >= m->disc_count || index == m->selected_disc) return;
    // Selected before loading, because launcher_model_set_rom stores an unmatched file under the
    // selected disc.
    m->selected_disc = index;
    launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path) {
    if (!m || index < 0 || index >= m->disc_count) return;
    copy_str(m->disc_paths[index], LAUNCHER_PATH_MAX, path);
    // Only the selected disc is the loaded game, so changes to other discs do not reload anything.
    if (index == m->selected_disc) launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

int launcher_model_disc_ready(const LauncherModel* m, int index) {
    // A null model or bad index yields "" here, which then reads as not ready.
    const char* p = launcher_model_disc_path(m, index);
    return p[0] && launcher_file_readable(p);
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
    int n = 0;
    for (int i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i);
    return n;
}

// Guesses missing discs from the first readable one by changing the number in its path. From "Game
// (Disc 1).cue", disc 2 is sought as "Game (Disc 2).cue". Returns how many were filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count < 2) return 0;
    int source = -1;
    for (int i = 0; i < m->disc_count && source < 0; ++i)
        if (launcher_model_disc_ready(m, i)) source = i;
    if (source < 0) return 0;
    // Copied because launcher_model_set_disc_path below changes the model this pointer may lead
    // into.
    const std::string src = launcher_model_disc_path(m, source);
    const int src_number = launcher_model_disc_number(m, source);
    const std::string num = std::to_string(src_number);
    int filled = 0;
    for (int t = 0; t < m->disc_count; ++t) {
        const int target = launcher_model_disc_number(m, t);
        // Discs that already open are left alone, so a working path is never replaced by a guess.
        if (t == source || target == src_number || launcher_model_disc_ready(m, t)) continue;
        bool done = false;
        for (const char* word : {"disc", "cd"}) {
            // Each word is tried with a blank before the number, then without: for disc 1, "disc
            // 1", "disc1", "cd 1" and "cd1".
            for (int blank = 1; blank >= 0 && !done; --blank) {
                const std::string pattern_tail = (blank ? " " : "") + num;
                const size_t wl = std::strlen(word);
                std::string out;
                int replaced = 0;
                // Every occurrence in the whole path is replaced, folder names included, so "Disc
                // 1/Disc 1.cue" becomes "Disc 2/Disc 2.cue".
                for (size_t i = 0; i < src.size();) {
                    bool hit = i + wl + pattern_tail.size() <= src.size() && strncasecmp(src.c_str() + i, word, wl) == 0 &&
                               src.compare(i + wl, pattern_tail.size(), pattern_tail) == 0;
                    const size_t end = i + wl + pattern_tail.size();
                    // A further digit means a different number: "disc 1" must not match within
                    // "disc 10".
                    if (hit && end < src.size() && std::isdigit(static_cast<unsigned char>(src[end]))) hit = false;
                    if (hit) {
                        // The word is copied from the source path, which keeps its letter case.
                        out.append(src, i, wl + (blank ? 1 : 0));
                        out += std::to_string(target);
                        i = end;
                        ++replaced;
                    } else {
                        out += src[i++];
                    }
                }
                // A guess is stored only if something was replaced, it has at most 511 bytes and
                // the file opens.
                if (replaced && out.size() <= 511 && launcher_file_readable(out.c_str())) {
                    launcher_model_set_disc_path(m, t, out.c_str());
                    ++filled;
                    done = true;
                }
            }
            if (done) break;
        }
    }
    return filled;
}

}  // extern "C"
