#include <gtest/gtest.h>

#include <stdexcept>

#include "config/table_readers.h"
#include "config/testing_files.h"

using namespace QuenvarV4;
using testing_files::toml_doc;

namespace {

template <class F>
std::string error_of(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TableReaders, SiteLists) {
    auto cull = toml_doc("bias_sites = [\"0x80012340\", \"80012340\"]\nbad = [\"zz\"]\nnumbers = [1]\n");
    std::vector<uint32_t> list = {7};
    read_site_list(cull, "bias_sites", list);
    EXPECT_EQ(list, (std::vector<uint32_t>{7, 0x80012340u, 0x80012340u}));  // kept, duplicates included
    read_site_list(cull, "absent", list);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(error_of([&] { read_site_list(cull, "bad", list); }),
              "config field 'widescreen.cull.bad': expected hex string, got 'zz' (stoull)");
    EXPECT_THROW(read_site_list(cull, "numbers", list), toml::type_error);
    auto not_table = toml_doc("x = 3\n");
    EXPECT_THROW(read_site_list(toml::find(not_table, "x"), "bias_sites", list), toml::type_error);
}

TEST(TableReaders, AddressTriples) {
    auto cone = toml_doc("queue_count_addrs = [\"1\", \"2\", \"3\"]\ntwo = [\"1\", \"2\"]\nlate = [\"1\", \"zz\", \"3\"]\n");
    std::array<uint32_t, 3> out{9, 9, 9};
    read_address_triple(cone, "/p/game.toml", "queue_count_addrs", out);
    EXPECT_EQ(out, (std::array<uint32_t, 3>{1, 2, 3}));
    out = {9, 9, 9};
    EXPECT_EQ(error_of([&] { read_address_triple(cone, "/p/game.toml", "two", out); }),
              "/p/game.toml: [widescreen.cull.aspect_cone] two must contain exactly three values");
    EXPECT_EQ(out, (std::array<uint32_t, 3>{9, 9, 9}));
    EXPECT_NE(error_of([&] { read_address_triple(cone, "/p/game.toml", "late", out); }), "");
    EXPECT_EQ(out[0], 1u);  // written before the failing element
    EXPECT_THROW(read_address_triple(cone, "/p/game.toml", "missing", out), std::out_of_range);
}

TEST(TableReaders, RegisterIndexes) {
    auto site = toml_doc("x_reg = 31\nbig = 32\nneg = -1\n");
    EXPECT_EQ(read_register_index(site, "/p", "x_reg", 0), 31);
    EXPECT_EQ(read_register_index(site, "/p", "z_reg", 5), 5);
    EXPECT_EQ(error_of([&] { read_register_index(site, "/p", "big", 0); }),
              "/p: [[widescreen.cull.aspect_cone.sites]] big must be in [0, 31]");
    EXPECT_NE(error_of([&] { read_register_index(site, "/p", "neg", 0); }), "");
    // A default outside the range fails at the first site that relies on it.
    EXPECT_EQ(error_of([&] { read_register_index(site, "/p", "y_reg", 40); }),
              "/p: [[widescreen.cull.aspect_cone.sites]] y_reg must be in [0, 31]");
}

TEST(TableReaders, Bg2dAddressesAndCounts) {
    auto bg = toml_doc("count_site = \"8001A000\"\nring_cols = 4294967295\nzero = 0\nneg = -1\nhuge = 4294967296\n");
    EXPECT_EQ(read_address(bg, "count_site"), 0x8001A000u);
    EXPECT_EQ(read_address(bg, "startcol_site"), 0u);
    EXPECT_EQ(read_positive_u32(bg, "ring_cols", 64), 4294967295u);
    EXPECT_EQ(read_positive_u32(bg, "layer_count", 3), 3u);
    for (const char* key : {"zero", "neg", "huge"})
        EXPECT_EQ(error_of([&] { read_positive_u32(bg, key, 64); }),
                  std::string("widescreen.bg2d.") + key + " must be a positive 32-bit integer");
}
