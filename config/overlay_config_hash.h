// The part of the game description that reshapes generated code, reduced to one 32-bit value: the
// overlay cache names its entries with it, so code made under another configuration is never reused.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/game_config.h"

namespace QuenvarV4 {

// 32-bit FNV-1a over names, words and sorted lists; the order of feeding is fixed.
class ConfigHash {
public:
    static constexpr uint32_t kInitial = 0x8FA669A6u;
    uint32_t state = kInitial;

    void byte(uint8_t b) { state = (state ^ b) * 16777619u; }
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
    }
    void name(std::string_view text) {
        for (char c : text) byte(uint8_t(c));
        byte(0);
    }
    // Name, then the values sorted ascending without duplicates, their count, and each value.
    void words(std::string_view list_name, std::vector<uint32_t> values);
};

uint32_t overlay_codegen_config_hash(const GameConfig& cfg);

}  // namespace QuenvarV4
