// Readers of single keys of the game description's widescreen tables, with their checks and messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <toml.hpp>

namespace QuenvarV4 {

// A [widescreen.cull] site list: hex strings appended in order (nothing when the key is absent).
void read_site_list(const toml::value& cull, const std::string& key, std::vector<uint32_t>& out);

// Exactly three hex strings of [widescreen.cull.aspect_cone]; the key is required.
void read_address_triple(const toml::value& cone, const std::string& path, const std::string& key,
                         std::array<uint32_t, 3>& out);

// A register index 0..31 of one [[widescreen.cull.aspect_cone.sites]] entry, else the default.
int32_t read_register_index(const toml::value& site, const std::string& path, const std::string& key,
                            int32_t default_value);

// A hex address of [widescreen.bg2d]; 0 when absent.
uint32_t read_address(const toml::value& bg2d, const std::string& key);

// A count 1..4294967295 of [widescreen.bg2d]; the default when absent.
uint32_t read_positive_u32(const toml::value& bg2d, const std::string& key, uint32_t default_value);

}  // namespace QuenvarV4
