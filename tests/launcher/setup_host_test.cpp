// The code-generation host on fixture project trees (self-check report, relaunch) and the
// toolchain probes with fake tools.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/setup/codegen_host.h"
#include "launcher/setup/toolchain.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;
using namespace QuenvarV4;

namespace {

QuenvarCodegenHostConfig config(const char* name = "Demo") {
    QuenvarCodegenHostConfig c{};
    c.display_name = name;
    c.project_root_env = "QUENVAR_TEST_PROJECT_ROOT";
    c.cli_script = "quenvar/quenvar_cli.py";
    c.project_marker = "game.toml";
    c.game_dispatch_source = "generated/demo_dispatch.c";
    c.runtime_name = "quenvar-runtime";
    c.product_name = "Quenvar";
    return c;
}

void make_tool(const ScratchCwd& cwd, const std::string& rel, const std::string& body) {
    const std::string p = cwd.write(rel, "#!/bin/sh\n" + body + "\n");
    chmod(p.c_str(), 0755);
}

std::string report(const QuenvarCodegenHostConfig& c, int* status) {
    codegen_host_reset();
    FILE* f = std::tmpfile();
    *status = codegen_host_selfcheck(&c, f);
    std::rewind(f);
    std::string text;
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += char(ch);
    std::fclose(f);
    return text;
}

// Parses the report with Python's json module; returns its keys in order, or "ERROR".
std::string python_keys(const ScratchCwd& cwd, const std::string& json) {
    const std::string in = cwd.write("report.json", json);
    const std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(\",\".join(d))' '" + in +
                            "' > '" + cwd.file("keys.txt") + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "ERROR";
    std::string k = ScratchCwd::read(cwd.file("keys.txt"));
    while (!k.empty() && k.back() == '\n') k.pop_back();
    return k;
}

TEST(CodegenHost, SelfCheckOnFixtureTrees) {
    struct Case {
        const char* what;
        bool marker, cli, dispatch, bios;
        int status;
        const char* sources_missing;
    } cases[] = {
        {"a complete tree", true, true, true, true, 0, "false"},
        {"no generated dispatch", true, true, false, true, 2, "true"},
        {"no BIOS backend", true, true, true, false, 2, "true"},
        {"no project root", true, false, true, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        ScratchCwd cwd;
        if (c.marker) cwd.write("proj/game.toml", "overlay_cache = true\noverlay_cache_x = false\n");
        if (c.cli) cwd.write("proj/quenvar/quenvar_cli.py", "");
        if (c.dispatch) cwd.write("proj/generated/demo_dispatch.c", "");
        if (c.bios) {
            cwd.write("proj/vendor/quenvar/generated/SCPH1001_full.c", "");
            cwd.write("proj/vendor/quenvar/generated/SCPH1001_dispatch.c", "x\nconst void* SCPH1001_psx_bios_backend;\n");
        }
        std::filesystem::create_directories(cwd.file("proj/deep/er"));
        std::filesystem::current_path(cwd.file("proj/deep/er"));  // found by walking up
        setenv("OLVAST_TOOLCHAIN_DIR", cwd.file("none").c_str(), 1);
        int status = -1;
        const std::string text = report(config(), &status);
        EXPECT_EQ(status, c.status) << c.what;
        if (!c.sources_missing) {
            EXPECT_EQ(text, "{\"error\": \"project root not found\"}\n");
            continue;
        }
        EXPECT_EQ(python_keys(cwd, text),
                  "display_name,project_root,expected_bios_stem,expected_bios_id,expected_bios_crc32,game_dispatch,"
                  "game_dispatch_present,bios_backends_present,sources_missing,overlay_cache_configured,toolchain_ready,"
                  "toolchain_note")
            << c.what;
        EXPECT_NE(text.find("  \"sources_missing\": " + std::string(c.sources_missing) + ",\n"), std::string::npos) << text;
        EXPECT_NE(text.find("  \"overlay_cache_configured\": true,\n"), std::string::npos) << text;
        EXPECT_NE(text.find("  \"toolchain_ready\": false,\n"), std::string::npos) << text;
        EXPECT_EQ(text.rfind("{\n  \"display_name\": \"Demo\",\n", 0), 0u) << text;
    }
    unsetenv("OLVAST_TOOLCHAIN_DIR");
}

TEST(CodegenHost, ReportStaysJsonWithAnyName) {
    ScratchCwd cwd;
    cwd.write("game.toml", "");
    cwd.write("quenvar/quenvar_cli.py", "");
    setenv("QUENVAR_TEST_PROJECT_ROOT", cwd.path().c_str(), 1);
    int status = -1;
    const std::string text = report(config("Line one\nQuote \" back \\ tab\t bell\x07"), &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(python_keys(cwd, text), "ERROR") << text;
    EXPECT_NE(text.find("\"Line one\\u000aQuote \\\" back \\\\ tab\\u0009 bell\\u0007\""), std::string::npos) << text;
    QuenvarCodegenHostConfig unlinked = config();
    unlinked.runtime_name = nullptr;
    EXPECT_EQ(report(unlinked, &status), "{\"error\": \"no codegen host config linked\"}\n");
    EXPECT_EQ(status, 1);
    unsetenv("QUENVAR_TEST_PROJECT_ROOT");
}

TEST(CodegenHost, RelaunchExecutesTheRebuiltProgramInLauncherMode) {
    ScratchCwd cwd;
    make_tool(cwd, "out/quenvar", "printf '%s|' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv.txt\"");
    const std::string bios = cwd.write("bios/retail.bin", "b");
    cwd.write("bios.cfg", "bios/retail.bin  \r\n");
    const std::string exe = cwd.file("out/quenvar");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        codegen_host_reset();
        codegen_host_relaunch_to(exe.c_str(), "/discs/game.cue");
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ScratchCwd::read(cwd.file("out/argv.txt")), exe + "|--launcher|");
    EXPECT_EQ(ScratchCwd::read(cwd.file("out/disc.cfg")), "/discs/game.cue\n");
    EXPECT_EQ(ScratchCwd::read(cwd.file("out/bios.cfg")), bios + "\n");  // made absolute
    EXPECT_EQ(ScratchCwd::read(cwd.file("bios.cfg")), bios + "\n");
}

TEST(CodegenHost, FileDigest) {
    ScratchCwd cwd;
    const std::string p = cwd.write("mib.bin", std::string(1048576, 'a'));
    uint8_t d[32];
    ASSERT_EQ(psx_sha256_file(p.c_str(), d), 0);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    // sha256sum of 1 MiB of 'a', computed apart.
    const std::string cmd = "head -c 1048576 /dev/zero | tr '\\0' a | sha256sum > '" + cwd.file("sum.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ScratchCwd::read(cwd.file("sum.txt")).substr(0, 64), hex);
    EXPECT_EQ(psx_sha256_file(cwd.file("none").c_str(), d), 1);
}

TEST(Toolchain, VersionComparison) {
    struct Case {
        const char* installed;
        const char* minimum;
        bool ok;
    } cases[] = {{"v1.2", "1.0.14", true},  {"1.0.9", "1.0.14", false}, {"1.0.14", "1.0.14", true},
                 {"1.0", "1.0.0", false},   {"1.0.0", "1.0", true},     {"V2", "1.9.9", true},
                 {"1.0.14-rc", "1.0.14", true}, {"x1", "1", false}};
    for (const Case& c : cases)
        EXPECT_EQ(toolchain_version_at_least(c.installed, c.minimum), c.ok) << c.installed << " vs " << c.minimum;
}

TEST(Toolchain, ProbesRunNoShell) {
    ScratchCwd cwd;
    const std::string root = "tc$(touch shell-ran)`touch tick-ran`";
    make_tool(cwd, root + "/bin/cmake", "echo ran >> \"$(dirname \"$0\")/../cmake-runs\"; exit 0");
    cwd.write(root + "/olvast-toolchain.json", "{\"name\": \"x\", \"version\": \"v1.2\"}");
    setenv("OLVAST_TOOLCHAIN_DIR", cwd.file(root).c_str(), 1);
    unsetenv("CMAKE");
    unsetenv("OLVAST_TOOLCHAIN_MIN_VERSION");
    toolchain_set_project_root("");
    activate_toolchain_path();
    EXPECT_TRUE(host_portable_cmake_ready());  // cmake alone, no clang: ready
    EXPECT_EQ(ScratchCwd::read(cwd.file(root + "/cmake-runs")), "ran\nran\n");
    EXPECT_FALSE(std::filesystem::exists(cwd.file("shell-ran")));
    EXPECT_FALSE(std::filesystem::exists(cwd.file("tick-ran")));
    // A manifest older than the minimum fails; "off" switches the version check off.
    cwd.write(root + "/olvast-toolchain.json", "{\"version\": \"1.0.9\"}");
    EXPECT_FALSE(host_portable_cmake_ready());
    setenv("OLVAST_TOOLCHAIN_MIN_VERSION", "off", 1);
    EXPECT_TRUE(host_portable_cmake_ready());
    unsetenv("OLVAST_TOOLCHAIN_MIN_VERSION");
    unsetenv("OLVAST_TOOLCHAIN_DIR");
}

TEST(Toolchain, CompilerProbeLeavesNoFiles) {
    auto probes = [] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/tmp"))
            n += e.path().filename().string().rfind("quenvar-cc-probe-", 0) == 0;
        return n;
    };
    const int before = probes();
    EXPECT_TRUE(host_system_compiler_ready());  // build-essential is installed
    EXPECT_EQ(probes(), before);
    ScratchCwd cwd;
    make_tool(cwd, "bin/cc", "exit 1");
    const std::string old = std::getenv("PATH");
    setenv("PATH", (cwd.file("bin") + ":" + old).c_str(), 1);
    EXPECT_FALSE(host_system_compiler_ready());
    EXPECT_STRNE(toolchain_repair_note(), "");
    setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(probes(), before);
}

}  // namespace
