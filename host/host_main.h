// The program: start-up, one emulation session, the guest run and the end of the run.
#pragma once

extern "C" {
extern int g_main_argc;
extern char** g_main_argv;
extern const char* g_active_config_path;  // the resolved game.toml of this run, or null
}

namespace QuenvarV4 {

// Everything main does; returns the process exit status.
int host_main(int argc, char** argv);

// Returns true while netplay is active; registered as the pause stack's refusal probe.
bool host_pause_refuse_netplay();

}  // namespace QuenvarV4
