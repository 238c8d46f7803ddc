// CHD images: header, map, track metadata, every codec; then the sectors and the file system on them.
#include <cstddef>
#include <cstdint>

#include "cdrom/disc/iso_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_support::write_file("disc.chd", data, size);
    PS1::ISOReader reader;
    if (!reader.Open(path)) return 0;
    uint8_t raw[2352], cooked[2048];
    const uint32_t n = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < n && lba < 64; ++lba) {
        (void)reader.ReadRawSector(lba, raw);
        (void)reader.ReadSector(lba, cooked);
    }
    (void)reader.ReadRawSector(n, raw);
    for (const auto& e : reader.ListFiles("/")) (void)e;
    return 0;
}
