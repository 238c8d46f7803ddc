// The lobby room in the launcher's window under Xvfb: the room draws beside its chat, and a match
// the host announces ends the launcher with PLAY and the launch record in the settings; the
// moderation list is read at start.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/lobby/page.h"
#include "launcher/pages/lobby/records.h"
#include "launcher/pages/lobby/state.h"
#include "netplay/lan/moderation.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

int verified_disc(const char*, TessorLauncherCDiscVerify* out) {
    std::strcpy(out->serial, "SLUS-00001");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}

// The room: two players; from frame 10 on the host has started a match.
struct Room {
    int frame = 0, pumps = 0, ready_sent = -1, columns_seen = 0;
    TessorLauncherCNetplayLaunch launch{};
    static Room& of(void* u) { return *static_cast<Room*>(u); }
};
Room* s_room = nullptr;

// Holds a folder's lock while it lives. The moderation list must sit beside the program, in the
// folder every test program shares, and CTest runs this program's case and its whole run side by
// side: without the lock one copy removes the list between another's writing it and its launcher
// reading it.
class FolderLock {
public:
    explicit FolderLock(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        int r = -1;
        while (fd_ >= 0 && (r = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {}
        held_ = r == 0;
    }
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

TEST(LobbyWindow, AnnouncedMatchEndsTheLauncherWithItsRecord) {
    tessor_launcher_set_preserve_sdl(1);
    setenv("VKT_TEST_HIDDEN", "1", 1);
    setenv("VKT_FORCE_USABLE_BOUNDS", "4000x4000", 1);
    ScratchCwd cwd;
    const std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    lobby_state_reset();
    Room room;
    s_room = &room;
    TessorLauncherCNetplayCallbacks t{};
    t.user = &room;
    t.in_lobby = [](void*) { return 1; };
    t.pump = [](void* u) { ++Room::of(u).pumps; };
    t.set_local_ready = [](void* u, int ready) { Room::of(u).ready_sent = ready; };
    t.member_count = [](void*) { return 2; };
    t.member_at = [](void*, int i, NetplayMemberInfo* out) {
        out->slot = i;
        std::snprintf(out->name, sizeof out->name, "%s", i ? "Bo" : "Ada");
        out->is_host = i == 0;
        out->is_self = i == 1;
        out->ready = 1;
        return 1;
    };
    t.launch_ready = [](void* u) { return int(Room::of(u).frame >= 10); };
    t.launch_record = [](void* u, TessorLauncherCNetplayLaunch* out) {
        *out = Room::of(u).launch;
        return 1;
    };
    room.launch.active = 1;
    room.launch.session_id = 4242;
    room.launch.delay = 7;
    TessorLauncherCGameInfo info{};
    info.console_label = "PLAYSTATION";
    info.console_key = "psx";
    info.media_word = "Disc";
    info.setup_no_sidecars = 1;
    info.disc_verify = verified_disc;
    info.netplay = &t;
    info.netplay_offered = 1;
    g_launcher_frame_hook = [](LauncherPlatform*, LauncherModel* m, int frame) {
        s_room->frame = frame;
        if (frame == 1) launcher_model_set_view(m, 7);
        if (frame > 3 && g_lobby_columns) s_room->columns_seen = g_lobby_columns;
    };
    // The launcher reads the moderation list that sits beside its assets when it starts.
    char* base_text = SDL_GetBasePath();
    const std::string base = base_text ? base_text : "./";
    SDL_free(base_text);
    const FolderLock beside_the_program(base);
    ASSERT_TRUE(beside_the_program.held()) << base;
    struct RemoveAfter {
        std::string path;
        ~RemoveAfter() { std::remove(path.c_str()); }
    } list{base + "moderation.ini"};
    FILE* f = std::fopen(list.path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[blocked]\nacct-x = Troll\n", f);
    std::fclose(f);
    moderation_reset_for_test();
    TessorLauncherCSettings s{};
    char out[512] = {};
    const int r = tessor_launcher_run_window("Lobby", &s, &info, nullptr, disc.c_str(), out, sizeof out);
    g_launcher_frame_hook = nullptr;
    ASSERT_EQ(r, LAUNCHER_RESULT_PLAY);
    EXPECT_EQ(s.netplay_launch.session_id, 4242u);
    EXPECT_EQ(s.netplay_launch.delay, 7);
    EXPECT_EQ(std::string(out), disc);
    EXPECT_GT(room.pumps, 5);
    EXPECT_EQ(room.ready_sent, 1);     // a verified disc: this player is ready
    EXPECT_EQ(room.columns_seen, 2);   // 1100 points wide: the chat sits beside the seats
    EXPECT_EQ(tessor_moderation_level("acct-x"), 2);
    moderation_reset_for_test();
}

}  // namespace
