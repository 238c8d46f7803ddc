// Start-up preparation of the run-time code store: where captures go and whether they keep a
// history, the overlay loader with its cache, the native block list, the compiler backend, and the
// compile command (an argument vector). Run by the start-up worker before the session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuenvarV4 {

struct CodeStoreStartup {
    std::filesystem::path runtime_dir;   // R
    std::filesystem::path out_dir;       // the game description's output folder
    std::string game_id;
    bool capture_history = false;
    std::string capture_persist_dir;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    std::string game_toml;               // empty: "game.toml"
    bool has_command = false;
    std::string command;
    bool has_command_tcc = false;
    std::string command_tcc;
};

// The text as a path when it has a root directory, else base / text.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path& base, const std::string& text);

// The standard compile command for compiler "gcc" or "tcc" with the toolchain folder T.
std::vector<std::string> standard_compile_command(const std::filesystem::path& toolchain, const std::string& captures,
                                                  const std::string& game_toml, const std::filesystem::path& runtime_dir,
                                                  const std::string& compiler, const std::string& gcc_path);

// The worker's steps; throws std::runtime_error only when no capture path can be used.
void prepare_code_store(const CodeStoreStartup& in);

}  // namespace QuenvarV4
