// The dump file writer of a replacements-folder pack: its PNG byte layout read back by stb_image and by
// zlib (stream, Adler-32, chunk CRCs), and the publishing rules (temporary name, never replacing a
// file, stale temporaries, filesystems without hard links, failures that leave nothing behind).
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "duck_fixture.h"
#include "fs_fault_spy.h"

namespace {

namespace fs = std::filesystem;
using duck_pack::Dump;
using duck_pack::Image;
using hd_fixture::Bytes;
using hd_fixture::TempTree;

// Reads a PNG integer, stored high byte first: 00 00 00 0D gives 13. The casts come before the
// shifts because a byte of 0x80 or more, promoted to int and shifted by 24, would reach the sign
// bit. Nothing is bounds-checked here, so the caller has to know that four bytes exist from `at`
// on.
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Runs the writer against a stream in memory, so the layout tests need no folder. The pixels are
// tightly packed, 4 * w * h bytes.
Bytes png_bytes(const Bytes& rgba, uint32_t w, uint32_t h) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    EXPECT_TRUE(duck_pack::png_write_channels(f, rgba.data(), w, h, 4));
    // open_memstream brings data and size up to date on a flush or close, so the copy below has to
    // wait for this call. The buffer outlives the stream and is ours to free.
    std::fclose(f);
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// A file that cannot be opened gives an empty result, not an error; the caller notices it as wrong
// content or as an image that does not decode.
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each chunk with its CRC checked by zlib; returns the types in order and the IDAT data.
std::vector<std::string> chunks(const Bytes& png, Bytes& idat) {
    std::vector<std::string> types;
    size_t at = 8;
    // A chunk has 12 bytes besides its data: length, type and CRC. IEND is just those 12, so the
    // comparison must accept equality.
    while (at + 12 <= png.size()) {
        const uint32_t length = be32(png, at);
        // A length that runs past the end stops the walk before the CRC would read out of bounds.
        // `at` then stays short of the size and the check after the loop fails.
        if (at + 12 + length > png.size()) break;
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        // The CRC covers the type and the data but not the length field, hence 4 + length bytes
        // starting at the type.
        const uLong crc = crc32(crc32(0, nullptr, 0), &png[at + 4], uInt(4 + length));
        EXPECT_EQ(be32(png, at + 8 + length), uint32_t(crc)) << types.back();
        if (types.back() == "IDAT") idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    return types;
}

// The stored blocks of a zlib stream: their lengths, checked against NLEN and the final flag.
std::vector<size_t> stored_blocks(const Bytes& z) {
    std::vector<size_t> lengths;
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    // zlib requires the two header bytes, taken as one big-endian number, to be a multiple of 31:
    // 0x7801 is 30,721 = 31 x 991.
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
    size_t at = 2;
    for (bool last = false; !last && at + 5 <= z.size();) {
        // Stored blocks start on a byte boundary, so the final bit, the two zero type bits and the
        // padding fill one whole byte: 1 for the last block, 0 before it.
        last = z[at] == 1;
        EXPECT_TRUE(z[at] == 0 || z[at] == 1) << "block header " << int(z[at]);
        // Both fields are low byte first and NLEN is the complement of LEN: a block of one byte
        // carries 01 00 FE FF.
        const size_t len = z[at + 1] | z[at + 2] << 8, nlen = z[at + 3] | z[at + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        lengths.push_back(len);
        at += 5 + len;
    }
    // Behind the final block there is room for the four Adler-32 bytes and nothing else; trailing
    // bytes or a length that overshoots fail here.
    EXPECT_EQ(at + 4, z.size());
    return lengths;
}

// The buffer has one byte to spare: a stream one byte too long shows up as a different size, a
// longer one as Z_BUF_ERROR. Without the spare byte both would look the same.
Bytes inflate_all(const Bytes& z, size_t expected) {
    Bytes out(expected + 1);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, z.data(), uLong(z.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(DumpPng, LayoutReadBackByStbAndZlib) {
    struct Case {
        uint32_t w, h;
        size_t blocks;
    } cases[] = {
        {1, 1, 1},      // N = 5: the 73-byte file
        {3, 7, 1},      //
        {64, 255, 1},   // N = 65,535: exactly one full block
        {64, 256, 2},   // N = 65,792
        {256, 256, 5},  // a page of 4-bit texels
        {4096, 2, 1},   // the widest dump
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Bytes rgba = hd_fixture::pattern_rgba(c.w, c.h, c.w + c.h);
        const Bytes png = png_bytes(rgba, c.w, c.h);
        // A row is one filter byte and 4 bytes per pixel. 64 x 255 gives 257 * 255 = 65,535, which
        // just fits one stored block.
        const size_t n = (4 * size_t(c.w) + 1) * c.h;
        // The stream adds 5 bytes per block, with the block count rounded up, and 6 for the zlib
        // header and Adler-32. For 1 x 1 that is 5 + 5 + 6 = 16.
        const size_t l = n + 5 * ((n + 65534) / 65535) + 6;
        // 57 is the 8-byte signature, 25 for IHDR with its 13 data bytes, and 12 each for the
        // framing of IDAT and IEND. The 1 x 1 file is therefore 57 + 16 = 73 bytes.
        EXPECT_EQ(png.size(), 57 + l);
        const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
        EXPECT_EQ(be32(png, 8), 13u);
        EXPECT_EQ(be32(png, 16), c.w);
        EXPECT_EQ(be32(png, 20), c.h);
        // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods of
        // 0.
        EXPECT_EQ(Bytes(png.begin() + 24, png.begin() + 29), (Bytes{8, 6, 0, 0, 0}));
        // IHDR ends at 8 + 25 = 33, where the IDAT length begins.
        EXPECT_EQ(be32(png, 33), l);
        EXPECT_EQ(Bytes(png.end() - 4, png.end()), (Bytes{0xAE, 0x42, 0x60, 0x82}));
        Bytes idat;
        EXPECT_EQ(chunks(png, idat), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_EQ(stored_blocks(idat).size(), c.blocks);
        // zlib checks the Adler-32; each row is a filter byte 0 and the row's pixels.
        const Bytes raw = inflate_all(idat, n);
        // Fatal, because the row loop below indexes raw up to n.
        ASSERT_EQ(raw.size(), n);
        for (uint32_t y = 0; y < c.h; ++y) {
            ASSERT_EQ(raw[y * (4 * c.w + 1)], 0);
            ASSERT_TRUE(std::equal(rgba.begin() + 4 * c.w * y, rgba.begin() + 4 * c.w * (y + 1),
                                   raw.begin() + y * (4 * c.w + 1) + 1));
        }
        int w = 0, h = 0, channels = 0;
        // Four channels are requested, but `channels` reports what the file itself holds, so the
        // check for 4 proves that the alpha was stored and not added by stb.
        stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
        ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, int(c.w));
        EXPECT_EQ(h, int(c.h));
        EXPECT_EQ(channels, 4);
        EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), pixels));
        stbi_image_free(pixels);
    }
}

TEST(DumpPng, StoredBlocksSplitAt65535) {
    std::mt19937 rng(7);
    struct Case {
        size_t size;
        std::vector<size_t> blocks;
    } cases[] = {
        {1, {1}},
        {65535, {65535}},
        {65536, {65535, 1}},
        {131070, {65535, 65535}},
        {131071, {65535, 65535, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes data(c.size);
        for (uint8_t& b : data) b = uint8_t(rng());
        const std::vector<uint8_t> z = duck_pack::zlib_stored(data.data(), data.size());
        // For 65,536 bytes: two blocks, so 65,536 + 10 + 6 = 65,552. At 131,070 the second full
        // block carries the final flag itself, with no empty block after it.
        EXPECT_EQ(z.size(), c.size + 5 * c.blocks.size() + 6);
        EXPECT_EQ(stored_blocks(z), c.blocks);
        EXPECT_EQ(inflate_all(z, c.size), data);
    }
}

TEST(DumpPng, Adler32AgreesWithZlib) {
    // All-0xFF runs are where the sums grow fastest; lengths around the 5,552-byte reduction run.
    for (size_t size : {size_t(0), size_t(1), size_t(5551), size_t(5552), size_t(5553), size_t(1) << 20}) {
        // -1 selects random data, seeded by the size so that a failure repeats. The 1 MiB input
        // spans 188 whole reduction runs and a tail of 4,800 bytes.
        for (int fill : {0xFF, -1}) {
            Bytes data(size, uint8_t(fill));
            if (fill < 0) {
                std::mt19937 rng{unsigned(size)};
                for (uint8_t& b : data) b = uint8_t(rng());
            }
            // zlib's call with a null buffer returns the start value 1, which is also the checksum
            // of the empty input.
            EXPECT_EQ(duck_pack::adler32_of(data.data(), size), uint32_t(adler32(adler32(0, nullptr, 0), data.data(), uInt(size))))
                << size << " " << fill;
        }
    }
}

// The fault settings in fs_spy are global, so the fixture clears them on both sides of a test; an
// errno left armed would otherwise fail whichever test runs next.
class DumpFile : public testing::Test {
protected:
    DumpFile() { fs_spy::reset(); }
    // tree_ is destroyed after this body, so its cleanup runs with the faults already cleared.
    ~DumpFile() override { fs_spy::reset(); }

    // Builds the job without touching the disk. The image is shared, so a test can still compare
    // its pixels after the write.
    Dump dump(const std::string& rel, uint32_t w = 16, uint32_t h = 8) {
        auto image = std::make_shared<Image>();
        image->width = w;
        image->height = h;
        image->rgba = hd_fixture::pattern_rgba(w, h, 5);
        return {tree_.str(rel), image};
    }
    // Looks at one folder without descending, and directory_iterator throws if that folder is
    // missing, so it has to exist. Directory order is unspecified, hence the sort.
    std::vector<std::string> partials(const std::string& rel_dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tree_.path(rel_dir)))
            if (e.path().filename().string().find(".partial-") != std::string::npos) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // An ASSERT that fails here leaves this helper but not the calling test.
    void expect_image(const std::string& rel, const Dump& d) const {
        const Bytes file = read_file(tree_.path(rel));
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4);
        ASSERT_NE(pixels, nullptr) << rel;
        EXPECT_EQ(w, int(d.image->width));
        EXPECT_EQ(h, int(d.image->height));
        EXPECT_TRUE(std::equal(d.image->rgba.begin(), d.image->rgba.end(), pixels));
        stbi_image_free(pixels);
    }
    // The number the next temporary takes: one more than the last one linked.
    uint64_t next_sequence() {
        // The probe has a folder of its own, so it does not disturb partials("dumps"). On a second
        // call in the same test p.png already exists and no link is made; the number then comes
        // from the test's own last link.
        const Dump probe = dump("probe/p.png");
        std::string error;
        EXPECT_TRUE(duck_pack::write_dump(probe, error)) << error;
        const std::string from = fs_spy::last_link_source();
        // The counter follows the last dash, and folder names may contain dashes too, hence rfind:
        // "p.png.partial-7" gives 8.
        return std::stoull(from.substr(from.rfind('-') + 1)) + 1;
    }

    TempTree tree_;
};

// None of the target's folders exists beforehand, so this also covers their creation.
TEST_F(DumpFile, WritesThroughATemporaryAndLeavesOnlyTheFile) {
    const Dump d = dump("pack/dumps/a/b/t.png", 33, 17);
    std::string error;
    ASSERT_TRUE(duck_pack::write_dump(d, error)) << error;
    expect_image("pack/dumps/a/b/t.png", d);
    EXPECT_TRUE(partials("pack/dumps/a/b").empty());
    EXPECT_NE(fs_spy::last_link_source().find("t.png.partial-"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(d.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DumpFile, AnExistingTargetIsKept) {
    tree_.file("dumps/t.png", "someone's edit");
    std::string error;
    EXPECT_TRUE(duck_pack::write_dump(dump("dumps/t.png"), error)) << error;
    EXPECT_EQ(read_file(tree_.path("dumps/t.png")), Bytes({'s', 'o', 'm', 'e', 'o', 'n', 'e', '\'', 's', ' ', 'e', 'd', 'i', 't'}));
    EXPECT_EQ(fs_spy::links, 0);  // no temporary was even made
    EXPECT_TRUE(partials("dumps").empty());
    // A dangling link is a file too.
    fs::create_symlink(tree_.path("nowhere"), tree_.path("dumps/l.png"));
    EXPECT_TRUE(duck_pack::write_dump(dump("dumps/l.png"), error)) << error;
    // symlink_status does not follow the link. Its target does not exist, so fs::exists would say
    // false even though the link is still there.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tree_.path("dumps/l.png"))));
}

TEST_F(DumpFile, TargetMadeByAnotherBeforeTheLinkCountsAsWritten) {
    // With 0 the link call runs into the existing file by itself. With EPERM the writer falls back
    // to a rename, which on POSIX silently replaces its target unless guarded.
    for (int link_errno : {0, EPERM}) {
        SCOPED_TRACE(link_errno);
        fs_spy::target_first = true;
        fs_spy::link_errno = link_errno;  // with EPERM the rename must not replace it either
        const std::string rel = "dumps/race" + std::to_string(link_errno) + ".png";
        std::string error;
        EXPECT_TRUE(duck_pack::write_dump(dump(rel), error)) << error;
        // The file made by the other side is empty, while the smallest PNG has 73 bytes, so size 0
        // proves that it was left alone.
        EXPECT_EQ(fs::file_size(tree_.path(rel)), 0u);
        EXPECT_TRUE(partials("dumps").empty());
    }
}

TEST_F(DumpFile, WithoutHardLinksTheTemporaryIsRenamed) {
    for (int unsupported : {EPERM, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(unsupported);
        fs_spy::link_errno = unsupported;
        // Each round needs a new name: with the previous round's file in place, write_dump would
        // report success without trying to publish anything.
        const std::string rel = "dumps/nl" + std::to_string(unsupported) + ".png";
        const Dump d = dump(rel, 20, 20);
        std::string error;
        ASSERT_TRUE(duck_pack::write_dump(d, error)) << error;
        expect_image(rel, d);
        EXPECT_TRUE(partials("dumps").empty());
    }
}

TEST_F(DumpFile, FailuresNameTheStepAndLeaveNothing) {
    tree_.file("blocker", "a file where the folder should be");
    struct Case {
        const char* rel;
        int create_errno, write_errno, link_errno;
        const char* message;
    } cases[] = {
        {"blocker/dumps/t.png", 0, 0, 0, "cannot create texture dump directory: "},
        {"dumps/ro.png", EROFS, 0, 0, "cannot create temporary texture dump PNG"},
        {"dumps/full.png", 0, ENOSPC, 0, "cannot write texture dump PNG"},
        {"dumps/io.png", 0, 0, EIO, "cannot publish texture dump PNG"},
    };
    // partials() needs this folder even in the first case, which fails before any dump folder is
    // made.
    tree_.dir("dumps");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        // All three are set in each round, so the fault of the previous case does not linger.
        fs_spy::create_errno = c.create_errno;
        fs_spy::write_errno = c.write_errno;
        // EIO does not mean that hard links are unsupported, so the writer must give up here and
        // not try the rename.
        fs_spy::link_errno = c.link_errno;
        std::string error;
        EXPECT_FALSE(duck_pack::write_dump(dump(c.rel), error));
        // A prefix test, since the system's error text may follow the message.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_FALSE(fs::exists(tree_.path(c.rel)));
        EXPECT_TRUE(partials("dumps").empty());
    }
    fs_spy::reset();
    std::string error;
    EXPECT_FALSE(duck_pack::write_dump(dump("blocker/dumps/t.png"), error));
    EXPECT_EQ(error, "cannot create texture dump directory: Not a directory");
}

TEST_F(DumpFile, StaleTemporariesFromACrashArePassedOver) {
    tree_.dir("dumps");
    // What a run that crashed left: the names this run's counter comes to next.
    uint64_t next = next_sequence();
    for (uint64_t n = next; n < next + 3; ++n) tree_.file("dumps/t.png.partial-" + std::to_string(n), "stale");
    const Dump d = dump("dumps/t.png");
    std::string error;
    ASSERT_TRUE(duck_pack::write_dump(d, error)) << error;
    expect_image("dumps/t.png", d);
    // With next = 2 the names 2, 3 and 4 are taken, so the file is published from number 5.
    EXPECT_EQ(fs_spy::last_link_source(), d.path + ".partial-" + std::to_string(next + 3));
    EXPECT_EQ(partials("dumps").size(), 3u);  // not ours to remove

    // The tries are bounded: a long run of taken names fails the job instead of looping.
    next = next_sequence();
    for (uint64_t n = next; n < next + 64; ++n) tree_.file("dumps/u.png.partial-" + std::to_string(n), "stale");
    EXPECT_FALSE(duck_pack::write_dump(dump("dumps/u.png"), error));
    EXPECT_EQ(error, "cannot create temporary texture dump PNG");
    // The counter does not go back after the failure, so this call starts beyond the names already
    // tried and reaches a free one.
    EXPECT_TRUE(duck_pack::write_dump(dump("dumps/u.png"), error)) << error;
}

}  // namespace
