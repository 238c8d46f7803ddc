/*
 * Runs the code generator as a separate process and judges it by its exit status, its two output
 * streams and the files it leaves. Each test builds small EXE images from instruction words,
 * writes them to the fixture's folder and hands their paths to run_tool. That function sends the
 * child's output to two files in the same folder, waits for its end and returns their text. The
 * next run overwrites those files, so tests work on the returned strings. Good input is checked in
 * the generated C++ text, bad input by status 2 and an output folder that does not appear.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "codegen_fixture.h"

// POSIX leaves this declaration to the program; it lets the tool inherit the test's environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace codegen_fixture;

namespace {

struct ToolRun {
    // Stays -1 when the tool could not be started or was ended by a signal, so it can match
    // neither the 0 nor the 2 the tests expect.
    int status = -1;
    std::string out, err;
};

// A missing file reads as an empty string, so a search for text in it fails instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Output goes to files and not through pipes, so the tool cannot block on a full pipe while this
// function sits in waitpid.
ToolRun run_tool(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> all = {QUENVAR_CODEGEN_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so `all` must not change between here and the
    // spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    ToolRun r;
    // posix_spawn returns 0 or an error number, and takes argv[0] as a path without searching
    // PATH.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

class CodegenCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quenvar_codegen_cli_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a killed process with the same id may have left.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    fs::path dir_;
};

TEST_F(CodegenCli, TranslatesAnExeAndPrintsTheSummary) {
    // Seven words: the first function is four, a call and a return each with its delay slot, and
    // the second begins at word 4, hence 0x80010010. That gives the 2 functions and 7 instructions
    // of the summary.
    const auto exe = write("p.exe", make_exe({jal(0x80010010), kNop, kJrRa, kNop, addiu(2, 0, 7), kJrRa, kNop}));
    const fs::path out = dir_ / "gen";
    const ToolRun r = run_tool({"--exe", exe.string(), "--stem", "Demo", "--out", out.string()}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "translated 2 functions, 7 instructions, skipped 0\n");
    EXPECT_TRUE(fs::exists(out / "Demo_full.cpp"));
    EXPECT_TRUE(fs::exists(out / "Demo_dispatch.cpp"));
    const std::string full = slurp(out / "Demo_full.cpp");
    EXPECT_NE(full.find("int func_80010000(CPUState* cpu)"), std::string::npos);
    EXPECT_NE(full.find("int func_80010010(CPUState* cpu)"), std::string::npos);

    // Split over two parts: each function is defined exactly once, in one of them.
    const fs::path split = dir_ / "split";
    const ToolRun r2 = run_tool({"--exe", exe.string(), "--stem", "Demo", "--out", split.string(), "--parts", "2"}, dir_);
    ASSERT_EQ(r2.status, 0) << r2.err;
    const std::string p0 = slurp(split / "Demo_full.cpp"), p1 = slurp(split / "Demo_full_p1.cpp");
    // The search text takes in extern "C" and the opening brace, so only a definition matches, not
    // a call or a declaration.
    for (const char* def : {"extern \"C\" int func_80010000(CPUState* cpu) {", "extern \"C\" int func_80010010(CPUState* cpu) {"})
        EXPECT_EQ((p0.find(def) != std::string::npos) + (p1.find(def) != std::string::npos), 1) << def;
    EXPECT_EQ(run_tool({"--exe", exe.string(), "--stem", "Demo", "--out", split.string(), "--parts", "0"}, dir_).status, 2);
    EXPECT_EQ(run_tool({"--exe", exe.string(), "--stem", "Demo", "--out", split.string(), "--parts", "x"}, dir_).status, 2);
}

// Padding is code the translator reaches: an entry followed by 65,536 zero words is one call for the
// run, not code per word.
TEST_F(CodegenCli, ARunOfZeroWordsIsSmallInTheUnits) {
    std::vector<uint32_t> words = {addiu(2, 0, 1)};
    // With the first word and the return pair that makes 1 + 65536 + 2 = 65539 instructions, the
    // number in the summary.
    words.resize(1 + 65536, kNop);
    words.push_back(kJrRa);
    words.push_back(kNop);
    const auto exe = write("pad.exe", make_exe(words));
    const fs::path out = dir_ / "pad";
    const ToolRun r = run_tool({"--exe", exe.string(), "--stem", "Pad", "--out", out.string()}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "translated 1 functions, 65539 instructions, skipped 0\n");
    uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".cpp") bytes += fs::file_size(e.path());
    EXPECT_LT(bytes, 1000000u);
    // The zero words begin at 0x80010004, and the call takes them from the second on: 65,535 words
    // from 0x80010008 end at 0x80050004, where the return stands.
    EXPECT_NE(slurp(out / "Pad_full.cpp").find("psx_gen_zero_run(cpu, 0x80010008u, 65535u, "), std::string::npos);
}

TEST_F(CodegenCli, MoreThan65534DispatchRecordsUseAWiderIndex) {
    // Record numbers are stored plus one: 65,534 records still fit 16 bits, 65,535 need 32.
    struct Case {
        // Counts the branch pairs; the closing return adds one more record, so 65533 gives 65,534
        // records, the last count that fits.
        uint32_t blocks;
        const char* index;
    };
    for (const Case& c : {Case{65533, "const uint16_t k_psx_game_dispatch_index["},
                          Case{65534, "const uint32_t k_psx_game_dispatch_index["}}) {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < c.blocks; ++i) {  // bne at, zero, +1: each pair ends a block
            // The branch leads to the word behind its delay slot, which is also where it falls
            // through, so the code runs straight on either way.
            words.push_back(bne(1, 0, 1));
            words.push_back(kNop);
        }
        words.push_back(kJrRa);  // and the last block
        words.push_back(kNop);
        const auto exe = write("big.exe", make_exe(words));
        const fs::path out = dir_ / "big";
        const ToolRun r = run_tool({"--exe", exe.string(), "--stem", "Big", "--out", out.string()}, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string dispatch = slurp(out / "Big_dispatch.cpp");
        EXPECT_NE(dispatch.find(c.index), std::string::npos) << c.blocks + 1 << " records";
        EXPECT_NE(dispatch.find("k_psx_game_dispatch_count = " + std::to_string(c.blocks + 1) + "u;"), std::string::npos);
        // Both cases write to the same folder, so the second must not find the first one's files.
        fs::remove_all(out);
    }
}

TEST_F(CodegenCli, BadInputExitsTwoAndWritesNothing) {
    const auto good = make_exe({kJrRa, kNop});
    // The header still states the full text size, which the shortened file no longer holds.
    const auto truncated = write("t.exe", std::vector<uint8_t>(good.begin(), good.end() - 100));
    auto bad_magic_bytes = good;
    bad_magic_bytes[0] = 'X';
    const auto bad_magic = write("m.exe", bad_magic_bytes);
    const auto small_rom = write("small.rom", std::vector<uint8_t>(256 * 1024, 0));
    // Headers that lie: a size past the file's end, a size short of it, a text size of 0, an entry
    // outside the image (past its end, and below its load address).
    auto with_word = [&](uint32_t at, uint32_t value) {
        // Returns a copy of the good image with one header word replaced, low byte first:
        // 0x80010800 at 0x10 is stored as 00 08 01 80.
        auto b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    const auto long_size = write("long.exe", with_word(0x1C, 0x1000));
    auto extra = good;
    // The header stays as it was, so the file is now 2048 bytes longer than it says.
    extra.resize(good.size() + 2048, 0);
    const auto short_size = write("short.exe", extra);
    const auto zero_size = write("zero.exe", with_word(0x1C, 0));
    const auto entry_past = write("past.exe", with_word(0x10, 0x80010800));
    const auto entry_below = write("below.exe", with_word(0x10, 0x8000FFFC));
    const auto seeds = write("seeds.txt", {'z', 'z', '\n'});
    // Shared by all cases, as none may create it.
    const fs::path out = dir_ / "gen";
    const std::vector<std::vector<std::string>> cases = {
        {"--exe", truncated.string(), "--stem", "G", "--out", out.string()},
        {"--exe", long_size.string(), "--stem", "G", "--out", out.string()},
        {"--exe", short_size.string(), "--stem", "G", "--out", out.string()},
        {"--exe", zero_size.string(), "--stem", "G", "--out", out.string()},
        {"--exe", entry_past.string(), "--stem", "G", "--out", out.string()},
        {"--exe", entry_below.string(), "--stem", "G", "--out", out.string()},
        {"--exe", bad_magic.string(), "--stem", "G", "--out", out.string()},
        {"--rom", small_rom.string(), "--stem", "G", "--out", out.string()},
        {"--exe", (dir_ / "missing.exe").string(), "--stem", "G", "--out", out.string()},
        {"--exe", write("g.exe", good).string(), "--stem", "G", "--out", out.string(), "--seeds", seeds.string()},
        {"--exe", write("g2.exe", good).string(), "--stem", "9bad", "--out", out.string()},
        {"--exe", write("g3.exe", good).string(), "--rom", small_rom.string(), "--stem", "G", "--out", out.string()},
        {"--exe", write("g4.exe", good).string(), "--stem", "G"},
        {"--frobnicate"},
    };
    for (const auto& args : cases) {
        const ToolRun r = run_tool(args, dir_);
        EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_NE(r.err.find("quenvar-codegen: "), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(fs::exists(out)) << "output written for " << args[1];
    }
    // Status 2 alone does not tell the faults apart, so some inputs run again for their message: a
    // 256 KiB ROM must be answered with the size wanted, 524288 bytes.
    const ToolRun rom = run_tool({"--rom", small_rom.string(), "--stem", "G", "--out", out.string()}, dir_);
    EXPECT_NE(rom.err.find("524288"), std::string::npos) << rom.err;
    const ToolRun trunc = run_tool({"--exe", truncated.string(), "--stem", "G", "--out", out.string()}, dir_);
    EXPECT_NE(trunc.err.find("truncated"), std::string::npos) << trunc.err;
    struct Said {
        fs::path exe;
        const char* text;
    };
    // The two entries sit right at the edges: 0x80010800 is the first address behind the text,
    // 0x8000FFFC the last word before it.
    for (const Said& c : {Said{long_size, "size mismatch"}, Said{short_size, "size mismatch"},
                          Said{zero_size, "text size 0x0"}, Said{entry_past, "entry 0x80010800 lies outside"},
                          Said{entry_below, "entry 0x8000FFFC lies outside"}}) {
        const ToolRun r = run_tool({"--exe", c.exe.string(), "--stem", "G", "--out", out.string()}, dir_);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.exe << ": " << r.err;
    }
}

}  // namespace
