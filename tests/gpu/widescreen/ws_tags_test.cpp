// GP0 packet tags: the command-word guard, freshness over three frames, a refilled packet, slot
// reuse and packets that must be refused.
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/sites/tags.h"
#include "ws_fixture.h"

namespace {

// The words are the 64h command with its colour, the position as y << 16 | x, a zero texture word,
// and the size as height << 16 | width.
constexpr uint32_t kRect[4] = {0x64808080u, 0x00100008u, 0x00000000u, 0x00100020u};  // 32 x 16 at (8, 16)

// A tag is made from the packet in guest RAM but checked against the command GP0 is executing. The
// two are therefore set separately: packet() must come before the tag call, executing() before the
// lookup.
class WsTags : public WsEngine {
protected:
    void SetUp() override {
        WsEngine::SetUp();
        std::memset(g_psx_ram, 0, 0x200000);
        // Without widescreen every tag call is rejected, so the tests need this before they tag
        // anything.
        gpu_ws_configure(16, 9, 0, 0, 1);
    }
    // A packet: the ordering-table link word, then its command words.
    static void packet(uint32_t a, const uint32_t* words, int n) {
        const uint32_t phys = a & 0x1FFFFCu;
        // The word count in the link's top byte is 0, yet tags on these packets are accepted with
        // four words, so the length has to come from the command itself.
        const uint32_t link = 0x00FFFFFFu;
        std::memcpy(g_psx_ram + phys, &link, 4);
        std::memcpy(g_psx_ram + phys + 4, words, 4 * size_t(n));
    }
    static void executing(const uint32_t* words, int n) {
        std::memcpy(gpu_core::g.gp0_cmd_buf, words, 4 * size_t(n));
        gpu_core::g.gp0_words_needed = n;
    }
};

TEST_F(WsTags, GuardMatchesTheHashRule) {
    // With a count of 0 the pointer is not read, and the guard is the hash's starting value.
    EXPECT_EQ(ws_command_guard(nullptr, 0), 0x44BD2BD473CCF799ull);
    EXPECT_EQ(ws_command_guard(kRect, 4), 0x65DADDF03ABAB399ull);
    const uint32_t quad = 0x28000000u;
    EXPECT_EQ(ws_command_guard(&quad, 1), 0x74ED24C4C60D165Eull);
}

TEST_F(WsTags, HudTagCountsForThreeFramesAndNotWhenTheCounterGoesBack) {
    const uint32_t a = 0x80010000u;
    packet(a, kRect, 4);
    executing(kRect, 4);
    s_frame_count = 10;
    // Side -5 is stored as -1; only the sign survives. The key is the physical address of the
    // first command word, one word past the link.
    gpu_ws_tag_hud_prim(a, -5);
    const uint32_t key = (a + 4) & 0x1FFFFFFFu;
    // Lookup answers 1 for a match, 0 for an absent key, -1 for a stale tag and -2 for a guard
    // mismatch. A tag from frame 10 lasts through age 2, so 13 is stale, and so is 9, which lies
    // before the tag.
    const struct {
        uint32_t frame;
        int want;
    } cases[] = {{10, 1}, {11, 1}, {12, 1}, {13, -1}, {9, -1}};
    for (const auto& c : cases) {
        int side = 0;
        EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, key, 4, c.frame, &side), c.want) << c.frame;
        if (c.want == 1) {
            EXPECT_EQ(side, -1);
        }
    }
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, key + 0x40, 4, 10, nullptr), 0) << "absent";
}

TEST_F(WsTags, RefilledPacketIsAGuardMismatchAndCounted) {
    const uint32_t a = 0x80010100u;
    packet(a, kRect, 4);
    s_frame_count = 20;
    gpu_ws_tag_hud_prim(a, 1);
    // The next frame the game reuses the address for another rectangle.
    uint32_t other[4] = {kRect[0], 0x00100100u, kRect[2], kRect[3]};
    packet(a, other, 4);
    executing(other, 4);
    s_frame_count = 21;
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, (a + 4) & 0x1FFFFFFFu, 4, 21, nullptr), -2);
    gpu_core::g.gp0_cmd_source_addr = a + 4;
    WsTagStats before{}, after{};
    gpu_ws_get_tag_stats(&before, nullptr);
    int side = 0;
    EXPECT_EQ(ws_explicit_hud_anchor(&side), 0);
    gpu_ws_get_tag_stats(&after, nullptr);
    EXPECT_EQ(after.guard_mismatches, before.guard_mismatches + 1);
    // Only the command buffer is put back; RAM still holds the other rectangle. The match shows
    // that the guard is checked against the executing words and not by reading the packet again.
    executing(kRect, 4);
    EXPECT_EQ(ws_explicit_hud_anchor(&side), 1);
    EXPECT_EQ(side, 1);
    gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

TEST_F(WsTags, UnalignedOutOfRamOrNonPrimitivePacketsAreRejected) {
    packet(0x80010200u, kRect, 4);
    const uint32_t not_a_primitive[4] = {0x01000000u, 0, 0, 0};
    packet(0x80010300u, not_a_primitive, 4);
    WsTagStats before{}, after{};
    gpu_ws_get_tag_stats(&before, nullptr);
    // In order: not word-aligned; just past the 2 MB of RAM; the last RAM word, whose command
    // would lie outside; a 01h command, which draws nothing; and far outside RAM.
    const uint32_t bad[] = {0x80010202u, 0x80200000u, 0x801FFFFCu, 0x80010300u, 0xFFFFFFFCu};
    for (uint32_t a : bad) gpu_ws_tag_hud_prim(a, 1);
    gpu_ws_get_tag_stats(&after, nullptr);
    EXPECT_EQ(after.tag_calls, before.tag_calls + 5);
    EXPECT_EQ(after.tag_rejected, before.tag_rejected + 5);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_tag_hud_prim(0x80010200u, 1);
    // The older variable now takes the newer snapshot, so it is the one expected to be higher by
    // 1.
    gpu_ws_get_tag_stats(&before, nullptr);
    EXPECT_EQ(before.tag_rejected, after.tag_rejected + 1) << "no widescreen: rejected";
}

TEST_F(WsTags, NinthKeyOnAHomeSlotTakesTheLastStaleSlotElseHome) {
    // Keys 0x4000 apart share a home slot (one no other case here uses); eight fill its probe.
    uint32_t keys[9];
    for (int i = 0; i < 9; ++i) {
        const uint32_t a = 0x80020800u + 0x4000u * uint32_t(i);
        packet(a, kRect, 4);
        keys[i] = (a + 4) & 0x1FFFFFFFu;
    }
    executing(kRect, 4);
    s_frame_count = 100;
    for (int i = 0; i < 8; ++i) gpu_ws_tag_hud_prim(0x80020800u + 0x4000u * uint32_t(i), 1);
    // The eight probed slots were tagged in this same frame, so there is no stale one to reuse and
    // keys[0] loses its place.
    gpu_ws_tag_hud_prim(0x80020800u + 0x4000u * 8, 1);  // all fresh: the home slot goes
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, keys[0], 4, 100, nullptr), 0);
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, keys[8], 4, 100, nullptr), 1);
    // Three frames on, every slot is stale: a new key takes the last of the eight.
    s_frame_count = 103;
    packet(0x80020800u, kRect, 4);
    gpu_ws_tag_hud_prim(0x80020800u, 1);
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, keys[0], 4, 103, nullptr), 1);
    // keys[7] was overwritten and is absent (0), while keys[6] is still stored but too old (-1).
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, keys[7], 4, 103, nullptr), 0);
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, keys[6], 4, 103, nullptr), -1);
}

TEST_F(WsTags, ScreenTagCountsInSquashOnlyWithMatchingWords) {
    const uint32_t a = 0x80030000u;
    packet(a, kRect, 4);
    s_frame_count = 200;
    gpu_ws_tag_screen_prim(a, 160);
    gpu_core::g.gp0_cmd_source_addr = a + 4;
    executing(kRect, 4);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    uint32_t moved[4] = {kRect[0], 0x00100009u, kRect[2], kRect[3]};
    executing(moved, 4);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "other words at the same address";
    executing(kRect, 4);
    // The words match again, so age 3 alone makes this tag fail.
    s_frame_count = 203;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "stale";
    gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

}  // namespace
