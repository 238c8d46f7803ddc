// The runtime switch and the host session command families through a real socket: switches applied
// only for exact 0/1, the reports after each change, the host driven through SDL's event queue, and
// bad arguments answered with the error forms.
#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "../server_client.h"
#include "core/hooks/frame_hooks.h"
#include "core/idle/idle_skip.h"
#include "host/host_services.h"
#include "host/present/video_state.h"
#include "host/session/startup/launch_timing.h"
#include "mod_system/runtime/mod_runtime.h"

namespace {

using server_client::expect_json;
using server_client::request;

class RuntimeSessionCommands : public server_client::ServerFixture {};

// The cases run in order against one live server, so each builds on the state the one before it
// left. With data_shards, 1 turns the switch on, 2 leaves it at 1, and the quoted "0" still counts
// as an exact zero and turns it off. Moving or dropping a case changes what the later ones should
// report.
TEST_F(RuntimeSessionCommands, SwitchesApplyOnlyExactZeroOrOneAndReportTheStateAfter) {
    // The idle_skip cases change this process-wide switch, so its value is kept here and put back
    // at the end for the tests that follow.
    const int32_t idle = g_idle_skip_enabled;
    // A known frame number lets the last case compare the whole "frame" reply with 1234.
    s_frame_count = 1234;
    // Each pair is a request and a Python condition on the decoded reply d. The lockstep window
    // [10,20] has to survive both a lone low bound and a pair that is out of range. For
    // xprobe_arm, left out numbers become 0, the text "0x10" is read as 16 and a negative warmup
    // is kept. For xprobe_watch, 0x80010000 is reported as 0x00010000, and a request without
    // "targets" keeps the two already watched.
    expect_json(
        {
            {"{\"cmd\":\"data_shards\",\"id\":1,\"enable\":1}", "list(d)[:3]==['id','ok','enabled'] and d['enabled']==1"},
            {"{\"cmd\":\"data_shards\",\"id\":2,\"enable\":2}", "d['enabled']==1"},
            {"{\"cmd\":\"data_shards\",\"id\":3,\"enable\":\"0\"}", "d['enabled']==0"},
            {"{\"cmd\":\"vsync_query_hle\",\"id\":4,\"enable\":1,\"horizon\":0,\"extra\":1}",
             "(d['enabled'],d['horizon_enabled'],d['extra_horizon_enabled'])==(1,0,1)"},
            {"{\"cmd\":\"vsync_query_hle\",\"id\":5,\"enable\":-1,\"extra\":0}",
             "(d['enabled'],d['horizon_enabled'],d['extra_horizon_enabled'])==(1,0,0)"},
            {"{\"cmd\":\"warm_cd_route\",\"id\":6,\"enable\":0}", "d['enabled']==0 and 'configured' in d"},
            {"{\"cmd\":\"idle_skip\",\"id\":7,\"enable\":1}",
             "list(d)==['id','ok','enabled','skips','cycles_skipped','last_pc','last_quantum'] and d['enabled']==1"},
            {"{\"cmd\":\"idle_skip\",\"id\":8,\"enable\":7}", "d['enabled']==1 and d['last_pc'].startswith('0x')"},
            {"{\"cmd\":\"idle_skip\",\"id\":9,\"enable\":0}", "d['enabled']==0"},
            {"{\"cmd\":\"lockstep\",\"id\":10,\"lo\":10,\"hi\":20,\"record_only\":1}", "d['lockstep']['window']==[10,20]"},
            // A low bound without a high one sets no window.
            {"{\"cmd\":\"lockstep\",\"id\":11,\"lo\":30}", "d['lockstep']['window']==[10,20]"},
            {"{\"cmd\":\"lockstep\",\"id\":12,\"lo\":-5,\"hi\":99999999999}", "d['lockstep']['window']==[10,20]"},
            {"{\"cmd\":\"lockstep_func\",\"id\":13,\"lo\":5,\"hi\":6}", "d['lockstep_func']['window']==[5,6]"},
            {"{\"cmd\":\"xprobe\",\"id\":14}", "isinstance(d['xprobe'],dict)"},
            {"{\"cmd\":\"xprobe_arm\",\"id\":15,\"frame_trip\":3,\"stk_kb\":\"0x10\",\"warmup\":-2}",
             "(d['frame_trip'],d['stk_kb'],d['warmup'])==(3,16,-2)"},
            {"{\"cmd\":\"xprobe_arm\",\"id\":16}", "(d['frame_trip'],d['stk_kb'],d['warmup'])==(0,0,0)"},
            {"{\"cmd\":\"xprobe_watch\",\"id\":17,\"targets\":\"\"}",
             "d['count']==0 and d['watching']==[] and d['note'].startswith('no targets watched')"},
            {"{\"cmd\":\"xprobe_watch\",\"id\":18,\"targets\":\"0x80010000,0x1F0\"}",
             "d['count']==2 and d['watching']==['0x00010000','0x000001F0'] and 'note' not in d"},
            {"{\"cmd\":\"xprobe_watch\",\"id\":19}", "d['count']==2"},
            {"{\"cmd\":\"xlate\",\"id\":20}", "isinstance(d['xlate'],dict)"},
            // An unknown mode (here cut to 31 characters) answers the capture list.
            {"{\"cmd\":\"xlate\",\"id\":21,\"sub\":\"no such mode at all, longer than thirty-one\"}", "isinstance(d['xlate'],list)"},
            {"{\"cmd\":\"game_options\",\"id\":22}", "isinstance(d['go'],dict) and 'count' in d['go']"},
            {"{\"cmd\":\"frame\",\"id\":23}", "d=={'id':23,'ok':True,'frame':1234}"},
        },
        "runtime");
    // The warm-route reply is followed by one empty line.
    const std::string warm = request("{\"cmd\":\"warm_cd_route\",\"id\":24}");
    // The raw text is compared because a JSON decoder skips trailing white space and would hide
    // the extra newline.
    EXPECT_EQ(warm.substr(warm.size() - 3), "}\n\n") << warm;
    g_idle_skip_enabled = idle;
}

// Covers the reports of the session family. The two timing scopes have to be closed before the
// requests go out, and the check for an empty counter list has to run before this test adds
// counters of its own.
TEST_F(RuntimeSessionCommands, SessionReports) {
    using namespace QuenvarV4;
    {
        // The quote, the backslash and the control characters 0x01 and 0x1F in the two names show
        // that the report escapes them: the decoded JSON must give back the same characters.
        HostLaunchTimingScope outer(HostLaunchStage::commit, "pkg\"one\\", "feat\x01\x1f");
        outer.set_ok(true);
        // Declared last, so it is destroyed first and its entry comes before that of the outer
        // scope. That is why the reply lists disc_hash, then commit, and why the first entry's
        // parent_id equals the second's scope_id.
        HostLaunchTimingScope inner(HostLaunchStage::disc_hash);
    }
    // The slices list(d)[2:] skip "id" and "ok" and pin the names and the order of the remaining
    // fields. A count of 2 returns both timing entries, while -9 still returns one. The
    // resident_events case has negative frame bounds but no count, and gets an empty report
    // instead of an error.
    expect_json(
        {
            {"{\"cmd\":\"mod_counters\",\"id\":1}", "d['counters']==[] and d['overflow']==0 and 'frame' in d"},
            {"{\"cmd\":\"host_launch_timings\",\"id\":2,\"count\":2}",
             "d['capacity']==256 and d['clock']=='steady_us' and d['nested_durations_overlap'] is True and "
             "[e['stage'] for e in d['entries']]==['disc_hash','commit'] and d['entries'][1]['package']=='pkg\"one\\\\' and "
             "d['entries'][1]['feature']=='feat\\x01\\x1f' and d['entries'][0]['parent_id']==d['entries'][1]['scope_id'] and "
             "d['entries'][1]['ok']==1"},
            {"{\"cmd\":\"host_launch_timings\",\"id\":3,\"count\":-9}", "d['capacity']==256 and len(d['entries'])==1"},
            {"{\"cmd\":\"resident_status\",\"id\":4}", "d['packs']==[]"},
            {"{\"cmd\":\"resident_events\",\"id\":5,\"frame_lo\":-3,\"frame_hi\":-9}", "list(d)[:2]==['id','ok'] and d['total']==0 and d['capacity']==8192 and d['entries']==[]"},
            {"{\"cmd\":\"netplay_status\",\"id\":6}",
             "d['active']==0 and d['architecture']=='off' and d['stall']=='off' and d['desync']==0 and "
             "list(d)[2:]==['active','host','rollback','architecture','max_players','players','tick','resolved_through','stall',"
             "'remote_lead','desync','desync_tick','local_hash','remote_hash']"},
            {"{\"cmd\":\"kernel_bless\",\"id\":7}",
             "list(d)[2:]==['entries','clean','mismatch','native_hits','verifies','invalidations','patch_ranges','patch_skips']"},
            {"{\"cmd\":\"menu_host\",\"id\":8}", "list(d)[2:4]==['provider','attached'] and d['netplay']==0 and 'disc_mounted' in d"},
        },
        "session");
    // Here a count of 0 or below is refused outright, unlike host_launch_timings above, which
    // answers -9 with one entry.
    for (const char* count : {"0", "-3"})
        EXPECT_EQ(request(std::string("{\"cmd\":\"resident_events\",\"id\":9,\"count\":") + count + "}"),
                  "{\"id\":9,\"ok\":false,\"error\":\"count must be positive\"}\n");
    // A plugin's counters are the live answer; names are cleaned of quotes and control characters.
    psx_mod_counter_add("plugin.\"hits\"", 2);
    // The same name adds to the existing counter: 2 + 3 gives a single entry with 5, reported as
    // plugin.hits without its quotes.
    psx_mod_counter_add("plugin.\"hits\"", 3);
    expect_json({{"{\"cmd\":\"mod_counters\",\"id\":10}",
                  "[(c['name'],c['count']) for c in d['counters']]==[('plugin.hits',5)] and d['overflow']==0"}},
                "session counters");
}

// Drives the aspect, window, key, pause and scanline commands. They change process-wide settings,
// so the aspect is saved first and restored after the table, and the pause depth ends where it
// began.
TEST_F(RuntimeSessionCommands, DrivingTheHost) {
    const int32_t num = g_video_aspect_num, den = g_video_aspect_den;
    // Starts at the comma after the id, so one text fits the refusal of any request whatever its
    // id.
    const std::string bad_aspect = ",\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n";
    // A null reply stands for the refusal of the aspect.
    struct Case {
        const char* req;
        // Held without the line's final newline, which the loop adds before comparing.
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"display_aspect\",\"id\":1,\"num\":16,\"den\":9}", "{\"id\":1,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}"},
        {"{\"cmd\":\"display_aspect\",\"id\":2,\"num\":4,\"den\":3}", "{\"id\":2,\"ok\":true,\"num\":4,\"den\":3,\"adaptive\":0}"},
        {"{\"cmd\":\"display_aspect\",\"id\":3,\"num\":3,\"den\":4}", nullptr},
        {"{\"cmd\":\"display_aspect\",\"id\":4,\"num\":100,\"den\":9}", nullptr},
        {"{\"cmd\":\"display_aspect\",\"id\":5}", nullptr},
        {"{\"cmd\":\"display_aspect\",\"id\":6,\"num\":4294967312,\"den\":9}", nullptr},
        {"{\"cmd\":\"display_aspect\",\"id\":7,\"num\":3,\"den\":4,\"adaptive\":1}", nullptr},
        {"{\"cmd\":\"display_aspect\",\"id\":8,\"num\":0,\"den\":0,\"adaptive\":5}", "{\"id\":8,\"ok\":true,\"num\":0,\"den\":0,\"adaptive\":1}"},
        {"{\"cmd\":\"window_size\",\"id\":9,\"w\":640,\"h\":480}", "{\"id\":9,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}"},
        {"{\"cmd\":\"debug_key\",\"id\":10,\"key\":111}", "{\"id\":10,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}"},
        {"{\"cmd\":\"debug_key\",\"id\":11,\"key\":10}", "{\"id\":11,\"ok\":false,\"state\":\"\"}"},
        {"{\"cmd\":\"debug_key\",\"id\":12}", "{\"id\":12,\"ok\":false,\"state\":\"\"}"},
        {"{\"cmd\":\"host_key\",\"id\":13,\"name\":\"NoSuchKey\"}", "{\"id\":13,\"ok\":false}"},
    };
    // The order matters, since accepted aspects stay in force. Refused are 3:4 (narrower than
    // 4:3), 100 (above 99), missing terms, and 4294967312, which is 2^32 + 16: cut to 32 bits it
    // would pass as 16:9, so its refusal shows that the full value is checked. Adding "adaptive"
    // does not rescue 3:4, yet 0:0 with "adaptive" is accepted.
    for (const Case& c : cases) {
        const std::string reply = request(c.req);
        if (c.reply) EXPECT_EQ(reply, std::string(c.reply) + "\n") << c.req;
        else EXPECT_NE(reply.find(bad_aspect), std::string::npos) << c.req << " -> " << reply;
    }
    // The request sent 5; any such value is stored as plain 1.
    EXPECT_EQ(g_ws_adaptive_view, 1);
    // Still the 4 of the accepted 4:3 request: neither the refusals nor the adaptive 0:0 request
    // overwrote the fixed aspect.
    EXPECT_EQ(g_video_aspect_num, 4);
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    g_ws_adaptive_view = 0;

    // The pause stack: 1 pushes, another value changes nothing, 0 pops.
    const int depth = psx_host_pause_depth();
    // Depths are compared with the one read beforehand, so the test does not depend on the stack
    // being empty. The three replies give depth + 1, depth + 1 and depth.
    EXPECT_EQ(request("{\"cmd\":\"host_pause\",\"id\":14,\"on\":1}"), "{\"id\":14,\"ok\":true,\"depth\":" + std::to_string(depth + 1) + "}\n");
    EXPECT_EQ(request("{\"cmd\":\"host_pause\",\"id\":15,\"on\":5}"), "{\"id\":15,\"ok\":true,\"depth\":" + std::to_string(depth + 1) + "}\n");
    EXPECT_EQ(request("{\"cmd\":\"host_pause\",\"id\":16,\"on\":0}"), "{\"id\":16,\"ok\":true,\"depth\":" + std::to_string(depth) + "}\n");

    // Scanlines: "pct" alone keeps the switch; a strength outside 0..100 keeps the strength.
    EXPECT_EQ(request("{\"cmd\":\"scanline\",\"id\":17,\"on\":1,\"pct\":40}"), "{\"id\":17,\"ok\":true,\"scanlines\":1,\"strength_pct\":40}\n");
    // 150 is ignored rather than clamped, otherwise the strength would read 100 and not 40.
    EXPECT_EQ(request("{\"cmd\":\"scanline\",\"id\":18,\"pct\":150}"), "{\"id\":18,\"ok\":true,\"scanlines\":1,\"strength_pct\":40}\n");
    // The two arguments are judged separately: "on" takes effect although the strength beside it
    // is rejected.
    EXPECT_EQ(request("{\"cmd\":\"scanline\",\"id\":19,\"on\":0,\"pct\":-1}"), "{\"id\":19,\"ok\":true,\"scanlines\":0,\"strength_pct\":40}\n");
    // A valid strength is stored even while scanlines are off.
    EXPECT_EQ(request("{\"cmd\":\"scanline\",\"id\":20,\"pct\":7}"), "{\"id\":20,\"ok\":true,\"scanlines\":0,\"strength_pct\":7}\n");
}

// What the host's queue received from the key and mouse commands.
std::vector<SDL_Event> drain_events() {
    // Empties the queue and returns what was in it, oldest first, so each call yields just the
    // events that arrived since the previous one.
    std::vector<SDL_Event> out;
    SDL_Event e;
    // SDL_PeepEvents does not gather new input by itself, so the pump comes first. The loop then
    // removes one event at a time until the result is no longer 1, which covers both an empty
    // queue and an error.
    SDL_PumpEvents();
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) out.push_back(e);
    return out;
}

// Sends key and mouse commands over the socket and reads the effect back from SDL's own queue.
// Each reply is awaited before draining, so the events are already queued by then.
TEST_F(RuntimeSessionCommands, KeysAndMouseReachSdlsQueue) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Throws away whatever was queued before, since the checks below count events exactly.
    drain_events();
    // Without "down" the command queues a press and a release; the next request has "down":1 and
    // queues the press alone. That makes the three events expected below.
    EXPECT_EQ(request("{\"cmd\":\"host_key\",\"id\":1,\"name\":\"F5\"}"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(request("{\"cmd\":\"host_key\",\"id\":2,\"name\":\"Return\",\"down\":1}"), "{\"id\":2,\"ok\":true}\n");
    std::vector<SDL_Event> keys;
    // Other event types may share the queue, so just key events are kept.
    for (const SDL_Event& e : drain_events())
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) keys.push_back(e);
    // Has to stop the test on failure, because the lines below index three elements.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].type, SDL_KEYDOWN);
    EXPECT_EQ(keys[0].key.keysym.scancode, SDL_SCANCODE_F5);
    EXPECT_EQ(keys[1].type, SDL_KEYUP);
    EXPECT_EQ(keys[1].key.keysym.scancode, SDL_SCANCODE_F5);
    EXPECT_EQ(keys[2].type, SDL_KEYDOWN);
    EXPECT_EQ(keys[2].key.keysym.scancode, SDL_SCANCODE_RETURN);

    // A request without "wheel" moves the pointer and clicks the left button, giving three events.
    // The next one has "wheel" and gives a move and a wheel event with no click, five in total.
    EXPECT_EQ(request("{\"cmd\":\"host_mouse\",\"id\":3,\"x\":100,\"y\":50}"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(request("{\"cmd\":\"host_mouse\",\"id\":4,\"x\":7,\"y\":8,\"wheel\":-2}"), "{\"id\":4,\"ok\":true}\n");
    std::vector<uint32_t> types;
    std::vector<SDL_Event> mouse;
    // SDL numbers motion, button down, button up and wheel in a row, so one range test catches all
    // four. The comma keeps both pushes under the same if, so the two lists stay in step.
    for (const SDL_Event& e : drain_events())
        if (e.type >= SDL_MOUSEMOTION && e.type <= SDL_MOUSEWHEEL) mouse.push_back(e), types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<uint32_t>{SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEMOTION, SDL_MOUSEWHEEL}));
    // The check above lets the test go on after a failure, so the size is tested before indexing.
    if (mouse.size() == 5) {
        EXPECT_EQ(mouse[1].button.x, 100);
        EXPECT_EQ(mouse[1].button.y, 50);
        EXPECT_EQ(mouse[1].button.button, SDL_BUTTON_LEFT);
        EXPECT_EQ(mouse[4].wheel.y, -2);
    }
    // Coordinates past the int range are clamped on the way to SDL's event.
    EXPECT_EQ(request("{\"cmd\":\"host_mouse\",\"id\":5,\"x\":99999999999,\"y\":-99999999999}"), "{\"id\":5,\"ok\":true}\n");
    mouse.clear();
    // The click that goes with this move is filtered out, leaving the motion event first.
    for (const SDL_Event& e : drain_events())
        if (e.type == SDL_MOUSEMOTION) mouse.push_back(e);
    ASSERT_FALSE(mouse.empty());
    // Plain truncation of 99999999999 to 32 bits would give 1215752191, so this tells clamping
    // from wrapping.
    EXPECT_EQ(mouse[0].motion.x, INT_MAX);
    EXPECT_EQ(mouse[0].motion.y, INT_MIN);
    // Pairs with the SDL_InitSubSystem call at the top; SDL counts these references.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
