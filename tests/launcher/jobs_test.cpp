// Setup jobs with fake host callbacks: results, chaining, and a window closed while one runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "launcher/setup/launcher_jobs.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// These are shared between the test thread and the job's worker thread, hence atomic. They keep
// their values from one test to the next, so a test that depends on one sets it before starting a
// job.
std::atomic<int> s_calls{0};
// At 0 the fake host steps wait; at 1 they run straight through.
std::atomic<int> s_release{1};
std::atomic<int> s_returned{0};  // host steps that have returned

// Claims success but leaves the output path empty, which the model has to treat as a failed job.
int job_ok_without_output(const char*, char*, int, char*, int, LauncherJobProgressFn, void*) {
    ++s_calls;
    while (!s_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// Derives its output from its input, so "game.sfc" gives "game.sfc.built" and a test can tell
// where the result went. No such file is created.
int job_ok_with_output(const char* in, char* out, int size, char*, int, LauncherJobProgressFn progress, void* job) {
    ++s_calls;
    progress(job, "", -1.0f);  // a negative fraction keeps the shown one
    progress(job, "compiling", 0.25f);
    while (!s_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(out, size_t(size), "%s.built", in);
    // Counted last, after the output is written, so a value of 1 means the step has no work left
    // to do.
    ++s_returned;
    return 1;
}

// Like the BIOS tests' base, but in setup mode, which these jobs belong to. Callbacks start out
// null.
TessorLauncherCGameInfo setup_info() {
    TessorLauncherCGameInfo info{};
    info.console_label = "SUPER NINTENDO";
    info.setup_mode = 1;
    info.setup_no_sidecars = 1;
    return info;
}

// Polls until the model takes over the worker's result, for at least five seconds at 1 ms a round.
// The assertion leaves only this helper, not the calling test, so the caller's later checks still
// run after a timeout.
void finish(LauncherModel* m) {
    for (int i = 0; i < 5000 && m->job_running; ++i) {
        launcher_model_poll_prepare_disc(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m->job_running);
}

TEST(LauncherJobs, ResultsByKind) {
    ScratchCwd cwd;
    const std::string rom = cwd.write("game.sfc", "r");
    // Each row names one callback and the texts it must leave behind. A finished job fills either
    // status or error, and the other stays empty.
    struct Case {
        const char* what;
        bool disc;  // disc prepare, else rebuild
        LauncherJobFn fn;
        bool ok;
        const char* status;
        const char* error;
    } cases[] = {
        {"rebuild that reports success with no output", false, job_ok_without_output, false, "", "Rebuild failed."},
        {"disc prepare that reports success with no output", true, job_ok_without_output, false, "", "Disc prepare failed."},
        {"rebuild", false, job_ok_with_output, true, "Build complete.", ""},
        {"disc prepare", true, job_ok_with_output, true, "Disc ready.", ""},
    };
    for (const Case& c : cases) {
        // A new info for each row means only the callback under test is set, with nothing left
        // from the row before.
        TessorLauncherCGameInfo info = setup_info();
        (c.disc ? info.prepare_disc_progress : info.rebuild) = c.fn;
        auto m = std::make_unique<LauncherModel>();
        // Null settings are allowed here, as these tests do not start from saved choices.
        launcher_model_init(m.get(), nullptr, &info, rom.c_str());
        s_release = 1;
        if (c.disc) launcher_model_start_prepare_disc(m.get(), rom.c_str());
        else launcher_model_start_rebuild(m.get());
        ASSERT_TRUE(m->job_running) << c.what;
        finish(m.get());
        EXPECT_STREQ(m->status, c.status) << c.what;
        EXPECT_STREQ(m->job_error, c.error) << c.what;
        EXPECT_EQ(bool(m->setup_generated), c.ok) << c.what;
        // The same output path has two destinations: a prepared disc replaces the game file, while
        // a rebuild gives the program to relaunch.
        if (c.ok && c.disc) {
            EXPECT_EQ(std::string(m->game_file), rom + ".built");
        }
        if (c.ok && !c.disc) {
            EXPECT_EQ(std::string(m->relaunch_exe_path), rom + ".built");
        }
        // Called before the model and info go out of scope, since the worker may read them until
        // the jobs are closed.
        launcher_model_close_jobs(m.get());
    }
}

// Fails without writing a message, so the error shown has to be the model's own default for that
// kind of job.
int job_fails_quietly(const char*, char*, int, char*, int, LauncherJobProgressFn, void*) { return 0; }

// The FMV rebuilds: a question, then the job with its own texts; the title's done text wins.
TEST(LauncherJobs, FmvRebuildsAskFirst) {
    ScratchCwd cwd;
    const std::string rom = cwd.write("game.cue", "r");
    // The timing flag picks the callback, the question and the texts together. A null done_text
    // means the model's own closing line is expected, while "Movies tuned." must replace it.
    struct Case {
        bool timing;
        LauncherJobFn fn;
        const char* done_text;
        const char* status;
        const char* error;
    } cases[] = {
        {false, job_ok_with_output, nullptr, "FMV optimize complete.", ""},
        {false, job_ok_with_output, "Movies tuned.", "Movies tuned.", ""},
        {true, job_ok_with_output, nullptr, "FMV timing applied.", ""},
        {false, job_fails_quietly, nullptr, "", "FMV optimize failed."},
        {true, job_fails_quietly, nullptr, "", "FMV timing apply failed."},
    };
    for (const Case& c : cases) {
        TessorLauncherCGameInfo info = setup_info();
        (c.timing ? info.fmv_timing_optimize : info.pgo_optimize) = c.fn;
        (c.timing ? info.fmv_timing_done_text : info.pgo_done_text) = c.done_text;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &info, rom.c_str());
        s_release = 1;
        if (c.timing) {
            launcher_model_request_fmv_timing_optimize(m.get());
            ASSERT_TRUE(m->fmv_timing_confirm_open);
            EXPECT_FALSE(m->job_running) << "nothing runs before the player agrees";
            launcher_model_fmv_timing_confirm_accept(m.get());
            EXPECT_FALSE(m->fmv_timing_confirm_open);
        } else {
            launcher_model_request_pgo_optimize(m.get());
            ASSERT_TRUE(m->pgo_confirm_open);
            launcher_model_pgo_confirm_accept(m.get());
        }
        ASSERT_TRUE(m->job_running);
        // Checked while the job is still marked as running, because the title belongs to the job
        // and not to its result.
        EXPECT_STREQ(m->job_title, c.timing ? "Apply FMV Timing Opt" : "Optimize FMV Playback");
        finish(m.get());
        EXPECT_STREQ(m->status, c.status);
        EXPECT_STREQ(m->job_error, c.error);
        launcher_model_close_jobs(m.get());
    }
    // Without the callback the question never opens; without a disc the job never starts.
    TessorLauncherCGameInfo info = setup_info();
    auto m = std::make_unique<LauncherModel>();
    // The first setup has no callback and no disc; the request must then do nothing at all.
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_FALSE(m->pgo_confirm_open);
    // Only the callback is added before the model is set up again, so the missing disc is the one
    // thing left to stop the job.
    info.pgo_optimize = job_ok_with_output;
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // Accepting directly, with no question asked first, reaches the disc check made when the job
    // starts.
    launcher_model_pgo_confirm_accept(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_error, "Select a disc image before optimizing FMV.");
}

TEST(LauncherJobs, SecondStartIsNoOpAndProgressArrives) {
    ScratchCwd cwd;
    const std::string rom = cwd.write("game.sfc", "r");
    TessorLauncherCGameInfo info = setup_info();
    info.rebuild = job_ok_with_output;
    // Makes a successful rebuild end in the relaunch action, which is checked once the job is
    // done.
    info.relaunch_after_build = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, rom.c_str());
    // Cleared because the fakes in earlier tests count here too, and the check below needs this
    // test's calls alone.
    s_calls = 0;
    // Holds the first job in its host step, so the second start surely meets a job in progress.
    s_release = 0;
    launcher_model_start_rebuild(m.get());
    launcher_model_start_rebuild(m.get());
    // Progress begins below zero and the first report of -1 leaves it there, so the loop ends only
    // when 0.25 arrives.
    for (int i = 0; i < 2000 && m->job_progress < 0; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->status, "compiling");
    s_release = 1;
    finish(m.get());
    // Two starts gave one host call. The count is read after the job has finished, when a wrongly
    // started second call would have had time to show.
    EXPECT_EQ(s_calls.load(), 1);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_RELAUNCH);
    launcher_model_close_jobs(m.get());
}

TEST(LauncherJobs, RebuildWithoutGameFileStartsNothing) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info = setup_info();
    // The callback is present, so the empty game path is the only reason left for refusing to
    // start.
    info.rebuild = job_ok_with_output;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, "");
    launcher_model_start_rebuild(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_error, "Select a ROM before rebuilding.");
}

// Writes down the arguments it was given, so the message itself shows what the model passed. It
// succeeds only for mode 0 with a zip.
int toolchain_install(int mode, const char* zip, char* message, int size, LauncherJobProgressFn, void*) {
    std::snprintf(message, size_t(size), "mode %d zip %s", mode, zip ? zip : "(none)");
    return mode == 0 && zip;
}

TEST(LauncherJobs, BuildToolsStep) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info = setup_info();
    info.toolchain_offered = 1;
    // This keeps answering 0 even after the install, so the ready flag expected later must come
    // from the job's success and not from asking the host again.
    info.toolchain_ready = [] { return 0; };
    info.toolchain_ensure = toolchain_install;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, "");
    EXPECT_EQ(m->setup_step, 0);
    // With neither a zip nor automatic download the step cannot be left; giving a zip path is
    // enough to unlock it.
    EXPECT_FALSE(launcher_model_can_advance_toolchain(m.get()));
    launcher_model_start_ensure_toolchain(m.get());  // no download, no zip: nothing starts
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    copy_str(m->toolchain_zip, sizeof m->toolchain_zip, "/dl/tools.zip");
    ASSERT_TRUE(launcher_model_can_advance_toolchain(m.get()));
    launcher_model_start_ensure_toolchain(m.get());
    ASSERT_TRUE(m->job_running);
    // The escaped bytes are the UTF-8 form of the ellipsis character, so the comparison does not
    // depend on the source file's encoding.
    EXPECT_STREQ(m->status, "Installing toolchain from zip\xE2\x80\xA6");
    finish(m.get());
    EXPECT_TRUE(m->toolchain_ready);
    // A successful install moves the setup on from step 0 by itself.
    EXPECT_EQ(m->setup_step, 1);
    // Automatic download asks the host for mode 1 and passes no zip; the host's message is the error.
    m->toolchain_ready = 0;
    // The zip path from before is still set, so "(none)" in the message proves that automatic
    // download takes precedence over it.
    m->toolchain_auto_download = 1;
    launcher_model_start_ensure_toolchain(m.get());
    finish(m.get());
    EXPECT_STREQ(m->job_error, "mode 1 zip (none)");
    launcher_model_close_jobs(m.get());
}

TEST(LauncherJobs, ClosingMidJobWaitsForTheWorker) {
    ScratchCwd cwd;
    const std::string rom = cwd.write("game.sfc", "r");
    TessorLauncherCGameInfo info = setup_info();
    info.rebuild = job_ok_with_output;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, rom.c_str());
    s_release = 0;
    // Cleared because earlier jobs have counted here, and the check after closing expects exactly
    // this one.
    s_returned = 0;
    launcher_model_start_rebuild(m.get());
    // A failure here leaves the test before the releaser thread exists, so no unjoined thread is
    // left behind.
    ASSERT_TRUE(m->job_running);
    // Closing blocks this thread until the worker is done, so another thread has to open the gate.
    // The 50 ms delay makes it likely that closing is already waiting by then.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s_release = 1;
    });
    launcher_model_close_jobs(m.get());  // returns once the worker is done with everything it reads
    EXPECT_EQ(s_returned.load(), 1);     // the host's step has finished: the host may go on
    // The model can be freed before the join because the releaser touches only the static flag.
    m.reset();
    // A std::thread destroyed while still joinable ends the program, so the join has to come
    // before the end of the test.
    releaser.join();
}

}  // namespace
