// In-game text translation: messages recognised in guest RAM by their bytes are swapped for
// translated copies, fixed labels in RAM and font pixels uploaded to VRAM are patched, all from the
// TOML tables of the "translations" folder.
#pragma once

#include <cstddef>
#include <cstdint>

struct CPUState;

extern "C" {

// Start-up: the translations folder under base_dir and the language (PSX_LANG wins).
void text_xlate_init(const char* base_dir, const char* lang);
// The launcher's language; the tables are reloaded when it changes.
void text_xlate_set_language(const char* lang);
// Every guest dispatch: periodic RAM patches and the message swap in a0..a3.
void text_xlate_on_dispatch(CPUState* cpu, uint32_t address);
// After every CPU-to-VRAM transfer of the rectangle.
void text_xlate_vram_upload(int x, int y, int w, int h);
// The debug server's "xlate" reports; the length the whole text needs.
int text_xlate_debug_json(const char* command, char* buffer, size_t size);

}  // extern "C"
