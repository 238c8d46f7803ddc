// The shell the pages draw into; until they exist a frame is a cleared window.
#include "launcher/launcher_run_loop.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include "launcher/bindings/launcher_binds.h"
#include "launcher/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/platform/launcher_script.h"
#include "launcher/setup/launcher_jobs.h"

// Runs frames until the model has an action, then maps it to the result code. A null argument
// returns 2 before anything is set up.
extern "C" int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model) {
    if (!platform || !model) return 2;
    launcher_boot_timing_mark("tui:backend_run:begin");
    launcher_debug_init();
    bool first = true;
    LauncherPadInfo pads[LAUNCHER_MAX_PLAYERS];
    int pad_count = 0;
    while (!model->action) {
        SDL_Event e;
        // The event queue is emptied each frame; a quit request still lets the frame finish, as
        // the action is tested at the top of the loop.
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                platform->quit_requested = 1;
                model->action = LAUNCHER_ACTION_QUIT;
            }
        }
        // The list from the last frame is also what the launch preparation uses after the loop.
        pad_count = launcher_input_poll(pads, LAUNCHER_MAX_PLAYERS, 0);
        launcher_binds_sync_psx_pad_sources(model, pads, pad_count);
        launcher_binds_hydrate_snes_pad_names(model, pads, pad_count);
        launcher_model_poll_prepare_disc(model);
        launcher_platform_refresh_metrics(platform);
        glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        glClearColor(0.08f, 0.09f, 0.11f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // A step that returns true ends the loop before this frame is presented; with no action
        // set, the result is then 0.
        if (launcher_debug_active() && launcher_debug_step(platform, model)) break;
        launcher_platform_present(platform);
        if (first) {
            launcher_boot_timing_mark("tui:first_swap");
            first = false;
        }
        // The wait holds the loop to about 60 frames a second; a debug run goes without it.
        if (!launcher_debug_active()) SDL_Delay(16);
    }
    launcher_boot_timing_mark("tui:action_requested");
    // The game must find every gamepad player's pad and profile in input.ini.
    if (model->action == LAUNCHER_ACTION_PLAY || model->action == LAUNCHER_ACTION_RELAUNCH)
        launcher_binds_prepare_psx_launch(model, pads, pad_count);
    // Comes after the launch preparation, which still uses the pad list.
    launcher_input_shutdown();
    launcher_boot_timing_mark("tui:backend_closed");
    return model->action == LAUNCHER_ACTION_PLAY ? 1 : model->action == LAUNCHER_ACTION_RELAUNCH ? 3 : 0;
}
