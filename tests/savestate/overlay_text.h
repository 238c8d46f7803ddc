// Reads text back out of an overlay picture: each 8x8 cell at (x, y) is matched against the font by
// the pixels of one colour ("~" where nothing matches), so a test can say what a picture shows
// without comparing whole images.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "host/present/osd/osd.h"

namespace savestate_test {

inline std::string text_at(const uint32_t* pixels, int width, int x, int y, int chars, uint32_t colour) {
    std::string out;
    for (int i = 0; i < chars; ++i) {
        uint8_t cell[8];
        for (int row = 0; row < 8; ++row) {
            cell[row] = 0;
            for (int col = 0; col < 8; ++col)
                if (pixels[(y + row) * width + x + 8 * i + col] == colour) cell[row] |= uint8_t(1u << col);
        }
        char found = '~';  // matches nothing the font draws
        for (int c = ' '; c <= 'Z'; ++c)
            if (std::memcmp(FONT8X8[c - ' '], cell, 8) == 0) {
                found = char(c);
                break;
            }
        out += found;
    }
    return out;
}

inline void push_key(SDL_EventType type, SDL_Keycode key, uint16_t mod = 0, int repeat = 0) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.type = type;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = uint8_t(repeat);
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}

// A key pressed and let go.
inline void tap_key(SDL_Keycode key, uint16_t mod = 0) {
    push_key(SDL_KEYDOWN, key, mod);
    push_key(SDL_KEYUP, key, mod);
}

}  // namespace savestate_test
