// The BIOS shortcuts a run starts with: the setting, PSX_BIOS_HLE and PSX_BIOS_HLE_KEEP_INTRO over
// it, a netplay profile's demand, the active image's two anchors and whether the game is known give
// the kernel-call tier and the boot skip, the "unavailable" lines and the start-up line.
#include "host/session/media/bios_hle_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/bios/backend.h"

namespace {

using namespace QuenvarV4;

// The two images differ in their fourth and fifth values, which are zero in kBare. Those zeros are
// what make the expected texts call the tier and the boot skip unavailable.
const PsxBiosImage kAnchored = {0x500, 0x9000, 0x2000, 0x30000, 0x1234, PSX_BIOS_IMAGE_SIZE, 0, 0, "", "ANCHORED", 0};
const PsxBiosImage kBare = {0x500, 0x9000, 0x2000, 0, 0, PSX_BIOS_IMAGE_SIZE, 0, 0, "", "BARE", 0};
// The backends point at the images above, so the images need static lifetime for as long as a
// backend can be active.
const PsxBiosBackend kAnchoredBackend = {&kAnchored, nullptr, nullptr, nullptr, 0, nullptr, 0, 0};
const PsxBiosBackend kBareBackend = {&kBare, nullptr, nullptr, nullptr, 0, nullptr, 0, 0};

// This text has no "quenvar: " in front, unlike kSkipOff; the loop that builds the expected output
// adds it.
const char* const kTierOff = "bios_hle kernel-call tier unavailable on BARE (no DeliverEvent anchor); kernel calls stay LLE\n";
const char* const kSkipOff = "quenvar: BIOS boot-skip unavailable on BARE (no shell entry anchor); playing the real intro\n";
const char* const kLle = "bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)";
const char* const kHle = "bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)";
const char* const kHleIntro = "bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)";
const char* const kLleSkip = "bios_backend=LLE (recompiled BIOS)  bios_boot=HLE (shell skipped)";

TEST(BiosHleStart, SettingEnvironmentAndAnchorsGiveTheShortcutsAndTheirLines) {
    // The wishes are call tier, keep intro and boot skip, in that order. The unavailable lines
    // must be listed in the order they are printed, tier first, because the output is compared as
    // one string.
    struct Case {
        BiosHleWishes wishes;
        std::map<std::string, std::string> env;
        bool netplay_skip, anchored, game_known;
        std::vector<const char*> unavailable;
        const char* backend;
    } cases[] = {
        {{false, false, false}, {}, false, true, true, {}, kLle},
        {{false, false, false}, {{"PSX_BIOS_HLE", "1"}}, false, true, true, {}, kHle},
        {{true, false, false}, {}, false, true, true, {}, kHle},
        {{true, false, false}, {{"PSX_BIOS_HLE", "0"}}, false, true, true, {}, kLle},
        {{true, false, false}, {{"PSX_BIOS_HLE", ""}}, false, true, true, {}, kLle},  // an empty value is off
        {{true, false, false}, {{"PSX_BIOS_HLE_KEEP_INTRO", "yes"}}, false, true, true, {}, kHleIntro},
        {{true, true, false}, {{"PSX_BIOS_HLE_KEEP_INTRO", "0"}}, false, true, true, {}, kHle},
        {{true, true, true}, {}, false, true, true, {}, kHle},  // the boot skip wished for on its own
        {{true, false, false}, {}, false, true, false, {}, kHleIntro},  // no game: nothing to skip to
        {{true, false, false}, {}, false, false, true, {kTierOff, kSkipOff}, kLle},
        {{true, false, false}, {}, false, false, false, {kTierOff}, kLle},
        {{false, false, true}, {}, false, false, true, {kSkipOff}, kLle},
        {{true, true, false}, {{"PSX_BIOS_HLE", "1"}}, true, true, true, {}, kLleSkip},  // netplay: skip, no tier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hle " << c.wishes.call_tier << " intro " << c.wishes.keep_intro << " skip "
                                        << c.wishes.boot_skip << " env " << (c.env.empty() ? "-" : c.env.begin()->first + "=" +
                                                                                                       c.env.begin()->second)
                                        << " netplay " << c.netplay_skip << " anchored " << c.anchored << " game "
                                        << c.game_known);
        // The backend has to be active before the plan is made, since the anchors are read from
        // the active image.
        ASSERT_EQ(psx_bios_activate(c.anchored ? &kAnchoredBackend : &kBareBackend), 1);
        // The lookup reads the row's map instead of the process environment, so variables set on
        // the machine cannot change a result. Null means unset, which differs from an empty value.
        // The pointers belong to the row and stay valid through the loop body.
        const HostEnvSwitches env = read_host_env_switches([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        char* buf = nullptr;
        size_t len = 0;
        // The stream's buffer and length are only dependable after a flush or close. That is why
        // out is closed before text is built, and the buffer must then be released with free.
        FILE* out = open_memstream(&buf, &len);
        const char* id = c.anchored ? "ANCHORED" : "BARE";
        const PsxBiosHlePlan plan = start_bios_hle(c.wishes, env, c.netplay_skip, c.game_known, id, out);
        print_bios_backend_line(id, out);
        std::fclose(out);
        const std::string text(buf, len);
        std::free(buf);

        std::string expected;
        // This compares addresses, not characters. It works because the rows hold the constant
        // kTierOff itself; a copy of the text in a row would miss its prefix.
        for (const char* l : c.unavailable) expected += l == kTierOff ? std::string("quenvar: ") + l : l;
        // For the row with the tier wished for, no anchors and a known game, the output is the
        // tier line, the skip line, then "quenvar: " with kLle and "  image=BARE".
        expected += std::string("quenvar: ") + c.backend + "  image=" + id + "\n";
        EXPECT_EQ(text, expected);
        // What was planned is what runs.
        EXPECT_EQ(psx_bios_hle_enabled(), int(plan.call_tier_on));
        EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), int(plan.boot_skip_on));
    }
    // The shortcuts and the active backend are global to the program, so both are cleared for the
    // tests that follow.
    psx_bios_hle_configure(0, 0);
    psx_bios_deactivate();
}

}  // namespace
