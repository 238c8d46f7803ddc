/*
 * Checks how executables and ROM dumps become guest images, and which inputs are refused with a
 * message. Inputs are built in memory, most of them by breaking one property of a good image, then
 * passed to the loaders. Loaded images are probed through read_word, canon and the entry list,
 * which must agree on one canonical address for code that can be reached under several. The seed
 * and symbol list parsers are checked last, on literal text.
 */
#include <gtest/gtest.h>

#include "codegen_fixture.h"
#include "tools/codegen/image.h"

using namespace QuenvarV4::codegen;
using namespace codegen_fixture;

namespace {

TEST(CodegenImage, RejectsBadExecutables) {
    // Two words of code make a 4096-byte file: a 2048-byte header and one 2048-byte sector of
    // text. Each case below starts from a copy of it.
    const std::vector<uint8_t> good = make_exe({kJrRa, kNop});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message_part;
    };
    std::vector<Case> cases;
    // The header still promises 0x800 bytes of text, but 4 of them are gone.
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 4), "truncated"});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 2048), "too small"});
    auto bad_magic = good;
    bad_magic[3] = 'Y';
    cases.push_back({"wrong magic", bad_magic, "magic"});
    auto bad_load = good;
    // The entry stays at 0x80010000, which no longer lies in the text either, so the load address
    // has to be tested before the entry.
    put32(bad_load, 0x18, 0x1F800000);
    cases.push_back({"load in scratchpad", bad_load, "not in main RAM"});
    auto zero_size = good;
    put32(zero_size, 0x1C, 0);
    cases.push_back({"zero text", zero_size, "does not fit"});
    auto outside_entry = good;
    put32(outside_entry, 0x10, 0x80000000);
    cases.push_back({"entry outside text", outside_entry, "outside its text"});
    auto overflow = good;
    // The text would end at 0x807FF800 + 0x1000 = 0x80800800, 0x800 past the 8 MiB window. The
    // entry moves along so that it stays inside the text. The file holds just 0x800 bytes of text,
    // so the expected message also needs the range test to come before the truncation test.
    put32(overflow, 0x18, 0x807FF800);
    put32(overflow, 0x10, 0x807FF800);
    put32(overflow, 0x1C, 0x1000);
    cases.push_back({"past the RAM window", overflow, "does not fit"});
    for (auto& c : cases) {
        std::string err;
        EXPECT_FALSE(exe_from_bytes(c.bytes, err)) << c.what;
        EXPECT_NE(err.find(c.message_part), std::string::npos) << c.what << ": " << err;
    }
    std::string err;
    auto img = exe_from_bytes(good, err);
    ASSERT_TRUE(img) << err;
    EXPECT_EQ(img->entries, std::vector<uint32_t>{0x80010000u});
}

TEST(CodegenImage, KusegExeCodeIsReadAtEverySegment) {
    std::string err;
    // The entry defaults to the load address, so the header names 0x00010000 for both. The reads
    // below use the KSEG0 and KSEG1 views of the same bytes.
    auto img = exe_from_bytes(make_exe({0x11111111, 0x22222222}, 0x00010000), err);
    ASSERT_TRUE(img) << err;
    uint32_t w = 0;
    EXPECT_TRUE(img->read_word(0x80010004, w));
    EXPECT_EQ(w, 0x22222222u);
    EXPECT_TRUE(img->read_word(0xA0010000, w));
    EXPECT_EQ(w, 0x11111111u);
    EXPECT_FALSE(img->read_word(0x80010002, w));  // misaligned
    EXPECT_FALSE(img->read_word(0x8000FFFC, w));  // below the text
    EXPECT_EQ(img->entries, std::vector<uint32_t>{0x80010000u});  // canonical KSEG0 form
}

TEST(CodegenImage, RomMustBe512KiB) {
    // Nothing at all, one byte short, one word over and twice the size. The message must name the
    // required size in bytes.
    for (size_t size : {size_t(0), size_t(512 * 1024 - 1), size_t(512 * 1024 + 4), size_t(1024 * 1024)}) {
        std::string err;
        EXPECT_FALSE(rom_from_bytes(std::vector<uint8_t>(size, 0), "", err)) << size;
        EXPECT_NE(err.find("524288"), std::string::npos) << err;
    }
}

TEST(CodegenImage, RomLayoutFoldsCopiesOntoRunAddresses) {
    std::vector<uint8_t> rom(kRomSize, 0);
    const std::string desc =
        "# kernel and shell\nkernel_ram_lo 0x500\nkernel_ram_hi 0x1500\nkernel_rom_off 0x10000\n"
        "shell_ram 0x30000\nshell_rom_off 0x20000\nshell_size 0x800\n";
    put32(rom, 0x10000 + 0x10, 0xAAAA0001);  // kernel word at RAM 0x510
    put32(rom, 0x20000 + 0x8, 0xBBBB0002);   // shell word at RAM 0x30008
    std::string err;
    auto img = rom_from_bytes(rom, desc, err);
    ASSERT_TRUE(img) << err;
    uint32_t w = 0;
    ASSERT_TRUE(img->read_word(0x80000510, w));
    EXPECT_EQ(w, 0xAAAA0001u);
    ASSERT_TRUE(img->read_word(0x80030008, w));
    EXPECT_EQ(w, 0xBBBB0002u);
    ASSERT_TRUE(img->read_word(0xBFC10010, w));  // the ROM copy itself
    EXPECT_EQ(w, 0xAAAA0001u);
    // ROM offset 0x10010 is 0x10 into the kernel's copy, so it folds to 0x500 + 0x10 in RAM. The
    // next line does the same for the shell through the cached ROM view: 0x20008 becomes 0x30008.
    EXPECT_EQ(img->canon(0xBFC10010), 0x80000510u);
    EXPECT_EQ(img->canon(0x9FC20008), 0x80030008u);
    EXPECT_EQ(img->canon(0x00000510), 0x80000510u);
    // Offset 0x180 belongs to neither copy, so it stays in ROM and just takes the KSEG1 form.
    EXPECT_EQ(img->canon(0x1FC00180), 0xBFC00180u);
    // kernel_ram_hi is exclusive: 0x1500 is the first address outside.
    EXPECT_FALSE(img->read_word(0x80001500, w));  // past the kernel
    // The reset vector, the boot-time exception vector and the start of the shell in RAM.
    EXPECT_EQ(img->entries, (std::vector<uint32_t>{0xBFC00000u, 0xBFC00180u, 0x80030000u}));
}

TEST(CodegenImage, RomLayoutIsReadFromTheImageItself) {
    std::vector<uint8_t> rom(kRomSize, 0);
    std::memcpy(rom.data() + 0x100, "QNVRLAYT", 8);
    const uint32_t fields[] = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0xA500, 0x13D44};
    // Six little-endian words follow the 8-byte marker, in the order the text form above lists its
    // keys: index 1 is checked as kernel_ram_hi and index 4 as shell_rom_off.
    for (int i = 0; i < 6; ++i) put32(rom, 0x108 + 4 * i, fields[i]);
    std::string err;
    auto img = rom_from_bytes(rom, "", err);
    ASSERT_TRUE(img) << err;
    EXPECT_EQ(img->layout.kernel_ram_hi, 0x4BA0u);
    EXPECT_EQ(img->layout.shell_rom_off, 0xA500u);
    EXPECT_EQ(img->canon(0xBFC1E4D4), 0x80000500u);
}

TEST(CodegenImage, RejectsBadLayouts) {
    const std::vector<uint8_t> rom(kRomSize, 0);
    // The sums behind the range cases: 0x7F800 + 0x1000 ends at 0x80800, past the 0x80000 bytes of
    // ROM; 0x7FF000 + 0x2000 ends at 0x801000, past the 0x800000 of RAM. The last three are a
    // value that is no number, an unknown key and a key without a value.
    const char* bad[] = {
        "kernel_ram_lo 0x500\nkernel_ram_hi 0x400\n",                        // reversed
        "kernel_ram_lo 0x500\nkernel_ram_hi 0x1500\nkernel_rom_off 0x7F800\n",  // copy past the ROM
        "shell_ram 0x7FF000\nshell_size 0x2000\n",                            // past RAM
        "kernel_ram_lo 0x500\nkernel_ram_hi 0x31000\nshell_ram 0x30000\nshell_size 0x100\n",  // overlap
        "kernel_ram_lo zz\n",
        "colour blue\n",
        "kernel_ram_lo\n",
    };
    for (const char* d : bad) {
        std::string err;
        EXPECT_FALSE(rom_from_bytes(rom, d, err)) << d;
        EXPECT_FALSE(err.empty());
    }
}

TEST(CodegenImage, SeedAndSymbolLists) {
    std::vector<uint32_t> out;
    std::string err;
    // Commas and line breaks both separate addresses, the 0x prefix is optional and may be upper
    // case, and comments and blank lines are passed over.
    ASSERT_TRUE(parse_seed_text("# seeds\n0x80010010\n80010020, 0X80010030\n\n", out, err)) << err;
    EXPECT_EQ(out, (std::vector<uint32_t>{0x80010010u, 0x80010020u, 0x80010030u}));
    EXPECT_FALSE(parse_seed_text("0x80010011\n", out, err));  // misaligned
    EXPECT_FALSE(parse_seed_text("main\n", out, err));
    // Emptied so that the comparison below sees the symbol parser's results alone.
    out.clear();
    // Code symbols are kept whether global, local or weak (T, t, W); data and undefined ones are
    // dropped. A sign-extended 64-bit address is cut to its low 32 bits.
    ASSERT_TRUE(parse_symbol_text("80010000 T _start\n80010100 t helper\n80020000 D table\n         U extern_fn\n"
                                  "80010200 W weak_fn\nffffffff80010300 T sign_extended\n",
                                  out, err))
        << err;
    EXPECT_EQ(out, (std::vector<uint32_t>{0x80010000u, 0x80010100u, 0x80010200u, 0x80010300u}));
}

}  // namespace
