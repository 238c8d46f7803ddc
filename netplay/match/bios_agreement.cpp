/*
 * Decides which BIOS all players boot and turns that decision into text. netplay_bios_settle scans
 * the members once, noting whether their dumps agree and who can or wants to use the open BIOS,
 * then picks a kind. The CRC helpers convert between number and text, with 0 as "unknown" both
 * ways. The refusal text is built from the member indexes that the settlement left behind.
 */
#include "netplay/match/bios_agreement.h"

#include <cctype>
#include <cstdio>

#include "core/bios/modules.h"

extern "C" {

NetplayBiosSettle netplay_bios_settle(const NetplayBiosMember* members, int count) {
    NetplayBiosSettle r{0, 0, -1, -1};
    // No members means kind 0 with no CRC and both indexes at -1.
    if (!members || count < 1) return r;
    bool agree = true, any_selected = false, all_capable = true, insist = false;
    int reference = -1, first = -1, second = -1;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosMember& m = members[i];
        if (m.present) {
            if (m.openbios_selected) any_selected = true;
            if (!m.openbios_capable) all_capable = false;
            if (m.prefers_dump && m.has_dump && !m.openbios_selected) insist = true;
        }
        // An absent member breaks the agreement just like a missing or unknown dump, though it has
        // no say in all_capable. The second index stays -1, which later selects the general
        // refusal sentence.
        if (!m.present || !m.has_dump || m.dump_crc == 0) {
            if (agree) {
                first = i;
                agree = false;
            }
            continue;
        }
        if (reference < 0) {
            reference = i;
        } else if (m.dump_crc != members[reference].dump_crc && agree) {
            // Only the first disagreement is recorded. CRCs A, A, B give first 0 and second 2.
            agree = false;
            first = reference;
            second = i;
        }
    }
    if (agree) {
        // Agreement means every member passed the dump test, so reference is valid here. The open
        // BIOS wins only if someone selected it, all can run it and nobody insists on a dump.
        if (!insist && any_selected && all_capable) return r;
        r.kind = 1;
        r.crc = members[reference].dump_crc;
        return r;
    }
    // Without a common dump the open BIOS is the only shared choice, so a preference for dumps is
    // not consulted.
    if (all_capable) return r;
    r.kind = 2;
    r.first = first;
    r.second = second;
    return r;
}

const char* netplay_bios_token(int kind) { return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : ""; }

int netplay_bios_format_crc(uint32_t crc, char* out, size_t size) {
    if (!out || size == 0) return 0;
    if (crc == 0) {
        out[0] = '\0';
        return 0;
    }
    return std::snprintf(out, size, "%08x", crc);
}

uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i, ++text) {
        // The terminating zero is no hex digit, so a short text fails here without reading past
        // its end. A ninth digit is caught by the final test.
        if (!std::isxdigit(static_cast<unsigned char>(*text))) return 0;
        const char c = char(std::tolower(static_cast<unsigned char>(*text)));
        value = value * 16u + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    return *text ? 0 : value;
}

int netplay_bios_describe_crc(uint32_t crc, char* out, size_t size) {
    if (!out || size == 0) return 0;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc) return std::snprintf(out, size, "%s", k.model_id);
    return std::snprintf(out, size, "BIOS %08x", crc);
}

int netplay_bios_describe_refusal(const NetplayBiosSettle* r, const NetplayBiosMember* members, int count, char* out,
                                  size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!r || r->kind != 2) return 0;
    // Both indexes are set only when two known dumps differ, so both CRCs can be named.
    const bool pair = members && r->first >= 0 && r->first < count && r->second >= 0 && r->second < count;
    if (!pair)
        return std::snprintf(out, size, "%s",
                             "A player has no usable BIOS dump for this game (or an older build), and not everyone "
                             "has OpenBIOS.");
    char a[32], b[32];
    netplay_bios_describe_crc(members[r->first].dump_crc, a, sizeof a);
    netplay_bios_describe_crc(members[r->second].dump_crc, b, sizeof b);
    return std::snprintf(out, size,
                         "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same "
                         "BIOS dump.",
                         a, b);
}

}  // extern "C"
