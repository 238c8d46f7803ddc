// The launcher model: construction from the host's records, the game file, discs and the commit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/session/launcher/verify.h"
#include "launcher/model/launcher_model.h"
#include "launcher/services/digests.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// Either record may be null. The model keeps using info after construction: SettingsOperations
// changes a field later and expects the model to notice, so the record must live as long as the
// model.
std::unique_ptr<LauncherModel> make_model(const TessorLauncherCSettings* s, const TessorLauncherCGameInfo* info,
                                          const char* game = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, info, game);
    return m;
}

// Fields not set here stay zero, which leaves their features off. The record is returned by value,
// so each test can switch on more in its own copy without affecting the others.
TessorLauncherCGameInfo psx_info() {
    TessorLauncherCGameInfo info{};
    info.console_label = "PLAYSTATION";
    info.media_word = "Disc";
    info.window_size_supported = 1;
    info.rewind_supported = 1;
    info.deadzone_steps = 1;
    info.pad_modes_offered = 1;
    info.pad_mode_per_player = 1;
    info.setup_no_sidecars = 1;
    return info;
}

TEST(LauncherModel, InitWithoutRecords) {
    // The model looks for its sidecar files in the working directory, so even a test without files
    // needs an empty folder; a leftover rom.cfg would otherwise change the result.
    ScratchCwd cwd;
    auto m = make_model(nullptr, nullptr);
    EXPECT_EQ(m->profile, &kSystemProfileSnes);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_EQ(m->player_count, 2);
    EXPECT_STREQ(m->media_word, "ROM");
    // Disc indices count from 0, so -1 stands for no disc at all, as opposed to the first one.
    EXPECT_EQ(m->selected_disc, -1);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 15);
}

TEST(LauncherModel, ProfileByLabel) {
    struct Case {
        const char* label;
        int disc_flags;
        const LauncherSystemProfile* want;
    } cases[] = {
        {"playstation", 0, &kSystemProfilePsx},
        {"PLAYSTATION 2", 0, &kSystemProfileSnes},  // only a whole label counts
        {"PLAYSTATION 2", 1, &kSystemProfilePsx},   // ... then the flags decide
        {"", 1, &kSystemProfilePsx},
        {"super nintendo", 1, &kSystemProfileSnes},
    };
    // The label decides first and ignores case: "super nintendo" keeps its profile even with the
    // disc flag set. Only a label that is not recognised, such as "PLAYSTATION 2" or an empty one,
    // lets the flags choose.
    for (const Case& c : cases) {
        TessorLauncherCGameInfo info{};
        info.console_label = c.label;
        info.bios_selectable = c.disc_flags;
        EXPECT_EQ(launcher_profile_for_label(c.label, &info), c.want) << c.label;
    }
}

TEST(LauncherModel, InitNormalisesSettings) {
    ScratchCwd cwd;
    // Each case changes a few fields and checks what init made of them. Dead zones are shared:
    // player 1's value is rounded and copied over player 2's, so 23 and 90 both become 20. Card
    // switches have three states on input, where 0 means unset and ends up on, and -1 means off
    // and ends up 0.
    struct Case {
        const char* what;
        void (*set)(TessorLauncherCSettings&);
        bool (*check)(const TessorLauncherCSettings&);
    } cases[] = {
        {"rewind depth 75 becomes 50", [](TessorLauncherCSettings& s) { s.rewind_depth = 75; },
         [](const TessorLauncherCSettings& s) { return s.rewind_depth == 50; }},
        {"rewind interval 10 becomes 15", [](TessorLauncherCSettings& s) { s.rewind_interval = 10; },
         [](const TessorLauncherCSettings& s) { return s.rewind_interval == 15; }},
        {"rewind interval 4 stays", [](TessorLauncherCSettings& s) { s.rewind_interval = 4; },
         [](const TessorLauncherCSettings& s) { return s.rewind_interval == 4; }},
        {"rewind interval 30 (offered by the control) survives", [](TessorLauncherCSettings& s) { s.rewind_interval = 30; },
         [](const TessorLauncherCSettings& s) { return s.rewind_interval == 30; }},
        {"window size 1000 becomes 960", [](TessorLauncherCSettings& s) { s.window_size = 1000; },
         [](const TessorLauncherCSettings& s) { return s.window_size == 960; }},
        {"dead zone 23 becomes 20 for both players", [](TessorLauncherCSettings& s) { s.deadzone[0] = 23; s.deadzone[1] = 90; },
         [](const TessorLauncherCSettings& s) { return s.deadzone[0] == 20 && s.deadzone[1] == 20; }},
        {"dead zone 77 becomes 50", [](TessorLauncherCSettings& s) { s.deadzone[0] = 77; },
         [](const TessorLauncherCSettings& s) { return s.deadzone[0] == 50 && s.deadzone[1] == 50; }},
        {"card enable -1 becomes 0, 0 becomes 1",
         [](TessorLauncherCSettings& s) { s.memcard_enabled[0] = -1; s.memcard_enabled[1] = 0; },
         [](const TessorLauncherCSettings& s) { return s.memcard_enabled[0] == 0 && s.memcard_enabled[1] == 1; }},
        {"players 3..8 keep their own pad modes",
         [](TessorLauncherCSettings& s) {
             // The modes alternate 1, 2, 1, 2 so that copying one player's mode to the others
             // would be noticed. Source 2 keeps the keyboard rule out of this case; a keyboard,
             // source 1, forces mode 2.
             for (int p = 0; p < 8; ++p) s.pad_mode[p] = 1 + p % 2, s.source[p] = 2;
         },
         [](const TessorLauncherCSettings& s) {
             for (int p = 0; p < 8; ++p)
                 if (s.pad_mode[p] != 1 + p % 2) return false;
             return true;
         }},
        {"a keyboard player gets the digital pad, an unset mode the first",
         [](TessorLauncherCSettings& s) { s.source[4] = 1; s.pad_mode[4] = 1; s.pad_mode[5] = 0; s.source[5] = 2; },
         [](const TessorLauncherCSettings& s) { return s.pad_mode[4] == 2 && s.pad_mode[5] == 1; }},
    };
    const TessorLauncherCGameInfo info = psx_info();
    for (const Case& c : cases) {
        // Each case starts from a fresh record with accepted rewind and window values, so one
        // case's change cannot leak into the next.
        TessorLauncherCSettings s{};
        s.rewind_depth = 100;
        s.rewind_interval = 8;
        s.window_size = 1280;
        c.set(s);
        auto m = make_model(&s, &info);
        EXPECT_TRUE(c.check(m->settings)) << c.what;
    }
}

TEST(LauncherModel, PlayersAndDiscTable) {
    ScratchCwd cwd;
    // Player counts are brought into range, with 0 becoming 2 and 9 becoming 8. The disc number
    // counts from 1 and the selection from 0: number 9 of three discs is limited to the last,
    // index 2, and number 0 selects index 0.
    struct Case {
        const char* label;
        int players, want_players;
        int disc_count;
        const char* third_path;
        int disc_number;
        int want_discs, want_selected;
    } cases[] = {
        {"PLAYSTATION", 0, 2, 3, "c.cue", 9, 3, 2},
        {"PLAYSTATION", 9, 8, 3, "c.cue", 0, 3, 0},
        {"SUPER NINTENDO", 4, 2, 0, "", 0, 0, -1},
        {"PLAYSTATION", 2, 2, 5, "", 2, 2, 1},  // the third entry has no path: two discs
    };
    for (const Case& c : cases) {
        // With number 0 and no label, the entries rely on their position in the table. The list
        // ends at the first empty path, so the fourth and fifth entries are dropped even though
        // they have one.
        const TessorLauncherCDisc discs[5] = {{0, nullptr, "a.cue"}, {0, nullptr, "b.cue"}, {0, nullptr, c.third_path},
                                              {0, nullptr, "d.cue"}, {0, nullptr, "e.cue"}};
        TessorLauncherCGameInfo info = psx_info();
        info.console_label = c.label;
        info.player_count = c.players;
        info.discs = discs;
        info.disc_count = c.disc_count;
        TessorLauncherCSettings s{};
        // The saved disc number has to be set before the model is built, because the selection is
        // worked out during init.
        s.disc_number = c.disc_number;
        auto m = make_model(&s, &info);
        EXPECT_EQ(m->player_count, c.want_players) << c.label << " " << c.players;
        EXPECT_EQ(m->disc_count, c.want_discs);
        EXPECT_EQ(m->selected_disc, c.want_selected);
    }
}

TEST(LauncherModel, CartridgeMeasureSkipsCopierHeader) {
    ScratchCwd cwd;
    // 1049088 is 1048576 + 512: one full MiB of image behind a copier header. The size text must
    // therefore read 1.00 MB, or 8 Mbit, without the header.
    std::string rom(1049088, '\0');
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = char(i * 7 + 3);
    const std::string path = cwd.write("game.sfc", rom);
    // The digest a host would publish is of the image without its 512-byte header.
    uint8_t d[20];
    vozovido_sha1_compute(rom.data() + 512, rom.size() - 512, d);
    char hex[41];
    vozovido_sha1_hex(d, hex);
    std::string upper = hex;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const char* accepted[] = {upper.c_str()};
    TessorLauncherCGameInfo info{};
    info.console_label = "SUPER NINTENDO";
    info.expected_sha1_hex = accepted;
    info.expected_sha1_count = 1;
    info.setup_no_sidecars = 1;
    auto m = make_model(nullptr, &info, path.c_str());
    EXPECT_STREQ(m->size_text, "1.00 MB (8 Mbit)");
    EXPECT_TRUE(m->sha1_matched);  // an upper-case entry matches
    EXPECT_TRUE(launcher_model_rom_verified(m.get()));
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
    // Without any expected digest nothing is verified, even a readable file.
    info.expected_sha1_count = 0;
    // Running init again on the same model has to drop the earlier match, so this also checks that
    // the verified state does not survive a new start.
    launcher_model_init(m.get(), nullptr, &info, path.c_str());
    EXPECT_FALSE(launcher_model_rom_verified(m.get()));
}

TEST(LauncherModel, Sha1PublishedVectors) {
    struct Case {
        std::string in;
        const char* hex;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The lengths are chosen for the padding. The 56-character text has no room left in its
    // 64-byte block for the end marker and the 8-byte length, so a second block is needed. A
    // million bytes are exactly 15625 blocks, so the padding fills a block of its own.
    for (const Case& c : cases) {
        uint8_t d[20];
        char hex[41];
        vozovido_sha1_compute(c.in.data(), c.in.size(), d);
        vozovido_sha1_hex(d, hex);
        EXPECT_STREQ(hex, c.hex) << c.in.size();
    }
}

TEST(LauncherModel, MissingFileKeepsPathWithUnknownSize) {
    ScratchCwd cwd;
    const TessorLauncherCGameInfo info = psx_info();
    auto m = make_model(nullptr, &info, "/nonexistent/game.cue");
    // The path is kept even though nothing can be read there, so the launcher can still show which
    // file was chosen. Only the size stays unknown and the launch is refused.
    EXPECT_TRUE(m->has_game_file);
    EXPECT_STREQ(m->game_file, "/nonexistent/game.cue");
    EXPECT_STREQ(m->size_text, "--");
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
}

TEST(LauncherModel, DiscChoiceFollowsStem) {
    ScratchCwd cwd;
    const std::string a = cwd.write("Game (Disc 1).bin", "1");
    const std::string b = cwd.write("Game (Disc 2).bin", "2");
    const std::string cue2 = cwd.write("GAME (DISC 2).cue", "c");
    const std::string other = cwd.write("other.cue", "o");
    // The table gives neither numbers nor labels, so "Disc 2" at the end of this test has to be
    // made from the media word and the position.
    const TessorLauncherCDisc discs[2] = {{0, nullptr, a.c_str()}, {0, nullptr, b.c_str()}};
    TessorLauncherCGameInfo info = psx_info();
    info.discs = discs;
    info.disc_count = 2;
    auto m = make_model(nullptr, &info, a.c_str());
    EXPECT_EQ(m->selected_disc, 0);
    // The file names are compared without extension and without regard to case, so the upper-case
    // .cue matches the second entry's .bin and moves the selection to it.
    launcher_model_set_rom(m.get(), cue2.c_str());
    EXPECT_EQ(m->selected_disc, 1);
    EXPECT_EQ(m->settings.disc_number, 2);
    // This name matches no disc, so the selection stays at index 1 and the new path replaces that
    // disc's own.
    launcher_model_set_rom(m.get(), other.c_str());
    EXPECT_EQ(m->selected_disc, 1);
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), other.c_str());
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Disc 2");
}

TEST(LauncherModel, AutofillSiblingDiscs) {
    struct Case {
        const char* source;
        std::vector<std::string> present;
        std::vector<std::string> want;  // paths of discs 2 and 3 afterwards ("" none)
        int filled;
    } cases[] = {
        {"Saga (disc 1).bin", {"Saga (disc 2).bin", "Saga (disc 3).bin"}, {"Saga (disc 2).bin", "Saga (disc 3).bin"}, 2},
        {"Saga (Disc 1).bin", {"Saga (Disc 2).bin"}, {"Saga (Disc 2).bin", ""}, 1},
        {"sagaCD1.bin", {"sagaCD2.bin", "sagaCD3.bin"}, {"sagaCD2.bin", "sagaCD3.bin"}, 2},
        // "disc 10" is not disc 1: nothing to replace.
        {"Saga (disc 10).bin", {"Saga (disc 20).bin", "Saga (disc 2).bin"}, {"", ""}, 0},
    };
    for (const Case& c : cases) {
        // The folder is created inside the loop, so each case sees only its own files; a sibling
        // left by an earlier case could otherwise be found.
        ScratchCwd cwd;
        const std::string src = cwd.write(c.source, "x");
        for (const std::string& p : c.present) cwd.write(p, "y");
        // The second and third paths name files that do not exist, which leaves those slots open
        // for the search. Where no sibling is found the slot ends up empty, and the missing path
        // is not kept.
        const TessorLauncherCDisc discs[3] = {{1, nullptr, src.c_str()}, {2, nullptr, "missing2.bin"}, {3, nullptr, "missing3.bin"}};
        TessorLauncherCGameInfo info = psx_info();
        info.discs = discs;
        info.disc_count = 3;
        auto m = make_model(nullptr, &info, src.c_str());
        // The sibling's name is the source's name with the disc digit replaced and the rest,
        // including upper and lower case, kept. For "sagaCD1.bin" that gives sagaCD2.bin and
        // sagaCD3.bin, and both exist, so 2 is returned.
        EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), c.filled) << c.source;
        for (int i = 0; i < 2; ++i)
            EXPECT_STREQ(m->disc_paths[i + 1], c.want[i].empty() ? "" : cwd.file(c.want[i]).c_str()) << c.source;
    }
}

TEST(LauncherModel, CommitWritesSidecarOnlyForAcceptedCartridge) {
    ScratchCwd cwd;
    const std::string rom = cwd.write("game.sfc", std::string(4096, 'r'));
    // Both entries point at the same ROM, because only the number of discs matters in this test.
    const TessorLauncherCDisc discs[2] = {{0, nullptr, rom.c_str()}, {0, nullptr, rom.c_str()}};
    struct Case {
        const char* what;
        const char* label;
        int discs;
        int crc_given;
        bool written;
    } cases[] = {
        {"cartridge without digests", "SUPER NINTENDO", 0, 0, true},
        {"cartridge whose CRC-32 did not match", "SUPER NINTENDO", 0, 1, false},
        {"two discs", "SUPER NINTENDO", 2, 0, false},
        {"a disc profile", "PLAYSTATION", 0, 0, false},
    };
    for (const Case& c : cases) {
        // The file from the previous case has to go first, or the existence check below would see
        // that one.
        std::filesystem::remove("cart.cfg");
        TessorLauncherCGameInfo info{};
        info.console_label = c.label;
        info.rom_cache_file = "cart.cfg";
        info.discs = discs;
        info.disc_count = c.discs;
        info.has_expected_crc32 = c.crc_given;
        // The value is read only as an expectation that the ROM's contents do not meet;
        // has_expected_crc32 decides whether it counts at all.
        info.expected_crc32 = 0x12345678u;
        TessorLauncherCSettings out{};
        auto m = make_model(nullptr, &info, rom.c_str());
        // The volume is changed after init, so finding 77 in the output shows that the commit
        // returns the model's current settings and not the ones it started with.
        m->settings.volume = 77;
        launcher_model_commit(m.get(), &out);
        EXPECT_EQ(out.volume, 77) << c.what;  // the settings come back in every case
        EXPECT_EQ(std::filesystem::exists("cart.cfg"), c.written) << c.what;
        if (c.written) {
            // The sidecar holds nothing but the path and a line end, which is the form that
            // InitTakesRememberedGameFile reads back.
            EXPECT_EQ(ScratchCwd::read("cart.cfg"), rom + "\n");
        }
    }
    // The scratch folder cleans up only itself. A sidecar placed next to the test program would
    // outlive the run, so it is removed here; remove does nothing if there is none.
    std::filesystem::remove(QuenvarV4::launcher_exe_dir() + "/cart.cfg");
}

TEST(LauncherModel, InitTakesRememberedGameFile) {
    ScratchCwd cwd;
    const std::string rom = cwd.write("remembered.sfc", "r");
    // The record names no sidecar file, so the model falls back to the name rom.cfg in the working
    // directory.
    cwd.write("rom.cfg", rom + "\n");
    TessorLauncherCGameInfo info{};
    info.console_label = "SUPER NINTENDO";
    // The path passed in does not exist while the remembered one does, so the remembered file is
    // taken.
    auto m = make_model(nullptr, &info, "missing.sfc");
    EXPECT_STREQ(m->game_file, rom.c_str());
    // A sidecar naming a file that is gone, holding garbage or an over-long line is passed over:
    // the initial path stays.
    for (const std::string& text : {std::string(), std::string("\x01\xff\0garbage\n", 12),
                                     cwd.file("remembered.sfc") + std::string(5000, 'x') + "\n"}) {
        // The empty text stands for the case where the ROM is gone: rom.cfg keeps its line from
        // above and the file it names is deleted. The other two texts replace the sidecar itself.
        if (!text.empty()) cwd.write("rom.cfg", text);
        else std::filesystem::remove(rom);
        // The same model is initialised again each time, so a remembered path left over from an
        // earlier start would be noticed.
        launcher_model_init(m.get(), nullptr, &info, "missing.sfc");
        EXPECT_STREQ(m->game_file, "missing.sfc") << text.size();
    }
}

TEST(LauncherModel, SettingsOperations) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info = psx_info();
    // The values have a gap on purpose. Stepping on from 1 has to give 3, the next entry in the
    // list, and not 2.
    static const int32_t kFilterValues[] = {0, 1, 3};
    static const char* const kFilterLabels[] = {"Nearest", "Bilinear", "xBR"};
    info.texture_filter_supported = 1;
    info.texture_filter_values = kFilterValues;
    info.texture_filter_labels = kFilterLabels;
    info.texture_filter_count = 3;
    // Each bit offers one tier, so 0xF allows tiers 0 to 3, while the 0x3 set further down leaves
    // only 0 and 1.
    info.quality_offered = 0xF;
    // The host decides what a tier means. This stub gives tier 3 the filter value 1 and
    // antialiasing 6, and the checks below rely on these numbers.
    info.quality_apply = [](int tier, TessorLauncherCSettings* s) {
        s->texture_filter = tier == 3 ? 1 : 0;
        s->antialiasing = tier * 2;
    };
    auto m = make_model(nullptr, &info);
    // The dead zone starts between two steps: 47 moves to 50, the next call wraps to 0, and both
    // players change together.
    m->settings.deadzone[0] = 47;
    launcher_model_cycle_deadzone_pct(m.get());
    EXPECT_EQ(m->settings.deadzone[0], 50);
    EXPECT_EQ(m->settings.deadzone[1], 50);
    launcher_model_cycle_deadzone_pct(m.get());
    EXPECT_EQ(m->settings.deadzone[0], 0);
    m->settings.rewind_interval = 15;
    launcher_model_cycle_rewind_interval(m.get());
    EXPECT_EQ(m->settings.rewind_interval, 30);
    // Tier 3, then a tracked change of a tier value: the settings are Custom, made from tier 3.
    launcher_model_quality_select(m.get(), 3);
    EXPECT_EQ(m->settings.quality_tier, 3);
    EXPECT_EQ(m->settings.texture_filter, 1);
    EXPECT_EQ(launcher_model_toggle_texture_filter(m.get()), 3);
    // The toggle only changes the filter from 1 to 3. It is this call that notices the settings no
    // longer fit the tier, so it has to follow a change made by the user.
    launcher_model_quality_track(m.get());
    EXPECT_EQ(m->settings.quality_tier, 5);
    EXPECT_EQ(m->settings.quality_custom, 3);
    EXPECT_STREQ(launcher_model_quality_label(m->settings.quality_tier), "Custom");
    // Choosing the tier again applies its values anew, which discards the custom filter.
    launcher_model_quality_select(m.get(), 3);
    EXPECT_EQ(m->settings.quality_tier, 3);
    EXPECT_EQ(m->settings.texture_filter, 1);
    // A tier the host does not offer changes nothing.
    info.quality_offered = 0x3;
    // The stub produces only even values, so 9 cannot come from a tier, and a call that applied
    // one by mistake would be seen.
    m->settings.antialiasing = 9;
    launcher_model_quality_select(m.get(), 3);
    EXPECT_EQ(m->settings.antialiasing, 9);
    // Restoring defaults does not keep an interval of 30.
    m->defaults.rewind_interval = 30;
    m->defaults.rewind_depth = 100;
    // The stored defaults are marked as present before they are used. Init lets an interval of 30
    // through, but restoring falls back to 15, so the two paths must not be assumed to share one
    // rule.
    m->has_defaults = 1;
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.rewind_interval, 15);
    EXPECT_EQ(m->settings.rewind_depth, 100);
}

TEST(LauncherModel, MemoryCardsAndMultitap) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info = psx_info();
    info.player_count = 4;
    auto m = make_model(nullptr, &info);
    // Without the host's card check: the sample cards.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37);
    // These numbers belong to the samples and not to a file; no card path has been set.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 9);
    // With the host's check: a card the launcher makes is formatted, valid and empty.
    info.memcard_inspect = ae_memcard_inspect;
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    const std::string card = cwd.file("new.mcd");
    // The new card is written, stored as the slot's path and inspected in one call, so the checks
    // below need no refresh in between.
    launcher_model_new_memcard(m.get(), 1, card.c_str());
    // 131072 bytes are 128 KiB, the full size of the card, even though it holds no saves.
    EXPECT_EQ(std::filesystem::file_size(card), 131072u);
    EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
    EXPECT_TRUE(m->memcard_inspected[1]);
    EXPECT_TRUE(m->memcard_valid[1]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    // A card that cannot be written leaves the slot as it was.
    launcher_model_new_memcard(m.get(), 0, "/nonexistent/dir/card.mcd");
    EXPECT_STREQ(m->settings.memcard_path[0], "");
    // Four players on a PlayStation game: two without the multitap.
    m->settings.multitap = 0;
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
    // Player numbers count from 0, so 3 is the fourth player. Switching the multitap off leaves
    // two players, and the open page must move to the last visible one, index 1, rather than show
    // a player who is no longer there.
    m->config_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->config_player, 1);
}

TEST(LauncherModel, ControlCyclesAndLabels) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info = psx_info();
    info.fmv_filter_supported = info.vsync_supported = info.scanlines_supported = 1;
    static const char* const kLanguages[] = {"English", "Deutsch"};
    info.language_labels = kLanguages;
    info.language_count = 2;
    auto m = make_model(nullptr, &info);
    // The tables below hold pointers into these settings, so the model must not be replaced or
    // initialised again while they are in use.
    TessorLauncherCSettings& s = m->settings;
    // Each step writes its own starting value, so the rows do not depend on one another. Besides
    // the normal wrap, they fix what happens from values outside the list: window size 1000 goes
    // up to 1280, and vsync 0 is treated as on (1) and therefore moves to off (2).
    struct Step {
        const char* what;
        void (*op)(LauncherModel*);
        int* field;
        int from, to;
    } steps[] = {
        {"scale 6 wraps to 1", launcher_model_cycle_scale, &s.window_scale, 6, 1},
        {"scale 0 becomes 1", launcher_model_cycle_scale, &s.window_scale, 0, 1},
        {"fullscreen exclusive wraps to off", launcher_model_cycle_fullscreen, &s.fullscreen, 2, 0},
        {"fullscreen negative becomes borderless", launcher_model_cycle_fullscreen, &s.fullscreen, -3, 1},
        {"window 1920 wraps to 960", launcher_model_cycle_window_size, &s.window_size, 1920, 960},
        {"window 1000 becomes 1280", launcher_model_cycle_window_size, &s.window_size, 1000, 1280},
        {"supersampling 4 wraps to 1", launcher_model_cycle_supersampling, &s.render_scale, 4, 1},
        {"supersampling 0 becomes 2", launcher_model_cycle_supersampling, &s.render_scale, 0, 2},
        {"antialiasing 1 becomes off", launcher_model_cycle_aa, &s.antialiasing, 1, 0},
        {"antialiasing 4 becomes 8", launcher_model_cycle_aa, &s.antialiasing, 4, 8},
        {"FMV filter 4 wraps to 1", launcher_model_cycle_fmv_filter, &s.fmv_filter, 4, 1},
        {"FMV filter 0 becomes 1", launcher_model_cycle_fmv_filter, &s.fmv_filter, 0, 1},
        {"vsync adaptive wraps to on", launcher_model_cycle_vsync, &s.vsync, 3, 1},
        {"vsync 0 becomes off", launcher_model_cycle_vsync, &s.vsync, 0, 2},
        {"rewind depth 75 becomes 100", launcher_model_cycle_rewind_depth, &s.rewind_depth, 75, 100},
        {"rewind interval 15 goes to 30", launcher_model_cycle_rewind_interval, &s.rewind_interval, 15, 30},
        {"rewind interval 30 wraps to 1", launcher_model_cycle_rewind_interval, &s.rewind_interval, 30, 1},
        {"language wraps", launcher_model_cycle_language, &s.language, 1, 0},
    };
    for (const Step& st : steps) {
        *st.field = st.from;
        st.op(m.get());
        EXPECT_EQ(*st.field, st.to) << st.what;
    }
    // A label has to make sense even for a value that is out of range. It then names the choice
    // that would be used: supersampling 9 reads as 4x, a dead zone of 77 as 50% and an interval of
    // 10 as 15. The functions take a const model, so the stored value is left alone.
    struct Label {
        const char* what;
        int* field;
        int value;
        const char* (*label)(const LauncherModel*);
        const char* text;
    } labels[] = {
        {"supersampling 0", &s.render_scale, 0, launcher_model_supersampling_label, "1x"},
        {"supersampling 9", &s.render_scale, 9, launcher_model_supersampling_label, "4x"},
        {"antialiasing 6", &s.antialiasing, 6, launcher_model_aa_label, "On"},
        {"interp 0", &s.interp_fps, 0, launcher_model_interp_fps_label, "Display refresh"},
        {"interp 144", &s.interp_fps, 144, launcher_model_interp_fps_label, "144 fps"},
        {"FMV 7", &s.fmv_filter, 7, launcher_model_fmv_filter_label, "Bicubic"},
        {"vsync 2", &s.vsync, 2, launcher_model_vsync_label, "Off"},
        {"rewind interval 10", &s.rewind_interval, 10, launcher_model_rewind_interval_label, "15"},
        {"rewind interval 30", &s.rewind_interval, 30, launcher_model_rewind_interval_label, "30"},
        {"language 1", &s.language, 1, launcher_model_language_label, "Deutsch"},
        {"dead zone 77", &s.deadzone[0], 77, launcher_model_deadzone_pct_label, "50%"},
        {"fullscreen 9", &s.fullscreen, 9, launcher_model_fullscreen_label, "Exclusive"},
    };
    for (const Label& l : labels) {
        *l.field = l.value;
        EXPECT_STREQ(l.label(m.get()), l.text) << l.what;
    }
    s.window_size = 1920;
    s.display_aspect = 2;
    // With this aspect setting the height agrees with 21:9: 1920 * 9 / 21 is 822.86, cut down to
    // 822. The two escaped bytes are the UTF-8 multiplication sign, and the space after them ends
    // the hex escape.
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1920 \xC3\x97 822");
    s.volume = 97;
    // 97 + 5 would be 102, so the volume stops at 100.
    launcher_model_volume_delta(m.get(), 5);
    EXPECT_EQ(s.volume, 100);
    s.scanlines = 0;
    // Switching scanlines on at strength 0 would change nothing on the screen, so the toggle also
    // raises the strength to 50.
    s.scanline_strength_pct = 0;
    launcher_model_toggle_scanlines(m.get());
    EXPECT_EQ(s.scanline_strength_pct, 50);
    // A player number past the end is limited to 7, the last of eight, and the call also opens the
    // configuration page, view 2.
    launcher_model_open_config(m.get(), 11);
    EXPECT_EQ(m->config_player, 7);
    EXPECT_EQ(m->view, 2);
}

TEST(LauncherModel, ViewSwitch) {
    ScratchCwd cwd;
    auto m = make_model(nullptr, nullptr);
    launcher_model_set_view(m.get(), 1);
    // An unknown view is ignored, unlike the player number in open_config, which is limited:
    // neither 12 nor -1 moves the model away from view 1.
    launcher_model_set_view(m.get(), 12);
    launcher_model_set_view(m.get(), -1);
    EXPECT_EQ(m->view, 1);
    // Without a netplay table there is nobody to ask, and a room holds two players.
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 2);
}

}  // namespace

// Netplay at start: the player's name from the table, the room size and its rollback, and the pages
// the launcher opens by itself with the join code of a room the player is already in.
namespace netplay_start {

// The callback is a plain function pointer without a user pointer, so it can report only through
// variables at this level.
int s_view_calls = 0, s_last_entering = -1;
void view_changed(int entering, int) {
    ++s_view_calls;
    s_last_entering = entering;
}

TEST(LauncherModel, NetplayStart) {
    ScratchCwd cwd;
    // Entries not filled in stay null. The lambdas capture nothing because the table takes plain
    // function pointers.
    TessorLauncherCNetplayCallbacks np{};
    np.default_player_name = [](void*) -> const char* { return "Ada"; };
    np.lobby_url = [](void*) -> const char* { return "lobby.example:9000"; };
    np.suggested_players = [](void*, int) { return 4; };
    // The return value tells whether rollback is possible: rooms above two players answer 0, and
    // with the suggested size of 4 the model must switch rollback off.
    np.set_max_players = [](void*, int players) { return players > 2 ? 0 : 1; };
    np.in_lobby = [](void*) { return 1; };
    np.input_delay = [](void*) { return 1; };
    TessorLauncherCGameInfo info = psx_info();
    info.netplay_offered = 1;
    info.netplay = &np;
    info.netplay_autostart = 1;
    info.netplay_join_code = "ROOM-42";
    info.netplay_view_changed = view_changed;
    // The counter is reset because the variable lives as long as the process, and repeating the
    // test would otherwise carry over the earlier calls.
    s_view_calls = 0;
    // Everything checked next happens during init: the name is fetched before the title is made
    // from it, the suggested size is passed on to set_max_players, and the room the player is
    // already in opens view 3 with the join code.
    auto m = make_model(nullptr, &info);
    EXPECT_STREQ(m->settings.player_name, "Ada");
    EXPECT_STREQ(m->lobby_title, "Ada's Lobby");
    EXPECT_STREQ(m->lobby_server, "lobby.example:9000");
    EXPECT_EQ(m->room_max_players, 4);
    EXPECT_EQ(m->np_rollback, 0) << "the table says rooms of 4 use delay-sync";
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(s_view_calls, 1);
    EXPECT_TRUE(m->np_opened_at_start);
    EXPECT_STREQ(m->np_join_code, "ROOM-42");
    EXPECT_TRUE(m->np_join_flag);
    EXPECT_EQ(m->np_input_delay, 6) << "a delay below 2 is not a room's";
    // Moving to another page clears the mark that the launcher opened netplay by itself, so later
    // code can tell the automatic start from the player's own choice.
    launcher_model_set_view(m.get(), 1);
    EXPECT_FALSE(m->np_opened_at_start);
    EXPECT_EQ(s_view_calls, 1) << "leaving for another page is not leaving netplay";
    // Only going back to view 0 counts as leaving, and the callback then gets 0 for entering.
    launcher_model_set_view(m.get(), 0);
    EXPECT_EQ(s_view_calls, 2);
    EXPECT_EQ(s_last_entering, 0);

    info.netplay = nullptr;  // offered without a table: no netplay at all
    // The offer, the automatic start and the join code are all still set in the record, so staying
    // on view 0 comes from the missing table alone.
    auto none = make_model(nullptr, &info);
    EXPECT_EQ(none->view, 0);
    EXPECT_STREQ(none->np_direct_address, "127.0.0.1");
    EXPECT_EQ(none->np_selected_row, -1);
}

}  // namespace netplay_start

// The audio card's rate: a rate to step through with a device, and the plain fact without one.
TEST(LauncherModel, OutputRateSaysWhenThereIsNoAudioDevice) {
    // The model is zeroed and never initialised, so these two functions have to work from the
    // settings alone, without a host record.
    LauncherModel m{};
    m.settings.audio_freq = 0;
    EXPECT_STREQ(launcher_model_freq_label(&m), "No audio device");
    // The call returns the rate now in force. At 0 there is no device, so it returns 0 and must
    // not invent a rate to start from.
    EXPECT_EQ(launcher_model_cycle_freq(&m), 0);
    EXPECT_EQ(m.settings.audio_freq, 0) << "nothing to step through";
    m.settings.audio_freq = 44100;
    EXPECT_STREQ(launcher_model_freq_label(&m), "44100 Hz");
    // With a device the same call steps from 44100 to 48000 and returns the new rate.
    EXPECT_EQ(launcher_model_cycle_freq(&m), 48000);
}
