#include "tools/codegen/hash.h"

#include "common/checksum.h"

namespace QuenvarV4::codegen {

// The translator is built before the program's library, so it compiles the disc module's checksums
// into itself (see CMakeLists.txt) rather than linking quenvar_core.
uint32_t crc32(const uint8_t* data, size_t size) { return crc32_compute(data, size); }

std::string sha256_hex(const uint8_t* data, size_t size) {
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace QuenvarV4::codegen
