// Setup jobs: the host's long steps (disc prepare, rebuild, toolchain, BIOS prepare) run on one
// worker thread; the launcher's thread starts them and collects the result once a frame.
#pragma once

struct LauncherModel;

extern "C" {

enum {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
};

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_begin_rebuild_locked(LauncherModel* model);
void launcher_model_begin_bios_prepare(LauncherModel* model);
// The build-tools step of the wizard.
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
int launcher_model_can_advance_toolchain(const LauncherModel* model);
// The FMV rebuilds: a question first (a flag the pages draw as a dialog), then the job.
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
// Once a frame: spinner, progress and a finished job's result.
void launcher_model_poll_prepare_disc(LauncherModel* model);
// Waits for a running worker (it reads the model's callbacks) before the model goes away.
void launcher_model_close_jobs(LauncherModel* model);

}  // extern "C"
