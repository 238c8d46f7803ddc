// Shared pieces of the replacements-folder pack tests: names, opening a pack, reading its state.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "hd_textures/duck_pack/internal.h"
#include "hd_textures/duck_pack/duck_texture_pack.h"
#include "pack_tree.h"

namespace duck_fixture {

// A C16 upload name of the given hash, w x h words, used whole.
inline std::string c16_upload(uint64_t hash, unsigned w = 64, unsigned h = 32, const char* ext = ".png") {
    char name[160];
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-%ux%u-0-0-%ux%u%s", hash, w, h, w, h, ext);
    return name;
}

struct Opened {
    DuckTexturePack* pack = nullptr;
    int rc = 0;
    std::string error;
    Opened() = default;
    explicit Opened(const std::string& root) { open(root); }
    ~Opened() { duck_texture_pack_destroy(pack); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    void open(const std::string& root) {
        duck_texture_pack_destroy(pack);
        pack = nullptr;
        char buf[512] = "stale";
        rc = duck_texture_pack_create(root.c_str(), &pack, buf, sizeof buf);
        error = rc ? "" : buf;
    }
    DuckTexturePack& operator*() const { return *pack; }
    DuckTexturePack* operator->() const { return pack; }
};

// The notes as a list.
inline std::vector<std::string> notes_of(const DuckTexturePack& pack) {
    std::vector<std::string> out;
    size_t start = 0;
    if (pack.notes.empty()) return out;
    for (size_t at; (at = pack.notes.find("; ", start)) != std::string::npos; start = at + 2)
        out.push_back(pack.notes.substr(start, at - start));
    out.push_back(pack.notes.substr(start));
    return out;
}

}  // namespace duck_fixture
