// The session front's state, shared by the files that open sessions, feed VRAM events, acquire draws
// and compose images. One session at a time; no locks: the renderer serialises its callers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hd_textures/duck_pack/duck_texture_pack.h"
#include "hd_textures/session/hd_session.h"
#include "hd_textures/hd_texture_pack.h"

namespace hd_session {

constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
constexpr size_t kVramWords = size_t(kVramWidth) * kVramHeight;
constexpr size_t kBeetleRectLimit = 256;
constexpr uint64_t kBeetleRectPixelLimit = 524288;
constexpr size_t kCompositionLimit = 256;
constexpr uint64_t kCompositionByteLimit = 64u << 20;
constexpr uint32_t kCompositionMaxSide = 8192;
constexpr size_t kScratch = 256;

struct BeetleRect {
    uint16_t x, y, w, h;
};

struct Composition {
    std::vector<uint64_t> signature;
    std::vector<uint8_t> pixels;  // RGBA8
    uint32_t width = 0, height = 0;
    uint64_t key = 0;
    uint64_t last_use = 0;
    uint64_t part_mask = 0;
};
using CompositionRef = std::shared_ptr<Composition>;

struct Session {
    std::string path;
    HdTexturePack* beetle_pack = nullptr;
    DuckTexturePack* duck_pack = nullptr;
    bool replace = false;
    bool dump = false;
    bool dump_failed = false;
    bool copy_pending = false;
    std::vector<CompositionRef> compositions;
    uint64_t composition_bytes = 0;
    uint64_t composition_clock = 0;
    std::string last_error;
    std::deque<std::string> diagnostics;
    std::vector<BeetleRect> beetle_rects;
    GpuHdTextureDiag counters{};

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        hd_texture_pack_destroy(beetle_pack);
        duck_texture_pack_destroy(duck_pack);
    }
};

struct State {
    std::unique_ptr<Session> session;
    uint64_t generation = 1;
    uint16_t* native_vram = nullptr;
    bool dumps_suppressed = false;
};
State& state();

// GL replacement cache cleared, compositions dropped, both packs' tracking reset.
void tracking_reset(Session& session);

// What keeps an image's pixels alive; at most one of the three is in use.
struct Lease {
    HdTexturePixels beetle{};
    DuckTexturePixels duck{};
    CompositionRef composition;
};
void release_lease(Lease* lease);

// Composition of several replacements over the game's own texels (hd_composition.cpp).
struct DecodedParts {
    DuckTexturePixels parts[kDuckTextureMaxMatches] = {};
    DecodedParts() = default;
    DecodedParts(const DecodedParts&) = delete;
    DecodedParts& operator=(const DecodedParts&) = delete;
    ~DecodedParts() {
        for (DuckTexturePixels& p : parts) duck_texture_pixels_release(&p);
    }
};
std::vector<uint64_t> composition_signature(const HdTextureDrawQuery& query, const DuckTextureMatch* matches,
                                            size_t count, int linear_filter, uint16_t palette[256]);
CompositionRef find_composition(Session& session, const std::vector<uint64_t>& signature, uint64_t mask);
CompositionRef compose(Session& session, const HdTextureDrawQuery& query, const DuckTextureMatch* matches,
                       const DecodedParts& parts, size_t count, std::vector<uint64_t>&& signature,
                       const uint16_t* palette, int linear_filter);

}  // namespace hd_session
