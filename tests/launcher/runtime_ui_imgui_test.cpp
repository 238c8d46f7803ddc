// The ImGui menu renderer, driven frame by frame in an ImGui context of the test's own (no drawing
// device is needed to lay out and hit-test): window size and columns per display, the one-column
// "< Back", hover previews, the wall-time status countdown and the theme's colours.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "launcher/menu/runtime_ui_imgui.h"
#include "launcher/themes/launcher_theme.h"

namespace {

// The value callbacks find an item's slot by its distance from the start of this array, so the
// model has to pass back pointers into it, not copies. The order gives sections 0 Display, 1 Audio
// and 2 System.
const TessorRuntimeUiItem kItems[] = {
    {"a.one", "Display", "One", "Help text", TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"a.two", "Display", "Two", nullptr, TESSOR_RUNTIME_UI_RANGE, 0, 10, 1, nullptr, 0, nullptr},
    {"b.one", "Audio", "Volume", nullptr, TESSOR_RUNTIME_UI_RANGE, 0, 100, 5, nullptr, 0, nullptr},
    {"c.one", "System", "Quit", nullptr, TESSOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// Each test gets a fresh context and an open model that has not been drawn yet.
// ClosedMenuDrawsOnlyItsToast depends on that.
struct Imgui : ::testing::Test {
    ImGuiContext* ctx = nullptr;
    TessorRuntimeUi* ui = nullptr;
    // One value per entry of kItems, in the same order.
    int values[4] = {0, 5, 50, 0};

    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without this ImGui would load and save window positions in an ini file, and one run
        // could influence the next.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which has to exist before NewFrame; no
        // drawing backend is there to do it. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        TessorRuntimeUiDesc d{};
        d.items = kItems;
        d.item_count = 4;
        d.user_data = values;
        d.theme = "psx";
        // The callbacks are plain function pointers, so the lambdas capture nothing and reach the
        // values through the user pointer.
        d.get_value = [](void* u, const TessorRuntimeUiItem* it, int* out) {
            *out = static_cast<int*>(u)[it - kItems];
            return 1;
        };
        d.set_value = [](void* u, const TessorRuntimeUiItem* it, int v, int) {
            static_cast<int*>(u)[it - kItems] = v;
            return 1;
        };
        ui = tessor_runtime_ui_create(&d);
        tessor_runtime_ui_open(ui);
    }
    void TearDown() override {
        // The model goes first, while the context it was drawn in still exists.
        tessor_runtime_ui_destroy(ui);
        ImGui::DestroyContext(ctx);
    }
    // Runs one complete ImGui frame. The inputs are set before NewFrame, which is where ImGui
    // reads them. A mouse at -FLT_MAX counts as no mouse at all, so nothing is hovered by default.
    void frame(float w, float h, float dt = 1.0f / 60.0f, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = dt;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        tessor_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    // Looks for a vertex with exactly this packed colour. It tells that the colour was used, not
    // where.
    static bool uses(const ImDrawList* list, ImU32 colour) {
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == colour) return true;
        return false;
    }
    // ImGui builds a child window's name from its parent's name and an id, hence the substring
    // search. Windows stay in the list after they stop being drawn; Active leaves out those that
    // the last frame did not submit. Returns null when nothing matches.
    static ImGuiWindow* child(const char* id) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find(id) != std::string::npos) return w;
        return nullptr;
    }
};

TEST_F(Imgui, WindowAndColumnsPerDisplay) {
    struct Case {
        float w, h;
        float win_w, win_h;
        // The window is the display less 48 each way, its width stopping at 780: 600x500 gives
        // 552x452, while 1280 - 48 = 1232 is held at 780. A window 592 wide gets two columns, one
        // 552 wide gets a single column.
        bool two_columns;
    } cases[] = {{1280, 720, 780, 672, true}, {600, 500, 552, 452, false}, {640, 480, 592, 432, true}};
    for (const Case& c : cases) {
        // The same context serves all three displays, so a second frame lets ImGui settle the
        // layout after the change before anything is measured.
        frame(c.w, c.h);
        frame(c.w, c.h);
        ImGuiWindow* win = ImGui::FindWindowByName("##tessor-runtime-ui");
        ASSERT_NE(win, nullptr);
        EXPECT_FLOAT_EQ(win->Size.x, c.win_w) << c.w;
        EXPECT_FLOAT_EQ(win->Size.y, c.win_h) << c.w;
        EXPECT_FLOAT_EQ(win->Pos.x, (c.w - c.win_w) / 2) << "centred";
        ImGuiWindow* sections = child("##sections");
        EXPECT_EQ(sections != nullptr, c.two_columns) << c.w;
        EXPECT_EQ(child("##content") != nullptr, !c.two_columns) << c.w;
        // The section column exists in the two-column layout only.
        if (sections) {
            EXPECT_FLOAT_EQ(sections->Size.x, 190.0f);
        }
    }
}

TEST_F(Imgui, OneColumnPageHasABackButton) {
    // Opens Audio before the first frame, so the single column shows that page and not the section
    // list.
    tessor_runtime_ui_enter_section(ui, 1);
    frame(600, 500);
    frame(600, 500);
    ImGuiWindow* content = child("##content");
    ASSERT_NE(content, nullptr);
    // "< Back" is the page's first widget, at the child's top left.
    const ImVec2 at(content->Pos.x + 4, content->Pos.y + 4);
    // ImGui buttons fire on release, so a click takes two frames: pressed at this spot, then
    // released there. The two frames before it give ImGui a laid-out window to hit-test against.
    frame(600, 500, 1.0f / 60, at, true);
    frame(600, 500, 1.0f / 60, at, false);
    EXPECT_EQ(ui->in_section, 0) << "back to the section list";
    EXPECT_EQ(ui->section, 1u) << "at the section it left";
}

TEST_F(Imgui, HoveringASectionPreviewsItWithoutEntering) {
    frame(1280, 720);
    frame(1280, 720);
    ImGuiWindow* sections = child("##sections");
    ASSERT_NE(sections, nullptr);
    // Rows are 44 high with 8 between them, so the third starts 104 below the column's top and
    // ends at 148; 114 is inside it.
    const ImVec2 third(sections->Pos.x + 20, sections->Pos.y + 2 * (44 + 8) + 10);
    // Drawn twice so that the hover is tested against a settled layout.
    frame(1280, 720, 1.0f / 60, third);
    frame(1280, 720, 1.0f / 60, third);
    EXPECT_EQ(ui->section, 2u);
    EXPECT_EQ(ui->in_section, 0);
    // Up moves from section 2 to 1. Had hovering entered the section, the key would have moved the
    // row cursor instead.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_UP, 1, 0);
    EXPECT_EQ(ui->section, 1u) << "the keys go on in the section list";
}

TEST_F(Imgui, StatusIsGoneAfterThreeSecondsAtAnyFrameRate) {
    // The model counts 180 frames, but the renderer has to take them off by elapsed time: three
    // seconds are 90 draws at 30 fps and 3000 at 1000 fps.
    for (float fps : {30.0f, 60.0f, 144.0f, 240.0f, 1000.0f}) {
        tessor_runtime_ui_set_status(ui, "Press again to quit");  // 180 frames
        const int frames = int(std::ceil(3.0f * fps));
        // Stops about a tenth of a second early: at 144 fps, 432 - 14 = 418 frames, or roughly 2.9
        // s.
        for (int i = 0; i < frames - int(fps / 10); ++i) frame(1280, 720, 1.0f / fps);
        EXPECT_NE(ui->status_frames, 0u) << fps << " fps: still shown at 2.9 s";
        // The <= adds one frame beyond the three seconds, which absorbs the rounding in the summed
        // 1 / fps steps.
        for (int i = 0; i <= int(fps / 10); ++i) frame(1280, 720, 1.0f / fps);
        EXPECT_EQ(ui->status_frames, 0u) << fps << " fps";
    }
}

TEST_F(Imgui, PanelUsesThePsxColours) {
    frame(1280, 720);
    const LauncherTheme th = launcher_theme_by_name("psx");
    ImGuiWindow* win = ImGui::FindWindowByName("##tessor-runtime-ui");
    ASSERT_NE(win, nullptr);
    // ImGui's own conversion is used for the expected colours so that they round as the drawn ones
    // do. 0.98 is the window's default opacity.
    const ImU32 bg = ImGui::ColorConvertFloat4ToU32(ImVec4(th.bg.r, th.bg.g, th.bg.b, 0.98f));
    EXPECT_TRUE(uses(win->DrawList, bg)) << "window background";
    const ImU32 title = ImGui::ColorConvertFloat4ToU32(ImVec4(th.accent_text.r, th.accent_text.g, th.accent_text.b, 1));
    EXPECT_TRUE(uses(win->DrawList, title)) << "title in the accent text colour";
    ImGuiWindow* sections = child("##sections");
    ASSERT_NE(sections, nullptr);
    const ImU32 panel = ImGui::ColorConvertFloat4ToU32(ImVec4(th.panel.r, th.panel.g, th.panel.b, 0.96f));
    // This ImGui draws a child's background into its parent's list.
    EXPECT_TRUE(uses(win->DrawList, panel) || uses(sections->DrawList, panel)) << "section column";
    // Unlike the colours above, this one takes its alpha from the theme.
    const ImU32 selected = ImGui::ColorConvertFloat4ToU32(
        ImVec4(th.button_hover.r, th.button_hover.g, th.button_hover.b, th.button_hover.a));
    EXPECT_TRUE(uses(sections->DrawList, selected)) << "the selected section's row";
    const ImDrawList* back = ImGui::GetBackgroundDrawList();
    // Guards the access to the first vertex below, which belongs to the backdrop since it is drawn
    // first.
    ASSERT_GT(back->VtxBuffer.Size, 0);
    EXPECT_EQ(back->VtxBuffer[0].col, IM_COL32(0, 0, 0, 150)) << "the default backdrop";
    // A default-constructed style gives the untouched value; the menu must undo its style changes
    // before it returns, or they would leak into other windows.
    EXPECT_EQ(ImGui::GetStyle().WindowRounding, ImGuiStyle().WindowRounding) << "style restored";
}

TEST_F(Imgui, ClosedMenuDrawsOnlyItsToast) {
    tessor_runtime_ui_close(ui);
    frame(1280, 720);
    // FindWindowByName also finds windows that are no longer drawn, so null here means that the
    // panel was never submitted in this context.
    EXPECT_EQ(ImGui::FindWindowByName("##tessor-runtime-ui"), nullptr);
    tessor_runtime_ui_set_toast(ui, "Saved", "Slot 1");
    frame(1280, 720);
    ImGuiWindow* toast = ImGui::FindWindowByName("##tessor-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    // Finding the window is not enough for the same reason; Active shows that the last frame drew
    // it.
    EXPECT_TRUE(toast->Active);
}

}  // namespace
