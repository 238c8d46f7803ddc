// The layers of the tree, bottom up: the shared base, the execution core, the devices and the
// configuration, the runtime services over them, then the host, the diagnostics and the subsystems on
// top. A folder includes only its own layer and those below; what a lower folder needs from above is
// a hook declared in its own headers and defined by the folder above. The table names every folder of
// the tree with what it may include; each runtime folder's CMakeLists.txt names the same (its include
// view, so that a wrong include fails to build), and this test checks both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Folders = std::set<std::string>;

Folders operator+(Folders a, const Folders& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const Folders kBase = {"common"};
const Folders kCore = kBase + Folders{"core"};
const Folders kDevices = kCore + Folders{"gpu", "gte", "spu", "sio", "cdrom", "mdec", "config"};
const Folders kServices = kDevices + Folders{"runtime_code", "savestate", "render_gl"};
// The widescreen engine is a device-layer folder of the GPU: what it needs of the run-time code above it
// is a hook it declares (gpu/widescreen/ws_runtime_hooks.h), defined in runtime_code/.
const Folders kWidescreen = kDevices + Folders{"gpu/widescreen"};
const Folders kRuntimeCode = kServices + Folders{"gpu/widescreen"};
const Folders kTop =
    kServices + Folders{"gpu/widescreen", "host", "debug", "hd_textures", "mod_system", "launcher", "netplay"};
const Folders kTools = kServices + Folders{"tools"};
const Folders kAnything = {"*"};
const Folders kOwnOnly = {};

struct Row {
    const char* folder;
    Folders may_include;
    bool cmake_view;  // the folder's CMakeLists.txt builds it against an include view
};

// Every folder that holds sources. A file belongs to the longest folder of this table its path starts
// with; a folder includes itself and what its row names.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = {
        {"common", kBase, true},
        {"core", kCore, true},
        {"gpu", kDevices, true},
        {"gte", kDevices, true},
        {"spu", kDevices, true},
        {"sio", kDevices, true},
        {"cdrom", kDevices, true},
        {"mdec", kDevices, true},
        {"config", kDevices, true},
        {"runtime_code", kRuntimeCode, true},
        {"savestate", kServices, true},
        {"render_gl", kServices, true},
        {"gpu/widescreen", kWidescreen, true},
        {"host", kTop, true},
        {"debug", kTop, true},
        {"hd_textures", kTop, true},
        {"mod_system", kTop, true},
        {"launcher", kTop, true},
        {"netplay", kTop, true},
        {"tools", kTools, false},
        {"bios", kOwnOnly, false},
        {"demo", kOwnOnly, false},
        {"demo/title", kTop, false},  // the demo's title plugin: host code over the plugin services
        {"tests", kAnything, false},
        {"bench", kAnything, false},
    };
    return rows;
}

bool has_prefix(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The table row a repo-relative path belongs to, or null.
const Row* row_of(const std::string& path) {
    const Row* best = nullptr;
    for (const Row& r : table())
        if (has_prefix(path, r.folder) && (!best || std::string(r.folder).size() > std::string(best->folder).size()))
            best = &r;
    return best;
}

bool is_source(const fs::path& p) {
    static const std::set<std::string> kExt = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".S"};
    return kExt.count(p.extension().string()) != 0;
}

struct Include {
    std::string file;  // repo-relative
    int line;
    std::string target;
};

// Every #include of a source file of the tree (build trees, hidden folders skipped).
std::vector<Include> includes_of(const fs::path& root, std::vector<std::string>* outside_table) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*[<"]([^">]+)[">])re");
    std::vector<Include> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            const std::string name = p.filename().string();
            if (name.empty() || name[0] == '.' || fs::exists(p / "CMakeCache.txt")) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !is_source(p)) continue;
        const std::string rel = fs::relative(p, root).generic_string();
        if (!row_of(rel)) {
            outside_table->push_back(rel);
            continue;
        }
        std::ifstream in(p);
        std::string line;
        std::smatch m;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, m, kInclude)) out.push_back({rel, n, m[1].str()});
    }
    return out;
}

// The folders of the tree an include names (its first one or two path parts), or none.
std::string folder_named(const std::string& target) {
    if (const Row* r = row_of(target)) return r->folder;
    return "";
}

std::vector<std::string> offences(const fs::path& root, std::vector<std::string>* outside_table) {
    std::vector<std::string> bad;
    for (const Include& inc : includes_of(root, outside_table)) {
        const Row* from = row_of(inc.file);
        const std::string to = folder_named(inc.target);
        if (to.empty() || to == from->folder || from->may_include.count("*") || from->may_include.count(to))
            continue;
        bad.push_back(inc.file + ":" + std::to_string(inc.line) + ": " + from->folder + "/ includes " + inc.target);
    }
    return bad;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace

TEST(Layering, EveryFolderIncludesOnlyItsOwnLayerAndTheLayersBelow) {
    const fs::path root(QUENVAR_SOURCE_DIR);
    ASSERT_TRUE(fs::is_directory(root / "core")) << "sources not found under " << root;
    std::vector<std::string> outside;
    const std::vector<std::string> bad = offences(root, &outside);
    EXPECT_TRUE(bad.empty()) << "includes of higher or unrelated folders; declare a hook in the lower folder "
                                "instead:\n"
                             << joined(bad);
    EXPECT_TRUE(outside.empty()) << "sources in folders the layering table does not name:\n" << joined(outside);
}

// A planted include of a folder above is found in every folder of a layer below the top, and an
// include of the folder's own layer or below is not.
TEST(Layering, APlantedUpwardIncludeIsFoundInAnyFolder) {
    const fs::path root = fs::temp_directory_path() / ("layering_plant_" + std::to_string(::getpid()));
    fs::remove_all(root);
    struct Case {
        const char* file;
        const char* include;
        bool offends;
    };
    const Case cases[] = {
        {"common/a.h", "core/cpu_state.h", true},
        {"core/a.cpp", "gte/gte.h", true},
        {"core/a.cpp", "common/mips.h", false},
        {"gpu/a.cpp", "host/osd.h", true},
        {"gpu/a.cpp", "gpu/widescreen/ws_engine.h", true},
        {"gpu/a.cpp", "cdrom/cdrom.h", false},
        {"gte/a.cpp", "runtime_code/code/tracking.h", true},
        {"spu/a.cpp", "savestate/snapshot/snapshot.h", true},
        {"sio/a.cpp", "debug/event_ring.h", true},
        {"cdrom/a.cpp", "mod_system/mod_runtime_disc.h", true},
        {"mdec/a.cpp", "runtime_code/interpreter/interpreter.h", true},
        {"mdec/a.cpp", "cdrom/cdrom.h", false},
        {"config/a.cpp", "host/paths.h", true},
        {"runtime_code/a.cpp", "netplay/session.h", true},
        {"savestate/a.cpp", "host/input/input_keymap.h", true},
        {"savestate/a.cpp", "render_gl/gl_renderer.h", false},
        {"render_gl/a.cpp", "debug/recorders/present_shot.h", true},
        {"gpu/widescreen/a.cpp", "host/osd.h", true},
        {"gpu/widescreen/a.cpp", "runtime_code/interpreter/sites.h", true},
        {"gpu/widescreen/a.cpp", "gte/gte.h", false},
        {"runtime_code/a.cpp", "gpu/widescreen/ws_runtime_hooks.h", false},
        {"host/input/a.cpp", "debug/server/debug_server.h", false},
        {"tools/codegen/a.cpp", "host/session/session.h", true},
        {"bios/a.c", "core/cpu_state.h", true},
        {"tests/host/a.cpp", "debug/server/debug_server.h", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
        fs::remove_all(root);
        fs::create_directories((root / c.file).parent_path());
        std::ofstream(root / c.file) << "// planted\n#include \"" << c.include << "\"\n";
        std::vector<std::string> outside;
        const std::vector<std::string> bad = offences(root, &outside);
        EXPECT_TRUE(outside.empty()) << joined(outside);
        EXPECT_EQ(bad.size(), c.offends ? 1u : 0u) << joined(bad);
    }
    // A source in a folder the table does not name is reported, not passed over.
    fs::remove_all(root);
    fs::create_directories(root / "newfolder");
    std::ofstream(root / "newfolder" / "a.cpp") << "#include \"host/osd.h\"\n";
    std::vector<std::string> outside;
    offences(root, &outside);
    EXPECT_EQ(outside, std::vector<std::string>{"newfolder/a.cpp"});
    fs::remove_all(root);
}

// Each runtime folder's CMakeLists.txt builds it against the include view of its row, so a wrong
// include fails to build as well as here.
TEST(Layering, EachFolderBuildsAgainstTheIncludeViewOfItsRow) {
    const fs::path root(QUENVAR_SOURCE_DIR);
    static const std::regex kCall(R"re(quenvar_folder\(([^)]*)\))re");
    for (const Row& r : table()) {
        if (!r.cmake_view) continue;
        SCOPED_TRACE(r.folder);
        std::ifstream in(root / r.folder / "CMakeLists.txt");
        ASSERT_TRUE(in) << "no CMakeLists.txt";
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(s, m, kCall)) << "no quenvar_folder() call";
        std::istringstream words(m[1].str());
        Folders named;
        bool in_list = false;
        for (std::string w; words >> w;) {
            if (w == "MAY_INCLUDE" || w == "EXCLUDE") {
                in_list = w == "MAY_INCLUDE";
                continue;
            }
            if (in_list) named.insert(w);
        }
        named.insert(r.folder);
        Folders expected = r.may_include;
        expected.insert(r.folder);
        EXPECT_EQ(named, expected);
    }
}
