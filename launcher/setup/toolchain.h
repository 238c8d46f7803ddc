// Finding the native toolchain a setup build needs and asking whether it works. Every probe runs
// its program from an argument vector (no shell) on probe files made with mkstemp.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace QuenvarV4 {

// The project root the checks look under ("" when unknown); set by the code-generation host.
void toolchain_set_project_root(const std::string& root);
int resolve_toolchain_bin(char* buffer, size_t size);
int resolve_toolchain_bin_under(const char* folder, char* buffer, size_t size);
void activate_toolchain_path();
int host_portable_cmake_ready();
int host_system_compiler_ready();
// Whether installed is not older than minimum ("v1.2" against "1.0.14"; "1.0" is older than "1.0.0").
bool toolchain_version_at_least(const char* installed, const char* minimum);
// The note the compiler check leaves when it fails ("" otherwise).
const char* toolchain_repair_note();
void toolchain_clear_repair_note();
// Runs argv with no shell, output discarded; the exit status, or -1 when it could not run.
int toolchain_run(const std::vector<std::string>& argv);

}  // namespace QuenvarV4
