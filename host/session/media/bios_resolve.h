// BIOS discovery and validation: model tokens of file names, resolving a configured path to a file,
// the search for a retail image near the program, identification by size and CRC-32, and activation.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/bios/modules.h"


extern "C" {

// The backend whose image has exactly the file's size and CRC-32, or null; out-values as far as known.
const PsxBiosBackend* bios_backend_for_file(const char* path, uint32_t* crc_out, uint64_t* size_out);

}  // extern "C"

namespace QuenvarV4 {

// The build's own BIOS image, relative to the runtime directory.
extern const char* const kBundledBiosRelativePath;

std::string bios_model_token(const std::filesystem::path& path);
bool bios_name_matches(const std::filesystem::path& file, const std::string& token);
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

// runtime_dir is the runtime directory of the program (exe_dir_from_argv).
std::filesystem::path resolve_bios_path(const std::filesystem::path& path, const std::filesystem::path& runtime_dir);
std::filesystem::path discover_retail_bios_near(const std::filesystem::path& runtime_dir);
std::string bios_accepted_images(const std::filesystem::path& module_dir);
// Why an image of this size and CRC-32 is refused, in one line with the images this build accepts
// (or, for a build that runs only its own image, that image's id).
std::string bios_refusal_text(uint64_t size, uint32_t crc, const std::filesystem::path& module_dir,
                              const char* own_only_id = nullptr);
// True when the image was activated; otherwise the player was told why, or with `refused` given, the
// one-line reason is stored there and no box is shown.
bool validate_bios_for_launch(const std::filesystem::path& path, const std::filesystem::path& module_dir,
                              std::string* refused = nullptr);

}  // namespace QuenvarV4
