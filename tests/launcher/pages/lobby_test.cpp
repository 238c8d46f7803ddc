// The lobby pages over a fake room table standing in for the network: the snapshot, the actions,
// emoji in chat, the chat box, the mods dialog's words, and the room page drawn in an ImGui
// context of its own (layout, seat swaps, drops, the match settings).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/present/png_writer.h"
#include "launcher/pages/emoji.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/lobby/actions.h"
#include "launcher/pages/lobby/chat.h"
#include "launcher/pages/lobby/emoji.h"
#include "launcher/pages/lobby/mods.h"
#include "launcher/pages/lobby/page.h"
#include "launcher/pages/lobby/snapshot.h"
#include "launcher/pages/lobby/state.h"
#include "launcher/pages/lobby/widgets.h"
#include "launcher/pages/pickers.h"
#include "launcher/themes/launcher_theme.h"
#include "netplay/lan/moderation.h"
#include "../launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// The fake room: what the table reports, and what the pages asked of it.
struct FakeRoom {
    bool host = false, in_lobby = true;
    // Seats are numbered from 0 and spectator places from spectator_base, so with a base of 64 a
    // member in slot 66 stands in spectator place 2. A base of 0 leaves the room without spectator
    // places even when spectators_on is set.
    int room_max = 4, spectators_on = 0, max_spectators = 0, spectator_base = 0;
    // With linked_mode 1 the seat count decides whether the consoles are linked, and linked_flag
    // is ignored: four seats with flag 0 are linked, two seats with flag 1 are not. With another
    // mode, linked_flag is the answer.
    int linked_mode = 0, linked_flag = 0;
    std::vector<NetplayMemberInfo> members;
    std::vector<NetHostIp> addresses;
    std::string local_address;
    std::vector<NetplayLobbyEntry> lobbies;
    // What join_lobby returns: 0 lets the join go through, and -3 becomes the sentence about no
    // lobby being found at that address.
    int join_answer = 0;
    std::string joined_bind;
    int joins = 0;
    TessorLauncherCNetplayLaunch launch{};
    // Counts how often the pages finished a launch record. A refused launch and one that goes
    // ahead both count once, while a launch kept for another try leaves the number as it was.
    int launch_done = 0;
    std::string error, cooldown;
    int errors_cleared = 0;
    // Swap requests: one waits while incoming is set.
    bool incoming = false;
    // The answers in the order they were given, 1 for an accepted swap and 0 for a declined one.
    // Automatic declines land here too, so the list shows whether the page answered without a
    // dialog.
    std::vector<int> swap_answers;
    // Seat requests written as text, such as "move 2>65", "seat 1" or "swap 0", so a test can
    // compare the kind of request and its slots in one string.
    std::vector<std::string> calls;
    // What the table reports as the match settings. set_input_delay records a value in sent_delays
    // but leaves delay alone, so a later sync still reads the number the test put here and not the
    // one just sent.
    int delay = 6, prediction = 10, rollback = 1;
    std::vector<int> sent_delays;
    std::vector<std::string> chat_sent;
    int chat_answer = 0;

    // Every callback that needs state gets the room back from the user pointer, which table() sets
    // to this object. A test that needs other state in a callback cannot put its own pointer in
    // the user slot without breaking these casts, so such tests go through a static pointer
    // instead.
    static FakeRoom& of(void* u) { return *static_cast<FakeRoom*>(u); }
    // The lambdas capture nothing, which is what lets them convert to the plain function pointers
    // of the C table. Slots not assigned here stay null because t is value-initialized; tests fill
    // in the ones they need. The table holds this object's address, so the FakeRoom must stay
    // where it is for as long as the table is used.
    TessorLauncherCNetplayCallbacks table() {
        TessorLauncherCNetplayCallbacks t{};
        t.user = this;
        t.in_lobby = [](void* u) { return int(of(u).in_lobby); };
        t.is_host = [](void* u) { return int(of(u).host); };
        t.room_max_players = [](void* u) { return of(u).room_max; };
        t.spectators_enabled = [](void* u) { return of(u).spectators_on; };
        t.max_spectators = [](void* u) { return of(u).max_spectators; };
        t.spectator_base = [](void* u, int) { return of(u).spectator_base; };
        t.linked_consoles_mode = [](void* u) { return of(u).linked_mode; };
        t.linked_consoles = [](void* u) { return of(u).linked_flag; };
        t.member_count = [](void* u) { return int(of(u).members.size()); };
        // An index out of range answers 0 and leaves the output untouched, so a caller may read it
        // only after an answer of 1.
        t.member_at = [](void* u, int i, NetplayMemberInfo* out) {
            if (i < 0 || i >= int(of(u).members.size())) return 0;
            *out = of(u).members[size_t(i)];
            return 1;
        };
        t.host_address_at = [](void* u, int i, NetHostIp* out) {
            if (i >= int(of(u).addresses.size())) return 0;
            *out = of(u).addresses[size_t(i)];
            return 1;
        };
        // The buffer is terminated even when there is no address; the return value tells an empty
        // address from a real one.
        t.local_address = [](void* u, char* out, int cap) {
            std::snprintf(out, size_t(cap), "%s", of(u).local_address.c_str());
            return int(!of(u).local_address.empty());
        };
        t.lobby_at = [](void* u, int i, NetplayLobbyEntry* out) {
            if (i < 0 || i >= int(of(u).lobbies.size())) return 0;
            *out = of(u).lobbies[size_t(i)];
            return 1;
        };
        // The bind address is copied into a string, so a test can look at it after the caller's
        // buffer is gone. The lobby entry and the password are not recorded.
        t.join_lobby = [](void* u, const NetplayLobbyEntry*, const char*, const char* bind) {
            of(u).joined_bind = bind;
            ++of(u).joins;
            return of(u).join_answer;
        };
        // The record is copied out in either case, and the answer says whether a launch is
        // waiting. Once launch_done has cleared active, the next poll answers 0 and the pages have
        // nothing left to start.
        t.launch_record = [](void* u, TessorLauncherCNetplayLaunch* out) {
            *out = of(u).launch;
            return int(of(u).launch.active != 0);
        };
        t.launch_done = [](void* u) {
            ++of(u).launch_done;
            of(u).launch.active = 0;
        };
        // The returned pointer looks into the error string itself. clear_last_error empties that
        // string, so a caller that still needs the code after clearing has to copy it first.
        t.last_error = [](void* u) { return of(u).error.c_str(); };
        t.clear_last_error = [](void* u) {
            ++of(u).errors_cleared;
            of(u).error.clear();
        };
        // The same request, from Rin in slot 2, is reported on every poll until answer_swap clears
        // the flag. A test that wants a second request has to set incoming again.
        t.incoming_swap = [](void* u, char* name, int cap, int* slot) {
            if (!of(u).incoming) return 0;
            std::snprintf(name, size_t(cap), "Rin");
            *slot = 2;
            return 1;
        };
        t.answer_swap = [](void* u, int accept) {
            of(u).swap_answers.push_back(accept);
            of(u).incoming = false;
        };
        t.move_member = [](void* u, int from, int to) {
            of(u).calls.push_back("move " + std::to_string(from) + ">" + std::to_string(to));
            return 0;
        };
        t.request_seat = [](void* u, int slot) {
            of(u).calls.push_back("seat " + std::to_string(slot));
            return 0;
        };
        t.ask_swap = [](void* u, int slot) {
            of(u).calls.push_back("swap " + std::to_string(slot));
            return 0;
        };
        t.input_delay = [](void* u) { return of(u).delay; };
        t.input_prediction = [](void* u) { return of(u).prediction; };
        t.rollback_enabled = [](void* u) { return of(u).rollback; };
        t.set_input_delay = [](void* u, int f) { of(u).sent_delays.push_back(f); };
        // The text is recorded before the answer is given, so chat_sent also holds messages that
        // the room then refuses through chat_answer.
        t.chat_send = [](void* u, const char* text) {
            of(u).chat_sent.push_back(text);
            return of(u).chat_answer;
        };
        // A plain room has an empty chat log. ChatRoom replaces these two slots to feed the page
        // its own lines.
        t.chat_count = [](void*) { return 0; };
        t.chat_at = [](void*, int, NetplayChatLine*) { return 0; };
        return t;
    }
};

// Builds a member with every other field zero: not the host, not this player, not a spectator, and
// with nothing known about mods. The default of ready keeps such a member out of the waiting list,
// so a test sets just the fields its rule is about.
NetplayMemberInfo member(int slot, const char* name, bool ready = true) {
    NetplayMemberInfo m{};
    m.slot = slot;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.ready = ready;
    m.latency_ms = 40;
    return m;
}

// The answer of a disc check that accepts the image. With it the model can launch, which the first
// snapshot test asserts before it relies on needs_game being false.
int verified_disc(const char*, TessorLauncherCDiscVerify* out) {
    std::strcpy(out->serial, "SLUS-00001");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}
// The check itself succeeds, hence the return value 1, but its verdict does not accept the image.
// A Room built with verified = false therefore refuses to start and asks for the game.
int failed_disc(const char*, TessorLauncherCDiscVerify* out) {
    out->verdict = 3;
    return 1;
}

// A model in a lobby over the fake room; each case starts with fresh page state.
struct Room {
    // Members are initialized in this order and depend on it: disc is written through cwd, and
    // table is made from fake. They are destroyed in reverse, so the model goes before the info,
    // provider and table it was set up with.
    ScratchCwd cwd;
    std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    FakeRoom fake;
    TessorLauncherCNetplayCallbacks table = fake.table();
    // Starts with no callbacks and is attached only when the constructor is told to. The info
    // keeps its address, so a test can fill in the slots after the Room has been built.
    TessorLauncherCModProvider provider{};
    TessorLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    // The page state is shared by all rooms in the process, and building a Room wipes it. A test
    // must therefore set flags such as lobby_mods_open after this constructor has run; set
    // earlier, they would be lost.
    explicit Room(bool verified = true, bool with_provider = false) {
        lobby_state_reset();
        info.console_label = "PLAYSTATION";
        info.media_word = "Disc";
        info.setup_no_sidecars = 1;
        info.disc_verify = verified ? verified_disc : failed_disc;
        // The address is stored, not a copy, so a slot that a test changes in r.table later is
        // seen by the pages.
        info.netplay = &table;
        info.netplay_offered = 1;
        if (with_provider) info.mod_provider = &provider;
        TessorLauncherCSettings s{};
        launcher_model_init(model.get(), &s, &info, disc.c_str());
    }
    // Takes a snapshot without drawing anything. It is more than a read: np_lobby_snapshot also
    // stores the reported room size in the model, so a snapshot can influence the next one.
    LobbySnapshot snapshot() {
        LobbySnapshot s;
        np_lobby_snapshot(model.get(), &table, &s);
        return s;
    }
};

TEST(LobbySnapshot, SeatsAndSpectatorsFromTheTable) {
    Room r;
    ASSERT_TRUE(launcher_model_can_launch(r.model.get()));
    NetplayMemberInfo host = member(0, "Ada", false);
    host.is_host = 1;
    NetplayMemberInfo self = member(2, "Me", false);
    self.is_self = 1;
    self.mods_known = 1;
    self.missing_files = 1;
    std::snprintf(self.files, sizeof self.files, "pk/feat");
    NetplayMemberInfo guest = member(1, "Bo");
    guest.mods_known = 1;
    guest.missing_files = 2;
    std::snprintf(guest.files, sizeof guest.files, "pk/cam");
    NetplayMemberInfo watcher = member(66, "Eve");
    watcher.spectator = 1;
    // Each member tries one rule. Slot 9 lies past the eight seats and slot -1 before them, slot 3
    // is reported twice, and slot 5 has no name. What remains seated is Ada in 0, Bo in 1, Me in 2
    // and New in 3, which gives the count of 4 checked below.
    r.fake.members = {host, guest, member(9, "Nine"), member(-1, "Neg"), member(3, "Old"), member(3, "New"), self,
                      member(5, ""), watcher, [] {
                          NetplayMemberInfo far = member(70, "Far");
                          far.spectator = 1;
                          return far;
                      }()};
    // Sizes above what the page can show: 12 players are cut to 8 seats and 7 spectators to 4
    // places. With base 64, Eve in slot 66 gets place 66 - 64 = 2, while Far in slot 70 would need
    // place 6 and is left out.
    r.fake.room_max = 12;
    r.fake.spectators_on = 1;
    r.fake.max_spectators = 7;
    r.fake.spectator_base = 64;
    r.fake.linked_flag = 1;
    const LobbySnapshot s = r.snapshot();
    EXPECT_EQ(s.seat_count, 8);
    // The model keeps the size as reported; the cut to 8 applies to the snapshot's seats alone.
    EXPECT_EQ(r.model->room_max_players, 12);
    EXPECT_TRUE(s.linked_consoles);  // 12 counts as 4 or more
    EXPECT_EQ(s.spectator_count, 4);
    EXPECT_STREQ(s.seats[3].name, "New");  // the later report of seat 3 wins
    EXPECT_FALSE(s.seat_taken[5]);         // an empty name is an open seat
    EXPECT_EQ(s.seated_count, 4);          // Nine and Neg are dropped
    EXPECT_TRUE(s.spectator_taken[2]);
    EXPECT_STREQ(s.spectators[2].name, "Eve");
    EXPECT_FALSE(s.spectator_taken[0]);  // Far (slot 70) is outside the four places
    // The host, not ready, is never waited for; the local player is, but never needs files.
    EXPECT_EQ(s.waiting_count, 1);
    EXPECT_STREQ(s.waiting_names, "Me");
    // This counts players, not files: Bo lacks two files and counts once. The text names the
    // feature by the part after the slash, so "pk/cam" reads as "cam".
    EXPECT_EQ(s.need_files_count, 1);
    EXPECT_STREQ(s.need_files_text, "Bo (cam)");
    EXPECT_FALSE(s.needs_game);
    EXPECT_FALSE(s.local_is_host);

    // The seat count comes from the table's answer, then from the model's stored size, then from
    // the game's player count; a size below 2 is passed over. In the first row the answer 1 is
    // skipped and the model's 3 is used. A maximum of -1 spectators counts as none.
    const struct {
        int answer, model_size, seats;
        int spectators_on, max_spectators, base, spectators;
        int linked_mode, linked_flag;
        bool linked;
    } cases[] = {
        {1, 3, 3, 1, 2, 0, 0, 1, 0, false},   // size 1 falls back to the model's; base 0 turns spectators off
        {0, 0, 4, 0, 4, 64, 0, 1, 0, true},   // no size anywhere: the game's players; spectators disabled
        {2, 0, 2, 1, 3, 64, 3, 1, 1, false},  // two seats are never linked
        {4, 0, 4, 1, -1, 64, 0, 2, 1, true},  // the room's kind is not 1: its own flag decides
        {4, 0, 4, 0, 0, 0, 0, 2, 0, false},
    };
    for (const auto& c : cases) {
        r.fake.members.clear();
        r.fake.room_max = c.answer;
        // Has to be set again in every pass, because the snapshot of the pass before wrote its own
        // room size into the model.
        r.model->room_max_players = c.model_size;
        r.fake.spectators_on = c.spectators_on;
        r.fake.max_spectators = c.max_spectators;
        r.fake.spectator_base = c.base;
        r.fake.linked_mode = c.linked_mode;
        r.fake.linked_flag = c.linked_flag;
        r.model->player_count = 4;
        const LobbySnapshot t = r.snapshot();
        EXPECT_EQ(t.seat_count, c.seats) << c.answer;
        EXPECT_EQ(t.spectator_count, c.spectators) << c.answer;
        EXPECT_EQ(t.linked_consoles, c.linked) << c.answer;
    }
}

// A provider whose features need files from other games.
struct Resources {
    // Looking up an unknown key adds an empty list, so a feature without an entry here reports
    // zero resources instead of failing.
    std::map<std::string, std::vector<TessorLauncherCModResource>> of;  // "package/feature"
    static Resources& self(void* u) { return *static_cast<Resources*>(u); }
    // Takes over the provider's user slot with this object's address, so the object must stay in
    // place for as long as these callbacks are called.
    void install(TessorLauncherCModProvider& p) {
        p.user = this;
        p.feature_resource_count = [](void* u, const char* pk, const char* ft) {
            return int(self(u).of[std::string(pk) + "/" + ft].size());
        };
        p.feature_resource_get = [](void* u, const char* pk, const char* ft, int i, TessorLauncherCModResource* out) {
            auto& list = self(u).of[std::string(pk) + "/" + ft];
            if (i < 0 || i >= int(list.size())) return 0;
            *out = list[size_t(i)];
            return 1;
        };
    }
};

TessorLauncherCModResource resource(const char* id, const char* label, bool required, bool present) {
    TessorLauncherCModResource r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    r.required = required;
    r.present = present;
    return r;
}

TEST(LobbySnapshot, FileLabelsAndTheFilesDialogRule) {
    Room r(true, true);
    Resources res;
    res.install(r.provider);
    // The labels asked for below come from this data. "pk/feat" gives its required files Other ROM
    // and Save, whether present or not, and skips the optional Manual. The empty piece, "noslash"
    // and the repeated "pk/feat" add nothing. "pk/none" requires no file and shows its feature
    // name. "q/two" adds only BIOS dump, since the label Other ROM is already listed, even though
    // its id differs.
    res.of["pk/feat"] = {resource("a", "Other ROM", true, false), resource("b", "Manual", false, false),
                         resource("c", "Save", true, true)};
    res.of["pk/none"] = {resource("x", "Optional", false, false)};
    res.of["q/two"] = {resource("a2", "Other ROM", true, false), resource("d", "BIOS dump", true, false)};
    EXPECT_EQ(lobby_files_labels(r.model.get(), "pk/feat;;noslash;pk/feat;pk/none;q/two"),
              "Other ROM, Save, none, BIOS dump");
    EXPECT_EQ(lobby_files_labels(r.model.get(), nullptr), "");

    // The plan: this player has package pk; its features need files not yet chosen.
    struct Plan {
        std::vector<NetplayModPlanEntry> entries;
    } plan;
    NetplayModPlanEntry e{};
    std::snprintf(e.package_id, sizeof e.package_id, "pk");
    std::snprintf(e.name, sizeof e.name, "Pack");
    // The plan separates features by commas, unlike the semicolons of the member report above. The
    // empty piece between two commas has to be skipped.
    std::snprintf(e.features, sizeof e.features, "feat,,none");
    e.installed = 1;
    plan.entries = {e};
    r.table.user = &r.fake;
    // The table's user slot belongs to the FakeRoom, so the plan is reached through a static
    // pointer. It is set in a separate statement because a static initializer would run only once
    // and could point to the plan of an earlier run of this test.
    static Plan* s_plan;
    s_plan = &plan;
    r.table.plan_count = [](void*) { return int(s_plan->entries.size()); };
    r.table.plan_at = [](void*, int i, NetplayModPlanEntry* out) {
        if (i < 0 || i >= int(s_plan->entries.size())) return 0;
        *out = s_plan->entries[size_t(i)];
        return 1;
    };
    // Of everything the two features list, only Other ROM is both required and absent. Save is
    // already present, and Manual and Optional are not required.
    std::vector<LobbyMissingFile> files = lobby_local_missing_files(r.model.get(), &r.table);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_STREQ(files[0].resource.label, "Other ROM");
    EXPECT_EQ(r.snapshot().local_missing_count, 1);
    EXPECT_STREQ(r.snapshot().local_missing_names, "Other ROM");

    // The answer depends on the calls before it: the first call with this list says yes, and the
    // same list asked again after the dialog was closed says no. Reordering these calls changes
    // what they return.
    EXPECT_TRUE(lobby_files_dialog_wanted(files));
    lobby_state().files_open = false;  // "Later"
    EXPECT_FALSE(lobby_files_dialog_wanted(files));
    // The host adds a feature that needs two more files: the dialog comes back.
    res.of["pk/extra"] = {resource("e1", "Disc two", true, false), resource("e2", "Disc three", true, false)};
    // The one file of "feat" and the two of "extra" make the three expected below.
    std::snprintf(s_plan->entries[0].features, sizeof e.features, "feat,extra");
    files = lobby_local_missing_files(r.model.get(), &r.table);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(lobby_files_dialog_wanted(files));
    lobby_state().files_open = false;
    res.of["pk/extra"][0].present = 1;  // one file chosen: the list shrinks, nothing reopens
    files = lobby_local_missing_files(r.model.get(), &r.table);
    EXPECT_FALSE(lobby_files_dialog_wanted(files));
    // With no missing files there is nothing to ask for, whatever lists were seen before.
    EXPECT_FALSE(lobby_files_dialog_wanted({}));
}

TEST(LobbyActions, HostAddressesAndJoining) {
    Room r;
    LobbyState& st = lobby_state();
    np_refresh_host_ip(r.model.get());
    EXPECT_STREQ(st.host_ip, "Unavailable");
    NetHostIp a{}, b{};
    std::snprintf(a.address, sizeof a.address, "192.168.1.5");
    std::snprintf(b.address, sizeof b.address, "10.0.0.2");
    // Four entries leave two addresses: the second copy of the first and the blank one are
    // dropped. Without a preference, the first address left is the one shown.
    r.fake.addresses = {a, a, NetHostIp{}, b};
    np_refresh_host_ip(r.model.get());
    EXPECT_EQ(st.host_ip_count, 2);  // the same address twice is listed once; an empty one is skipped
    EXPECT_STREQ(st.host_ip, "192.168.1.5");
    // A preferred address that is still in the list wins over the first entry, so a refresh does
    // not undo the player's choice.
    std::snprintf(st.preferred_ip, sizeof st.preferred_ip, "10.0.0.2");
    np_refresh_host_ip(r.model.get());
    EXPECT_STREQ(st.host_ip, "10.0.0.2");
    r.fake.addresses.clear();
    r.fake.local_address = "172.16.0.9";
    np_refresh_host_ip(r.model.get());
    EXPECT_STREQ(st.host_ips[0].label, "Local network");
    EXPECT_STREQ(st.preferred_ip, "172.16.0.9");

    // After the reset no lobby is selected, which is a different message from an index that the
    // list no longer covers, as with index 0 over an empty list just below.
    np_join_selected(r.model.get());
    EXPECT_STREQ(st.net_status, "Select a lobby from the server list.");
    st.selected_lobby = 0;
    np_join_selected(r.model.get());
    EXPECT_STREQ(st.net_status, "Selected lobby is no longer available.");
    NetplayLobbyEntry locked{};
    locked.password_required = 1;
    r.fake.lobbies = {locked};
    np_join_selected(r.model.get());
    EXPECT_TRUE(st.join_password_open);
    EXPECT_EQ(r.fake.joins, 0);  // the password dialog joins; no port was probed
    NetplayLobbyEntry lan{};
    std::snprintf(lan.address, sizeof lan.address, "lan:192.168.1.5:7777");
    lan.max_players = 3;
    r.fake.lobbies = {lan};
    // The answer -3 from the table is turned into a full sentence on the status line, and the same
    // lobby can be joined by a second try once the answer is 0.
    r.fake.join_answer = -3;
    np_join_selected(r.model.get());
    EXPECT_STREQ(st.net_status, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    r.fake.join_answer = 0;
    np_join_selected(r.model.get());
    // rfind with a start of 0 can match only at the beginning, so this is a prefix test. The port
    // after the colon is left open and is printed if the check fails.
    EXPECT_EQ(r.fake.joined_bind.rfind("0.0.0.0:", 0), 0u) << r.fake.joined_bind;
    EXPECT_TRUE(st.lan_lobby);
    // The "lan:" in front of the lobby's address is removed before it is kept as the host's
    // endpoint, and the room size is taken from the lobby entry.
    EXPECT_STREQ(st.lan_host_endpoint, "192.168.1.5:7777");
    EXPECT_EQ(r.model->room_max_players, 3);
}

TEST(LobbyActions, LaunchRefusedRetriedOrTaken) {
    {
        Room r(false);  // the game image was not accepted
        r.fake.launch.active = 1;
        np_try_launch(r.model.get());
        EXPECT_STREQ(lobby_state().net_status, "Cannot start: select your Disc first.");
        EXPECT_EQ(r.fake.launch_done, 1);  // refused once and cleared
        // The first refusal cleared the active flag, so this call finds no launch and the count
        // stays at 1.
        np_try_launch(r.model.get());
        EXPECT_EQ(r.fake.launch_done, 1);
    }
    // Mods that fail to commit keep the launch pending; the commit is tried again only once the
    // launch or the mod selection changes, not every frame.
    Room r(true, true);
    // Static because the callbacks cannot capture. Both are given their values by assignment, so
    // the test starts from the same numbers when it is run more than once in a process.
    static int commits;
    static uintptr_t token;
    commits = 0;
    token = 1;
    // The first two commits fail and the third succeeds. The provider's error text is empty, which
    // is why the status shows the general sentence about a failed mod operation.
    r.provider.commit_netplay = [](void*, const char*) { return ++commits > 2 ? 1 : 0; };
    r.provider.error = [](void*) { return ""; };
    r.provider.prepare_token = [](void*) { return token; };
    r.fake.launch.active = 1;
    r.fake.launch.session_id = 77;
    for (int frame = 0; frame < 3; ++frame) {
        np_try_launch(r.model.get());
        EXPECT_STREQ(lobby_state().net_status, "Cannot start: The mod operation failed.");
        EXPECT_EQ(r.fake.launch_done, 0);  // still pending
        EXPECT_EQ(r.model->action, 0);
    }
    EXPECT_EQ(commits, 1);
    // Two calls follow the change of session and only one more commit is made, because the second
    // call sees the same session and the same token as the failed attempt.
    r.fake.launch.session_id = 78;  // a new launch: tried again, fails again
    np_try_launch(r.model.get());
    np_try_launch(r.model.get());
    EXPECT_EQ(commits, 2);
    token = 2;  // the player changed the mod selection
    np_try_launch(r.model.get());
    EXPECT_EQ(commits, 3);
    // A successful commit hands the launch over: the play action is set, the record is copied into
    // the settings, and only then does the table's launch count as done.
    EXPECT_EQ(r.model->action, LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(r.model->settings.netplay_launch.session_id, 78u);
    EXPECT_EQ(r.fake.launch_done, 1);
}

TEST(LobbyActions, ErrorCodesBecomeSentences) {
    const struct {
        const char *code, *cooldown, *status;
    } cases[] = {
        {"need_players", "", "Need two players before starting."},
        {"relay_unavailable", "",
         "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
         "forwarding/UPnP and remove any spectators."},
        {"host_slot_fixed", "", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"cooldown", "", "Matchmaking: Cooldown For Declining"},
        {"cooldown", "2 min", "Matchmaking: 2 min"},
        {"what_is_this", "", "Lobby error: what_is_this"},
    };
    for (const auto& c : cases) {
        // A new Room for each code, so a status line left by the code before cannot make a case
        // pass and errors_cleared starts from 0.
        Room r;
        r.fake.error = c.code;
        r.fake.cooldown = c.cooldown;
        // This slot is not part of FakeRoom's table. When its text is empty the message is built
        // from a fixed phrase for the code; otherwise the text itself follows "Matchmaking:", as
        // in "Matchmaking: 2 min".
        r.table.cooldown_text = [](void* u) { return FakeRoom::of(u).cooldown.c_str(); };
        np_ingest_last_error(r.model.get(), &r.table);
        EXPECT_STREQ(lobby_state().net_status, c.status) << c.code;
        EXPECT_EQ(r.fake.errors_cleared, 1);
    }
    Room r;
    // A rejected name is handled by asking for another one: the stored name is emptied, the name
    // prompt is opened, and no status line is written.
    std::snprintf(r.model->settings.player_name, sizeof r.model->settings.player_name, "Bad");
    r.fake.error = "name_rejected";
    np_ingest_last_error(r.model.get(), &r.table);
    EXPECT_STREQ(r.model->settings.player_name, "");
    EXPECT_TRUE(lobby_state().name_prompt_open && lobby_state().name_prompt_pending);
    EXPECT_STREQ(lobby_state().net_status, "");
    np_ingest_last_error(r.model.get(), &r.table);  // no code: nothing cleared
    EXPECT_EQ(r.fake.errors_cleared, 1);
}

// Encodes code points as UTF-8, one to four bytes each, so the expected strings can be written as
// numbers. U+1F600 takes the last branch and gives F0 9F 98 80. A flag is two such characters and
// takes 8 bytes, while a sprite glyph at U+E000 takes 3; the lengths used in the emoji tests come
// from this.
std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) s += char(c);
        else if (c < 0x800) s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
        else if (c < 0x10000) s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
        else
            s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 0x3F)), s += char(0x80 | ((c >> 6) & 0x3F)),
                s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// A sheet whose every flag is drawn: a solid 26 x 26 grid.
void load_full_sheet(const ScratchCwd& cwd) {
    // 260 pixels make 26 cells of 10 on each side, with three bytes a pixel. The same non-zero
    // value everywhere leaves no cell blank.
    std::vector<uint8_t> rgb(size_t(260) * 260 * 3, 90);
    FILE* f = std::fopen(cwd.file("flags.png").c_str(), "wb");
    ASSERT_TRUE(f && png_write_rgb(f, rgb.data(), 260, 260));
    // Closing writes out what is still buffered, so it has to come before the loader opens the
    // same file.
    std::fclose(f);
    ASSERT_EQ(tessor_emoji_flags_load(cwd.file("flags.png").c_str()), 1);
}

TEST(LobbyEmoji, DisplayAndRestore) {
    ScratchCwd cwd;
    load_full_sheet(cwd);
    const std::string jp = u8({0x1F1EF, 0x1F1F5}), fr = u8({0x1F1EB, 0x1F1F7}), smile = u8({0x1F600});
    const std::string text = "gg " + jp + " and " + fr + smile + "!";
    char shown[1024], back[1024];

    emoji_cache_reset(0);  // no sprite size: copied as it is, cut to the capacity
    emoji_display(text.c_str(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown), text);
    // A capacity of 6 leaves five bytes and the terminator: "gg " takes three and the first two
    // bytes of the flag follow. In this mode the cut may fall inside a character.
    emoji_display(text.c_str(), shown, 6);
    EXPECT_STREQ(shown, "gg \xF0\x9F");

    // From here sequences are turned into sprites. Codes are given out in order of first use, so
    // the flag that comes first in the text gets U+E000 and the second U+E001.
    emoji_cache_reset(16);
    emoji_display(text.c_str(), shown, sizeof shown);
    // The flags became sprite glyphs at U+E000 and U+E001; the smile (no colour renderer) stays.
    EXPECT_EQ(std::string(shown), "gg " + u8({0xE000}) + " and " + u8({0xE001, 0x1F600}) + "!");
    EXPECT_EQ(emoji_sprite_count(), 3u);  // the smile was tried once, and is remembered
    emoji_display(text.c_str(), shown, sizeof shown);
    EXPECT_EQ(emoji_sprite_count(), 3u);
    // Restoring looks the glyphs up in the cache that produced them, so the cache must not be
    // reset between the two calls.
    emoji_restore(shown, back, sizeof back);
    EXPECT_EQ(std::string(back), text);
    // Restoring then converting gives the display text again.
    char again[1024];
    emoji_display(back, again, sizeof again);
    EXPECT_STREQ(again, shown);
    // A private-use character past the last sprite is copied; a piece that does not fit ends the text.
    const std::string stray = u8({0xE000 + 40}) + "x";
    // Only three sprites exist at this point, so glyph number 40 stands for nothing and comes back
    // unchanged.
    emoji_restore(stray.c_str(), back, sizeof back);
    EXPECT_EQ(std::string(back), stray);
    const std::string flag_glyph = "ab" + u8({0xE000});
    // The glyph would restore to 8 bytes. After "ab" and with the terminator that needs 11, but
    // the capacity is 8, so the whole flag is left out instead of being cut in the middle as in
    // the raw copy above.
    emoji_restore(flag_glyph.c_str(), back, 8);
    EXPECT_STREQ(back, "ab");
    emoji_restore(nullptr, back, sizeof back);
    EXPECT_STREQ(back, "");

    // A full cache leaves a new flag as its two characters (sequences that failed count too).
    emoji_cache_reset(16);
    // None of these names can be drawn, but each one takes a place, so the cache is full without a
    // single usable sprite.
    for (int i = 0; i < kEmojiSpriteMax; ++i) emoji_sprite_code("filler" + std::to_string(i));
    ASSERT_EQ(emoji_sprite_count(), size_t(kEmojiSpriteMax));
    emoji_display(jp.c_str(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown), jp);
}

TEST(LobbyEmoji, InputBoxKeepsDisplayFormAndTheCursor) {
    ScratchCwd cwd;
    load_full_sheet(cwd);
    emoji_cache_reset(16);
    ImGuiContext* ctx = ImGui::CreateContext();
    const std::string typed = "hi " + u8({0x1F1EF, 0x1F1F5}) + " you";
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", typed.c_str());
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buffer;
    data.BufSize = sizeof buffer;
    data.BufTextLen = int(typed.size());
    // Positions are byte offsets: 3 bytes of "hi " and 8 of the flag. After the conversion the
    // flag is a 3-byte glyph, so a cursor right behind it has to move from 11 to 6. Left at 11, it
    // would stand further on in the text.
    data.CursorPos = 3 + 8;  // right after the flag
    emoji_input_callback(&data);
    const std::string want = "hi " + u8({0xE000}) + " you";
    EXPECT_EQ(std::string(buffer), want);
    EXPECT_EQ(data.CursorPos, 3 + 3);
    // Equal start and cursor mean that nothing is selected; an old selection range would no longer
    // fit the shortened text.
    EXPECT_EQ(data.SelectionStart, data.CursorPos);
    // The first conversion marked the buffer as changed. Clearing the mark by hand lets the next
    // check see whether the second call changes anything itself.
    data.BufDirty = false;
    emoji_input_callback(&data);  // already converted: left alone
    EXPECT_FALSE(data.BufDirty);
    ImGui::DestroyContext(ctx);
}

TEST(LobbyChat, SendTrimsSpacesAndKeepsRefusedText) {
    Room r;
    // The panel is given the room's callbacks together with the user pointer they cast, so the
    // pointer has to be the FakeRoom and not the Room around it.
    const ChatPanelIo io{&r.fake, r.table.chat_send, r.table.chat_count, r.table.chat_at};
    // Only spaces are trimmed, so the tabs around "go" are sent with it. The result is 1 for a
    // sent message, 0 when nothing was left to send, and -1 when the room refused it.
    const struct {
        const char* typed;
        int result;
        const char* sent;
        const char* left;
    } cases[] = {
        {"   ", 0, nullptr, ""},  // nothing to send; the trailing cut empties the box
        {"  gg wp  ", 1, "gg wp", ""},
        {"\tgo\t", 1, "\tgo\t", ""},
    };
    for (const auto& c : cases) {
        r.fake.chat_sent.clear();
        char input[256];
        std::snprintf(input, sizeof input, "%s", c.typed);
        EXPECT_EQ(chat_panel_send(io, input, "Chat is not available in this room."), c.result) << c.typed;
        if (c.sent) EXPECT_EQ(r.fake.chat_sent, std::vector<std::string>{c.sent});
        else EXPECT_TRUE(r.fake.chat_sent.empty());
        EXPECT_STREQ(input, c.left);
    }
    // Any message is now refused. The box keeps its text so the player can try again, and the
    // given sentence goes to the status line.
    r.fake.chat_answer = 1;
    char input[256] = "hello";
    EXPECT_EQ(chat_panel_send(io, input, "Chat is not available in this room."), -1);
    EXPECT_STREQ(input, "hello");
    EXPECT_STREQ(lobby_state().net_status, "Chat is not available in this room.");
}

TEST(LobbyMods, PlanWordsAndTheDownloadButton) {
    // The second argument is the download progress of the entry: 40 is a running percentage, -1
    // means no download and -2 a failed one. For an installed pack the progress no longer matters
    // and its own status text is shown.
    NetplayModPlanEntry e{};
    EXPECT_EQ(lobby_plan_status_word(e, -1), "not installed");
    EXPECT_EQ(lobby_plan_status_word(e, -2), "download failed");
    e.installed = 1;
    EXPECT_EQ(lobby_plan_status_word(e, 40), "");
    std::snprintf(e.status, sizeof e.status, "other image");
    EXPECT_EQ(lobby_plan_status_word(e, -1), "other image");
    // No byte is left for a terminator, so the text has to be read with the size of the field as
    // its limit. Reading it as a plain C string would run past the field.
    std::memset(e.status, 'x', sizeof e.status);  // a status filled to its last byte ends there
    EXPECT_EQ(lobby_plan_status_word(e, -1).size(), sizeof e.status);
    EXPECT_STREQ(lobby_download_label(1), "Download");
    // Downloads run only when the table's slot says so.
    TessorLauncherCNetplayCallbacks t{};
    // A missing table and a missing slot both count as no support, and a slot that is present
    // still has to answer yes.
    EXPECT_FALSE(lobby_downloads_supported(&t));
    EXPECT_FALSE(lobby_downloads_supported(nullptr));
    t.downloads_supported = [](void*) { return 0; };
    EXPECT_FALSE(lobby_downloads_supported(&t));
    t.downloads_supported = [](void*) { return 1; };
    EXPECT_TRUE(lobby_downloads_supported(&t));
    EXPECT_STREQ(lobby_download_label(3), "Download All");
}

// The room page drawn frame by frame in its own ImGui context; the UI clock runs with DeltaTime.
class Frames {
public:
    explicit Frames(float width) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window positions, so one run cannot
        // change the layout that another one tests.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, 900);
        io.Fonts->AddFontDefault();
        // No renderer is attached, so the font atlas is built here by asking for its pixels. The
        // pixels stay with the atlas and are not used.
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        theme_ = launcher_theme_by_name("psx");
        // The pages read the theme through this global, which now points into this object. Build a
        // new Frames before drawing again after an old one is gone, as each test does.
        g_th = &theme_;
    }
    ~Frames() { ImGui::DestroyContext(ctx_); }
    // Draws one whole frame with the given input. The default mouse position is ImGui's value for
    // no mouse at all, so a frame without arguments hovers over nothing. Since dt drives the clock
    // of the page, a large dt lets a test skip seconds.
    void frame(LauncherModel* m, float dt = 1.0f / 60, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false,
               int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = dt;
        io.MousePos = mouse;
        // Both buttons are released first, so a button held in an earlier frame cannot stay down
        // when the next call uses the other one.
        io.MouseDown[0] = io.MouseDown[1] = false;
        io.MouseDown[button] = down;
        ImGui::NewFrame();
        draw_ui(m, theme_, int(io.DisplaySize.x), int(io.DisplaySize.y));
        ImGui::Render();
    }
    void click_button(LauncherModel* m, const char* label) {
        ImGuiWindow* w = nullptr;
        ImRect rect;
        for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
            if (win->Active && std::strstr(win->Name, "Swap seats?")) w = win;
        ASSERT_NE(w, nullptr);
        // The buttons sit on the last line of the dialog: Swap then Keep my seat.
        const float y = w->DC.CursorMaxPos.y - ImGui::GetFrameHeight() / 2;
        // The position is worked out from the dialog's layout: the Swap button is 120 wide, so 60
        // is its middle, and 120 + 8 + 70 lands inside the button next to it. Any label other than
        // "Swap" means that second button, and a change to the dialog's widths has to be repeated
        // here.
        const float x = w->DC.CursorStartPos.x + (std::strcmp(label, "Swap") == 0 ? 60 : 120 + 8 + 70);
        // ImGui reports a click when the button is released over the item it was pressed on, so
        // this takes a frame to hover, one to press and one to release.
        frame(m, 1.0f / 60, ImVec2(x, y));
        frame(m, 1.0f / 60, ImVec2(x, y), true);
        frame(m, 1.0f / 60, ImVec2(x, y), false);
        (void)rect;
    }
    // Moves the mouse down a column of the window until the item is under it: where it was found,
    // or nothing (the item is not drawn there).
    bool hover(LauncherModel* m, ImGuiWindow* w, ImGuiID id, float x, ImVec2* at) {
        if (!w) return false;
        // Every step draws a full frame, because the hovered item is known only after the page has
        // been laid out with the mouse at that point. Steps of 2 pixels are fine enough for the
        // controls used here. The mouse is left on the item that was found.
        for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 2) {
            frame(m, 1.0f / 60, ImVec2(x, y));
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                *at = ImVec2(x, y);
                return true;
            }
        }
        return false;
    }
    // After hover, press and release comes one more frame, so that a window opened or closed by
    // the click has been drawn in its new state when the caller looks.
    void click_at(LauncherModel* m, ImVec2 at, int button = 0) {
        frame(m, 1.0f / 60, at, false, button);
        frame(m, 1.0f / 60, at, true, button);
        frame(m, 1.0f / 60, at, false, button);
        frame(m, 1.0f / 60, at, false, button);
    }
    // Finds the item in the column and clicks it.
    bool click(LauncherModel* m, ImGuiWindow* w, ImGuiID id, float x) {
        ImVec2 at;
        if (!hover(m, w, id, x, &at)) return false;
        click_at(m, at);
        return true;
    }
    // Matches part of the name, since ImGui puts its own prefixes and ids around the names of
    // child windows, popups and combo lists. Windows of earlier frames stay in the list, so the
    // ones not active now are skipped.
    static ImGuiWindow* window(const char* name) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, name)) return w;
        return nullptr;
    }
    static bool shown(const char* title) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, title)) return true;
        return false;
    }

private:
    ImGuiContext* ctx_;
    LauncherTheme theme_;
};

// A chat channel with lines the test sets.
struct FakeChat {
    std::vector<NetplayChatLine> lines;
    static FakeChat& of(void* u) { return *static_cast<FakeChat*>(u); }
    ChatPanelIo io() {
        // The send function accepts everything and keeps nothing, as these tests are about the
        // lines shown. The object's own address is the user pointer, so it must not move while the
        // panel uses it.
        return {this, [](void*, const char*) { return 0; }, [](void* u) { return int(of(u).lines.size()); },
                [](void* u, int i, NetplayChatLine* out) {
                    if (i < 0 || i >= int(of(u).lines.size())) return 0;
                    *out = of(u).lines[size_t(i)];
                    return 1;
                }};
    }
    // The account name serves as both the sender and the account id, unless the test changes one
    // afterwards. Serials count from 1 in order of arrival, so the newest line has the highest
    // one.
    void add(const char* account, const char* text, bool self = false, bool system = false) {
        NetplayChatLine l{};
        std::snprintf(l.sender, sizeof l.sender, "%s", account);
        std::snprintf(l.account_id, sizeof l.account_id, "%s", account);
        std::snprintf(l.text, sizeof l.text, "%s", text);
        l.from_self = self;
        l.system = system;
        l.serial = int(lines.size()) + 1;
        lines.push_back(l);
    }
};

TEST(LobbyChat, IgnoredLinesHiddenAndTheLogFollowsNewLines) {
    Room r;
    // The moderation list is shared by the whole process. It is emptied before and after the test,
    // so entries cannot leak into another test.
    moderation_reset_for_test();
    tessor_moderation_load(r.cwd.file("mod").c_str());
    tessor_moderation_set("acct-b", "Bo", 1);
    FakeChat chat;
    Frames f(800);
    char input[256] = {};
    // Kept by the caller between frames: the panel stores the serial of the newest line it has
    // seen and can tell from it that new lines arrived.
    int serial = 0;
    bool refocus = false;
    ImGuiWindow* log = nullptr;
    auto draw = [&]() {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("chat");
        const LauncherTheme th = launcher_theme_by_name("psx");
        draw_chat_panel(r.model.get(), th, chat.io(), "lobby_chat", "CHAT", "Say hello", "Message", "Chat is not available.",
                        input, &serial, &refocus);
        ImGui::End();
        ImGui::Render();
        log = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "##chat_log")) log = w;
    };
    chat.add("acct-a", "hi", true);
    chat.add("acct-b", "hidden", false);
    chat.add("acct-b", "server notice", false, true);
    chat.add("acct-c", "shown");
    // Drawn twice because ImGui measures a window's content from the frame before. After one frame
    // the sizes and scroll limits would still be those of the old lines, so each change below is
    // followed by two draws.
    draw();
    draw();
    ASSERT_NE(log, nullptr);
    // Three of the four lines are visible. The ignored account's ordinary line is hidden, but its
    // system line is kept.
    const float three = log->ContentSize.y;
    tessor_moderation_set("acct-b", "Bo", 0);
    draw();
    draw();
    EXPECT_GT(log->ContentSize.y, three);  // Bo's line is back: four lines
    EXPECT_EQ(serial, 4);

    // Enough lines to overflow the panel; without a scroll range the checks on following would
    // hold trivially.
    for (int i = 0; i < 40; ++i) chat.add("acct-c", "more");
    draw();
    draw();
    ASSERT_GT(log->ScrollMax.y, 0);
    EXPECT_FLOAT_EQ(log->Scroll.y, log->ScrollMax.y);
    ImGui::SetScrollY(log, 0);  // the player scrolls up; the log stays there
    draw();
    draw();
    EXPECT_FLOAT_EQ(log->Scroll.y, 0);
    // A new line takes the log to its end even when the player had scrolled up, while frames
    // without new lines leave the position alone.
    chat.add("acct-c", "new");
    draw();
    draw();
    EXPECT_FLOAT_EQ(log->Scroll.y, log->ScrollMax.y);
    moderation_reset_for_test();
}

TEST(LobbyPage, ChatBesideTheSeatsFrom920Pixels) {
    // The two widths are on either side of the limit: 919 still gives one column, and 920 is the
    // first that gives two.
    for (const auto& c : {std::pair{919.0f, 1}, std::pair{920.0f, 2}}) {
        Room r;
        r.fake.members = {member(0, "Ada"), member(1, "Bo")};
        launcher_model_set_view(r.model.get(), 7);
        // The page's own width is the window's less its padding.
        const float pad = 2 * ImGuiStyle().WindowPadding.x;
        Frames f(c.first + pad);
        f.frame(r.model.get());
        f.frame(r.model.get());
        EXPECT_EQ(g_lobby_columns, c.second) << c.first;
        if (c.second == 1) EXPECT_FLOAT_EQ(g_lobby_side_size[1], 320);
        else EXPECT_FLOAT_EQ(g_lobby_side_size[0], 380);
        EXPECT_TRUE(Frames::shown("lobby_seats"));
    }
    Room r;
    r.fake.in_lobby = false;
    launcher_model_set_view(r.model.get(), 7);
    Frames f(1000);
    f.frame(r.model.get());
    EXPECT_FALSE(Frames::shown("lobby_seats"));  // "Leaving lobby..." only
}

TEST(LobbyPage, KeepMySeatDeclinesForThirtySeconds) {
    Room r;
    r.fake.members = {member(0, "Ada"), member(1, "Me")};
    launcher_model_set_view(r.model.get(), 7);
    Frames f(1100);
    r.fake.incoming = true;
    f.frame(r.model.get());
    f.frame(r.model.get());
    ASSERT_TRUE(Frames::shown("Swap seats?"));
    f.click_button(r.model.get(), "Keep my seat");
    // One answer of 0 is a decline. It also starts the time in which further requests are turned
    // down without asking.
    ASSERT_EQ(r.fake.swap_answers, std::vector<int>{0});
    f.frame(r.model.get());
    EXPECT_FALSE(Frames::shown("Swap seats?"));
    // Requests within the next 30 s are declined at once, without a dialog.
    r.fake.incoming = true;
    // About 20 seconds after the decline, so still inside the 30. The request is answered while
    // this frame is drawn, and the list gains a second 0.
    f.frame(r.model.get(), 20.0f);
    EXPECT_EQ(r.fake.swap_answers, (std::vector<int>{0, 0}));
    f.frame(r.model.get());
    EXPECT_FALSE(Frames::shown("Swap seats?"));
    // 20 + 11 seconds, and a few short frames, bring the clock past 30. The request is raised
    // after this frame, so it is first seen when the time is over.
    f.frame(r.model.get(), 11.0f);
    r.fake.incoming = true;
    f.frame(r.model.get());
    f.frame(r.model.get());
    EXPECT_TRUE(Frames::shown("Swap seats?"));
    // The open dialog has answered nothing yet; the third answer comes from the button.
    EXPECT_EQ(r.fake.swap_answers.size(), 2u);
    f.click_button(r.model.get(), "Swap");
    EXPECT_EQ(r.fake.swap_answers, (std::vector<int>{0, 0, 1}));
}

TEST(LobbyPage, MatchSettingsClampAndSync) {
    Room r;
    // The delay is held between 2 and 20, so 25 is sent as 20 and 1 as 2; the table gets the
    // limited values. The prediction has its own upper limit of 16.
    lobby_set_input_delay(r.model.get(), 25);
    lobby_set_input_delay(r.model.get(), 1);
    lobby_set_input_prediction(r.model.get(), 40);
    EXPECT_EQ(r.fake.sent_delays, (std::vector<int>{20, 2}));
    EXPECT_EQ(lobby_state().input_prediction, 16);
    // A guest follows the host every frame; the host reads the table only the first time.
    r.fake.delay = 30;
    // The limits also hold for what the host reports: a guest reading 30 uses 20.
    lobby_sync_match_settings(r.model.get(), false);
    EXPECT_EQ(lobby_state().input_delay, 20);
    r.fake.delay = 8;
    lobby_sync_match_settings(r.model.get(), false);
    EXPECT_EQ(lobby_state().input_delay, 8);
    lobby_set_input_delay(r.model.get(), 12);  // the host's own edit
    r.fake.delay = 3;
    // Following the table here would replace the 12 with 3 and undo the host's edit, which is why
    // the host does not read it again.
    lobby_sync_match_settings(r.model.get(), true);
    EXPECT_EQ(lobby_state().input_delay, 12);
}

TEST(LobbyPage, DropsMoveSwapOrRefuse) {
    NetplayMemberInfo host = member(0, "Ada");
    host.is_host = 1;
    NetplayMemberInfo other = member(2, "Bo");
    NetplayMemberInfo watcher = member(64, "Eve");
    watcher.spectator = 1;
    // The call column is the request that should reach the table, empty when none should. A row of
    // the spectator table is turned into a slot by adding the base, so row 1 becomes 65. Eve
    // dropped on seat 0 would trade places with the host, so that needs a room where the host may
    // spectate; the empty seat 3 does not involve the host.
    const struct {
        bool local_host;
        int self_slot;  // which member is this player: 0 the host, 2 Bo, 64 Eve
        int dragged;
        bool to_spectators;
        int row;
        bool host_may_spectate;
        const char* call;
        const char* status;
    } cases[] = {
        {true, 0, 2, true, 1, false, "move 2>65", ""},  // the host moves a guest into the spectator table
        {true, 0, 64, false, 1, false, "move 64>1", ""},
        {true, 0, 0, true, 1, false, "", "This room cannot run the match with the host in the spectator table."},
        {true, 0, 0, true, 1, true, "move 0>65", ""},
        {false, 2, 2, false, 1, false, "seat 1", ""},     // onto an empty seat
        {false, 2, 2, false, 0, false, "swap 0", ""},     // onto a taken one
        {false, 2, 0, false, 1, false, "", ""},           // a guest cannot drag somebody else
        {false, 64, 64, false, 0, false, "", "This room cannot run the match with the host in the spectator table."},
        {false, 64, 64, false, 0, true, "swap 0", ""},
        {false, 64, 64, false, 3, false, "seat 3", ""},
        {false, 2, 2, false, 2, false, "", ""},  // onto its own row
    };
    for (const auto& c : cases) {
        Room r;
        r.fake.host = c.local_host;
        r.fake.spectators_on = 1;
        r.fake.max_spectators = 2;
        r.fake.spectator_base = 64;
        r.fake.members = {host, other, watcher};
        // Exactly one member is this player, which decides whose row a guest may drag.
        for (NetplayMemberInfo& m : r.fake.members) m.is_self = m.slot == c.self_slot;
        static bool may;
        may = c.host_may_spectate;
        r.table.host_may_spectate = [](void*) { return int(may); };
        // Taken after the members and the table are complete, because the drop is judged against
        // this snapshot.
        const LobbySnapshot s = r.snapshot();
        lobby_drop_member(r.model.get(), s, c.dragged, c.to_spectators, c.row);
        const std::string call = r.fake.calls.empty() ? "" : r.fake.calls.back();
        EXPECT_EQ(call, c.call) << c.dragged << " -> " << c.row;
        EXPECT_STREQ(lobby_state().net_status, c.status) << c.dragged << " -> " << c.row;
    }
}

// The host's mods dialog: switching a feature on tells the room and asks for the file it needs;
// switching it off asks for nothing.
TEST(LobbyMods, SwitchingAFeatureOnAsksForItsFiles) {
    ScratchCwd empty_path;
    struct PathGuard {
        // Copied into a string, since the pointer from getenv may no longer hold once the variable
        // is set again. The destructor puts the value back even when an assertion leaves the test
        // early.
        std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
        ~PathGuard() { setenv("PATH", old.c_str(), 1); }
    } guard;
    setenv("PATH", empty_path.path().c_str(), 1);  // no desktop dialog: the built-in browser opens
    Room r(true, true);
    struct Mods {
        int enabled = 0, changed = 0;
        std::vector<std::string> set;
        static Mods& of(void* u) { return *static_cast<Mods*>(u); }
    } mods;
    // The provider has a user slot of its own, so its callbacks reach mods directly. The table's
    // slot is taken by the room, so mods_changed needs the static pointer further down.
    r.provider.user = &mods;
    r.provider.feature_count = [](void*) { return 1; };
    r.provider.feature_get = [](void* u, int, TessorLauncherCModFeature* f) {
        std::snprintf(f->id, sizeof f->id, "cam");
        std::snprintf(f->package_id, sizeof f->package_id, "pk");
        std::snprintf(f->name, sizeof f->name, "Free camera");
        // Reports the state that feature_enable stored, so the checkbox drawn in the next frame
        // agrees with the last click.
        f->enabled = Mods::of(u).enabled;
        return 1;
    };
    r.provider.feature_enable = [](void* u, const char*, const char*, int on) {
        Mods::of(u).enabled = on;
        return 1;
    };
    r.provider.feature_resource_count = [](void*, const char*, const char*) { return 1; };
    r.provider.feature_resource_get = [](void*, const char*, const char*, int, TessorLauncherCModResource* out) {
        std::snprintf(out->id, sizeof out->id, "other_rom");
        std::snprintf(out->label, sizeof out->label, "Other game");
        out->required = 1;
        return 1;
    };
    r.provider.feature_resource_set_path = [](void* u, const char* pk, const char* ft, const char* id, const char* path) {
        Mods::of(u).set.push_back(std::string(pk) + "/" + ft + "/" + id + "=" + path);
        return 1;
    };
    r.table.user = &r.fake;
    static Mods* s_mods;
    s_mods = &mods;
    r.table.mods_changed = [](void*) { ++s_mods->changed; };
    r.fake.host = true;
    r.fake.members = {member(0, "Me"), member(1, "Bo")};
    launcher_model_set_view(r.model.get(), 7);
    lobby_state().lobby_mods_open = true;
    Frames f(1100);
    auto click_box = [&]() {
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, "##lobby_mod_list")) list = w;
        ASSERT_NE(list, nullptr);
        // The first item of the list is the feature's checkbox. Its square is as wide as a frame
        // is high, so half of that in both directions is its centre.
        const ImVec2 at(list->DC.CursorStartPos.x + ImGui::GetFrameHeight() / 2,
                        list->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2);
        f.frame(r.model.get(), 1.0f / 60, at);
        f.frame(r.model.get(), 1.0f / 60, at, true);
        f.frame(r.model.get(), 1.0f / 60, at, false);
    };
    f.frame(r.model.get());
    f.frame(r.model.get());
    click_box();
    EXPECT_EQ(mods.enabled, 1);
    EXPECT_EQ(mods.changed, 1);
    ASSERT_TRUE(builtin_picker_open());
    // Stands in for the player picking a file in the browser. The generation read from the open
    // browser ties the answer to the request it belongs to, and the path then arrives at the
    // provider with its package, feature and resource id.
    builtin_browser_finish(builtin_browser().generation, "/games/other.bin");
    EXPECT_EQ(mods.set, std::vector<std::string>{"pk/cam/other_rom=/games/other.bin"});
    // A few frames let the page take in the closed browser, so that the next click reaches the
    // list again.
    for (int i = 0; i < 3; ++i) f.frame(r.model.get());
    click_box();
    EXPECT_EQ(mods.enabled, 0);
    EXPECT_EQ(mods.changed, 2);
    // The room is told about both changes, but switching off must not open the browser, although
    // the resource is still listed as required.
    EXPECT_FALSE(builtin_picker_open());
}

// Every part of the room and each of its dialogs, for host and guest, drawn for a few frames: the
// dialogs open when their flags say so and every frame ends with its stacks balanced.
TEST(LobbyPage, EveryDialogOpensForHostAndGuest) {
    for (const bool host : {true, false}) {
        Room r(true, true);
        r.fake.host = host;
        r.fake.room_max = 4;
        r.fake.linked_mode = 1;
        r.fake.spectators_on = 1;
        r.fake.max_spectators = 2;
        r.fake.spectator_base = 64;
        NetplayMemberInfo ada = member(0, "Ada");
        ada.is_host = 1;
        ada.is_self = host;
        ada.bios_known = 1;
        ada.has_scph_bios = 1;
        std::snprintf(ada.country, sizeof ada.country, "jp");
        NetplayMemberInfo bo = member(1, "Bo");
        bo.is_self = !host;
        bo.memcard_capable = bo.memcard_present = bo.memcard_offered = 1;
        bo.mods_known = 1;
        bo.missing_files = 1;
        std::snprintf(bo.files, sizeof bo.files, "pk/feat");
        NetplayMemberInfo eve = member(65, "Eve");
        eve.spectator = 1;
        r.fake.members = {ada, bo, eve};
        r.table.memcard_offer = [](void*, int, int) {};
        r.table.kick_member = [](void*, int) {};
        r.table.swap_state = [](void*) { return 1; };
        r.table.plan_count = [](void*) { return 2; };
        r.table.plan_at = [](void*, int i, NetplayModPlanEntry* out) {
            // Two packs in different states: the first is installed, the second is not, and
            // entry_progress reports 50 for one and -2, a failed download, for the other. This way
            // the list draws several kinds of rows in one pass.
            std::snprintf(out->package_id, sizeof out->package_id, "pk%d", i);
            std::snprintf(out->name, sizeof out->name, "Pack %d", i);
            std::snprintf(out->host_runs, sizeof out->host_runs, "camera\nwide");
            out->installed = i == 0;
            return 1;
        };
        r.table.missing_mod_count = [](void*) { return 1; };
        r.table.entry_progress = [](void*, int i) { return i == 0 ? 50 : -2; };
        launcher_model_set_view(r.model.get(), 7);
        Frames f(1100);
        LobbyState& st = lobby_state();
        st.lan_lobby = true;
        std::snprintf(st.lan_host_endpoint, sizeof st.lan_host_endpoint, "192.168.1.5:7000");
        for (const char* dialog : {"Lobby Settings", "Lobby Mods"}) {
            // strcmp gives 0 for equal strings, hence the negation. The other flag is its
            // opposite, so the two dialogs are never asked for together.
            st.lobby_settings_open = !std::strcmp(dialog, "Lobby Settings");
            st.lobby_mods_open = !st.lobby_settings_open;
            for (int i = 0; i < 3; ++i) f.frame(r.model.get());
            EXPECT_TRUE(Frames::shown(dialog)) << dialog << " host " << host;
            st.lobby_settings_open = st.lobby_mods_open = false;
            // Clearing the flags is not enough before the next dialog: the popup may still be on
            // ImGui's stack, so it is closed there as well.
            ImGui::ClosePopupsOverWindow(nullptr, false);
        }
        EXPECT_STREQ(st.public_ip, "Unavailable");  // the table has no public address
        // The settings dialog is drawn once more for a room that is not on the local network, with
        // the same table still lacking a public address.
        st.lan_lobby = false;
        st.lobby_settings_open = true;
        for (int i = 0; i < 3; ++i) f.frame(r.model.get());
        EXPECT_TRUE(Frames::shown("Lobby Settings"));
    }
    // A guest without an accepted game image is asked for it until "Later".
    Room r(false);
    r.fake.members = {member(0, "Ada"), member(1, "Me")};
    launcher_model_set_view(r.model.get(), 7);
    Frames f(1100);
    for (int i = 0; i < 3; ++i) f.frame(r.model.get());
    EXPECT_TRUE(Frames::shown("Game ROM needed"));
}

TEST(LobbyWidgets, ModeCardClicksForOneFrame) {
    Frames f(800);
    const LauncherTheme th = launcher_theme_by_name("psx");
    int clicks = 0;
    auto card = [&](ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("cards");
        // The result is true only in the frame of the click, so adding it up counts the clicks. A
        // card that kept answering true would give more than 1 below.
        clicks += np_mode_card(th, "lan", "LAN / Direct IP", "Play on this network.", 300, false);
        const float after = ImGui::GetCursorPosY();
        ImGui::End();
        ImGui::Render();
        return after;
    };
    // The mouse is outside the window, so this frame measures the card: the cursor ends up more
    // than 164 pixels down.
    const float start = card(ImVec2(-1, -1), false);
    EXPECT_GT(start, 164.0f);
    // Hover, press, release, then one frame at rest. The click belongs to the release, and the
    // last frame shows that it is not reported again.
    card(ImVec2(100, 80), false);
    card(ImVec2(100, 80), true);
    card(ImVec2(100, 80), false);
    card(ImVec2(100, 80), false);
    EXPECT_EQ(clicks, 1);
}

// The chat of a room holds one line from another player; right-clicking the name opens the player
// menu, whose items open the report and moderation dialogs.
struct ChatRoom : Room {
    FakeChat chat;
    std::vector<std::string> reports;
    // Non-zero means that the report could not be sent, so the first try in a test fails until the
    // test sets this to 0.
    int report_answer = 1;
    // Comes after the Room base, so the model exists before the first frame, and the ImGui context
    // is gone again before the room is taken down.
    Frames f{1100};
    ChatRoom() {
        moderation_reset_for_test();
        tessor_moderation_load(cwd.path().c_str());
        chat.add("acct-b", "buy gold");
        std::snprintf(chat.lines[0].message_id, sizeof chat.lines[0].message_id, "m-7");
        std::snprintf(chat.lines[0].sender, sizeof chat.lines[0].sender, "Bo");
        // The chat slots are called with the FakeRoom as user, which knows nothing of this object.
        // The static pointer is moved to the newest ChatRoom, so one at a time can be in use.
        static ChatRoom* s_room;
        s_room = this;
        table.chat_count = [](void*) { return int(s_room->chat.lines.size()); };
        table.chat_at = [](void*, int i, NetplayChatLine* out) { return s_room->chat.io().get(&s_room->chat, i, out); };
        table.send_report = [](void*, const char* const* ids, int count, const char* reason, const char* note) {
            // One string per report: first message id, number of ids, reason and note. A test can
            // compare the whole report at once, for example "m-7|1|spam|...".
            s_room->reports.push_back(std::string(ids[0]) + "|" + std::to_string(count) + "|" + reason + "|" + note);
            return s_room->report_answer;
        };
        fake.members = {member(0, "Ada"), member(1, "Me")};
        launcher_model_set_view(model.get(), 7);
        f.frame(model.get());
        f.frame(model.get());
    }
    ~ChatRoom() { moderation_reset_for_test(); }
    // Right-clicks the first name of the chat log; the menu's window, or null when none opened.
    ImGuiWindow* player_menu() {
        ImGuiWindow* log = Frames::window("##chat_log");
        if (!log) return nullptr;
        // A few pixels into the first line and half a text height down is on the sender's name.
        // Button 1 is the right one.
        f.click_at(model.get(), ImVec2(log->DC.CursorStartPos.x + 6, log->DC.CursorStartPos.y + ImGui::GetFontSize() / 2), 1);
        return Frames::window("##Popup_");
    }
    bool choose(const char* item) {
        ImGuiWindow* menu = player_menu();
        // An item's id is hashed from its label with the window's id as seed, so GetID gives the
        // id the menu itself uses. No menu means false, without a click.
        return menu && f.click(model.get(), menu, menu->GetID(item), menu->Pos.x + 30);
    }
    // Clicks a control of a dialog found by its id, in the column x pixels into the content.
    bool press(const char* dialog, const char* id, float x) {
        ImGuiWindow* w = Frames::window(dialog);
        return w && f.click(model.get(), w, w->GetID(id), w->DC.CursorStartPos.x + x);
    }
};

TEST(LobbyDialogs, ReportAChatLineThroughThePlayerMenu) {
    ChatRoom r;
    LobbyState& st = lobby_state();
    st.net_mode = 1;  // a LAN room: no menu on names
    EXPECT_EQ(r.player_menu(), nullptr);
    st.net_mode = 2;
    ASSERT_TRUE(r.choose("Report Message..."));
    EXPECT_TRUE(st.report_open);
    EXPECT_STREQ(st.report_message_id, "m-7");
    EXPECT_STREQ(st.report_player_name, "Bo");
    ASSERT_TRUE(Frames::shown("Report Message"));

    // Opens the reason list, which ImGui draws in a window of its own; that window is searched by
    // the prefix ImGui gives to combo lists.
    ASSERT_TRUE(r.press("Report Message", "##report_reason", 30));
    ImGuiWindow* list = Frames::window("##Combo_");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(r.f.click(r.model.get(), list, list->GetID("Spam"), list->Pos.x + 20));
    EXPECT_EQ(st.report_reason, 4);
    // The click puts the keyboard focus into the field. Characters queued before that would not
    // reach it, and they are taken in during the frames that follow.
    ASSERT_TRUE(r.press("Report Message", "##report_note", 30));
    ImGui::GetIO().AddInputCharactersUTF8("links in every line");
    r.f.frame(r.model.get());
    r.f.frame(r.model.get());
    EXPECT_STREQ(st.report_note, "links in every line");

    // The first send fails: the dialog stays with its error; the second goes through.
    const float send_x = 120 + ImGui::GetStyle().ItemSpacing.x + 40;
    ASSERT_TRUE(r.press("Report Message", "Send Report", send_x));
    EXPECT_EQ(r.reports, std::vector<std::string>{"m-7|1|spam|links in every line"});
    EXPECT_STREQ(st.report_error, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(Frames::shown("Report Message"));
    // The second send repeats the same report, so reason and note must have survived the failure.
    // Success closes the dialog and moves the message to the status line.
    r.report_answer = 0;
    ASSERT_TRUE(r.press("Report Message", "Send Report", send_x));
    EXPECT_EQ(r.reports.size(), 2u);
    EXPECT_FALSE(st.report_open);
    EXPECT_STREQ(st.net_status, "Report sent to the moderation queue.");
    r.f.frame(r.model.get());
    EXPECT_FALSE(Frames::shown("Report Message"));

    // Opened again, the dialog starts over; Cancel sends nothing.
    ASSERT_TRUE(r.choose("Report Message..."));
    EXPECT_EQ(st.report_reason, 0);
    EXPECT_STREQ(st.report_note, "");
    EXPECT_STREQ(st.report_error, "");
    ASSERT_TRUE(r.press("Report Message", "Cancel", 30));
    EXPECT_FALSE(st.report_open);
    EXPECT_EQ(r.reports.size(), 2u);

    // Without a message id there is nothing to report: pressing the button does nothing.
    st.report_open = true;
    // press still returns true here, since it only says that the button was found and clicked. The
    // unchanged number of reports shows that nothing was sent.
    st.report_message_id[0] = 0;
    r.f.frame(r.model.get());
    r.f.frame(r.model.get());
    ASSERT_TRUE(r.press("Report Message", "Send Report", send_x));
    EXPECT_EQ(r.reports.size(), 2u);
    EXPECT_TRUE(st.report_open);
    EXPECT_TRUE(Frames::shown("Report Message"));
}

TEST(LobbyDialogs, TheModerationListRemovesOneEntryAtATime) {
    ChatRoom r;
    tessor_moderation_set("a1", "Ada", 1);
    tessor_moderation_set("b2", "Bo", 2);
    // An entry without a name, so the list also has to cope with a person known by the account id
    // alone.
    tessor_moderation_set("c3", "", 1);
    ASSERT_TRUE(r.choose("Moderation list..."));
    EXPECT_TRUE(lobby_state().moderation_dialog_open);
    ImGuiWindow* w = Frames::window("Ignored & Blocked");
    ASSERT_NE(w, nullptr);
    const ImGuiID table = w->GetID("##mod_list");
    auto remove_row = [&](int row) {
        // Rebuilds the id the way ImGui does for nested scopes: the table's id is the seed for the
        // row number, and that result is the seed for the label. Every row has a button with the
        // same label, so the row number is what tells them apart.
        const ImGuiID id = ImHashStr("Remove", 0, ImHashData(&row, sizeof row, table));
        return r.f.click(r.model.get(), w, id, w->Pos.x + w->Size.x - w->WindowPadding.x - 42);
    };
    ASSERT_TRUE(remove_row(0));
    // The last entry took the removed one's place, and the file on disk says so.
    ASSERT_EQ(tessor_moderation_count(), 2);
    char id[40], name[64];
    int level = 0;
    ASSERT_TRUE(tessor_moderation_get(0, id, sizeof id, name, sizeof name, &level));
    EXPECT_STREQ(id, "c3");
    // Emptying the list in memory and loading it again shows that the removal was written to the
    // file and not just made in memory.
    moderation_reset_for_test();
    tessor_moderation_load(r.cwd.path().c_str());
    EXPECT_EQ(tessor_moderation_count(), 2);
    EXPECT_EQ(tessor_moderation_level("a1"), 0);
    EXPECT_EQ(tessor_moderation_level("b2"), 2);
    // After the first removal the order is c3, b2, so row 1 is now Bo. The dialog stays open
    // across the reload and draws from the new list.
    ASSERT_TRUE(remove_row(1));
    EXPECT_EQ(tessor_moderation_level("b2"), 0);
    EXPECT_EQ(tessor_moderation_count(), 1);
    ASSERT_TRUE(r.press("Ignored & Blocked", "Close", 30));
    EXPECT_FALSE(lobby_state().moderation_dialog_open);
    EXPECT_FALSE(Frames::shown("Ignored & Blocked"));
}

// The host's mods dialog shows the options of enabled features and sends what the player changes.
TEST(LobbyMods, OptionsOfEnabledFeaturesReachTheProvider) {
    Room r(true, true);
    struct Options {
        // Values travel as text whatever the option's type. Accepted edits are stored here and
        // read back by feature_option_get, so the next frame shows them.
        std::map<std::string, std::string> values{{"fast", "false"}, {"mode", "b"},   {"level", "8"},
                                                  {"locked", "false"}, {"title", "Cam"}, {"tag", "v1"}};
        std::vector<std::string> set, asked;
        static Options& of(void* u) { return *static_cast<Options*>(u); }
    } opts;
    r.provider.user = &opts;
    r.provider.feature_count = [](void*) { return 2; };
    r.provider.feature_get = [](void*, int i, TessorLauncherCModFeature* f) {
        std::snprintf(f->id, sizeof f->id, "%s", i == 0 ? "cam" : "off");
        std::snprintf(f->package_id, sizeof f->package_id, "pk");
        std::snprintf(f->name, sizeof f->name, "%s", i == 0 ? "Free camera" : "Switched off");
        f->enabled = i == 0;
        // The switched-off feature claims one option as well. If the dialog asked for it, the name
        // "off" would turn up in asked and fail the check below.
        f->option_count = i == 0 ? 6 : 1;
        return 1;
    };
    r.provider.feature_option_get = [](void* u, const char*, const char* feature, int i, TessorLauncherCModOption* o) {
        Options::of(u).asked.push_back(feature);
        static const struct {
            const char *id, *label;
            int type;
            bool disabled;
        } kinds[] = {{"fast", "Fast", 0, false},    {"mode", "Mode", 1, false},   {"level", "Level", 2, false},
                     {"locked", "Locked", 0, true}, {"title", "Title", 3, false}, {"tag", "Tag", 3, false}};
        std::snprintf(o->id, sizeof o->id, "%s", kinds[i].id);
        std::snprintf(o->label, sizeof o->label, "%s", kinds[i].label);
        std::snprintf(o->value, sizeof o->value, "%s", Options::of(u).values[kinds[i].id].c_str());
        o->type = kinds[i].type;
        o->disabled = kinds[i].disabled;
        // One range for all options, but the integer alone is tested against it: 0 to 10 in steps
        // of 3, so the highest value that can be reached is 9.
        o->min = 0;
        o->max = 10;
        o->step = 3;
        o->choice_count = 3;
        return 1;
    };
    r.provider.feature_choice_get = [](void*, const char*, const char*, const char*, int i, TessorLauncherCModChoice* c) {
        std::snprintf(c->value, sizeof c->value, "%c", 'a' + i);
        // The third choice has an empty label, so the list has to fall back to its value, "c".
        std::snprintf(c->label, sizeof c->label, "%s", i == 2 ? "" : i == 0 ? "Alpha" : "Beta");
        return 1;
    };
    r.provider.feature_set_option = [](void* u, const char* pk, const char* ft, const char* id, const char* value) {
        Options::of(u).set.push_back(std::string(pk) + "/" + ft + "/" + id + "=" + value);
        // The request is recorded before it is refused, and the stored value stays "b". The
        // provider's own error text should then appear in the dialog.
        if (std::strcmp(id, "mode") == 0) return 0;  // the provider refuses choices
        Options::of(u).values[id] = value;
        return 1;
    };
    r.provider.error = [](void*) { return "mode is fixed by the package"; };
    r.fake.host = true;
    r.fake.members = {member(0, "Me"), member(1, "Bo")};
    launcher_model_set_view(r.model.get(), 7);
    lobby_state().lobby_mods_open = true;
    Frames f(1100);
    f.frame(r.model.get());
    f.frame(r.model.get());
    for (const std::string& asked : opts.asked) EXPECT_EQ(asked, "cam");  // a switched-off feature hides its options
    ImGuiWindow* list = Frames::window("##lobby_mod_list");
    ASSERT_NE(list, nullptr);
    auto option_id = [&](const char* option, const char* control) {
        // The id is built from the outside in: list, package, feature, option, control. Each level
        // seeds the next, so options with the same name in other features keep separate ids.
        return ImHashStr(control, 0, ImHashStr(option, 0, ImHashStr("cam", 0, ImHashStr("pk", 0, list->ID))));
    };
    const float left = list->DC.CursorStartPos.x + 24 + 8, field = list->Pos.x + 260;

    ASSERT_TRUE(f.click(r.model.get(), list, option_id("fast", "Fast"), left));
    // The plus button is a part of the integer control, so its id is seeded with the control's. It
    // sits at the right end of the 230-pixel field and is as wide as a frame is high.
    ASSERT_TRUE(f.click(r.model.get(), list, ImHashStr("+", 0, option_id("level", "##integer")),
                        field + 230 - ImGui::GetFrameHeight() / 2));
    // 8 + 3 is above the maximum 10, and 10 is off the grid 0, 3, 6, 9.
    EXPECT_EQ(opts.set, (std::vector<std::string>{"pk/cam/fast=true", "pk/cam/level=9"}));
    // The click is found and made, as the true result shows, but a disabled option must not send
    // anything.
    ASSERT_TRUE(f.click(r.model.get(), list, option_id("locked", "Locked"), left));  // drawn, but disabled
    EXPECT_EQ(opts.set.size(), 2u);

    ASSERT_TRUE(f.click(r.model.get(), list, option_id("mode", "##choice"), field + 20));
    ImGuiWindow* choices = Frames::window("##Combo_");
    ASSERT_NE(choices, nullptr);
    int third = 2;
    ASSERT_TRUE(f.click(r.model.get(), choices, ImHashStr("c", 0, ImHashData(&third, sizeof third, choices->ID)),
                        choices->Pos.x + 20));  // a choice without a label shows its value
    EXPECT_EQ(opts.set.back(), "pk/cam/mode=c");
    EXPECT_STREQ(lobby_state().mod_error, "mode is fixed by the package");
    EXPECT_EQ(opts.set.size(), 3u);

    // Text typed into one field is sent for that option alone, when the field is left.
    ASSERT_TRUE(f.click(r.model.get(), list, option_id("title", "##text"), field + 200));  // after the text
    ImGui::GetIO().AddInputCharactersUTF8("era");
    // While the field is being edited nothing goes to the provider. Otherwise every typed
    // character would be sent as a value of its own.
    f.frame(r.model.get());
    f.frame(r.model.get());
    EXPECT_EQ(opts.set.size(), 3u);
    // A click on an empty part of the first line takes the focus away from the field, and that is
    // when the text is sent. The characters went in after "Cam", which gives "Camera".
    f.click_at(r.model.get(), ImVec2(list->Pos.x + 420, list->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2));
    EXPECT_EQ(opts.set.back(), "pk/cam/title=Camera");
    // The two text options are drawn by the same kind of control, so this makes sure that the edit
    // did not spill over into the other one.
    EXPECT_EQ(opts.values["tag"], "v1");
    EXPECT_EQ(opts.set.size(), 4u);
}

}  // namespace
