// Structured code-site records of the game description, and their canonical orders.
// The overlay code-generation key sorts copies of these lists so that it does not depend on file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuenvarV4 {

inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;       // the three segment bits cleared
inline constexpr uint32_t kPhysicalWordMask = 0x1FFFFFFCu;   // and the two low bits too

struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
    bool operator==(const WidescreenMaskedRejectSite&) const = default;
};

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    bool operator==(const WidescreenSignedBoundSite&) const = default;
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t result = 0;  // 0 or 1
    bool operator==(const WidescreenCullKeepSite&) const = default;
};

struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t operand = 0;  // "rs" 0, "rt" 1
    int32_t half_extent = 0;
    bool operator==(const WidescreenCullScaleSite&) const = default;
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    bool operator==(const WidescreenAngleSite&) const = default;
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    uint8_t queue_guard = 0;
    bool operator==(const WidescreenAspectConeSite&) const = default;
};

struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
    bool operator==(const RecompilerPatch&) const = default;
};

// Sorts a list into its canonical order (ascending; see each record's key in site_records.cpp).
void sort_canonical(std::vector<WidescreenMaskedRejectSite>& list);
void sort_canonical(std::vector<WidescreenSignedBoundSite>& list);
void sort_canonical(std::vector<WidescreenCullKeepSite>& list);
void sort_canonical(std::vector<WidescreenCullScaleSite>& list);
void sort_canonical(std::vector<WidescreenAngleSite>& list);
void sort_canonical(std::vector<WidescreenAspectConeSite>& list);
void sort_canonical(std::vector<RecompilerPatch>& list);

}  // namespace QuenvarV4
