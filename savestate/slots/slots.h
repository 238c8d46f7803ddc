// Save-state slots: twelve snapshot files per game, BIOS and disc, each with a thumbnail. Requests
// are only recorded; the save or load happens in savestate_poll at a guest PC the generated code can
// resume from, and a successful load resumes the guest there without returning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : int32_t {
    SAVESTATE_SLOTS = 12,
    SAVESTATE_PATH_MAX = 511,
    SAVESTATE_TOKEN_MAX = 31,
    SAVESTATE_DISC_TOKEN_MAX = 15,
    SAVESTATE_DEFER_MS = 2000,
    SAVESTATE_THUMB_W = 128,
    SAVESTATE_THUMB_H = 96,
    SAVESTATE_THUMB_BYTES = 12 + 128 * 96 * 4,
    SAVESTATE_READ_SLOT_MAX = 16777216,
    SAVESTATE_NOTIFY_MS = 2000,
    SAVESTATE_REFUSED_MS = 3000,
};
constexpr uint32_t SAVESTATE_THUMB_MAGIC = 0x48545350u;  // "PSTH"
// The folder of snapshots taken with our own BIOS, and of those taken with any other.
constexpr const char* SAVESTATE_OWN_BIOS_TOKEN = "QuenvarBIOS";
constexpr const char* SAVESTATE_OTHER_BIOS_TOKEN = "scph1001";

extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t open_bios_word_sum);
void savestate_set_disc_scope(int disc);
void savestate_set_title_blocked(int flag);
int savestate_title_blocked(void);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* out_checksum, uint32_t* out_entry_pc);

int savestate_slot_path(int n, char* buffer, size_t size);
int savestate_slot_exists(int n);
int savestate_slot_mtime(int n, int64_t* out_time);
int savestate_read_thumb(int n, uint32_t* pixels, int width, int height);
int savestate_capture_thumb(int n);
int savestate_read_slot(int n, uint8_t** out_data, size_t* out_len);
int savestate_slot_compatible(int n, char* text, size_t size);
int savestate_write_slot(int n, const uint8_t* data, size_t len);

int savestate_request_save(int n);
int savestate_request_load(int n);
int savestate_request_save_protocol(int n);
int savestate_request_load_protocol(int n);
int savestate_request_load_blob_protocol(const uint8_t* data, size_t len);
int savestate_pending(void);
void savestate_status_json(char* buffer, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);

void psx_frontend_on_savestate_notify(int op, int slot, int ok);
void psx_frontend_on_savestate_refused(int op, int slot, const char* text);
void psx_frontend_on_savestate_loaded(void);
// The lighter resets after an in-memory snapshot was replayed without the full restore sequence.
void psx_frontend_on_rb_snap_loaded(void);

// Writes a file through a temporary in the same folder, renamed over the target once complete.
int savestate_write_file_atomic(const char* path, const uint8_t* data, size_t len);

}  // extern "C"
