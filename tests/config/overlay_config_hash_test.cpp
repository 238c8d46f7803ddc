#include <gtest/gtest.h>

#include "config/overlay_config_hash.h"

using QuenvarV4::ConfigHash;
using QuenvarV4::GameConfig;
using QuenvarV4::overlay_codegen_config_hash;

TEST(OverlayConfigHash, GoldenValues) {
    GameConfig empty;
    EXPECT_EQ(overlay_codegen_config_hash(empty), 0x08F84D34u);
    GameConfig defaults;
    defaults.screen_w_imms = {320, 321};
    defaults.screen_h_imms = {224, 241};
    EXPECT_EQ(overlay_codegen_config_hash(defaults), 0xC15C8ED0u);

    ConfigHash h;
    h.words("sprite_tag_funcs", {});
    EXPECT_EQ(h.state, 0x521F7084u);
    ConfigHash twice, once;
    twice.words("sprite_tag_funcs", {0x80012345, 0x80012345, 0x80010000});
    once.words("sprite_tag_funcs", {0x80010000, 0x80012345});
    EXPECT_EQ(twice.state, 0x29E4A976u);
    EXPECT_EQ(once.state, 0x29E4A976u);
}

TEST(OverlayConfigHash, OrderDuplicatesAndAliases) {
    GameConfig a, b;
    a.bias_sites = {3, 1, 2};
    b.bias_sites = {1, 2, 3, 3};
    EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));  // word lists: sorted, no duplicates
    a.load_charge_batch_funcs = {5};
    b.load_charge_batch_funcs = {5, 5};
    EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));  // this list keeps its duplicates

    GameConfig p1, p2;
    p1.patches = {{"a", 0x80012340, 1, 2, ""}};
    p2.patches = {{"a", 0x00012340, 1, 2, ""}};
    EXPECT_EQ(overlay_codegen_config_hash(p1), overlay_codegen_config_hash(p2));  // patch addresses lose segments
    GameConfig k1, k2;
    k1.cull_keep_sites = {{0x80012340, 0x2A, 1}};
    k2.cull_keep_sites = {{0x00012340, 0x2A, 1}};
    EXPECT_NE(overlay_codegen_config_hash(k1), overlay_codegen_config_hash(k2));  // keep sites keep theirs

    GameConfig none, one;
    one.bias_lower_sites = {0x80010000};
    EXPECT_NE(overlay_codegen_config_hash(none), overlay_codegen_config_hash(one));
}
