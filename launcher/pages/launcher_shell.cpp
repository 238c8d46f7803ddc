// The launcher's page shell: Dear ImGui over the launcher window for one opening, from the first
// frame to play, quit or relaunch. It also runs the mod commit job and the scripted test driver.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/reports/fatal_halt.h"
#include "launcher/bindings/launcher_binds.h"
#include "launcher/launcher_entry.h"
#include "launcher/pages/capture.h"
#include "launcher/pages/emoji.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/mods/commit.h"
#include "launcher/pages/widgets.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/platform/launcher_script.h"
#include "launcher/setup/launcher_jobs.h"
#include "netplay/lan/moderation.h"

// Runs one opening of the launcher window: it creates the ImGui context, loads textures and fonts,
// loops over frames and tears all of it down before returning the model's action. Each frame
// settles quit requests and a finished commit job first, then handles events, rebuilds fonts if
// needed, polls pads, draws the pages or a waiting window, and presents. While a commit job runs,
// the pages and pad polling pause and a close request is only noted, to be honoured once the job
// has been joined. The globals here are filled by the loop and read by the pages, on the main
// thread. Font rebuilds must stay between events and ImGui::NewFrame, because ImGui locks the
// atlas during a frame.
const LauncherTheme* g_th = nullptr;
// Filled by load_textures for one opening and released through the list it returns. Some depend on
// the profile or the game information, so a page must allow for one that was not loaded.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_about_image, g_wordmark, g_tpak, g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
LauncherTexture g_cart[5];
LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS];
int32_t g_pad_count = 0;
int64_t g_font_builds = 0;
void (*g_launcher_frame_hook)(LauncherPlatform*, LauncherModel*, int) = nullptr;

namespace {

// Set by the first pad button press of an opening; until then gamepad navigation stays off.
bool s_pad_nav_armed = false;

// Pairs of first and last code, ended by 0. ImGui keeps the pointer and reads the ranges when the
// atlas is built, so these arrays must outlive apply_scale's calls that add fonts.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// Tests by opening the file. ImGui's own font loader asserts on a missing file, so apply_scale
// asks here first.
bool readable(const std::string& path) {
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// Expects forward slashes, so pass the text through slashes() first. "/a" and "C:/a" count as
// absolute; "C:a" does not.
bool is_absolute(const std::string& s) {
    if (!s.empty() && s[0] == '/') return true;
    return s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':' && s[2] == '/';
}

std::string slashes(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

struct Fonts {
    std::string main, japanese, symbols, emoji;
};

ImFontConfig font_config() {
    ImFontConfig c;
    c.OversampleH = c.OversampleV = 2;
    return c;
}

// This ImGui has no rasterizer density: the glyphs are rasterised at the display scale and drawn
// back at 1/scale, so layout stays in points and text stays sharp.
void apply_scale(const LauncherTheme& theme, float scale, const Fonts& f) {
    ImGuiIO& io = ImGui::GetIO();
    // Drops every font, so the main font, the merged ones and the emoji glyphs all have to be
    // added again below.
    io.Fonts->Clear();
    // With font size 16 and scale 2 the glyphs are rasterised at 32 pixels and FontGlobalScale
    // becomes 0.5, which lays them out at 16 again. A scale of 0 or less counts as 1.
    const float d = scale > 0 ? scale : 1.0f, S = theme.font_size;
    ImFontConfig cfg = font_config();
    ImFont* main = nullptr;
    if (!f.main.empty() && readable(f.main)) main = io.Fonts->AddFontFromFileTTF(f.main.c_str(), S * d, &cfg, kRanges);
    // The merges need a font to merge into, so a missing or unreadable main font is replaced by
    // ImGui's built-in one.
    if (!main) {
        ImFontConfig def = font_config();
        def.SizePixels = S * d;
        main = io.Fonts->AddFontDefault(&def);
    }
    // MergeMode adds the glyphs to the font added before, so the main font has to come first. A
    // code already supplied by an earlier font keeps that glyph, and an unreadable file just
    // leaves its glyphs out.
    auto merge = [&](const std::string& path, const ImWchar* ranges, bool snap) {
        if (!readable(path)) return;
        ImFontConfig m = font_config();
        m.MergeMode = true;
        m.PixelSnapH = snap;
        io.Fonts->AddFontFromFileTTF(path.c_str(), S * d, &m, ranges);
    };
    merge(f.japanese, io.Fonts->GetGlyphRangesJapanese(), false);
    merge(f.symbols, kSymbolRanges, true);
    // The sprites are registered before Build so that the atlas reserves room for them, and their
    // pixels are copied after it, when their places are known. Both must precede the texture
    // upload below.
    emoji_register_sprites(io.Fonts, main, S * d, d);
    io.Fonts->Build();
    emoji_copy_sprites(io.Fonts);
    io.FontGlobalScale = 1.0f / d;
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        std::fprintf(stderr, "[tui] color emoji backend: %s; flags: %s\n", tessor_emoji_backend_name(),
                     tessor_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    // The texture on the GPU still holds the old atlas; it is replaced here so that the new glyph
    // coordinates match it.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    ++g_font_builds;

    // Built from a fresh style and assigned whole at the end, so repeated calls do not pile up
    // changes. The sizes are in points and are not multiplied by the scale.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(theme.edge, theme.edge);
    style.WindowRounding = style.ChildRounding = theme.window_corner;
    style.FrameRounding = style.GrabRounding = theme.corner;
    style.FramePadding = style.ItemSpacing = ImVec2(theme.inset, theme.spacing);
    style.ChildBorderSize = style.FrameBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme_vec(theme, 11);
    c[ImGuiCol_TextDisabled] = theme_vec(theme, 12);
    c[ImGuiCol_WindowBg] = theme_vec(theme, 0);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = theme_vec(theme, 2);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = theme_vec(theme, 6);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_vec(theme, 4);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
        c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = theme_vec(theme, 5);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = theme_vec(theme, 7);
    c[ImGuiCol_NavHighlight] = theme_vec(theme, 15);
    ImGui::GetStyle() = style;
}

// Byte 16 of the 18-byte TGA header is the pixel depth. A 32-bit image brings its own alpha and is
// loaded as it is; any other depth, or a file too short for the header, goes to the colour-key
// loader.
void load_pad_image(const LauncherModel* model) {
    (void)model;
    const std::string path = asset("assets/img/pad.tga");
    unsigned char header[18];
    size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    g_pad = got == 18 && header[16] == 32 ? launcher_texture_load(path.c_str())
                                          : launcher_texture_load_colorkey(path.c_str(), 24);
}

// Returns the addresses of the globals it filled, so that the caller can free them after the loop.
// Needs a current GL context. A texture loaded here in future must also be added to the list.
std::vector<LauncherTexture*> load_textures(const LauncherModel* model) {
    std::vector<LauncherTexture*> loaded;
    auto load = [&](LauncherTexture& t, const std::string& rel) {
        t = launcher_texture_load(asset(rel.c_str()).c_str());
        loaded.push_back(&t);
    };
    load(g_boxart, "assets/img/boxart.tga");
    load_pad_image(model);
    loaded.push_back(&g_pad);
    const bool psx = model->profile && std::strcmp(model->profile->key, "psx") == 0;
    if (psx) {
        load(g_pad_analog, "assets/img/pad_analog.tga");
        load(g_pad_digital, "assets/img/pad_digital.tga");
        load(g_brand, "assets/img/brand_psx.tga");
    } else {
        load(g_brand, "assets/img/brand_mark.tga");
    }
    load(g_verdict_ok, "assets/img/verdict_ok.tga");
    load(g_verdict_warn, "assets/img/verdict_warn.tga");
    load(g_verdict_bad, "assets/img/verdict_bad.tga");
    load(g_verdict_none, "assets/img/verdict_none.tga");
    load(g_memcard, "assets/img/memcard.tga");
    if (model->info && model->info->about_image && model->info->about_image[0]) load(g_about_image, model->info->about_image);
    if (model->info && model->info->tpak_offered) {
        load(g_tpak, "assets/img/tpak_empty.tga");
        static const char* const kCarts[5] = {"cart_empty", "cart_red", "cart_blue", "cart_yellow", "cart_green"};
        // Index 1, for example, loads assets/img/cart_red.tga, so the order of kCarts fixes what
        // each g_cart slot shows.
        for (int i = 0; i < 5; ++i) load(g_cart[i], std::string("assets/img/") + kCarts[i] + ".tga");
    }
    return loaded;
}

// Mouse input is taken from the events, not from SDL's pointer state, so scripted clicks on a
// hidden window land; a press and its release queued in one frame are spread over two.
struct MouseFeed {
    // ImGui reads -FLT_MAX as no mouse position, so nothing is hovered before the first mouse
    // event.
    float x = -FLT_MAX, y = -FLT_MAX;
    struct Button {
        int index;
        bool down;
    };
    std::vector<Button> queue;
    float wheel = 0;

    // Returns true for the mouse events it consumes, which the loop then keeps from the SDL
    // backend. Buttons beyond the third are consumed too but not queued; they still update the
    // position.
    bool take(const SDL_Event& e) {
        switch (e.type) {
        case SDL_MOUSEMOTION:
            x = float(e.motion.x);
            y = float(e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            x = float(e.button.x);
            y = float(e.button.y);
            // SDL numbers the buttons left, middle, right from 1, while ImGui uses 0 for left, 1
            // for right and 2 for middle.
            if (e.button.button >= 1 && e.button.button <= 3)
                queue.push_back({e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2,
                                 e.type == SDL_MOUSEBUTTONDOWN});
            return true;
        case SDL_MOUSEWHEEL: wheel += float(e.wheel.y); return true;
        default: return false;
        }
    }

    // Call it after the SDL backend's new frame and before ImGui::NewFrame, so that these values
    // are the ones ImGui reads.
    void apply(ImGuiIO& io) {
        io.MousePos = ImVec2(x, y);
        bool touched[3] = {false, false, false};
        size_t used = 0;
        for (; used < queue.size(); ++used) {
            // Stops at the second change of the same button, so ImGui sees each state for a frame.
            // With left down, right down, left up queued, this frame applies the first two and the
            // next frame the release; stopping instead of skipping keeps the order.
            if (touched[queue[used].index]) break;
            touched[queue[used].index] = true;
            io.MouseDown[queue[used].index] = queue[used].down;
        }
        queue.erase(queue.begin(), queue.begin() + long(used));
        // The wheel is a movement since the last frame, so it is cleared once handed over, while
        // the position stays.
        io.MouseWheel = wheel;
        wheel = 0;
    }
};

// Brings event coordinates into the logical units the layout uses: with a factor of 2, x 300
// becomes 150. The factor must not be zero, which the caller checks.
void scale_mouse(SDL_Event& e, float f) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
        e.motion.x = int(float(e.motion.x) / f);
        e.motion.y = int(float(e.motion.y) / f);
        e.motion.xrel = int(float(e.motion.xrel) / f);
        e.motion.yrel = int(float(e.motion.yrel) / f);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.button.x = int(float(e.button.x) / f);
        e.button.y = int(float(e.button.y) / f);
        break;
    default: break;
    }
}

// Stands in for the whole UI while the commit job runs. It has no buttons; closing only changes
// the text, since the job is left to finish.
void draw_preparing(bool closing) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_vec(*g_th, 0));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
    indeterminate_bar(ImVec2(-1, 12));
    ImGui::TextWrapped("%s", launcher_i18n_text(closing ? "Closing when preparation finishes."
                                                        : "Checking and preparing your selected content. Please wait."));
    ImGui::End();
    ImGui::PopStyleColor();
}

// The mods committed on the main thread; a failure leaves its text in the mods page's status.
bool resume_commit(const TessorLauncherCModProvider* provider, LauncherModel* model) {
    bool ok = false;
    try {
        ok = provider->commit(provider->user, launcher_model_effective_rom_path(model)) != 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) mod_error_text(provider, model->mod_status, sizeof model->mod_status);
    else model->mod_status[0] = 0;
    return ok;
}

void set_mod_status(LauncherModel* m, const char* text) { copy_str(m->mod_status, sizeof m->mod_status, text); }

}  // namespace

std::string asset_under(const char* base_text, const char* relative) {
    // Slashes are unified before the test, so "C:\\img" is recognised as absolute. A relative
    // "a.tga" under "/opt/app" gives "/opt/app/a.tga"; an empty relative text returns the base
    // with no slash added.
    const std::string rel = slashes(relative);
    if (is_absolute(rel)) return rel;
    std::string base = slashes(base_text);
    if (!base.empty() && !rel.empty() && base.back() != '/') base += '/';
    return base + rel;
}

std::string asset(const char* relative) {
    // SDL allocates this string and the caller must release it with SDL_free, so it is copied into
    // the path first. It can be null, in which case the path stays relative.
    char* base = SDL_GetBasePath();
    const std::string path = asset_under(base ? base : "", relative);
    SDL_free(base);
    return path;
}

extern "C" const char* launcher_backend_name(void) { return "Dear ImGui"; }

extern "C" int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    if (!platform || !model || !theme) return LAUNCHER_ACTION_QUIT;
    LaunchCommitState commit;
    // Publishes a pointer to a local object; it has to be cleared before this function returns.
    s_launch_commit = &commit;
    launcher_boot_timing_mark("tui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Stops ImGui from reading or writing an ini file with window positions.
    io.IniFilename = nullptr;
    // The flag is static and would otherwise carry over from an earlier opening in the same
    // process.
    s_pad_nav_armed = false;
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("tui:imgui_gl_ready");
    std::vector<LauncherTexture*> textures = load_textures(model);
    if (!tessor_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[tui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    {
        // The moderation list sits beside the launcher's assets.
        std::string base = asset("");
        // "/opt/app/" is passed on as "/opt/app"; the size test keeps a lone "/" intact.
        if (base.size() > 1 && base.back() == '/') base.pop_back();
        tessor_moderation_load(base.c_str());
    }
    launcher_boot_timing_mark("tui:textures_loaded");
    const Fonts fonts{asset("assets/fonts/LatoLatin-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
                      asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset("assets/fonts/OpenMoji-black-glyf.ttf")};
    launcher_debug_init();
    long smoke = 0;
    // Unset, empty or non-numeric text leaves 0, which means no frame limit.
    if (const char* v = std::getenv("VKT_SMOKE_FRAMES"); v && v[0]) smoke = std::strtol(v, nullptr, 10);
    const TessorLauncherCModProvider* provider = model->info ? model->info->mod_provider : nullptr;
    const bool resume = model->info && model->info->resume_mode;
    // No real display scale is 0, so the first frame builds the fonts.
    float built_scale = 0;
    bool presented = false;
    MouseFeed mouse;
    LauncherModCommitJob& job = commit.job;
    bool forced_quit = false;  // the smoke-frame limit: ends whatever the commit says
    for (long frame = 0;; ++frame) {
        // Taken before the job is joined below, so it tells whether a job was running when the
        // frame began. The join branch settles quit and launch for that case itself.
        const bool busy = job.running;
        // Closing a launcher opened over a running game resumes it, but only with the mods
        // committed: a failed commit keeps the launcher open on the mods page with the error.
        if (!busy && !model->action && platform->quit_requested && resume && !forced_quit && provider && provider->commit) {
            if (resume_commit(provider, model)) {
                model->action = LAUNCHER_ACTION_PLAY;
            } else {
                // Withdraws the close request, or the test below would end the loop despite the
                // failed commit.
                platform->quit_requested = 0;
                launcher_model_set_view(model, 4);
            }
        }
        // A stop signal closes the window as its close button does, so the program ends at once.
        if (psx_stop_requested() && !platform->quit_requested) {
            if (job.running) commit.close_requested = true;
            else platform->quit_requested = 1;
        }
        if (!busy && (model->action || platform->quit_requested)) break;
        // Joins only after the worker has reported done, so a frame does not stall on it. The
        // result and the error text are read after the join, when the worker can no longer change
        // them.
        if (job.running && job.done.load(std::memory_order_acquire)) {
            job.thread.join();
            job.running = false;
            // A close asked for during the job wins over its result, so a successful commit then
            // doesn't start the game.
            if (commit.close_requested || platform->quit_requested) {
                platform->quit_requested = 1;
            } else if (job.ok) {
                model->mod_status[0] = 0;
                if (commit.launch_after) model->action = LAUNCHER_ACTION_PLAY;
            } else {
                set_mod_status(model, job.error);
                launcher_model_set_view(model, 4);
            }
            if (platform->quit_requested || model->action) break;
        }
        // With a limit of 3, frames 0, 1 and 2 are drawn and the loop ends at frame 3. If a job is
        // running, the limit only notes a close and the loop goes on until the job has been
        // joined.
        if (smoke > 0 && frame >= smoke) {
            if (!job.running) {
                platform->quit_requested = 1;
                forced_quit = true;
                break;
            }
            commit.close_requested = true;
        }
        if (g_launcher_frame_hook) g_launcher_frame_hook(platform, model, int(frame));
        SDL_Event e;
        // Waits up to 16 ms for the first event, which paces an idle loop yet wakes it at once on
        // input. The rest of the queue is then drained without waiting.
        bool have = SDL_WaitEventTimeout(&e, 16) != 0;
        while (have) {
            // Done before any branch, so a capture, the mouse feed and the SDL backend get the
            // same units.
            if (platform->window_factor != 1.0f && platform->window_factor > 0) scale_mouse(e, platform->window_factor);
            const bool quit = e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
            if (quit && job.running) {
                commit.close_requested = true;
            } else if (quit) {
                platform->quit_requested = 1;
            } else if (!job.running && capture_running()) {
                capture_route(model, e);  // no widget sees what a capture takes
                // ...but the pointer keeps its place and a release is not lost, so that the
                // first click after the capture is a click.
                if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONUP) mouse.take(e);
            } else {
                if (!job.running && (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN)) s_pad_nav_armed = true;
                if (!job.running && e.type == SDL_CONTROLLERBUTTONDOWN &&
                    (e.cbutton.button == SDL_CONTROLLER_BUTTON_START || e.cbutton.button == SDL_CONTROLLER_BUTTON_B))
                    g_pad_focus_request = true;
                // Mouse events go to the feed alone; passing them to the backend as well would
                // give ImGui two sources for one click.
                if (!mouse.take(e)) ImGui_ImplSDL2_ProcessEvent(&e);
            }
            have = SDL_PollEvent(&e) != 0;
        }
        launcher_platform_refresh_metrics(platform);
        // Also rebuilds when the emoji cache has changed, since new sprites become visible only as
        // glyphs of a rebuilt atlas.
        if (platform->display_scale != built_scale || emoji_atlas_dirty()) {
            apply_scale(*theme, platform->display_scale, fonts);
            built_scale = platform->display_scale;
            if (!presented) launcher_boot_timing_mark("tui:fonts_built");
        }
        if (!job.running) {
            // Polled before drawing, so the pages see this frame's pads; the binding calls use the
            // same list.
            g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, 0);
            launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
            launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
            capture_poll(model);
        }
        ImGui_ImplOpenGL3_NewFrame();
        if (!job.running && !capture_running() && s_pad_nav_armed) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        // Overrides the size the SDL backend has just set, so it must follow that call. Layout
        // runs in logical points: 1280 logical and 2560 real pixels give a framebuffer scale of 2.
        if (platform->logical_width > 0 && platform->logical_height > 0) {
            io.DisplaySize = ImVec2(float(platform->logical_width), float(platform->logical_height));
            io.DisplayFramebufferScale = ImVec2(float(platform->pixel_width) / float(platform->logical_width),
                                                float(platform->pixel_height) / float(platform->logical_height));
        }
        mouse.apply(io);
        ImGui::NewFrame();
        if (job.running) draw_preparing(commit.close_requested);
        else draw_ui(model, *theme, platform->logical_width, platform->logical_height);
        ImGui::Render();
        // Runs after the pages are drawn, so it sees this frame's edits. It holds back while an
        // item is active or a popup is open, so a half-made change does not trigger a commit.
        if (!job.running && !model->action && !platform->quit_requested && model->has_game_file && !model->job_running &&
            model->view != 3 && model->view != 7 && model->view != 8 && model->view != 9 && !ImGui::IsAnyItemActive() &&
            !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
            // Result 1 clears the mod status; 3 shows the error and opens view 4, with the job's
            // error text as fallback for an empty message. Other results leave status and view
            // alone.
            const int r = commit.prepare_if_changed(provider, resume, launcher_model_effective_rom_path(model));
            if (r == 1) {
                model->mod_status[0] = 0;
            } else if (r == 3) {
                set_mod_status(model, commit.message[0] ? commit.message : job.error);
                launcher_model_set_view(model, 4);
            }
        }
        // Started only after ImGui::Render, so the pages have finished with the model for this
        // frame. A quit raised while drawing is passed on to the commit state.
        if (job.start_pending) {
            if (platform->quit_requested) commit.close_requested = true;
            job.start();
        }
        glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // The script driver can act on the model, so during a job only its pending check runs, and
        // a hit there counts as a close request.
        if (job.running) {
            if (launcher_debug_step_pending(platform)) commit.close_requested = true;
        } else {
            launcher_debug_step(platform, model);
        }
        launcher_platform_present(platform);
        if (!presented) {
            presented = true;
            launcher_boot_timing_mark("tui:first_swap");
        }
    }
    // The loop has ended with any job joined. Textures and the OpenGL backend go while the
    // platform's GL context still exists, and both backends shut down before the ImGui context
    // they belong to.
    capture_cancel_all();
    launcher_boot_timing_mark("tui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("tui:input_closed");
    for (LauncherTexture* t : textures) launcher_texture_free(t);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    launcher_boot_timing_mark("tui:backend_closed");
    // Applies when the loop ended on a quit without an action, for example at the frame limit or
    // after a close during a job. In resume mode there is a game to return to, so the result is
    // play; otherwise it is quit.
    if (platform->quit_requested && !model->action) {
        if (resume) {
            if (provider && provider->commit) resume_commit(provider, model);
            model->action = LAUNCHER_ACTION_PLAY;
        } else {
            model->action = LAUNCHER_ACTION_QUIT;
        }
    }
    // The game must find every gamepad player's pad and profile in input.ini.
    if (model->action == LAUNCHER_ACTION_PLAY || model->action == LAUNCHER_ACTION_RELAUNCH)
        launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
    // The commit object lives on this stack frame, so the shared pointer must not outlast it.
    s_launch_commit = nullptr;
    return model->action;
}
