// Resident packs built from a genisoimage disc: stored sectors, stock digests from hashlib, shared
// blobs, derived data, LBA lookups, refused specs and failures.
#include <cstddef>
#include <map>

#include "core/bus_fixture.h"
#include "resident_fixture.h"

namespace {

// Prepares packs from the fixture's disc and checks what can be read back through the C functions:
// file bytes, stock flags, shared blobs, derived data and lookups by sector. Two kinds of refusal
// are kept apart. A spec that breaks a rule counts as invalid and touches no record, while a valid
// spec whose files or derive step fail leaves a record with the state "failed" and an error text.
// The last test uses no pack and hashes emulated memory instead.
static_assert(sizeof(PSXResidentSpec) == 72);
// A field added or moved ahead of these would shift them and stop the build here. The numbers hold
// for 8-byte pointers.
static_assert(offsetof(PSXResidentSpec, derive) == 48 && offsetof(PSXResidentSpec, keep) == 64);

TEST_F(ResidentTest, HoldsWholeSectorsWithHashlibDigestsAndSharesEqualBlobs) {
    const std::string a_digest = stored_sha256(tree / "A.DAT");
    // Catches a Python that did not run, which would otherwise show up later as a puzzling digest
    // mismatch.
    ASSERT_EQ(a_digest.size(), 64u);
    const std::string wrong(64, '0');
    // The paths vary on purpose: lower case, a leading slash and a backslash all reach the same
    // files as the plain spelling. B is given A's digest and still counts as stock, because the
    // two files hold the same bytes.
    PSXResidentSpec desc = spec_of("DEMO", "raw", {{"a.dat", 0, a_digest.c_str()},
                                                   {"/B.DAT", 5000, a_digest.c_str()},
                                                   {"C.DAT", 0, wrong.c_str()},
                                                   {"sub\\d.dat", 99, a_digest.c_str()},
                                                   {"SUB/D.DAT", 0, nullptr}});
    const PSXResidentPack* pack = psx_resident_prepare(&desc);
    ASSERT_NE(pack, nullptr) << resident_status();
    ASSERT_EQ(psx_resident_file_count(pack), 5u);
    uint32_t size = 0, stored = 0;
    const uint8_t* a = psx_resident_file(pack, 0, &size, &stored);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(stored, 6144u);
    const std::vector<uint8_t> expect = patterned_bytes(5000, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), a));
    EXPECT_TRUE(std::all_of(a + 5000, a + 6144, [](uint8_t b) { return b == 0; }));
    // Stock: digest and size match; C's digest is wrong, D's expected size is wrong, the last has none.
    const uint32_t stock[] = {1, 1, 0, 0, 0};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(psx_resident_file_stock(pack, i), stock[i]) << i;
    // The three are the zeros in the list above, so a file without a digest counts as modified
    // too.
    EXPECT_EQ(psx_resident_modified_files(pack), 3u);
    EXPECT_EQ(psx_resident_file(pack, 1, nullptr, nullptr), a);  // equal files, one blob
    EXPECT_EQ(psx_resident_file(pack, 4, nullptr, nullptr), psx_resident_file(pack, 3, nullptr, nullptr));
    // Five files need three blobs: one for A and B, one for C, and one for the two spellings of D.
    // Their sizes are whole sectors, so no gaps are added and the data is 10240 bytes.
    EXPECT_EQ(pack->blobs.size(), 3u);
    EXPECT_EQ(pack->data.size(), 6144u + 2048u + 2048u);
    EXPECT_EQ(psx_resident_file(pack, 5, &size, &stored), nullptr);

    // Lookups by LBA, against the extents isoinfo lists.
    const uint32_t a_lba = psx_resident_file_lba(pack, 0), c_lba = psx_resident_file_lba(pack, 2);
    uint32_t lba = 0, file_size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("C.DAT", &lba, &file_size), 1);
    EXPECT_EQ(c_lba, lba);
    uint32_t index = 99;
    EXPECT_EQ(psx_resident_find_lba(pack, c_lba, 2048, &index), psx_resident_file(pack, 2, nullptr, nullptr));
    EXPECT_EQ(index, 2u);
    // C has one stored sector of 2048 bytes. A read of 2049 would run past it, and a lookup has to
    // fit within one file's stored bytes.
    EXPECT_EQ(psx_resident_find_lba(pack, c_lba, 2049, nullptr), nullptr);
    const uint32_t first = std::min({a_lba, psx_resident_file_lba(pack, 1), c_lba, psx_resident_file_lba(pack, 3)});
    // The sector just before the lowest of the files belongs to none of them.
    EXPECT_EQ(psx_resident_find_lba(pack, first - 1, 1, nullptr), nullptr);
    const uint32_t b_lba = psx_resident_file_lba(pack, 1);
    // A takes three sectors. Starting at the second, 2048 + 4096 = 6144 ends exactly at the end of
    // its stored bytes, so the zero padding may be read as well.
    if (b_lba == a_lba + 3) {  // A's second sector, within A's stored bytes
        EXPECT_EQ(psx_resident_find_lba(pack, a_lba + 1, 4096, &index), a + 2048);
    }
    EXPECT_EQ(psx_resident_find_lba(nullptr, a_lba, 1, nullptr), nullptr);
}

TEST_F(ResidentTest, StrictFailsOnAChangedFileAndReadFailuresNameThePath) {
    const std::string a_digest = stored_sha256(tree / "A.DAT");
    struct Case {
        PSXResidentFileSpec file;
        uint32_t strict, max_bytes;
        const char* error;  // null: prepares
    } cases[] = {
        {{"a.dat", 0, a_digest.c_str()}, 1, 0, nullptr},
        {{"a.dat", 4999, a_digest.c_str()}, 1, 0, "a.dat: differs from the original disc"},
        {{"C.DAT", 0, a_digest.c_str()}, 1, 0, "C.DAT: differs from the original disc"},
        {{"C.DAT", 0, nullptr}, 1, 0, nullptr},  // no digest: not stock, no failure
        {{"NONE.DAT", 0, nullptr}, 0, 0, "NONE.DAT: not found on the disc"},
        {{"a.dat", 0, nullptr}, 0, 4999, "a.dat: unsupported size 5000"},
    };
    // A right digest with a wrong expected size still differs, as the 4999 case shows. In the last
    // case 4999 is the size limit instead, one byte under the file's 5000. Error texts repeat the
    // path as the spec spelled it.
    for (const Case& c : cases) {
        PSXResidentSpec desc = spec_of("DEMO", "strict", {c.file});
        desc.strict = c.strict;
        desc.max_file_bytes = c.max_bytes;
        const uint64_t failed = mod_counter("resident.prepare_failed");
        const PSXResidentPack* pack = psx_resident_prepare(&desc);
        // The pack must be null exactly when the case names an error.
        EXPECT_EQ(pack == nullptr, c.error != nullptr) << c.file.path;
        const std::string status = resident_status();
        if (c.error) {
            EXPECT_NE(status.find(std::string("\"state\":\"failed\",\"error\":\"") + c.error + "\""), std::string::npos)
                << status;
            EXPECT_EQ(mod_counter("resident.prepare_failed"), failed + 1);
            // A failed record reports zero for its counts, even though the file had been listed in
            // the spec.
            EXPECT_NE(status.find(",\"files\":0,\"modified\":0,\"derived\":0,\"blobs\":0,\"bytes\":0,"),
                      std::string::npos)
                << status;
        }
    }
}

TEST_F(ResidentTest, StatusEscapesControlBytesInTexts) {
    // JSON does not allow a raw control byte inside a string, so the tab, byte 9, has to come out
    // as an escape.
    PSXResidentSpec desc = spec_of("DEMO", "tab", {{"TAB\tX.DAT", 0, nullptr}});
    EXPECT_EQ(psx_resident_prepare(&desc), nullptr);
    EXPECT_NE(resident_status().find("\"format\":\"tab\",\"state\":\"failed\",\"error\":\"TAB\\u0009X.DAT: not found on the disc\""),
              std::string::npos)
        << resident_status();
}

// Tells the derive callback what to emit for each file and what to return, and collects the answer
// to each emit call so the test can check it afterwards.
struct DeriveScript {
    std::map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> emits;  // file -> (target, bytes)
    int result = 1;
    std::vector<int> emitted;
};

// Plays the script back and ignores the file's bytes. Kind and key are made from the target and
// file numbers, so the test can tell that they arrive unchanged: target 0 gives kind 7. A file
// with no entry emits nothing and just returns the result.
int derive_by_script(PSXResidentSink* sink, uint32_t file, const uint8_t*, uint32_t, uint32_t, void* user) {
    auto* script = static_cast<DeriveScript*>(user);
    const uint8_t key[16] = {uint8_t(file), 0xAB};
    for (const auto& [target, bytes] : script->emits[file])
        script->emitted.push_back(psx_resident_emit(sink, target, 7 + target, key,
                                                    reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    return script->result;
}

TEST_F(ResidentTest, DerivedBlobsAreAlignedSharedAndBoundToTheirFile) {
    DeriveScript script;
    script.emits[0] = {{0, "x"}, {0, "hello"}, {0, "x"}, {2, "beyond"}};
    PSXResidentSpec desc = spec_of("DEMO", "derived", {{"C.DAT", 0, nullptr}, {"SUB/D.DAT", 0, nullptr}});
    desc.derive = derive_by_script;
    desc.user = &script;
    const PSXResidentPack* pack = psx_resident_prepare(&desc);
    ASSERT_NE(pack, nullptr) << resident_status();
    EXPECT_EQ(script.emitted, (std::vector<int>{1, 1, 1, 0}));  // index 2 is beyond the two files
    // The refused blob is not recorded and does not make the pack fail, since the callback still
    // returned 1.
    ASSERT_EQ(psx_resident_derived_count(pack), 3u);
    const uint8_t* base = pack->data.data();
    uint32_t file = 9, kind = 0, size = 0;
    uint8_t key[16] = {};
    // C's sector fills bytes 0 to 2047, so "x" lands at 2048. "hello" moves up to the next
    // multiple of 16, 2064, and ends at 2069; the file after it starts at 2080. The second "x"
    // takes no new space and returns the first one's address.
    EXPECT_EQ(psx_resident_derived(pack, 0, &file, &kind, key, &size), base + 2048);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(key[1], 0xAB);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(psx_resident_derived(pack, 1, nullptr, nullptr, nullptr, &size), base + 2048 + 16);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(psx_resident_derived(pack, 2, nullptr, nullptr, nullptr, nullptr), base + 2048);  // "x" again
    // D's sectors follow, 16-aligned after the 5 bytes; the gap is zeros.
    EXPECT_EQ(psx_resident_file(pack, 1, nullptr, nullptr), base + 2048 + 32);
    EXPECT_TRUE(std::all_of(base + 2048 + 1, base + 2048 + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(psx_resident_derived(pack, 3, nullptr, nullptr, nullptr, nullptr), nullptr);

    struct Failure {
        std::vector<std::pair<uint32_t, std::string>> emits;
        int result;
        const char* error;
    } failures[] = {
        {{{1, "other"}}, 1, "C.DAT: derived blob names another file"},
        {{}, 0, "C.DAT: derive failed"},
    };
    desc.format = "derived-failing";  // the packs above load from their cache file without deriving
    // File 1 exists, so the first case passes the range check but names a file other than the one
    // being derived. That fails the whole pack although the callback returns 1, whereas the index
    // beyond the list above was merely refused.
    for (const Failure& f : failures) {
        DeriveScript s;
        s.emits[0] = f.emits;
        s.result = f.result;
        // The script lives for one pass of the loop, so the pointer is set anew each time.
        desc.user = &s;
        EXPECT_EQ(psx_resident_prepare(&desc), nullptr);
        EXPECT_NE(resident_status().find(std::string("\"error\":\"") + f.error + "\""), std::string::npos) << resident_status();
    }
}

TEST_F(ResidentTest, RefusedSpecsLeaveEveryRecordAsItWas) {
    const std::string digest63(63, 'a');
    PSXResidentSpec good = spec_of("DEMO", "ok", {{"C.DAT", 0, nullptr}});
    ASSERT_NE(psx_resident_prepare(&good), nullptr);
    // The whole report is compared at the end, so a record added or changed by any refused spec
    // would show.
    const std::string before = resident_status();
    struct Case {
        const char* why;
        void (*spoil)(PSXResidentSpec&);
    } cases[] = {
        {"struct_size 71", [](PSXResidentSpec& s) { s.struct_size = 71; }},
        {"title with '.'", [](PSXResidentSpec& s) { s.title = "a.b"; }},
        {"title with '/'", [](PSXResidentSpec& s) { s.title = "../x"; }},
        {"empty title", [](PSXResidentSpec& s) { s.title = ""; }},
        {"format with '/'", [](PSXResidentSpec& s) { s.format = "a/b"; }},
        {"format with a space", [](PSXResidentSpec& s) { s.format = "a b"; }},
        {"no files", [](PSXResidentSpec& s) { s.file_count = 0; }},
        {"strict 2", [](PSXResidentSpec& s) { s.strict = 2; }},
    };
    // Title and format become parts of the cache path, which is why separators in them are
    // refused. A struct size of 71 is one byte short of the real 72, and strict takes just 0 or 1.
    for (const Case& c : cases) {
        PSXResidentSpec desc = good;
        // Set before the case spoils the spec, so the title cases can overwrite it. With a new
        // title, a spec taken by mistake would add a record and not just refresh the existing one.
        desc.title = "NEW";
        c.spoil(desc);
        const uint64_t invalid = mod_counter("resident.invalid_spec");
        EXPECT_EQ(psx_resident_prepare(&desc), nullptr) << c.why;
        EXPECT_EQ(mod_counter("resident.invalid_spec"), invalid + 1) << c.why;
    }
    // A digest of 63 digits is refused as a bad spec, not treated as a mismatch. This call
    // replaces the list that good points to, so it has to come after the loop.
    PSXResidentSpec short_digest = spec_of("NEW", "ok", {{"C.DAT", 0, digest63.c_str()}});
    EXPECT_EQ(psx_resident_prepare(&short_digest), nullptr);
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    EXPECT_EQ(resident_status(), before);
}

TEST_F(ResidentTest, GuestRangesHashThePeekedBytes) {
    const std::string bios = bus_test_write_file("resbios", PSX_BIOS_ROM_BYTES);
    psx_ram_reset_size_request();
    memory_init(bios.c_str());
    // Writes 300 known bytes starting at an odd address; byte i is (7i + 3) mod 256, the same
    // formula as in the Python command.
    for (uint32_t i = 0; i < 300; ++i) psx_write_byte(0x80010001u + i, (i * 7 + 3) & 0xFF);
    // Two ranges at odd addresses, as one message; hashlib gives the digest.
    const std::string digest = shell_output(
        "python3 -c \"import hashlib; b=bytes((i*7+3)&255 for i in range(300)); print(hashlib.sha256(b[:10]+b[20:300]).hexdigest())\"")
                                   .substr(0, 64);
    // The end address is exclusive. Counted from 0x80010001, the first range is bytes 0 to 9 and
    // the second is bytes 20 to 299, which are the two slices Python hashes.
    const PSXResidentRange two[] = {{0x80010001u, 0x8001000Bu}, {0x80010015u, 0x8001012Du}};
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, digest.c_str()), 1);
    // The second range keeps its length but starts one byte later, so a check that compared only
    // sizes would wrongly accept it.
    const PSXResidentRange shifted[] = {{0x80010001u, 0x8001000Bu}, {0x80010016u, 0x8001012Eu}};
    EXPECT_EQ(psx_resident_guest_ranges_match(shifted, 2, digest.c_str()), 0);
    std::remove(bios.c_str());
    const char* empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // Start equal to end is a valid range that adds no bytes, so it matches the digest of no
    // input.
    const PSXResidentRange none[] = {{0x80010000u, 0x80010000u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 1, empty), 1);
    const PSXResidentRange backwards[] = {{0x80010004u, 0x80010000u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 1, empty), 0);
    // With no ranges there would also be nothing to hash and the same digest would fit, so the 0
    // comes from refusing the count itself.
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 0, empty), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 1, nullptr), 0);
}

}  // namespace
