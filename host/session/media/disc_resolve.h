// Disc resolution and validation: the file to mount for a chosen file, disc keys, the serial and netplay
// expectation of a disc, and the check before the session mounts it.
#pragma once
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/session/media/netplay_disc_expect.h"

namespace QuenvarV4 {

extern std::unordered_map<std::string, std::string> g_disc_serials;
extern std::unordered_map<std::string, std::string> g_disc_netplay_fps;
extern NetplayDiscExpect g_netplay_disc_expect;

// File name without its last extension, upper-cased per byte.
std::string disc_key(const std::filesystem::path& path);
std::string normalize_disc_path_for_launch(const std::string& path);
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::string& path);
std::string expected_serial_for_disc(const std::string& path, const std::string& game_serial);
NetplayDiscExpect netplay_expect_for_disc(const std::string& path);

// Why the image at path cannot be mounted at all, in one line (empty when it opens): no such file, not a
// regular file (told from its type, never opened), no CHD header, a cue sheet whose files are missing.
std::string disc_unusable_reason(const std::string& path);

enum class DiscVerdict { ok, warned, not_found };
// The check and its verdict; the player is told of a warning or a failure. With `unusable` given, a
// failure is not told but its one-line reason is stored there.
DiscVerdict check_disc_for_launch(const std::string& path, const std::string& game_serial,
                                  std::string* unusable = nullptr);
// True when the image opened (possibly after a warning).
bool validate_disc_for_launch(const std::string& path, const std::string& game_serial);

}  // namespace QuenvarV4
