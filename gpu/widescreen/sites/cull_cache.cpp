// Automatic cull detection as the interpreter meets it: an SLTI/SLTIU against the screen width or a
// BLTZ with no listed site is widened when the code around it tests both screen edges. The scan of
// the code window is cached per instruction address; an entry holds while the code generation and the
// instruction word in RAM are what they were when it was made.
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_runtime_hooks.h"

namespace {

constexpr int kEntries = 8192;
constexpr uint32_t kWindowBytes = 512;  // words on each side of the site
constexpr int kWindowWords = int(2 * kWindowBytes / 4) + 2;

struct Entry {
    uint32_t address, gen, word;
    uint8_t result;
};

struct SiteCache {
    Entry entry[kEntries];
    uint32_t words[kWindowWords];
};

SiteCache s_bltz{}, s_cull{};

// The site's physical address in RAM (mirrors folded), or false outside RAM.
bool ram_address(uint32_t pc, uint32_t* p) {
    uint32_t a = pc & 0x1FFFFFFCu;
    if (a >= 0x800000u || !g_psx_ram) return false;
    a &= g_psx_ram_mask;
    const uint32_t size = g_psx_ram_size ? g_psx_ram_size : 0x200000u;
    if (a + 4 > size) return false;
    *p = a;
    return true;
}

uint32_t ram_word(uint32_t p) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + p, 4);
    return w;
}

template <typename Scan>
int cached(SiteCache& c, uint32_t pc, Scan scan) {
    uint32_t p = 0;
    if (!ram_address(pc, &p)) return 0;
    const uint32_t word = ram_word(p);
    Entry& e = c.entry[(p >> 2) & (kEntries - 1)];
    if (e.address == p && e.gen == ws_hook_code_generation() && e.word == word) return e.result;
    const uint32_t size = g_psx_ram_size ? g_psx_ram_size : 0x200000u;
    const uint32_t lo = p >= kWindowBytes ? p - kWindowBytes : 0;
    const uint32_t hi = p + kWindowBytes < size ? p + kWindowBytes : size;
    const int count = int((hi - lo) / 4);
    std::memcpy(c.words, g_psx_ram + lo, size_t(count) * 4);
    e = Entry{p, ws_hook_code_generation(), word, uint8_t(scan(c.words, count, int((p - lo) / 4)) ? 1 : 0)};
    return e.result;
}

}  // namespace

extern "C" {

int ws_cull_bltz_site(uint32_t pc) {
    return cached(s_bltz, pc, [](const uint32_t* w, int n, int i) {
        return psx_ws_func_has_screen_cull(w, n) && psx_ws_cull_bltz_at(w, n, i);
    });
}

int ws_cull_site(uint32_t pc) {
    return cached(s_cull, pc, [](const uint32_t* w, int n, int) { return psx_ws_func_has_screen_cull(w, n) != 0; });
}

}  // extern "C"

namespace ws {

void cull_site_cache_clear() {
    std::memset(s_bltz.entry, 0, sizeof s_bltz.entry);
    std::memset(s_cull.entry, 0, sizeof s_cull.entry);
}

}  // namespace ws
