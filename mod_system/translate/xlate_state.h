// The text translator's state, shared by its files: the tables read from the translation files,
// the capture inventory, the pending work and the counters. One mutex guards the tables; the gates
// read on every dispatch or upload are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hooks/mod_hooks.h"

namespace QuenvarV4::xlate {

enum Term : uint8_t { kTermNone = 0, kTermNul = 1, kTermFfff = 2 };

struct TableEntry {
    std::string text;
    uint8_t term = kTermNul;
};

struct MsgInplace {
    uint32_t ram_addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    uint8_t term = kTermNul;
    bool patched = false;
};

struct GlyphLabel {
    uint32_t addr = 0;
    uint32_t width = 0;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};

struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src;
    std::vector<uint16_t> en;
    uint64_t applied = 0;
};

struct NulSep {
    uint32_t addr = 0;
    bool done = false;
};

struct CapturedMessage {
    uint64_t hash = 0;
    uint8_t bytes[96] = {};
    uint8_t byte_count = 0;
    uint16_t len = 0;
    uint32_t addr = 0, pc = 0, ra = 0;
    uint64_t frame = 0;
    uint64_t count = 0;
    uint8_t term = kTermNul;
    bool xl = false;
};

inline constexpr size_t kMaxCaptured = 60000;

struct State {
    std::mutex mtx;
    std::string lang = "en";
    std::filesystem::path dir;
    std::unordered_map<uint64_t, TableEntry> table;
    std::unordered_map<uint64_t, CapturedMessage> inv;
    std::vector<MsgInplace> msg_inplace;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<NulSep> msg_seps;
    std::atomic<int32_t> glyph_pending{0}, msg_inplace_pending{0}, msg_sep_pending{0}, vram_patch_n{0};
    std::atomic<bool> capture_on{false}, apply_armed{false};
    std::atomic<uint64_t> calls{0}, hits{0};
    // One bit per pair of leading bytes of the table's messages: a text whose first two bytes have
    // no bit cannot be in the table, so the dispatch skips scanning it.
    std::atomic<uint64_t> lead_pairs[65536 / 64] = {};
    std::atomic<uint32_t> scratch_ring[32] = {};
    std::atomic<uint32_t> scratch_pos{0};
};

State& state();
// The dispatch hook's bit (core/hooks/mod_hooks.h): on while messages are captured or a table is armed.
// Whoever writes either gate calls it.
inline void refresh_dispatch_work(const State& s) {
    psx_mod_dispatch_work_set(PSX_MOD_DISPATCH_XLATE, s.capture_on.load(std::memory_order_relaxed) ||
                                                          s.apply_armed.load(std::memory_order_relaxed));
}

uint64_t message_hash(const uint8_t* bytes, size_t n);
std::vector<uint8_t> hex_to_bytes(const std::string& text);
std::vector<uint16_t> hex_to_halfwords(const std::string& text);
// Rebuilds every table from the translation folder; the caller holds the mutex.
void load_tables_locked();
// Applies the patches lying inside the rectangle (every patch when forced) whose source pixels VRAM
// holds; the caller holds the mutex.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);
// Turns the separators named by the tables into terminators; the caller holds the mutex.
void msg_seps_patch_locked(State& s);

}  // namespace QuenvarV4::xlate
