// The SNES face of the gamepad profile store: its pad description, the wrappers, the older tokens and
// the SNES screen's button order. Nothing calls the wrappers while the SNES screens keep their maps in
// config.ini; they stand ready for a launcher that uses the store for the SNES too.
#pragma once

#include <cstdint>

#include "launcher/bindings/pad_profile_store.h"

extern const PadBindsSpec kSnesPadSpec;

void tui_snes_pad_binds_init(const char* path);
void tui_snes_pad_binds_label(const char* path, const char* guid, int button, char* out, int size);
void tui_snes_pad_binds_set(const char* path, const char* guid, int button, int kind, int index, int direction);
void tui_snes_pad_binds_reset(const char* path, const char* guid);
void tui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void tui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
void tui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
void tui_snes_pad_binds_delete(const char* path, const char* guid);
int tui_snes_pad_binds_known_count(const char* path);
int tui_snes_pad_binds_known_at(const char* path, int i, char* guid_out, int guid_size, char* name_out, int name_size);
void tui_snes_pad_binds_name(const char* path, const char* guid, char* out, int size);
int tui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int tui_snes_pad_binds_deadzone(const char* path, const char* guid);
// The gamepad source an older SNES token stands for; null when unknown.
const char* tui_snes_pad_binds_legacy_token(const char* token);
int tui_snes_pad_binds_index_from_ui(uint32_t i);
