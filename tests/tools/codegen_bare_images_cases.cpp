// Our own images translated without their symbol lists: discovery alone must find every function the
// symbol list names (the ELF tells functions from data objects that share the text section).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "tools/codegen/discover.h"
#include "tools/codegen/image.h"

using namespace QuenvarV4::codegen;

namespace {

// name -> type ("FUNC", "OBJECT", "NOTYPE") of every symbol in the ELF.
std::map<std::string, std::string> elf_symbol_types(const std::string& elf) {
    std::map<std::string, std::string> out;
    const std::string cmd = std::string(QUENVAR_MIPS_READELF) + " -sW '" + elf + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream ls(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (ls >> num >> value >> size >> type >> bind >> vis >> ndx >> name) out[name] = type;
    }
    pclose(p);
    return out;
}

struct Listed {
    uint32_t addr;
    std::string name;
    std::string type;
};

// Code symbols of the nm list: text symbols that are no data object and no linker marker.
std::vector<Listed> listed_code(const std::string& sym_path, const std::string& elf) {
    const auto types = elf_symbol_types(elf);
    std::vector<uint8_t> bytes;
    std::string err;
    EXPECT_TRUE(read_file(sym_path, bytes, err)) << err;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<Listed> out;
    std::string addr, t, name;
    while (in >> addr >> t >> name) {
        if (t != "T" && t != "t") continue;
        if (name.rfind("__", 0) == 0) continue;
        auto it = types.find(name);
        if (it == types.end() || it->second == "OBJECT") continue;
        out.push_back({uint32_t(std::stoull(addr, nullptr, 16)), name, it->second});
    }
    return out;
}

struct Case {
    const char* label;
    const char* image;
    const char* symbols;
    bool rom;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class BareImages : public ::testing::TestWithParam<Case> {};

TEST_P(BareImages, DiscoveryFindsEveryListedFunction) {
    const Case& c = GetParam();
    std::string err;
    auto img = c.rom ? load_rom(c.image, "", err) : load_exe(c.image, err);
    ASSERT_TRUE(img) << err;
    std::string elf = c.symbols;
    elf.replace(elf.size() - 4, 4, ".elf");
    const auto listed = listed_code(c.symbols, elf);
    ASSERT_FALSE(listed.empty()) << c.symbols;
    const Program prog = discover(*img, {});
    std::set<uint32_t> covered;
    for (const auto& [e, f] : prog.functions) covered.insert(f.insns.begin(), f.insns.end());
    std::string missing;
    for (const Listed& s : listed) {
        const uint32_t a = img->canon(s.addr);
        // Functions are entries; a plain label in hand-written code may also sit inside one.
        const bool found = prog.functions.count(a) || (s.type == "NOTYPE" && covered.count(a));
        if (!found) missing += fmt::format("  {:08X} {} ({})\n", a, s.name, s.type);
    }
    EXPECT_TRUE(missing.empty()) << c.label << ": listed but not found without symbols:\n" << missing;
}

INSTANTIATE_TEST_SUITE_P(OurImages, BareImages,
                         ::testing::Values(Case{"bios", QUENVAR_BIOS_ROM_PATH, QUENVAR_BIOS_SYMBOLS_PATH, true},
                                           Case{"c_cases", C_CASES_EXE_PATH, C_CASES_SYMBOLS_PATH, false},
                                           Case{"discover_cases", DISCOVER_CASES_EXE_PATH,
                                                DISCOVER_CASES_SYMBOLS_PATH, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
