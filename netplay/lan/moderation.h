// The players this machine's player chose to ignore (chat hidden) or block (hidden everywhere), keyed by
// the lobby's opaque account id, kept in "moderation.ini".
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct ModerationEntry {
    char id[40];
    char name[64];
    int32_t level;  // 1 ignored, 2 blocked
};

void tessor_moderation_load(const char* dir);
// 0, or -1 before any load or when the file cannot be written (the old file then stays).
int tessor_moderation_save(void);
int tessor_moderation_level(const char* id);
int tessor_moderation_is_ignored(const char* id);
int tessor_moderation_is_blocked(const char* id);
void tessor_moderation_set(const char* id, const char* name, int level);
int tessor_moderation_count(void);
int tessor_moderation_get(int index, char* id_out, size_t id_cap, char* name_out, size_t name_cap, int* level_out);
// The blocked ids joined by ";", as many as fit; returns the length of the whole joined text.
size_t tessor_moderation_blocked_list(char* out, size_t cap);

}  // extern "C"

// Forgets the list and the loaded flag (tests only).
void moderation_reset_for_test();
