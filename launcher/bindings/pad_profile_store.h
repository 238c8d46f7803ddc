// Gamepad profiles keyed by the pad's SDL GUID text (name, dead zone, one source per console button),
// kept in one INI file per console family. The store rewrites only the sections it owns ("[mapping]",
// "[mapping.<guid>]", "[gamepads]") and keeps every other line of the file.
#pragma once

#include <cstddef>

struct PadBindsSpec {
    const char* const* key_names;
    const char* const* defaults;
    int count;  // at most 24 are used
    int cardinal_count;
    int default_deadzone;
    int key_width;  // 0 or less: the longest key name, at least 11
    const char* seed;
    const char* const* legacy_probe;  // null-terminated; a file with none of these prefixes is rewritten
    int cardinal_first;
};

void tui_pad_binds_init(const PadBindsSpec* pad_spec, const char* path);
void tui_pad_binds_remember(const PadBindsSpec* pad_spec, const char* path, const char* guid, const char* name, int deadzone);
void tui_pad_binds_save_profile(const PadBindsSpec* pad_spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone);
void tui_pad_binds_rename(const PadBindsSpec* pad_spec, const char* path, const char* guid, const char* name);
void tui_pad_binds_delete(const PadBindsSpec* pad_spec, const char* path, const char* guid);
// kind 2 an axis (index, direction), 1 a button (index), anything else clears.
void tui_pad_binds_set(const PadBindsSpec* pad_spec, const char* path, const char* guid, int button, int kind, int index,
                       int direction);
void tui_pad_binds_reset(const PadBindsSpec* pad_spec, const char* path, const char* guid);
void tui_pad_binds_label(const PadBindsSpec* pad_spec, const char* path, const char* guid, int button, char* out,
                         int out_size);
int tui_pad_binds_known_count(const PadBindsSpec* pad_spec, const char* path);
int tui_pad_binds_known_at(const PadBindsSpec* pad_spec, const char* path, int i, char* guid_out, int guid_size,
                           char* name_out, int name_size);
void tui_pad_binds_name(const PadBindsSpec* pad_spec, const char* path, const char* guid, char* out, int size);
int tui_pad_binds_name_is_custom(const PadBindsSpec* pad_spec, const char* path, const char* guid);
int tui_pad_binds_deadzone(const PadBindsSpec* pad_spec, const char* path, const char* guid);
// The folder of `path` (through its last '/') followed by `name`.
void tui_pad_binds_sibling_path(const char* path, const char* name, char* out, size_t size);

// Forgets every store (tests: the stores otherwise live for the whole process).
void pad_binds_reset_for_test();

// Defines one console family's face of the store: the thirteen `<prefix>_*` functions that forward to
// the store with `pad_spec` (`label` names the suffix of the label function: "label" or "source").
#define QUENVAR_PAD_BINDS_FACE(prefix, pad_spec, label)                                                              \
    void prefix##_init(const char* path) { tui_pad_binds_init(&pad_spec, path); }                                    \
    void prefix##_##label(const char* path, const char* guid, int button, char* out, int size) {                 \
        tui_pad_binds_label(&pad_spec, path, guid, button, out, size);                                               \
    }                                                                                                            \
    void prefix##_set(const char* path, const char* guid, int button, int kind, int index, int direction) {      \
        tui_pad_binds_set(&pad_spec, path, guid, button, kind, index, direction);                                    \
    }                                                                                                            \
    void prefix##_reset(const char* path, const char* guid) { tui_pad_binds_reset(&pad_spec, path, guid); }          \
    void prefix##_remember(const char* path, const char* guid, const char* name, int deadzone) {                 \
        tui_pad_binds_remember(&pad_spec, path, guid, name, deadzone);                                               \
    }                                                                                                            \
    void prefix##_save_profile(const char* path, const char* guid, const char* name, int name_custom,            \
                               int deadzone) {                                                                   \
        tui_pad_binds_save_profile(&pad_spec, path, guid, name, name_custom, deadzone);                              \
    }                                                                                                            \
    void prefix##_rename(const char* path, const char* guid, const char* name) {                                 \
        tui_pad_binds_rename(&pad_spec, path, guid, name);                                                           \
    }                                                                                                            \
    void prefix##_delete(const char* path, const char* guid) { tui_pad_binds_delete(&pad_spec, path, guid); }        \
    int prefix##_known_count(const char* path) { return tui_pad_binds_known_count(&pad_spec, path); }                \
    int prefix##_known_at(const char* path, int i, char* guid_out, int guid_size, char* name_out, int name_size) { \
        return tui_pad_binds_known_at(&pad_spec, path, i, guid_out, guid_size, name_out, name_size);                 \
    }                                                                                                            \
    void prefix##_name(const char* path, const char* guid, char* out, int size) {                                \
        tui_pad_binds_name(&pad_spec, path, guid, out, size);                                                        \
    }                                                                                                            \
    int prefix##_name_is_custom(const char* path, const char* guid) {                                            \
        return tui_pad_binds_name_is_custom(&pad_spec, path, guid);                                                  \
    }                                                                                                            \
    int prefix##_deadzone(const char* path, const char* guid) { return tui_pad_binds_deadzone(&pad_spec, path, guid); }
