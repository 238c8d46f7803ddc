/*
 * Checks and converts the small text and byte forms that mod manifests and saved selections use,
 * and finds entries in a parsed package. The parsers return false or nullopt on bad input and
 * leave any message to the caller; only the file reader words its own errors. The larger checks
 * are built from the smaller ones: version ordering parses both texts first, and text fingerprints
 * go through the SHA-256 and hex helpers. Nothing here keeps changing state between calls, so the
 * functions may be called in any order.
 */
#include "mod_system/packages/mod_values.h"

#include <charconv>
#include <fstream>

#include "common/checksum.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

bool valid_mod_id(std::string_view text) {
    // Dots are refused only at the two ends, so "a.b" and even "a..b" pass while ".a" and "a." do
    // not.
    if (text.empty() || text.size() > kModIdMaxLength || text.front() == '.' || text.back() == '.') return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

bool parse_digits(std::string_view part, int64_t& out) {
    if (part.empty()) return false;
    // std::from_chars would take a leading "-", so digits are checked first; a run too large for
    // int64 is then refused through its error code.
    for (const char c : part)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && end == part.data() + part.size();
}

// Unsigned bytes over the shorter length, then the shorter first.
int compare_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semver(std::string_view text) {
    SemanticVersion v;
    // The first dash ends the numeric core, so "1.2.3-rc-1" gives the prerelease "rc-1". Without a
    // dash, substr with npos takes the whole text.
    const size_t dash = text.find('-');
    std::string_view core = text.substr(0, dash);
    if (dash != std::string_view::npos) v.prerelease = std::string(text.substr(dash + 1));
    int64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const size_t dot = core.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        if (!parse_digits(core.substr(0, dot), *parts[i])) return std::nullopt;
        core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    }
    return v;
}

int compare_semver(std::string_view a, std::string_view b) {
    const auto va = parse_semver(a), vb = parse_semver(b);
    // One invalid side is enough to compare both as plain bytes: "1.10" against "1.9.0" gives -1,
    // because "1" sorts before "9".
    if (!va || !vb) return compare_bytes(a, b);
    if (va->major != vb->major) return va->major < vb->major ? -1 : 1;
    if (va->minor != vb->minor) return va->minor < vb->minor ? -1 : 1;
    if (va->patch != vb->patch) return va->patch < vb->patch ? -1 : 1;
    // With equal numbers, a version without a prerelease is the later one, so "1.0.0-beta" sorts
    // below "1.0.0".
    const bool ra = va->prerelease.empty(), rb = vb->prerelease.empty();
    if (ra != rb) return ra ? 1 : -1;
    return compare_bytes(va->prerelease, vb->prerelease);
}

bool parse_canonical_int64(std::string_view text, int64_t& out) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // Printing the value back catches the forms from_chars accepts but the canonical form forbids:
    // "007" prints as "7" and "-0" as "0". `out` is written only after this check, so a failure
    // leaves it alone.
    if (std::to_string(value) != text) return false;
    out = value;
    return true;
}

bool valid_web_url(std::string_view text) { return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0; }

bool valid_sha256_text(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& bytes) {
    std::string clean;
    // Separators go before pairing, so they may stand anywhere, even inside a byte: "1 2" is the
    // single byte 0x12.
    for (const char c : text)
        if (c != '_' && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') clean += c;
    // The old content is gone even when parsing fails, and a bad digit leaves the bytes before it
    // in the list, so use `bytes` only on true.
    bytes.clear();
    if (clean.size() % 2 != 0) return false;
    for (size_t i = 0; i < clean.size(); i += 2) {
        const int hi = hex_digit(clean[i]), lo = hex_digit(clean[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool safe_relative_path(std::string_view text) {
    if (text.empty() || text.size() > kModSafePathMaxLength) return false;
    if (text[0] == '/' || text[0] == '\\') return false;
    const bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
    // A drive prefix is refused even without a slash after it, as in "C:mods".
    if (text.size() >= 2 && letter && text[1] == ':') return false;
    // Elements are judged after normalising: "a/../b" becomes "b" and passes, "../a" keeps its
    // ".." and fails, and "a/" fails on its empty last element. This looks at the text only; links
    // on disk are the concern of resolves_inside.
    const fs::path normal = fs::path(std::string(text)).lexically_normal();
    for (const fs::path& element : normal) {
        const std::string e = element.string();
        if (e.empty() || e == "." || e == "..") return false;
    }
    return true;
}

bool resolves_inside(const fs::path& folder, const std::string& relative) {
    std::error_code ec;
    // canonical needs the folder to exist, so a missing folder gives false. An empty folder stands
    // for the current directory.
    const fs::path base = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return false;
    // weakly_canonical lets the tail of the path be missing, so a file that does not exist yet can
    // still be checked.
    const fs::path target = fs::weakly_canonical(base / relative, ec);
    if (ec) return false;
    auto b = base.begin(), t = target.begin();
    // Comparing whole elements rather than characters keeps "/mods/ab" from counting as inside
    // "/mods/a".
    for (; b != base.end(); ++b, ++t)
        if (t == target.end() || *b != *t) return false;
    // Something must remain after the base, so a target that is the folder itself gives false.
    return t != target.end();
}

bool parse_value_encoding(std::string_view text, ModValueEncoding& encoding) {
    static const std::pair<const char*, ModValueEncoding> names[] = {
        {"u8", ModValueEncoding::u8},
        {"u16le", ModValueEncoding::u16le},
        {"u32le", ModValueEncoding::u32le},
        {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
    };
    // `encoding` is written only on a match; an unknown name leaves the caller's value as it was.
    for (const auto& [name, value] : names)
        if (text == name) {
            encoding = value;
            return true;
        }
    return false;
}

int value_encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    case ModValueEncoding::u32le: return 4;
    // Two 4-byte MIPS instructions, each carrying 16 bits of the value, which is why 8 bytes hold
    // no more than a 32-bit maximum.
    case ModValueEncoding::mips_lui_ori_u32: return 8;
    }
    return 0;
}

uint64_t value_encoding_max(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 0xFF;
    case ModValueEncoding::u16le: return 0xFFFF;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32: return 0xFFFFFFFFu;
    }
    return 0;
}

bool encoded_range_fits(int64_t min, int64_t max, int64_t addend, ModValueEncoding encoding) {
    int64_t lo = 0, hi = 0;
    // The sums are made with overflow checks, since signed overflow would be undefined. For u8
    // with a range of 0 to 250, an addend of 5 reaches 255 and fits, while 6 reaches 256 and does
    // not.
    if (__builtin_add_overflow(min, addend, &lo) || __builtin_add_overflow(max, addend, &hi)) return false;
    return lo >= 0 && uint64_t(hi) <= value_encoding_max(encoding) && hi >= 0;
}

// The caller must supply 8 readable bytes. The words 0x3C041234 and 0x34845678 pass: opcodes 0x0F
// and 0x0D, with register 4 as the target of both and the source of the second. Register 0 is
// refused because it always reads as zero on MIPS and could not hold the loaded half.
bool linked_lui_ori_pair(const uint8_t* b) {
    const uint32_t lui = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    const uint32_t ori = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    const uint32_t rt = (lui >> 16) & 31;
    return (lui >> 26) == 0x0F && ((lui >> 21) & 31) == 0 && rt != 0 && (ori >> 26) == 0x0D &&
           ((ori >> 21) & 31) == rt && ((ori >> 16) & 31) == rt;
}

bool parse_integer_predicate(std::string_view text, ModIntegerPredicateOp& op) {
    static const std::pair<const char*, ModIntegerPredicateOp> names[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
        {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
    };
    for (const auto& [name, value] : names)
        if (text == name) {
            op = value;
            return true;
        }
    return false;
}

bool read_file(const fs::path& path, std::vector<uint8_t>& bytes, std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    // Opening at the end makes tellg give the size, so the limit is applied before any memory is
    // set aside.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return fail("cannot open " + path.string());
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > kModReadFileMaxBytes) return fail("archive is too large");
    bytes.resize(size_t(size));
    // The stream still stands at the end and must go back to the start before reading.
    in.seekg(0);
    // An empty file skips the read and succeeds with no bytes. After a failed read `bytes` already
    // has the file's size, so its content counts only on true.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return fail("cannot read " + path.string());
    return true;
}

std::string sha256_text(const void* data, size_t size) {
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    return hex_bytes(std::vector<uint8_t>(digest, digest + 32));
}

std::string fingerprint_text(std::string_view text) { return sha256_text(text.data(), text.size()); }

// The first match wins. The pointer leads into `package` and is good only while that package lives
// and its list is not changed; the two lookups below work the same way.
const ModFeature* find_feature(const ModPackage& package, std::string_view id) {
    for (const ModFeature& f : package.features)
        if (f.id == id) return &f;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, std::string_view feature, std::string_view id) {
    // Both keys must match, so two features may each have an option with the same id.
    for (const ModOption& o : package.options)
        if (o.feature == feature && o.id == id) return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, std::string_view feature, std::string_view id) {
    for (const ModResource& r : package.resources)
        if (r.feature == feature && r.id == id) return &r;
    return nullptr;
}

}  // namespace QuenvarV4
