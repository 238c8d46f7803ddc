// ISO9660 on a raw (2352-byte) or cooked (2048-byte) image: volume descriptor, directory records, file
// reads, one directory level deep as the reader walks them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdrom/disc/iso_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_support::write_file("disc.bin", data, size);
    PS1::ISOReader reader;
    if (!reader.Open(path)) return 0;
    std::vector<uint8_t> buffer(64 * 1024);
    for (const auto& e : reader.ListFiles("/")) {
        if (e.is_dir) {
            for (const auto& inner : reader.ListFiles(e.name)) (void)reader.ReadFile(e.name + "/" + inner.name, buffer.data(), buffer.size());
        } else {
            (void)reader.ReadFile(e.name, buffer.data(), buffer.size());
        }
    }
    (void)reader.ReadFile("SYSTEM.CNF;1", buffer.data(), buffer.size());
    (void)reader.GetFileSize("SYSTEM.CNF;1");
    return 0;
}
