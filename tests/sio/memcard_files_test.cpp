// Card image files: the blank layout, binding rules, write-back that another process sees at once,
// crash safety under SIGKILL, files that are unreadable, not regular files, short or long, paths too
// long to hold, failed write-backs, inspection and rebinding.
#include "sio_test_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "sio/memcard.h"

using namespace sio_test;
using cdrom_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error, so the callers check the size
// before they index into the result.
Bytes slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the bytes are in the file before the caller's next step. Missing folders are not created.
void spit(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Runs `fn` in a child process and returns its exit status.
template <typename Fn>
int in_child(Fn fn) {
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes
    // the output buffers it inherited, which would print text twice.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 100 stands for a child that did not exit by itself, for example one ended by SIGALRM. The
    // functions passed in return small numbers, so the two cannot be confused.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(MemcardFiles, FirstStartCreatesTwoBlankCards) {
    TempDir dir;
    // None of the three folders exists yet; memcard_init has to create the chain before it can
    // place a card in it.
    const std::string sub = dir.file("a/b/cards");
    memcard_init(sub.c_str());
    for (const char* name : {"card1.mcd", "card2.mcd"}) {
        const Bytes f = slurp(sub + "/" + name);
        ASSERT_EQ(f.size(), 131072u) << name;
        EXPECT_EQ(f[0], 'M');
        EXPECT_EQ(f[1], 'C');
        // The last byte of a frame is the XOR of the 127 before it. With just the two letters set,
        // 0x4D ^ 0x43 = 0x0E.
        EXPECT_EQ(f[127], 0x0E);
        EXPECT_TRUE(std::equal(f.begin(), f.begin() + 128, f.begin() + 63 * 128)) << "frame 63 copies frame 0";
        // Frames 1 to 15 describe the 15 blocks. 0xA0 marks a free one and FF FF says that no
        // block follows; the checksum is 0xA0 again because the two FF bytes cancel out.
        for (int e = 1; e <= 15; ++e) {
            const uint8_t* d = &f[e * 128];
            EXPECT_EQ(d[0], 0xA0);
            EXPECT_EQ(d[8], 0xFF);
            EXPECT_EQ(d[9], 0xFF);
            EXPECT_EQ(d[127], 0xA0);
        }
        // Here four FF bytes cancel out in the XOR, so the checksum is 0 and not FF.
        for (int e = 16; e <= 35; ++e) {
            const uint8_t* d = &f[e * 128];
            EXPECT_EQ(Bytes(d, d + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
            EXPECT_EQ(d[127], 0x00);
        }
        EXPECT_TRUE(std::all_of(f.begin() + 36 * 128, f.begin() + 63 * 128, [](uint8_t v) { return v == 0; }));
        // 8192 = 64 * 128 is where the first block of 64 frames ends. The data blocks behind it
        // are filled with FF, unlike the zeroed frames 36 to 62.
        EXPECT_TRUE(std::all_of(f.begin() + 8192, f.end(), [](uint8_t v) { return v == 0xFF; }));
    }
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    // No temporary stays behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(sub)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
}

TEST(MemcardFiles, SlotConfiguration) {
    TempDir dir;
    const std::string own = dir.file("mine.mcd");
    // Slot 0 gets its own path and is enabled, slot 1 has no path and is disabled. The folder
    // passed along would otherwise supply card1.mcd and card2.mcd.
    const MemcardSlotConfig cfg{own.c_str(), 1, nullptr, 0};
    spit(dir.file("card2.mcd"), Bytes(131072, 0x55));
    memcard_init_slots(dir.path().string().c_str(), &cfg);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_TRUE(fs::exists(own)) << "a configured path overrides the folder for its slot";
    EXPECT_FALSE(fs::exists(dir.file("card1.mcd")));
    EXPECT_EQ(memcard_is_present(1), 0) << "a disabled slot has no card even with a file";
}

TEST(MemcardFiles, WrittenSectorIsOnDiskForAnotherProcess) {
    TempDir dir;
    memcard_init(dir.path().string().c_str());
    Bytes sector(128);
    // The 128 bytes all differ, so a sector that is shifted or partly written cannot compare
    // equal.
    for (int i = 0; i < 128; ++i) sector[i] = uint8_t(i ^ 0x5A);
    ASSERT_EQ(memcard_write_sector(0, 700, sector.data()), 0);
    memcard_flush(0);
    const std::string path = dir.file("card1.mcd");
    // The child reads the file through the file system, which is the view another program gets.
    // Exit status 1 means a wrong size, 2 a wrong sector at byte 700 * 128 = 89600.
    const int status = in_child([&] {
        const Bytes f = slurp(path);
        if (f.size() != 131072) return 1;
        return std::equal(sector.begin(), sector.end(), f.begin() + 700 * 128) ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    // Dirty starts at 1, so the 0 expected below must come from the call and not from the initial
    // value.
    int present = 0, dirty = 1;
    memcard_debug_info(0, nullptr, nullptr, &present, &dirty);
    EXPECT_EQ(dirty, 0);
}

// Kills at any moment of a write-back, by the game's own thread or by the background writer, leave the
// old or the new card whole; the next start removes what the killed writers left behind (also a
// temporary named as older versions named theirs).
TEST(MemcardFiles, KillDuringWritesNeverLeavesATornFileOrATemporary) {
    // The foreground pass saves with memcard_flush on the writing thread; the background pass
    // requests a write-back after each sector and leaves the saving to the writer.
    for (const bool background : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("card1.mcd");
        memcard_init(dir.path().string().c_str());
        for (int round = 0; round < 20; ++round) {
            const pid_t pid = ::fork();
            // The child never returns from this branch: it writes one generation after another
            // until the parent kills it, so no test code behind the loop runs twice.
            if (pid == 0) {
                memcard_init(dir.path().string().c_str());
                // Whole-card generations: every byte of generation g is g, so any mix is visible.
                for (uint32_t g = 1;; ++g) {
                    // The generation number wraps at 256, which does no harm: the check asks that
                    // all bytes be equal, not which value they have.
                    Bytes s(128, uint8_t(g));
                    for (uint32_t n = 0; n < MEMCARD_SECTORS; ++n) {
                        memcard_write_sector(0, n, s.data());
                        if (background) memcard_write_back_soon(0);
                    }
                    // The pause gives the background writer time to save a finished generation
                    // before the next one begins. It varies from 170 to 198 ms, so the saves do
                    // not keep in step with the kill times.
                    if (background) std::this_thread::sleep_for(std::chrono::milliseconds(170 + 7 * (g % 5)));
                    else memcard_flush(0);
                }
            }
            // The kill moves 17 ms later with each round, from 30 to 353 ms in the foreground pass
            // and from 180 to 503 ms in the background one, so it falls on different moments of a
            // write.
            std::this_thread::sleep_for(std::chrono::milliseconds((background ? 180 : 30) + 17 * round));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            // Planted once under the dead child's process id; the start below has to recognise and
            // remove this form of name too.
            if (round == 7) spit(path + ".tmp-" + std::to_string(pid), Bytes(131072, 0xEE));
            memcard_init(dir.path().string().c_str());  // the next start
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
            // Directory iteration has no defined order, so the names are sorted before the
            // comparison. An exact list also catches a missing card, which a count of leftovers
            // would not.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"card1.mcd", "card2.mcd"})) << "background " << background << " round " << round;
            const Bytes f = slurp(path);
            ASSERT_EQ(f.size(), 131072u) << "round " << round;
            if (f[0] == 'M') continue;  // still the blank card
            EXPECT_TRUE(std::all_of(f.begin(), f.end(), [&](uint8_t v) { return v == f[0]; }))
                << "background " << background << " round " << round << ": a generation was torn";
        }
    }
}

// A card reached through a symbolic link is saved into the file it names, which keeps its mode; the
// link stays a link. A card file with its own mode keeps it too. Both for the background write-back
// and for the exit flush.
TEST(MemcardFiles, LinkedCardGetsTheSaveAndFilesKeepTheirMode) {
    // The four rows cover both ways to reach the file and both ways to save it. The modes differ
    // between rows, so a fixed mode given to a new file could not satisfy them all.
    struct Case {
        const char* label;
        bool linked;
        mode_t mode;
        bool at_exit;
    } cases[] = {
        {"linked, background", true, 0640, false},
        {"linked, exit flush", true, 0600, true},
        {"plain 0600, background", false, 0600, false},
        {"plain 0664, exit flush", false, 0664, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir.file("elsewhere"));
        fs::create_directories(dir.file("cards"));
        // The real file is either behind the link or the card file itself. The checks below read
        // this path, so the same code serves both kinds of case.
        const std::string target = c.linked ? dir.file("elsewhere/saves.mcd") : dir.file("cards/card1.mcd");
        Bytes image(131072, 0x00);
        image[0] = 'M';
        image[1] = 'C';
        spit(target, image);
        ::chmod(target.c_str(), c.mode);
        const std::string card = dir.file("cards/card1.mcd");
        if (c.linked) fs::create_symlink(target, card);
        memcard_init(dir.file("cards").c_str());
        ASSERT_EQ(memcard_is_present(0), 1) << c.label;
        const Bytes sector(128, 0x3C);
        ASSERT_EQ(memcard_write_sector(0, 200, sector.data()), 0);
        memcard_write_back_soon(0);
        // Called directly after the background request, so the flush meets a write-back that is
        // still pending, as at a normal exit shortly after a save.
        if (c.at_exit) memcard_flush_all();
        // The background write-back is done within a second: the file holds the save, the card is clean.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Polls the dirty flag every 5 ms for at most a second. It starts at 1 so that the loop
        // depends on what the call reports.
        int dirty = 1;
        memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
        while (dirty && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
        }
        EXPECT_EQ(dirty, 0) << c.label;
        // Read through the target, not the link: had the save replaced the link with a new file,
        // the card path would look right while the linked file still held the old bytes.
        const Bytes f = slurp(target);
        ASSERT_EQ(f.size(), 131072u) << c.label;
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), f.begin() + 200 * 128)) << c.label << ": the save is not in the file";
        EXPECT_EQ(f[0], 'M') << c.label;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The mask keeps the permission bits, since st_mode also carries the file type.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.label;
        // symlink_status looks at the link itself; following it would report a regular file.
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(card)), c.linked) << c.label;
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir.file("elsewhere"))) entries += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(entries, c.linked ? 1u : 0u) << c.label << ": a temporary stayed beside the linked file";
    }
}

TEST(MemcardFiles, UnreadableFileIsLeftAloneAndSlotEmpty) {
    // File modes do not stop root, so the open would succeed and there would be nothing to test.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TempDir dir;
    const std::string path = dir.file("card1.mcd");
    const Bytes saves(131072, 0x33);
    spit(path, saves);
    ::chmod(path.c_str(), 0);
    testing::internal::CaptureStderr();
    memcard_init(dir.path().string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(slurp(path), saves) << "the player's saves are untouched";
    EXPECT_NE(err.find("card1.mcd cannot be opened"), std::string::npos) << err;
    // One newline means one line of message for the slot, with no second complaint from a later
    // step.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // Nothing the guest does reaches the file.
    Bytes s(128, 0);
    // An empty slot refuses the write with -1, so there is no change that the flush below could
    // carry into the file.
    EXPECT_EQ(memcard_write_sector(0, 5, s.data()), -1);
    memcard_flush_all();
    EXPECT_EQ(slurp(path), saves);
}

TEST(MemcardFiles, DirectoryInPlaceOfACardIsNotFormatted) {
    TempDir dir;
    fs::create_directories(dir.file("card1.mcd"));
    testing::internal::CaptureStderr();
    memcard_init(dir.path().string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("card1.mcd")));
    EXPECT_NE(err.find("card1.mcd"), std::string::npos);
}

// A FIFO would block a plain open until some writer appeared: binding, reloading and inspecting it
// must return at once, leave it in place and run the slot without a card.
TEST(MemcardFiles, FifoInPlaceOfACardNeitherBlocksNorIsReplaced) {
    TempDir dir;
    const std::string fifo = dir.file("card1.mcd");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A separate process, because a blocked open would hang the whole suite. The exit status names
    // the step that failed, 1 to 4, and a child stopped by the alarm comes back as 100.
    const int status = in_child([&] {
        ::alarm(10);  // a blocked open ends the child with SIGALRM
        ::close(2);   // the refusal's message is checked below, not here
        memcard_init(dir.path().string().c_str());
        if (memcard_is_present(0) != 0 || memcard_is_present(1) != 1) return 1;
        memcard_reload_bound();
        if (memcard_is_present(0) != 0) return 2;
        MemcardSummary s;
        // Inspecting a FIFO counts as a success: the entry exists, but it is not valid and no byte
        // was read from it.
        if (memcard_summary_path(fifo.c_str(), &s) != 0 || !s.exists || s.valid || s.bytes_read != 0) return 3;
        uint8_t sector[128] = {1};
        if (memcard_write_sector(0, 3, sector) != -1) return 4;
        memcard_flush_all();
        return 0;
    });
    EXPECT_EQ(status, 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
    testing::internal::CaptureStderr();
    // Repeated here to collect the message, but just after the child has shown that the call
    // returns; otherwise this process would be the one to hang.
    if (status == 0) memcard_init(dir.path().string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("card1.mcd is not a regular file"), std::string::npos) << err;
}

// A file longer than a card is used as its first 131,072 bytes; what follows them is the player's
// too, and write-back and import keep it.
TEST(MemcardFiles, WriteBackKeepsTheBytesPastTheCard) {
    TempDir dir;
    const std::string path = dir.file("card1.mcd");
    // 201,072 bytes in all. The tail gets a pattern in which neighbouring bytes differ, so a tail
    // that is cut, zeroed or moved by a byte is noticed.
    Bytes file(131072 + 70000);
    memcard_format(file.data());
    for (size_t i = 131072; i < file.size(); ++i) file[i] = uint8_t(i * 13 + 5);
    spit(path, file);
    testing::internal::CaptureStderr();
    memcard_init(dir.path().string().c_str());
    // Ends the capture and drops the notice about the long file; its text is checked in
    // ShortAndLongFiles.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(memcard_is_present(0), 1);
    const Bytes sector(128, 0x5E);
    ASSERT_EQ(memcard_write_sector(0, 64, sector.data()), 0);
    memcard_flush(0);
    // The same change is made to the expected image, and then the whole file is compared, so the
    // card part and the tail are proved together. Sector 64 starts at byte 8192.
    std::copy(sector.begin(), sector.end(), file.begin() + 64 * 128);
    EXPECT_EQ(slurp(path), file);
    Bytes other(131072, 0x21);
    // An import replaces the 131,072 card bytes and reaches the file without a separate flush.
    ASSERT_EQ(memcard_import_raw(0, other.data()), 0);
    std::copy(other.begin(), other.end(), file.begin());
    EXPECT_EQ(slurp(path), file);
}

// The path record holds 511 characters: a longer path is refused, not cut to another file's name.
TEST(MemcardFiles, PathTooLongIsRefusedNotShortened) {
    TempDir dir;
    // Folder names of at most 100 characters are added until the folder path has 505 or 506. With
    // "/card1.mcd" the full path has 515 or 516, so a cut at 511 would name a file "card1" or
    // "card" in the same folder.
    std::string deep = dir.path().string();
    while (deep.size() < 505) deep += "/" + std::string(std::min<size_t>(100, 505 - deep.size()), 'd');
    fs::create_directories(deep);
    const std::string path = deep + "/card1.mcd";
    ASSERT_GT(path.size(), 511u);
    const Bytes saves(131072, 0x66);
    spit(path, saves);
    const MemcardSlotConfig cfg{path.c_str(), 1, nullptr, 0};
    testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, &cfg);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_NE(err.find("longer than 511 characters"), std::string::npos) << err;
    int entries = 0;
    // Counts whatever is not the card itself, which is how a file made under a shortened name
    // would appear.
    for (const auto& e : fs::directory_iterator(deep)) entries += e.path().filename() != "card1.mcd" ? 1 : 0;
    EXPECT_EQ(entries, 0) << "no card was made under a shortened name";
    EXPECT_EQ(slurp(path), saves);

    memcard_init(dir.path().string().c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(memcard_rebind_path(0, path.c_str()), -1);
    // The folder path alone would fit into 511 characters; it is refused because the card name
    // added to it does not.
    EXPECT_EQ(memcard_rebind_dir(deep.c_str()), -1);
    testing::internal::GetCapturedStderr();
    const char* bound = nullptr;
    memcard_debug_info(0, &bound, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(bound), dir.file("card1.mcd")) << "a refused path changes nothing";
}

// A write-back that fails keeps the change in memory, says so once, and lands at the next try.
TEST(MemcardFiles, FailedWriteBackIsReportedOnceAndRetried) {
    TempDir dir;
    const std::string path = dir.file("card1.mcd");
    memcard_init(dir.path().string().c_str());
    fs::remove(path);
    // A rename cannot put a file over a folder, so the write-back fails at its last step.
    fs::create_directories(dir.file("card1.mcd/inside"));  // a folder in its place: the rename fails
    const Bytes a(128, 0x71), b(128, 0x72);
    testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_write_sector(0, 100, a.data()), 0);
    memcard_flush(0);
    // A second change while the first is still unsaved: both must be kept in memory, and the
    // second failure adds no further line of message.
    ASSERT_EQ(memcard_write_sector(0, 101, b.data()), 0);
    memcard_flush(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write " + path), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    int dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1);
    fs::remove_all(path);
    // No sector is written after the obstacle is gone. The flush has to find the card still dirty
    // and retry by itself.
    memcard_flush_all();
    const Bytes f = slurp(path);
    ASSERT_EQ(f.size(), 131072u);
    // Sectors 100 and 101 are neighbours, so the 256 bytes from 12800 must be the two saves one
    // after the other.
    EXPECT_EQ(Bytes(f.begin() + 100 * 128, f.begin() + 102 * 128), [&] {
        Bytes both = a;
        both.insert(both.end(), b.begin(), b.end());
        return both;
    }());
}

TEST(MemcardFiles, ShortAndLongFiles) {
    TempDir dir;
    spit(dir.file("card1.mcd"), Bytes(1000, 0x11));
    Bytes longer(131072 + 512, 0x22);
    // The first byte differs from the fill, so the two header bytes checked at the end prove that
    // reading began at the start of the file.
    longer[0] = 'M';
    spit(dir.file("card2.mcd"), longer);
    testing::internal::CaptureStderr();
    memcard_init(dir.path().string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0) << "a short file gives no card";
    // The short file keeps its length: it is neither padded to a full card nor formatted.
    EXPECT_EQ(slurp(dir.file("card1.mcd")).size(), 1000u);
    EXPECT_NE(err.find("card1.mcd is only 1000 bytes"), std::string::npos) << err;
    EXPECT_EQ(memcard_is_present(1), 1) << "a longer file is read as its first 131072 bytes";
    EXPECT_NE(err.find("card2.mcd is 131584 bytes"), std::string::npos) << err;
    uint8_t head[2];
    memcard_debug_info(1, nullptr, head, nullptr, nullptr);
    EXPECT_EQ(head[0], 'M');
    EXPECT_EQ(head[1], 0x22);
}

TEST(MemcardFiles, SummaryOfACardFile) {
    TempDir dir;
    Bytes img(131072);
    memcard_format(img.data());
    // The first byte of frames 1 and 2 changes from the free mark 0xA0 to values that count as in
    // use. Entry e of the summary belongs to frame e + 1, so entries 0 and 1 are set.
    img[1 * 128] = 0x51;
    img[2 * 128] = 0x52;
    spit(dir.file("x.mcd"), img);
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(dir.file("x.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.blocks_used, 2);
    EXPECT_EQ(s.blocks_total, 15);
    for (int e = 0; e < 15; ++e) EXPECT_EQ(s.entry_in_use[e], e < 2 ? 1 : 0) << e;
    EXPECT_EQ(s.bytes_read, 131072);
    EXPECT_GT(s.mtime, 0);
    // A missing file is an answer, not an error: the call returns 0 and clears exists. The -1
    // below is for an empty path without a result to fill.
    ASSERT_EQ(memcard_summary_path(dir.file("none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(memcard_summary_path("", nullptr), -1);
}

TEST(MemcardFiles, DebugReadAndBounds) {
    TempDir dir;
    memcard_init(dir.path().string().c_str());
    Bytes out(1000);
    // Reads are cut at the end of the card: 131072 - 131000 = 72 bytes. A start at 0x20000, which
    // is 131072, gives none, and so does slot 2, as slots are 0 and 1.
    EXPECT_EQ(memcard_debug_read_buffer(0, 131000, 1000, out.data()), 72u);
    EXPECT_EQ(memcard_debug_read_buffer(0, 0x20000, 10, out.data()), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(2, 0, 10, out.data()), 0u);
    uint8_t s[128] = {};
    // Sectors run from 0 to 1023; 1024 * 128 would be the first byte behind the card.
    EXPECT_EQ(memcard_read_sector(0, 1024, s), -1);
    EXPECT_EQ(memcard_write_sector(2, 0, s), -1);
}

TEST(MemcardFiles, ImportRebindAndReload) {
    TempDir dir;
    memcard_init(dir.path().string().c_str());
    Bytes img(131072, 0x44);
    ASSERT_EQ(memcard_import_raw(0, img.data()), 0);
    EXPECT_EQ(slurp(dir.file("card1.mcd")), img);

    // The cards move with the binding: the image in slot 0 turns up in the new folder, which did
    // not exist before, and the old file is left behind as a copy.
    ASSERT_EQ(memcard_rebind_dir(dir.file("moved").c_str()), 0);
    EXPECT_EQ(slurp(dir.file("moved/card1.mcd")), img);
    EXPECT_EQ(slurp(dir.file("card1.mcd")), img) << "the old file stays";

    spit(dir.file("moved/card2.mcd"), Bytes(10, 0));
    // Reads the bound files again. The second one now has 10 bytes, so its slot loses the card it
    // held, while the other slot is unaffected.
    memcard_reload_bound();
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 0);

    ASSERT_EQ(memcard_rebind_path(1, dir.file("deep/er/c2.mcd").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("deep/er")));
    // An empty path is a valid request that unbinds the slot: the call succeeds, the slot has no
    // card, and an import is refused since there is no file to write.
    EXPECT_EQ(memcard_rebind_path(0, ""), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_import_raw(0, img.data()), -1) << "no path";
    EXPECT_EQ(memcard_format_file(""), -1);
    // Formatting does not create missing folders, in contrast to memcard_rebind_path above.
    EXPECT_EQ(memcard_format_file(dir.file("nodir/x/y.mcd").c_str()), -1);
}

}  // namespace
