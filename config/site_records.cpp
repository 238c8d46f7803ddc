#include "config/site_records.h"

#include <algorithm>
#include <tuple>

namespace QuenvarV4 {

// Only the masked-reject and patch keys mask the address; the other lists compare full addresses.

void sort_canonical(std::vector<WidescreenMaskedRejectSite>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return (a.address & kPhysicalMask) < (b.address & kPhysicalMask);
    });
}

void sort_canonical(std::vector<WidescreenSignedBoundSite>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
    });
}

void sort_canonical(std::vector<WidescreenCullKeepSite>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::tie(a.address, a.expected, a.result) < std::tie(b.address, b.expected, b.result);
    });
}

void sort_canonical(std::vector<WidescreenCullScaleSite>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
}

void sort_canonical(std::vector<WidescreenAngleSite>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
    });
}

void sort_canonical(std::vector<WidescreenAspectConeSite>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
    });
}

void sort_canonical(std::vector<RecompilerPatch>& list) {
    std::stable_sort(list.begin(), list.end(), [](const RecompilerPatch& a, const RecompilerPatch& b) {
        uint32_t ma = a.address & kPhysicalMask, mb = b.address & kPhysicalMask;
        return std::tie(ma, a.expected, a.replacement) < std::tie(mb, b.expected, b.replacement);
    });
}

}  // namespace QuenvarV4
