// The other consoles' media rows of the launcher model: the ROM patch and its cache, game passwords,
// save RAM, transfer paks and the small switches, by their edge list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/services/digests.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

// These two helpers are declared by hand instead of through a header, so their definitions must
// stay at global scope with the same parameters. A changed parameter list shows up only when the
// test is linked.
std::string lm_path_extension(const char* path);
std::string lm_msu1_target_path(const char* path);

namespace {

// The null settings pointer makes the model start from its own defaults. The model is handed the
// address of info, so the record has to outlive it; do not pass a temporary, although the const
// reference would accept one.
std::unique_ptr<LauncherModel> model_with(const TessorLauncherCGameInfo& info, const char* game = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, game);
    return m;
}

// A SHA-1 digest is 20 bytes, so its hex text takes 40 characters plus the terminating NUL.
// Returning std::string copies the text before the local buffer goes away.
std::string sha1_hex(const std::string& data) {
    uint8_t d[20];
    char hex[41];
    vozovido_sha1_compute(data.data(), data.size(), d);
    vozovido_sha1_hex(d, hex);
    return hex;
}

TEST(LauncherMedia, PathHelpers) {
    EXPECT_EQ(lm_path_extension("roms/game.bin"), ".bin");
    EXPECT_EQ(lm_path_extension("roms/game.abcdefghijklm"), ".rom") << "13 characters with the dot";
    EXPECT_EQ(lm_path_extension("my.roms/game"), ".rom") << "a dot in the folder is no extension";
    // The marker goes in front of the file name's extension, so the result still ends in .sfc. The
    // dot in dir.x belongs to the folder, so in the next case the marker is simply appended.
    EXPECT_EQ(lm_msu1_target_path("dir/Game.sfc"), "dir/Game.msu1.sfc");
    EXPECT_EQ(lm_msu1_target_path("dir.x/Game"), "dir.x/Game.msu1");
}

TEST(LauncherMedia, RomPatchLandsInTheCacheUnderBothDigests) {
    ScratchCwd cwd;
    const std::string rom(64, 'A');
    const std::string game = cwd.write("game.sfc", rom);
    // IPS: one record writing "ZZ" at offset 2.
    const std::string patch = std::string("PATCH") + std::string("\x00\x00\x02\x00\x02ZZ", 7) + "EOF";
    const std::string patch_file = cwd.write("fix.ips", patch);
    const std::string cache = cwd.file("cache");
    // The cache folder exists before the model is asked to use it; this test does not cover a
    // missing one.
    std::filesystem::create_directories(cache);
    const std::string rom_sha1 = sha1_hex(rom);
    // The record stores bare pointers into rom_sha1, cache and this array, so all of them must
    // stay alive and unchanged while a model uses the record.
    const char* sha1_list[] = {rom_sha1.c_str()};
    TessorLauncherCGameInfo info{};
    info.console_label = "SUPER NINTENDO";
    info.rom_patch_supported = 1;
    info.rom_patch_cache_dir = cache.c_str();
    info.expected_sha1_hex = sha1_list;
    info.expected_sha1_count = 1;
    auto m = model_with(info, game.c_str());
    // Verification is a precondition of patching, as the last case of this test shows, so it is
    // checked before anything else can fail.
    ASSERT_TRUE(launcher_model_rom_verified(m.get()));
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->rom_patch_message, "Select a patch file first.");
    launcher_model_set_rom_patch(m.get(), patch_file.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_message;
    // The record's offset 2 and length 2 replace bytes 2 and 3, so the expected image is AAZZ
    // followed by 60 more A's, with the length still 64.
    std::string patched = rom;
    patched[2] = patched[3] = 'Z';
    // The name joins the digest of the source, the digest of the patch file and the ROM's
    // extension. A different ROM or a different patch therefore gets a cache file of its own.
    const std::string name = cache + "/" + rom_sha1 + "-" + sha1_hex(patch) + ".sfc";
    EXPECT_EQ(launcher_model_effective_rom_path(m.get()), name);
    EXPECT_EQ(ScratchCwd::read(name), patched);
    EXPECT_STREQ(m->settings.rom_patch_output_sha1, sha1_hex(patched).c_str());
    char crc[9];
    // The width of eight with zero padding matters: a CRC with leading zero digits would otherwise
    // give a shorter text and fail the comparison.
    std::snprintf(crc, sizeof crc, "%08x", vozovido_crc32_compute(patched.data(), patched.size()));
    EXPECT_STREQ(m->settings.rom_patch_output_crc32, crc);
    EXPECT_STREQ(m->settings.rom_patch_base_path, game.c_str());

    // The release check, and a source that does not verify.
    info.rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
    auto other = model_with(info, game.c_str());
    launcher_model_set_rom_patch(other.get(), patch_file.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(other.get()), 0);
    EXPECT_STREQ(other->rom_patch_message, "This executable was built for a different patch release.");
    // The first model has already cached the output for this very ROM and patch, yet a refused
    // preparation must leave the plain ROM as the file to run.
    EXPECT_STREQ(launcher_model_effective_rom_path(other.get()), game.c_str());
    // This image is not in the SHA-1 list. The release digest still differs too, so getting the
    // source message shows that the source is checked first.
    const std::string wrong = cwd.write("wrong.sfc", std::string(64, 'B'));
    launcher_model_set_rom(other.get(), wrong.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(other.get()), 0);
    EXPECT_STREQ(other->rom_patch_message, "The source ROM must verify before applying a patch.");
}

// The record is 22 bytes long: a 7-byte tag, a zero, a version byte at 8, and a check byte at 21,
// which leaves 12 bytes between them. At offset 2040 it ends at 2062.
TEST(LauncherMedia, PasswordRecordAndItsRefusals) {
    ScratchCwd cwd;
    const std::string save = cwd.write("game.sav", std::string(100, '\x11'));
    TessorLauncherCGameInfo info{};
    info.password_save_path = save.c_str();
    info.password_save_offset = 2040;
    auto m = model_with(info);
    EXPECT_STREQ(m->password_text, "");
    // Typed text is normalised before it is stored: the stray blank disappears and the digits come
    // back in groups of four.
    launcher_model_password_commit(m.get(), "1234-5678 -1234");
    EXPECT_STREQ(m->password_text, "1234-5678-1234");
    const std::string after = ScratchCwd::read(save);
    ASSERT_EQ(after.size(), 2062u) << "padded with zeros to the offset plus the record";
    EXPECT_EQ(after.substr(0, 100), std::string(100, '\x11'));
    EXPECT_EQ(after.substr(100, 4), std::string(4, '\0'));
    EXPECT_EQ(after.substr(2040, 9), std::string("VRLPASS\0\x01", 9));
    for (const char* refused : {"1234-5678-123", "1234-5678-1239", "1234-5678-12345", "1234x5678-1234"}) {
        launcher_model_password_commit(m.get(), refused);
        // Comparing the whole file shows that a refusal changes no byte of it. The inputs have too
        // few digits, a 9, too many digits, and a letter where a dash belongs.
        EXPECT_EQ(ScratchCwd::read(save), after) << refused;
    }
    // A record whose check byte or version is off reads as no password.
    for (size_t at : {size_t(2040 + 21), size_t(2040 + 8)}) {
        // Each pass starts again from the good record, so exactly one byte is wrong at a time.
        std::string bad = after;
        bad[at] = char(bad[at] + 1);
        cwd.write("game.sav", bad);
        // The file was changed behind the model's back, so it has to be read again; the password
        // kept in memory would still be the old one.
        launcher_model_password_reload(m.get());
        EXPECT_STREQ(m->password_text, "") << at;
    }
    // A 4 KiB file keeps its length.
    cwd.write("game.sav", std::string(4096, '\0'));
    launcher_model_password_commit(m.get(), "888888888888");
    EXPECT_EQ(ScratchCwd::read(save).size(), 4096u);
    EXPECT_STREQ(m->password_text, "8888-8888-8888");
}

TEST(LauncherMedia, SaveRamImportKeepsABackup) {
    ScratchCwd cwd;
    const std::string sram = cwd.write("game.srm", "old save");
    const std::string picked = cwd.write("picked.srm", "new save");
    TessorLauncherCGameInfo info{};
    info.sram_path = sram.c_str();
    auto m = model_with(info);
    // The current save must reach the .bak file before the picked one replaces it, or the old
    // contents would be lost.
    launcher_model_import_sram(m.get(), picked.c_str());
    EXPECT_EQ(ScratchCwd::read(sram), "new save");
    EXPECT_EQ(ScratchCwd::read(sram + ".bak"), "old save");
    // Clearing backs up as well and overwrites the earlier backup, so only one generation is kept
    // and "old save" is gone after this call.
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(QuenvarV4::launcher_file_readable(sram.c_str()));
    EXPECT_EQ(ScratchCwd::read(sram + ".bak"), "new save");

    // A backup that cannot be written keeps the save where it is.
    cwd.write("game.srm", "only copy");
    std::filesystem::remove(sram + ".bak");
    // A folder with the backup's name blocks writing a file there even for a user who ignores
    // permission bits. The old .bak file has to be removed first to make room for it.
    std::filesystem::create_directories(sram + ".bak");
    launcher_model_clear_sram(m.get());
    EXPECT_EQ(ScratchCwd::read(sram), "only copy");
}

TEST(LauncherMedia, SwitchesAndTransferPaks) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
    info.console_label = "NINTENDO 64";
    info.player_count = 4;
    info.virtual_stylus_supported = 1;
    info.tpak_ports = 1;
    // The stub echoes its arguments into the title, so the test can see which ROM and save path
    // the model passed. A lambda without captures is needed because the field is a plain function
    // pointer.
    info.tpak_inspect = [](const char* rom, const char* save, TessorLauncherCTpakInfo* out) {
        std::snprintf(out->cart_title, sizeof out->cart_title, "%s|%s", rom, save ? save : "(none)");
        return 1;
    };
    auto m = model_with(info);
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, -1) << "the initial 0 counts as on";
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, 1);
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 4) << "this console has paks on every port";
    // Choosing a ROM both enables the pak and inspects the cartridge at once; choosing a save
    // afterwards inspects it again, which is why the title changes.
    launcher_model_set_tpak_rom(m.get(), 3, "red.gb");
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 3));
    EXPECT_STREQ(m->tpak_info[3].cart_title, "red.gb|(none)");
    launcher_model_set_tpak_save(m.get(), 3, "red.sav");
    EXPECT_STREQ(m->tpak_info[3].cart_title, "red.gb|red.sav");
    // Switching the pak off is separate from clearing it: only the clear below is expected to
    // invalidate the inspected information.
    launcher_model_toggle_tpak(m.get(), 3);
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 3));
    launcher_model_clear_tpak(m.get(), 3);
    EXPECT_FALSE(m->tpak_info_valid[3]);
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");

    TessorLauncherCGameInfo psx{};
    psx.console_label = "PLAYSTATION";
    psx.player_count = 4;
    // Four ports are declared on purpose, so the answer of 2 must come from the multitap being off
    // and not from this number.
    psx.tpak_ports = 4;
    auto p = model_with(psx);
    EXPECT_EQ(launcher_model_pak_ports(p.get()), 2) << "without the multitap";
    p->settings.multitap = 1;
    EXPECT_EQ(launcher_model_pak_ports(p.get()), 4);
}

}  // namespace
