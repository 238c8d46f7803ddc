/*
 * Writes small TOML profiles into a scratch folder, loads them through load_bios_config, and
 * checks either the resulting fields or the exact text of the exception. The fixture supplies a
 * blank ROM image and reusable pieces of profile text, and each test appends the tables it needs
 * to them. Each load rewrites the same bios.toml, so one test can try many texts in turn.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/bios_profile.h"
#include "config/testing_files.h"

using QuenvarV4::BiosProfile;
using QuenvarV4::load_bios_config;

namespace {

class BiosProfileFile : public ::testing::Test {
protected:
    testing_files::ScratchDir dir;
    void SetUp() override {
        dir.write(".git/HEAD", "");
        // The image is 512 * 1024 = 524288 bytes, which is 0x80000, the text_size that program()
        // declares.
        dir.write("bios/SCPH1001.BIN", std::string(512 * 1024, '\0'));
    }
    std::filesystem::path file() const { return dir.path() / "bios.toml"; }
    BiosProfile load(const std::string& text) {
        dir.write("bios.toml", text);
        return load_bios_config(file());
    }
    // Gives the exception's message, or an empty string when the text loads, so an unexpected
    // success shows up as a mismatch against the expected message.
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // The text ends in a newline so that further tables can be appended directly. Its numbers are
    // quoted hex digits without a 0x prefix: "80000" is expected to load as 0x80000.
    static std::string program(const char* table = "program") {
        return std::string("[") + table +
               "]\nname = \"Console BIOS\"\nrom = \"bios/SCPH1001.BIN\"\nload_address = \"BFC00000\"\n"
               "entry_pc = \"BFC00000\"\ntext_size = \"80000\"\n";
    }
    static constexpr const char* kRecompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";
};

TEST_F(BiosProfileFile, ReadsTheImageAndItsTables) {
    const BiosProfile p = load(program() + kRecompiler +
                               "[[recompiler.install_slots]]\nram_addr = \"80000100\"\n"
                               "[[recompiler.install_slots]]\nram_addr = \"80000200\"\nlen = \"20\"\nresume = \"none\"\n"
                               "[recompiler.address_model]\nnormalize_mask = \"1FFFFFFF\"\n"
                               "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                               "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"ram\"\n"
                               "[recompiler.runtime_exports]\ndeliver_event_ret = \"80001234\"\n");
    EXPECT_EQ(p.name, "Console BIOS");
    EXPECT_EQ(p.rom, dir.path() / "bios/SCPH1001.BIN");
    EXPECT_EQ(p.load_address, 0xBFC00000u);
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_EQ(p.out_dir, dir.path() / "generated");
    // The profile sets neither an output stem nor strict; the expected stem is the ROM's file name
    // without its extension.
    EXPECT_EQ(p.out_stem, "SCPH1001");
    EXPECT_TRUE(p.strict);
    // ASSERT stops the test here on a wrong count, before the indexing below could run past the
    // end.
    ASSERT_EQ(p.install_slots.size(), 2u);
    EXPECT_EQ(p.install_slots[0].len, 16u);  // defaults: 16 bytes, resume by jalr
    EXPECT_EQ(p.install_slots[0].resume, 0u);
    EXPECT_EQ(p.install_slots[1].len, 0x20u);
    // An omitted resume loads as 0 and "none" as 2.
    EXPECT_EQ(p.install_slots[1].resume, 2u);
    ASSERT_EQ(p.copies.size(), 1u);
    EXPECT_TRUE(p.copies[0].dispatch_ram);
    EXPECT_FALSE(p.copies[0].kernel_bless);
    EXPECT_EQ(p.deliver_event_ret, 0x80001234u);
    EXPECT_EQ(p.shell_entry_phys, 0u);
    // [game] serves as [program].
    EXPECT_EQ(load(program("game") + kRecompiler).name, "Console BIOS");
}

TEST_F(BiosProfileFile, RefusalsNameTheirReason) {
    const std::string f = file().string() + ": ";
    // Each pair is a profile text and its full expected message. The runtime key comes first in
    // its text because TOML would put a key written after a table header inside that table.
    const std::pair<std::string, std::string> cases[] = {
        {"runtime = {}\n" + program() + kRecompiler,
         f + "a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime options "
             "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)"},
        {kRecompiler, f + "missing [program] (or [game]) block"},
        {"[program]\nname = \"x\"\n" + std::string(kRecompiler), f + "[program] missing 'rom' or 'exe' field"},
        {program(), f + "missing [recompiler] block"},
        {program() + "[recompiler]\nstrict = true\n", f + "[recompiler] missing 'seeds' field"},
        {program() + kRecompiler + "[recompiler.address_model]\nnormalize_mask = \"1FFFFFFC\"\n",
         f + "address_model.normalize_mask must be 0x1FFFFFFF"},
        {program() + kRecompiler +
             "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = \"3\"\n"
             "runtime_base = \"4\"\ndispatch_key = \"RAM\"\n",
         f + "address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {program() + kRecompiler + "[[recompiler.install_slots]]\nram_addr = \"80000100\"\nresume = \"call\"\n",
         f + "install_slots 0x80000100: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'call'"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the profile's path.
    EXPECT_EQ(error_of(program()).rfind(f, 0), 0u);
    std::filesystem::remove(file());
    try {
        // Called directly because load() would write the file again.
        load_bios_config(file());
        FAIL() << "a missing profile loaded";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + file().string());
    }
}

}  // namespace
