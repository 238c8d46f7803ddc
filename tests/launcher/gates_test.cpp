// The BIOS choice and the gates of Play and Generate, with fake host checks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "launcher/setup/launcher_jobs.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// Zero-initialising leaves the host callbacks null and the other flags off, so a test meets just
// the checks it assigns itself. Sidecars are switched off here; the one test that looks at
// bios.cfg switches them back on.
TessorLauncherCGameInfo psx_info() {
    TessorLauncherCGameInfo info{};
    info.console_label = "PLAYSTATION";
    info.bios_selectable = 1;
    info.setup_no_sidecars = 1;
    return info;
}

// Builds a model as the launcher would at start-up, from settings that hold only a BIOS path. The
// default empty path stands for OpenBIOS. The model gets info by pointer, so callers declare info
// first and it outlives the model.
std::unique_ptr<LauncherModel> make_model(const TessorLauncherCGameInfo* info, const char* game, const char* bios = "") {
    auto m = std::make_unique<LauncherModel>();
    TessorLauncherCSettings s{};
    copy_str(s.bios_path, sizeof s.bios_path, bios);
    launcher_model_init(m.get(), &s, info, game);
    return m;
}

// Fills in only the serial, the identified flag and the verdict. Tracks and title stay unset,
// which the netplay test relies on.
int verified_disc(const char*, TessorLauncherCDiscVerify* out) {
    std::strcpy(out->serial, "SLUS-00001");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}
// Answers 0 and writes nothing to the result, so the tests expect the same outcome as with no
// callback at all.
int refusing_disc_check(const char*, TessorLauncherCDiscVerify*) { return 0; }
// The comma expression stores the verdict and then returns 1. The two are separate: the return
// value says the check ran, while out->ok says whether the BIOS is good.
int bios_ok(const char*, TessorLauncherCBiosVerify* out) { return out->ok = 1, 1; }
int bios_check_fails(const char*, TessorLauncherCBiosVerify*) { return 0; }
// Judges only whether the path is empty, so no real file is needed. An empty path gives ok = 1 and
// needs_build = 0; "/bios/retail.bin" gives ok = 0 and needs_build = 1.
int bios_needs_build(const char* path, TessorLauncherCBiosVerify* out) {
    out->ok = path[0] == 0;
    out->needs_build = path[0] != 0;
    return 1;
}

TEST(LauncherGates, UncheckedDiscIsNotVouchedFor) {
    ScratchCwd cwd;
    const std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    // The cast gives both list elements the same function pointer type, without which the loop's
    // list type could not be deduced from a bare nullptr.
    for (LauncherDiscVerifyFn check : {static_cast<LauncherDiscVerifyFn>(nullptr), refusing_disc_check}) {
        TessorLauncherCGameInfo info = psx_info();
        info.disc_verify = check;
        info.bios_verify = bios_ok;
        info.setup_mode = 1;
        info.prepare_disc = [](const char*, char*, int, char*, int) { return 1; };
        auto m = make_model(&info, disc.c_str(), "/bios/retail.bin");
        EXPECT_EQ(m->disc.verdict, 0);
        // An empty serial and a zero verdict show that nothing is made up for a disc the host did
        // not check, even though the file exists.
        EXPECT_STREQ(m->disc.serial, "");
        EXPECT_EQ(m->disc.iso_header_ok, 0);
        EXPECT_STREQ(m->disc.message, "Not checked by this host.");
        EXPECT_FALSE(launcher_model_can_launch(m.get()));
        EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));  // the disc is the reason, not the BIOS
        // Set by hand because bios_ok never asks for a build. With a build now wanted, the blocker
        // still has to name the disc first.
        m->bios_needs_build = 1;
        EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Disc image not accepted");
    }
    // The counterpart with a disc the host accepts. It also leaves setup mode off and passes no
    // BIOS path, so more than the disc check differs from the loop above.
    TessorLauncherCGameInfo info = psx_info();
    info.disc_verify = verified_disc;
    info.bios_verify = bios_ok;
    auto m = make_model(&info, disc.c_str());
    EXPECT_EQ(m->disc.verdict, 1);
    EXPECT_STREQ(m->disc.serial, "SLUS-00001");
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
}

TEST(LauncherGates, BiosStatusMessages) {
    ScratchCwd cwd;
    const std::string disc = cwd.write("game.cue", "x");
    // The content is just 512 copies of one letter, which is enough for the row where no host
    // check exists and the file only has to be readable.
    const std::string bios = cwd.write("bios.bin", std::string(512, 'b'));
    // The ok column is checked twice, against bios_ok and against the launch gate, because with a
    // verified disc the two must agree.
    struct Case {
        const char* what;
        LauncherBiosVerifyFn check;
        std::string path;
        bool ok;
        const char* message;
    } cases[] = {
        {"the host's check answers 0", bios_check_fails, bios, false, "BIOS verification failed."},
        {"no host check, a missing file", nullptr, "/nonexistent/bios.bin", false, "BIOS file not found."},
        {"no host check, a readable file", nullptr, bios, true, ""},
        {"no host check, no path", nullptr, "", true, "Using OpenBIOS."},
    };
    for (const Case& c : cases) {
        TessorLauncherCGameInfo info = psx_info();
        // The disc is accepted in each row, so a closed launch gate can only come from the BIOS.
        info.disc_verify = verified_disc;
        info.bios_verify = c.check;
        auto m = make_model(&info, disc.c_str(), c.path.c_str());
        EXPECT_EQ(bool(m->bios_ok), c.ok) << c.what;
        EXPECT_STREQ(m->bios_message, c.message) << c.what;
        EXPECT_EQ(bool(launcher_model_can_launch(m.get())), c.ok) << c.what;
    }
}

TEST(LauncherGates, RetailBiosNeedingBuildAsksFirst) {
    ScratchCwd cwd;
    const std::string disc = cwd.write("game.cue", "x");
    const std::string bios = cwd.write("retail.bin", "b");
    TessorLauncherCGameInfo info = psx_info();
    info.disc_verify = verified_disc;
    info.bios_verify = bios_needs_build;
    // The model starts with no BIOS path, so the empty string is both the current choice and the
    // value a rollback has to return to.
    auto m = make_model(&info, disc.c_str());
    // The fake answers ok = 0 and needs_build = 1 for this path, and that answer is what opens the
    // question instead of storing the path.
    launcher_model_request_bios_path(m.get(), bios.c_str());
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->settings.bios_path, "");  // not taken before the player agrees
    // Outside the setup the generate chain cannot run: the tentative choice is rolled back.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_STREQ(m->settings.bios_path, "");
    // The rollback must clear the tentative mark as well as the path, or the model would still
    // count a choice as pending.
    EXPECT_FALSE(m->bios_uncommitted);
}

TEST(LauncherGates, PlayPromptAndNetplayDisc) {
    ScratchCwd cwd;
    const std::string disc = cwd.write("game.cue", "x");
    TessorLauncherCGameInfo info = psx_info();
    info.disc_verify = verified_disc;
    info.bios_verify = bios_needs_build;
    // A zeroed table is enough, since the disc rule is tested without any netplay callback being
    // supplied. It is a local that outlives the model, as info keeps its address.
    TessorLauncherCNetplayCallbacks table{};
    info.netplay = &table;
    info.netplay_offered = 1;
    auto m = make_model(&info, disc.c_str(), "/bios/retail.bin");
    EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    launcher_model_bios_play_prompt(m.get());
    // Choosing OpenBIOS empties the path, and an empty path is one that bios_needs_build accepts,
    // so the launch gate can open without a build.
    launcher_model_bios_play_use_openbios(m.get());
    EXPECT_FALSE(m->bios_play_prompt_open);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
    // Netplay needs a disc the host recognised with good tracks and a title.
    EXPECT_FALSE(launcher_model_netplay_disc_ok(m.get()));
    // Both fields are written straight into the model because verified_disc leaves them unset; a
    // good verdict alone is enough to launch but not for netplay.
    m->disc.tracks_ok = 1;
    copy_str(m->disc.title, sizeof m->disc.title, "Game");
    EXPECT_TRUE(launcher_model_netplay_disc_ok(m.get()));
}

// A BIOS prepare job whose host step the test releases.
std::atomic<int> s_release{0};
// Reports progress once, then waits in 1 ms sleeps until s_release is set, so the test can look at
// the model mid-job. It always fails, and its message is the text expected later in job_error.
int slow_failing_bios_prepare(const char*, char* message, int size, LauncherJobProgressFn progress, void* job) {
    progress(job, "half way", 0.5f);
    while (!s_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(message, size_t(size), "compiler exploded");
    return 0;
}

TEST(LauncherGates, FailedBiosJobRestoresSidecar) {
    ScratchCwd cwd;
    const std::string disc = cwd.write("game.cue", "x");
    const std::string old_bios = cwd.write("old.bin", "o");
    const std::string new_bios = cwd.write("retail.bin", "n");
    TessorLauncherCGameInfo info = psx_info();
    // Sidecars are needed here because the test follows the content of bios.cfg through a failed
    // job.
    info.setup_no_sidecars = 0;
    info.disc_verify = verified_disc;
    // Decides by searching the whole path for "retail": old.bin passes as it is, while retail.bin
    // passes but needs a build. The scratch folder's own path must therefore not contain that
    // word.
    info.bios_verify = [](const char* p, TessorLauncherCBiosVerify* out) {
        out->ok = 1;
        out->needs_build = std::strstr(p, "retail") != nullptr;
        return 1;
    };
    // Setup mode and a prepare callback are what let the accepted choice start a job here, where
    // the earlier test without them saw it rolled back at once.
    info.setup_mode = 1;
    info.bios_prepare = slow_failing_bios_prepare;
    auto m = make_model(&info, "", old_bios.c_str());
    // Written after the model is set up, so the file is known to name the old BIOS just before the
    // new one is requested.
    cwd.write("bios.cfg", old_bios + "\n");
    m->setup_wizard_open = 0;
    // Closed before the job starts, so the host step cannot finish while the mid-job checks run.
    s_release = 0;
    launcher_model_request_bios_path(m.get(), new_bios.c_str());
    ASSERT_TRUE(m->bios_confirm_open);
    launcher_model_bios_confirm_accept(m.get());
    ASSERT_TRUE(m->job_running);
    // The new path is already in the settings while the job runs, so a failure has something to
    // undo.
    EXPECT_STREQ(m->settings.bios_path, new_bios.c_str());
    EXPECT_FALSE(launcher_model_can_launch(m.get()));  // no launch mid-job
    launcher_model_begin_bios_prepare(m.get());          // a second start is a no-op
    s_release = 1;
    // The worker's result reaches the model through polling on this thread. At 1 ms or more a
    // round, 2000 rounds allow at least two seconds before the test gives up.
    for (int i = 0; i < 2000 && m->job_running; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_error, "compiler exploded");
    // Both the settings and the sidecar must name the old BIOS again; restoring only one would
    // leave them disagreeing.
    EXPECT_STREQ(m->settings.bios_path, old_bios.c_str());
    EXPECT_EQ(ScratchCwd::read("bios.cfg"), old_bios + "\n");
    launcher_model_close_jobs(m.get());
    const std::string exe_dir = QuenvarV4::launcher_exe_dir();
    // The scratch folder does not cover files beside the executable, so these are removed by hand
    // to keep them from later tests. Removing a name that does not exist is not an error.
    for (const char* name : {"bios.cfg", "rom.cfg", "disc.cfg"}) std::filesystem::remove(exe_dir + "/" + name);
}

}  // namespace
