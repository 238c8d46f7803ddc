// Dump arming checks the folder again in the renderer: a path that escapes the working directory arms
// nothing, whoever passed it; stereo dumps are capped at 100.
#include <gtest/gtest.h>

#include <cstring>

#include "render_gl/passes/dump.h"

namespace {

TEST(PassDump, ArmingConfinesTheFolderAndCapsStereoDumps) {
    struct Case {
        const char* folder;
        int count, pass_armed, stereo_armed;
    };
    for (const Case& c : {Case{"dumps", 500, 500, 100}, Case{"dumps/a", 3, 3, 3}, Case{"dumps", 0, 0, 0},
                          Case{"dumps", -2, 0, 0}, Case{"", 5, 0, 0}, Case{nullptr, 5, 0, 0}, Case{"/tmp/x", 5, 0, 0},
                          Case{"../x", 5, 0, 0}, Case{"a/../../x", 5, 0, 0}, Case{"a/..", 5, 0, 0},
                          Case{"a\nb", 5, 0, 0}, Case{"..x/y", 2, 2, 2}}) {
        EXPECT_EQ(gl_renderer_pass_dump_arm(c.folder, c.count), c.pass_armed) << (c.folder ? c.folder : "null");
        EXPECT_EQ(gl_renderer_stereo_dump_arm(c.folder, c.count), c.stereo_armed) << (c.folder ? c.folder : "null");
        int armed = -1;
        const char* folder = glr::pass_dump_folder(&armed);
        EXPECT_EQ(armed, c.pass_armed);
        if (c.pass_armed) EXPECT_STREQ(folder, c.folder);
        else EXPECT_EQ(folder, nullptr) << "a refused arm disarms";
    }
}

}  // namespace
