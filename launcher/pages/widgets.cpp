/*
 * Draws the launcher's shared widgets with ImGui's draw lists and a few ImGui items, coloured by
 * number through theme_colour. Widgets that take no theme read the global g_th, so it must be set
 * before they are called. Shapes go to a draw list, which leaves the layout cursor alone; a widget
 * therefore takes the cursor position first and reserves its space with an item such as Dummy or
 * InvisibleButton. begin_card and end_card work as a pair over a stack and carry the measured
 * height to the next frame in ImGui's state storage.
 */
#include "launcher/pages/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"

// The place in this array is the colour's number and callers pass bare numbers, so an entry added
// anywhere but the end recolours the widgets. A number outside 0 to 16 gives the window
// background. The result refers into t and lives only as long as t does.
const LauncherColor& theme_colour(const LauncherTheme& t, int n) {
    const LauncherColor* all[] = {&t.bg,     &t.bg_alt,        &t.panel,     &t.panel_hover, &t.button,     &t.button_hover,
                                  &t.border, &t.accent,        &t.accent_strong, &t.on_accent, &t.accent_text, &t.text,
                                  &t.text_muted, &t.status_good, &t.status_warn, &t.status_info, &t.shadow};
    return *all[n < 0 || n > 16 ? 0 : n];
}

// The factor scales the theme's own alpha instead of replacing it: a colour with alpha 0.5 and a
// factor of 0.1 comes out at 0.05.
ImVec4 theme_vec(const LauncherTheme& t, int n, float a) {
    const LauncherColor& c = theme_colour(t, n);
    return ImVec4(c.r, c.g, c.b, c.a * a);
}

// GetColorU32 also multiplies in the current style alpha, so shapes drawn between BeginDisabled
// and EndDisabled dim with the rest.
ImU32 theme_u32(const LauncherTheme& t, int n, float a) { return ImGui::GetColorU32(theme_vec(t, n, a)); }

void text_colour(const LauncherTheme& t, int n, const char* text) { text_colour_as_is(t, n, launcher_i18n_text(text)); }

// TextUnformatted takes the text literally, so a percent sign in a translation or a player's file
// name is not read as a format.
void text_colour_as_is(const LauncherTheme& t, int n, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t, n));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// The invisible button supplies click, hover and focus; the look is painted over its rectangle
// afterwards. A click is returned only when enabled, and the disabled scope spans the painting too
// so that the button looks dimmed.
bool neon_cta(const char* id, const char* label, ImVec2 s, bool enabled, bool primary) {
    const LauncherTheme& t = *g_th;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 max(p.x + s.x, p.y + s.y);
    const float r = t.corner, a7 = t.accent.a;
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, s);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float g = hovered ? 0.16f : 0.1f;
    // Six stacked rectangles make the glow, from 12 units outside the button at a sixth of the
    // strength (k = 1) to 2 units outside at full strength (k = 6). The larger ones come first, so
    // the overlap brightens towards the edge.
    for (int k = 1; k <= 6; ++k) {
        const float e = 14.0f - 2.0f * float(k);
        dl->AddRectFilled(ImVec2(p.x - e, p.y - e), ImVec2(max.x + e, max.y + e), theme_u32(t, 7, g * float(k) / 6.0f),
                          r + e);
    }
    dl->AddRectFilled(p, max, theme_u32(t, 8), r);
    dl->PushClipRect(p, max, true);
    dl->AddRectFilledMultiColor(p, max, theme_u32(t, 7), theme_u32(t, 7), theme_u32(t, 8), theme_u32(t, 8));
    dl->PopClipRect();
    dl->AddRect(p, max, ImGui::GetColorU32(ImVec4(t.accent.r, t.accent.g, t.accent.b, a7 * (hovered ? 0.9f : 0.5f))), r,
                0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(max.x + 2, max.y + 2), theme_u32(t, 15), r + 2, 0, t.focus_ring);
    const char* text = launcher_i18n_text(label);
    const float tw = ImGui::CalcTextSize(text).x, h = ImGui::GetTextLineHeight();
    // The 21 units are the 11 wide triangle and a gap of 10. With a button 200 wide and text 79
    // wide the content is 100, so the triangle starts at 50 and the text at 71.
    const float content = primary ? tw + 21.0f : tw;
    const float x0 = p.x + (s.x - content) * 0.5f, cy = p.y + s.y * 0.5f;
    if (primary) dl->AddTriangleFilled(ImVec2(x0, cy - 6.05f), ImVec2(x0, cy + 6.05f), ImVec2(x0 + 11, cy), theme_u32(t, 9));
    dl->AddText(ImVec2(primary ? x0 + 21 : x0, cy - h * 0.5f), theme_u32(t, 9), text);
    if (!enabled) ImGui::EndDisabled();
    return enabled && pressed;
}

void state_mark(bool ok, const LauncherTheme& t) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const float x = c.x, cy = c.y + 0.5f * h;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = theme_u32(t, ok ? 13 : 14);
    if (ok) {
        dl->AddLine(ImVec2(x + 0.16f * h, cy), ImVec2(x + 0.4f * h, cy + 0.26f * h), col, 2.0f);
        dl->AddLine(ImVec2(x + 0.4f * h, cy + 0.26f * h), ImVec2(x + 0.84f * h, cy - 0.26f * h), col, 2.0f);
    } else {
        dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h), col, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * h, cy - 0.24f * h), ImVec2(x + 0.22f * h, cy + 0.24f * h), col, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// The last argument of CalcTextSize leaves out what follows "##". With a minimum of 120, text 110
// wide and padding 8 the result is 126.
float fit_button_width(const char* label, float min_width) {
    const float text = ImGui::CalcTextSize(label ? label : "", nullptr, true).x;
    return std::max(min_width, text + 2 * ImGui::GetStyle().FramePadding.x);
}

// Drops bytes from the front until the dots and the remaining tail fit, so the end of a path, its
// file name, stays readable. Text that already fits is copied unchanged, null counts as empty, and
// when no tail fits the dots stand alone.
const char* elide_left(const char* text, float w, char* out, size_t n) {
    if (!out || !n) return out;
    if (!text) text = "";
    if (ImGui::CalcTextSize(text).x <= w) {
        std::snprintf(out, n, "%s", text);
        return out;
    }
    const size_t len = std::strlen(text);
    const char* dots = glyph_or("\xE2\x80\xA6", 0x2026, "...");
    char work[320];
    for (size_t k = 1; k < len; ++k) {
        std::snprintf(work, sizeof work, "%s%s", dots, text + k);
        if (ImGui::CalcTextSize(work).x <= w) {
            std::snprintf(out, n, "%s", work);
            return out;
        }
    }
    std::snprintf(out, n, "%s", dots);
    return out;
}

void eyebrow_tracked(const char* text) {
    const LauncherTheme& t = *g_th;
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(c.x, c.y + 0.12f * h), ImVec2(c.x + 3, c.y + 0.9f * h), theme_u32(t, 10), 1.5f);
    const char* s = launcher_i18n_text(text);
    float pen = c.x + 10.0f;
    for (const char* b = s; *b; ++b) {
        dl->AddText(ImVec2(pen, c.y), theme_u32(t, 10), b, b + 1);
        pen += ImGui::CalcTextSize(b, b + 1).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(pen - c.x, h));
    ImGui::Spacing();
}

// Returns the value picked on this frame, else the one passed in, so the caller can store the
// result every time. A value that matches no choice shows an empty preview and is still returned
// unchanged.
int settings_combo_row(const char* label, const LauncherTheme& t, const char* id, const SettingsChoice* choices, int count,
                       int value) {
    const char* current = "";
    for (int i = 0; i < count; ++i)
        if (choices[i].value == value) {
            current = choices[i].label;
            break;
        }
    ImGui::AlignTextToFramePadding();
    text_colour(t, 12, label);
    ImGui::SameLine(0, 0);
    const float remaining = ImGui::GetContentRegionAvail().x;
    // Pushes the 150 wide combo to the right edge but keeps at least the inset after the label:
    // with 400 left it moves by 250, with 160 left and an inset of 16 by 16.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(t.inset, remaining - 150.0f));
    ImGui::SetNextItemWidth(150);
    int result = value;
    if (ImGui::BeginCombo(id, launcher_i18n_text(current))) {
        for (int i = 0; i < count; ++i) {
            // The index as ID keeps choices with equal labels apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(launcher_i18n_text(choices[i].label), choices[i].value == value)) result = choices[i].value;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return result;
}

void draw_crt_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme& t = *g_th;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float mid = pos.y + 0.42f * size.y, right = pos.x + size.x, bottom = pos.y + size.y;
    // Two gradients meet at 42% of the height, running from colour 0 to colour 1 and back, in the
    // draw list behind the windows. The scanlines below go to the foreground list and so cover the
    // windows too.
    dl->AddRectFilledMultiColor(pos, ImVec2(right, mid), theme_u32(t, 0), theme_u32(t, 0), theme_u32(t, 1), theme_u32(t, 1));
    dl->AddRectFilledMultiColor(ImVec2(pos.x, mid), ImVec2(right, bottom), theme_u32(t, 1), theme_u32(t, 1), theme_u32(t, 0),
                                theme_u32(t, 0));
    dl->AddRectFilledMultiColor(pos, ImVec2(right, pos.y + 90), theme_u32(t, 7, 0.1f), theme_u32(t, 7, 0.1f),
                                theme_u32(t, 7, 0.0f), theme_u32(t, 7, 0.0f));
    if (!t.scanlines) return;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (float y = pos.y; y < bottom; y += 3.0f) fg->AddLine(ImVec2(pos.x, y), ImVec2(right, y), theme_u32(t, 16), 1.0f);
}

void indeterminate_bar(ImVec2 size) {
    const LauncherTheme& t = *g_th;
    if (size.x <= 0) size.x = ImGui::GetContentRegionAvail().x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), theme_u32(t, 4), t.corner);
    // A third of the bar sweeps across once a second.
    const float phase = float(std::fmod(ImGui::GetTime(), 1.0)), w = size.x / 3.0f;
    // The block starts wholly left of the bar and ends wholly right of it, so the jump back is
    // hidden by the clip. In a bar 300 wide the block is 100 wide and stands at 100 when the phase
    // is 0.5.
    const float x0 = p.x - w + phase * (size.x + w);
    dl->PushClipRect(p, ImVec2(p.x + size.x, p.y + size.y), true);
    dl->AddRectFilled(ImVec2(x0, p.y), ImVec2(x0 + w, p.y + size.y), theme_u32(t, 7), t.corner);
    dl->PopClipRect();
    ImGui::Dummy(size);
}

namespace {
struct OpenCard {
    ImGuiID key;
    bool fit, border;
};
// Cards begun and not yet ended, innermost last, which lets cards nest. Each begin_card needs its
// end_card.
ImVector<OpenCard> s_cards;
}  // namespace

void begin_card(const char* id, float width, bool border, float fixed_h, int flags) {
    // Taken before BeginChild, while the parent window is current; end_card stores the height
    // after EndChild, so both use the parent's storage. A card not measured yet starts at 40.
    const ImGuiID key = ImGui::GetID(id);
    const bool fit = fixed_h == 0;
    const float h = fixed_h > 0 ? fixed_h : fixed_h < 0 ? 0.0f : ImGui::GetStateStorage()->GetFloat(key, 40.0f);
    s_cards.push_back({key, fit, border});
    ImGui::BeginChild(id, ImVec2(width, h), border, flags | (fit ? ImGuiWindowFlags_NoScrollbar : 0));
}

void end_card() {
    const OpenCard card = s_cards.back();
    s_cards.pop_back();
    const ImGuiStyle& st = ImGui::GetStyle();
    // The cursor stands one item spacing below the last item, so that is taken off, and a bordered
    // card adds its bottom padding: cursor 108, spacing 8 and padding 12 give 112. It must be read
    // before EndChild, while the cursor is still the card's.
    const float content = ImGui::GetCursorPosY() - st.ItemSpacing.y + (card.border ? st.WindowPadding.y : 0.0f);
    ImGui::EndChild();
    if (card.fit) ImGui::GetStateStorage()->SetFloat(card.key, std::max(content, 8.0f));
}

const char* glyph_or(const char* utf8, unsigned cp, const char* fallback) {
    const ImFont* f = ImGui::GetFont();
    // The lookup without fallback returns null for a missing glyph, where the ordinary one would
    // return the font's substitute and hide the gap.
    return f && f->FindGlyphNoFallback(ImWchar(cp)) ? utf8 : fallback;
}
