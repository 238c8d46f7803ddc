#include "config/table_readers.h"

#include "config/value_readers.h"

#include <fmt/format.h>

#include <stdexcept>

namespace QuenvarV4 {

void read_site_list(const toml::value& cull, const std::string& key, std::vector<uint32_t>& out) {
    if (!cull.contains(key)) return;
    const std::string context = "widescreen.cull." + key;
    for (const std::string& s : toml::find<std::vector<std::string>>(cull, key)) out.push_back(uint32_t(parse_hex(s, context)));
}

void read_address_triple(const toml::value& cone, const std::string& path, const std::string& key,
                         std::array<uint32_t, 3>& out) {
    (void)cone.contains(key);  // the table check comes first
    auto values = toml::find<std::vector<std::string>>(cone, key);
    if (values.size() != 3)
        throw std::runtime_error(
            fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
    const std::string context = "widescreen.cull.aspect_cone." + key;
    for (size_t i = 0; i < 3; ++i) out[i] = uint32_t(parse_hex(values[i], context));
}

int32_t read_register_index(const toml::value& site, const std::string& path, const std::string& key,
                            int32_t default_value) {
    int32_t v = site.contains(key) ? int32_t(uint32_t(uint64_t(toml::find<toml::integer>(site, key)))) : default_value;
    if (v < 0 || v > 31)
        throw std::runtime_error(
            fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path, key));
    return v;
}

uint32_t read_address(const toml::value& bg2d, const std::string& key) {
    if (!bg2d.contains(key)) return 0;
    return uint32_t(parse_hex(toml::find<std::string>(bg2d, key), "widescreen.bg2d." + key));
}

uint32_t read_positive_u32(const toml::value& bg2d, const std::string& key, uint32_t default_value) {
    if (!bg2d.contains(key)) return default_value;
    int64_t v = toml::find<toml::integer>(bg2d, key);
    if (v < 1 || v > 4294967295LL)
        throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return uint32_t(v);
}

}  // namespace QuenvarV4
