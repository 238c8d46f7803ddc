// Quality tiers and host classification: the tier names, a description of the host (CPU, memory,
// GPU), the recommended tier with a readable reason, a short fingerprint that notices new hardware,
// and the nearest tier a game offers. Everything but the two probes is plain computation.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { PSX_QUALITY_LOW = 0, PSX_QUALITY_MEDIUM, PSX_QUALITY_HIGH, PSX_QUALITY_ULTRA, PSX_QUALITY_CUSTOM };

inline constexpr size_t kHostCpuBrandSize = 128;
inline constexpr size_t kHostGpuRendererSize = 128;
inline constexpr size_t kHostPciIdSize = 32;
inline constexpr size_t kQualityFingerprintSize = 17;  // 16 hex digits and the NUL

struct PsxHostInfo {
    char cpu_brand[kHostCpuBrandSize];
    char gpu_renderer[kHostGpuRendererSize];
    char pci_id[kHostPciIdSize];  // "vendor:device" in hexadecimal, empty when unknown
    int32_t cpu_threads;          // <= 0 unknown
    uint64_t ram_mb;              // 0 unknown
    int32_t steam_deck;
};

// "low" .. "custom" for 0..4, null otherwise.
const char* psx_quality_name(unsigned tier);
// The tier named by text ignoring case, -1 for null, empty or unknown.
int psx_quality_from_name(const char* text);
// The display label of tiers 0..4 ("Low" .. "Custom"), null otherwise.
const char* psx_quality_label(int tier);

// Zeroes out, then fills CPU brand, thread count, memory and the Steam Deck flag from the system.
void psx_quality_probe_host(PsxHostInfo* out);
// Reads GL_RENDERER through a hidden 1x1 window; dst is emptied first. False without a name.
bool psx_quality_probe_gl_renderer(char* dst, size_t cap);
// The decision's probe callback: non-zero on success.
int quality_gl_probe(char* dst, size_t cap);

// Recommended tier 0..3; a one-line reason when reason and reason_size are given.
int psx_quality_classify(const PsxHostInfo* host, char* reason, size_t reason_size);
// 16 lowercase hex digits and a NUL into out (at least kQualityFingerprintSize bytes).
void psx_quality_fingerprint(const PsxHostInfo* host, char* out);
// One-line description of the host.
void psx_quality_summary(const PsxHostInfo* host, char* out, size_t size);
// The offered tier nearest to wanted (wanted, then cheaper, then dearer), -1 when none is offered.
int psx_quality_pick_offered(int wanted, unsigned offered);

}  // extern "C"

namespace psxq {

// Tier 0..3 of a lower-case GPU (or CPU) name with its label, or -1 (label untouched).
int gpu_tier(const char* lowered_name, const char** label);
// True when the lower-case name holds an AMD integrated-GPU model number ("radeon 780m").
bool amd_igpu_number(const char* lowered_name);

}  // namespace psxq
