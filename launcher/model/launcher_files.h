// Small file services of the launcher: sidecar files (one path and a newline) beside the working
// directory and the executable, and whole-file rewrites that go through a temporary and a rename.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace QuenvarV4 {

// The running executable's folder ("" when /proc/self/exe cannot be read).
std::string launcher_exe_dir();
// Whether the file opens for reading.
bool launcher_file_readable(const char* path);
// The first line of a sidecar, blanks and line ends cut; "" when missing.
std::string launcher_sidecar_first_line(const std::string& path);
// A sidecar that names an existing file: the working directory's copy, then the executable's.
std::string launcher_sidecar_read(const char* name);
// Writes "value\n" to dir/name (dir "" means the name as given), or removes it for an empty value.
void launcher_sidecar_write(const std::string& dir, const char* name, const std::string& value);
// Replaces the file's contents whole: a temporary in the same folder, flushed, then renamed.
bool launcher_write_file_atomic(const std::string& path, const std::string& text);
// One line of f without its '\n' (NUL bytes kept), at most max bytes; a longer line is read to its
// end and flagged. False at the end of the file.
bool launcher_read_line(FILE* f, std::string& line, size_t max, bool* too_long);
// The part after the last '/' or '\\'.
const char* launcher_base_name(const char* path);
// Whether the path names a regular file / a folder.
bool launcher_is_file(const std::string& path);
bool launcher_is_dir(const std::string& path);
// dir + '/' + name (no second separator; the name alone for an empty dir).
std::string launcher_path_join(const std::string& dir, const std::string& name);
// The folder that holds the path ("." for a bare name).
std::string launcher_path_parent(std::string path);

}  // namespace QuenvarV4
