// The automatic UI pre-pass: an ordering table in guest RAM is read before its walk, its front layer's
// elements grouped and anchored, and the elements squashed about their anchors when the list executes
// through GP0; a changed node drops the pre-pass, a list that loops is abandoned.
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/hud/ui_prepass.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kEnd = 0x00FFFFFFu;
// A link into the mods' GPU DMA memory (its first word), as a mod's packet writes it.
constexpr uint32_t kModLink = 0x800000u;

// A flat variable-size rectangle (GP0 60h) of w x h at (x, y).
std::vector<uint32_t> rect(int x, int y, int w, int h, uint32_t colour = 0xFFFFFF) {
    return {0x60000000u | colour, uint32_t(y) << 16 | uint32_t(x & 0xFFFF), uint32_t(h) << 16 | uint32_t(w)};
}

class WsUiPrepass : public WsEngine {
protected:
    struct Node {
        uint32_t address;
        std::vector<uint32_t> words;
    };
    std::vector<Node> list;

    void SetUp() override {
        WsEngine::SetUp();
        std::memset(g_psx_ram, 0, 0x200000);
        widened(16, 9, 1);  // squash 3/4
        gpu_ws_set_auto_ui_squash(1);
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_auto_ui_in_place(0);
        gpu_ws_prepass_linked_list(0x100000);  // an empty result for the next test
    }
    // Nodes laid out from 0x80100000 one after the other, each linked to the next, the last ending the list.
    uint32_t build() {
        uint32_t a = 0x100000;
        for (Node& n : list) {
            n.address = a;
            a += 4 + 4 * uint32_t(n.words.size()) + 16;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const Node& n = list[i];
            const uint32_t next = i + 1 < list.size() ? list[i + 1].address : kEnd;
            const uint32_t header = uint32_t(n.words.size()) << 24 | next;
            std::memcpy(g_psx_ram + n.address, &header, 4);
            if (!n.words.empty()) std::memcpy(g_psx_ram + n.address + 4, n.words.data(), 4 * n.words.size());
        }
        return 0x80000000u | list.front().address;
    }
    void node(std::vector<uint32_t> words) { list.push_back(Node{0, std::move(words)}); }
    // The list's commands through GP0 as the DMA walk feeds them, each with its guest address.
    void execute() {
        gpu_ws_begin_linked_list();
        for (const Node& n : list) {
            const uint32_t header = *reinterpret_cast<const uint32_t*>(g_psx_ram + n.address);
            gpu_ws_validate_linked_list_header(n.address, header);
            gpu_ws_validate_linked_list_node(n.address, uint32_t(n.words.size()));
            gpu_set_gp0_linked_list_node(n.address, uint32_t(n.words.size()));
            for (size_t i = 0; i < n.words.size(); ++i) {
                gpu_set_gp0_source(n.address + 4 + 4 * uint32_t(i));
                uint32_t w = 0;
                std::memcpy(&w, g_psx_ram + n.address + 4 + 4 * i, 4);
                gpu_write_gp0(w);
            }
        }
        gpu_set_gp0_source(0xFFFFFFFFu);
        gpu_ws_end_linked_list();
    }
    // Columns of row y holding the rectangles' colour.
    static std::vector<int> lit(int y) {
        std::vector<int> xs;
        const uint16_t* v = gpu_get_vram();
        for (int x = 0; x < 400; ++x)
            if (v[y * 1024 + x] == 0x7FFF) xs.push_back(x);
        return xs;
    }
    void screen_setup() {
        for (uint32_t w : {0xE3000000u, 0xE4000000u | (239u << 10) | 399u, 0xE5000000u}) gpu_write_gp0(w);
    }
};

TEST_F(WsUiPrepass, FrontLayerIsGroupedAnchoredAndSquashed) {
    node({0x28204060u, 0x00000000u, 0x00000140u, 0x00F00000u, 0x00F00140u});  // rank 0: a backdrop quad
    node({});                                                              // rank 1
    std::vector<uint32_t> hud = rect(8, 10, 32, 8);
    for (uint32_t w : rect(60, 10, 20, 8)) hud.push_back(w);  // 20 from the first: the same health bar
    for (uint32_t w : rect(280, 40, 32, 8)) hud.push_back(w);
    node(hud);
    const uint32_t start = build();
    gpu_ws_prepass_linked_list(start);
    ASSERT_EQ(ws_ui_prepass_item_count(), 3);
    EXPECT_EQ(ws_ui_prepass_rank(), 1);
    WsUiItemView a{}, b{}, c{};
    ASSERT_TRUE(ws_ui_prepass_item(0, &a) && ws_ui_prepass_item(1, &b) && ws_ui_prepass_item(2, &c));
    EXPECT_EQ(a.anchor, 0);
    EXPECT_EQ(b.anchor, 0);
    EXPECT_EQ(a.root, b.root) << "one group";
    EXPECT_EQ(c.anchor, 320);
    EXPECT_EQ(a.y_anchor, 10) << "a group in the upper half anchors at its top";

    screen_setup();
    execute();
    // x 8 w 32 about 0 gives 6 and 24; x 280 w 32 about 320 gives 290 and 24.
    const std::vector<int> top = lit(12), lower = lit(42);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front(), 6);
    EXPECT_EQ(top[23], 29);
    ASSERT_EQ(lower.size(), 24u);
    EXPECT_EQ(lower.front(), 290);
}

TEST_F(WsUiPrepass, ANodeRewrittenAfterThePrePassDropsIt) {
    node({});
    node(rect(8, 10, 32, 8));
    const uint32_t start = build();
    gpu_ws_prepass_linked_list(start);
    ASSERT_EQ(ws_ui_prepass_item_count(), 1);
    const uint32_t moved = 12u << 16 | 8u;  // the guest moves the rectangle down after the pre-pass
    std::memcpy(g_psx_ram + list[1].address + 8, &moved, 4);
    screen_setup();
    execute();
    EXPECT_EQ(ws_ui_prepass_item_count(), 0);
    WsUiPrepassStats s{};
    ws_ui_prepass_stats(&s);
    EXPECT_EQ(s.stale_why[4], 1u) << "reason 5: the node's words changed";
    const std::vector<int> row = lit(14);
    ASSERT_EQ(row.size(), 32u) << "drawn as the guest gave it";
    EXPECT_EQ(row.front(), 8);
}

TEST_F(WsUiPrepass, ACommandAtAnItemsAddressWithOtherWordsDropsThePrePass) {
    node({});
    node(rect(8, 10, 32, 8));
    gpu_ws_prepass_linked_list(build());
    ASSERT_EQ(ws_ui_prepass_item_count(), 1);
    // The words reach GP0 from the item's address without the walk's node checks (a walk that was
    // not the pre-pass's): their size differs from what the pre-pass read.
    screen_setup();
    const std::vector<uint32_t> other = rect(8, 10, 40, 8);
    for (size_t i = 0; i < other.size(); ++i) {
        gpu_set_gp0_source(list[1].address + 4 + 4 * uint32_t(i));
        gpu_write_gp0(other[i]);
    }
    gpu_set_gp0_source(0xFFFFFFFFu);
    EXPECT_EQ(ws_ui_prepass_item_count(), 0);
    WsUiPrepassStats s{};
    ws_ui_prepass_stats(&s);
    EXPECT_EQ(s.stale_why[0], 1u) << "reason 1: the item's words changed";
    const std::vector<int> row = lit(14);
    ASSERT_EQ(row.size(), 40u) << "drawn as the guest gave it";
    EXPECT_EQ(row.front(), 8);
}

TEST_F(WsUiPrepass, ListsThatKeepNothing) {
    // A list that loops on itself is abandoned after the limit.
    const uint32_t header = (3u << 24) | 0x100000u;
    std::memcpy(g_psx_ram + 0x100000, &header, 4);
    const std::vector<uint32_t> r = rect(8, 10, 32, 8);
    std::memcpy(g_psx_ram + 0x100004, r.data(), 12);
    gpu_ws_prepass_linked_list(0x80100000u);
    EXPECT_EQ(ws_ui_prepass_walk_length(), uint32_t(WS_UI_PREPASS_WALK_LIMIT) + 1);
    EXPECT_EQ(ws_ui_prepass_item_count(), 0);
    // No primitive at all: no rank.
    list.clear();
    node({0xE1000000u});
    node({});
    gpu_ws_prepass_linked_list(build());
    EXPECT_EQ(ws_ui_prepass_rank(), -1);
    EXPECT_EQ(ws_ui_prepass_walk_length(), 2u);
    // Off unless squash is widened: native-wide reads nothing.
    list.clear();
    node(rect(8, 10, 32, 8));
    widened(16, 9, 2);
    gpu_ws_prepass_linked_list(build());
    EXPECT_EQ(ws_ui_prepass_item_count(), 0);
}

TEST_F(WsUiPrepass, ManySmallItemsAreDenseAndCentred) {
    node({});
    std::vector<uint32_t> many;
    for (int i = 0; i < 40; ++i)
        for (uint32_t w : rect(8 * i, 200 - 4 * (i % 3) * 20, 4, 4)) many.push_back(w);
    node(many);
    gpu_ws_prepass_linked_list(build());
    ASSERT_EQ(ws_ui_prepass_item_count(), 40);
    EXPECT_EQ(ws_ui_prepass_dense(), 1);
    for (int i = 0; i < 40; ++i) {
        WsUiItemView v{};
        ASSERT_TRUE(ws_ui_prepass_item(i, &v));
        EXPECT_EQ(v.anchor, 160) << i;
    }
}

TEST(WsUiGroups, JoinRulesAndAnchors) {
    struct Case {
        const char* what;
        std::vector<WsUiGroupItem> items;
        int in_place;
        std::vector<int> anchors;
        bool same_group;
    };
    const Case cases[] = {
        {"same family 24 apart: joined, left third", {{2, 8, 32, 10, 8, 0, 0}, {2, 64, 20, 100, 8, 0, 0}}, 0, {0, 0}, true},
        {"other family 25 apart on other rows: apart", {{1, 8, 32, 10, 8, 0, 0}, {2, 65, 20, 100, 8, 0, 0}}, 0, {0, 0}, false},
        {"overlapping columns 4 rows apart: joined", {{1, 100, 20, 10, 8, 0, 0}, {2, 110, 100, 22, 8, 0, 0}}, 0, {160, 160}, true},
        {"right third", {{2, 280, 30, 10, 8, 0, 0}}, 0, {320}, true},
        {"in place: the middle of the group", {{2, 280, 30, 10, 8, 0, 0}, {2, 300, 10, 10, 8, 0, 0}}, 1, {295, 295}, true},
    };
    for (const Case& c : cases) {
        std::vector<WsUiGroupItem> items = c.items;
        ws_ui_group_assign(items.data(), int(items.size()), 320, 0, c.in_place);
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].anchor, c.anchors[i]) << c.what << " item " << i;
        if (items.size() == 2) {
            EXPECT_EQ(items[0].group == items[1].group, c.same_group) << c.what;
        }
    }
}

TEST_F(WsUiPrepass, LinksIntoTheModsGpuDmaMemoryAreFollowedAsTheWalkFollowsThem) {
    // Node 0 in RAM (an empty node: rank 1 follows) links to a node a mod keeps in its GPU DMA memory.
    const uint32_t header0 = kModLink;
    std::memcpy(g_psx_ram + 0x100000, &header0, 4);
    const std::vector<uint32_t> hud = rect(8, 10, 32, 8);
    const uint32_t header1 = uint32_t(hud.size()) << 24 | kEnd;
    std::memcpy(g_mod_gpu_dma_memory, &header1, 4);
    std::memcpy(g_mod_gpu_dma_memory + 4, hud.data(), 4 * hud.size());
    const uint32_t used = mod_gpu_dma_memory_used;
    mod_gpu_dma_memory_used = 64;
    gpu_ws_prepass_linked_list(0x80100000u);
    ASSERT_EQ(ws_ui_prepass_item_count(), 1);
    WsUiItemView a{};
    ASSERT_TRUE(ws_ui_prepass_item(0, &a));
    EXPECT_EQ(a.x, 8);
    EXPECT_EQ(a.w, 32);
    EXPECT_EQ(ws_ui_prepass_rank(), 1);
    // With nothing allocated there the same link is a RAM address, which holds no such node.
    mod_gpu_dma_memory_used = 0;
    gpu_ws_prepass_linked_list(0x80100000u);
    EXPECT_EQ(ws_ui_prepass_item_count(), 0);
    mod_gpu_dma_memory_used = used;
    std::memset(g_mod_gpu_dma_memory, 0, 64);
}

// A vertically split game in netplay: the local viewport is configured and both halves were drawn
// in the last frames.
class WsUiPrepassSplit : public WsUiPrepass {
protected:
    void SetUp() override {
        WsUiPrepass::SetUp();
        gpu_ws_set_netplay_local_viewport(1, 0);
        ages(0, 0);
    }
    void TearDown() override {
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_local_viewport_native_wide(0);
        gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
        ages(255, 255);
        WsUiPrepass::TearDown();
    }
    static void ages(uint8_t left, uint8_t right) {
        gpu_core::split_recent_left_age = left;
        gpu_core::split_recent_right_age = right;
    }
    // Drawing area over the whole 320-wide display, or over the left half only.
    static std::vector<uint32_t> area(int right) { return {0xE3000000u, 0xE4000000u | (239u << 10) | uint32_t(right)}; }
    // A front layer: a timer across the middle, a left-edge counter, each drawn with the given area.
    void centre_layer(int area_right) {
        node({});
        std::vector<uint32_t> layer = area(area_right);
        for (uint32_t w : rect(150, 100, 20, 8)) layer.push_back(w);
        for (uint32_t w : rect(8, 10, 32, 8)) layer.push_back(w);
        node(layer);
    }
};

TEST_F(WsUiPrepassSplit, ACentreItemDrawnOverTheWholeDisplayIsDrawnOnceInEachHalf) {
    centre_layer(319);
    gpu_ws_prepass_linked_list(build());
    ASSERT_EQ(ws_ui_prepass_item_count(), 2);
    WsUiItemView timer{}, counter{};
    ASSERT_TRUE(ws_ui_prepass_item(0, &timer) && ws_ui_prepass_item(1, &counter));
    EXPECT_EQ(timer.shared, 1);
    EXPECT_EQ(timer.anchor, 160);
    EXPECT_EQ(counter.shared, 0) << "not across the middle";
    EXPECT_EQ(counter.anchor, 0);

    screen_setup();
    execute();
    // About 160: 150 -> 152 and 170 -> 168; then a quarter of 320 to the left and to the right.
    std::vector<int> want;
    for (int x = 72; x < 88; ++x) want.push_back(x);
    for (int x = 232; x < 248; ++x) want.push_back(x);
    EXPECT_EQ(lit(104), want);
    EXPECT_EQ(ws_shared_ui_copy, -1);
    const std::vector<int> left = lit(12);
    ASSERT_EQ(left.size(), 24u) << "the counter is drawn once";
    EXPECT_EQ(left.front(), 6);
}

TEST_F(WsUiPrepassSplit, ItemsOfOneHalfOrOutsideTheSplitStateAreDrawnOnce) {
    const uint32_t menu = 3, playing = 9;
    const struct {
        const char* what;
        int area_right;
        bool gate_mismatch;
        uint8_t right_age;
    } cases[] = {
        {"drawn with the left half's area: that player's own", 159, false, 0},
        {"the guest is outside the split's gameplay state", 319, true, 0},
        {"the right half was not drawn lately: no split", 319, false, 9},
    };
    for (const auto& c : cases) {
        list.clear();
        std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        centre_layer(c.area_right);
        std::memcpy(g_psx_ram + 0x200, c.gate_mismatch ? &menu : &playing, 4);
        gpu_ws_set_local_viewport_state_gate(0x80000200u, &playing, 1);
        ages(0, c.right_age);
        gpu_ws_prepass_linked_list(build());
        WsUiItemView timer{};
        ASSERT_TRUE(ws_ui_prepass_item(0, &timer)) << c.what;
        EXPECT_EQ(timer.shared, 0) << c.what;
        screen_setup();
        execute();
        std::vector<int> want;  // about the centre, clipped by the drawing area
        for (int x = 152; x < 168 && x <= c.area_right; ++x) want.push_back(x);
        EXPECT_EQ(lit(104), want) << c.what << ": once";
    }
}

TEST_F(WsUiPrepassSplit, ASplitRenderedNativeWideIsDenseOnlyOutsideItsGameplayState) {
    node({});
    std::vector<uint32_t> many;
    for (int i = 0; i < 40; ++i)
        for (uint32_t w : rect(8 * i, 200 - 4 * (i % 3) * 20, 4, 4)) many.push_back(w);
    node(many);
    const uint32_t start = build();
    const uint32_t menu = 3, playing = 9;
    const struct {
        const char* what;
        int native;
        uint8_t age;
        bool gate;
        uint32_t word;
        int dense;
    } cases[] = {
        {"projection split: the usual rule", 0, 0, false, 0, 1},
        {"native-wide split, no gate", 1, 0, false, 0, 0},
        {"native-wide split, gate matching", 1, 0, true, playing, 0},
        {"native-wide split, gate not matching", 1, 0, true, menu, 1},
        {"native-wide, no split seen", 1, 9, false, 0, 1},
    };
    for (const auto& c : cases) {
        gpu_ws_set_local_viewport_native_wide(c.native);
        ages(c.age, 0);
        std::memcpy(g_psx_ram + 0x200, &c.word, 4);
        gpu_ws_set_local_viewport_state_gate(c.gate ? 0x80000200u : 0, &playing, c.gate ? 1 : 0);
        gpu_ws_prepass_linked_list(start);
        ASSERT_EQ(ws_ui_prepass_item_count(), 40) << c.what;
        EXPECT_EQ(ws_ui_prepass_dense(), c.dense) << c.what;
    }
}

}  // namespace
