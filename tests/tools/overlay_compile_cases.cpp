// The overlay compile tool: the capture reader accepts the store's documents and refuses corrupt
// ones whole; the tool reports refused input with a message and a failing result line and writes
// nothing into the cache.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/codegen/capture_reader.h"

// Drives two pieces from the outside: parse_capture_document in this process, and the overlay tool
// as a child process. Both tests build their input with window, whose defaults give a document the
// parser accepts, so a test spoils just one thing at a time. The parser test checks the fields of
// an accepted window and then a table of refusals. The tool test writes its input under a
// temporary directory, runs the tool through run_tool, and judges it by exit status, captured text
// and what exists on disk.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using QuenvarV4::codegen::CaptureWindow;
using QuenvarV4::codegen::parse_capture_document;

// A window as the capture store writes it: one page of zero bytes plus the guard word.
std::string window(const std::string& load = "0x80140000", const std::string& b64 = "", const std::string& size = "4100",
                   const std::string& entries = "\"0x80140000\"") {
    // An empty b64 selects the default payload: 4100 / 3 * 4 is 5464 characters, which decode to
    // 4098 zero bytes, and "AAA=" adds two more, making the 4100 that the default size states.
    std::string bytes = b64;
    if (bytes.empty()) bytes = std::string(4100 / 3 * 4, 'A') + "AAA=";
    // size and entries are pasted in raw: size becomes a bare JSON number, while entries must
    // bring its own quotes. The same entries land in the dispatch, kseg0 and seeds lists, so they
    // must be kseg0 addresses to be accepted.
    return "  {\n    \"schema\": \"quenvar overlay capture v3\",\n    \"load_addr\": \"" + load + "\",\n    \"size\": " +
           size + ",\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" + bytes +
           "\",\n    \"executed_pcs\": [\"0x80140000\"],\n    \"dispatch_entry_pcs\": [" + entries +
           "],\n    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [" + entries +
           "], \"kseg1\": []},\n    \"function_entry_pcs\": [],\n    \"seeds\": [" + entries + "]\n  }";
}

TEST(CaptureReader, AcceptsTheStoresDocumentsAndRefusesCorruptOnes) {
    std::vector<CaptureWindow> w;
    std::string err;
    ASSERT_TRUE(parse_capture_document("[\n" + window() + "\n]\n", w, err)) << err;
    // An ASSERT, because the lines after it index w[0].
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].load_addr, 0x80140000u);
    EXPECT_EQ(w[0].bytes.size(), 4100u);
    EXPECT_EQ(w[0].entries, std::vector<uint32_t>{0x80140000u});
    // w still holds the window from the first parse, so this also shows that a successful parse
    // replaces old contents.
    ASSERT_TRUE(parse_capture_document("[\n\n]\n", w, err)) << "an empty snapshot";
    EXPECT_TRUE(w.empty());

    // Each row breaks one rule. The window at 0x807FF000 ends at 0x80800004 with its guard word,
    // four bytes too far. The '*' payload keeps the right length, 5468, so the alphabet is what
    // fails. The NUL row passes its length, 7, since construction from a plain literal would stop
    // at the NUL.
    const struct {
        const char* what;
        std::string doc;
    } bad[] = {
        {"truncated", "[\n" + window().substr(0, 200)},
        {"not an array", "{}"},
        {"trailing text", "[]x"},
        {"another schema", "[" + std::string(window()).replace(window().find("v3"), 2, "v9") + "]"},
        {"a window outside main RAM", "[" + window("0x80800000") + "]"},
        {"a window reaching past main RAM", "[" + window("0x807FF000") + "]"},
        {"a physical load address", "[" + window("0x00140000") + "]"},
        {"a size that does not match", "[" + window("0x80140000", "", "4096") + "]"},
        {"bad base64", "[" + window("0x80140000", std::string(5468, '*')) + "]"},
        {"an entry outside the window", "[" + window("0x80140000", "", "4100", "\"0x80150000\"") + "]"},
        {"a misaligned entry", "[" + window("0x80140000", "", "4100", "\"0x80140002\"") + "]"},
        {"a member named twice", "[{\"schema\": \"a\", \"schema\": \"b\"}]"},
        {"a NUL in a string", std::string("[\"a\0b\"]", 7)},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(parse_capture_document(b.doc, w, err)) << b.what;
        EXPECT_FALSE(err.empty()) << b.what;
    }
}

// Runs the tool; its exit status and output.
int run_tool(const std::vector<std::string>& args, std::string& output) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard output and standard error share one pipe, so messages and the result line arrive in
    // the same string.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which therefore must stay unchanged until the
    // spawn returns. posix_spawn does not search PATH, so args[0] has to be a path.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) return -1;
    // The parent's write end is closed by now; otherwise read would never see end of file.
    // Draining the pipe before waitpid matters too: a child with more output than the pipe holds
    // would block while the parent waited for it.
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) output.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, the same value as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OverlayCompileTool, RefusesBadInputWithAMessageAndWritesNothing) {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    const fs::path dir = fs::path(::testing::TempDir()) / ("oct_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path toml = dir / "game.toml", caps = dir / "caps.json", cache = dir / "cache";
    std::ofstream(toml) << "[game]\nname = \"T\"\nid = \"QTST\"\nexe = \"x.exe\"\nload_address = \"80010000\"\n"
                           "text_size = \"1000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n";
    // The cut at 300 characters falls inside the base64 string, so the parser meets an
    // unterminated string. The temporary stream closes at the end of the statement, so the file is
    // complete before the tool starts.
    std::ofstream(caps) << "[\n" << window().substr(0, 300);
    const std::vector<std::string> base = {OVERLAY_TOOL, "--captures", caps.string(), "--game-toml", toml.string(),
                                           "--out-dir", cache.string(), "--runtime-include", dir.string()};
    std::string out;
    EXPECT_EQ(run_tool(base, out), 2);
    EXPECT_NE(out.find("caps.json: bad JSON"), std::string::npos) << out;
    EXPECT_NE(out.find("PSX_SHARD_RESULT ok=0 failed=1 skipped=0"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(cache));

    out.clear();
    std::vector<std::string> args = base;
    // Index 4 is the value that follows --game-toml in base.
    args[4] = (dir / "missing.toml").string();
    EXPECT_EQ(run_tool(args, out), 2);
    EXPECT_NE(out.find("missing.toml"), std::string::npos) << out;

    out.clear();
    args = base;
    args.push_back("--bogus");
    EXPECT_EQ(run_tool(args, out), 2);
    EXPECT_NE(out.find("unknown argument '--bogus'"), std::string::npos) << out;
    fs::remove_all(dir);
}

}  // namespace
