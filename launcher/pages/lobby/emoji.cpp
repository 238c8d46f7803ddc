/*
 * Converts between emoji sequences as they are sent and the single sprite characters the font
 * draws. emoji_display goes from sequence to sprite and emoji_restore goes back; the edit callback
 * runs both over the box after a change, and the flag drawing builds a sequence for emoji_display.
 * Both converters write into a caller's buffer, end it with a zero and cut what does not fit.
 */
#include "launcher/pages/lobby/emoji.h"

#include <imgui.h>

#include <cstring>
#include <string>

#include "launcher/pages/emoji.h"
#include "launcher/pages/widgets.h"

namespace {

// Writes one to four bytes without a terminator and returns the count. U+00E9 becomes C3 A9: 0xC0
// | 3, then 0x80 | 0x29.
size_t utf8_encode(uint32_t cp, char* out) {
    if (cp < 0x80) return out[0] = char(cp), 1;
    if (cp < 0x800) return out[0] = char(0xC0 | (cp >> 6)), out[1] = char(0x80 | (cp & 0x3F)), 2;
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Copies up to n bytes while room for the terminator is left; returns the new length.
size_t put(char* out, size_t cap, size_t len, const char* src, size_t n) {
    // Needs len below cap, or this unsigned subtraction wraps round.
    const size_t room = cap - 1 - len;
    if (n > room) n = room;
    std::memcpy(out + len, src, n);
    return len + n;
}

}  // namespace

void emoji_display(const char* text, char* out, size_t cap) {
    if (!out || !cap) return;
    out[0] = 0;
    if (!text) return;
    const size_t n = std::strlen(text);
    size_t pos = 0, len = 0;
    // Two free bytes mean one for text and one for the terminator, which also keeps put's
    // precondition.
    while (pos < n && cap - len >= 2) {
        size_t at = 0, seq = 0;
        // With no further emoji, the rest is copied as one run. Otherwise the text before the
        // match goes first, then the match.
        if (!tessor_emoji_scan(text, n, pos, &at, &seq)) {
            len = put(out, cap, len, text + pos, n - pos);
            break;
        }
        len = put(out, cap, len, text + pos, at - pos);
        const uint32_t code = emoji_sprite_code(std::string(text + at, seq));
        if (code) {
            char glyph[4];
            const size_t g = utf8_encode(code, glyph);
            // A sprite character is written whole or not at all.
            if (len + g + 1 > cap) break;
            std::memcpy(out + len, glyph, g);
            len += g;
        } else {
            // Code 0 means there is no sprite, so the original sequence stays in the text.
            len = put(out, cap, len, text + at, seq);
        }
        pos = at + seq;
    }
    out[len] = 0;
}

void emoji_restore(const char* text, char* out, size_t cap) {
    if (!out || !cap) return;
    out[0] = 0;
    if (!text) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const size_t n = std::strlen(text);
    size_t pos = 0, len = 0;
    while (pos < n) {
        const unsigned char b = s[pos];
        const size_t left = n - pos;
        size_t step = 1;
        // The lead byte gives the length. A stray byte or a character cut off at the end moves on
        // by one byte and is copied unchanged.
        if (b >= 0xC0 && b <= 0xDF && left >= 2) step = 2;
        else if (b >= 0xE0 && b <= 0xEF && left >= 3) step = 3;
        else if (b >= 0xF0 && b <= 0xF7 && left >= 4) step = 4;
        const char* piece = text + pos;
        size_t piece_len = step;
        // Only three-byte characters are looked up as sprites. EE 80 81 decodes to 0xE001; if the
        // table has no sequence for it, the character is copied as it is.
        if (step == 3) {
            const uint32_t cp = uint32_t(b & 0x0F) << 12 | uint32_t(s[pos + 1] & 0x3F) << 6 | uint32_t(s[pos + 2] & 0x3F);
            if (const std::string* seq = emoji_sprite_sequence(cp)) piece = seq->data(), piece_len = seq->size();
        }
        if (len + piece_len > cap - 1) break;
        std::memcpy(out + len, piece, piece_len);
        len += piece_len;
        pos += step;
    }
    out[len] = 0;
}

// Restoring first and displaying again lets a part typed after an already replaced emoji be
// scanned together with its full sequence.
int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char stored[1024], shown[1024];
    emoji_restore(data->Buf, stored, sizeof stored);
    emoji_display(stored, shown, sizeof shown);
    const size_t shown_len = std::strlen(shown);
    // An unchanged result needs no edit, and one that would not fit the box with its terminator is
    // dropped, leaving the text as typed.
    if (!std::strcmp(shown, data->Buf) || shown_len >= size_t(data->BufSize)) return 0;
    int cursor = data->CursorPos < 0 ? 0 : data->CursorPos > data->BufTextLen ? data->BufTextLen : data->CursorPos;
    if (cursor > 1023) cursor = 1023;
    char head[1024], head_stored[1024], head_shown[1024];
    // The text before the cursor goes through the same conversion, and its new length is the new
    // cursor. Two letters and a four-byte emoji that becomes a three-byte sprite move it from 6 to
    // 5. This must be done before DeleteChars empties the buffer.
    std::memcpy(head, data->Buf, size_t(cursor));
    head[cursor] = 0;
    emoji_restore(head, head_stored, sizeof head_stored);
    emoji_display(head_stored, head_shown, sizeof head_shown);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    const int at = int(std::strlen(head_shown));
    // Set after InsertChars, which moves the cursor itself; equal selection ends leave nothing
    // selected.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at > data->BufTextLen ? data->BufTextLen : at;
    return 0;
}

void np_draw_country_flag(const LauncherTheme& th, const char* code) {
    // Codes without two ASCII letters draw nothing and do not call SameLine, so the next item's
    // place is unchanged. Characters after the second are ignored.
    if (!code || !code[0] || !code[1]) return;
    const char a = code[0] >= 'a' && code[0] <= 'z' ? char(code[0] - 32) : code[0];
    const char b = code[1] >= 'a' && code[1] <= 'z' ? char(code[1] - 32) : code[1];
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
    const bool colour = tessor_emoji_flags_has(a, b) ||
                        (tessor_emoji_backend_available() && std::strcmp(tessor_emoji_backend_name(), "directwrite") != 0);
    if (colour) {
        // Two regional indicators of four bytes each plus the terminator. "DE" gives U+1F1E9 and
        // U+1F1EA, offsets 3 and 4 from the one for A.
        char pair[9];
        utf8_encode(0x1F1E6 + uint32_t(a - 'A'), pair);
        utf8_encode(0x1F1E6 + uint32_t(b - 'A'), pair + 4);
        pair[8] = 0;
        char shown[32];
        emoji_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 12));
        ImGui::Text("[%c%c]", a, b);
        ImGui::PopStyleColor();
    }
    ImGui::SameLine(0, 6);
}
