// The pages drawn in an ImGui context of their own (no window, no renderer): layout decisions and
// what clicks change in the model.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/themes/launcher_theme.h"
#include "../launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

int verified_disc(const char*, TessorLauncherCDiscVerify* out) {
    std::strcpy(out->serial, "SLUS-00001");
    std::strcpy(out->region, "NTSC-U");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}
int bios_needs_build(const char* path, TessorLauncherCBiosVerify* out) {
    out->ok = path[0] == 0;
    out->needs_build = path[0] != 0;
    return 1;
}

// A frame-by-frame driver of draw_ui over a model.
class Pages {
public:
    explicit Pages(float width, float height = 880) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.Fonts->AddFontDefault();
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        theme_ = launcher_theme_by_name("psx");
        g_th = &theme_;
    }
    ~Pages() { ImGui::DestroyContext(ctx_); }

    void frame(LauncherModel* m, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        draw_ui(m, theme_, int(io.DisplaySize.x), int(io.DisplaySize.y));
        ImGui::Render();
    }
    void click(LauncherModel* m, float x, float y) {
        frame(m, ImVec2(x, y));
        frame(m, ImVec2(x, y), true);
        frame(m, ImVec2(x, y), false);
    }
    void click_play(LauncherModel* m) { click(m, g_play_rect[0] + g_play_rect[2] / 2, g_play_rect[1] + g_play_rect[3] / 2); }
    static bool popup_shown(const char* title) {
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w && w->Active;
    }

private:
    ImGuiContext* ctx_;
    LauncherTheme theme_;
};

struct Game {
    ScratchCwd cwd;
    std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    TessorLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    explicit Game(const char* bios = "") {
        info.console_label = "PLAYSTATION";
        info.media_word = "Disc";
        info.bios_selectable = 1;
        info.setup_no_sidecars = 1;
        info.disc_verify = verified_disc;
        info.bios_verify = bios_needs_build;
        TessorLauncherCSettings s{};
        copy_str(s.bios_path, sizeof s.bios_path, bios);
        launcher_model_init(model.get(), &s, &info, disc.c_str());
    }
};

TEST(LauncherPagesDraw, DashboardColumnsAtTheBreak) {
    for (const auto& c : {std::pair{819.0f, 1}, std::pair{820.0f, 2}}) {
        Game g;
        Pages pages(c.first);
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        EXPECT_EQ(g_dashboard_columns, c.second) << c.first;
    }
}

TEST(LauncherPagesDraw, PlayHandsOverOrExplainsTheBios) {
    {
        Game g;  // the bundled BIOS: nothing blocks
        Pages pages(1100);
        pages.frame(g.model.get());
        ASSERT_TRUE(launcher_model_can_launch(g.model.get()));
        pages.click_play(g.model.get());
        EXPECT_EQ(g.model->action, LAUNCHER_ACTION_PLAY);
    }
    Game g("/bios/retail.bin");  // a BIOS that would need a rebuild
    Pages pages(1100);
    pages.frame(g.model.get());
    ASSERT_TRUE(launcher_model_bios_blocks_play(g.model.get()));
    ASSERT_FALSE(launcher_model_can_launch(g.model.get()));
    pages.click_play(g.model.get());  // enabled all the same, so that it can explain
    EXPECT_EQ(g.model->action, 0);
    EXPECT_TRUE(g.model->bios_play_prompt_open);
    pages.frame(g.model.get());
    EXPECT_TRUE(Pages::popup_shown("BIOS not ready to Play"));
    launcher_model_bios_play_cancel(g.model.get());
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_FALSE(Pages::popup_shown("BIOS not ready to Play"));
}

TEST(LauncherPagesDraw, SkipLauncherAsksFirst) {
    Game g;
    Pages pages(1100);
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    // The checkbox sits at the footer's left edge, level with Play.
    pages.click(g.model.get(), 24 + 10, g_play_rect[1] + g_play_rect[3] / 2);
    EXPECT_EQ(g.model->settings.skip_launcher, 0);
    EXPECT_TRUE(g.model->skip_confirm_pending);
    pages.frame(g.model.get());
    EXPECT_TRUE(Pages::popup_shown("Skip the launcher on boot?"));
}

}  // namespace
