// Every TOML file the program reads: game.toml, settings.toml, the per-game options file and the
// projection setting. Bad input must end in an error, never in a crash, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "config/game_config.h"
#include "config/game_options.h"
#include "config/toml_reader.h"
#include "config/user_settings.h"
#include "gte/gte.h"
#include "fuzz_support.h"

extern "C" double psx_projection_scale_load_config(const char* path);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_support::write_file("game.toml", data, size);
    try {
        QuenvarV4::load_game_config(path);
    } catch (const std::exception&) {
    }
    try {
        QuenvarV4::load_game_options(path);
    } catch (const std::exception&) {
    }
    (void)QuenvarV4::load_user_settings(path);
    (void)psx_projection_scale_load_config(path.c_str());
    return 0;
}
