// The code-generation host: ties a build to the project tree it was generated from. It answers
// "--setup-selfcheck" with a JSON report (then the process ends) and, after a rebuild, replaces the
// process with the rebuilt executable in launcher mode.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {

struct QuenvarCodegenHostConfig {
    const char* display_name;
    const char* project_root_env;
    const char* build_dir_env;
    const char* force_setup_env;
    const char* cli_script;
    const char* project_marker;
    const char* game_config_file;
    const char* game_dispatch_source;
    const char* build_dir_name;
    const char* runtime_name;
    const char* product_name;
    const char* setup_note_build;
    const char* setup_note_deferred;
    const char* setup_note_relaunch;
};

// Entry points the generated units reach (weak there).
struct PsxCodegenConfig;
void quenvar_codegen_host_apply(void* unused, const PsxCodegenConfig* config);
int quenvar_codegen_host_forward_if_built(const PsxCodegenConfig* config, int argc, char** argv);
void quenvar_codegen_host_relaunch_or_exit(const char* disc_path);

int quenvar_codegen_host_sources_missing(const QuenvarCodegenHostConfig* config);
// 0 success, 1 the file cannot be opened, 2 a read failed.
int psx_sha256_file(const char* path, uint8_t digest[32]);

}  // extern "C"

namespace QuenvarV4 {

// The self-check report on out; the exit status it calls for (0, 2, or 1 for an error object).
int codegen_host_selfcheck(const QuenvarCodegenHostConfig* config, FILE* out);
// Writes the sidecars for exe, changes to the project root and executes (exe, "--launcher"); only
// returns (with 1) when the exec failed.
int codegen_host_relaunch_to(const char* exe, const char* disc_path);
// A JSON string literal: quotes, backslashes and control characters escaped.
std::string host_json_str(const char* text);
// Forgets the discovered project root (tests run several trees in one process).
void codegen_host_reset();

}  // namespace QuenvarV4
