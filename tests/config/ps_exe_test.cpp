#include <gtest/gtest.h>

#include <cstring>

#include "config/ps_exe.h"
#include "config/testing_files.h"

using Quenvar::PS1ExeHeader;
using Quenvar::PS1ExeParser;
using testing_files::make_exe;

namespace {

PS1ExeHeader header(uint32_t load, uint32_t entry, uint32_t size) {
    PS1ExeHeader h{};
    std::memcpy(h.magic, "PS-X EXE", 8);
    h.load_address = load;
    h.entry_pc = entry;
    h.text_size = size;
    return h;
}

}  // namespace

TEST(PsExeFile, SizeLimitsOfTheFile) {
    testing_files::ScratchDir dir;
    std::string error;
    auto small = dir.write_bytes("small.exe", std::vector<uint8_t>(2051, 0));
    EXPECT_FALSE(PS1ExeParser::parse_file(small, error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

    auto smallest = dir.write_bytes("ok.exe", make_exe(0x80010000, 0x80010000, 4));
    error.clear();
    auto exe = PS1ExeParser::parse_file(smallest, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(exe->code.size(), 4u);

    EXPECT_FALSE(PS1ExeParser::parse_file(dir.path() / "missing.exe", error));
    EXPECT_EQ(error, "Failed to open file: " + (dir.path() / "missing.exe").string());
}

TEST(PsExeHeader, ChecksInOrderWithExactMessages) {
    struct Case {
        const char* what;
        PS1ExeHeader h;
        const char* message;  // nullptr: valid
    };
    PS1ExeHeader bad_magic = header(0x80010000, 0x80010000, 4);
    bad_magic.magic[7] = 'F';
    PS1ExeHeader cut_magic = header(0x80010000, 0x80010000, 4);
    cut_magic.magic[2] = '\0';
    PS1ExeHeader zero_magic = header(0x80010000, 0x80010000, 4);
    std::memset(zero_magic.magic, 0, sizeof zero_magic.magic);
    const Case cases[] = {
        {"magic", bad_magic, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        {"magic cut by a zero byte", cut_magic, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS'"},
        {"zero magic", zero_magic, "Invalid magic identifier. Expected 'PS-X EXE', got ''"},
        {"load outside RAM", header(0x80800000, 0x80800000, 4),
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"load in KSEG2", header(0xC0000000, 0xC0000000, 4),
         "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"empty", header(0x80010000, 0x80010000, 0), "Invalid file size: 0 bytes"},
        {"huge", header(0x80000000, 0x80000000, 0x800001), "Suspicious file size: 8388609 bytes (> 8 MiB main-RAM window)"},
        {"fills RAM to the end", header(0x80010000, 0x80010000, 0x7F0000), nullptr},
        {"one byte past RAM", header(0x80010000, 0x80010000, 0x7F0001),
         "Load region overflows RAM: 0x80010000-0x80800001 (beyond 0x80800000)"},
        {"entry outside RAM", header(0x80010000, 0x1F801000, 4),
         "Invalid entry point 0x1F801000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {"entry in other segment", header(0x80010000, 0xA0010000, 4),
         "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different segments; an image has "
         "one link segment"},
        {"KUSEG image", header(0x00010000, 0x00010000, 4), nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        bool ok = PS1ExeParser::validate_header(c.h, error);
        if (c.message) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(error, c.message) << c.what;
        } else {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_EQ(error, "") << c.what;
        }
    }
}

TEST(PsExeBuffer, WholeRamImageAndSizeMismatch) {
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x80010000, 0x7F0000), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->code.size(), 0x7F0000u);

    auto buf = make_exe(0x80010000, 0x80010000, 16);
    buf.push_back(0);
    EXPECT_FALSE(PS1ExeParser::parse_buffer(buf, error));
    EXPECT_EQ(error, "File size mismatch: header specifies 2064 bytes total (2048 + 16), got 2065");

    EXPECT_FALSE(PS1ExeParser::parse_buffer(std::vector<uint8_t>(100), error));
    EXPECT_EQ(error, "Buffer too small: 100 bytes (minimum 2052 bytes)");
}

TEST(PsExeBuffer, EntryOutsideTheTextIsAWarningOnly) {
    std::string error = "untouched";
    auto exe = PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x80020000, 16), error);
    ASSERT_TRUE(exe);
    EXPECT_EQ(error,
              "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80010010). This may indicate "
              "overlay-based loading.");
    error = "untouched";
    ASSERT_TRUE(PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x8001000C, 16), error));
    EXPECT_EQ(error, "untouched");
}

TEST(PsExeBuffer, BssPlacementAgainstTheText) {
    struct Case {
        uint32_t bss;
        bool zero_tail;
        const char* message;
    };
    const Case cases[] = {
        {0x80010010, false, nullptr},  // right after the text
        {0x80010008, true, nullptr},   // inside the text, over zero bytes
        {0xA0010008, true, nullptr},   // the same through another segment
        {0x80010008, false, "BSS section [0x00010008, 0x00010028) overlaps non-zero code/data [0x00010000, 0x00010010)"},
        {0x8000FFF0, true, "BSS section [0x0000FFF0, 0x00010010) begins before code [0x00010000, 0x00010010)"},
    };
    for (const Case& c : cases) {
        auto buf = make_exe(0x80010000, 0x80010000, 16, 0x22);
        PS1ExeHeader h;
        std::memcpy(&h, buf.data(), sizeof h);
        h.bss_address = c.bss;
        h.bss_size = 0x20;
        std::memcpy(buf.data(), &h, sizeof h);
        if (c.zero_tail) std::fill(buf.begin() + 2048 + 8, buf.end(), 0);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(buf, error);
        if (c.message) {
            EXPECT_FALSE(exe) << std::hex << c.bss;
            EXPECT_EQ(error, c.message);
        } else {
            EXPECT_TRUE(exe) << std::hex << c.bss << " " << error;
        }
    }
}

TEST(PsExeGuard, MarkerAndCountRules) {
    struct Case {
        bool marker;
        uint32_t guard;
        uint32_t text_size;
        uint32_t expected;
    };
    const Case cases[] = {
        {true, 8, 16, 8},      {true, 6, 16, 0},       {true, 8, 11, 0}, {true, 8, 12, 8},
        {true, 4096, 4100, 4096}, {true, 4100, 8192, 0}, {true, 0, 16, 0}, {false, 8, 16, 0},
    };
    for (const Case& c : cases) {
        auto buf = make_exe(0x80010000, 0x80010000, c.text_size);
        PS1ExeHeader h;
        std::memcpy(&h, buf.data(), sizeof h);
        if (c.marker) std::memcpy(h.guard_marker, "QNVRGRD1", 8);
        h.guard_bytes = c.guard;
        std::memcpy(buf.data(), &h, sizeof h);
        EXPECT_EQ(Quenvar::decode_analysis_guard_bytes(h, c.text_size), c.expected) << c.guard << "/" << c.text_size;
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(buf, error);
        ASSERT_TRUE(exe) << error;
        EXPECT_EQ(exe->analysis_guard_bytes, c.expected);
    }
}

TEST(PsExeAnalysisBound, DeclaredTextSizeRules) {
    struct Case {
        uint32_t entry;
        uint32_t size;
        const char* message;
        uint32_t text_after;
    };
    const Case cases[] = {
        {0x80010000, 0x2000, nullptr, 0x1234},  // canonical page-rounded reservation
        {0x80010000, 0x1234, nullptr, 0x1234},
        {0x80010000, 0x1000, nullptr, 0x1000},  // truncation to a page
        {0x80010000, 0, "game.text_size must be nonzero", 0x1234},
        {0x80010000, 0x1002, "game.text_size 0x1002 is not instruction-aligned", 0x1234},
        {0x80010000, 0x7F1000, "game.text_size 0x7F1000 extends past PS1 RAM", 0x1234},
        {0x80011100, 0x1000, "game.text_size 0x1000 excludes entry_pc 0x80011100", 0x1234},
        {0x80010000, 0x3000, "game.text_size 0x3000 exceeds PS-X EXE size 0x1234 and is not its canonical page-rounded "
                             "reservation", 0x1234},
        {0x80010000, 0x0800, "truncated game.text_size 0x800 must be 4 KiB page-aligned", 0x1234},
    };
    for (const Case& c : cases) {
        auto buf = make_exe(0x80010000, c.entry, 0x1234);
        PS1ExeHeader h;
        std::memcpy(&h, buf.data(), sizeof h);
        std::memcpy(h.guard_marker, "QNVRGRD1", 8);
        h.guard_bytes = 16;
        std::memcpy(buf.data(), &h, sizeof h);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(buf, error);
        ASSERT_TRUE(exe) << error;
        ASSERT_EQ(exe->analysis_guard_bytes, 16u);
        error.clear();
        bool ok = Quenvar::apply_static_analysis_bound(*exe, c.size, error);
        EXPECT_EQ(ok, c.message == nullptr) << std::hex << c.size << " " << error;
        if (c.message) {
            EXPECT_EQ(error, c.message);
        }
        EXPECT_EQ(exe->header.text_size, c.text_after);
        EXPECT_EQ(exe->code.size(), c.text_after);
        EXPECT_EQ(exe->analysis_guard_bytes, c.text_after == 0x1000 ? 0u : 16u);
    }

    Quenvar::PS1Executable short_payload;
    short_payload.header = header(0x80010000, 0x80010000, 0x2000);
    short_payload.code.resize(0x1000);
    std::string error;
    EXPECT_FALSE(Quenvar::apply_static_analysis_bound(short_payload, 0x1000, error));
    EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 4096 bytes, header is 8192");
}

TEST(PsExeFile, AFolderIsNotAnExecutable) {
    testing_files::ScratchDir dir;
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.path(), error));
    EXPECT_NE(error, "");
}
