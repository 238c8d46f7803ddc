// The save-state menu's picture: redrawn only after a change of open state, selection or slots.
#include <cstdio>
#include <ctime>
#include <vector>

#include "savestate/overlay_draw.h"
#include "savestate/savestate_host_hooks.h"
#include "savestate/slots/menu.h"
#include "savestate/slots/slots.h"

using savestate_detail::Canvas;

namespace {

// Keeps one cached picture of the menu and hands out a pointer to it. The state setter and the
// slot-change notice only mark the picture stale; the repaint waits until the overlay is next
// asked for while the menu is open. Open state and selection live both in m and in the exported
// globals, and the setter writes the two together, so a change has to go through it to reach the
// picture.
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
constexpr uint32_t kBackground = 0xFF0F1118u, kBand = 0xFF171B25u, kGold = 0xFFFFD24Du, kHint = 0xFFB8BDC8u,
                   kWindowText = 0xFF7F8796u, kLabel = 0xFFE2E5EBu;

struct MenuImage {
    bool open = false;
    int slot = 0;
    bool valid = false;
    std::vector<uint32_t> pixels;  // allocated on first draw
    std::vector<uint32_t> thumbs;  // twelve 128x96 pictures
    bool have_thumb[SAVESTATE_SLOTS] = {};
};
MenuImage m;

// Draws slot n in row i. Rows start at y 58, 172 and 286, so the last tile ends at 394, above the
// footer band at 410.
void draw_tile(Canvas& c, int i, int n) {
    const int y = 58 + 114 * i;
    const bool sel = n == m.slot;
    c.fill_rect(28, y, 584, 108, sel ? 0xFF2B2830u : 0xFF191D27u);
    c.stroke_rect(28, y, 584, 108, sel ? kGold : 0xFF303746u);
    char text[32];
    std::snprintf(text, sizeof text, "SLOT %02d", n + 1);
    c.draw_text(46, y + 18, text, sel ? kGold : kLabel);
    if (m.have_thumb[n]) {
        c.draw_thumbnail(146, y + 3, 136, 102, &m.thumbs[size_t(n) * kThumbPixels]);
    } else {
        c.fill_rect(146, y + 3, 136, 102, 0xFF242A35u);
        c.stroke_rect(146, y + 3, 136, 102, 0xFF3A4352u);
        c.draw_text(197, y + 46, "NEW", 0xFF707887u);
    }
    int64_t mtime = 0;
    // Stays as the text when the slot has no time or the conversion to local time fails.
    char when[32] = "NEW SLOT";
    if (savestate_slot_mtime(n, &mtime)) {
        const std::time_t t = std::time_t(mtime);
        std::tm local{};
        if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    }
    c.draw_text(306, y + 42, when, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u);
    if (sel) c.draw_text(524, y + 82, "SELECT", kGold);
}

void redraw() {
    // Must come before the canvas takes the data pointer. The size is constant, so later calls
    // allocate nothing.
    m.pixels.resize(size_t(SAVESTATE_MENU_W) * SAVESTATE_MENU_H);
    m.thumbs.resize(size_t(SAVESTATE_SLOTS) * kThumbPixels);
    Canvas c{m.pixels.data(), SAVESTATE_MENU_W, SAVESTATE_MENU_H};
    c.fill_rect(0, 0, SAVESTATE_MENU_W, SAVESTATE_MENU_H, kBackground);
    c.fill_rect(0, 0, SAVESTATE_MENU_W, 46, kBand);
    c.fill_rect(0, 410, SAVESTATE_MENU_W, 70, kBand);
    c.draw_text(24, 14, "SAVE STATES", kGold, 2);
    char key[32], text[64];
    const char* label = host_keymap_label(SAVESTATE_KEY_MENU, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", label && label[0] ? label : "F7");
    c.draw_text(432, 18, text, kHint);
    for (int n = 0; n < SAVESTATE_SLOTS; ++n)
        m.have_thumb[n] = savestate_read_thumb(n, &m.thumbs[size_t(n) * kThumbPixels], SAVESTATE_THUMB_W,
                                               SAVESTATE_THUMB_H) != 0;
    // Centres the selection in a window of three, held inside the list; first counts from 1. With
    // twelve slots, slot 0 gives 01-03, slot 5 gives 05-07 and slot 11 gives 10-12.
    const int first = m.slot < 1 ? 1 : (m.slot > SAVESTATE_SLOTS - 2 ? SAVESTATE_SLOTS - 2 : m.slot);
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first, first + 2, int(SAVESTATE_SLOTS));
    c.draw_text(24, 42, text, kWindowText);
    for (int i = 0; i < 3; ++i) draw_tile(c, i, first - 1 + i);
    static const struct {
        int x;
        char glyph;
        const char* label;
    } kHints[] = {{32, '+', "SLOT"}, {132, 'x', "LOAD"}, {230, 's', "SAVE"}, {328, 'o', "BACK"}};
    for (const auto& h : kHints) {
        c.draw_button(h.x, 426, h.glyph, kBand);
        c.draw_text(h.x + 24, 428, h.label, kLabel);
    }
    c.draw_text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kHint);
    m.valid = true;
}

}  // namespace

extern "C" {

bool savestate_menu_open = false;
int32_t savestate_menu_slot = 0;
int32_t savestate_menu_open_key = 0;
bool savestate_menu_ignore_toggle_release = false;

int psx_savestate_menu_set_state(int open, int slot) {
    // Out-of-range slots are clamped here, not wrapped: -1 becomes 0. The result is returned to
    // the caller.
    slot = slot < 0 ? 0 : (slot >= SAVESTATE_SLOTS ? SAVESTATE_SLOTS - 1 : slot);
    if ((open != 0) != m.open || slot != m.slot) m.valid = false;
    m.open = open != 0;
    m.slot = slot;
    savestate_menu_open = m.open;
    savestate_menu_slot = slot;
    return slot;
}

void psx_savestate_menu_note_slots_changed(void) { m.valid = false; }

// True for as long as the menu is open, even when the picture has not changed.
int psx_savestate_menu_needs_present(void) { return m.open ? 1 : 0; }

bool psx_savestate_menu_overlay_image(const uint32_t** out_pixels, int* out_width, int* out_height) {
    const bool show = m.open;
    if (show && !m.valid) redraw();
    // The pixels stay owned by m, and the next redraw overwrites them in place.
    if (out_pixels) *out_pixels = show ? m.pixels.data() : nullptr;
    if (out_width) *out_width = show ? SAVESTATE_MENU_W : 0;
    if (out_height) *out_height = show ? SAVESTATE_MENU_H : 0;
    return show;
}

}  // extern "C"
