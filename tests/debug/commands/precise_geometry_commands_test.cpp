// The precise-geometry commands over a real loopback socket: switches applied in order and reported,
// the store and word-miss rings walked with their filters, register shadows up to the last slot,
// NCLIP statistics reported before a reset, and bad arguments answered with an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../server_client.h"
#include "gpu/gpu_diag.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"

namespace {

using Precise = server_client::ServerFixture;

TEST_F(Precise, SwitchesRingsShadowsAndErrors) {
    using server_client::request;
    // Before the engine was ever armed the store ring does not exist.
    EXPECT_EQ(request("{\"cmd\":\"pgxp_store_ring\",\"id\":1}"),
              "{\"id\":1,\"ok\":false,\"error\":\"pgxp store ring not allocated (engine never armed)\"}\n");

    gpu_texture_correction_set(1);
    uint32_t pc = 0, frame = 0;
    pgxp_set_trace_sources(&pc, &frame);
    Quenvar::PGXP::store_ring_allocate();
    const PGXPValue none{};
    // Five stores: frames 0,0,1,1,1 to 0x100,0x104,..., pc 0x80010000 + 4*i.
    for (uint32_t i = 0; i < 5; ++i) {
        frame = i < 2 ? 0 : 1;
        pc = 0x80010000u + 4 * i;
        Quenvar::PGXP::store_ring_note(0x100 + 4 * i, 0xA0 + i, 43, static_cast<uint8_t>(8 + i), none, none);
    }
    for (uint8_t r = 1; r <= 3; ++r) Quenvar::PGXP::word_miss_note(0x200u + r, 0x11u * r, nullptr, r == 3 ? 9 : r);

    // Three triangles outside any checkpoint (the ring sets the pass byte); the second lies at x 100..120.
    for (uint32_t i = 0; i < 3; ++i) {
        PgxpTriRecord t{};
        t.frame = 7;
        t.address = 0x80100000u + 16 * i;
        t.opcode = 0x20;
        for (int k = 0; k < 3; ++k)
            t.v[k] = {1, 2, 0xBEEF, 0x80200000u + 4 * k, static_cast<int16_t>(i == 1 ? 100 + 10 * k : -50 + k),
                      static_cast<int16_t>(5 * i), (100 + 10 * k) << 16, -(1 << 15)};
        pgxp_note_triangle_detail(&t);
    }
    const std::vector<server_client::JsonCase> cases = {
        {"{\"cmd\":\"pgxp_tri_ring\",\"id\":20,\"y0\":0,\"y1\":1}", "d[\"count\"]==3 and [t[\"a\"] for t in d[\"tris\"]]==['0x80100000','0x80100010','0x80100020']"},
        {"{\"cmd\":\"pgxp_tri_ring\",\"id\":21,\"x0\":115,\"x1\":200,\"y0\":0,\"y1\":5}",
         "d[\"count\"]==1 and d[\"tris\"][0][\"seq\"]==2 and d[\"tris\"][0][\"pass\"]==0 and d[\"tris\"][0][\"v\"][1]==[1,'0x80200004',110,5,110<<16,-(1<<15),2,48879]"},
        {"{\"cmd\":\"pgxp_tri_ring\",\"id\":22,\"pass\":0,\"count\":1}", "[t[\"a\"] for t in d[\"tris\"]]==['0x80100020'] and d[\"total\"]==3"},
        {"{\"cmd\":\"pgxp_tri_ring\",\"id\":24,\"pass\":1}", "d[\"tris\"]==[]"},
        {"{\"cmd\":\"pgxp_tri_ring\",\"id\":23,\"frame\":8}", "d[\"tris\"]==[] and d[\"count\"]==0"},
        // "geometry" without "texture" keeps the texture switch; quoted tolerance text is read as a number.
        {"{\"cmd\":\"pgxp\",\"id\":2,\"geometry\":1,\"tolerance\":\"0.5\",\"position_fallback\":0,\"culling\":1}",
         "d[\"ok\"] and d[\"tolerance\"]==0.5 and d[\"position_fallback\"]==0 and d[\"culling\"]==1 and "
         "list(d)[:8]==['id','ok','enabled','cpu_mode','tolerance','position_fallback','preserve_projection','culling'] and "
         "list(d[\"depth_clear_reasons\"])==['config','area','fill','threshold','present']"},
        // A tolerance that is no finite float is ignored: the report stays JSON.
        {"{\"cmd\":\"pgxp\",\"id\":25,\"tolerance\":1e999}", "d[\"tolerance\"]==0.5"},
        {"{\"cmd\":\"pgxp\",\"id\":26,\"tolerance\":\"-nan\"}", "d[\"tolerance\"]==0.5"},
        {"{\"cmd\":\"geom_correction\",\"id\":3}",
         "d[\"geometry_correction\"]==1 and d[\"texture_correction\"]==1 and d[\"pgxp\"][\"tolerance\"]==0.5 and "
         "list(d[\"pgxp\"][\"word\"])==['lookups','hit','untracked','mismatch','partial','no_z'] and "
         "list(d[\"texcorr\"])==['attempts','armed','no_correction','no_source','no_depth'] and len(d[\"pgxp\"])==28"},
        // Newest matching first, printed oldest first; addr_hi is exclusive.
        {"{\"cmd\":\"pgxp_store_ring\",\"id\":4,\"frame\":1,\"count\":2}",
         "d[\"total\"]==5 and d[\"count\"]==2 and [s[\"seq\"] for s in d[\"stores\"]]==[4,5] and d[\"stores\"][1][\"a\"]==\"0x00000110\""},
        {"{\"cmd\":\"pgxp_store_ring\",\"id\":5,\"addr_lo\":\"0x104\",\"addr_hi\":\"0x10C\"}",
         "[s[\"seq\"] for s in d[\"stores\"]]==[2,3] and d[\"stores\"][0][\"op\"]==\"0x2B\" and d[\"stores\"][0][\"v\"]==\"0x000000A1\""},
        {"{\"cmd\":\"pgxp_store_ring\",\"id\":6,\"pc\":\"0x8001000C\"}",
         "[s[\"seq\"] for s in d[\"stores\"]]==[4] and d[\"stores\"][0][\"pc\"]==\"0x8001000C\" and d[\"stores\"][0][\"reg\"]==11"},
        {"{\"cmd\":\"pgxp_store_ring\",\"id\":7,\"pc\":\"zz\"}", "d[\"ok\"] is False and d[\"error\"]==\"bad pc\""},
        // Register space: 34 slots, so index 30 with count 10 ends after slot 33.
        {"{\"cmd\":\"pgxp_shadow\",\"id\":8,\"space\":\"gpr\",\"index\":30,\"count\":10}",
         "[s[\"key\"] for s in d[\"slots\"]]==['0x0000001E','0x0000001F','0x00000020','0x00000021']"},
        {"{\"cmd\":\"pgxp_shadow\",\"id\":9,\"space\":\"gte\",\"index\":31,\"count\":5}", "len(d[\"slots\"])==1"},
        {"{\"cmd\":\"pgxp_shadow\",\"id\":10,\"space\":\"gpr\",\"index\":-1}", "d[\"ok\"] is False"},
        {"{\"cmd\":\"pgxp_miss_ring\",\"id\":11,\"count\":2}",
         "d[\"total\"]==3 and [e[\"seq\"] for e in d[\"entries\"]]==[2,3] and [e[\"reason\"] for e in d[\"entries\"]]==['mismatch','?'] "
         "and d[\"entries\"][0][\"packet\"]==\"0x00000022\""},
        {"{\"cmd\":\"pgxp_miss_ring\",\"id\":12,\"count\":0}", "d[\"ok\"] and d[\"entries\"]==[]"},
        {"{\"cmd\":\"pgxp_miss_ring\",\"id\":13,\"count\":99999999999999999999}", "len(d[\"entries\"])==3"},
        // The reply shows the state before "exact" and "reset" are applied.
        {"{\"cmd\":\"nclip_stats\",\"id\":14,\"exact\":0,\"reset\":1}", "d[\"exact\"]==1 and d[\"funcs\"]==[] and d[\"sites\"]==[]"},
        {"{\"cmd\":\"nclip_stats\",\"id\":15}", "d[\"exact\"]==0 and d[\"hits\"]==0"},
    };
    server_client::expect_json(cases, "precise");
    EXPECT_EQ(gpu_texture_correction_enabled(), 1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gte_nclip_exact_enabled(), 0);
}

}  // namespace
