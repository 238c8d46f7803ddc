// Culling site lists and the hooks at them: caps, masking, sorting, refused lists, the value hooks
// at 4:3 and at 16:9 squash (margin 53), the terrain-angle widening, the aspect cone and the
// automatic detection.
#include <cmath>
#include <string>
#include <vector>

#include "ws_fixture.h"

namespace {

// The site lists are set through free functions and are not members of this fixture, so a list
// left behind would still answer in the next test. Setting a list with null pointers and a count
// of 0 empties it.
class WsSites : public WsEngine {
protected:
    void TearDown() override {
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
        psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
        gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                               nullptr, nullptr, nullptr);
    }
};

TEST_F(WsSites, ThreeHundredSltiSitesKeepTheFirst256SortedAndUnique) {
    // Descending kseg0 addresses with every tenth one repeated as its physical alias.
    std::vector<uint32_t> sites;
    // Entry 9 is 0x00010020, the physical form of entry 8's 0x80010020, so the 300 entries name
    // 270 addresses. The cap counts entries as given, before duplicates are dropped: in reversed
    // order entries 299 down to 44 stay, which is 256 entries but 230 addresses, and entries 43 to
    // 0 are cut. If duplicates were dropped first, entry 43 would be kept and the loop over the
    // cut entries would fail.
    for (uint32_t i = 0; i < 300; ++i) sites.push_back(i % 10 == 9 ? (0x80010000u + 4 * (i - 1)) & 0x1FFFFFFFu : 0x80010000u + 4 * i);
    std::vector<uint32_t> descending(sites.rbegin(), sites.rend());
    ::testing::internal::CaptureStderr();
    gpu_ws_set_explicit_cull_sites(nullptr, 0, descending.data(), 300, nullptr, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[widescreen] slti_sites: 300 sites exceed the interpreter cap of 256"), std::string::npos) << err;
    // The first 256 given are the 256 highest; every one of them answers, in either segment.
    for (int i = 0; i < 256; ++i) {
        const uint32_t a = descending[i];
        ASSERT_EQ(psx_ws_is_cull_slti_site(a | 0x80000000u), 1) << std::hex << a;
        ASSERT_EQ(psx_ws_is_cull_slti_site(a & 0x1FFFFFFFu), 1) << std::hex << a;
    }
    // The cut falls between entries 44 and 43, while the nearest alias pairs are 48/49 and 38/39,
    // so no address checked here is also in the kept part under its other form.
    for (int i = 256; i < 300; ++i) EXPECT_EQ(psx_ws_is_cull_slti_site(descending[i]), 0) << std::hex << descending[i];
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010000u + 4 * 300), 0);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80010000u + 4 * 299), 0) << "lists are separate";
    gpu_ws_set_explicit_cull_sites(nullptr, 0, sites.data(), -1, nullptr, 0);
    EXPECT_EQ(psx_ws_is_cull_slti_site(sites[0]), 0) << "a negative count clears the list";
}

TEST_F(WsSites, MaskedRejectOverTheCapIsRefusedAndTheListStays) {
    const uint32_t addr = 0x80020000u, word = 0x14400003u /* bne v0, zero */, mask = 0x4;
    ASSERT_EQ(gpu_ws_set_masked_reject_sites(&addr, &word, &mask, 1), 1);
    // 257 is one over the cap. The slti list above is cut to its first 256 entries, but this
    // setter refuses the whole list and returns 0, so the single site set before must survive.
    std::vector<uint32_t> many(257, 0x80030000u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_masked_reject_sites(many.data(), many.data(), many.data(), 257), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("quenvar: invalid masked reject site count 257"), std::string::npos);
    widened(16, 9, 1);
    // In a widened scene a site rejects when flags & mask is non-zero, whatever the guest decided
    // (last argument): 0x3 & 0x4 is 0 and keeps against a guest 1, while 0x4 & 0x4 is 4 and
    // rejects against a guest 0.
    EXPECT_EQ(psx_ws_masked_reject_site(addr, word, 0x3, 1), 0) << "the old site still decides with its mask";
    EXPECT_EQ(psx_ws_masked_reject_site(addr, word, 0x4, 0), 1);
    // This address was in the refused list with itself as word and mask. Had the entry been
    // stored, 0x3 & 0x80030000 would be 0 and so would the answer; getting the guest's 1 back
    // shows nothing was taken over.
    EXPECT_EQ(psx_ws_masked_reject_site(0x80030000u, 0x80030000u, 0x3, 1), 1) << "no site: the guest's decision";
    gpu_ws_set_full_2d(0);  // a 4:3 scene: any flag rejects, as the game does
    EXPECT_EQ(psx_ws_masked_reject_site(addr, word, 0x3, 0), 1);
}

TEST_F(WsSites, NclipListWithANonBranchWordStoresNothing) {
    const uint32_t addrs[2] = {0x80040000u, 0x80040010u};
    const uint32_t good[2] = {0x04400005u /* bltz v0 */, 0x1C400005u /* bgtz v0 */};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addrs, good, 2), 1);
    // BGEZ differs from the accepted BLTZ only in its rt field (1 instead of 0), so a check of the
    // primary opcode alone would let it through.
    const uint32_t bad[2] = {0x04410005u /* bgez */, 0x00000000u /* nop */};
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(addrs, bad, 2), 0);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(addrs[1], good[1]), 1) << "the old list is intact";
    // The address is in the list but its word is not the stored one. A site matches on both, so
    // code replaced at a known address is not taken for the site.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(addrs[1], bad[0]), 0) << "unknown site";
    const uint32_t blez_rt1 = 0x18410005u;  // BLEZ must have rt 0
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(addrs, &blez_rt1, 1), 0);
    // The words are valid branches here, so the refusal does not come from the word check that the
    // two lists before ran into.
    std::vector<uint32_t> many(257, good[0]);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(many.data(), many.data(), 257), 0);
    // An empty list counts as success and clears, unlike the refused lists, which return 0 and
    // leave the old one in place.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0), 1);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(addrs[0], good[0]), 0) << "no site set";
}

// Every value hook at 4:3 (the guest's own answer) and at 16:9 squash (M = 53).
TEST_F(WsSites, ValueHooksWidenByTheMarginAndLeaveFourThreeAlone) {
    // The hooks differ in signature and return type, so each is wrapped in a lambda without
    // captures, which converts to a plain function pointer. The hook must run anew in each pass
    // because its answer depends on the current scene.
    struct Case {
        const char* name;
        int32_t (*hook)();
        int32_t at43, at169;
    };
    // 320 * 4 / 3 is 426.67 columns, and half of the extra 106.67 gives M = 53. Right bounds move
    // out to 320 + 53 = 373, so 360 passes; the left bound 0xFFF0 is -16 and moves to -69, so -40
    // is no longer below it. The range check becomes -20 + 53 = 33 against 426. Sign tests compare
    // with -53, which keeps -50. The player bound truncates (426.67 to 426, -9.33 to -9), whereas
    // depth and plane round to nearest. Clip edges move only at 0 and at the full width; 100
    // stays.
    const Case cases[] = {
        {"slti 360<320", [] { return int32_t(psx_ws_cull_slti(360, 320)); }, 0, 1},
        {"slti_lower -40<-16", [] { return int32_t(psx_ws_cull_slti_lower(-40, 0xFFF0)); }, 1, 0},
        {"sltiu range -20", [] { return int32_t(psx_ws_cull_sltiu(-20, 320)); }, 0, 1},
        {"vxrange 350", [] { return int32_t(psx_ws_cull_vxrange(350, 0x28000140u)); }, 0, 1},
        {"bltz -50", [] { return int32_t(psx_ws_cull_bltz(-50)); }, 1, 0},
        {"bgez -50", [] { return int32_t(psx_ws_cull_bgez(-50)); }, 0, 1},
        {"screen_x -10", [] { return psx_ws_screen_x_bound(-10); }, -10, -63},
        {"screen_x 10", [] { return psx_ws_screen_x_bound(10); }, 10, 63},
        {"screen_x 0", [] { return psx_ws_screen_x_bound(0); }, 0, 0},
        {"player_x 320", [] { return psx_ws_player_x_bound(320); }, 320, 426},
        {"player_x -7", [] { return psx_ws_player_x_bound(-7); }, -7, -9},
        {"xclip", [] { return psx_ws_xclip_bound(300); }, 300, INT32_MAX},
        {"clip edge 0", [] { return psx_ws_clip_edge_x(0, 320); }, 0, -53},
        {"clip edge 320", [] { return psx_ws_clip_edge_x(320, 320); }, 320, 373},
        {"clip edge 100", [] { return psx_ws_clip_edge_x(100, 320); }, 100, 100},
        {"depth 100", [] { return psx_ws_depth_bound(100); }, 100, 133},  // 100 * 48 / 36
        {"depth -2", [] { return psx_ws_depth_bound(-2); }, -2, -3},      // -2.67 away from zero
        {"plane nx 100", [] { return psx_ws_plane_nx(100); }, 100, 75},   // 100 * 36 / 48
        {"plane nx 2", [] { return psx_ws_plane_nx(2); }, 2, 2},          // 1.5 rounds to 2
        {"keep forced", [] { return int32_t(psx_ws_cull_keep_result(1, 0)); }, 1, 0},
        {"masked reject", [] { return int32_t(psx_ws_masked_reject(0x3, 0x4)); }, 1, 0},
        {"cull scale", [] { return psx_ws_cull_scale(100, 50); }, 100, 206},  // 100 * 103 / 50
        {"cull scale clamps", [] { return psx_ws_cull_scale(INT32_MAX, 1); }, INT32_MAX, INT32_MAX},
        {"lui hi 160", [] { return int32_t(psx_ws_cull_lui_hi(160)); }, 160 << 16, 213 << 16},
        {"bltz hi", [] { return int32_t(psx_ws_cull_bltz_hi(-65536 * 10)); }, 1, 0},
    };
    for (bool wide : {false, true}) {
        // SetUp runs again so that the pass starts from the fixture's base state with margin 0;
        // the assertion stops the test before the table is compared under the wrong margin.
        SetUp();
        if (wide) widened(16, 9, 1);
        ASSERT_EQ(psx_ws_x_margin(), wide ? 53 : 0);
        for (const Case& c : cases) EXPECT_EQ(c.hook(), wide ? c.at169 : c.at43) << c.name << (wide ? " at 16:9" : " at 4:3");
    }
}

TEST_F(WsSites, AngleWideningTowardsButNeverAQuarterTurn) {
    // Angles have 4096 units to a turn, so 512 is 45 degrees with tangent 1. With margin 53 the
    // tangent becomes 213 / 160 = 1.331, whose angle is 53.09 degrees or 604 units. A quarter turn
    // is 1024, where the tangent has no value, so inputs from there up give 1023. Zero stays 0,
    // and a negative input gives 1.
    const struct {
        int32_t a, m, want;
    } cases[] = {
        {512, 53, 604}, {0, 53, 0}, {2000, 53, 1023}, {1024, 53, 1023}, {512, 0, 512},
        {1000, 53, 1006}, {1, 53, 1}, {300, 106, 449}, {-5, 53, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.a, c.m), c.want) << c.a << " by " << c.m;
    // Against the rule computed here: widened = atan(tan(a) * (m + 160) / 160).
    for (int32_t a = 1; a < 1024; a += 37) {
        const double r = a * 2 * M_PI / 4096;
        const double want = std::atan(std::tan(r) * (120.0 + 160.0) / 160.0) / (2 * M_PI) * 4096;
        const int32_t got = psx_ws_widen_angle_q12(a, 120);
        // Half a unit is the most that rounding to the nearest integer can add; the 1e-9 absorbs
        // floating-point error in the expected value. Margin 120 makes the tangent factor 280 /
        // 160 = 1.75.
        EXPECT_LE(std::abs(got - want), 0.5 + 1e-9) << a;
        EXPECT_GE(got, a);
        EXPECT_LE(got, 1023);
    }
}

TEST_F(WsSites, AngleSiteUsesTheSignedImmediateAndCounts) {
    const uint32_t addr = 0x80050000u, word = 0x24020200u;  // addiu v0, zero, 512
    gpu_ws_set_angle_sites(&addr, &word, 1);
    int32_t out = 0;
    // word + 1 is the same ADDIU with immediate 513. The site must hold the exact word it was set
    // with, so a changed instruction is left to the guest.
    EXPECT_EQ(psx_ws_angle_site(addr, word + 1, &out), 0) << "word must match";
    ASSERT_EQ(psx_ws_angle_site(addr, word, &out), 1);
    EXPECT_EQ(out, 512) << "4:3: identity";
    widened(16, 9, 1);
    ASSERT_EQ(psx_ws_angle_site(addr & 0x1FFFFFFFu, word, &out), 1);
    EXPECT_EQ(out, 604);
}

TEST_F(WsSites, CullScaleSiteScalesTheConfiguredOperandAndComparesBySign) {
    const uint32_t addr[2] = {0x80060000u, 0x80060004u};
    const uint32_t word[2] = {0x0085102Au /* slt v0, a0, a1 */, 0x0085102Bu /* sltu v0, a0, a1 */};
    // Operand 1 picks the second compared value, here the 160. Were the first one scaled, 200
    // would become 266 and the SLT below would give 0 instead of 1.
    const uint32_t operand[2] = {1, 1};
    const int32_t half[2] = {160, 160};
    gpu_ws_set_cull_scale_sites(addr, word, operand, half, 2);
    widened(16, 9, 1);
    int out = -1;
    // |x| = 200 against half extent 160 widened to 160 * 213 / 160 = 213.
    ASSERT_EQ(psx_ws_cull_scale_site(addr[0], word[0], 200, 160, &out), 1);
    EXPECT_EQ(out, 1);
    // As a signed value -1 would be below 213 and give 1; as 0xFFFFFFFF it is above.
    ASSERT_EQ(psx_ws_cull_scale_site(addr[1], word[1], uint32_t(-1), 160, &out), 1);
    EXPECT_EQ(out, 0) << "SLTU compares unsigned";
    // TearDown does not clear this list, so the test does it.
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
}

TEST_F(WsSites, AspectConeKeepsWhatTheWidenedConeSeesAndClearsAtFourThree) {
    // Forward along +z: C = z; cos 0.8 gives a 4:3 half-width of 0.75 * z; widened by 213/160.
    const uint32_t addr = 0x80070000u;
    const int32_t cos = 819, obj = 4, x = 5, z = 6, y = 7;
    const uint8_t guard = 0;
    gpu_ws_set_aspect_cone(&addr, nullptr, &cos, &obj, &x, &z, &y, &guard, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, cos, 0), 1);
    // At z = 1000 the 4:3 half-width is about 750, so x = 900 is outside. Margin 53 widens it to
    // 750 * 213 / 160 = 998, which takes 900 in.
    EXPECT_EQ(psx_ws_aspect_cone_contains(900, 1000, 0, 0, 4096, 0, cos, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(900, 1000, 0, 0, 4096, 0, cos, 53), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, -1000, 0, 0, 4096, 0, cos, 53), 0) << "behind the camera";
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 0, 53), 0) << "cosine out of range";
    // The second argument is the game's own decision, 1 meaning reject. It comes back unchanged
    // where there is no site or the scene is 4:3; in a widened scene the cone can turn a reject
    // into a keep, but not a keep into a reject.
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80070004u, 1, 0x80100000u, 900, 1000, 0), 1) << "not a site";
    EXPECT_EQ(psx_ws_aspect_cone_result(addr, 1, 0x80100000u, 900, 1000, 0), 1) << "4:3: the game decides";
    widened(16, 9, 1);
    // Forward vector in guest RAM is zero here, so the cone test fails and the object is outside.
    EXPECT_EQ(psx_ws_aspect_cone_result(addr, 0, 0x80100000u, 900, 1000, 0), 0) << "a kept object stays kept";
    EXPECT_EQ(psx_ws_aspect_cone_result(addr, 1, 0x80100004u, 900, 1000, 0), 1);
    GpuWsDebug d{};
    ws::fill_cone_debug(&d);
    // Four results were asked for, but the address that is no site is not counted. The other three
    // split into one 4:3 pass-through, one object the game kept and one left rejected.
    EXPECT_EQ(d.aspect_cone.calls, 3u);
    EXPECT_EQ(d.aspect_cone.identity_43, 1u);
    EXPECT_EQ(d.aspect_cone.vanilla_keep, 1u);
    EXPECT_EQ(d.aspect_cone.outside_reject, 1u);
}

TEST_F(WsSites, ScreenCullDetectionNeedsWidthAndHeightCompares) {
    const uint32_t slti_320 = 0x28820140u, sltiu_241 = 0x2C8200F1u, slti_100 = 0x28820064u;
    const uint32_t f1[] = {slti_320, 0, sltiu_241};
    const uint32_t f2[] = {slti_320, slti_100};
    EXPECT_EQ(psx_ws_func_has_screen_cull(f1, 3), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(f2, 2), 0);
    const uint32_t h = 200;
    // The given heights replace the ones in force, while the null width list leaves the widths
    // alone: 320 still counts as a width in the BLTZ checks further down.
    gpu_ws_set_cull_imms(nullptr, 0, &h, 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(f1, 3), 0) << "241 is no longer a height";
    const uint32_t defaults_h[] = {224, 241};
    gpu_ws_set_cull_imms(nullptr, 0, defaults_h, 2);
    // bltz directly before a width compare; and the addu/bltz/subu/slti shape.
    const uint32_t bltz_a0 = 0x04800003u;
    const uint32_t direct[] = {bltz_a0, slti_320};
    EXPECT_EQ(psx_ws_cull_bltz_at(direct, 2, 0), 1);
    const uint32_t addu = 0x00A62021u /* addu a0, a1, a2 */, subu = 0x00A62023u /* subu a0, a1, a2 */;
    // The shape tests both ends of an extent: a1 + a2 below 0 is off the left, a1 - a2 is compared
    // with the width. Index 1 is the BLTZ, followed by its delay slot.
    const uint32_t shaped[] = {addu, bltz_a0, 0, subu, 0, slti_320};
    EXPECT_EQ(psx_ws_cull_bltz_at(shaped, 6, 1), 1);
    // This SUBU subtracts a3 instead of a2, so the two ends belong to different extents.
    const uint32_t other_subu[] = {addu, bltz_a0, 0, 0x00A72023u, 0, slti_320};
    EXPECT_EQ(psx_ws_cull_bltz_at(other_subu, 6, 1), 0) << "the SUBU must use the ADDU's operands";
    EXPECT_EQ(psx_ws_cull_bltz_at(shaped, 6, 6), 0) << "index outside the function";
}

}  // namespace
