// The CD-ROM, disc, load-turbo and memory-card command families through a real socket, over a
// controller that read sectors of a disc made by the disc builder and cards bound to real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../cdrom/disc_fixture.h"
#include "../../cdrom/drive_harness.h"
#include "../../sio/sio_test_support.h"
#include "../server_client.h"
#include "cdrom/cdrom.h"
#include "core/fntrace.h"
#include "gpu/dma/dma.h"
#include "host/present/presenter_accel.h"
#include "sio/memcard.h"
#include "sio/sio_diag.h"

namespace {

using cdrom_test::Drive;
using server_client::expect_json;
using server_client::request;

// The tests here set the CD-ROM and memory-card code up through direct calls, then question it
// over the socket and judge the replies. `expect_json` takes pairs of a request and a Python
// expression over the decoded reply `d`; `request` returns the raw text where exact bytes or
// escaping matter. Device state such as the disc roster, card bindings and rings sits behind free
// functions and outlives a test body, so the tests clear or rebind what they count before they
// fill it.
class DeviceCommands : public server_client::ServerFixture {};

// Reads `count` sectors from `lba` on in whole-sector mode (2,340 bytes a sector), then pauses.
void read_sectors(Drive& drive, uint32_t lba, int count) {
    // Whole-sector mode has to be set before the read starts, since the dump checks expect 2,340
    // bytes a sector. Every command's interrupt is consumed before the next command is sent, so
    // that no reply is taken for another's.
    drive.command(0x0E, {0xA0});
    drive.next_irq();
    // Setloc takes an absolute disc time, which runs 150 sectors (two seconds) ahead of the LBA,
    // at 75 sectors a second and 4,500 a minute. LBA 16 becomes 166, so 0 minutes, 2 seconds, 16
    // sectors, sent as BCD 0x00 0x02 0x16; the command history check looks for these three bytes.
    const uint32_t a = lba + 150;
    drive.command(0x02, {cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75)});
    drive.next_irq();
    drive.command(0x06);
    // Takes the acknowledgement of ReadN itself, which arrives before any sector; left pending, it
    // would be counted as the first sector in the loop.
    drive.next_irq();
    // One interrupt per sector. Each one is acknowledged before the next is awaited, because the
    // controller holds a new interrupt back while the old one is pending. A `count` of 0 goes
    // straight to the pause.
    for (int k = 0; k < count; ++k) {
        drive.run_to_irq();
        drive.response();
        drive.ack();
    }
    // Pause answers twice, first with an acknowledgement and then with its completion, hence the
    // two waits. Skipping the second would leave an interrupt behind for whatever runs next on
    // this drive.
    drive.command(0x09);
    drive.next_irq();
    drive.next_irq();
}

TEST_F(DeviceCommands, CdromInspectionOfARealRead) {
    cdrom_test::TempDir dir;
    const std::string cue = cdrom_test::write_sample_disc(dir, "Game", 0);
    Drive drive(cue.c_str());
    // The clears come after the drive is built and before the read, so the sector history holds
    // exactly the five sectors, numbered 0 to 4. The timing and burst logs are not cleared, which
    // is why their totals are checked only with lower bounds.
    cdrom_debug_clear_sector_history();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_trace();
    // LBA 20 is 170 in absolute sectors, or 2 * 75 + 20, so the last header reads 00 02 20
    // followed by mode 02: the `00022002` that the sector dump must begin with.
    read_sectors(drive, 16, 5);  // LBA 16 to 20; the last sector's header is 00:02:20, mode 2
    // Out-of-range numbers are pulled into range here, not refused: `len` 5000 gives 2,340 bytes
    // and thus 4,680 hex digits, `len` -1 gives one byte, `offset` -9 gives 0, and a `count` of 0
    // gives one entry. An LBA of FFFFFFFF filters nothing, or that last request would emit none.
    // `total` ignores filters: with `frame_lo` 5 no entry passes, yet it stays at 4 or more.
    expect_json(
        {
            {"{\"cmd\":\"cdrom_state\",\"id\":1}",
             "d['id']==1 and d['has_disc']==1 and len(d['read_msf'])==3 and d['mode']=='0xA0' and d['last_sector']['lba']==20 "
             "and d['last_sector']['size']==2340 and set(d['pending'])=={'cmd','active','delay','phase'} and d['i_stat'].startswith('0x')"},
            // The length is capped at a whole raw sector; the copy starts with the sector's own header.
            {"{\"cmd\":\"cdrom_sector_dump\",\"id\":2,\"len\":5000}",
             "d['len']==2340 and len(d['hex'])==4680 and d['hex'].startswith('00022002') and d['last']['lba']==20 and d['offset']==0"},
            {"{\"cmd\":\"cdrom_sector_dump\",\"id\":3,\"offset\":4000}",
             "d['len']==0 and d['hex']=='' and d['offset']==4000 and d['last']['size']==2340 and 'available' in d['current']"},
            {"{\"cmd\":\"cdrom_sector_dump\",\"id\":4,\"offset\":-9,\"len\":-1}", "d['offset']==0 and d['len']==1 and len(d['hex'])==2"},
            // Newest first; a bare number is the decimal LBA, a quoted one is hexadecimal.
            {"{\"cmd\":\"cdrom_sector_history\",\"id\":5,\"count\":3}",
             "d['total']==5 and [e['seq'] for e in d['entries']]==[4,3,2] and [e['lba'] for e in d['entries']]==[20,19,18] "
             "and d['emitted']==3 and d['entries'][0]['bytes_len']==len(d['entries'][0]['hex'])//2"},
            {"{\"cmd\":\"cdrom_sector_history\",\"id\":6,\"lba\":16}", "[e['lba'] for e in d['entries']]==[16]"},
            {"{\"cmd\":\"cdrom_sector_history\",\"id\":7,\"lba\":\"10\"}", "[e['lba'] for e in d['entries']]==[16]"},
            {"{\"cmd\":\"cdrom_sector_history\",\"id\":8,\"lba\":\"FFFFFFFF\",\"count\":0}", "d['emitted']==1"},
            {"{\"cmd\":\"cdrom_sector_history\",\"id\":9,\"count\":99999999999}", "d['emitted']==5"},
            // Setmode, Setloc with its three parameters, ReadN, Pause, newest first.
            {"{\"cmd\":\"cdrom_command_history\",\"id\":10}",
             "[e['cmd'] for e in d['entries'] if e['kind']=='exec'][:4]==['0x09','0x06','0x02','0x0E'] and "
             "[e['params'] for e in d['entries'] if e['cmd']=='0x02'][0]==['0x00','0x02','0x16']"},
            {"{\"cmd\":\"cdrom_command_history\",\"id\":11,\"frame_lo\":5}", "d['entries']==[] and d['total']>=4"},
            // The register trace runs oldest first over the tail window.
            {"{\"cmd\":\"cdrom_trace_dump\",\"id\":12,\"count\":3}",
             "[e['seq'] for e in d['entries']]==[d['total']-3,d['total']-2,d['total']-1] and d['emitted']==3"},
            {"{\"cmd\":\"cdrom_trace_dump\",\"id\":13,\"count\":100000,\"frame_hi\":-1}",
             "d['oldest']==0 and d['emitted']==d['total'] and any(e['kind']=='write' and e['w']==1 for e in d['entries']) and "
             "any(e['kind']=='cmd' for e in d['entries'])"},
            {"{\"cmd\":\"cdrom_timing_dump\",\"id\":14,\"lba_lo\":100,\"lba_hi\":50}", "d['entries']==[] and d['total']>=0"},
            {"{\"cmd\":\"cdrom_timing_dump\",\"id\":15,\"tail\":-5}", "len(d['entries'])==1 and d['entries'][0]['seq']==d['total']-1"},
            {"{\"cmd\":\"cdrom_timing_dump\",\"id\":16,\"lba_lo\":18,\"lba_hi\":19}",
             "sorted(set(e['lba'] for e in d['entries']))==[18,19] and all(e['data'] in (0,1) for e in d['entries'])"},
            {"{\"cmd\":\"cdrom_bursts\",\"id\":17,\"count\":1}",
             "len(d['bursts'])==1 and d['bursts'][0]['sectors']>=5 and d['total']>=1 and "
             "d['bursts'][0]['frames']==d['bursts'][0]['end_frame']-d['bursts'][0]['start_frame']+1"},
        },
        "cdrom");

    // Each clear empties its ring: a dump right after answers total 0 and no entries.
    const char* const rings[][2] = {{"cdrom_sector_history_clear", "cdrom_sector_history"},
                                    {"cdrom_command_history_clear", "cdrom_command_history"},
                                    {"cdrom_trace_clear", "cdrom_trace_dump"}};
    // Runs after the table because it destroys the data the table reads. The replies are compared
    // as whole strings, so field order, spacing and the closing newline are checked as well.
    for (const auto& r : rings) {
        EXPECT_EQ(request(std::string("{\"cmd\":\"") + r[0] + "\",\"id\":21}"), "{\"id\":21,\"ok\":true}\n") << r[0];
        EXPECT_EQ(request(std::string("{\"cmd\":\"") + r[1] + "\",\"id\":22}"),
                  "{\"id\":22,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n")
            << r[1];
    }
}

// A drive view whose load flag the test flips, so that the loading boost records transitions.
int s_loading = 0;
// The drive view is filled with plain functions that take no argument, so the flag they report has
// to live at file scope, where the test can change it between vblanks.
int fake_loading() { return s_loading; }
// Fills the two remaining places of the view with a constant, leaving `s_loading` as the only
// input that changes.
int fake_none() { return 0; }

// Roster positions count from 1, and `n` 0 only reports. The requests form a sequence: many check
// a value left by an earlier one, so moving a row can break the rows below it.
TEST_F(DeviceCommands, DiscRosterReinsertRatesAndTurbo) {
    cdrom_test::TempDir dir;
    const std::string cue = cdrom_test::write_sample_disc(dir, "Game", 0);
    Drive drive(cue.c_str());
    // An empty roster is forced first, as the error reply is given only while no discs are
    // registered.
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(request("{\"cmd\":\"disc_select\",\"id\":1}"), "{\"id\":1,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    // The name carries quotes and a backslash to exercise JSON escaping. The test writes no image
    // there, so selecting disc 2 fails while its path is still listed.
    const std::string odd = dir.file("disc \"two\"\\x.cue");
    const char* paths[] = {cue.c_str(), odd.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    // Compared as raw text, because decoding the reply would hide how it was escaped. `cue` goes
    // in unescaped, which holds only while the temporary folder's path has no quote or backslash.
    const std::string escaped = "\"discs\":[\"" + cue + "\",\"" + dir.file("disc \\\"two\\\"\\\\x.cue") + "\"]";
    EXPECT_NE(request("{\"cmd\":\"disc_select\",\"id\":2}").find(escaped), std::string::npos);
    // A known starting rate shows that `n` 0 and -3 change nothing, since both must still answer
    // 8. Larger requests stop at 4,096, and leaving `n` out reports that value again.
    cdrom_set_instant_rate(8);
    expect_json(
        {
            {"{\"cmd\":\"disc_select\",\"id\":2,\"n\":0}",
             "d['ok'] is True and d['count']==2 and d['selected']==1 and d['has_disc'] is True and d['sectors']>16 and d['tracks']==1"},
            {"{\"cmd\":\"disc_select\",\"id\":3,\"n\":7}", "d['ok'] is False and 'error' not in d and d['count']==2 and len(d['discs'])==2"},
            // 2^32 + 1 must not wrap onto disc 1.
            {"{\"cmd\":\"disc_select\",\"id\":4,\"n\":4294967297}", "d['ok'] is False"},
            {"{\"cmd\":\"disc_select\",\"id\":5,\"n\":-1}", "d['ok'] is False"},
            {"{\"cmd\":\"disc_select\",\"id\":6,\"n\":2}", "d['ok'] is False and d['discs'][1].endswith('disc \"two\"\\\\x.cue')"},
            {"{\"cmd\":\"disc_select\",\"id\":7,\"n\":1}", "d['ok'] is True and d['selected']==1"},
            // The lid reads open until two seconds of guest time have passed.
            {"{\"cmd\":\"cd_reinsert\",\"id\":8}", "d=={'id':8,'ok':True,'has_disc':False}"},
            {"{\"cmd\":\"cdrom_instant_rate\",\"id\":9,\"n\":0}", "d['instant_max_per_frame']==8"},
            {"{\"cmd\":\"cdrom_instant_rate\",\"id\":10,\"n\":-3}", "d['instant_max_per_frame']==8"},
            {"{\"cmd\":\"cdrom_instant_rate\",\"id\":11,\"n\":10000}", "d['instant_max_per_frame']==4096"},
            {"{\"cmd\":\"cdrom_instant_rate\",\"id\":12,\"n\":99999999999}", "d['instant_max_per_frame']==4096"},
            {"{\"cmd\":\"cdrom_instant_rate\",\"id\":13}", "d['instant_max_per_frame']==4096"},
            {"{\"cmd\":\"cd_overwrite\",\"id\":14}",
             "d['overwrites']==0 and d['first']=={'prev_int':0,'new_int':0,'frame':0} and d['last']==d['first']"},
            {"{\"cmd\":\"cdrom_bursts\",\"id\":15,\"count\":-4}",
             "d['instant_max_per_frame']==4096 and isinstance(d['bursts'],list) and len(d['bursts'])<=1"},
            {"{\"cmd\":\"cdrom_timing\",\"id\":16,\"reset\":1}", "list(d)[:3]==['id','ok','stream_starts']"},
            {"{\"cmd\":\"turbo_loads\",\"id\":17,\"n\":1}",
             "d['enabled']==1 and list(d)==['id','ok','enabled','load_active','game_started','turbo_frames']"},
            {"{\"cmd\":\"turbo_loads\",\"id\":18,\"n\":2}", "d['enabled']==1"},
            {"{\"cmd\":\"turbo_loads\",\"id\":19,\"n\":0}", "d['enabled']==0"},
            {"{\"cmd\":\"turbo_audio_sink\",\"id\":20,\"n\":1}", "d['enabled']==1 and list(d)[3:]==['active','discarded_spu_frames']"},
            {"{\"cmd\":\"turbo_audio_sink\",\"id\":21,\"n\":-1}", "d['enabled']==1"},
            {"{\"cmd\":\"turbo_audio_sink\",\"id\":22,\"n\":0}", "d['enabled']==0"},
        },
        "disc");
    // Two seconds of guest time later (the lid-open interrupt acknowledged), the disc is back.
    for (int i = 0; i < 4; ++i) {
        // The time is split into four runs so that the interrupt raised along the way can be
        // acknowledged between them, not left pending for the whole wait.
        drive.run(20000000);
        if (i_stat & cdrom_test::kCdIrqBit) drive.ack();
    }
    // `cdrom_state` gives `has_disc` as a number, while the disc commands give true or false, so
    // the text searched for is `1` and not `true`.
    EXPECT_NE(request("{\"cmd\":\"cdrom_state\",\"id\":23}").find("\"has_disc\":1,"), std::string::npos);
    // The roster was registered from strings local to this test, so it is emptied before they go
    // out of scope.
    cdrom_disc_roster_set(nullptr, 0, 0);
}

// Both logs are checked at their window edges: the read log by tail length, LBA range and entry
// limit, the transition log by overfilling it until its oldest entries are gone.
TEST_F(DeviceCommands, ReadLogAndLoadTransitionWindows) {
    // Five CD-ROM DMA transfers tagged with their LBAs.
    const uint32_t base = cd_dma_log_get_total();
    uint8_t bytes[16] = {};
    // Each destination is derived from the LBA, so a reply that pairs the wrong fields shows up:
    // LBA 100 goes to 0x1000 + 1600, which is 0x1640. The log may hold earlier transfers, so the
    // total is compared with `base` and the requests use a tail of 5.
    for (int32_t lba : {50, 100, 150, 200, 250}) dma_host_cdrom_write(0x1000u + 16u * uint32_t(lba), bytes, sizeof bytes, lba);
    ASSERT_EQ(cd_dma_log_get_total(), base + 5);

    // Over 512 load transitions: the game has started, the boost is on, and the drive's load flag flips.
    const AccelDriveView view{fake_loading, fake_none, fake_loading, fake_none};
    // `view` is a local and is handed over by address, so it has to be withdrawn before the test
    // returns.
    presenter_accel_set_drive_view(&view);
    fntrace_set_game_started(1);
    const int32_t turbo = g_turbo_loads_enabled;
    g_turbo_loads_enabled = 1;
    // The flag changes every third pass: 0 for passes 0 to 2, 1 for 3 to 5, and so on. At one
    // recorded transition per change, 600 take about 1,800 passes; the limit of 20,000 ends the
    // loop if none are recorded.
    for (int i = 0; i < 20000 && load_transition_total() < 600; ++i) {
        s_loading = (i / 3) & 1;
        loading_boost_vblank();
    }
    // The flag and the view are put back before the assertion, because a failing ASSERT returns at
    // once and would skip any cleanup placed after it.
    g_turbo_loads_enabled = turbo;
    presenter_accel_set_drive_view(nullptr);
    ASSERT_GE(load_transition_total(), 600u);
    // The tail is cut first and then filtered, and `max_entries` keeps the oldest matches: 50 and
    // 100 are listed while `count` stays 5. A tail of 0 gives nothing and -1 gives the whole log.
    // For transitions, a count of 1000 yields the newest 512, numbered `total`-512 to `total`-1.
    expect_json(
        {
            {"{\"cmd\":\"cd_read_log\",\"id\":1,\"tail\":5}",
             "d['count']==5 and [e['lba'] for e in d['entries']]==[50,100,150,200,250] and "
             "d['entries'][1]=={'lba':100,'dest':'0x00001640','size':16}"},
            {"{\"cmd\":\"cd_read_log\",\"id\":2,\"tail\":0}", "d['count']==0 and d['entries']==[]"},
            {"{\"cmd\":\"cd_read_log\",\"id\":3,\"tail\":5,\"lba_lo\":100,\"lba_hi\":200}", "[e['lba'] for e in d['entries']]==[100,150,200]"},
            {"{\"cmd\":\"cd_read_log\",\"id\":4,\"tail\":5,\"max_entries\":2}", "[e['lba'] for e in d['entries']]==[50,100] and d['count']==5"},
            {"{\"cmd\":\"cd_read_log\",\"id\":5,\"tail\":-1,\"lba_lo\":250}",
             "d['count']==d['total'] and [e['lba'] for e in d['entries']][-1:]==[250]"},
            {"{\"cmd\":\"load_transitions\",\"id\":6,\"count\":1000}",
             "len(d['edges'])==512 and [e['seq'] for e in d['edges']]==list(range(d['total']-512,d['total'])) and "
             "list(d['edges'][0])==['seq','frame','host_ms','read','load','turbo','load_run']"},
            {"{\"cmd\":\"load_transitions\",\"id\":7,\"count\":-5}", "len(d['edges'])==1 and d['edges'][0]['seq']==d['total']-1"},
        },
        "load");
}

// Slot 0 gets a formatted card and slot 1 an image of zeros, so status, dumps and error replies
// can be told apart by slot.
TEST_F(DeviceCommands, MemoryCardImagesAndTraffic) {
    cdrom_test::TempDir dir;
    const std::string quoted = dir.file("my \"card\".mcd");
    ASSERT_EQ(memcard_format_file(quoted.c_str()), 0);
    const std::string zeros = dir.write("zero.mcd", std::vector<uint8_t>(MEMCARD_IMAGE_BYTES, 0));
    memcard_rebind_path(0, quoted.c_str());
    memcard_rebind_path(1, zeros.c_str());
    memcard_reload_bound();
    const std::string status = request("{\"cmd\":\"mc_status\",\"id\":1}");
    EXPECT_NE(status.find("\"path\":\"" + dir.file("my \\\"card\\\".mcd") + "\",\"magic\":\"MC\",\"magic_hex\":\"4D43\"}"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\"slot1\":{\"present\":true,\"dirty\":false"), std::string::npos) << status;
    // The double brace closes both the slot and the whole reply, which ties this match to slot 1,
    // the last object.
    EXPECT_NE(status.find("\"magic\":\"??\",\"magic_hex\":\"0000\"}}"), std::string::npos) << status;

    uint8_t peek[16];
    for (int i = 0; i < 16; ++i) peek[i] = uint8_t(0xA0 + i);
    // Reset first so that the one record made by hand is the only entry. Its sector 0x3F must come
    // back as decimal 63, and the sixteen bytes as the digits A0 to AF in order.
    card_read_summary_reset();
    card_read_summary_record(1, 0x52, 0x3F, 0x5A, 7, peek);
    // A dump is cut at the end of the 131,072-byte card: from offset 131,000 only 72 bytes remain,
    // or 144 hex digits. The malformed requests must still be answered, with the fields that can
    // be read kept: `len` 3 survives a cut-off `offset`.
    expect_json(
        {
            {"{\"cmd\":\"card_buffer_dump\",\"id\":1,\"offset\":131000,\"len\":256}",
             "d['len']==72 and len(d['hex'])==144 and d['offset']==131000"},
            {"{\"cmd\":\"card_buffer_dump\",\"id\":1,\"len\":999999}", "d['len']==131072 and len(d['hex'])==262144"},
            {"{\"cmd\":\"card_read_summary\",\"id\":2}",
             "d['count']==1 and d['cap']==32 and d['entries'][0]['cmd']=='0x52' and d['entries'][0]['sector']==63 and "
             "d['entries'][0]['checksum']=='0x5A' and d['entries'][0]['data_peek']=='A0A1A2A3A4A5A6A7A8A9AAABACADAEAF'"},
            {"{\"cmd\":\"card_data_writes\",\"id\":3,\"count\":-7}", "d['count']==0 and d['entries']==[] and d['avail']==0"},
            {"{\"cmd\":\"card_handoff\",\"id\":4,\"count\":0}", "d['count']==0 and d['entries']==[] and d['armed'] in (0,1)"},
            {"{\"cmd\":\"card_trace_dump\",\"id\":5,\"count\":99999999,\"addr_hi\":\"10\"}",
             "d['count']==65536 and d['filtered']==1 and d['total']==0 and d['entries']==[]"},
            {"{\"cmd\":\"card_trace_dump\",\"id\":6}", "d['count']==200 and d['filtered']==0"},
            // Malformed and truncated arguments fall back to the defaults.
            {"{\"cmd\":\"card_buffer_dump\",\"id\":7,\"len\":\"abc\",\"slot\":}", "d['slot']==0 and d['len']==256"},
            {"{\"cmd\":\"card_buffer_dump\",\"id\":8,\"len\":3,\"offset\":", "d['offset']==0 and d['hex']=='4d4300'"},
            {"{\"cmd\":\"cdrom_sector_dump\",\"id\":9,\"offset\":\"x\",\"len\":[1]", "d['offset']==0 and d['len']<=128"},
        },
        "card");
    // The slot is checked before the offset and the length, so the first request, wrong in all
    // three, reports only the slot. Offset 131,073 is refused as out of range, while 131,072,
    // exactly the end, passes that check and fails for want of bytes. The reset rows must stay
    // ahead of the row that expects an empty summary.
    struct Case {
        const char* req;
        const char* reply;
    } exact[] = {
        {"{\"cmd\":\"card_buffer_dump\",\"id\":2,\"slot\":2,\"offset\":-1,\"len\":0}", "{\"id\":2,\"ok\":false,\"error\":\"bad slot\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":3,\"slot\":-1}", "{\"id\":3,\"ok\":false,\"error\":\"bad slot\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":4,\"offset\":-1}", "{\"id\":4,\"ok\":false,\"error\":\"bad offset\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":5,\"offset\":131073}", "{\"id\":5,\"ok\":false,\"error\":\"bad offset\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":6,\"offset\":99999999999999}", "{\"id\":6,\"ok\":false,\"error\":\"bad offset\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":7,\"len\":0}", "{\"id\":7,\"ok\":false,\"error\":\"bad len\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":8,\"offset\":131072}", "{\"id\":8,\"ok\":false,\"error\":\"slot empty or read failed\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":9,\"len\":2,\"slot\":\"1\"}", "{\"id\":9,\"ok\":true,\"slot\":1,\"offset\":0,\"len\":2,\"hex\":\"0000\"}"},
        {"{\"cmd\":\"card_buffer_dump\",\"id\":10,\"len\":4}", "{\"id\":10,\"ok\":true,\"slot\":0,\"offset\":0,\"len\":4,\"hex\":\"4d430000\"}"},
        {"{\"cmd\":\"card_read_summary_reset\",\"id\":11}", "{\"id\":11,\"ok\":true}"},
        {"{\"cmd\":\"card_read_summary\",\"id\":12}", "{\"id\":12,\"ok\":true,\"count\":0,\"cap\":32,\"entries\":[]}"},
        {"{\"cmd\":\"card_data_writes_reset\",\"id\":13}", "{\"id\":13,\"ok\":true}"},
    };
    for (const Case& c : exact) EXPECT_EQ(request(c.req), std::string(c.reply) + "\n") << c.req;
    // A magic of a quote and a backslash is printable, so it is shown, escaped to keep the reply JSON.
    std::vector<uint8_t> odd(MEMCARD_IMAGE_BYTES, 0);
    // The two bytes are 0x22 and 0x5C, hence `225C` in hex. Unescaped, the quote would end the
    // JSON string early and the reply would not parse.
    odd[0] = '"';
    odd[1] = '\\';
    memcard_rebind_path(1, dir.write("odd.mcd", odd).c_str());
    memcard_reload_bound();
    expect_json({{"{\"cmd\":\"mc_status\",\"id\":14}", "d['slot1']['magic']=='\"\\\\' and d['slot1']['magic_hex']=='225C'"}}, "magic");
    // An empty path unbinds a slot, which must then read as absent and refuse dumps. It also keeps
    // later tests from finding cards bound to files in this test's folder.
    memcard_rebind_path(0, "");
    memcard_rebind_path(1, "");
    EXPECT_EQ(request("{\"cmd\":\"card_buffer_dump\",\"id\":15}"), "{\"id\":15,\"ok\":false,\"error\":\"slot empty or read failed\"}\n");
    EXPECT_NE(request("{\"cmd\":\"mc_status\",\"id\":16}").find("\"slot1\":{\"present\":false,\"dirty\":false,\"path\":\"\","), std::string::npos);
}

TEST_F(DeviceCommands, CardReportsOfARealSectorRead) {
    cdrom_test::TempDir dir;
    // Binds the cards to files in the new folder. File names count from 1, so slot 0 is
    // `card1.mcd`.
    memcard_init(dir.path().string().c_str());
    sio_init();
    card_read_summary_reset();
    // Nothing closed yet and one transaction in progress: only the live one is listed.
    sio_test::select(1);
    sio_test::exchange(0x81);
    sio_test::exchange(0x53);
    expect_json({{"{\"cmd\":\"card_txn_dump\",\"id\":1}",
                  "d['total_closed']==0 and d['open'] is True and d['count']==0 and d['emitted']==1 and len(d['entries'])==1 and "
                  "d['entries'][0]['live'] is True and d['entries'][0]['slot']==1"}},
                "txnlive");
    // Releasing the card closes this transaction. It becomes the first of the two closed ones
    // expected below; the full read is the second.
    sio_test::deselect();
    // A whole read of sector 5 of slot 0 through the serial port, byte by byte as a driver sends it.
    std::vector<uint8_t> read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x05};
    // The zeros clock out the card's answer. The 140 bytes are 6 of request, 4 of acknowledgement
    // and repeated sector number, 128 of data, then a checksum and an end byte; the sector number
    // 5 is sent high byte first.
    read.resize(140, 0x00);
    sio_test::transfer(0, read);
    // Another one left in progress on slot 1.
    sio_test::select(1);
    sio_test::exchange(0x81);
    uint8_t sector[16];
    // Reads the start of the same sector, byte 640 on, straight from the card image. The expected
    // text thus comes from the card's real contents and not from the serial path being tested.
    ASSERT_EQ(memcard_debug_read_buffer(0, 5 * MEMCARD_SECTOR_BYTES, sizeof sector, sector), sizeof sector);
    std::string peek;
    for (uint8_t b : sector) {
        // Two digits and the terminating zero. Upper case matters, as the summary's `data_peek` is
        // compared as text.
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        peek += two;
    }
    // The count window is applied before the slot filter: with `slot` 1 and `count` 1 the window
    // holds only the closed read of slot 0, which the filter drops, leaving the live entry. An
    // impossible slot matches nothing, not even the live one. The read summary lists one entry,
    // because neither the 0x53 exchange nor the unfinished one completed a sector read.
    expect_json(
        {
            {"{\"cmd\":\"card_read_summary\",\"id\":1}",
             "d['count']==1 and d['entries'][0]['slot']==0 and d['entries'][0]['sector']==5 and d['entries'][0]['cmd']=='0x52' and "
             "d['entries'][0]['data_peek']=='" + peek + "'"},
            {"{\"cmd\":\"mc_status\",\"id\":2}", "d['slot0']['present'] is True and d['slot0']['path'].endswith('card1.mcd')"},
            // Closed transactions oldest first, then the one in progress; a slot filter keeps that slot's.
            {"{\"cmd\":\"card_txn_dump\",\"id\":3}",
             "d['total_closed']==2 and d['open'] is True and d['slot_filter']==-1 and d['count']==2 and d['emitted']==3 and "
             "[e['live'] for e in d['entries']]==[False,False,True] and d['entries'][1]['cmd']=='0x52' and "
             "d['entries'][1]['sector']=='0x0005' and d['entries'][2]['slot']==1"},
            {"{\"cmd\":\"card_txn_dump\",\"id\":4,\"slot\":0}",
             "d['slot_filter']==0 and d['emitted']==1 and d['entries'][0]['slot']==0 and d['entries'][0]['live'] is False"},
            {"{\"cmd\":\"card_txn_dump\",\"id\":5,\"slot\":1,\"count\":1}",
             "d['count']==1 and [(e['slot'],e['live']) for e in d['entries']]==[(1,True)]"},
            {"{\"cmd\":\"card_txn_dump\",\"id\":6,\"count\":-3,\"slot\":99999999999}", "d['count']==1 and d['emitted']==0"},
        },
        "cardread");
}

}  // namespace
