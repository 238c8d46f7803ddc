// The one keyboard map of the consoles without a store of their own: sixteen buttons for each of two
// players in a "keybinds.ini" with [player1] and [player2].
#pragma once

#include <cstdint>

int vozovido_keybinds_init(const char* near);
int32_t (*vozovido_keybinds_get(void))[16];
int vozovido_keybinds_button_count(void);
const char* vozovido_keybinds_button_name(uint32_t i);
int32_t vozovido_keybinds_get_button(int player, uint32_t i);
void vozovido_keybinds_set_button(int player, uint32_t i, int scancode);
void vozovido_keybinds_reset_player(int player);
int vozovido_keybinds_save(void);
// The player's 12-bit button word from an SDL keyboard state (one byte per scancode).
uint16_t vozovido_keybinds_read_player(const uint8_t* keys, int player);
const char* vozovido_keybinds_path(void);
