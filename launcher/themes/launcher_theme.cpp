/*
 * Holds one constant table of colours and sizes per console family and picks one by a short key.
 * Callers receive a copy, so changing it leaves the tables as they were. The tables fill
 * LauncherTheme by position: thirteen colours of their own, four shared ones, eleven metrics and
 * the scanline flag, so a field added to or moved in the struct means the same change in each
 * table here. The metrics are the same throughout; the themes differ in their colours and the
 * flag.
 */
#include "launcher/themes/launcher_theme.h"

#include <cctype>

namespace {

// These four go into each table, so a status looks the same under whichever theme is active.
// Channels are fractions of full intensity: 0.275 is about 70 of 255.
constexpr LauncherColor kGood{0.275f, 0.89f, 0.608f, 1.0f};
constexpr LauncherColor kWarn{0.961f, 0.698f, 0.235f, 1.0f};
constexpr LauncherColor kInfo{0.22f, 0.882f, 0.902f, 1.0f};
// Black with an alpha of 0.18; the other colours here are fully opaque.
constexpr LauncherColor kShadow{0.0f, 0.0f, 0.0f, 0.18f};

// The fallback for a missing or unknown key. Its accent also serves as accent_text, and the
// closing 1 turns scanlines on.
constexpr LauncherTheme k_default = {
    {0.039f, 0.051f, 0.086f, 1.0f},
    {0.071f, 0.09f, 0.145f, 1.0f},
    {0.078f, 0.102f, 0.157f, 1.0f},
    {0.125f, 0.165f, 0.243f, 1.0f},
    {0.106f, 0.137f, 0.208f, 1.0f},
    {0.145f, 0.188f, 0.278f, 1.0f},
    {0.169f, 0.208f, 0.314f, 1.0f},
    {0.604f, 0.361f, 1.0f, 1.0f},
    {0.431f, 0.247f, 0.812f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.604f, 0.361f, 1.0f, 1.0f},
    {0.925f, 0.933f, 0.965f, 1.0f},
    {0.529f, 0.565f, 0.659f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    1};

constexpr LauncherTheme k_psx = {
    {0.039f, 0.047f, 0.078f, 1.0f},
    {0.063f, 0.078f, 0.122f, 1.0f},
    {0.071f, 0.094f, 0.149f, 1.0f},
    {0.11f, 0.153f, 0.251f, 1.0f},
    {0.086f, 0.114f, 0.18f, 1.0f},
    {0.129f, 0.176f, 0.271f, 1.0f},
    {0.157f, 0.196f, 0.282f, 1.0f},
    {0.18f, 0.49f, 1.0f, 1.0f},
    {0.102f, 0.353f, 0.839f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.18f, 0.49f, 1.0f, 1.0f},
    {0.91f, 0.925f, 0.961f, 1.0f},
    {0.494f, 0.541f, 0.639f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    0};

// The surfaces carry more blue than red or green, in step with the violet accent.
constexpr LauncherTheme k_gba = {
    {0.047f, 0.043f, 0.09f, 1.0f},
    {0.082f, 0.075f, 0.145f, 1.0f},
    {0.094f, 0.086f, 0.165f, 1.0f},
    {0.145f, 0.133f, 0.247f, 1.0f},
    {0.118f, 0.11f, 0.2f, 1.0f},
    {0.161f, 0.149f, 0.271f, 1.0f},
    {0.204f, 0.188f, 0.325f, 1.0f},
    {0.463f, 0.427f, 0.945f, 1.0f},
    {0.325f, 0.29f, 0.741f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.463f, 0.427f, 0.945f, 1.0f},
    {0.922f, 0.918f, 0.957f, 1.0f},
    {0.525f, 0.51f, 0.647f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    0};

// The accent is a bright cyan, so on_accent is nearly black here where most tables use white.
// accent_text is a separate blue, so changing the accent does not change it.
constexpr LauncherTheme k_nds = {
    {0.035f, 0.043f, 0.055f, 1.0f},
    {0.059f, 0.071f, 0.086f, 1.0f},
    {0.075f, 0.086f, 0.102f, 1.0f},
    {0.114f, 0.133f, 0.157f, 1.0f},
    {0.094f, 0.11f, 0.129f, 1.0f},
    {0.133f, 0.165f, 0.192f, 1.0f},
    {0.204f, 0.235f, 0.267f, 1.0f},
    {0.078f, 0.788f, 0.886f, 1.0f},
    {0.047f, 0.553f, 0.667f, 1.0f},
    {0.02f, 0.043f, 0.055f, 1.0f},
    {0.329f, 0.573f, 0.929f, 1.0f},
    {0.925f, 0.941f, 0.957f, 1.0f},
    {0.557f, 0.596f, 0.639f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    0};

// accent is red while accent_text is blue. This is also the one table whose panel is slightly
// darker than its bg_alt, so code should not assume that panels are the lighter of the two.
constexpr LauncherTheme k_n64 = {
    {0.075f, 0.078f, 0.086f, 1.0f},
    {0.106f, 0.11f, 0.122f, 1.0f},
    {0.098f, 0.102f, 0.114f, 1.0f},
    {0.145f, 0.153f, 0.169f, 1.0f},
    {0.125f, 0.129f, 0.145f, 1.0f},
    {0.176f, 0.184f, 0.204f, 1.0f},
    {0.204f, 0.212f, 0.235f, 1.0f},
    {0.878f, 0.227f, 0.184f, 1.0f},
    {0.686f, 0.145f, 0.114f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.204f, 0.451f, 0.878f, 1.0f},
    {0.929f, 0.933f, 0.945f, 1.0f},
    {0.541f, 0.557f, 0.596f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    0};

constexpr LauncherTheme k_nes = {
    {0.051f, 0.055f, 0.063f, 1.0f},
    {0.086f, 0.094f, 0.106f, 1.0f},
    {0.098f, 0.106f, 0.118f, 1.0f},
    {0.149f, 0.161f, 0.18f, 1.0f},
    {0.125f, 0.137f, 0.153f, 1.0f},
    {0.173f, 0.188f, 0.212f, 1.0f},
    {0.2f, 0.216f, 0.239f, 1.0f},
    {0.898f, 0.196f, 0.153f, 1.0f},
    {0.659f, 0.118f, 0.09f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.898f, 0.196f, 0.153f, 1.0f},
    {0.925f, 0.925f, 0.933f, 1.0f},
    {0.541f, 0.557f, 0.588f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    1};

// accent_text is the default theme's violet rather than this theme's pink accent.
constexpr LauncherTheme k_gbc = {
    {0.055f, 0.039f, 0.063f, 1.0f},
    {0.09f, 0.063f, 0.102f, 1.0f},
    {0.102f, 0.071f, 0.114f, 1.0f},
    {0.157f, 0.106f, 0.176f, 1.0f},
    {0.129f, 0.09f, 0.145f, 1.0f},
    {0.18f, 0.125f, 0.204f, 1.0f},
    {0.235f, 0.161f, 0.263f, 1.0f},
    {0.859f, 0.239f, 0.616f, 1.0f},
    {0.643f, 0.157f, 0.451f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.604f, 0.361f, 1.0f, 1.0f},
    {0.937f, 0.918f, 0.945f, 1.0f},
    {0.596f, 0.541f, 0.62f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    0};

// on_accent repeats the bg colour, which gives dark text on the light green accent; change the two
// together. accent_text is the default theme's violet.
constexpr LauncherTheme k_gb = {
    {0.043f, 0.055f, 0.031f, 1.0f},
    {0.071f, 0.09f, 0.051f, 1.0f},
    {0.082f, 0.102f, 0.059f, 1.0f},
    {0.122f, 0.153f, 0.086f, 1.0f},
    {0.098f, 0.125f, 0.071f, 1.0f},
    {0.141f, 0.176f, 0.098f, 1.0f},
    {0.18f, 0.22f, 0.125f, 1.0f},
    {0.545f, 0.675f, 0.059f, 1.0f},
    {0.376f, 0.51f, 0.098f, 1.0f},
    {0.043f, 0.055f, 0.031f, 1.0f},
    {0.604f, 0.361f, 1.0f, 1.0f},
    {0.914f, 0.929f, 0.878f, 1.0f},
    {0.545f, 0.573f, 0.475f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    0};

constexpr LauncherTheme k_genesis = {
    {0.035f, 0.047f, 0.075f, 1.0f},
    {0.059f, 0.082f, 0.129f, 1.0f},
    {0.067f, 0.094f, 0.149f, 1.0f},
    {0.106f, 0.153f, 0.235f, 1.0f},
    {0.082f, 0.114f, 0.176f, 1.0f},
    {0.122f, 0.173f, 0.263f, 1.0f},
    {0.149f, 0.204f, 0.298f, 1.0f},
    {0.09f, 0.635f, 0.902f, 1.0f},
    {0.055f, 0.451f, 0.702f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.09f, 0.635f, 0.902f, 1.0f},
    {0.914f, 0.929f, 0.961f, 1.0f},
    {0.498f, 0.545f, 0.643f, 1.0f},
    kGood, kWarn, kInfo, kShadow,
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
    1};

// The cast matters because toupper is undefined for negative values other than EOF, which a plain
// char above 127 can be.
char up(const char* key, int i) { return char(std::toupper(static_cast<unsigned char>(key[i]))); }

}  // namespace

LauncherTheme launcher_theme_by_name(const char* key) {
    if (!key || !key[0]) return k_default;
    // Reads no further than the terminator: a one-letter key makes b zero, and then the third
    // character is not touched.
    const char a = up(key, 0), b = up(key, 1), c = b ? up(key, 2) : 0;
    // Two letters settle this one, so "psx", "PS1" and "ps" all match.
    if (a == 'P' && b == 'S') return k_psx;
    // "GBA" and "GBC" have their own themes; any other third character, or none, gives the plain
    // GB one. So "gb" and "GBX" both end at k_gb.
    if (a == 'G' && b == 'B') return c == 'A' ? k_gba : c == 'C' ? k_gbc : k_gb;
    if (a == 'G' && b == 'E') return k_genesis;
    // From here all three characters must match: "ND" alone gets the default theme, while "NDSi"
    // matches because the rest is ignored.
    if (a == 'N' && b == 'D' && c == 'S') return k_nds;
    if (a == 'N' && b == '6' && c == '4') return k_n64;
    if (a == 'N' && b == 'E' && c == 'S') return k_nes;
    return k_default;
}

// Direct access without a key. The PSX, GBA and NDS tables have no such function and are reached
// through launcher_theme_by_name.
LauncherTheme launcher_theme_n64() { return k_n64; }
LauncherTheme launcher_theme_nes() { return k_nes; }
LauncherTheme launcher_theme_gbc() { return k_gbc; }
LauncherTheme launcher_theme_gb() { return k_gb; }
LauncherTheme launcher_theme_genesis() { return k_genesis; }
