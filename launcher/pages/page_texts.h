// The texts and layout sums the panels show, apart from their drawing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// "2 / 15": the used blocks among the low 15 bits.
void memcard_usage_text(uint32_t used_mask, char* out, size_t size);
// How the memory cards of the save panel sit in a width: columns and card width.
void memcard_layout(float available, int slots, float gap, int* columns, float* card_width);
// A shader preset's label from its file name: no folders, no extension, '-' and '_' as spaces.
std::string shader_label(const char* path);
// A gamepad binding code's label: "" unbound (0 or less), a button's name (1..99), an axis
// direction (100..999: 100 + 2 x axis + positive), a chord (1000 + button mask).
void settings_pad_label(int code, char* out, size_t size);
const char* settings_pad_button_label(int button);

extern const char* const kPsxPadButtons[24];
// The other holders of the key in (button, slot): the labels of every button that holds the same
// key name in a slot other than this one, joined by ", " (at most 159 bytes); "" when none. Empty
// names and "None" are nobody's.
std::string also_bound_to(const char* const (*names)[2], int count, int button, int slot, const char* const* labels);

// The BIOS dialogs' selection line: "Selected: Quenvar BIOS" (or "Current selection: ...") for the
// bundled BIOS; for a chosen file only the word, the path follows on its own line.
std::string bios_selection_line(const char* path, bool play);
