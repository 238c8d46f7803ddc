// The footer below the page body (its band, the page's row, the Play row) and the modal dialogs,
// each shown while its model flag is set.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/lobby/moderation_dialogs.h"
#include "launcher/pages/lobby/page.h"
#include "launcher/pages/mods/commit.h"
#include "launcher/pages/page_texts.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/setup_wizard.h"
#include "launcher/pages/widgets.h"
#include "launcher/platform/launcher_dialogs.h"

// Holds x, y, width and height of the Play button in screen coordinates. draw_play_row refreshes
// it when it draws the button; views without the button leave the last values in place.
float g_play_rect[4] = {0, 0, 0, 0};
// A one-shot request: draw_play_row reads it and clears it in the same frame, whether or not focus
// could be moved.
bool g_pad_focus_request = false;

namespace {

// Falls under the same rule wherever the result is used as a printf format: the translation has to
// keep the same placeholders as the English text.
const char* T(const char* s) { return launcher_i18n_text(s); }

// This program's bundled BIOS, under the name players see.
constexpr const char* kBuiltinBios = "Quenvar BIOS";

// Places the next window by its own middle (pivot 0.5, 0.5). The position applies just when the
// window appears, so a dialog is not pulled back to the centre on later frames.
void centre_next() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// Opens the popup while the flag is set; returns true while it is open. End with EndPopup.
bool flag_popup(const char* title, bool flag) {
    // OpenPopup is skipped when the popup is already up, so it is opened once rather than on each
    // frame the flag stays set. Clearing the flag does not close the popup; the caller has to call
    // CloseCurrentPopup.
    if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    centre_next();
    // On false, ImGui expects no EndPopup, which is why the callers put EndPopup inside their if
    // block.
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    return true;
}

// The wrap position is measured from the window's left edge, not from the cursor, hence the added
// cursor x. The text is drawn unformatted, so a percent sign in a BIOS path is shown as it is.
void wrapped(float width, const char* text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(T(text));
    ImGui::PopTextWrapPos();
}

// The body and buttons the two BIOS dialogs share.
void bios_dialog(LauncherModel* m, const LauncherTheme& th, bool play, float wrap) {
    wrapped(wrap, play ? "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                         "toolchain), switch to Quenvar BIOS to Play without rebuilding, or cancel and keep the current "
                         "selection."
                       : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                         "BIOS C and rebuild the game binary with your current disc and toolchain. Quenvar BIOS switches "
                         "never need this - use Use Quenvar BIOS instead.");
    ImGui::Dummy(ImVec2(0, 8));
    // The Play prompt concerns the BIOS already saved in the settings; the switch prompt concerns
    // the one still waiting to be accepted.
    const char* path = play ? m->settings.bios_path : m->bios_pending_path;
    text_colour(th, 12, bios_selection_line(path, play).c_str());
    if (path[0]) wrapped(wrap, path);
    if (m->bios_message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
        wrapped(wrap, m->bios_message);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 12));
    // Two levels of readiness: generate says that this build can rebuild at all, and can adds that
    // a disc is chosen. They are kept apart so the tooltip below can tell which one is missing.
    const bool generate = m->info && m->info->setup_mode && (m->info->prepare_disc || m->info->prepare_disc_progress);
    const bool can = generate && m->has_game_file && m->game_file[0];
    // The matching EndDisabled tests the same const value, so the pair stays balanced even when
    // the button's handler changes the model in between.
    if (!can) ImGui::BeginDisabled();
    char generate_label[64];
    std::snprintf(generate_label, sizeof generate_label, "%s%s", T("Generate & rebuild"), glyph_or("\xE2\x80\xA6", 0x2026, "..."));
    if (ImGui::Button(generate_label, ImVec2(200, 32))) {
        if (play) launcher_model_bios_play_generate(m);
        else launcher_model_bios_confirm_accept(m);
    }
    if (!can) {
        ImGui::EndDisabled();
        // A disabled item does not normally count as hovered; the flag lets the explanation show
        // on the greyed button.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", T(generate ? "Select a disc image first"
                                               : "Generate is unavailable (project/SDK not found).\nRun the game from its "
                                                 "source tree to rebuild it."));
    }
    ImGui::SameLine();
    char use[64];
    std::snprintf(use, sizeof use, "%s %s", T("Use"), kBuiltinBios);
    if (ImGui::Button(use, ImVec2(150, 32))) {
        if (play) {
            launcher_model_bios_play_use_openbios(m);
        } else {
            // The pending choice is dropped first, then the new path is requested, so the request
            // does not meet a confirmation that is still open.
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) {
        if (play) launcher_model_bios_play_cancel(m);
        else launcher_model_bios_confirm_cancel(m);
    }
}

void draw_dialogs(LauncherModel* m, const LauncherTheme& th) {
    // While a launch commit is running no dialog is drawn. The model flags are left as they are,
    // so a waiting dialog can still come up afterwards.
    if (launch_commit_busy()) return;
    if (flag_popup("Switch BIOS?", m->bios_confirm_open)) {
        bios_dialog(m, th, false, 420);
        // The buttons in bios_dialog change just the model, so the flag is read again after the
        // body. If a button cleared it, the popup closes in this same frame.
        if (!m->bios_confirm_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (flag_popup("BIOS not ready to Play", m->bios_play_prompt_open)) {
        bios_dialog(m, th, true, 440);
        if (!m->bios_play_prompt_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    draw_setup_wizard_modal(m, th);
    draw_picker_modal(m, th);
    if (flag_popup("Skip the launcher on boot?", m->skip_confirm_pending)) {
        ImGui::TextWrapped("%s", T("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or "
                                   "set \"SkipLauncher = 0\" in config.ini to bring it back."));
        ImGui::Spacing();
        if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
            launcher_model_skip_cancel(m);
            // Closing is explicit here because flag_popup opens a popup from its flag but does not
            // close it when the flag drops.
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(T("Skip on Boot"), ImVec2(140, 0))) {
            launcher_model_skip_confirm(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    draw_player_menu_dialogs(m, th);
    if (flag_popup("Restore default settings?", m->restore_defaults_pending)) {
        ImGui::TextWrapped("%s", T("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and "
                                   "save states are not changed."));
        ImGui::Spacing();
        if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
            launcher_model_cancel_restore_defaults(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 0))) {
            launcher_model_restore_defaults(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Turns a press into a launch by the first route that applies: the BIOS prompt, the launch commit
// object, the mod provider's own commit, or a plain launch. The launch itself is requested by
// setting m->action; on a route that fails the action keeps its value and the launcher stays up.
void press_play(LauncherModel* m) {
    // The Play button is left enabled in this state on purpose, so that the press arrives here and
    // opens the prompt.
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    const TessorLauncherCModProvider* provider = m->info ? m->info->mod_provider : nullptr;
    const bool resume = m->info && m->info->resume_mode;
    if (s_launch_commit) {
        const int r = s_launch_commit->launch(provider, resume, launcher_model_effective_rom_path(m));
        // Result 3 copies an error into the mod status and moves to view 4, the Mods page. Result
        // 1 clears the status and plays. Other results change nothing here.
        if (r == 3) {
            copy_str(m->mod_status, sizeof m->mod_status,
                     s_launch_commit->message[0] ? s_launch_commit->message : s_launch_commit->job.error);
            launcher_model_set_view(m, 4);
        } else if (r == 1) {
            m->mod_status[0] = 0;
            m->action = LAUNCHER_ACTION_PLAY;
        }
        return;
    }
    // Used when there is no launch commit object. A refused commit leaves its error text in the
    // mod status instead of launching.
    if (provider && provider->commit) {
        if (provider->commit(provider->user, launcher_model_effective_rom_path(m))) m->action = LAUNCHER_ACTION_PLAY;
        else mod_error_text(provider, m->mod_status, sizeof m->mod_status);
        return;
    }
    m->action = LAUNCHER_ACTION_PLAY;
}

// Picks the first unmet condition, in the order tested, so the player gets one step at a time. The
// text lives in a static buffer: it holds until the next call, and the caller must not keep or
// free it.
const char* play_tooltip(const LauncherModel* m) {
    static char text[128];
    // A null or empty media word falls back to "ROM".
    const char* word = m->info && m->info->media_word && m->info->media_word[0] ? m->info->media_word : "ROM";
    if (m->info && m->info->bios_name && launcher_model_bios_missing(m)) {
        std::snprintf(text, sizeof text, T("Select the %s first"), m->info->bios_name);
    } else if (m->info && m->info->bios_selectable && m->bios_unusable) {
        std::snprintf(text, sizeof text, "%s", T("Select a valid BIOS first (or use the Quenvar BIOS)."));
    } else if (!m->has_game_file || std::strcmp(m->size_text, "--") == 0) {
        // A size text of "--" counts as having no usable file, even when has_game_file is set.
        std::snprintf(text, sizeof text, T("Select a valid %s first"), word);
    } else if (m->profile && m->profile->verifies_discs && !launcher_model_rom_verified(m)) {
        std::snprintf(text, sizeof text, T("Select a verified %s first"), word);
    } else if (m->job_running) {
        std::snprintf(text, sizeof text, "%s", T("Wait for the current setup job to finish"));
    } else {
        std::snprintf(text, sizeof text, T("Select a valid %s first"), word);
    }
    return text;
}

}  // namespace

void draw_play_row(LauncherModel* m, const LauncherTheme&, float x, float y, float w) {
    const float right = x + w;
    const bool resume = m->info && m->info->resume_mode;
    const bool pad_request = g_pad_focus_request;
    g_pad_focus_request = false;  // a request is for this frame only, taken or not
    // Focus moves just when nobody is typing, no widget is held and no popup is open at any level.
    // Backspace counts on its first press, without key repeat. SetKeyboardFocusHere aims at the
    // next widget submitted, so nothing should be drawn between it and this row's buttons.
    if (!ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        (pad_request || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false)))
        ImGui::SetKeyboardFocusHere();
    if (resume) {
        // Counts back from the right edge: the Play button's 210, this button's 170 and a gap of
        // 12. With right at 1000 it spans 608 to 778, and Play starts at 790.
        ImGui::SetCursorScreenPos(ImVec2(right - 210 - 170 - 12, y));
        if (ImGui::Button(T("QUIT GAME"), ImVec2(170, 46))) m->action = LAUNCHER_ACTION_QUIT;
    }
    // View 8 has no Play button, but when resuming it still gets QUIT GAME, so this return must
    // stay below that block.
    if (m->view == 8) return;
    ImGui::SetCursorScreenPos(ImVec2(right - 210, y));
    // A launch held up by the BIOS counts as enabled, since press_play answers it with a prompt
    // rather than a launch.
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    g_play_rect[0] = right - 210;
    g_play_rect[1] = y;
    g_play_rect[2] = 210;
    g_play_rect[3] = 46;
    if (ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
    if (neon_cta("##play", resume ? "RESUME" : "PLAY", ImVec2(210, 46), enabled, true)) press_play(m);
    if (!enabled) {
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", play_tooltip(m));
        // The disabled button reports no press, so the raw mouse click is tested over it. In setup
        // mode that click opens the setup wizard.
        if (m->info && m->info->setup_mode && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
            ImGui::IsMouseClicked(0))
            m->setup_wizard_open = 1;
    }
}

void draw_footer_and_dialogs(LauncherModel* m, const LauncherTheme& th) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), theme_u32(th, 6, 0.2f),
                                                        theme_u32(th, 10, 0.7f), theme_u32(th, 10, 0.7f),
                                                        theme_u32(th, 6, 0.2f));
    // Skips the 1.5 pixel band and a gap of 22.25 to reach the top of the row, which is 46 high
    // like the Play button.
    const float y = p.y + 1.5f + 22.25f;
    if (m->view == 0) {
        // Centres the checkbox in the 46 high row: a frame height of 22 gives an offset of 12.
        ImGui::SetCursorScreenPos(ImVec2(p.x, y + (46 - ImGui::GetFrameHeight()) / 2));
        // The checkbox edits a local copy. The model is merely asked for the change, so the next
        // frame shows whatever value the settings then hold.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(T("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        // Centres the 34 high button in the row: (46 - 34) / 2 = 6.
        ImGui::SetCursorScreenPos(ImVec2(p.x, y + 6));
        if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }
    // View 7 brings its own footer row, and view 3 gets neither that nor the Play row. The dialogs
    // below are drawn for either.
    if (m->view == 7) draw_lobby_footer(m, th, p.x, y, w);
    if (m->view != 3 && m->view != 7) draw_play_row(m, th, p.x, y, w);
    draw_dialogs(m, th);
}
