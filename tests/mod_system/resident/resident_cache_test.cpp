// The cache file of a resident pack: its place and name, its layout checked by a reader written
// apart in Python (hashlib for every digest), the verified reload, rejections that rebuild, and pruning.
#include <chrono>
#include <set>

#include "mod_system/resident/resident_internal.h"
#include "resident_fixture.h"

namespace fs = std::filesystem;

namespace {

// Checks a cache file the way its layout reads, apart from our reader; prints "ok <key hex>" or why not.
constexpr const char* kPyCheck = R"PY(
import hashlib, struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'PSXRES01', 'magic'
ver, F, D, B = struct.unpack_from('<4I', d, 8)
key = d[24:56]
S, = struct.unpack_from('<Q', d, 56)
T = 20*F + 28*D + 48*B
assert ver == 1 and len(d) == 96 + T + S, 'size'
assert hashlib.sha256(d[:64+T]).digest() == d[64+T:96+T], 'table digest'
data = d[96+T:]
for i in range(B):
    off, size, _, dig = struct.unpack_from('<QII32s', d, 64 + 20*F + 28*D + 48*i)
    assert hashlib.sha256(data[off:off+size]).digest() == dig, 'blob %d' % i
parts = [b'PSXRES01\0', sys.argv[2].encode() + b'\0', b'DEMO\0', b'raw\0', b'0/0\0']
for p in sys.argv[3:]:
    parts += [p.encode() + b'\0', b'0\0', b'\0']
assert hashlib.sha256(b''.join(parts)).digest() == key, 'key'
print('ok', key[:16].hex(), F, S)
)PY";

// Prepares the same two-file pack again and again under a private home directory, so what lies in
// the cache between two calls decides whether the second one reloads or rebuilds. A test spoils,
// ages or replaces files there, calls prepare_raw() once more, and reads the outcome from state()
// and from how far a counter has moved.
class ResidentCacheTest : public ResidentTest {
protected:
    void SetUp() override {
        ResidentTest::SetUp();
        // GTEST_SKIP in the base class returns only from the base SetUp, so without this check the
        // derived part would run on after a skip.
        if (IsSkipped()) return;
        script = folder.dir() / "check.py";
        ScratchFolder::put(script.string(), kPyCheck);
    }
    // The names at the end must match those in prepare_raw() in spelling and order, because the
    // script hashes them to recompute the key. Standard error is joined in so that a failed Python
    // assertion shows up in the test's message.
    std::string py_check(const fs::path& file) {
        std::string command = "python3 '" + script.string() + "' '" + file.string() + "' '" +
                              QuenvarV4::mod_runtime_fingerprint() + "' A.DAT C.DAT 2>&1";
        return shell_output(command);
    }
    const PSXResidentPack* prepare_raw() {
        desc = spec_of("DEMO", "raw", {{"A.DAT", 0, nullptr}, {"C.DAT", 0, nullptr}});
        return psx_resident_prepare(&desc);
    }
    // Cuts the text between the marker and the next quote out of the first "raw" record, for
    // example verified from "state":"verified". The result is empty when there is no such record.
    std::string state() {
        const std::string s = resident_status();
        const std::string marker = "\"format\":\"raw\",\"state\":\"";
        const size_t at = s.find(marker);
        return at == std::string::npos ? "" : s.substr(at + marker.size(), s.find('"', at + marker.size()) - at - marker.size());
    }
    static std::string record_path() {
        for (const auto& r : QuenvarV4::resident::records())
            if (r.title == "DEMO" && r.format == "raw") return r.path;
        return {};
    }
    fs::path cache_dir() const { return home / ".cache" / "DEMO" / "seamless"; }
    // Returns whichever entry the directory lists last, so it is meaningful only while the
    // directory holds a single file. A missing directory makes the iterator throw.
    fs::path only_pack() const {
        fs::path found;
        for (const auto& e : fs::directory_iterator(cache_dir())) found = e.path();
        return found;
    }
    fs::path script;
    PSXResidentSpec desc{};
};

TEST_F(ResidentCacheTest, StoredUnderHomeCacheThenVerifiedOnTheNextRun) {
    ASSERT_NE(prepare_raw(), nullptr);
    EXPECT_EQ(state(), "prepared");
    const fs::path file = only_pack();
    const std::string check = py_check(file);
    // Must stop the test on failure, because substr(36) below throws on a shorter string. A good
    // line is "ok ", 32 hex digits at 3 to 34, a space, then the file count and data size from 36
    // on.
    ASSERT_EQ(check.substr(0, 3), "ok ") << check;
    EXPECT_EQ(file.filename().string(), "raw-" + check.substr(3, 32) + ".pack");
    EXPECT_EQ(check.substr(36), "2 8192\n");  // A: 6144 stored bytes, C: 2048
    EXPECT_NE(resident_status().find("\"path\":\"" + file.string() + "\""), std::string::npos);

    // Counters run on for the whole process, so tests compare a value taken before the call with
    // one taken after it.
    const uint64_t verified = mod_counter("resident.verified");
    const PSXResidentPack* pack = prepare_raw();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(state(), "verified");
    EXPECT_EQ(mod_counter("resident.verified"), verified + 1);
    uint32_t size = 0, stored = 0;
    const uint8_t* a = psx_resident_file(pack, 0, &size, &stored);
    const std::vector<uint8_t> expect = patterned_bytes(5000, 1);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(stored, 6144u);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), a));
    // Starts at a number that is no file's index, so the 1 checked below must have been written by
    // the lookup.
    uint32_t index = 9;
    EXPECT_EQ(psx_resident_find_lba(pack, psx_resident_file_lba(pack, 1), 2048, &index), psx_resident_file(pack, 1, nullptr, nullptr));
    EXPECT_EQ(index, 1u);
}

TEST_F(ResidentCacheTest, ACorruptFileIsRejectedAndRebuilt) {
    ASSERT_NE(prepare_raw(), nullptr);
    const fs::path file = only_pack();
    const std::vector<uint8_t> good = read_bytes(file);
    // A 64-byte header, two file records of 20 bytes and two blob records of 48 make 200; this
    // pack has no derived records. The table digest fills the next 32 bytes and the data starts at
    // 232. The table case flips byte 150, inside the digest stored for the first blob, and 63
    // bytes is one short of a header.
    const size_t tables = 64 + 20 * 2 + 48 * 2;
    struct Case {
        const char* why;
        void (*spoil)(std::vector<uint8_t>&, size_t tables);
    } cases[] = {
        {"a flipped data byte", [](std::vector<uint8_t>& b, size_t) { b[b.size() - 100] ^= 1; }},
        {"a flipped table byte", [](std::vector<uint8_t>& b, size_t t) { b[t - 50] ^= 0x80; }},
        {"one extra byte", [](std::vector<uint8_t>& b, size_t) { b.push_back(0); }},
        {"63 bytes", [](std::vector<uint8_t>& b, size_t) { b.resize(63); }},
        {"version 2", [](std::vector<uint8_t>& b, size_t) { b[8] = 2; }},
    };
    for (const Case& c : cases) {
        // Starts from the good bytes each time, so that one case's damage does not add to the
        // next.
        std::vector<uint8_t> bad = good;
        c.spoil(bad, tables);
        write_bytes(file, bad);
        const uint64_t rejected = mod_counter("resident.cache_rejected");
        ASSERT_NE(prepare_raw(), nullptr) << c.why;
        EXPECT_EQ(state(), "prepared") << c.why;
        EXPECT_EQ(mod_counter("resident.cache_rejected"), rejected + 1) << c.why;
        // Also shows that building is repeatable: the same disc gives the same file byte for byte.
        EXPECT_EQ(read_bytes(file), good) << c.why;  // replaced whole
    }
    for (const auto& e : fs::directory_iterator(cache_dir()))
        EXPECT_EQ(e.path().extension(), ".pack") << "a temporary was left: " << e.path();
}

TEST_F(ResidentCacheTest, ADiscWhoseLayoutMovedRejectsTheFile) {
    ASSERT_NE(prepare_raw(), nullptr);
    // Same plan fingerprint, hence the same file name, over a disc where A.DAT grew.
    write_bytes(tree / "A.DAT", patterned_bytes(7000, 1));
    // Changing the tree alone does nothing to the mounted disc, so a new image is built and
    // committed. The cached file is undamaged and its digests still hold; it can be rejected only
    // by comparing it with the disc now mounted.
    const fs::path moved = folder.dir() / "moved.iso";
    ASSERT_EQ(run_command("genisoimage -quiet -o '" + moved.string() + "' '" + tree.string() + "'"), 0);
    std::string error;
    ASSERT_TRUE(QuenvarV4::mod_runtime_commit(moved, &error, true)) << error;
    const uint64_t rejected = mod_counter("resident.cache_rejected");
    const PSXResidentPack* pack = prepare_raw();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(state(), "prepared");
    EXPECT_EQ(mod_counter("resident.cache_rejected"), rejected + 1);
    uint32_t size = 0;
    psx_resident_file(pack, 0, &size, nullptr);
    EXPECT_EQ(size, 7000u);
}

TEST_F(ResidentCacheTest, PruningKeepsTheNewestFilesOfExactlyThisFormat) {
    fs::create_directories(cache_dir());
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::string> older;
    for (int i = 0; i < 5; ++i) {
        // 31 letters and a digit make the 32 hex digits of a real key, so these pass for files
        // stored by "raw".
        const std::string name = "raw-" + std::string(31, 'a') + char('0' + i) + ".pack";
        older.push_back(name);
        ScratchFolder::put((cache_dir() / name).string(), "old");
        fs::last_write_time(cache_dir() / name, now - std::chrono::hours(10 - i));  // i = 4 newest
    }
    // Not written by a store of "raw": never pruned, whatever their age.
    const std::vector<std::string> foreign = {"raw-b-" + std::string(32, 'c') + ".pack", "raw-notes.pack",
                                              "raw-" + std::string(32, 'A') + ".pack", "raw-" + std::string(32, 'd') + ".pack.bak",
                                              "other-" + std::string(32, 'e') + ".pack"};
    // Each name misses the pattern in one way: a longer format name, no key, capital hex digits, a
    // further suffix, another format. At 100 hours they are older than the raw files, so pruning
    // by age alone would take them first.
    for (const std::string& name : foreign) {
        ScratchFolder::put((cache_dir() / name).string(), "keep");
        fs::last_write_time(cache_dir() / name, now - std::chrono::hours(100));
    }
    ASSERT_NE(prepare_raw(), nullptr);  // keep 0: three others
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(cache_dir())) left.insert(e.path().filename().string());
    std::set<std::string> expect(foreign.begin(), foreign.end());
    // The five are 10, 9, 8, 7 and 6 hours old. The new pack stays along with the three newest, so
    // the ones aged 10 and 9 hours go.
    expect.insert(older.begin() + 2, older.end());
    expect.insert(fs::path(record_path()).filename().string());
    EXPECT_EQ(left, expect);
}

TEST_F(ResidentCacheTest, NoCacheDirectoryKeepsThePackInMemory) {
    setenv("XDG_CACHE_HOME", "", 1);
    const uint64_t failed = mod_counter("resident.cache_write_failed");
    // Failing to store is not a failure to prepare: the caller still gets a pack, and the problem
    // shows only in the state text and the counter.
    ASSERT_NE(prepare_raw(), nullptr);
    EXPECT_EQ(state(), "prepared (memory only: no cache directory)");
    EXPECT_EQ(mod_counter("resident.cache_write_failed"), failed + 1);
    // This variable names the cache root itself: the title follows directly below it, without the
    // "seamless" level used under the home directory.
    setenv("PSX_RESIDENT_CACHE", (folder.dir() / "own").c_str(), 1);
    ASSERT_NE(prepare_raw(), nullptr);
    EXPECT_EQ(state(), "prepared");
    EXPECT_EQ(fs::path(record_path()).parent_path(), folder.dir() / "own" / "DEMO");
    EXPECT_TRUE(fs::exists(record_path()));
    // TearDown does not clear this variable, so it is cleared here.
    unsetenv("PSX_RESIDENT_CACHE");
}

}  // namespace
