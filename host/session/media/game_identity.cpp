#include "host/session/media/game_identity.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "cdrom/disc/disc_boot_exe.h"
#include "cdrom/disc/iso_reader.h"
#include "common/checksum.h"
#include "config/ps_exe.h"
#include "core/fntrace.h"
#include "runtime_code/code/tracking.h"

extern "C" {
// Defined by the game's generated dispatch unit when one is linked.
extern const char psx_game_units_exe_sha256[] __attribute__((weak));
extern const char psx_game_units_exe_name[] __attribute__((weak));
// The game's name: a game's build defines it beside its units, other programs take the empty one
// (game_title.cpp).
extern const char psx_game_units_title[];
}

namespace QuenvarV4 {

namespace {
// Enough of a digest to tell two EXEs apart in a message.
constexpr size_t kShownDigits = 16;
}  // namespace

SessionExe session_exe(const std::filesystem::path& exe_path, const std::string& disc) {
    SessionExe exe;
    if (!exe_path.empty()) {
        exe.name = exe_path.filename().string();
        if (std::ifstream f(exe_path, std::ios::binary); f) {
            exe.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            return exe;
        }
        // Not beside game.toml: the file of that name on the disc, as the text guard takes it.
        PS1::ISOReader iso;
        PS1::ISOFileEntry entry{};
        if (!disc.empty() && iso.Open(disc) && iso.FindFile(exe.name, &entry) && !entry.is_dir) {
            exe.bytes.resize(entry.size);
            exe.bytes.resize(iso.ReadFile(exe.name, exe.bytes.data(), exe.bytes.size()));
            return exe;
        }
    }
    if (disc.empty()) return exe;
    DiscBootExe boot;
    std::string ignored;
    if (!read_disc_boot_exe(disc, boot, ignored)) return exe;
    exe.name = boot.name;
    exe.bytes = std::move(boot.bytes);
    return exe;
}

bool translated_game_identity(std::string& name, std::string& sha256_hex) {
    if (!psx_game_units_exe_sha256 || !psx_game_units_exe_name) return false;
    name = psx_game_units_exe_name;
    sha256_hex = psx_game_units_exe_sha256;
    return true;
}

std::string translated_game_title() { return psx_game_units_title; }

std::string sha256_hex_of(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    std::string hex;
    for (uint8_t b : digest) hex += fmt::format("{:02x}", b);
    return hex;
}

std::string identity_mismatch_line(const std::string& held_name, const std::string& held_sha,
                                   const std::string& given_name, const std::string& given_sha) {
    return fmt::format("quenvar: this program holds the translated code of {} (sha256 {}), but the session loads {} "
                       "(sha256 {}): the game runs interpreted",
                       held_name, held_sha.substr(0, kShownDigits), given_name.empty() ? "no EXE" : given_name,
                       given_sha.substr(0, kShownDigits));
}

namespace {

// The disc alone: the layout comes from its EXE's header, as game.toml would give it, so that the
// session knows where the game's code lies and when the game proper starts. False for no EXE.
bool take_exe_layout(SessionValues& v, const SessionExe& exe) {
    std::string ignored;
    const auto parsed = Quenvar::PS1ExeParser::parse_buffer(exe.bytes, ignored);
    if (!parsed) return false;
    const Quenvar::PS1ExeHeader& h = parsed->header;
    v.load_address = h.load_address;
    v.entry_pc = h.entry_pc;
    dirty_ram_configure_text_window(h.load_address, uint32_t((uint64_t(h.text_size) + 4095) & ~uint64_t(4095)), 0);
    return true;
}

}  // namespace

void arm_session_game_code(SessionValues& v, bool have_game_description, const std::string& disc) {
    std::string held_name, held_sha;
    const bool guarded = translated_game_identity(held_name, held_sha);
    // Without game units there is nothing to guard; without a game description or a disc there is
    // no game.
    if (!guarded) {
        if (!have_game_description && !disc.empty()) take_exe_layout(v, session_exe({}, disc));
        if (v.entry_pc) fntrace_set_game_range(v.entry_pc, 0);
        if (have_game_description) arm_text_image_guard(v.exe_image_path.string().c_str(), v.load_address, disc.c_str());
        return;
    }
    if (!have_game_description && disc.empty()) return;
    const SessionExe exe = session_exe(v.exe_image_path, disc);
    const std::string given_sha = exe.bytes.empty() ? std::string() : sha256_hex_of(exe.bytes);
    if (given_sha != held_sha) {
        dirty_ram_refuse_translated_game(1);
        std::printf("%s\n", identity_mismatch_line(held_name, held_sha, exe.name, given_sha).c_str());
        // Interpreted, the disc's own program still has its text window and its start.
        if (!have_game_description) take_exe_layout(v, exe);
        if (v.entry_pc) fntrace_set_game_range(v.entry_pc, 0);
        return;
    }
    dirty_ram_refuse_translated_game(0);
    if (!have_game_description) {
        if (!take_exe_layout(v, exe)) return;
        std::printf("quenvar: the disc boots %s, the game this program was translated from\n", exe.name.c_str());
    }
    if (v.entry_pc) fntrace_set_game_range(v.entry_pc, 0);
    arm_text_image_guard(v.exe_image_path.string().c_str(), v.load_address, disc.c_str());
}

}  // namespace QuenvarV4
