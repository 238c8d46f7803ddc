// Quality tiers: names, the GPU name table, classification with its caps, fingerprint, summary, pick.
#include "host/quality/quality_tiers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Rates a host from 0 to 3 by matching parts of its GPU and CPU names, and derives a fingerprint
// and a summary line from the same description. Classification lowers the names, tries the
// renderer name, then the PCI id if there is no renderer name, then the CPU name, and settles on
// medium when none of them answers. Few CPU threads or little memory then pull the result down to
// low. The name tests run in a fixed order and the first match wins, so moving one can change the
// tier of names that fit several.
const char* const kNames[] = {"low", "medium", "high", "ultra", "custom"};
const char* const kLabels[] = {"Low", "Medium", "High", "Ultra", "Custom"};

// Longer names are cut here before matching, so a word past this length has no effect on the tier.
constexpr size_t kLoweredMax = 159;
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kRamCapMb = 6144;
const char* const kDot = " \xC2\xB7 ";  // blank, middle dot, blank

bool has(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

template <size_t N>
bool has_any(const std::string& s, const char* const (&list)[N]) {
    for (const char* w : list)
        if (has(s, w)) return true;
    return false;
}

std::string lowered(const char* text) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i] && out.size() < kLoweredMax; ++i)
        out.push_back(char(std::tolower(static_cast<unsigned char>(text[i]))));
    return out;
}

// Rounds to the nearest whole GiB, so small differences in reported memory mostly vanish: 15900 MB
// gives (15900 + 512) / 1024 = 16, and so does 16384 MB.
uint64_t gib_rounded(uint64_t ram_mb) { return (ram_mb + 512) / 1024; }

}  // namespace

namespace psxq {

// Tries each "radeon" in turn, since the first may not be followed by a number. "radeon 780m"
// passes: after the blank come three digits and an m. "radeon rx 7600m" fails at the r. The tests
// stop at the first mismatch, so a short name is not read past its NUL.
bool amd_igpu_number(const char* lowered_name) {
    if (!lowered_name) return false;
    for (const char* p = std::strstr(lowered_name, "radeon"); p; p = std::strstr(p + 1, "radeon")) {
        const char* q = p + 6;
        if (std::strncmp(q, "(tm)", 4) == 0) q += 4;
        while (*q == ' ') ++q;
        if (q[0] >= '1' && q[0] <= '9' && std::isdigit(static_cast<unsigned char>(q[1])) &&
            std::isdigit(static_cast<unsigned char>(q[2])) && q[3] == 'm')
            return true;
    }
    return false;
}

// Expects lower-case text, as the patterns are lower case and compared exactly. The label may be
// null, and is left alone when the answer is -1.
int gpu_tier(const char* lowered_name, const char** label) {
    if (!lowered_name) return -1;
    const std::string n = lowered_name;
    auto answer = [&](const char* text, int tier) {
        if (label) *label = text;
        return tier;
    };
    if (const size_t at = n.find("apple m"); at != std::string::npos) {
        size_t i = at + 7;
        unsigned long chip = 0;
        const size_t digits_at = i;
        while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) chip = chip * 10 + unsigned(n[i++] - '0');
        // "apple m1" gives chip 1 and tier 0, while "apple m1 pro" and "apple m3" give tier 3.
        // Without a number, or with 0, the name goes on to the tests below.
        if (i > digits_at && chip != 0) {
            const std::string rest = n.substr(i);
            const bool big = has(rest, "max") || has(rest, "ultra") || has(rest, "pro") || chip >= 3;
            return answer("Apple silicon", big ? 3 : 0);
        }
    }
    static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swiftshader", "lavapipe",
                                            "basic render", "gdi generic", "software"};
    if (has_any(n, kSoftware)) return answer("software rendering", 0);
    // Must come before the AMD test: a name such as "amd custom gpu 0405" also contains "amd" and
    // would get tier 3 there.
    static const char* const kDeck[] = {"vangogh", "van gogh", "custom gpu 0405", "custom gpu 0932"};
    if (has_any(n, kDeck)) return answer("Steam Deck GPU", 0);
    // Stands before the NVIDIA test because "nvidia tegra" fits both and belongs here.
    static const char* const kMobile[] = {"mali", "adreno", "powervr", "videocore", "tegra"};
    if (has_any(n, kMobile)) return answer("mobile GPU", 0);
    static const char* const kNvidia[] = {"nvidia", "geforce", "quadro", "rtx"};
    if (has_any(n, kNvidia)) {
        // The blanks and digits matter: "geforce gt 1030" matches "gt " and "geforce mx150"
        // matches " mx", but "geforce gtx 1060" matches none of these and stays at tier 3.
        static const char* const kLowEnd[] = {" mx", "gt ", "gt1", "gt7", "gt6"};
        return answer("NVIDIA GPU", has_any(n, kLowEnd) ? 0 : 3);
    }
    if (has(n, "intel")) {
        // The word "arc" alone is not enough: "intel(r) arc(tm) a770 graphics" holds " a7" and
        // gets 3, whereas "intel(r) arc(tm) graphics" has no model number and falls to the
        // integrated answer.
        static const char* const kArc[] = {" a3", " a5", " a7", " b5", " b7"};
        if (has(n, "arc") && has_any(n, kArc)) return answer("Intel Arc GPU", 3);
        return answer("Intel integrated GPU", 0);
    }
    // The blank in "ati " keeps words such as "corporation" from matching.
    static const char* const kAmd[] = {"radeon", "amd", "ati "};
    if (has_any(n, kAmd)) {
        if (has(n, "8060s") || has(n, "8050s")) return answer("AMD Strix Halo", 3);
        // "vega" with "graphics" is taken as integrated, for example "radeon vega 8 graphics"; the
        // two numbers named here are let through to tier 3.
        if (has(n, "vega") && has(n, "graphics") && !has(n, "vega 56") && !has(n, "vega 64"))
            return answer("AMD integrated GPU", 0);
        static const char* const kIntegrated[] = {"radeon(tm) graphics", "radeon graphics", "r5 graphics", "r7 graphics"};
        if (has_any(n, kIntegrated) || amd_igpu_number(n.c_str())) return answer("AMD integrated GPU", 0);
        return answer("AMD Radeon GPU", 3);
    }
    return -1;
}

}  // namespace psxq

extern "C" {

// The unsigned parameter covers negative tiers too: -1 cast by a caller becomes a huge value and
// yields null.
const char* psx_quality_name(unsigned tier) { return tier <= 4 ? kNames[tier] : nullptr; }

const char* psx_quality_label(int tier) { return tier >= 0 && tier <= 4 ? kLabels[tier] : nullptr; }

int psx_quality_from_name(const char* text) {
    if (!text || !text[0]) return -1;
    for (int i = 0; i <= 4; ++i)
        if (strcasecmp(text, kNames[i]) == 0) return i;
    return -1;
}

int psx_quality_classify(const PsxHostInfo* host, char* reason, size_t reason_size) {
    const std::string gpu = lowered(host ? host->gpu_renderer : nullptr);
    const std::string cpu = lowered(host ? host->cpu_brand : nullptr);
    const char* label = "unknown GPU";
    int tier = -1;
    if ((host && host->steam_deck) || has(cpu, "custom apu 0405") || has(cpu, "custom apu 0932")) {
        label = "Steam Deck";
        tier = 0;
    } else {
        if (!gpu.empty()) tier = psxq::gpu_tier(gpu.c_str(), &label);
        unsigned vendor = 0, device = 0;
        // The PCI id counts only when there is no renderer name, and both hexadecimal halves must
        // parse.
        if (gpu.empty() && host && host->pci_id[0] && std::sscanf(host->pci_id, "%x:%x", &vendor, &device) == 2) {
            if (vendor == 0x8086) {
                // The shift accepts 0x5600 to 0x56FF and the mask accepts 0xE200 to 0xE20F; 0x56A0
                // >> 8 is 0x56, for instance.
                const bool arc = (device >> 8) == 0x56 || (device & 0xFFF0) == 0xE200;
                label = arc ? "Intel Arc GPU (PCI id)" : "Intel integrated GPU (PCI id)";
                tier = arc ? 3 : 0;
            } else if (vendor == 0x10DE) {
                label = "NVIDIA GPU (PCI id)";
                tier = 3;
            } else if (vendor == 0x1002 && (device == 0x1435 || device == 0x163F)) {
                label = "Steam Deck GPU (PCI id)";
                tier = 0;
            }
        }
        if (tier < 0) tier = psxq::gpu_tier(cpu.c_str(), &label);
        if (tier < 0) {
            label = "unknown GPU";
            tier = 1;
        }
    }
    // A cap is named only if it lowered the tier, and the first one keeps its name. Tier 3 with 4
    // threads and 4096 MB reports the threads, because the tier is already 0 when memory is
    // tested. Unknown threads (0 or less) and unknown memory (0) cap nothing.
    const char* cap = nullptr;
    if (host) {
        if (host->cpu_threads >= 1 && host->cpu_threads <= 3) {
            if (tier > 0) cap = "fewer than 4 CPU threads";
            tier = 0;
        } else if (host->cpu_threads == 4) {
            if (tier > 0) cap = "4 CPU threads";
            tier = 0;
        }
        if (host->ram_mb != 0 && host->ram_mb < kRamCapMb) {
            if (tier > 0) cap = "under 6 GB of memory";
            tier = 0;
        }
    }
    if (reason && reason_size > 0) {
        if (cap)
            std::snprintf(reason, reason_size, "%s, capped by %s: %s", label, cap, kLabels[tier]);
        else
            std::snprintf(reason, reason_size, "%s: %s", label, kLabels[tier]);
    }
    return tier;
}

// A 64-bit FNV-1a hash over the fields below. Changing their order, format or separators gives the
// same host another fingerprint, so values kept from earlier runs would no longer match.
void psx_quality_fingerprint(const PsxHostInfo* host, char* out) {
    if (!out) return;
    static const PsxHostInfo kEmpty{};
    if (!host) host = &kEmpty;
    uint64_t h = kFnvBasis;
    auto mix = [&h](const char* text) {
        for (const char* p = text; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * kFnvPrime;
    };
    mix(host->cpu_brand);
    // Marks the end of a field, so that "ab" followed by "c" does not hash like "a" followed by
    // "bc".
    h ^= 0xFF;
    // The PCI id stands in when there is no renderer name, so the same machine hashes differently
    // with and without one.
    mix(host->gpu_renderer[0] ? host->gpu_renderer : host->pci_id);
    char tail[64];
    std::snprintf(tail, sizeof tail, "%d/%llu/%d", host->cpu_threads, (unsigned long long)gib_rounded(host->ram_mb),
                  host->steam_deck);
    h ^= 0xFF;
    mix(tail);
    h ^= 0xFF;
    std::snprintf(out, kQualityFingerprintSize, "%016llx", (unsigned long long)h);
}

void psx_quality_summary(const PsxHostInfo* host, char* out, size_t size) {
    if (!out || size == 0) return;
    static const PsxHostInfo kEmpty{};
    if (!host) host = &kEmpty;
    const std::string prefix = host->steam_deck ? std::string("Steam Deck") + kDot : std::string();
    char memory[48] = "";
    if (host->ram_mb != 0)
        std::snprintf(memory, sizeof memory, "%s%llu GB", kDot, (unsigned long long)gib_rounded(host->ram_mb));
    const char* cpu = host->cpu_brand[0] ? host->cpu_brand : "Unknown CPU";
    // Where the renderer and the CPU brand are the same text, as on a chip that names both alike,
    // it is printed once.
    if (host->gpu_renderer[0] && std::strcmp(host->gpu_renderer, host->cpu_brand) != 0)
        std::snprintf(out, size, "%s%s%s%s%s%d threads%s", prefix.c_str(), host->gpu_renderer, kDot, cpu, kDot,
                      host->cpu_threads, memory);
    else
        std::snprintf(out, size, "%s%s%s%d threads%s", prefix.c_str(), host->cpu_brand, kDot, host->cpu_threads, memory);
}

// Only bits 0 to 3 of the mask count, and wanted is first brought into 0..3. With tiers 0 and 3
// offered (mask 9), wanted 2 tries 1, then takes 0. With 2 and 3 offered (mask 12), wanted 1 finds
// nothing cheaper and goes up to 2.
int psx_quality_pick_offered(int wanted, unsigned offered) {
    if ((offered & 0xFu) == 0) return -1;
    const int t = wanted < 0 ? 0 : wanted > 3 ? 3 : wanted;
    auto on = [offered](int tier) { return (offered >> tier) & 1u; };
    if (on(t)) return t;
    if (wanted > 0)
        for (int d = t - 1; d >= 0; --d)
            if (on(d)) return d;
    for (int u = t + 1; u <= 3; ++u)
        if (on(u)) return u;
    return -1;
}

}  // extern "C"
