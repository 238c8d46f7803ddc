// Files that must survive a crash: written to a temporary in the same folder, flushed, then renamed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace QuenvarV4 {

// Replaces path with content as a whole. On failure the old file is left as it was and false is returned.
// Temporaries of the same file left by runs that were killed mid-write are removed first.
// Through a symbolic link, the file it points at is replaced and keeps its permission bits; the
// rename is flushed to disk with its folder. errno tells why it failed.
bool write_file_replacing(const std::filesystem::path& path, std::string_view content);

// Where write_file_through stopped.
enum class SafeWriteStep { none, open, write, publish };

// Writes content to `temporary` (created or truncated) beside path, flushes it, then renames it over
// path. On failure path is left as it was, the temporary is removed, `failed` (when given) tells the
// step and errno why. For files whose temporary has a fixed name other programs know.
bool write_file_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                        std::string_view content, SafeWriteStep* failed);

// Removes the temporaries beside path ("<name>.tmp.<pid>", or "<name>.tmp-<pid>" of older writers)
// that processes which no longer run left when they were killed mid-write.
void remove_stale_temporaries(const std::filesystem::path& path);

// Length of the longest prefix of text[0..len) of at most max_bytes bytes that does not split a UTF-8
// sequence (only continuation bytes are backed over, so invalid text is cut at max_bytes as before).
size_t utf8_cut_length(const char* text, size_t len, size_t max_bytes);

}  // namespace QuenvarV4
