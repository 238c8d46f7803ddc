/*
 * Applies IPS, IPS32 and BPS patches held in memory, leaving the source untouched and returning a
 * new buffer that the caller releases with free. The leading bytes of the patch choose the path.
 * IPS writes its records over a growing copy of the source; BPS builds a target of declared size
 * from copy commands and verifies source, patch and result by CRC-32. The output arguments are
 * written only on success.
 */
#include "launcher/services/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/services/digests.h"

namespace {

// The output of an IPS patch: the source, grown as records reach past its end.
struct Growing {
    // There is no destructor: ips_apply either frees this buffer on failure or hands it to its
    // caller.
    uint8_t* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    // Makes every byte before end valid, zeroing what is new. A record at 12000 on a 10000-byte
    // source therefore leaves 2000 zero bytes in between.
    bool reach(size_t end) {
        if (end > capacity) {
            size_t cap = capacity ? capacity : 4096;
            while (cap < end) {
                // Doubling again would overflow, so the exact size is taken instead.
                if (cap > SIZE_MAX / 2) {
                    cap = end;
                    break;
                }
                cap *= 2;
            }
            uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, cap));
            // A failed realloc keeps the old block, and data still points to it, so the caller can
            // free it.
            if (!grown) return false;
            data = grown;
            capacity = cap;
        }
        if (end > length) {
            std::memset(data + length, 0, end - length);
            length = end;
        }
        return true;
    }
};

// Big-endian, as IPS stores its offsets and sizes; n may be at most 4 to fit the result.
uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// BPS numbers: 7 bits a byte, low group first, the top bit ends it, each continuation adds the next
// power of 128. Refused when it runs into the footer or does not fit in 64 bits.
bool read_number(const uint8_t* patch, size_t end, size_t& at, uint64_t& out) {
    // The bytes 0x00 0x81 read as 256: the first adds 0 and then the continuation's 128, the
    // second adds 1 * 128 and stops.
    uint64_t value = 0, shift = 1;
    for (int n = 0;; ++n) {
        if (at >= end || n >= 10) return false;
        const uint8_t b = patch[at++];
        // By the tenth byte the value already exceeds 2^63 and shift is 2^63, so a nonzero group
        // would overflow; only the bare terminator passes.
        if (n == 9 && b != 0x80) return false;
        const uint64_t add = uint64_t(b & 0x7F) * shift;
        if (add / shift != uint64_t(b & 0x7F) || value + add < value) return false;
        value += add;
        if (b & 0x80) break;
        if (shift > UINT64_MAX / 128) return false;
        shift <<= 7;
        if (value + shift < value) return false;
        value += shift;
    }
    out = value;
    return true;
}

// The low bit is the sign and the rest the distance: 6 moves forward by 3, 7 back by 3. A move
// below zero or past 64 bits is refused and leaves the offset alone.
bool apply_offset(uint64_t& offset, uint64_t data) {
    const uint64_t magnitude = data >> 1;
    if (data & 1) {
        if (magnitude > offset) return false;
        offset -= magnitude;
    } else {
        if (offset + magnitude < offset) return false;
        offset += magnitude;
    }
    return true;
}

}  // namespace

extern "C" {

int ips_detect_format(const uint8_t* patch, size_t length) {
    if (!patch || length < 4) return 0;
    if (length >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
    if (length >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return 2;
    if (std::memcmp(patch, "BPS1", 4) == 0) return 3;
    return 0;
}

int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** output, size_t* output_length) {
    // Everything else goes to ips_apply, which itself refuses a header it does not know.
    if (ips_detect_format(patch, patch_length) == 3)
        return bps_apply(source, source_length, patch, patch_length, output, output_length);
    return ips_apply(source, source_length, patch, patch_length, output, output_length);
}

int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length, uint8_t** output,
              size_t* output_length) {
    if (!output || !output_length || (source_length && !source) || !patch || patch_length < 5) return 0;
    int offset_bytes;
    const char* marker;
    // The minimum lengths are the five header bytes plus the end marker, three bytes here and four
    // for IPS32.
    if (std::memcmp(patch, "PATCH", 5) == 0 && patch_length >= 8) {
        offset_bytes = 3;
        marker = "EOF";
    } else if (std::memcmp(patch, "IPS32", 5) == 0 && patch_length >= 9) {
        offset_bytes = 4;
        marker = "EEOF";
    } else {
        return 0;
    }
    const size_t marker_length = std::strlen(marker);
    Growing out;
    // Never zero, because malloc(0) may return null and would look like a failure.
    out.capacity = source_length ? source_length : 4096;
    out.data = static_cast<uint8_t*>(std::malloc(out.capacity));
    if (!out.data) return 0;
    if (source_length) std::memcpy(out.data, source, source_length);
    out.length = source_length;
    size_t at = 5;
    bool ok = true;
    for (;;) {
        if (patch_length - at < marker_length) break;  // a patch may end right after its last record
        // Tested before a record is read, so offset bytes that spell the marker end the patch, and
        // anything after it is not read.
        if (std::memcmp(patch + at, marker, marker_length) == 0) break;
        if (patch_length - at < size_t(offset_bytes) + 2) {
            ok = false;
            break;
        }
        const size_t offset = be(patch + at, offset_bytes);
        at += offset_bytes;
        const size_t size = be(patch + at, 2);
        at += 2;
        if (size > 0) {
            // The patch must hold the whole record before the output grows. Growing may move the
            // buffer, so out.data is read again afterwards.
            if (patch_length - at < size || !out.reach(offset + size)) {
                ok = false;
                break;
            }
            std::memcpy(out.data + offset, patch + at, size);
            at += size;
        } else {
            // A size of zero marks a run: a two-byte count and one fill byte, so 01 00 FF writes
            // 256 bytes of 0xFF. A count of zero writes nothing but can still extend the output up
            // to the offset.
            if (patch_length - at < 3) {
                ok = false;
                break;
            }
            const size_t count = be(patch + at, 2);
            const uint8_t fill = patch[at + 2];
            at += 3;
            if (!out.reach(offset + count)) {
                ok = false;
                break;
            }
            std::memset(out.data + offset, fill, count);
        }
    }
    if (!ok) {
        std::free(out.data);
        return 0;
    }
    *output = out.data;
    *output_length = out.length;
    return 1;
}

int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length, uint8_t** output,
              size_t* output_length) {
    // 19 bytes is the least possible: four of header, three numbers of at least one byte each, and
    // a 12-byte footer.
    if (!output || !output_length || (source_length && !source) || !patch || patch_length < 19 ||
        std::memcmp(patch, "BPS1", 4) != 0)
        return 0;
    // The footer holds the checksums of source, target and patch, in that order. The patch's own
    // covers everything but its last four bytes, and both it and the source are checked before
    // anything is allocated.
    const size_t footer = patch_length - 12;
    if (le32(patch + patch_length - 4) != vozovido_crc32_compute(patch, patch_length - 4)) return 0;
    if (le32(patch + footer) != vozovido_crc32_compute(source, source_length)) return 0;
    size_t at = 4;
    uint64_t source_size, target_size, metadata_size;
    if (!read_number(patch, footer, at, source_size) || !read_number(patch, footer, at, target_size) ||
        !read_number(patch, footer, at, metadata_size))
        return 0;
    if (source_size != source_length || metadata_size > footer - at) return 0;
    at += size_t(metadata_size);
    if (target_size > SIZE_MAX - 1) return 0;
    // An empty target still gets one byte, so null can only mean failure.
    uint8_t* target = static_cast<uint8_t*>(std::malloc(target_size ? size_t(target_size) : 1));
    if (!target) return 0;
    // p counts the bytes written so far. The two offsets are separate cursors that keep their
    // place from one command to the next.
    uint64_t p = 0, source_offset = 0, target_offset = 0;
    bool ok = true;
    while (ok && p < target_size) {
        uint64_t action;
        if (!read_number(patch, footer, at, action)) {
            ok = false;
            break;
        }
        // The low two bits choose the command and the rest is the length less one: 13 means
        // command 1 with 4 bytes.
        const unsigned command = unsigned(action & 3);
        const uint64_t length = (action >> 2) + 1;
        // Subtracting cannot wrap, since p is below target_size, and this one test keeps the
        // writes of all four commands inside the target.
        if (length > target_size - p) {
            ok = false;
            break;
        }
        switch (command) {
        // Copies from the same position in the source as is being written in the target.
        case 0:
            if (p + length > source_length) ok = false;
            else std::memcpy(target + p, source + p, size_t(length));
            break;
        // Takes the bytes from the patch itself, stopping short of the footer.
        case 1:
            if (length > footer - at) ok = false;
            else {
                std::memcpy(target + p, patch + at, size_t(length));
                at += size_t(length);
            }
            break;
        // Moves the source cursor by a signed distance, copies from there and leaves it after the
        // copied bytes.
        case 2: {
            uint64_t delta;
            if (!read_number(patch, footer, at, delta) || !apply_offset(source_offset, delta) ||
                source_offset + length > source_length) {
                ok = false;
                break;
            }
            std::memcpy(target + p, source + source_offset, size_t(length));
            source_offset += length;
            break;
        }
        default: {
            uint64_t delta;
            if (!read_number(patch, footer, at, delta) || !apply_offset(target_offset, delta)) {
                ok = false;
                break;
            }
            // Byte by byte from the output itself: a copy may repeat what it has just written.
            for (uint64_t i = 0; i < length && ok; ++i) {
                // Only bytes already written may be read. With p at 5, the offset at 4 and a
                // length of 3, byte 4 is repeated into 5, 6 and 7.
                if (target_offset >= p + i) ok = false;
                else target[p + i] = target[target_offset++];
            }
            break;
        }
        }
        if (ok) p += length;
    }
    // The commands must also end exactly at the footer, so a patch with bytes left over is refused
    // even when the target is full.
    if (!ok || at != footer || vozovido_crc32_compute(target, size_t(target_size)) != le32(patch + footer + 4)) {
        std::free(target);
        return 0;
    }
    *output = target;
    *output_length = size_t(target_size);
    return 1;
}

}  // extern "C"
