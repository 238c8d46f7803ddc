// The reply keys of the picture-side and host-side command families, in their documented order, through
// a real socket: widescreen tuning, host and session, presentation rings, renderer switches, OpenXR and
// stereo, render passes and GL probes, and video, HD-texture and GPU-history commands, asked of a
// headless run of our demo game. A client reads these replies by key order as well as by name, so a
// key out of place is a fault. The run uses the software renderer without a window: the GL-only
// commands answer their documented errors here, and the GL families' live values are checked under
// Xvfb by the renderer's own tests.
//
// Every command that takes a file or folder name keeps it inside the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_server.h"

namespace {

using server_client::expect_json;
using server_client::JsonCase;
using server_client::request;

// The empty class gives the tests their suite name, FamilyReplyKeys, while all set-up and
// tear-down come from DemoServerFixture. GoogleTest builds a new fixture object for each TEST_F,
// so members added here would not carry values from one test to the next.
class FamilyReplyKeys : public demo_server::DemoServerFixture {};

// The reply's keys are exactly "id", "ok" and then `rest` (a Python list body), in that order.
JsonCase keys(const std::string& req, const std::string& rest, const std::string& more = "True") {
    // A Python dict keeps insertion order, so list(d) is the key order of the reply, and one
    // missing, extra or swapped key fails the equality. For `rest` "'on'" and no `more`, the check
    // reads list(d)==['id','ok','on'] and d['ok'] is True and (True). The parentheses keep an "or"
    // inside `more` from escaping the two tests before it. The "is True" test also refuses a plain
    // 1.
    return {req + "\n", "list(d)==['id','ok'," + rest + "] and d['ok'] is True and (" + more + ")"};
}

// The counterpart of keys() for a refused request: exactly three keys, "ok" false and the full
// message. `text` is pasted in as a Python expression, so the caller supplies its quotes, as in
// "'missing address'".
JsonCase error(const std::string& req, const std::string& text) {
    // The message is compared whole, not searched for, so any rewording of an error in the engine
    // has to be repeated in the cases below.
    return {req + "\n", "list(d)==['id','ok','error'] and d['ok'] is False and d['error']==" + text};
}

// Several cases pin a value as well as the keys. The ws_margin override must come back as sent,
// for 12 and for -1, and ws_dome must report 16 and 9 even though ws_aspect is sent 4 and 3 in the
// same list.
TEST_F(FamilyReplyKeys, WidescreenTuning) {
    // Where a reply nests objects, a chained comparison checks them together:
    // list(hud)==list(background)==[...] holds only if both objects have the same seven keys in
    // the same order. The outer key list says nothing about nested keys, so those need their own
    // test in `more`.
    expect_json(
        {
            keys(R"({"cmd":"ws_aspect","id":1,"num":4,"den":3})", "'num','den'"),
            keys(R"({"cmd":"ws_margin","id":2,"value":12})", "'override','x_margin','activation_margin','active'",
                 "d['override']==12"),
            keys(R"({"cmd":"ws_margin","id":2,"value":-1})", "'override','x_margin','activation_margin','active'",
                 "d['override']==-1"),
            keys(R"({"cmd":"ws_hud_mode","id":3,"tag_rects":0})", "'tag_rects'"),
            keys(R"({"cmd":"ws_nw","id":4})",
                 "'native_wide','mode','nw_extra','projection_correction','projection_vertices','nclip_rescues',"
                 "'oversize_triangles'"),
            error(R"({"cmd":"ws_aspect_cone_site","id":5})", "'missing address'"),
            keys(R"({"cmd":"ws_tag_stats","id":6})", "'frame','hud','background'",
                 "list(d['hud'])==list(d['background'])==['tag_calls','tag_rejected','hit','stale','guard_mismatch',"
                 "'last_tag_frame','last_hit_frame']"),
            keys(R"({"cmd":"ws_backdrop_ring","id":7})", "'seq','n','ents'"),
            // The engine's analysis also names its backing panels, enclosed parts and item count.
            keys(R"({"cmd":"ws_ui_groups","id":8})",
                 "'active','squash','dense','rank','disp_x','disp_w','join_gap','rejected','stale_why','stale_addr',"
                 "'backing_panels','enclosed_parts','n','rank_dropped','items'"),
            keys(R"({"cmd":"ws_backdrop_margin","id":9})", "'margin','mode'"),
            keys(R"({"cmd":"ws_backdrop_stretch","id":10})", "'on','pct','thresh','mode','dbg'",
                 "list(d['dbg'])==['applied','prims','wide_cur','base','wide_w','off','bd_lo','bd_hi','src_lo','src_hi']"),
            keys(R"({"cmd":"ws_dbg_stretch","id":11})", "'mode','on','pct','lo','hi','clut','matched','matched_tagged','applied'"),
            keys(R"({"cmd":"ws_far_threshold","id":12})", "'threshold','sz_min','sz_max','sz_n','sz_far'"),
            keys(R"({"cmd":"ws_dome","id":13,"on":0})", "'on','num','den'", "(d['on'],d['num'],d['den'])==(0,16,9)"),
            keys(R"({"cmd":"ws_dome_probe","id":14})", "'n','funcs'"),
            keys(R"({"cmd":"ws_census","id":15,"action":"off"})", "'on','seq'", "d['on']==0"),
            keys(R"({"cmd":"vorl_freshfix","id":16})", "'freshfix','last_refill_cols','validate_total','validate_bad'",
                 "d['validate_bad']==-1"),
        },
        "ws_keys");
}

// The refusals are picked to reach one particular reason. An aspect of 1:1 is narrower than 4:3,
// so it is out of range. A window of 640 by 480 lies inside 64..16384, so that request can only
// fail for want of a window.
TEST_F(FamilyReplyKeys, HostSessionModAndNetplay) {
    // The two debug_key cases are written out by hand, with their own newline, because that reply
    // carries "state" in place of "error" when "ok" is false, which neither helper describes. Key
    // 3 must name the reason in "state", while key 10 must leave it empty.
    expect_json(
        {
            keys(R"({"cmd":"mod_counters","id":1})", "'frame','counters','overflow'"),
            keys(R"({"cmd":"host_launch_timings","id":2,"count":3})",
                 "'clock','nested_durations_overlap','capacity','total','overwritten','entries'",
                 "d['clock']=='steady_us' and d['capacity']==256"),
            keys(R"({"cmd":"resident_status","id":3})", "'packs'"),
            error(R"({"cmd":"resident_events","id":4,"count":0})", "'count must be positive'"),
            keys(R"({"cmd":"netplay_status","id":5})",
                 "'active','host','rollback','architecture','max_players','players','tick','resolved_through','stall',"
                 "'remote_lead','desync','desync_tick','local_hash','remote_hash'",
                 "d['architecture']=='off' and d['stall']=='off' and d['active']==0"),
            keys(R"({"cmd":"kernel_bless","id":6})",
                 "'entries','clean','mismatch','native_hits','verifies','invalidations','patch_ranges','patch_skips'"),
            error(R"({"cmd":"display_aspect","id":7,"num":1,"den":1})", "'invalid display aspect (4:3 or wider, terms 1..99)'"),
            error(R"({"cmd":"window_size","id":8,"w":640,"h":480})", "'need a window and 64<=w,h<=16384'"),
            {R"({"cmd":"debug_key","id":9,"key":3})"
             "\n",
             "list(d)==['id','ok','state'] and d['ok'] is False and d['state']=='unavailable (debug tools not built)'"},
            {R"({"cmd":"debug_key","id":10,"key":10})"
             "\n",
             "list(d)==['id','ok','state'] and d['ok'] is False and d['state']==''"},
            keys(R"({"cmd":"host_pause","id":11,"on":5})", "'depth'"),
            keys(R"({"cmd":"scanline","id":12})", "'scanlines','strength_pct'"),
        },
        "host_keys");
    // The in-game menu host's members follow "id" and "ok".
    expect_json({{R"({"cmd":"menu_host","id":13})"
                  "\n",
                  "list(d)[:2]==['id','ok'] and d['ok'] is True and len(d)>2"}},
                "menu_keys");
}

// The render_thread and frame_gen cases compare only list(d)[:3], so keys may be added after the
// third without failing here, while the cases built with keys() fix the whole list.
TEST_F(FamilyReplyKeys, PresentationRingsAndCapture) {
    // The present_image_ring_get request sends frame -1 and no path, so it stops at the
    // missing-argument message. The path test at the end of the file sends frame 0 with a path to
    // get beyond this point.
    expect_json(
        {
            keys(R"({"cmd":"capture_mark","id":1})", "'frozen','mark_frame','count','wide_path','wide_ok','display_ring','gp0_ring','frame'"),
            keys(R"({"cmd":"present_image_ring_stats","id":2})",
                 "'oldest','newest','count','oldest_sequence','newest_sequence','frozen','capacity','height'"),
            error(R"({"cmd":"present_image_ring_get","id":3,"frame":-1})", "'need frame or sequence and path'"),
            keys(R"({"cmd":"gl_coh_ring","id":4})", "'total','events'"),
            keys(R"({"cmd":"gl_present_ring","id":5})", "'total','now_ms','events'"),
            keys(R"({"cmd":"present_ring","id":6})", "'total','events'"),
            keys(R"({"cmd":"gpu_timeline","id":7})", "'total','frames','events','truncated'"),
            error(R"({"cmd":"frame_perf","id":8})", "'no frame_perf samples (GL timer queries unavailable, or no GL frames yet)'"),
            keys(R"({"cmd":"batch_sites","id":9})", "'tex','flat'"),
            keys(R"({"cmd":"gl_interp","id":10})",
                 "'enabled','suspended','history','host_hz','target_hz','swaps','source','flip_period','captures','duplicates'"),
            {R"({"cmd":"render_thread","id":11})"
             "\n",
             "list(d)[:3]==['id','ok','active'] and d['active']==0"},
            {R"({"cmd":"frame_gen","id":12})"
             "\n",
             "list(d)[:3]==['id','ok','enabled'] and d['enabled']==0"},
        },
        "present_keys");
}

// Apart from gl_ws_ablate, these requests carry no argument and so only ask for the current
// setting. gl_ws_ablate sends mode 7 and must answer mode 0: in this run the reply reports the
// mode in force, not the number requested.
TEST_F(FamilyReplyKeys, RendererSwitches) {
    // Mostly only names and order are fixed here, not values, so a changed default for a filter or
    // dithering mode does not fail this test, but a renamed or moved key does.
    expect_json(
        {
            keys(R"({"cmd":"post_aa","id":1})", "'mode','passes','gpu_us'"),
            keys(R"({"cmd":"fmv_chroma","id":2})", "'on','frames'"),
            keys(R"({"cmd":"accurate_blending","id":3})", "'on'"),
            keys(R"({"cmd":"texture_filter","id":4})", "'mode'"),
            keys(R"({"cmd":"dithering","id":5})", "'mode'"),
            keys(R"({"cmd":"gl_ws_ablate","id":6,"mode":7})", "'mode'", "d['mode']==0"),
            keys(R"({"cmd":"gl_wide_fast","id":7})", "'on'"),
            keys(R"({"cmd":"gl_texwin_batch","id":8})", "'on'"),
            keys(R"({"cmd":"texture_lod","id":9})", "'mode','aniso'"),
            keys(R"({"cmd":"bloom","id":10})", "'strength','threshold','passes','timed','us_mean','gen_timed','gen_us_mean','reused'"),
        },
        "switch_keys");
}

// openxr_control answers with the same keys as openxr_stats, so both cases share one list, and a
// key added to that reply has to be added in one place here.
TEST_F(FamilyReplyKeys, OpenXrAndStereo) {
    // The pieces join into one Python list body, so each piece except the last must end in a
    // comma. Without it, 'runtime' and 'last_failure' would meet as two adjacent Python strings,
    // which Python joins into the single name 'runtimelast_failure', and the comparison would fail
    // with no syntax error to explain it.
    const std::string stats =
        "'compiled','enabled','initialized','running','state','tracking','frame_open','result','stage','runtime',"
        "'last_failure','last_failure_result','view_flags','waits','submitted','empty','failures','predicted_time','ipd_m',"
        "'units_per_meter','gl_version','min_gl_version','max_gl_version','swapchain_format','submitted_layer',"
        "'quad_submitted','submitted_source','native_submitted','submitted_native_frame','quad_distance_m','quad_width_m',"
        "'quad_height_m','losses','submitted_surfaces','surface_uploads','surface_failures'";
    // In openxr_views the inner key list is multiplied by 2, so "eyes" must hold exactly two
    // entries, each with the same seven keys in order. The stereo_dump case pairs a usable path
    // with count 0, just below the range 1..100, so the count is what gets refused.
    expect_json(
        {
            keys(R"({"cmd":"openxr_stats","id":1})", stats, "d['stage']=='off'"),
            keys(R"({"cmd":"openxr_views","id":2})",
                 "'predicted_time','submitted_pair_id','submitted_guest_cycle','submitted_predicted_time','eyes'",
                 "[list(e) for e in d['eyes']]==[['eye','position_m','orientation_xyzw','fov_lrud','rotation_q12','translation',"
                 "'projection_q16']]*2"),
            keys(R"({"cmd":"openxr_control","id":3})", stats),
            keys(R"({"cmd":"openxr_input","id":4})",
                 "'sequence','synthetic','focused','active','stick','trigger','squeeze','trigger_active','squeeze_active',"
                 "'buttons','buttons_active','p1_source'"),
            keys(R"({"cmd":"stereo_stats","id":5})",
                 "'attempts','pairs','refused','failed','shed','status','last_pair_id','last_guest_cycle','eye_cycles',"
                 "'eye_hashes','eye_view','last_eye','last_failure','last_failed_attempt','last_failed_eye','last_failed_reason',"
                 "'retained_pair_id','last_pair_ms','avg_pair_ms','published','captures'",
                 "list(d['published'])==['valid','pair_id','guest_cycle','width','height','staged_mask','mode','presents']"),
            error(R"({"cmd":"stereo_dump","id":6,"count":0,"path":"s"})", "'count must be 1..100'"),
        },
        "xr_keys");
}

// "render_pass_stats" before any pass ran: every counter 0 and no last failure, in the full key order.
TEST_F(FamilyReplyKeys, RenderPassesAndGlProbes) {
    // Three members of render_pass_stats are objects with an order of their own ("dropped",
    // "admission" and "span_fail"), each checked separately. "last_failure" must be JSON null,
    // which Python sees as None, so an empty string would fail. A count of 0 is accepted by
    // render_pass_dump and echoed back, whereas stereo_dump refuses it.
    expect_json(
        {
            keys(R"({"cmd":"render_pass_stats","id":1})",
                 "'plans','planned','wanted','refused','passes','aborted','discarded','watchdog','vram_leaks',"
                 "'nesting_repairs','device_reads','last_device_read','last_device_read_width','verify_checks',"
                 "'verify_mismatch','dropped','last_pass_ms','avg_pass_ms','avg_begin_ms','avg_guest_ms','avg_end_ms',"
                 "'avg_restore_ms','guest_cycles_last','disabled','promotions','pass_presents','blended_presents','expired',"
                 "'late_presents','unmatched_flips','early_presents','cost_us','cost_rewarms','frame_images','journaled',"
                 "'image_textures','image_bytes','status','backups_reused','pass_attempts','argument_refused',"
                 "'status_refused','begin_refused','checkpoint_refused','spans','span_failures','local_views',"
                 "'local_attempts','local_status','admission','last_failure','last_abort_detail','span_fail'",
                 "list(d['dropped'])==['spu','cd','timer','dma','gpu','other'] and d['last_failure'] is None and "
                 "list(d['admission'])==['plans','frame','zero_credit_refusals','idle_ms','present_ms','prior_pass_ms',"
                 "'present_reserve_ms','spare_ms','frame_ms','cost_ms','budget_ms','wanted','planned'] and "
                 "list(d['span_fail'])==['reason','pc','start','stop','ra','after','insns']"),
            keys(R"({"cmd":"render_pass_dump","id":2,"count":0,"path":"passes"})", "'count'", "d['count']==0"),
            keys(R"({"cmd":"render_pass_refuse","id":3,"on":0})", "'on','status'", "d['on']==0"),
            error(R"({"cmd":"gl_fbo_peek","id":4})", "'GL pipeline inactive or rect out of range'"),
            error(R"({"cmd":"gl_vram_diff","id":5})", "'GL pipeline inactive'"),
        },
        "pass_keys");
    // This command is expected to give no reply text at all, not even an error object. With no
    // JSON to decode there is nothing for a key check to work on, so the raw request() result is
    // compared with an empty string.
    EXPECT_EQ(request("{\"cmd\":\"synth_recurse\",\"id\":6}\n"), "");
}

// The dynres pairs show the order of the engine's checks. Without "scale" or "seq" the reply names
// the missing argument; once it is present (scale 0, seq "2,1") the reply says that the feature is
// not available in this run. Swapping those checks in the engine would change the first message of
// each pair.
TEST_F(FamilyReplyKeys, VideoHdTexturesDynamicResolutionAndGpuHistory) {
    // capture_quads is the one command in this list that answers with "id" and "ok" alone.
    // gpu_frame_dump for frame 1 must still succeed, with an empty "entries" list and not an
    // error.
    expect_json(
        {
            keys(R"({"cmd":"video_info","id":1})",
                 "'dynamic','level','floor','alloc_scale','backend','preset','reference_lines','requested_scale',"
                 "'effective_scale','texture_filter','internal_lines','gl','gl_max_dim','gl_max_scale','gl_swap_interval',"
                 "'gl_clamp_reason','gl_alloc_retries','gl_budget_mib','fbo_w','fbo_h','hidpi_window','window_w','window_h',"
                 "'drawable_w','drawable_h','display_x','display_y','display_w','display_h','hr_scale','windowed',"
                 "'hires_window_x','hires_window_w','hires_fbo_w','hires_fbo_h','hires_window_grows','hires_window_tiles',"
                 "'hires_window_mib'",
                 "d['gl']==0 and d['backend']=='software'"),
            keys(R"({"cmd":"hd_textures","id":2})",
                 "'root','active','replacements','dump','format','backend','replacement_backend_supported',"
                 "'replacement_count','draw_queries','matched_draws','ready_draws','applied_draws','dumped_textures',"
                 "'pending_dump_sources','composition_hits','composition_builds','composition_pixels','gl_uploads',"
                 "'gl_evictions','decoded_images','decode_evictions','decoded_bytes','diagnostic'",
                 "d['root']=='' and d['replacement_backend_supported'] is False"),
            error(R"({"cmd":"dynres_force","id":3})", "'need scale (0 releases)'"),
            error(R"({"cmd":"dynres_force","id":4,"scale":0})", "'dynamic resolution is not on'"),
            error(R"({"cmd":"dynres_check","id":5})", "'need seq'"),
            error(R"({"cmd":"dynres_check","id":6,"seq":"2,1"})", "'runtime scale steps are not available'"),
            keys(R"({"cmd":"gpu_opcodes","id":7})", "'opcodes'"),
            keys(R"({"cmd":"gpu_ring_stats","id":8})", "'total','capacity','max_words','oldest_frame','newest_frame'",
                 "d['max_words']==12"),
            keys(R"({"cmd":"gpu_frame_dump","id":9,"frame":1})", "'frame','count','max_words','entries'", "d['entries']==[]"),
            keys(R"({"cmd":"a0_history","id":10})", "'count','uploads'"),
            keys(R"({"cmd":"c0_history","id":11})", "'count','total','reads'"),
            {R"({"cmd":"capture_quads","id":12})"
             "\n",
             "list(d)==['id','ok'] and d['ok'] is True"},
            keys(R"({"cmd":"get_quads","id":13})", "'count','quads'", "d['count']==0"),
        },
        "video_keys");
}

// Every command that writes a file or a folder takes its name relative to the working folder: an
// absolute name, "../x" and "a/../../x" are refused with the one message, and nothing is written.
TEST_F(FamilyReplyKeys, EveryPathArgumentStaysInTheWorkingFolder) {
    namespace fs = std::filesystem;
    // The process id keeps two test runs on one machine apart: process 4321 uses
    // quenvar_paths_4321 under the temporary folder.
    const fs::path outside = fs::temp_directory_path() / ("quenvar_paths_" + std::to_string(::getpid()));
    // The folder has to exist before the requests go out. Otherwise a command that wrongly
    // accepted the absolute name could fail just because the folder is missing, and the emptiness
    // check further down would prove nothing.
    fs::create_directories(outside);
    // One row holds the parts of a request that differ between commands; the loop below adds the
    // id and the path.
    struct Command {
        const char* name;
        // The argument that carries the name is not the same everywhere: overlay_dump calls it
        // "dir", ws_census "out" and the others "path".
        const char* key;
        // Pasted straight after the closing quote of the path, so a non-empty value must begin
        // with its own comma. The ws_census row ends its request as
        // "out":"../quenvar_paths_escape","start":0,"end":10}.
        const char* extra;  // other arguments the command needs to reach its path
    };
    // The table is kept by hand. A new command that writes a file or folder is covered only once
    // it has a row here, with whatever extra arguments it checks before its path.
    const Command commands[] = {
        {"screenshot_file", "path", ""},
        {"screenshot_hires", "path", ""},
        {"screenshot_wide_hires", "path", ""},
        {"wide_shot", "path", ""},
        {"wide_full", "path", ""},
        {"dump_buffer", "path", ""},
        {"present_shot", "path", ""},
        {"host_osd_shot", "path", ""},
        {"display_ring_get", "path", ",\"frame\":0"},
        {"event_ring_dump", "path", ""},
        {"overlay_dump", "dir", ""},
        {"overlay_fp_dump", "path", ""},
        {"present_image_ring_get", "path", ",\"frame\":0"},
        {"render_pass_dump", "path", ""},
        {"stereo_dump", "path", ""},
        {"audio_wav", "path", ""},
        {"ws_census", "out", ",\"start\":0,\"end\":10"},
        {"dirty_insn_dump_file", "path", ""},
        {"dirty_block_dump_file", "path", ""},
        {"gcp_ring", "path", ""},
    };
    // The text contains single quotes around the two dots, so the Python literal built from it
    // below is wrapped in double quotes.
    const std::string refusal = "path must be relative to the working directory (no '..', no absolute path)";
    // Each name is a different way out. The third starts with an ordinary folder and climbs only
    // later: a/../../x reduces to ../x, so a check of the first characters alone would let it
    // through. The second and third lead to the same file, which is why one existence check covers
    // both.
    const std::string names[] = {(outside / "x").string(), "../quenvar_paths_escape", "a/../../quenvar_paths_escape"};
    std::vector<JsonCase> cases;
    // Ids run on across all the cases: 20 commands with 3 names each give 1 to 60, so ws_census,
    // the 17th row, gets 49 to 51. The later request uses 99, clear of that range.
    int id = 1;
    for (const Command& c : commands)
        for (const std::string& n : names)
            cases.push_back({"{\"cmd\":\"" + std::string(c.name) + "\",\"id\":" + std::to_string(id++) + ",\"" + c.key + "\":\"" + n +
                                 "\"" + c.extra + "}\n",
                             "d['ok'] is False and d['error']==\"" + refusal + "\""});
    // These cases test "ok" and the message but not the key list, so they would still pass if a
    // refusal gained another key.
    expect_json(cases, "paths");
    // A refusal in the reply does not prove that the disk was left alone, so the folder itself is
    // inspected. This must come after the requests and before remove_all.
    EXPECT_TRUE(fs::is_empty(outside));
    // The path is worked out from the test's own current folder, so this check relies on the game
    // running in that same folder.
    EXPECT_FALSE(fs::exists(fs::current_path().parent_path() / "quenvar_paths_escape"));
    // The checks above are EXPECT and not ASSERT, so a failed one does not return early and this
    // clean-up still runs.
    fs::remove_all(outside);

    // Quotes and shell syntax in a folder name are only characters of that name. (A request value has
    // no escapes: a double quote ends it, so only the single quote can be part of a name.)
    const std::string odd = "q'`touch quenvar_ran`$(touch quenvar_ran)";
    // If the name were ever pasted into a shell command line, the backticks or the $(...) would
    // run touch and leave a file named quenvar_ran behind. The single quote is there to break out
    // of a name that had merely been wrapped in single quotes.
    const std::string reply = request("{\"cmd\":\"overlay_dump\",\"id\":99,\"dir\":\"" + odd + "\"}\n");
    // This is a plain text search, so it depends on the reply having no space after the colon. The
    // whole reply is printed on failure.
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    // The folder must exist under exactly the name sent, which shows that no character was
    // dropped, replaced or expanded on the way.
    EXPECT_TRUE(fs::is_directory(odd)) << reply;
    EXPECT_FALSE(fs::exists("quenvar_ran"));
    // Removes the folder together with anything the dump wrote into it, so the working folder is
    // left without it for the next run.
    fs::remove_all(odd);
}

}  // namespace
