// The ISO9660 view of the effective disc against images made by genisoimage and read back by
// isoinfo: extents, whole files, path spellings, refusals, and disc writes seen by the lookup.
#include <regex>

#include "runtime_fixture.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// Each test has genisoimage build an image from a small tree and takes the extents and file data
// from isoinfo, so the runtime's lookup is compared with an independent reader. SetUp fills the
// extent table, the tests turn its entries into expected results or patch addresses, and commit()
// makes a plan current before the psx_mod_ lookups run. Tests that patch the disc read the
// unpatched image first, to find the directory record and to supply the expected bytes.
std::string command_output(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buffer[4096];
    // Appending by count keeps zero bytes, which the extracted binary file may hold. BIG.DAT's
    // 5000 bytes arrive as blocks of 4096 and 904.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Adds a freshly mastered image and its isoinfo listing to the runtime fixture.
class IsoViewTest : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        // A skip here returns from SetUp and the test body is not run; the base set-up has already
        // finished, so TearDown still has its state to undo.
        if (!fs::exists("/usr/bin/genisoimage") || !fs::exists("/usr/bin/isoinfo")) GTEST_SKIP() << "no genisoimage";
        const fs::path tree = folder.dir() / "tree";
        fs::create_directories(tree / "SUB");
        ScratchFolder::put((tree / "SYSTEM.CNF").string(), "BOOT = cdrom:\\GAME.EXE;1\r\n");
        // 5000 is no multiple of 2048: the file fills two sectors and 904 bytes of a third, so
        // exact and sector-rounded sizes can be told apart.
        write_bytes(tree / "SUB" / "BIG.DAT", patterned_bytes(5000, 11));
        iso = folder.dir() / "game.iso";
        ASSERT_EQ(run_command("genisoimage -quiet -o '" + iso.string() + "' '" + tree.string() + "'"), 0);
        // isoinfo's listing: "[ <extent> <flags>]  <NAME>;1" per entry.
        const std::string listing = command_output("isoinfo -l -i '" + iso.string() + "'");
        // Group 1 is the size before the month, group 2 the extent in the brackets and group 3 the
        // name with its version suffix.
        const std::regex line(R"(\s(\d+) \w{3} +\d+ +\d+ \[ *(\d+) \d+\]  (\S+))");
        // The groups are stored as extent, then size. A repeated name keeps its last entry; ".."
        // is listed in the root and in SUB, and both entries point to the root directory.
        for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
            extents[(*it)[3]] = {uint32_t(std::stoul((*it)[2])), uint32_t(std::stoul((*it)[1]))};
        // The tests use operator[], which would turn a missing name into extent 0 and size 0, so a
        // listing that was not parsed has to stop here.
        ASSERT_TRUE(extents.count("SYSTEM.CNF;1") && extents.count("BIG.DAT;1")) << listing;
    }
    // The fixture's resolver returns next_plan, so the plan has to be stored before the commit
    // asks for it.
    void commit(const ModResolution& plan) {
        next_plan = plan;
        std::string error;
        ASSERT_TRUE(mod_runtime_commit(iso, &error, true)) << error;
    }
    fs::path iso;
    std::map<std::string, std::pair<uint32_t, uint32_t>> extents;  // name -> LBA, size
};

TEST_F(IsoViewTest, FindsFilesAsIsoinfoListsThemWhateverThePathSpelling) {
    commit(ok_plan());
    // Lower case, a leading slash, a backslash and a doubled slash all have to reach the same
    // record, though the image stores the name as SYSTEM.CNF;1.
    for (const char* path : {"system.cnf", "/SYSTEM.CNF", "\\system.cnf", "//SYSTEM.CNF"}) {
        uint32_t lba = 0, size = 0;
        EXPECT_EQ(psx_mod_disc_file_extent(path, &lba, &size), 1) << path;
        EXPECT_EQ(lba, extents["SYSTEM.CNF;1"].first) << path;
        EXPECT_EQ(size, extents["SYSTEM.CNF;1"].second) << path;
    }
    // Starting from 1 shows that a failed lookup writes zero and does not leave the caller's
    // value.
    uint32_t lba = 1, size = 1;
    EXPECT_EQ(psx_mod_disc_file_extent("SUB", &lba, &size), 0);  // a directory
    EXPECT_EQ(lba, 0u);
    // A plain file used as a directory fails just as a missing name does.
    EXPECT_EQ(psx_mod_disc_file_extent("SYSTEM.CNF/X", &lba, &size), 0);
    EXPECT_EQ(psx_mod_disc_file_extent("sub/missing.dat", &lba, &size), 0);

    // isoinfo wants the stored name with ";1", while the runtime's lookup is given the path
    // without it.
    const std::string extracted = command_output("isoinfo -i '" + iso.string() + "' -x '/SUB/BIG.DAT;1'");
    ASSERT_EQ(extracted.size(), 5000u);
    std::vector<uint8_t> out;
    uint32_t out_lba = 0, out_size = 0;
    std::string error;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("sub/big.dat", 0, out, out_lba, out_size, &error)) << error;
    // The data comes in whole sectors, 3 * 2048 = 6144 bytes, while out_size keeps the file's own
    // 5000.
    EXPECT_EQ(out.size(), 6144u);
    EXPECT_EQ(out_size, 5000u);
    EXPECT_EQ(out_lba, extents["BIG.DAT;1"].first);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5000), extracted);
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("SUB", 0, out, out_lba, out_size, &error));
    EXPECT_EQ(error, "SUB: not found on the disc");
    // The second argument is a size limit: 4999 refuses this 5000-byte file, and the 0 passed
    // earlier let it through. A refusal also empties the vector that held the previous data.
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("SUB/BIG.DAT", 4999, out, out_lba, out_size, &error));
    EXPECT_EQ(error, "SUB/BIG.DAT: unsupported size 5000");
    EXPECT_TRUE(out.empty());

    // The spare last byte is a marker: a copy rounded up to whole sectors would overwrite it.
    std::vector<uint8_t> buffer(5001, 0xCC);
    uint32_t got = 0;
    EXPECT_EQ(psx_mod_read_disc_file("SUB/BIG.DAT", nullptr, 0, &got), 1);  // a size query
    EXPECT_EQ(got, 5000u);
    // One byte too little room fails outright, and the reported size is then zero, not the size
    // needed.
    EXPECT_EQ(psx_mod_read_disc_file("SUB/BIG.DAT", buffer.data(), 4999, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(psx_mod_read_disc_file("SUB/BIG.DAT", buffer.data(), 5000, &got), 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5000), extracted);
    EXPECT_EQ(buffer[5000], 0xCC);  // exactly the file's bytes
}

TEST_F(IsoViewTest, DiscWritesAreSeenByTheLookupAndTheFileData) {
    // The image has 2048-byte sectors, so LBA * 2048 + offset is both an index into these bytes
    // and a disc_user address.
    const std::vector<uint8_t> image = read_bytes(iso);
    const uint32_t sub_lba = extents["SUB"].first;
    // The BIG.DAT record in SUB's directory sector: its size field shrinks to 3000 bytes.
    const std::string sector(image.begin() + sub_lba * 2048, image.begin() + (sub_lba + 1) * 2048);
    const size_t name = sector.find("BIG.DAT;1");
    ASSERT_NE(name, std::string::npos);
    // In an ISO9660 directory record the name starts at byte 33, so stepping back 33 gives the
    // record's start.
    const size_t record = name - 33;
    ModResolution plan = ok_plan();
    ModResolution::Write size_write;
    size_write.target = ModPatchTarget::disc_user;
    // The size sits at byte 10 in little-endian order, followed by a big-endian copy. The write
    // changes the first four bytes alone, so the lookup sees 3000 only if it reads that half.
    size_write.address = uint64_t(sub_lba) * 2048 + record + 10;
    // The guard bytes are the stock size: 5000 is 0x1388, so 88 13 00 00.
    size_write.expected.assign(image.begin() + size_write.address, image.begin() + size_write.address + 4);
    size_write.replace = {0xB8, 0x0B, 0, 0};  // 3000
    const uint32_t data_lba = extents["BIG.DAT;1"].first;
    ModResolution::Overlay o;
    o.target = ModPatchTarget::disc_user;
    // Starts at byte 10 of the file's first sector, leaving the bytes before it to show that stock
    // data still comes through.
    o.offset = uint64_t(data_lba) * 2048 + 10;
    o.payload = {'M', 'O', 'D'};
    plan.writes = {size_write};
    plan.overlays = {o};
    commit(plan);
    uint32_t size = 0;
    std::vector<uint8_t> buffer(5000);
    // The buffer has room for the stock size too, so the result of 3000 comes from the patched
    // record and not from the capacity.
    ASSERT_EQ(psx_mod_read_disc_file("SUB/BIG.DAT", buffer.data(), uint32_t(buffer.size()), &size), 1);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(std::string(buffer.begin() + 10, buffer.begin() + 13), "MOD");
    EXPECT_EQ(buffer[0], image[data_lba * 2048]);
}

TEST_F(IsoViewTest, AMalformedDirectoryRecordFailsTheLookup) {
    const std::vector<uint8_t> image = read_bytes(iso);
    const uint32_t root_lba = extents[".."].first;  // the parent of SUB
    const std::string sector(image.begin() + root_lba * 2048, image.begin() + (root_lba + 1) * 2048);
    const size_t name = sector.find("SUB");
    ASSERT_NE(name, std::string::npos);
    ModResolution plan = ok_plan();
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    w.address = uint64_t(root_lba) * 2048 + name - 33;  // the SUB record's length byte, before SYSTEM.CNF's
    w.expected = {image[w.address]};
    // 20 is less than the 33 bytes that come before the name, so the record cannot be valid. The
    // lookup must fail there, not step over it to SYSTEM.CNF.
    w.replace = {20};
    plan.writes = {w};
    commit(plan);
    uint32_t lba = 0, size = 0;
    EXPECT_EQ(psx_mod_disc_file_extent("SYSTEM.CNF", &lba, &size), 0);
}

}  // namespace
