// Quality tiers: the GPU name table, classification with its caps and reasons, the fingerprint, the
// summary line and the pick among offered presets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/quality/quality_tiers.h"

namespace {

// Hosts are built by hand and passed through each stage of the classification: name parsing, the
// GPU table, the caps for memory and threads, the fingerprint, the summary and the pick among
// offered presets. The GPU table works on lower-case names and reports a tier with a label, which
// the classifier turns into its reason text. When the renderer name is empty, the CPU brand, the
// Steam Deck flag or the PCI id can stand in for it. Only the last test reads the real machine, so
// it checks ranges and not values.
PsxHostInfo host_of(const char* cpu, const char* gpu, int threads, uint64_t ram_mb, int deck = 0,
                    const char* pci = "") {
    PsxHostInfo h{};
    std::snprintf(h.cpu_brand, sizeof h.cpu_brand, "%s", cpu);
    std::snprintf(h.gpu_renderer, sizeof h.gpu_renderer, "%s", gpu);
    std::snprintf(h.pci_id, sizeof h.pci_id, "%s", pci);
    h.cpu_threads = threads;
    h.ram_mb = ram_mb;
    h.steam_deck = deck;
    return h;
}

// The cast matters: passing a negative char to tolower is undefined behaviour.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(QualityTiers, NamesRoundTripIgnoringCase) {
    EXPECT_STREQ(psx_quality_name(0), "low");
    EXPECT_STREQ(psx_quality_name(4), "custom");
    // Names exist for 0 to 4; beyond that the result is a null pointer, not an empty string.
    EXPECT_EQ(psx_quality_name(5), nullptr);
    EXPECT_EQ(psx_quality_from_name("ULTRA"), 3);
    EXPECT_EQ(psx_quality_from_name("MeDiUm"), 1);
    EXPECT_EQ(psx_quality_from_name("custom"), 4);
    // Empty, null and unknown names give the same -1, so a caller needs one check.
    EXPECT_EQ(psx_quality_from_name(""), -1);
    EXPECT_EQ(psx_quality_from_name(nullptr), -1);
    EXPECT_EQ(psx_quality_from_name("epic"), -1);
}

TEST(QualityTiers, GpuNameTable) {
    struct Case {
        const char* name;
        int tier;
        const char* label;
    };
    // Many names hold several telling words, so the order of the table's rules matters. "Radeon RX
    // Vega 64" is a dedicated card at 3 while "Radeon Vega 8" is integrated at 0, and the vangogh
    // name mentions LLVM but must not count as software rendering.
    const Case cases[] = {
        {"Apple M1", 0, "Apple silicon"},
        {"Apple M1 Pro", 3, "Apple silicon"},
        {"Apple M3", 3, "Apple silicon"},
        {"Apple M2 Max", 3, "Apple silicon"},
        {"Apple M0 software", 0, "software rendering"},  // chip 0 is no chip: on to the other rows
        {"Apple Metal software", 0, "software rendering"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, "software rendering"},
        {"softpipe", 0, "software rendering"},
        {"Microsoft Basic Render Driver", 0, "software rendering"},
        {"AMD Custom GPU 0405 (vangogh, LLVM 15.0.7, DRM 3.49)", 0, "Steam Deck GPU"},
        {"Mali-G78", 0, "mobile GPU"},
        {"NVIDIA GeForce GTX 1650", 3, "NVIDIA GPU"},
        {"NVIDIA GeForce RTX 4090/PCIe/SSE2", 3, "NVIDIA GPU"},
        {"NVIDIA GeForce GT 1030", 0, "NVIDIA GPU"},
        {"NVIDIA GeForce MX450", 0, "NVIDIA GPU"},
        {"Intel(R) Arc(TM) A770 Graphics", 3, "Intel Arc GPU"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0, "Intel integrated GPU"},
        {"AMD Radeon 8060S", 3, "AMD Strix Halo"},
        {"AMD Radeon RX 6800", 3, "AMD Radeon GPU"},
        {"AMD Radeon(TM) Graphics", 0, "AMD integrated GPU"},
        {"AMD Radeon 780M", 0, "AMD integrated GPU"},
        {"AMD Radeon(TM) 890M", 0, "AMD integrated GPU"},
        {"AMD Radeon Vega 8 Graphics", 0, "AMD integrated GPU"},
        {"Radeon RX Vega 64", 3, "AMD Radeon GPU"},
        {"AMD Radeon R7 Graphics", 0, "AMD integrated GPU"},
    };
    for (const Case& c : cases) {
        // The label is reset for each row, so a match that forgets to set it fails instead of
        // passing on the previous row's text.
        const char* label = "untouched";
        const std::string lowered = lower(c.name);
        EXPECT_EQ(psxq::gpu_tier(lowered.c_str(), &label), c.tier) << c.name;
        EXPECT_STREQ(label, c.label) << c.name;
    }
    // Without a match the label is not written. A caller must check for -1 or initialise the label
    // before using it.
    const char* label = "untouched";
    EXPECT_EQ(psxq::gpu_tier("virgl renderer", &label), -1);
    EXPECT_STREQ(label, "untouched");
}

TEST(QualityTiers, AmdIntegratedModelNumbers) {
    // A match is "radeon", then exactly three digits and an "m"; a "(tm)" in between is skipped.
    EXPECT_TRUE(psxq::amd_igpu_number("amd radeon 780m"));
    EXPECT_TRUE(psxq::amd_igpu_number("radeon(tm) 890m graphics"));
    EXPECT_TRUE(psxq::amd_igpu_number("amd radeon rx 7600, radeon 680m"));  // a later occurrence counts
    // Rejected in turn: a leading zero, four digits as on mobile RX cards, and only two digits.
    EXPECT_FALSE(psxq::amd_igpu_number("radeon 080m"));
    EXPECT_FALSE(psxq::amd_igpu_number("radeon rx 6800m"));
    EXPECT_FALSE(psxq::amd_igpu_number("radeon 78m"));
}

TEST(QualityTiers, ClassificationCapsAndReasons) {
    struct Case {
        PsxHostInfo host;
        int tier;
        const char* reason;
    };
    // Caps only lower a tier, and the reason names a cap only if it changed the result: llvmpipe
    // with 2 threads and 2048 MB is already Low, so no cap is mentioned. The memory limit is 6 *
    // 1024 = 6144 MB, hence 6143 is capped and 6144 is not. If both caps apply, as with 2 threads
    // and 4096 MB, the thread cap is the one reported. Zero threads or memory means unknown and
    // caps nothing.
    const Case cases[] = {
        {host_of("AMD Ryzen 9", "NVIDIA GeForce RTX 3080", 16, 32768), 3, "NVIDIA GPU: Ultra"},
        {host_of("Apple M2 Max", "", 12, 32768), 3, "Apple silicon: Ultra"},
        {host_of("Apple M1 Pro", "Apple M1 Pro", 8, 4096), 0, "Apple silicon, capped by under 6 GB of memory: Low"},
        {host_of("Some CPU", "", 8, 16384), 1, "unknown GPU: Medium"},
        {host_of("Some CPU", "", 4, 16384), 0, "unknown GPU, capped by 4 CPU threads: Low"},
        {host_of("Some CPU", "", 2, 4096), 0, "unknown GPU, capped by fewer than 4 CPU threads: Low"},
        {host_of("Some CPU", "llvmpipe (LLVM 15)", 2, 2048), 0, "software rendering: Low"},
        {host_of("Some CPU", "NVIDIA GeForce RTX 3080", 8, 6143), 0,
         "NVIDIA GPU, capped by under 6 GB of memory: Low"},
        {host_of("Some CPU", "NVIDIA GeForce RTX 3080", 8, 6144), 3, "NVIDIA GPU: Ultra"},
        {host_of("Some CPU", "NVIDIA GeForce RTX 3080", 0, 0), 3, "NVIDIA GPU: Ultra"},  // unknown caps nothing
        {host_of("AMD Custom APU 0405", "", 8, 16384), 0, "Steam Deck: Low"},
        {host_of("x", "", 8, 16384, 1), 0, "Steam Deck: Low"},
        {host_of("x", "", 8, 16384, 0, "8086:56a0"), 3, "Intel Arc GPU (PCI id): Ultra"},
        {host_of("x", "", 8, 16384, 0, "8086:e20b"), 3, "Intel Arc GPU (PCI id): Ultra"},
        {host_of("x", "", 8, 16384, 0, "8086:9a49"), 0, "Intel integrated GPU (PCI id): Low"},
        {host_of("x", "", 8, 16384, 0, "10de:2484"), 3, "NVIDIA GPU (PCI id): Ultra"},
        {host_of("x", "", 8, 16384, 0, "1002:163f"), 0, "Steam Deck GPU (PCI id): Low"},
        {host_of("x", "", 8, 16384, 0, "1002:73bf"), 1, "unknown GPU: Medium"},
        {host_of("x", "", 8, 16384, 0, "garbage"), 1, "unknown GPU: Medium"},
    };
    for (const Case& c : cases) {
        char reason[192];
        EXPECT_EQ(psx_quality_classify(&c.host, reason, sizeof reason), c.tier) << c.host.gpu_renderer;
        EXPECT_STREQ(reason, c.reason) << c.host.cpu_brand << " / " << c.host.gpu_renderer;
    }
    // A null host counts as an unknown GPU at Medium, and the reason buffer may be null when its
    // size is 0.
    EXPECT_EQ(psx_quality_classify(nullptr, nullptr, 0), 1);
    // Eight bytes hold seven characters and the terminator: the reason is cut to "NVIDIA " while
    // the tier is unaffected.
    char tiny[8];
    const PsxHostInfo h = host_of("x", "NVIDIA GeForce RTX 3080", 8, 16384);
    EXPECT_EQ(psx_quality_classify(&h, tiny, sizeof tiny), 3);
    EXPECT_STREQ(tiny, "NVIDIA ");
}

TEST(QualityTiers, FingerprintMatchesAnIndependentHashAndNoticesEachField) {
    // Reference values from a separate FNV-1a computation of the three fields.
    PsxHostInfo a = host_of("AMD Ryzen 7 5800X 8-Core Processor", "NVIDIA GeForce RTX 3070/PCIe/SSE2", 12, 16384);
    char fp[kQualityFingerprintSize];
    psx_quality_fingerprint(&a, fp);
    EXPECT_STREQ(fp, "2f8f27ba3950a692");
    // The second reference value covers an empty renderer and the Steam Deck flag.
    PsxHostInfo b = host_of("Intel(R) Core(TM) i5", "", 4, 8000, 1);
    psx_quality_fingerprint(&b, fp);
    EXPECT_STREQ(fp, "8b2a9b6e61c88287");

    auto print = [](const PsxHostInfo& h) {
        char out[kQualityFingerprintSize];
        psx_quality_fingerprint(&h, out);
        return std::string(out);
    };
    const std::string base = print(a);
    PsxHostInfo rounded = a;
    // Memory is rounded to the nearest GiB: (16895 + 512) / 1024 is 16 and (16896 + 512) / 1024 is
    // 17. Small shifts in the reported size therefore do not look like new hardware.
    rounded.ram_mb = 16895;  // still 16 GiB
    EXPECT_EQ(print(rounded), base);
    rounded.ram_mb = 16896;  // 17 GiB
    EXPECT_NE(print(rounded), base);
    PsxHostInfo c = a;
    c.cpu_threads = 16;
    EXPECT_NE(print(c), base);
    // Going back to a before each change leaves one field different at a time, so each check
    // proves that this field is hashed.
    c = a;
    c.steam_deck = 1;
    EXPECT_NE(print(c), base);
    c = a;
    c.gpu_renderer[0] = 'X';
    EXPECT_NE(print(c), base);
    // Without a renderer name the PCI identity stands in.
    PsxHostInfo p = host_of("cpu", "", 8, 8192, 0, "10de:2484");
    // The same text given as renderer name yields the same hash, so the PCI id is hashed in that
    // field's place with no marker of its origin.
    PsxHostInfo q = host_of("cpu", "10de:2484", 8, 8192);
    EXPECT_EQ(print(p), print(q));
}

TEST(QualityTiers, SummaryLine) {
    char out[256];
    PsxHostInfo h = host_of("AMD Ryzen 5", "NVIDIA GeForce GTX 1650", 12, 16384);
    psx_quality_summary(&h, out, sizeof out);
    // The escapes are the UTF-8 bytes of a middle dot. The space after \xB7 also ends the escape,
    // which would otherwise swallow a following hex digit.
    EXPECT_STREQ(out, "NVIDIA GeForce GTX 1650 \xC2\xB7 AMD Ryzen 5 \xC2\xB7 12 threads \xC2\xB7 16 GB");
    // The Deck flag replaces the GPU name, and a memory size of 0 is left out instead of printed
    // as "0 GB".
    h = host_of("Apple M2", "Apple M2", 8, 0, 1);
    psx_quality_summary(&h, out, sizeof out);
    EXPECT_STREQ(out, "Steam Deck \xC2\xB7 Apple M2 \xC2\xB7 8 threads");
    h = host_of("", "llvmpipe", 2, 1024);
    psx_quality_summary(&h, out, sizeof out);
    EXPECT_STREQ(out, "llvmpipe \xC2\xB7 Unknown CPU \xC2\xB7 2 threads \xC2\xB7 1 GB");
}

TEST(QualityTiers, PickPrefersWantedThenCheaperThenDearer) {
    const unsigned low = 1, medium = 2, high = 4, ultra = 8;
    struct Case {
        int wanted;
        unsigned offered;
        int expected;
    };
    // Wanted tiers are first limited to 0..3: 7 becomes 3 and -5 becomes 0. Cheaper beats nearer:
    // 2 with low and ultra offered gives 0, although 3 is only one step away. Mask bits above
    // ultra, such as 0x10, are ignored, and an empty mask gives -1.
    const Case cases[] = {
        {3, low | medium, 1}, {0, high, 2},          {2, 0, -1},           {7, low | ultra, 3},
        {-5, medium | high, 1}, {2, low | ultra, 0}, {1, high | ultra, 2}, {2, 0x10 | low, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_quality_pick_offered(c.wanted, c.offered), c.expected) << c.wanted << " of " << c.offered;
}

TEST(QualityTiers, HostProbeFillsWhatTheSystemKnows) {
    PsxHostInfo h;
    // Filling the struct with non-zero bytes shows that the probe writes the fields itself: the
    // empty pci_id below cannot come from a zeroed struct.
    std::memset(&h, 0x5A, sizeof h);
    psx_quality_probe_host(&h);
    EXPECT_GT(h.cpu_threads, 0);
    EXPECT_GT(h.ram_mb, 0u);
    EXPECT_EQ(h.pci_id[0], '\0');
    EXPECT_LT(std::strlen(h.cpu_brand), sizeof h.cpu_brand);
    char buf[4] = "xyz";
    // A zero capacity or a null buffer must be reported as failure, since there is nowhere to put
    // a name.
    EXPECT_FALSE(psx_quality_probe_gl_renderer(buf, 0));
    EXPECT_FALSE(psx_quality_probe_gl_renderer(nullptr, 16));
}

}  // namespace
