/*
 * Reads the [[option]] entries of a TOML file into a list and builds the path of the file that
 * keeps their values. Entries are checked one at a time in file order, and the first bad one
 * throws, so the caller gets a whole list or none. The two functions share no state.
 */
#include "config/game_options.h"

#include "config/toml_reader.h"
#include "config/value_readers.h"

#include <fmt/format.h>
#include <toml.hpp>

#include <stdexcept>
#include <system_error>

namespace QuenvarV4 {

GameOptions load_game_options(const std::filesystem::path& path) {
    GameOptions out;
    if (path.empty()) return out;
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    // Any status error counts as no file too, so the parser runs just on a path that was found.
    if (ec || st.type() == std::filesystem::file_type::not_found) return out;
    toml::value doc = parse_toml_file(path);
    if (!doc.contains("option")) return out;
    for (const toml::value& el : toml::find<toml::array>(doc, "option")) {
        GameOption opt;
        // The name is read first because the later error texts quote it.
        opt.name = toml::find<std::string>(el, "name");
        opt.addr = uint32_t(parse_hex(toml::find<std::string>(el, "addr"),
                                      fmt::format("game_options [[option]] '{}' addr", opt.name)));
        opt.size = uint32_t(uint64_t(toml::find<toml::integer>(el, "size")));
        if (opt.size != 1 && opt.size != 2)
            throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", opt.name, opt.size));
        if (el.contains("init_store_pc"))
            opt.init_store_pc = uint32_t(parse_hex(toml::find<std::string>(el, "init_store_pc"),
                                                   fmt::format("game_options '{}' init_store_pc", opt.name)));
        // Without max there is no range and min is not read. With max = 3 alone the range is 0..3.
        if (el.contains("max")) {
            opt.max = toml::find<toml::integer>(el, "max");
            opt.min = el.contains("min") ? toml::find<toml::integer>(el, "min") : 0;
            if (opt.max < opt.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", opt.name, opt.max, opt.min));
            opt.has_range = true;
        }
        out.options.push_back(std::move(opt));
    }
    return out;
}

std::filesystem::path game_options_persist_path(const std::filesystem::path& memcard_dir, const std::string& game_id) {
    std::string stem = game_id.empty() ? std::string("game") : game_id;
    // The id comes from game.toml; it names a file inside the memory-card folder and nothing else.
    if (stem.find_first_of("/\\") != std::string::npos || stem.find("..") != std::string::npos ||
        stem.find('\0') != std::string::npos)
        return {};
    // Appending to the string keeps dots in the id: "a.b" becomes "a.b.options".
    return memcard_dir / (stem + ".options");
}

}  // namespace QuenvarV4
