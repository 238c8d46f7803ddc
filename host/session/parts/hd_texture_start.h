// The texture pack a player drops next to the game: a folder "texture-pack" beside the disc image
// (or, without a disc, beside the program) opens as the session's pack at start-up.
#pragma once

#include <filesystem>
#include <string>

namespace QuenvarV4 {

constexpr const char* kTexturePackFolder = "texture-pack";

// The pack folder of a session: beside the disc when there is one and it holds the folder, else in
// the runtime directory.
std::filesystem::path session_texture_pack_folder(const std::string& disc, const std::filesystem::path& runtime_dir);

// Opens the pack when its folder exists (replacement on), or creates it when PSX_HD_TEXTURE_DUMP
// asks for dumping; prints what happened. Nothing otherwise.
void start_session_hd_textures(const std::string& disc, const std::filesystem::path& runtime_dir);
// Ends the session, writing the dumps still queued.
void end_session_hd_textures();

}  // namespace QuenvarV4
